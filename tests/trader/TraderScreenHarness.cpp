/*
 * Each test runs the real main window against its own server process, with the environment
 * pointing at temporary folders. SetUp must come first, as it issues the certificate that
 * StartServerOnData passes on. The server must run before ServerParameter asks for its port, and
 * the dialog handlers must be in place before RunStartup turns the event loop. TearDown then takes
 * the pieces down in reverse.
 */
#include "tests/trader/TraderScreenHarness.h"

#include <QTest>

#include "framework/client/Wait.h"
#include "framework/logging/ConfigParams.h"
#include "framework/protocol/PasswordDigest.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "trader/mainwindow/DisclaimerFm.h"
#include "trader/mainwindow/LogonFm.h"

std::unique_ptr<TBrokerAppClient> TTestTraderScreen::CreateClient() {
  auto client = TTraderScreen::CreateClient();
  client->CAFile = caFile_;
  client->ConnectRetryMs = 50;
  client->ReconnectDelayMs = 10;
  return client;
}

void TraderScreenTest::SetUp() {
  env_.Set("XDG_CONFIG_HOME", (home_.path() + "/config").toStdString());
  env_.Set("XDG_STATE_HOME", (home_.path() + "/state").toStdString());
  env_.Set("XDG_DATA_HOME", (home_.path() + "/data").toStdString());
  ResetConfigParams();
  ResetProgramTermination();
  cert_ = ca_.IssueServerCert("server", "DNS:localhost,IP:127.0.0.1");
}

void TraderScreenTest::TearDown() {
  // The window goes before the server, so its client is gone when the server is told to stop.
  screen_.reset();
  if (server_) {
    EXPECT_EQ(server_->Stop(), 0);
  }
  ResetProgramTermination();
  ResetConfigParams();
}

void TraderScreenTest::StartServerOnData(const std::string& folder,
                                         const std::vector<std::string>& extra, uint16_t port) {
  std::vector<std::string> args{"--data",     folder.empty() ? DataFolder() : folder,
                                "--port",     std::to_string(port),
                                "--tls-cert", cert_.certFile,
                                "--tls-key",  cert_.keyFile};
  // The extra arguments follow the fixed ones.
  args.insert(args.end(), extra.begin(), extra.end());
  server_ = std::make_unique<TListServerProcess>(args);
}

std::string TraderScreenTest::ServerParameter() const {
  return "/SERVER:127.0.0.1:" + std::to_string(server_->Port());
}

TTraderScreen& TraderScreenTest::RunStartup(std::vector<std::string> parameters) {
  screen_ = std::make_unique<TTestTraderScreen>(std::move(parameters), ca_.CaFile());
  // Waiting turns the event loop, in which the start-up and its dialogs run.
  const bool ended = QTest::qWaitFor(
      [&] { return screen_->StartupResult != TTraderScreen::TStartup::NotRun; }, kStartupTimeoutMs);
  // ASSERT cannot be used in a function that returns a value, so the window is returned even after
  // a timeout; callers check StartupResult themselves.
  EXPECT_TRUE(ended) << server_->StderrText();
  return *screen_;
}

void TraderScreenTest::AgreeAndLogOn(const std::string& user, const std::string& password) {
  WhenDialogOpens<TDisclaimerForm>([user, password](TDisclaimerForm& disclaimer) {
    // The logon handler is set before the click, since agreeing is what leads to the logon dialog.
    LogOnWhenAsked(user, password);
    QTest::mouseClick(disclaimer.AgreeBtn, Qt::LeftButton);
  });
}

void TraderScreenTest::LogOnWhenAsked(const std::string& user, const std::string& password) {
  WhenDialogOpens<TLogonForm>([user, password](TLogonForm& logon) {
    logon.UserNameEdit->setText(QString::fromStdString(user));
    logon.PasswordEdit->setText(QString::fromStdString(password));
    QTest::mouseClick(logon.LoginBtn, Qt::LeftButton);
  });
}

void TraderScreenTest::WriteTrader(uint32_t userId, const std::string& name,
                                   const std::string& password, uint32_t accountId) const {
  const std::string folder = DataFolder();
  TDLSUserInfo login;
  // The same id in the logon and the user record ties the two together.
  login.DLSUserId = userId;
  login.UserName = name;
  login.Password = PasswordDigest(password);
  WriteListFile(folder, {&login});
  auto user = UserRecord(userId, true, false, accountId);
  user->UserName = name;
  WriteListFile(folder, {user.get()});
  // The temporary account lives until the end of this statement, long enough to be written.
  WriteListFile(folder, {Account(accountId).get()});
}
