/*
 * Builds the dialog for an account's name, short name, customer number and deleted mark, and
 * decides whether Save may close it. The save handler runs its checks from top to bottom and stops
 * at the first refusal, which leaves the dialog open. Passing them all only accepts the dialog;
 * nothing is sent from here.
 */
#include "backoffice/users/AddAccountFm.h"

#include <QFormLayout>
#include <QVBoxLayout>
#include <tuple>

#include "backoffice/BackOfficeParts.h"
#include "broker/BrokerAppClient.h"
#include "desktop/DialogParts.h"
#include "desktop/KeptValues.h"
#include "desktop/MainServices.h"
#include "framework/text/TextConvert.h"
#include "platform/WinText.h"

TAddAccount::TAddAccount(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AddAccount"));
  setWindowTitle(QStringLiteral("Add Account"));
  edtAcctName = NamedEdit("edtAcctName", this);
  edtAcctShortName = NamedEdit("edtAcctShortName", this);
  edtSSCustNum = NamedEdit("edtSSCustNum", this);
  cbAcctDeleted = NamedCheck("cbAcctDeleted", QStringLiteral("Deleted"), this);
  std::tie(btnSave, btnCancel) = SaveCancelButtons(*this, [this] { btnSaveClick(); });

  auto* fields = new QFormLayout;
  fields->addRow(QStringLiteral("Name"), edtAcctName);
  fields->addRow(QStringLiteral("Short Name"), edtAcctShortName);
  fields->addRow(QStringLiteral("SS Cust #"), edtSSCustNum);
  fields->addRow(QString(), cbAcctDeleted);
  edtAcctName->setMinimumWidth(220);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(ButtonRow({btnSave, btnCancel}));
  // Ties the dialog to its layout's size hint, so the user cannot resize it.
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TAddAccount::btnSaveClick() {
  if (SaveRefusedAsDeleted(*this)) return;
  // A blank is content: the texts are tested as typed. A text the user left as the account has
  // it is saved as it was and not judged here.
  const auto edited = [](const QLineEdit& edit) { return !ShowsAsRemembered(edit); };
  const std::string name = KeptText(*edtAcctName);
  // An empty name is refused only if the user changed the field.
  if (edited(*edtAcctName) && name.empty())
    return RefuseEntry("Error", "Missing Name", *edtAcctName);
  if (edited(*edtAcctShortName) && edtAcctShortName->text().isEmpty()) {
    return RefuseEntry("Error", "Missing Short Name", *edtAcctShortName);
  }
  if (edited(*edtSSCustNum) && edtSSCustNum->text().isEmpty()) {
    return RefuseEntry("Error", "Missing SS Cust #", *edtSSCustNum);
  }
  // An untouched name skips the search, so the other fields can be saved even if that name is
  // already there twice.
  if (!edited(*edtAcctName)) return accept();
  TBrokerAppClient* client = MainClient();
  const auto nameOf = [](const TTradingAccount& account) { return account.Description; };
  // A new account has no id yet, so none is passed and Tag is not taken for one.
  const std::optional<uint32_t> editing = AddsRecord(*this) ? std::nullopt : std::optional(Tag);
  // Without a client there is no list to search, and the name is accepted unchecked.
  if (client != nullptr && NameInUse(*client->GetTradingAccountDList(), name, editing, nameOf)) {
    return RefuseEntry("Error", "Name is already in use", *edtAcctName);
  }
  accept();
}
