#pragma once

// How a window sends its edit of one record of a client list: as an update of the list's
// element when there is one, else as an add of a new record. Either way the edit is made on the
// record before it goes; the server's answer then changes the list (framework/ClientDList.h).
// GUI thread only.

#include "framework/ClientDList.h"

// found: the list's element to edit, or nullptr for none. edit(record) makes the change. Without
// an element, a new record is first given what identifies it by start(record) (its key, its
// name), then edited and sent as an add.
template <class TRecord, class TStart, class TEdit>
void UpdateOrAdd(TClientDList& list, TRecord* found, TStart start, TEdit edit) {
  if (found != nullptr) {
    edit(*found);
    list.AddOrUpdateElem(*found);
    return;
  }
  TRecord added;
  start(added);
  edit(added);
  list.AddElem(added);
}
