#pragma once

// TTradeEditorForm: the modal editor of one matched deal's trade terms, opened by the deal
// blotter on an editable line of a confirmation document. Every control carries, as its "Hint"
// property, the confirmation-language path of the value it edits; the line's path picks the
// control that takes the focus, and a path no control carries leaves the editor unshown so that
// the caller can try the next editor. A read-only editor (a deal checked out by any party) has
// every control disabled but Cancel.
//
// The editor works on its own copy of the deal, taken before the dialog runs: the list's element
// may be freed by any message while it is open. OK writes the controls into that copy, which
// Execute hands back; the caller finds the element again by key and sends it. Every 100 ms the
// controls whose value differs from the deal are coloured yellow, numbers the user typed that do
// not read red, and OK is enabled only when the values read, one of them changed and the editor
// is editable. A value the editor cannot show reads "??" and is kept until edited; OK names such
// fields in a notice.
//
// GUI thread only. Execute makes the form, runs it modally and frees it before it returns.

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>

#include "backoffice/DatePicker.h"
#include "broker/BrokerAppServer_GeneratedBaseClasses.h"
#include "framework/text/DateTime.h"

// The name of the property that holds a control's path.
inline constexpr const char* kHintProperty = "Hint";
// A control's path ("" when it carries none).
std::string HintOf(const QWidget& control);
void SetHint(QWidget& control, const std::string& path);
// Walks the controls under parent in creation order, a group box's own controls right after the
// box, enabling every control as editable says; answers the last control whose path equals path
// (case-sensitive), or nullptr.
QWidget* FocusControlByHint(QWidget& parent, const std::string& path, bool editable);
// Whether two day values name the same millisecond.
bool SameMillisecond(TDateTime a, TDateTime b);
// The colour a control was last marked with (white when never).
QColor MarkedColour(const QWidget& control);
void MarkColour(QWidget& control, const QColor& colour);

// What the trade editor and its caller say when the server deletes the deal under it.
inline constexpr const char* kDealDeleted = "The deal was deleted on the server";

class TTradeEditorForm : public QDialog {
  Q_OBJECT

 public:
  explicit TTradeEditorForm(QWidget* parent = nullptr);
  ~TTradeEditorForm() override;

  // True when the editor was closed with OK; edited then holds the deal as the user left it
  // (found again by key and sent by the caller). found: some control carries path; without one
  // the editor is not shown. An empty path returns false at once.
  static bool Execute(const TMatchedDealRecord& deal, const std::string& path, bool editable,
                      bool& found, TMatchedDealRecord& edited);

  QLabel* lblDealRecordID;
  QDateTimeEdit* dtDealDate;
  QDateTimeEdit* dtDealTime;
  QComboBox* cbSecurity;
  QLineEdit* edtRate;
  QLineEdit* edtAmount;
  QComboBox* cbAmontCcy;
  QComboBox* cbBuyerAccount;
  QComboBox* cbBuyerTrader;
  QComboBox* cbBuyerBroker;
  QGroupBox* GroupBox2;
  QRadioButton* rbBuyerBP;
  QRadioButton* rbBuyerAmount;
  QLineEdit* edtBuyerBP;
  QLineEdit* edtBuyerAmt;
  QComboBox* cbBuyerCcy;
  QComboBox* cbSellerAccount;
  QComboBox* cbSellerTrader;
  QComboBox* cbSellerBroker;
  QGroupBox* GroupBox4;
  QRadioButton* rbSellerBP;
  QRadioButton* rbSellerAmount;
  QLineEdit* edtSellerBP;
  QLineEdit* edtSellerAmt;
  QComboBox* cbSellerCcy;
  QPushButton* btnOK;
  QPushButton* btnCancel;
  QTimer* ValidateAndColor;
  // The control the path picked; it has the focus when the dialog opens.
  QWidget* ActiveControl = nullptr;

  // The copy under edit; LoadDeal takes it.
  void SetDeal(const TMatchedDealRecord& deal);
  TMatchedDealRecord& Deal() { return *deal_; }
  void FillLists();
  void LoadDeal();
  // Writes the controls into the copy. A control left as LoadDeal set it keeps its member as
  // stored (a key no item has, a text the edit cannot hold or shows trimmed); a combo the user
  // left without a selection writes 0; pickers that still show DealTime to the millisecond leave
  // it as it was.
  void SaveDeal();
  void DoValidateAndColor(bool& valid, bool& changed);
  void ValidateAndColorTimer();
  // Either account combo: the same side's trader combo lists that account's users, the first
  // selected.
  void cbBuyerAccountChange(QComboBox* account);
  // Any of the four radio buttons: the brokerage edits follow their side's choice.
  void rbBuyerBPClick();
  // OK: refused, saying why, once the server has deleted the deal (TDeletionWatch).
  void accept() override;

 private:
  std::unique_ptr<TMatchedDealRecord> deal_;
};

// The key kept with a combo's selected item; nothing without a selection (the deal then holds 0).
std::optional<uint32_t> ComboSelectedObject(const QComboBox& combo);
