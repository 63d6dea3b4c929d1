#pragma once

// The main window for tests against a list server on loopback: its client trusts the test's
// certificate authority and retries and reconnects at once; the profile's folders under a
// test's own home; the disclaimer and the logon answered as a user would. GUI thread only.

#include <QString>
#include <QTest>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "broker/BrokerAppClient.h"
#include "framework/ConfigParams.h"
#include "framework/Wait.h"
#include "tests/testsupport/ScopedEnv.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "trader/BrokerAppClientMainFm.h"
#include "trader/DisclaimerFm.h"
#include "trader/LogonFm.h"

class TTestTraderScreen : public TTraderScreen {
 public:
  TTestTraderScreen(std::vector<std::string> parameters, std::string caFile)
      : TTraderScreen(std::move(parameters)), caFile_(std::move(caFile)) {}

 protected:
  std::unique_ptr<TBrokerAppClient> CreateClient() override {
    auto client = TTraderScreen::CreateClient();
    client->CAFile = caFile_;
    client->ConnectRetryMs = 50;
    client->ReconnectDelayMs = 10;
    return client;
  }

 private:
  std::string caFile_;
};

// The configuration, state and data folders under home; settings and the program's end start
// afresh.
inline void UseFoldersUnder(TScopedEnv& env, const QString& home) {
  env.Set("XDG_CONFIG_HOME", (home + "/config").toStdString());
  env.Set("XDG_STATE_HOME", (home + "/state").toStdString());
  env.Set("XDG_DATA_HOME", (home + "/data").toStdString());
  ResetConfigParams();
  ResetProgramTermination();
}

// Logs on with password when the logon dialog opens.
inline void LogOnWhenAsked(const std::string& user, const std::string& password) {
  WhenDialogOpens<TLogonForm>([user, password](TLogonForm& logon) {
    logon.UserNameEdit->setText(QString::fromStdString(user));
    logon.PasswordEdit->setText(QString::fromStdString(password));
    QTest::mouseClick(logon.LoginBtn, Qt::LeftButton);
  });
}

// Agrees to the disclaimer, then logs on with password.
inline void AgreeAndLogOn(const std::string& user, const std::string& password) {
  WhenDialogOpens<TDisclaimerForm>([user, password](TDisclaimerForm& disclaimer) {
    LogOnWhenAsked(user, password);
    QTest::mouseClick(disclaimer.AgreeBtn, Qt::LeftButton);
  });
}
