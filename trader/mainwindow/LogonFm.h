#pragma once

// TLogonForm: the logon dialog. Login stores the user name and the password's digest in the
// client, remembers the user name in the registry ("LastLogonUser"), and connects; the memo
// reports the connection's progress until the server answers. An accepted logon closes the
// dialog; a refused one shows the reason and lets the user try again. A connection attempt that
// fails shows why (once per reason and press, while the client keeps retrying) and lets the user
// press Login again, which connects afresh with the settings as they are then. Cancel ends it
// without a logon. While the dialog is open it follows the client's connection-status,
// connect-failed and logon-response notices, beside whatever handlers the client's owner has set.
//
// GUI thread only. Execute makes the form, runs it modally and frees it before it returns.

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <functional>
#include <set>
#include <string>

#include "framework/transport/CommControl.h"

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
  void ConnectFailed(TClient* sender, const TConnectFailure& failure);
  void LogonResponse(TDListClient* sender);

 private:
  TDListClient& client_;
  // Held from the first Login press until the dialog closes.
  TNotice<TClient*, TConnectionStatus>::THandle statusFollow_;
  TNotice<TDListClient*>::THandle logonFollow_;
  TNotice<TClient*, const TConnectFailure&>::THandle connectFailedFollow_;
  // The failure lines shown since the last Login press.
  std::set<std::string> shownFailures_;
  void ReleaseClient();
};
