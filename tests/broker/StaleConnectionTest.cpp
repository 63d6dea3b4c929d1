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
    ASSERT_EQ(client_.Heartbeats.Waiting(), 1u);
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

// Stale, a heartbeat leaves at every tick until a stale time-out's worth wait, all dropped while
// muted. Unmuted, the market's changes arrive, which says nothing of the heartbeat, and no answer
// can come: the dropped ones would take the count of later answers. Once none has been answered for
// a stale time-out they are taken as lost; the next heartbeat's answer turns the connection live,
// and it is never forced down meanwhile, the market keeping it busy.
TEST_F(StaleConnection, StaleConnectionRecovers) {
  ASSERT_NO_FATAL_FAILURE(Start(true));
  ASSERT_NO_FATAL_FAILURE(MuteUntilAHeartbeatIsDropped());
  const size_t sentMuted = client_.Count(kMsgHeartbeat);
  const size_t window = StaleHeartbeatWindow(client_.StaleTimeoutInSeconds);
  offset_ += Stale() + 1s;
  ASSERT_TRUE(WaitFor([&] { return client_.ConnectionStatus == csConnectedStale; }));
  ASSERT_TRUE(WaitFor([&] { return client_.Count(kMsgHeartbeat) == sentMuted + window - 1; }));
  EXPECT_TRUE(HoldsFor([&] {
    return client_.Count(kMsgHeartbeat) == sentMuted + window - 1 &&
           client_.ConnectionStatus == csConnectedStale;
  }));

  server_->Signal(SIGUSR1);
  ASSERT_TRUE(Logged("listserver: unmuted"));
  const auto lastMessage = *client_.LastMessageTime;
  ASSERT_TRUE(WaitFor([&] { return *client_.LastMessageTime > lastMessage; }))
      << "the ticker's changes arrive";
  EXPECT_EQ(client_.ConnectionStatus, csConnectedStale);
  EXPECT_EQ(client_.Count(kMsgHeartbeat), sentMuted + window - 1);
  offset_ += Stale() + 1s;
  EXPECT_TRUE(WaitFor([&] { return client_.ConnectionStatus == csConnectedLive; }))
      << server_->StderrText();
  EXPECT_TRUE(Passed({csConnectedLive, csConnectedStale, csConnectedLive}));
  EXPECT_FALSE(Passed({csDisconnected}));
  // Live again, one heartbeat at a time as before.
  const size_t live = client_.Count(kMsgHeartbeat);
  EXPECT_TRUE(WaitFor([&] { return client_.Count(kMsgHeartbeat) >= live + 3; }));
  EXPECT_EQ(client_.ConnectionStatus, csConnectedLive);
  EXPECT_LE(client_.Heartbeats.Waiting(), 1u);
}

// A server that stays silent, with nothing else arriving either, is forced down once the first
// unanswered heartbeat is older than the reconnect time-out, the heartbeats sent while stale
// notwithstanding, and the client connects again at once.
TEST_F(StaleConnection, StaleConnectionRecoversFromASilentServerByReconnecting) {
  ASSERT_NO_FATAL_FAILURE(Start(false));
  ASSERT_NO_FATAL_FAILURE(MuteUntilAHeartbeatIsDropped());
  const auto firstUnanswered = *client_.Heartbeats.Oldest();
  offset_ += Stale() + 1s;
  ASSERT_TRUE(WaitFor([&] { return client_.ConnectionStatus == csConnectedStale; }));
  ASSERT_TRUE(WaitFor([&] { return client_.Heartbeats.Waiting() > 1; }));
  EXPECT_EQ(*client_.Heartbeats.Oldest(), firstUnanswered) << "the oldest counts";
  const size_t logons = client_.Count(kMsgLogon);
  offset_ += std::chrono::seconds(client_.ReconnectTimeoutInSeconds) - Stale();
  ASSERT_TRUE(WaitFor([&] {
    return client_.Count(kMsgLogon) == logons + 1 && client_.IsConnected;
  })) << server_->StderrText();
  EXPECT_TRUE(Passed({csConnectedStale, csDisconnected, csInit, csConnected}));
  EXPECT_TRUE(Logged("client 2: connected"));
}

}  // namespace
