// The logon dialog: its status lines (and none while hidden), an unreadable setting reported
// without hanging, the client's handlers given back however the dialog ends, and logons against
// the list server on a loopback port: refused with the server's reason, retried through the
// backup host and accepted, and the real modal dialog opened with the last user filled in; and
// connections that fail (a closed port, an untrusted certificate, a wrong host name), each
// reason shown once and logged, until a press after fixing the set-up logs on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/client/DListClient.h"
#include "framework/protocol/DListDefsCatalogue.h"
#include "framework/protocol/PasswordDigest.h"
#include "platform/MessageBox.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/ListServerProcess.h"
#include "tests/testsupport/TestCa.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "trader/mainwindow/LogonFm.h"

namespace {

constexpr int kWaitMs = 10000;

QStringList MemoLines(const TLogonForm& form) {
  return form.StatusMemo->toPlainText().split(u'\n');
}

// A DList client whose diagnostic lines are kept.
class TLoggingClient : public TDListClient {
 public:
  using TDListClient::TDListClient;
  mutable std::vector<std::string> LogLines;
  void Log(const std::string& text) const override {
    LogLines.push_back(text);
    TDListClient::Log(text);
  }
  std::vector<std::string> LogLinesContaining(const std::string& text) const {
    std::vector<std::string> found;
    for (const std::string& line : LogLines) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }
};

// A data folder whose user list holds alice ("secret").
void WriteAlice(const QTemporaryDir& data) {
  WriteLogons(data.path().toStdString(), {{1, "alice", "secret"}});
}

// A client on its own registry (a private XDG_CONFIG_HOME), whose main window's status handler
// records what reaches it; message boxes are scripted.
class LogonFmTest : public ::testing::Test {
 protected:
  LogonFmTest() {
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldConfig_ = old;
    setenv("XDG_CONFIG_HOME", config_.path().toStdString().c_str(), 1);
    NewClient();
  }
  // Replaces the client with a fresh one on the same registry key.
  void NewClient() {
    client_.reset();
    client_ = std::make_unique<TLoggingClient>(TConfigParams(config_.path().toStdString()));
    client_->RegistryKey = "Vantric\\LogonTest";
    client_->ReconnectDelayMs = 10;
    client_->ConnectRetryMs = 50;
    client_->SetSessionTimerInterval(10);
    client_->OnConnectionStatus = [this](TClient*, TConnectionStatus s) {
      mainStatuses_.push_back(s);
    };
  }
  ~LogonFmTest() override {
    client_.reset();
    if (oldConfig_) {
      setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }

  void SetHost(const std::string& prefix, uint16_t port) {
    client_->WriteRegistryString(prefix + "HostName", "127.0.0.1");
    client_->WriteRegistryString(prefix + "HostPort", std::to_string(port));
    client_->WriteRegistryString(prefix + "ConnectionMethod", "0");
  }
  std::string Registry(const std::string& name) { return client_->GetRegistry().ReadString(name); }

  QTemporaryDir config_;
  std::optional<std::string> oldConfig_;
  std::unique_ptr<TLoggingClient> client_;
  std::vector<TConnectionStatus> mainStatuses_;
  TMessageBoxScript boxes_;
};

TEST_F(LogonFmTest, EachStatusHasItsLineWhileShownAndNoneWhileHidden) {
  TLogonForm form(*client_);
  form.show();
  // clang-format off
  const struct { TConnectionStatus status; const char* line; bool enablesLogin; } rows[] = {
    {csInit,           "",                         false},
    {csConnected,      "Connected. Sending logon", false},
    {csConnectedLive,  "Connected live",           false},
    {csConnectedStale, "Connection staled",        false},
    {csDisconnected,   "Connection terminated",    true},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.status);
    form.hide();
    form.StatusMemo->clear();
    form.LoginBtn->setEnabled(false);
    form.ConnectionStatusChanged(client_.get(), row.status);
    EXPECT_EQ(form.StatusMemo->toPlainText(), "");
    EXPECT_FALSE(form.LoginBtn->isEnabled());

    form.show();
    form.ConnectionStatusChanged(client_.get(), row.status);
    EXPECT_EQ(form.StatusMemo->toPlainText(), QString::fromLatin1(row.line));
    EXPECT_EQ(form.LoginBtn->isEnabled(), row.enablesLogin);
  }
}

TEST_F(LogonFmTest, AnUnreadablePortIsReportedAndLoginCanBePressedAgain) {
  client_->WriteRegistryString("PrimaryHostPort", "70000");
  TLogonForm form(*client_);
  form.show();
  form.UserNameEdit->setText(QStringLiteral("alice"));
  form.LoginBtnClick();
  ASSERT_EQ(boxes_.Count(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].Kind, TMessageBoxKind::Error);
  EXPECT_EQ(boxes_.Shown()[0].Text, "'70000' is not a valid value for PrimaryHostPort");
  EXPECT_TRUE(form.LoginBtn->isEnabled());
  EXPECT_EQ(client_->Socket, nullptr);
}

TEST_F(LogonFmTest, TheDialogFollowsTheNoticesUntilItClosesOrIsFreed) {
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "closed" : "freed");
    mainStatuses_.clear();
    {
      TLogonForm form(*client_);
      form.show();
      // Nobody listens on port 1: the attempt stays in progress.
      SetHost("Primary", 1);
      form.LoginBtnClick();
      EXPECT_EQ(client_->LogonResponseNotice.Count(), 1u);
      mainStatuses_.clear();
      client_->SetConnectionStatus(csConnectedStale);
      EXPECT_EQ(MemoLines(form).last(), "Connection staled");
      // The main window's handler is never taken away.
      EXPECT_EQ(mainStatuses_, std::vector<TConnectionStatus>{csConnectedStale});
      if (closed) {
        form.CancelBtnClick();
        EXPECT_FALSE(form.isVisible());
        EXPECT_EQ(form.result(), QDialog::Rejected);
        EXPECT_EQ(client_->LogonResponseNotice.Count(), 0u);
      }
    }
    EXPECT_EQ(client_->LogonResponseNotice.Count(), 0u);
    EXPECT_EQ(client_->ConnectionStatusNotice.Count(), 0u);
    mainStatuses_.clear();
    client_->SetConnectionStatus(csConnectedStale);
    EXPECT_EQ(mainStatuses_, std::vector<TConnectionStatus>{csConnectedStale});
  }
  client_->Socket.reset();
}

// The same client against a list server that knows alice ("secret").
class LogonFmServerTest : public LogonFmTest {
 protected:
  LogonFmServerTest() {
    WriteAlice(data_);
    server_ = StartListServer(data_.path().toStdString());
    SetHost("Primary", server_->Port());
    SetHost("Backup", server_->Port());
  }
  void TearDown() override {
    // The server goes first and the client sees its connection end, so the socket is not
    // destroyed while its reader is still taking in the server's bytes.
    client_->AutoReconnect = false;
    client_->SessionTimer().stop();
    if (server_) {
      server_->Stop();
      EXPECT_TRUE(QTest::qWaitFor([&] { return !client_->IsConnected; }, kWaitMs));
    }
    EXPECT_EQ(boxes_.Count(), 0u);
  }

  QTemporaryDir data_;
  std::unique_ptr<TListServerProcess> server_;
};

TEST_F(LogonFmServerTest, ARefusedLogonShowsTheReasonAndTheNextPressLogsOnThroughTheBackup) {
  TLogonForm form(*client_);
  EXPECT_EQ(form.windowTitle(), "Dorvex - Logon");
  EXPECT_EQ(form.UserNameEdit->text(), "");
  EXPECT_EQ(form.focusWidget(), form.UserNameEdit);
  form.show();
  form.UserNameEdit->setText(QStringLiteral("alice"));
  form.PasswordEdit->setText(QStringLiteral("wrong"));
  form.LoginBtnClick();
  EXPECT_FALSE(form.LoginBtn->isEnabled());
  EXPECT_EQ(Registry("LastLogonUser"), "alice");
  EXPECT_EQ(client_->UserName, "alice");
  EXPECT_EQ(client_->Password, PasswordDigest("wrong"));
  EXPECT_FALSE(client_->UseBackupHost);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.LoginBtn->isEnabled(); }, kWaitMs))
      << server_->StderrText();
  EXPECT_EQ(
      MemoLines(form),
      QStringList({"Initializing Connection ...", "Connecting to Primary Host ...",
                   "Connected. Sending logon", "Logon Failure:", "Invalid user name or password"}));
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.LoggedOn);
  SaveScreenshot(form, QStringLiteral("LogonForm"));

  // Only the backup host can be reached now: the second press takes the current choice, the
  // current texts and the settings as they are now.
  SetHost("Primary", 1);
  form.ConnectBackupCheck->setChecked(true);
  form.PasswordEdit->setText(QStringLiteral("SECRET"));
  form.LoginBtnClick();
  EXPECT_TRUE(client_->UseBackupHost);
  EXPECT_EQ(client_->Password, PasswordDigest("secret"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, kWaitMs)) << server_->StderrText();
  EXPECT_TRUE(form.LoggedOn);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(MemoLines(form).mid(5),
            QStringList({"Initializing Connection ...", "Connecting to Backup Host ...",
                         "Connected. Sending logon", "Logon Success"}));
  EXPECT_TRUE(client_->IsLoggedOn);
  EXPECT_EQ(client_->LogonResponseNotice.Count(), 0u);
  // The heartbeat's answer after the logon reaches the main window's handler.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return !mainStatuses_.empty() && mainStatuses_.back() == csConnectedLive; }, kWaitMs));
}

TEST_F(LogonFmServerTest, TheModalDialogOpensOnTheLastUserAndLogsOn) {
  client_->WriteRegistryString("LastLogonUser", "alice");
  WhenModalOpens([](QDialog& dialog) {
    auto* form = qobject_cast<TLogonForm*>(&dialog);
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->UserNameEdit->text(), "alice");
    EXPECT_EQ(form->PasswordEdit->text(), "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == form->PasswordEdit; },
                                kWaitMs));
    QTest::keyClicks(form->PasswordEdit, QStringLiteral("secret"));
    QTest::mouseClick(form->LoginBtn, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, kWaitMs));
  });
  EXPECT_TRUE(TLogonForm::Execute(*client_)) << server_->StderrText();
  EXPECT_TRUE(client_->IsLoggedOn);
  EXPECT_EQ(client_->LogonResponseNotice.Count(), 0u);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return !mainStatuses_.empty() && mainStatuses_.back() == csConnectedLive; }, kWaitMs));
}

// The client on TLS against two list servers that know alice: one the client can verify at
// 127.0.0.1 (its certificate names the address alone, so "localhost" is the wrong host name), and
// one whose certificate comes from a CA the client does not trust.
class LogonFmConnectFailureTest : public LogonFmTest {
 protected:
  LogonFmConnectFailureTest() {
    WriteAlice(data_);
    good_ = StartServer(ca_.IssueServerCert("good", "IP:127.0.0.1"));
    untrusted_ = StartServer(stranger_.IssueServerCert("untrusted", "DNS:localhost,IP:127.0.0.1"));
  }
  void TearDown() override {
    client_->AutoReconnect = false;
    client_->SessionTimer().stop();
    good_->Stop();
    untrusted_->Stop();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !client_->IsConnected; }, kWaitMs));
    EXPECT_EQ(boxes_.Count(), 0u);
  }

  std::unique_ptr<TListServerProcess> StartServer(const TTestCert& cert) {
    return StartListServer(data_.path().toStdString(),
                           {"--tls-cert", cert.certFile, "--tls-key", cert.keyFile});
  }
  void SetPrimary(const std::string& host, uint16_t port) {
    client_->WriteRegistryString("PrimaryHostName", host);
    client_->WriteRegistryString("PrimaryHostPort", std::to_string(port));
    client_->WriteRegistryString("PrimaryConnectionMethod", "1");
  }

  QTemporaryDir data_;
  TTestCa ca_;
  TTestCa stranger_{"Stranger CA"};
  std::unique_ptr<TListServerProcess> good_;
  std::unique_ptr<TListServerProcess> untrusted_;
};

TEST_F(LogonFmConnectFailureTest, EachReasonShowsOnceAndAPressAfterTheFixLogsOn) {
  // clang-format off
  const struct { const char* name; std::string host; uint16_t port; const char* reason; } cases[] = {
    {"closed port",       "127.0.0.1", 1,                   "Connection refused"},
    {"untrusted CA",      "127.0.0.1", untrusted_->Port(), "Certificate not trusted"},
    {"wrong host name",   "localhost", good_->Port(),      "Host name mismatch"},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    NewClient();
    client_->CAFile = ca_.CaFile();
    SetPrimary(row.host, row.port);
    TLogonForm form(*client_);
    form.show();
    form.UserNameEdit->setText(QStringLiteral("alice"));
    form.PasswordEdit->setText(QStringLiteral("secret"));
    form.LoginBtnClick();
    EXPECT_FALSE(form.LoginBtn->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.LoginBtn->isEnabled(); }, kWaitMs));
    // The client keeps trying; every attempt is logged with its reason, the memo shows it once.
    const std::string logged = std::string("TDListClient.ConnectFailed - ") + row.reason + ": ";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return client_->LogLinesContaining("ConnectFailed").size() >= 3; }, kWaitMs));
    for (const std::string& line : client_->LogLinesContaining("ConnectFailed")) {
      EXPECT_EQ(line.rfind(logged, 0), 0u) << line;
      EXPECT_NE(line.find(" - retrying"), std::string::npos) << line;
    }
    EXPECT_EQ(MemoLines(form),
              QStringList({"Initializing Connection ...", "Connecting to Primary Host ...",
                           QString::fromLatin1(row.reason) + " - retrying"}));
    EXPECT_FALSE(client_->IsConnected);
    EXPECT_TRUE(form.isVisible());
    if (row.port == untrusted_->Port())
      SaveScreenshot(form, QStringLiteral("LogonFormConnectFailed"));

    // The set-up now names the server the client verifies; the next press reconnects with it.
    SetPrimary("127.0.0.1", good_->Port());
    form.LoginBtnClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, kWaitMs)) << good_->StderrText();
    EXPECT_TRUE(form.LoggedOn);
    EXPECT_EQ(MemoLines(form).mid(3),
              QStringList({"Initializing Connection ...", "Connecting to Primary Host ...",
                           "Connected. Sending logon", "Logon Success"}));
    EXPECT_TRUE(client_->IsLoggedOn);
  }
}

}  // namespace
