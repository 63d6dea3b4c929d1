#include "backoffice/users/AddUserFm.h"

#include <QFormLayout>
#include <QVBoxLayout>

#include "backoffice/BackOfficeClient.h"
#include "backoffice/BackOfficeParts.h"
#include "broker/BrokerAppClient.h"
#include "desktop/DialogParts.h"
#include "desktop/KeptValues.h"
#include "desktop/SlotGuards.h"
#include "framework/TextConvert.h"
#include "platform/WinText.h"

TAddUser::TAddUser(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AddUser"));
  setWindowTitle(QStringLiteral("Add User"));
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
  btnSave->setDefault(true);
  btnCancel = NamedButton("btnCancel", QStringLiteral("Cancel"), this);
  connect(btnSave, &QPushButton::clicked, this,
          [this] { ShowingErrors([this] { btnSaveClick(); }); });
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Name"), edtUserName);
  for (QCheckBox* box : {cbCanExecute, cbIsBroker, cbAdministrator, cbUserDeleted}) {
    fields->addRow(QString(), box);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(ButtonRow({btnSave, btnCancel}));
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

bool TAddUser::NameInUse(const std::string& name, uint32_t except) {
  const std::string wanted = UpperCase(Trim(name));
  TDLSUserInfoClientDList& users = *RequireClient().GetDLSUserInfoDList();
  for (int i = 0; i < users.Count(); ++i) {
    const TDLSUserInfo* user = users.Item(i);
    if (user->DLSUserId != except && UpperCase(Trim(user->UserName)) == wanted) return true;
  }
  return false;
}

void TAddUser::btnSaveClick() {
  // A name left as the user has it is saved as it was.
  if (!ShowsAsRemembered(*edtUserName) && NameInUse(KeptText(*edtUserName), Tag)) {
    RefuseEntry("Error", "User name already exists", *edtUserName);
    return;
  }
  accept();
}
