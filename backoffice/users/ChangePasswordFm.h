#pragma once

// TChangePasswordForm: asks for a new password and answers its digest; the password itself
// never leaves the dialog. With the user's present digest it is the change mode (old password,
// new password twice); with 0 it is the reset mode for another user (the new password once, in
// clear). The caller stores the digest and sets the expiry.
//
// GUI thread only. Execute makes the form, runs it modally and frees it before it returns.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <cstdint>

class TChangePasswordForm : public QDialog {
  Q_OBJECT

 public:
  explicit TChangePasswordForm(uint32_t currentDigest, QWidget* parent = nullptr);

  // The digest of the new password when OK closed the dialog, else 0.
  static uint32_t Execute(uint32_t currentDigest, QWidget* parent = nullptr);

  QLabel* OldPwdPrompt;
  QLineEdit* OldPwdEdit;
  QLabel* NewPwd1Prompt;
  QLineEdit* NewPwdEdit1;
  QLabel* NewPwd2Prompt;
  QLineEdit* NewPwdEdit2;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

  // The checks of OK in their order; a failed one shows its box and keeps the dialog open.
  void OKBtnClick();
  void CancelBtnClick();
  // The digest of the new password as typed.
  uint32_t NewDigest() const;

 private:
  uint32_t currentDigest_;
};
