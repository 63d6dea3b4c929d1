/*
 * Builds the dialog for a user's name and rights, and lets Save close it only when the record is
 * not deleted and an edited name is free. Success just accepts the dialog; nothing is sent from
 * here.
 */
#include "backoffice/users/AddUserFm.h"

#include <QFormLayout>
#include <QVBoxLayout>
#include <tuple>

#include "backoffice/BackOfficeClient.h"
#include "backoffice/BackOfficeParts.h"
#include "broker/BrokerAppClient.h"
#include "desktop/DialogParts.h"
#include "desktop/KeptValues.h"
#include "framework/text/TextConvert.h"
#include "platform/WinText.h"

TAddUser::TAddUser(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AddUser"));
  setWindowTitle(QStringLiteral("Add User"));
  edtUserName = NamedEdit("edtUserName", this);
  edtUserName->setMinimumWidth(200);
  cbCanExecute = NamedCheck("cbCanExecute", QStringLiteral("Can Execute Trades"), this);
  cbIsBroker = NamedCheck("cbIsBroker", QStringLiteral("Is Broker"), this);
  cbAdministrator = NamedCheck("cbAdministrator", QStringLiteral("Administrator"), this);
  cbUserDeleted = NamedCheck("cbUserDeleted", QStringLiteral("Deleted"), this);
  std::tie(btnSave, btnCancel) = SaveCancelButtons(*this, [this] { btnSaveClick(); });

  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Name"), edtUserName);
  // An empty label puts the boxes in the column of the name field.
  for (QCheckBox* box : {cbCanExecute, cbIsBroker, cbAdministrator, cbUserDeleted}) {
    fields->addRow(QString(), box);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(ButtonRow({btnSave, btnCancel}));
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

// Both sides are trimmed, so " Smith " clashes with "Smith". The leading :: reaches the free
// function, which this member of the same name hides.
bool TAddUser::NameInUse(const std::string& name, uint32_t except) {
  const auto nameOf = [](const TDLSUserInfo& user) { return Trim(user.UserName); };
  return ::NameInUse(*RequireClient().GetDLSUserInfoDList(), Trim(name), except, nameOf);
}

void TAddUser::btnSaveClick() {
  if (SaveRefusedAsDeleted(*this)) return;
  // A name left as the user has it is saved as it was.
  if (!ShowsAsRemembered(*edtUserName) && NameInUse(KeptText(*edtUserName), Tag)) {
    RefuseEntry("Error", "User name already exists", *edtUserName);
    return;
  }
  accept();
}
