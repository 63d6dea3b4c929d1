#pragma once

// How a window sends its edit of one record of a client list. The window edits a copy and sends it
// as an update (SendEdit), or sends a new record as an add (SendAdd); the list's element stays as
// the server last told it until the server's notice of the change arrives
// (framework/client/ClientDList.h), so a change the server refuses never shows in the list.
//
// The list server answers an add or update it applies with its notice, to the sender too, and one
// it refuses with nothing. So each edit sent here is watched. A notice answers the edit whose
// content it carries: the members the edit set (those that differ from the element it was made
// from, or from a new record for an add), the server's stamps of time and user aside, and for an
// add sent with key 0 any key the server gives. Notices are matched so whatever their order; one
// notice answers every update whose content it carries, but an added element answers one add
// only, so that of two adds of the same content the second still waits for a notice of its own
// (the server may refuse it). When no notice answers an edit within
// TEditWatch::AnswerTimeoutMs (or an updated element is deleted meanwhile), the change is taken as
// refused: the caller's undo runs, and the refusal is written to the client's log and said in an
// error box, "The server did not take the change of <what>; the list shows what the server
// holds." While one such box waits or is open, further refusals go to the log alone, so a run of
// edits refused together (an import, a pulse) opens one box, not one per edit.
//
// A notice that comes after the time-out still answers the edit while the connection it went on
// stands: the list shows the change (or what a later change made of it), the caller's redo puts
// back what the undo took back, and "The server took the change of <what> after all." is logged
// and said at once in a notice that blocks no window (ShowModelessNotice), whether a refusal's box
// is open or not. Such a late answer is no longer awaited once the connection is lost, once the
// server has answered an edit of the same list sent after it on the same connection (the server
// answers a connection's edits in the order they went, and the client hands on a list's notices
// in the order they came; another list's may pass them), or once the list is freed.
// A watch whose list is freed ends without a word, running neither undo nor redo.
//
// GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "framework/client/ClientDList.h"

class TEditWatch {
 public:
  // How long an edit waits for the server's notice; tests shorten it.
  static int AnswerTimeoutMs;
  // The edits sent that neither a notice nor a time-out has answered yet.
  static int Pending();
  // The edits said refused whose late notice is still awaited.
  static int AwaitedLate();
};

// What the caller does when the server's answer is known. onRefused runs when the change is taken
// as refused, before it is said, to undo what the caller did ahead of the answer; onTakenLate runs
// when a notice answers the change after it was said refused, to redo that.
struct TEditAnswerHooks {
  std::function<void()> onRefused;
  std::function<void()> onTakenLate;
  // What the refusal and the late notice say stands after "<what>", for a record that no window
  // lists (a password); empty gives "; the list shows what the server holds." and "; the list
  // shows it.".
  std::string refusedOutcome;
  std::string takenOutcome;
};

// Sends edited, a copy of the list's element with the same key, as an update, without touching
// the element, and watches for the server's answer. what names the record in the refusal; empty
// gives its class and key ("TSystemParameter 12").
void SendEdit(TClientDList& list, const TSerializable& edited, const std::string& what = {},
              TEditAnswerHooks hooks = {});
// Sends added, a record the list does not hold (key 0 lets the server give one), as an add, and
// watches for the server's answer as SendEdit does; empty what gives its class ("TYieldCurve").
void SendAdd(TClientDList& list, const TSerializable& added, const std::string& what = {},
             TEditAnswerHooks hooks = {});

// A copy of elem, a list's element, to change and send with SendEdit; elem stays as it is.
template <class TRecord>
std::unique_ptr<TRecord> EditCopy(const TRecord& elem) {
  return std::unique_ptr<TRecord>(static_cast<TRecord*>(elem.Clone().release()));
}

// found: the list's element to edit, or nullptr for none. edit(record) makes the change on a
// copy of found, which goes as an update (SendEdit). Without an element, a new record is first
// given what identifies it by start(record) (its key, its name), then edited and sent as an add
// (SendAdd). what names the record should the server refuse the change. Unlike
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
  SendAdd(list, added, what);
}
