#pragma once

// TConfirmSetupForm ("Confirm Setup"): the confirmation set-up records (TConfirmation), each the
// data of one confirmation type for a trade type, currency, account and trader, where 0 means
// any. Five filters choose which records the list shows; a details panel adds, edits and deletes
// one record at a time. Opened for an account or a trader, the account and trader filters are
// fixed.
//
// Rows and filter items hold record keys and look the records up when used; the list follows
// the confirmation list while the window is open. A record the details panel edits or deletes
// that the server deletes meanwhile is said at the window's top, and the panel's OK refuses,
// saying why, until the panel closes. GUI thread only; the client is
// MainClient(), which must exist while the window does.

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>

class TConfirmation;
class TDListView;

class TConfirmSetupForm : public QDialog {
  Q_OBJECT

 public:
  explicit TConfirmSetupForm(QWidget* parent = nullptr);
  ~TConfirmSetupForm() override;

  // Builds the window for accountId and traderId (0 for none), shows it modally and frees it.
  static void Execute(uint32_t accountId, uint32_t traderId);

  // Fills the filters for accountId and traderId and follows the confirmation list.
  void Setup(uint32_t accountId, uint32_t traderId);

  // Every one of the five filters is 0, or the record's member is 0, or the two are equal.
  bool MatchesFilter(const TConfirmation& confirmation) const;
  void FillGrid();
  void FormResize();
  void cbAcctChange();
  void cbTypeChange();
  void cbConfirmTypeChange();
  // sender is btnAdd, btnEdit or btnDelete. The edits show the record's data trimmed, "??" for a
  // text an edit cannot hold.
  void btnAddClick(QPushButton* sender);
  // Add takes the filters' keys; Save keeps the record's keys and writes only the data edited
  // (an edit left as shown keeps its text as stored), naming in a notice the data kept unshown.
  void btnOKClick();
  void btnCancelClick();
  void sgDblClick();

  // The record key of a list row, or nothing.
  std::optional<uint32_t> KeyOfRow(int row) const;

  QComboBox* cbType;
  QComboBox* cbCcy;
  QComboBox* cbAcct;
  QComboBox* cbTrader;
  QComboBox* cbConfirmType;
  QTableWidget* sg;
  QPushButton* btnAdd;
  QPushButton* btnEdit;
  QPushButton* btnDelete;
  QPushButton* Button1;
  QFrame* pnlDetails;
  std::array<QLabel*, 10> lbl;
  std::array<QLineEdit*, 10> edt;
  QPushButton* btnOK;
  QPushButton* btnCancel;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // FillGrid leaving out the record of key gone, which is about to leave the list.
  void FillGridWithout(std::optional<uint32_t> gone);

  // The record the details panel edits or deletes.
  std::optional<uint32_t> record_;
  std::unique_ptr<TDListView> view_;
};
