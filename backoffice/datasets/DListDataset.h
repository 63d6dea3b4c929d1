#pragma once

// TDListDataset: one client list as a data set. A record is the list element at its position; a
// field is a member of the list's record class (the class registered under a wrapped list's local
// class id, else the element class), named "Prop_" + the member's name:
//   ULONG      integer, 0 to 4294967295        LONG      integer, the signed 32-bit range
//   USHORT     integer, 0 to 65535             Int64     integer
//   String     string of StringWidth, shown 25 characters wide
//   BIT, Boolean  Boolean                      TDateTime date-time
// a DONTSERIALIZE member by what it keeps; nested members have no field. Fields read and write
// the element's members through the member table, so a string stays whole (a grid cuts it to
// StringWidth) and a value outside a member's range is refused, never wrapped.
//
// Post after Append sends the new record with AddElem: the row appears with the server's add.
// Post after Edit writes the fields assigned in that edit into a copy of the element found again
// by its key, and sends the copy as an update (SendEdit, desktop/RecordEdits.h): the element, and
// the row, show the values with the server's notice, and an update the server does not take is
// said; an element gone meanwhile is an EDataSetError and nothing is sent. Delete takes the
// element out of the local copy only: no request, no view told; the data set keeps it until it
// closes.
//
// The data set follows the list through a view: each change calls the OnSerObject... event and
// refreshes the open data set (errors ignored); a deletion refreshes once control is back in the
// event loop, when the element has left the list. The filter text is the filter language of
// backoffice/datasets/dsDBFilter.h; a filter that fails shows its error once per text (a queued
// error box), and the record it failed on does not pass. Of a text that does not compile, the part
// compiled before the error filters the records read after it, until the text is set again; a
// text with no such part, or one that fails on every record (a value that does not convert),
// passes none. As the data sets of this system always did, a filter text set on a closed data
// set reaches the filter only when it is set again while open.
//
// Closing unbinds the list. The data set borrows the list; a list freed first leaves it closed.
// GUI thread only.

#include <functional>
#include <memory>
#include <vector>

#include "backoffice/datasets/dsDBFilter.h"
#include "desktop/CoalescedCall.h"
#include "framework/client/ClientDList.h"
#include "platform/DataSet.h"

class TCommControl;
struct TMemberRow;
class TMemberTable;

class TDListDataset : public TDataSet, private TRecordSource {
 public:
  using TSerializableEvent = std::function<void(TClientDList& list, TSerializable& elem)>;

  TDListDataset();
  ~TDListDataset() override;

  // Size of the fields of String members.
  int StringWidth = 255;
  // Kept for the data set's users.
  int Version = 1;
  TCommControl* Client = nullptr;
  // Makes the object of an appended record; the record class's own when empty.
  std::function<std::unique_ptr<TSerializable>()> OnObjectCreate;
  TSerializableEvent OnSerObjectAdd;
  TSerializableEvent OnSerObjectUpdate;
  TSerializableEvent OnSerObjectDelete;
  std::function<void(TClientDList& list)> OnSerObjectList;

  // Binds list (nullptr unbinds), closing an open data set first and opening it again after.
  // Anything but a client list raises EDataSetError "Class %s is Not derived from TClientDList /
  // TServerDList"; a record class without members raises "Class %s not derived from TObject".
  void SetDList(TSerializable* list);
  TClientDList* GetDList() const { return list_; }

  // Makes the fields and goes to the first record; raises EDataSetError without a list.
  void Open();
  // Drops the fields and the records, frees what Delete took out, and unbinds the list.
  void Close();
  bool Active() const { return active_; }

 protected:
  bool FilterTextAccepts() const override;
  void FilterTextChanged() override;

 private:
  int Count() const override;
  TFieldValue Value(int record, int field) const override;
  uint64_t RecordKey(int record) const override;
  int Update(uint64_t key, const std::vector<int>& changed,
             const std::vector<TFieldValue>& values) override;
  void NewRecord(std::vector<TFieldValue>& values) override;
  int Insert(const std::vector<int>& changed, const std::vector<TFieldValue>& values) override;
  void Remove(int record) override;

  // The element at record when it is of the record class, else nullptr.
  TSerializable* Element(int record) const;
  void Write(TSerializable& object, const std::vector<int>& changed,
             const std::vector<TFieldValue>& values) const;
  void CloseCursor();
  // Refreshes an open data set; an error of the refresh is dropped.
  void Follow();
  void ListFreed();

  TClientDList* list_ = nullptr;
  const TSerializableClass* itemClass_ = nullptr;
  const TMemberTable* table_ = nullptr;
  std::unique_ptr<TDListView> view_;
  // Each field's member.
  std::vector<const TMemberRow*> members_;
  bool active_ = false;
  // The object of the record being appended.
  std::unique_ptr<TSerializable> newObject_;
  // Elements Delete took out of the list.
  std::vector<std::unique_ptr<TSerializable>> deleted_;
  mutable TdsDBFilter filter_;
  // The error of this filter text has been shown.
  mutable bool filterErrorShown_ = false;
  // The refresh after deletions, once the elements have left the list; gone with the data set.
  std::unique_ptr<TCoalescedCall> refresh_;
};
