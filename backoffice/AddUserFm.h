#pragma once

// TAddUser ("Add User", or "Edit User <name>"): a user's name and four flags. It validates
// nothing itself; the user editor checks and sends. GUI thread only.

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>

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
};
