#pragma once

// How a window sends its edit of one record of a client list. The window edits a copy and sends it;
// the list's element stays as the server last told it until the server's notice of the change
// arrives (framework/client/ClientDList.h), so a change the server refuses never shows in the list.
// A record the list does not hold is sent as an add.
//
// The list server answers an update it applies with its notice, to the sender too, and one it
// refuses with nothing. So each update sent here is watched: when no notice of its key arrives
// within TEditWatch::AnswerTimeoutMs (or the element is deleted meanwhile), the change is taken as
// refused, written to the client's log and said in an error box, "The server did not take the
// change of <what>; the list shows what the server holds." Updates of one key are answered in
// the order they went. A watch whose list is freed ends without a word. While one such box waits
// or is open, further refusals go to the log alone, so a run of edits refused together (an
// import, a pulse) opens one box, not one per edit.
//
// GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/client/ClientDList.h"

class TEditWatch {
 public:
  // How long an update waits for the server's notice; tests shorten it.
  static int AnswerTimeoutMs;
  // The updates sent that neither the server's notice nor a time-out has ended yet.
  static int Pending();
};

// Sends edited, a copy of the list's element with the same key, as an update, without touching
// the element, and watches for the server's answer. what names the record in the refusal; empty
// gives its class and key ("TSystemParameter 12"). onRefused, when given, runs when the change
// is taken as refused, before it is said, to undo what the caller did ahead of the answer; it
// does not run once the list is freed.
void SendEdit(TClientDList& list, const TSerializable& edited, const std::string& what = {},
              std::function<void()> onRefused = {});

// A copy of elem, a list's element, to change and send with SendEdit; elem stays as it is.
template <class TRecord>
std::unique_ptr<TRecord> EditCopy(const TRecord& elem) {
  return std::unique_ptr<TRecord>(static_cast<TRecord*>(elem.Clone().release()));
}

// found: the list's element to edit, or nullptr for none. edit(record) makes the change on a
// copy of found, which goes as an update (SendEdit). Without an element, a new record is first
// given what identifies it by start(record) (its key, its name), then edited and sent as an add.
// what names the record should the server refuse the update (see SendEdit). Unlike
// TClientDList::AddOrUpdateElem, which writes an update into the list's element at once, this
// leaves the element as the server holds it until the server's notice.
template <class TRecord, class TStart, class TEdit>
void UpdateOrAdd(TClientDList& list, const TRecord* found, TStart start, TEdit edit,
                 const std::string& what = {}) {
  if (found != nullptr) {
    const std::unique_ptr<TRecord> copy = EditCopy(*found);
    edit(*copy);
    SendEdit(list, *copy, what);
    return;
  }
  TRecord added;
  start(added);
  edit(added);
  list.AddElem(added);
}
