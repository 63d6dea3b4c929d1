#pragma once

// TChangePasswordForm: asks for a new password and answers its digest; the password itself
// never leaves the dialog. With the user's present digest it is the change mode (old password,
// new password twice); with 0 it is the reset mode for another user (the new password once, in
// clear). SendNewPassword sends the digest and the renewed expiry. The dialog follows the record
// of the user whose password it sets (the own one, MainClient()'s DLSUserId, in the change mode):
// deleted on the server while the dialog is open, it is said at the top (kOwnUserDeleted,
// desktop/DialogParts.h, or kUserRecordDeleted) and OK refuses, saying why, so that no password is
// set for a user who is gone.
//
// GUI thread only. Execute makes the form, runs it modally and frees it before it returns.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>
#include <memory>
#include <string>

class TBrokerAppClient;
class TDeletionWatch;
class TDLSUserInfo;

// What a dialog over another user says when the server deletes him: the user editor, and this
// dialog in the reset mode.
inline constexpr const char* kUserRecordDeleted = "The user was deleted on the server";

class TChangePasswordForm : public QDialog {
  Q_OBJECT

 public:
  // resetUserId: in the reset mode, the DLS user whose password is set, followed like the own
  // record in the change mode.
  explicit TChangePasswordForm(uint32_t currentDigest, QWidget* parent = nullptr,
                               uint32_t resetUserId = 0);
  ~TChangePasswordForm() override;

  // The digest of the new password when OK closed the dialog, else 0.
  static uint32_t Execute(uint32_t currentDigest, QWidget* parent = nullptr,
                          uint32_t resetUserId = 0);

  QLabel* OldPwdPrompt;
  QLineEdit* OldPwdEdit;
  QLabel* NewPwd1Prompt;
  QLineEdit* NewPwdEdit1;
  QLabel* NewPwd2Prompt;
  QLineEdit* NewPwdEdit2;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

  // The checks of OK in their order, after the refusal for a deleted own record; a failed one
  // shows its box and keeps the dialog open.
  void OKBtnClick();
  void CancelBtnClick();
  // The digest of the new password as typed.
  uint32_t NewDigest() const;

 private:
  uint32_t currentDigest_;
  std::unique_ptr<TDeletionWatch> userGone_;
};

// Sends user's new password digest as an edit of the user's record and, when passwords expire
// ("Password Expiration" above 0), a renewed expiry; what names the change should the server
// refuse it. When user is the one logged on, client's own digest takes the new one at once, so
// a reconnect after the server took the change logs on with it, and goes back to the old one
// should the server not take the change (or the connection drop before it arrives), so a
// reconnect is not refused for a password the server never held. Of several such changes, the
// digest kept is the newest one not refused, taken late or not.
void SendNewPassword(TBrokerAppClient& client, const TDLSUserInfo& user, uint32_t digest,
                     const std::string& what);
