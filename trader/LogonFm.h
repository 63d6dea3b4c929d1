#pragma once

// TLogonForm: the logon dialog. Login stores the user name and the password's digest in the
// client, remembers the user name in the registry ("LastLogonUser"), and connects; the memo
// reports the connection's progress until the server answers. An accepted logon closes the
// dialog; a refused one shows the reason and lets the user try again. Cancel ends it without a
// logon. While the dialog lives it holds the client's connection-status and logon-response
// handlers and gives the previous status handler back when it closes.
//
// GUI thread only. Execute makes the form, runs it modally and frees it before it returns.

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>

#include "framework/CommControl.h"

class TDListClient;

class TLogonForm : public QDialog {
  Q_OBJECT

 public:
  explicit TLogonForm(TDListClient& client, QWidget* parent = nullptr);
  ~TLogonForm() override;

  // True when the server accepted the logon.
  static bool Execute(TDListClient& client, QWidget* parent = nullptr);

  QLineEdit* UserNameEdit;
  QLineEdit* PasswordEdit;
  QPushButton* LoginBtn;
  QPushButton* CancelBtn;
  QPushButton* btnSetup;
  QCheckBox* ConnectBackupCheck;
  QPlainTextEdit* StatusMemo;

  bool LoggedOn = false;

  void LoginBtnClick();
  void CancelBtnClick();
  void btnSetupClick();
  void ConnectionStatusChanged(TClient* sender, TConnectionStatus status);
  void LogonResponse(TDListClient* sender);

 private:
  TDListClient& client_;
  std::function<void(TClient*, TConnectionStatus)> savedStatusHandler_;
  // Whether the client's handlers are the dialog's; ReleaseClient gives them back once.
  bool handlersInstalled_ = false;
  void ReleaseClient();
};
