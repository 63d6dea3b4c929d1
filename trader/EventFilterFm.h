#pragma once

// TEventFilterForm: the "Event Filters" dialog listing the user's event filters (own DLSUserId,
// not deleted, in list order, by Name), from which filters are added, edited and deleted through
// TEditEventFilterForm. Nothing is removed from the server's list: "Delete" marks the filter
// deleted (IsDeleted, DeletedDateTime) and sends it as an update.
//
// The list's entries hold the filters' keys. "Edit" and "Delete" edit a copy and, on OK, find the
// filter again by its key: one that has gone from the list or been deleted meanwhile is left
// alone (nothing is sent, one line is logged). A new filter appears when the server's notice of
// it arrives. While an update it sent is pending, only that filter's notice refills the list.
//
// The client is MainClient(); without one Execute opens nothing. GUI thread only.
// Execute makes the dialog, runs it modally and frees it (with its view of the list) before it
// returns; the handlers are members so that tests drive them without exec().

#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TBrokerAppClient;
class TDListView;
class TEventFilter;
class TSerializable;

class TEventFilterForm : public QDialog {
  Q_OBJECT

 public:
  // tabNames: the main window's event tabs, in their order, offered by the filter editor.
  explicit TEventFilterForm(std::vector<std::string> tabNames = {}, QWidget* parent = nullptr);
  ~TEventFilterForm() override;

  // Runs the dialog modally. tabNames as for the constructor.
  static void Execute(QWidget* parent = nullptr, const std::vector<std::string>& tabNames = {});

  // Refills lb with the user's filters that are not deleted, leaving out leaving (a filter about
  // to be removed from the list).
  void FillList(const TSerializable* leaving = nullptr);
  // A notice of the event-filter list: added, updated, or (leaving true) about to be removed.
  void OnFilterChange(const TSerializable& elem, bool leaving);

  // "Add": a new filter (Any, BidOffer, Bettered and Trade set) in the editor; on OK it is sent
  // with the user's own DLSUserId.
  void btnAddClick();
  // "Edit" (also a double click): the selected filter in the editor; on OK it is sent as an
  // update.
  void btnEditClick();
  // "Delete": the selected filter in the editor as the confirmation; on OK it is marked deleted
  // and sent, with whatever was changed in the editor.
  void btnDeleteClick();

  // The key of the selected filter; nothing without a selection.
  std::optional<uint32_t> SelectedKey() const;
  // The key of the filter whose update was sent last and has not come back; nothing when none.
  std::optional<uint32_t> PendingKey() const { return pending_; }

  QListWidget* lb;
  QPushButton* btnAdd;
  QPushButton* btnEdit;
  QPushButton* btnDelete;
  QPushButton* btnClose;

 private:
  // Edits a copy of the selected filter under caption; on OK, markDeleted marks it deleted, and
  // it is sent when the filter is still in the list and not deleted.
  void EditSelected(const std::string& caption, bool markDeleted);

  std::vector<std::string> tabNames_;
  std::unique_ptr<TDListView> view_;
  std::optional<uint32_t> pending_;
};
