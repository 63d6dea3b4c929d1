#pragma once

// TCDSEditorForm: the modal editor of a deal's credit-default-swap terms (its TCDSConfirmation),
// opened by the deal blotter on an editable line whose path no control of the trade editor
// carries. Its controls carry their paths as the trade editor's do (TradeEditorFm.h), and a path
// none carries leaves it unshown. It edits a copy of the confirmation; on OK it finds the
// confirmation again by the deal's key and sends the copy as its update (nothing when the
// confirmation has gone meanwhile). Every 100 ms the controls whose value differs are coloured
// yellow.
//
// GUI thread only. Execute makes the form, runs it modally and frees it before it returns.

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QPushButton>
#include <QTimer>
#include <memory>
#include <string>

#include "broker/BrokerAppServer_GeneratedBaseClasses.h"

class TCDSEditorForm : public QDialog {
  Q_OBJECT

 public:
  explicit TCDSEditorForm(QWidget* parent = nullptr);
  ~TCDSEditorForm() override;

  // True when closed with OK and the update was sent. found: some control carries path. A deal
  // without a confirmation is not shown (false).
  static bool Execute(const TMatchedDealRecord& deal, const std::string& path, bool editable,
                      bool& found);

  QDateTimeEdit* dtFirstPaymentDate;
  QCheckBox* cbRestructuring;
  QCheckBox* cbBuyInCap;
  QPushButton* Button1;
  QPushButton* btnCancel;
  QTimer* ValidateAndColor;
  QWidget* ActiveControl = nullptr;

  void SetConfirmation(const TCDSConfirmation& confirmation);
  TCDSConfirmation& Confirmation() { return *confirmation_; }
  void LoadConfirmation();
  void SaveConfirmation();
  void ValidateAndColorTimer();
  // OK: refused, saying why, once the server has deleted the confirmation (TDeletionWatch).
  void accept() override;

 private:
  std::unique_ptr<TCDSConfirmation> confirmation_;
};
