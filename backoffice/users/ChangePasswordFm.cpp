#include "backoffice/users/ChangePasswordFm.h"

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "backoffice/BackOfficeParts.h"
#include "broker/BrokerAppClient.h"
#include "desktop/DeletionWatch.h"
#include "desktop/DialogParts.h"
#include "desktop/MainServices.h"
#include "desktop/RecordEdits.h"
#include "desktop/SlotGuards.h"
#include "framework/protocol/PasswordDigest.h"
#include "framework/text/DateTime.h"
#include "platform/WinText.h"

namespace {

// Shortest password accepted, in characters.
constexpr size_t kMinPasswordLength = 5;

QLineEdit* WidePasswordEdit(const char* name, QWidget* parent) {
  QLineEdit* edit = PasswordEdit(name, parent);
  edit->setMinimumWidth(180);
  return edit;
}

}  // namespace

TChangePasswordForm::TChangePasswordForm(uint32_t currentDigest, QWidget* parent,
                                         uint32_t resetUserId)
    : QDialog(parent, kFixedDialogFlags), currentDigest_(currentDigest) {
  setObjectName(QStringLiteral("ChangePasswordForm"));
  setWindowTitle(QStringLiteral("Change Password"));
  QFont font(QStringLiteral("Arial"));
  font.setBold(true);
  setFont(font);

  OldPwdPrompt = NamedLabel("OldPwdPrompt", QStringLiteral("Enter Old Password:"), this);
  OldPwdEdit = WidePasswordEdit("OldPwdEdit", this);
  NewPwd1Prompt = NamedLabel("NewPwd1Prompt", QStringLiteral("Enter New Password:"), this);
  NewPwdEdit1 = WidePasswordEdit("NewPwdEdit1", this);
  NewPwd2Prompt = NamedLabel("NewPwd2Prompt", QStringLiteral("Confirm Password:"), this);
  NewPwdEdit2 = WidePasswordEdit("NewPwdEdit2", this);
  OldPwdPrompt->setBuddy(OldPwdEdit);
  NewPwd1Prompt->setBuddy(NewPwdEdit1);
  NewPwd2Prompt->setBuddy(NewPwdEdit2);

  std::tie(OKBtn, CancelBtn) = OkCancelButtons(this);
  connect(OKBtn, &QPushButton::clicked, this, [this] { ShowingErrors([this] { OKBtnClick(); }); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { CancelBtnClick(); });

  auto* fields = new QGridLayout;
  fields->addWidget(OldPwdPrompt, 0, 0);
  fields->addWidget(OldPwdEdit, 0, 1);
  fields->addWidget(NewPwd1Prompt, 1, 0);
  fields->addWidget(NewPwdEdit1, 1, 1);
  fields->addWidget(NewPwd2Prompt, 2, 0);
  fields->addWidget(NewPwdEdit2, 2, 1);
  QHBoxLayout* buttons = ButtonRow({OKBtn, CancelBtn});
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  if (currentDigest_ == 0) {
    // Reset mode: an administrator sets another user's password once, in clear.
    OldPwdPrompt->hide();
    OldPwdEdit->hide();
    NewPwdEdit1->setEchoMode(QLineEdit::Normal);
    NewPwd2Prompt->hide();
    NewPwdEdit2->hide();
  }
  NewPwdEdit1->setFocus();

  // The user whose password is set: the own one in the change mode.
  if (TBrokerAppClient* client = MainClient()) {
    const bool own = currentDigest_ != 0;
    const uint32_t watched = own ? client->DLSUserId : resetUserId;
    if (watched != 0) {
      userGone_ = std::make_unique<TDeletionWatch>(
          *client->GetDLSUserInfoDList(), watched, *this,
          QString::fromLatin1(own ? kOwnUserDeleted : kUserRecordDeleted));
    }
  }
}

TChangePasswordForm::~TChangePasswordForm() = default;

uint32_t TChangePasswordForm::Execute(uint32_t currentDigest, QWidget* parent,
                                      uint32_t resetUserId) {
  TChangePasswordForm form(currentDigest, parent, resetUserId);
  if (form.exec() != QDialog::Accepted) return 0;
  return form.NewDigest();
}

uint32_t TChangePasswordForm::NewDigest() const {
  return PasswordDigest(ToCp1252(NewPwdEdit1->text()));
}

void TChangePasswordForm::OKBtnClick() {
  if (SaveRefusedAsDeleted(*this)) return;
  if (ToCp1252(NewPwdEdit1->text()).size() < kMinPasswordLength) {
    RefuseEntry("Unable to change password", "The new password must be at least 5 characters long.",
                *NewPwdEdit1);
    NewPwdEdit1->clear();
    NewPwdEdit2->clear();
    return;
  }
  if (currentDigest_ == 0) {
    accept();
    return;
  }
  if (PasswordDigest(ToCp1252(OldPwdEdit->text())) != currentDigest_) {
    RefuseEntry("Unable to Change Password",
                "The old Password you entered is not correct.  Please enter the current password",
                *OldPwdEdit);
    return;
  }
  if (NewPwdEdit1->text() != NewPwdEdit2->text()) {
    RefuseEntry("Unable to Change Password",
                "The new password does not match the confirm password.  Please be sure that you "
                "have entered the new password correctly.",
                *NewPwdEdit1);
    NewPwdEdit1->clear();
    NewPwdEdit2->clear();
    return;
  }
  accept();
}

void TChangePasswordForm::CancelBtnClick() { reject(); }

namespace {

// One's own new passwords sent on one client, in the order they went, and the digest typed at
// logon. The server answers them in that order, so it holds the newest one not said refused (or
// still waiting for its answer), else the logon's: that is the digest a reconnect sends. A late
// answer after a later change was refused brings its own digest back; after a later one that is
// waiting or taken, it changes nothing.
struct TOwnPasswords {
  struct TSent {
    uint32_t digest;
    bool refused;
  };
  const TBrokerAppClient* client;
  uint32_t atLogon;
  std::vector<TSent> sent;

  uint32_t Held() const {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
      if (!it->refused) return it->digest;
    }
    return atLogon;
  }
};

// The record of client's own passwords while any of its changes is watched; a new one otherwise
// (a client made at the same place later starts afresh, and so does a digest set meanwhile by a
// logon).
std::shared_ptr<TOwnPasswords> OwnPasswords(const TBrokerAppClient& client) {
  static std::weak_ptr<TOwnPasswords> current;
  std::shared_ptr<TOwnPasswords> own = current.lock();
  if (own == nullptr || own->client != &client || own->Held() != client.Password) {
    own = std::make_shared<TOwnPasswords>(TOwnPasswords{&client, client.Password, {}});
    current = own;
  }
  return own;
}

}  // namespace

void SendNewPassword(TBrokerAppClient& client, const TDLSUserInfo& user, uint32_t digest,
                     const std::string& what) {
  const std::unique_ptr<TDLSUserInfo> changed = EditCopy(user);
  changed->Password = digest;
  TEditAnswerHooks hooks;
  hooks.refusedOutcome = "; the old password still holds.";
  hooks.takenOutcome = "; the new password holds.";
  if (changed->DLSUserId == client.DLSUserId) {
    const std::shared_ptr<TOwnPasswords> own = OwnPasswords(client);
    const size_t index = own->sent.size();
    own->sent.push_back({digest, false});
    client.Password = digest;
    // Neither runs once the client's lists are freed.
    hooks.onRefused = [&client, own, index] {
      own->sent[index].refused = true;
      client.Password = own->Held();
    };
    hooks.onTakenLate = [&client, own, index] {
      own->sent[index].refused = false;
      client.Password = own->Held();
    };
  }
  SendEdit(*client.GetDLSUserInfoDList(), *changed, what, std::move(hooks));
  if (client.PasswordExpiration <= 0) return;
  if (const TUserInfo* info = client.GetUserInfoDList()->FindElem(changed->DLSUserId)) {
    const std::unique_ptr<TUserInfo> expiring = EditCopy(*info);
    expiring->PasswordExpiration = std::floor(Now()) + client.PasswordExpiration;
    TEditAnswerHooks expiry;
    expiry.refusedOutcome = "; the old expiry date still holds.";
    expiry.takenOutcome = "; the new expiry date holds.";
    SendEdit(*client.GetUserInfoDList(), *expiring, "the expiry date of " + what,
             std::move(expiry));
  }
}
