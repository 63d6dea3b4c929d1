// The DList client's session end to end against the list server on a loopback port: logon
// accepted and refused, the heartbeat, a silenced server (stale, then forced down), a server
// killed and restarted (reconnect, re-logon, re-subscription), and the system lists loaded on
// first use. The session timer ticks every 10 ms; the supervision clock is the real monotonic
// clock plus an offset the test moves forward instead of waiting out 20 or 60 seconds.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <fstream>

#include "framework/client/DListWait.h"
#include "framework/client/Wait.h"
#include "framework/protocol/PasswordDigest.h"
#include "tests/testsupport/ListServerProcess.h"
#include "tests/testsupport/LoopbackSession.h"
#include "tests/testsupport/TestDListClient.h"
#include "tools/listserver/data/ListFileFormat.h"

namespace {

using namespace std::chrono_literals;

class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto alice = User(1, "alice");
    alice->Password = PasswordDigest("secret");
    auto bob = User(2, "bob");
    bob->Password = PasswordDigest("hunter");
    WriteList(TDLSUserInfo::StaticClass(), {alice.get(), bob.get()});
    TDLSSystemParameter stale;
    stale.ParameterId = 1;
    stale.Name = "Client Stale";
    stale.Value = "20";
    WriteList(TDLSSystemParameter::StaticClass(), {&stale});
    StartServer("0");

    PointAt(client_, server_->Port());
    client_.DomainName = "US Treasuries";
    client_.MonotonicClock = [this] { return std::chrono::steady_clock::now() + offset_; };
    client_.SetSessionTimerInterval(10);
    client_.SessionTimer().start();
    client_.OnConnectionStatus = [this](TClient*, TConnectionStatus s) { statuses_.push_back(s); };
  }
  void TearDown() override {
    if (!server_) return;  // it did not start
    if (stopped_) kill(server_->Pid(), SIGCONT);
    // The server goes first and the client sees its connection end, so the socket is not
    // destroyed while its reader is still taking in the server's bytes.
    client_.AutoReconnect = false;
    client_.SessionTimer().stop();
    server_->Stop();
    EXPECT_TRUE(WaitFor([&] { return !client_.IsConnected; }));
  }

  void WriteList(const TSerializableClass& cls, const std::vector<const TSerializable*>& records) {
    std::ofstream(dir_.filePath(QString::fromStdString(ListFileName(cls))).toStdString())
        << ListFileText(cls, records);
  }
  void StartServer(const std::string& port) {
    server_ = std::make_unique<TListServerProcess>(
        std::vector<std::string>{"--data", dir_.path().toStdString(), "--port", port});
  }
  void LogOn(const std::string& user, const std::string& password) {
    client_.UserName = user;
    client_.Password = PasswordDigest(password);
    client_.Connect();
  }
  bool LoggedOnAndLive() {
    return WaitFor(
        [&] { return client_.IsLoggedOn && client_.ConnectionStatus == csConnectedLive; });
  }

  QTemporaryDir dir_;
  std::unique_ptr<TListServerProcess> server_;
  TTestClient client_;
  std::chrono::steady_clock::duration offset_{};
  std::vector<TConnectionStatus> statuses_;
  bool stopped_ = false;
};

TEST_F(SessionTest, AKnownUserLogsOnAndTheHeartbeatKeepsTheConnectionLive) {
  int responses = 0;
  client_.OnLogonResponse = [&](TDListClient*) { ++responses; };
  LogOn("Alice ", "SECRET");
  ASSERT_TRUE(LoggedOnAndLive()) << server_->StderrText();
  EXPECT_EQ(responses, 1);
  EXPECT_TRUE(client_.LoggedOnBefore);
  EXPECT_NE(client_.SessionId, 0u);
  EXPECT_EQ(client_.DLSUserId, 1u);
  EXPECT_EQ(client_.FailureReason, "");
  // Heartbeats keep going and keep being answered.
  const size_t before = client_.Count(kMsgHeartbeat);
  ASSERT_TRUE(WaitFor([&] { return client_.Count(kMsgHeartbeat) >= before + 5; }));
  EXPECT_TRUE(client_.WaitForMessage(kMsgHeartbeatAck, static_cast<int>(kLoopbackWait.count()), 1));
  EXPECT_EQ(client_.ConnectionStatus, csConnectedLive);
  EXPECT_GT(client_.ServerTime, 40000.0);
}

TEST_F(SessionTest, AWrongPasswordOrAnUnknownUserIsRefusedAndNotForcedDown) {
  // clang-format off
  const struct { const char* user; const char* password; const char* reason; } rows[] = {
    {"alice", "wrong",  "Invalid user name or password"},
    {"carol", "secret", "Invalid user name or password"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.user);
    client_.FailureReason.clear();
    LogOn(row.user, row.password);
    ASSERT_TRUE(WaitFor([&] { return !client_.FailureReason.empty(); })) << server_->StderrText();
    EXPECT_EQ(client_.FailureReason, row.reason);
    EXPECT_FALSE(client_.IsLoggedOn);
    // The user takes a while to retype: the connection stays, nothing is repeated.
    const size_t logons = client_.Count(kMsgLogon);
    offset_ += 120s;
    EXPECT_TRUE(HoldsFor([&] {
      return client_.ConnectionStatus == csConnected && client_.IsConnected &&
             client_.Count(kMsgLogon) == logons && client_.Count(kMsgHeartbeat) == 0u;
    }));
  }
}

TEST_F(SessionTest, ASilencedServerGoesStaleIsForcedDownAndTheSessionComesBack) {
  client_.AutoReconnect = true;
  LogOn("alice", "secret");
  ASSERT_TRUE(LoggedOnAndLive()) << server_->StderrText();
  TDLSUserInfoClientDList* users = client_.GetDLSUserInfoDList();
  ASSERT_TRUE(WaitFor([&] { return users->Loaded; }));

  // The server stops answering anything; the heartbeat that leaves now stays unanswered.
  ASSERT_EQ(kill(server_->Pid(), SIGSTOP), 0);
  stopped_ = true;
  // Whatever was in flight has arrived once a heartbeat has stayed unanswered for a while.
  ASSERT_TRUE(WaitFor([&] {
    const std::optional<TMonotonicTime> oldest = client_.Heartbeats.Oldest();
    return oldest && client_.MonotonicClock() - *oldest > 200ms;
  }));
  offset_ += 21s;
  ASSERT_TRUE(WaitFor([&] { return client_.ConnectionStatus == csConnectedStale; }));
  offset_ += 40s;
  // Forced down, reconnected at once, the logon waiting in the stopped server's backlog.
  ASSERT_TRUE(WaitFor([&] { return client_.Count(kMsgLogon) == 2 && client_.IsConnected; }));
  ASSERT_EQ(kill(server_->Pid(), SIGCONT), 0);
  stopped_ = false;
  ASSERT_TRUE(LoggedOnAndLive()) << server_->StderrText();
  const std::vector<TConnectionStatus> path = {csConnectedLive, csConnectedStale, csDisconnected,
                                               csInit,          csConnected,      csConnectedLive};
  EXPECT_NE(std::search(statuses_.begin(), statuses_.end(), path.begin(), path.end()),
            statuses_.end());
  // The user list was subscribed again after the new logon.
  EXPECT_EQ(client_.SubscribedListIds(), (std::vector<uint16_t>{12000, 12000}));
}

TEST_F(SessionTest, AKilledAndRestartedServerGetsTheSessionAndItsListsBack) {
  client_.AutoReconnect = true;
  LogOn("alice", "secret");
  ASSERT_TRUE(LoggedOnAndLive()) << server_->StderrText();
  TDLSUserInfoClientDList* users = client_.GetDLSUserInfoDList();
  // Logged on says nothing of the user list's answer, which may still be on its way.
  ASSERT_TRUE(WaitFor([&] { return users->Loaded; }));
  ASSERT_EQ(users->Count(), 2);
  auto view = users->CreateView();
  int loaded = 0;
  view->OnLoaded = [&](TDListView*) { ++loaded; };

  const std::string port = std::to_string(server_->Port());
  server_->Stop();
  ASSERT_TRUE(WaitFor([&] { return client_.ConnectionStatus == csInit; }));
  // Meanwhile bob has left the users file.
  auto alice = User(1, "alice");
  alice->Password = PasswordDigest("secret");
  WriteList(TDLSUserInfo::StaticClass(), {alice.get()});
  StartServer(port);
  ASSERT_TRUE(LoggedOnAndLive()) << server_->StderrText();
  ASSERT_TRUE(WaitFor([&] { return loaded == 1; }));
  ASSERT_EQ(users->Count(), 1);
  EXPECT_EQ(users->Item(0)->UserName, "alice");
}

TEST_F(SessionTest, SystemListsLoadOnFirstUse) {
  LogOn("bob", "hunter");
  ASSERT_TRUE(LoggedOnAndLive()) << server_->StderrText();
  client_.windowWaitMs = 5000;
  client_.InitializeSystemLists();
  EXPECT_EQ(client_.SubscribedListIds(),
            (std::vector<uint16_t>{12002, 12001, 12000, 12054, 12024, 12003}));
  for (TClientDList* list : client_.ClientLists) {
    SCOPED_TRACE(list->ElemClass().ClassName);
    EXPECT_TRUE(list->Loaded);
  }
  ASSERT_NE(client_.DLSUserInfoDList()->FindElem(2), nullptr);
  EXPECT_EQ(client_.DLSUserInfoDList()->FindElem(2)->UserName, "bob");
  ASSERT_EQ(client_.DLSSystemParameterDList()->Count(), 1);
  EXPECT_EQ(client_.DLSSystemParameterDList()->Item(0)->Name, "Client Stale");
  // The session the server keeps for this logon is in its session list.
  EXPECT_GE(client_.DLSSessionInfoDList()->Count(), 1);
}

}  // namespace
