#pragma once

// TAddAccount ("Add Account", or "Edit Account <name>"): a trading account's name, short name,
// screen-system customer number and deleted flag. Save checks the entries against the trading
// accounts the client holds and closes with OK only when they pass; a failed check shows its box
// and focuses the edit at fault; an edit the user left as the account has it (a text it cannot
// hold shows "??", desktop/KeptValues.h) is saved as it was and not checked. The caption tells the
// mode: one that begins with "Add" makes a new account; otherwise Tag is the key of the account
// being edited, which the name check passes over. GUI thread only; the client is
// MainClient().

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>

class TAddAccount : public QDialog {
  Q_OBJECT

 public:
  explicit TAddAccount(QWidget* parent = nullptr);

  QLineEdit* edtAcctName;
  QLineEdit* edtAcctShortName;
  QLineEdit* edtSSCustNum;
  QCheckBox* cbAcctDeleted;
  QPushButton* btnSave;
  QPushButton* btnCancel;
  // The AccountId being edited.
  uint32_t Tag = 0;

  // The checks of Save in their order; accepts the dialog when all pass.
  void btnSaveClick();
};
