/*
 * Builds the user dialog: a name edit over four check boxes in a form, with the button row
 * beneath. Its widgets are children of the dialog, which frees them with itself.
 */
#include "backoffice/AddUserFm.h"

#include <QFormLayout>
#include <QVBoxLayout>

#include "desktop/DialogParts.h"

TAddUser::TAddUser(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AddUser"));
  setWindowTitle(QStringLiteral("Add User"));
  // The caption sits on the box itself, so the form rows below leave their label column empty.
  const auto check = [this](const char* name, const char* caption) {
    auto* box = new QCheckBox(QString::fromLatin1(caption), this);
    box->setObjectName(QString::fromLatin1(name));
    return box;
  };
  edtUserName = NamedEdit("edtUserName", this);
  edtUserName->setMinimumWidth(200);
  cbCanExecute = check("cbCanExecute", "Can Execute Trades");
  cbIsBroker = check("cbIsBroker", "Is Broker");
  cbAdministrator = check("cbAdministrator", "Administrator");
  cbUserDeleted = check("cbUserDeleted", "Deleted");
  btnSave = NamedButton("btnSave", QStringLiteral("Save"), this);
  // As the default button, Save also answers Enter pressed in the name edit.
  btnSave->setDefault(true);
  btnCancel = NamedButton("btnCancel", QStringLiteral("Cancel"), this);
  connect(btnSave, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Name"), edtUserName);
  for (QCheckBox* box : {cbCanExecute, cbIsBroker, cbAdministrator, cbUserDeleted}) {
    fields->addRow(QString(), box);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(ButtonRow({btnSave, btnCancel}));
  // Keeps the dialog at its layout's size hint, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}
