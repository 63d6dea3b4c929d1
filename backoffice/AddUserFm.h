#pragma once

// TAddUser ("Add User", or "Edit User <name>"): a user's name and four flags. Save refuses a name
// that another server user has, compared as logons compare names (blanks around dropped, in any
// case), with "User name already exists", and stays open with what was typed; two users of one
// name could not be told apart at logon. Tag is the DLSUserId being edited (0 when adding): its
// own name passes, and a name left as the user has it (a text the box cannot hold shows "??",
// desktop/KeptValues.h) is saved as it was, unchecked. The user editor sends. GUI thread only; the
// client is MainClient().

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <string>

class TAddUser : public QDialog {
  Q_OBJECT

 public:
  explicit TAddUser(QWidget* parent = nullptr);

  QLineEdit* edtUserName;
  QCheckBox* cbCanExecute;
  QCheckBox* cbIsBroker;
  QCheckBox* cbAdministrator;
  QCheckBox* cbUserDeleted;
  QPushButton* btnSave;
  QPushButton* btnCancel;
  // The DLSUserId being edited; 0 for a new user.
  uint32_t Tag = 0;

  // Save's check; accepts the dialog when it passes.
  void btnSaveClick();
  // Whether a server user other than except is named name, as logons compare names.
  static bool NameInUse(const std::string& name, uint32_t except);
};
