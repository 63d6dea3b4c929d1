// The broker client's connection supervision against a muted list server on the demo's market.
// Muted, the server reads and drops every message, the heartbeat too, and its ticker waits;
// unmuted, the market's changes flow again. The session timer ticks every 10 ms; the supervision
// clock is the real monotonic clock plus an offset the test moves forward instead of waiting out
// the 20 and 60 second settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <vector>

#include "tests/broker/BrokerEndToEnd.h"
#include "tests/testsupport/Folders.h"

namespace {

using namespace std::chrono_literals;

class StaleConnection : public ::testing::Test {
 protected:
  void TearDown() override {
    if (server_) Stop(*server_, {&client_});
  }

  void Start(bool ticker) {
    std::vector<std::string> args{"--data", SourceFolder() + "/tools/listserver/demo", "--port",
                                  "0"};
    if (ticker) args.insert(args.end(), {"--ticker", "50", "--seed", "1"});
    server_ = std::make_unique<TListServerProcess>(args);
    Prepare(client_, *server_, "demo", "demo1");
    client_.DomainName = "US Treasuries";
    client_.MonotonicClock = [this] { return std::chrono::steady_clock::now() + offset_; };
    client_.OnConnectionStatus = [this](TClient*, TConnectionStatus s) { statuses_.push_back(s); };
    ASSERT_TRUE(LogOnAndDownload(client_, *server_));
    client_.AutoReconnect = true;
    // The program's defaults, whatever the demo's parameters say: the steps below move the clock
    // by them.
    client_.StaleTimeoutInSeconds = 20;
    client_.ReconnectTimeoutInSeconds = 60;
    ASSERT_TRUE(WaitFor([&] { return client_.ConnectionStatus == csConnectedLive; }));
  }
  // Mutes the server and waits until it has dropped a heartbeat: the one outstanding then stays
  // unanswered.
  void MuteUntilAHeartbeatIsDropped() {
    server_->Signal(SIGUSR1);
    ASSERT_TRUE(Logged("TDLSMsgHeartbeat dropped: muted")) << server_->StderrText();
    ASSERT_TRUE(client_.HeartbeatSentTime.has_value());
  }
  // Waits for text in the server's log, the client's events running meanwhile.
  bool Logged(const std::string& text) const {
    return WaitFor([&] { return server_->StderrText().find(text) != std::string::npos; });
  }
  std::chrono::seconds Stale() const { return std::chrono::seconds(client_.StaleTimeoutInSeconds); }
  bool Passed(const std::vector<TConnectionStatus>& path) const {
    return std::search(statuses_.begin(), statuses_.end(), path.begin(), path.end()) !=
           statuses_.end();
  }

  std::unique_ptr<TListServerProcess> server_;
  TTestBrokerClient client_;
  std::chrono::steady_clock::duration offset_{};
  std::vector<TConnectionStatus> statuses_;
};

// Once unmuted, the market keeps the connection busy, so it is never forced down and nothing but an
// answered heartbeat can say it is live: one more heartbeat each stale time-out while stale, the
// first answer ends the stale state.
TEST_F(StaleConnection, StaleConnectionRecovers) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  ASSERT_NO_FATAL_FAILURE(MuteUntilAHeartbeatIsDropped());
  const size_t sentMuted = client_.Count(kMsgHeartbeat);
  offset_ += Stale() + 1s;
  ASSERT_TRUE(WaitFor([&] { return client_.ConnectionStatus == csConnectedStale; }));
  // Stale, the heartbeat goes again at once (the last left over a time-out ago), and then not
  // again until another time-out has passed.
  ASSERT_TRUE(WaitFor([&] { return client_.Count(kMsgHeartbeat) == sentMuted + 1; }));
  EXPECT_TRUE(HoldsFor([&] {
    return client_.Count(kMsgHeartbeat) == sentMuted + 1 &&
           client_.ConnectionStatus == csConnectedStale;
  }));

  // Unmuted, the market moves again and its changes arrive, which says nothing of the heartbeat:
  // stale until the next resend is answered, which turns it live at once (the first unanswered
  // heartbeat is then 42 s old: short of the forced disconnect).
  server_->Signal(SIGUSR1);
  ASSERT_TRUE(Logged("listserver: unmuted"));
  const auto lastMessage = *client_.LastMessageTime;
  ASSERT_TRUE(WaitFor([&] { return *client_.LastMessageTime > lastMessage; }))
      << "the ticker's changes arrive";
  EXPECT_EQ(client_.ConnectionStatus, csConnectedStale);
  EXPECT_EQ(client_.Count(kMsgHeartbeat), sentMuted + 1);
  offset_ += Stale() + 1s;
  ASSERT_TRUE(WaitFor([&] { return client_.Count(kMsgHeartbeat) == sentMuted + 2; }));
  EXPECT_TRUE(WaitFor([&] { return client_.ConnectionStatus == csConnectedLive; }, 2s))
      << server_->StderrText();
  EXPECT_TRUE(Passed({csConnectedLive, csConnectedStale, csConnectedLive}));
  EXPECT_FALSE(Passed({csDisconnected}));
  // Live again, one heartbeat at a time as before.
  const size_t live = client_.Count(kMsgHeartbeat);
  EXPECT_TRUE(WaitFor([&] { return client_.Count(kMsgHeartbeat) >= live + 3; }));
  EXPECT_EQ(client_.ConnectionStatus, csConnectedLive);
}

// A server that stays silent, with nothing else arriving either, is forced down once the first
// unanswered heartbeat is older than the reconnect time-out, the resends notwithstanding, and the
// client connects again at once.
TEST_F(StaleConnection, StaleConnectionRecoversFromASilentServerByReconnecting) {
  ASSERT_NO_FATAL_FAILURE(Start(false));
  ASSERT_NO_FATAL_FAILURE(MuteUntilAHeartbeatIsDropped());
  const auto firstUnanswered = *client_.HeartbeatSentTime;
  offset_ += Stale() + 1s;
  ASSERT_TRUE(WaitFor([&] { return client_.ConnectionStatus == csConnectedStale; }));
  ASSERT_TRUE(WaitFor([&] {
    return client_.LastHeartbeatSentTime && *client_.LastHeartbeatSentTime > firstUnanswered;
  }));
  EXPECT_EQ(*client_.HeartbeatSentTime, firstUnanswered) << "a resend keeps the oldest";
  const size_t logons = client_.Count(kMsgLogon);
  offset_ += std::chrono::seconds(client_.ReconnectTimeoutInSeconds) - Stale();
  ASSERT_TRUE(WaitFor([&] {
    return client_.Count(kMsgLogon) == logons + 1 && client_.IsConnected;
  })) << server_->StderrText();
  EXPECT_TRUE(Passed({csConnectedStale, csDisconnected, csInit, csConnected}));
  EXPECT_TRUE(Logged("client 2: connected"));
}

}  // namespace
