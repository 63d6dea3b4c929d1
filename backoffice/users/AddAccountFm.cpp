#include "backoffice/users/AddAccountFm.h"

#include <QFormLayout>
#include <QVBoxLayout>
#include <tuple>

#include "broker/BrokerAppClient.h"
#include "desktop/DialogParts.h"
#include "desktop/KeptValues.h"
#include "desktop/MainServices.h"
#include "framework/text/TextConvert.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"

namespace {

void Refuse(const char* text, QLineEdit* focus) {
  TMessageBoxRequest request;
  request.Kind = TMessageBoxKind::Error;
  request.Text = text;
  ShowMessageBox(request);
  focus->setFocus();
}

}  // namespace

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
  layout->setSizeConstraint(QLayout::SetFixedSize);
}

void TAddAccount::btnSaveClick() {
  // A blank is content: the texts are tested as typed. A text the user left as the account has
  // it is saved as it was and not judged here.
  const auto edited = [](const QLineEdit& edit) { return !ShowsAsRemembered(edit); };
  const std::string name = KeptText(*edtAcctName);
  if (edited(*edtAcctName) && name.empty()) return Refuse("Missing Name", edtAcctName);
  if (edited(*edtAcctShortName) && edtAcctShortName->text().isEmpty()) {
    return Refuse("Missing Short Name", edtAcctShortName);
  }
  if (edited(*edtSSCustNum) && edtSSCustNum->text().isEmpty()) {
    return Refuse("Missing SS Cust #", edtSSCustNum);
  }
  if (!edited(*edtAcctName)) return accept();
  const bool adding = windowTitle().startsWith(QStringLiteral("Add"));
  TBrokerAppClient* client = MainClient();
  if (client != nullptr) {
    TTradingAccountClientDList& accounts = *client->GetTradingAccountDList();
    for (int i = 0; i < accounts.Count(); ++i) {
      const TTradingAccount* account = accounts.Item(i);
      if (!adding && account->AccountId == Tag) continue;
      if (UpperCase(account->Description) == UpperCase(name)) {
        return Refuse("Name is already in use", edtAcctName);
      }
    }
  }
  accept();
}
