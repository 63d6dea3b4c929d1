// The socket's connection and its two threads over loopback: a connection that fails the
// usability check and a server not yet up are retried, a failing sender ends the connection with
// one report, a close from the GUI thread reports once, destruction writes what is queued and
// never waits out a retry pause, frames queued together leave together whole and in order, TLS
// carries frames queued before the handshake and refuses a server it cannot verify, carries a
// burst both ways at once without stalling, and connection ids never repeat.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "framework/transport/TCPSockComp.h"
#include "tests/framework/transport/TransportTestSupport.h"
#include "tests/testsupport/LoopbackSession.h"
#include "tests/testsupport/TestCa.h"
#include "tests/testsupport/TestRecords.h"
#include "tests/testsupport/TestTlsServer.h"

namespace {

using namespace std::chrono_literals;

class TCPSockCompTest : public TPeerTest {};

TEST_F(TCPSockCompTest, AConnectionThatFailsTheUsabilityCheckIsRetried) {
  TRecordingClient client;
  TProbeSocket& socket = InstallProbe(client);
  socket.UnusableConnections = 1;
  socket.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.connectedReports == 1; }, kWaitMs));
  EXPECT_EQ(socket.ConnectAttempts(), 2);
  ASSERT_EQ(client.failures.size(), 1u);
  EXPECT_EQ(client.failures[0].Kind, TConnectFailureKind::kOther);
  EXPECT_EQ(client.failures[0].Reason(), "Connection failed: socket not usable");
  ASSERT_TRUE(peer_.WaitForAccepted(2, kWait));
  // The second connection is the one in use.
  const TTestFlagRecord record;
  ASSERT_GT(client.SendMsg(7, record), 0);
  const Bytes frame = FrameBytes(7, record);
  EXPECT_EQ(peer_.WaitForBytes(frame.size(), kWait), frame);
  socket.Join();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(client.connectedReports, 1);
  EXPECT_EQ(client.downReports, 1);  // the socket's end, once
}

TEST_F(TCPSockCompTest, AnExceptionInTheSenderClosesTheConnectionWithOneReport) {
  TSocketLog log;
  TRecordingClient client;
  TProbeSocket& socket = InstallProbe(client);
  socket.ThrowOnMsgId = 9;
  socket.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.IsConnected; }, kWaitMs));
  ASSERT_TRUE(peer_.WaitForAccepted(1, kWait));
  const TTestFlagRecord record;
  const Bytes frame = FrameBytes(7, record);
  ASSERT_GT(client.SendMsg(7, record), 0);
  ASSERT_GT(client.SendMsg(9, record), 0);
  EXPECT_TRUE(peer_.WaitForClose(kWait));
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.downReports == 1; }, kWaitMs));
  EXPECT_EQ(peer_.WaitForBytes(frame.size(), kWait), frame);  // the frame before, whole
  // A later close from the GUI thread and the socket's end add no report.
  client.Disconnect();
  socket.Join();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(client.downReports, 1);
  EXPECT_FALSE(client.IsConnected);
  int sendExceptions = 0;
  for (const std::string& line : log.Lines()) {
    if (line.find("Exception in QMTCPClientSendThread.Thread (send)") != std::string::npos) {
      ++sendExceptions;
      EXPECT_NE(line.find("injected send fault"), std::string::npos) << line;
    }
  }
  EXPECT_EQ(sendExceptions, 1);
}

TEST_F(TCPSockCompTest, DisconnectFromTheGuiThreadReportsOnce) {
  TRecordingClient client;
  Connect(client);
  client.Disconnect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.downReports == 1; }, kWaitMs));
  EXPECT_TRUE(peer_.WaitForClose(kWait));
  EXPECT_TRUE(HoldsFor([&] { return client.downReports == 1; })) << client.downReports;
  EXPECT_EQ(client.ConnectionStatus, csDisconnected);
  EXPECT_EQ(client.SendMsg(7, TSerializable()), -1);
}

TEST_F(TCPSockCompTest, DestroyingTheSocketWritesWhatIsQueuedFirst) {
  TRecordingClient client;
  Connect(client, false);
  const TTestFlagRecord record;
  for (int i = 0; i < 3; ++i) client.SendMsg(static_cast<uint16_t>(20 + i), record);
  client.Socket.reset();
  const size_t frame = FrameBytes(20, record).size();
  EXPECT_EQ(peer_.WaitForBytes(3 * frame, kWait).size(), 3 * frame);
  EXPECT_TRUE(peer_.WaitForClose(kWait));
}

TEST_F(TCPSockCompTest, RetriesUntilTheServerComesUpAndStopsAtOnceWhenDestroyed) {
  const uint16_t port = TRawPeer::FreePort();
  TRecordingClient client;
  client.ConnectRetryMs = 20;
  client.ConnectTo(port);
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.Socket->ConnectAttempts() >= 3; }, kWaitMs));
  EXPECT_EQ(client.connectedReports, 0);
  TRawPeer late(port);
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.connectedReports == 1; }, kWaitMs));
  EXPECT_TRUE(HoldsFor([&] { return client.connectedReports == 1; })) << client.connectedReports;

  // A socket still retrying is destroyed without waiting out its pause: a pause far longer than
  // any join, so that a loaded machine tells the two apart.
  TRecordingClient unreachable;
  unreachable.ConnectRetryMs = 120000;
  unreachable.ConnectTo(TRawPeer::FreePort());
  ASSERT_TRUE(QTest::qWaitFor([&] { return unreachable.Socket->ConnectAttempts() >= 1; }, kWaitMs));
  const auto start = std::chrono::steady_clock::now();
  unreachable.Socket.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

// Sends frames as soon as the connection is reported.
// The sender writes what is queued together: small and large frames queued in a burst arrive
// whole and in order, batches split at their limits, small frames sharing buffers across the
// buffers' ends, a record small by its nominal size but large by its text, and a frame queued
// alone still leaves.
TEST_F(TCPSockCompTest, FramesQueuedTogetherArriveWholeAndInOrder) {
  TRecordingClient client;
  Connect(client, false);
  TTestFlagRecord small;
  small.Text = "0123456789";
  TTestFlagRecord longText;
  longText.Text = std::string(QMTCPClientSocket::kMaxSharedFrame, 'x');
  const auto large = StreamOfSize(QMTCPClientSocket::kMaxBatchBytes + 1000);
  Bytes expected;
  const auto send = [&](uint16_t msgId, const TSerializable& obj) {
    ASSERT_GT(client.SendMsg(msgId, obj), 0);
    const Bytes frame = FrameBytes(msgId, obj);
    expected.insert(expected.end(), frame.begin(), frame.end());
  };
  // More small frames than one batch holds and than a few shared buffers hold, a frame larger
  // than a batch and one with a long text among them.
  const size_t smallFrames =
      std::max<size_t>(QMTCPClientSocket::kMaxBatchFrames + 500,
                       3 * QMTCPClientSocket::kSharedBuffer / FrameBytes(100, small).size());
  for (size_t i = 0; i < smallFrames; ++i) {
    send(static_cast<uint16_t>(100 + i % 50), small);
    if (i == 700) send(60, *large);
    if (i == 900) send(59, longText);
  }
  send(61, *large);
  EXPECT_EQ(peer_.WaitForBytes(expected.size(), kWait), expected);
  // Alone, after the burst.
  const size_t before = expected.size();
  send(62, small);
  const Bytes all = peer_.WaitForBytes(expected.size(), kWait);
  ASSERT_EQ(all.size(), expected.size());
  EXPECT_TRUE(std::equal(all.begin() + before, all.end(), expected.begin() + before));
}

class TEagerClient : public TRecordingClient {
 public:
  int secureOpens = 0;
  TEagerClient() {
    OnSSLEstablished = [this](TCommControl*) { ++secureOpens; };
  }
  void Connected() override {
    TRecordingClient::Connected();
    for (uint16_t id = 30; id < 33; ++id) SendMsg(id, TTestFlagRecord());
  }
  void ConnectTls(uint16_t port, const std::string& host, const std::string& caFile) {
    PrimaryHostName = host;
    PrimaryHostPort = port;
    PrimaryConnectionMethod = 1;
    CAFile = caFile;
    Connect();
  }
};

class TlsTransport : public TPeerTest {
 protected:
  TTestCa ca_;
  TTestCert good_ = ca_.IssueServerCert("good", "DNS:localhost,IP:127.0.0.1");
};

TEST_F(TlsTransport, CarriesFramesSentAsSoonAsConnectedInOrder) {
  TTlsEchoServer server(good_);
  TEagerClient client;
  client.ConnectTls(server.Port(), "127.0.0.1", ca_.CaFile());
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.received.size() == 3; }, kWaitMs));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(client.received[i].msgId, 30 + i);
  EXPECT_EQ(client.secureOpens, 1);
  // Large messages too, compressed or not.
  client.UseCompression = true;
  auto big = StreamOfSize(300000);
  client.SendMsg(40, *big);
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.received.size() == 4; }, kWaitMs));
  EXPECT_TRUE(client.received[3].obj->IsEqual(*big));
}

// Under TLS too, a client that compresses has its envelopes expanded on the reader: a large
// message echoed between two small ones arrives expanded, whole and in its place.
TEST_F(TlsTransport, EnvelopesAreExpandedOnTheReaderInTheirPlace) {
  TTlsEchoServer server(good_);
  TEnvelopeWatchingClient client;
  client.UseCompression = true;
  client.PrimaryHostName = "127.0.0.1";
  client.PrimaryHostPort = server.Port();
  client.PrimaryConnectionMethod = 1;
  client.CAFile = ca_.CaFile();
  client.Connect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.IsConnected; }, kWaitMs));
  const auto small = StreamOfSize(20);
  const auto big = StreamOfSize(300000);
  ASSERT_GT(client.SendMsg(40, *small), 0);
  ASSERT_GT(client.SendMsg(41, *big), 0);
  ASSERT_GT(client.SendMsg(42, *small), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.received.size() == 3; }, kWaitMs));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(client.received[i].msgId, 40 + i);
  EXPECT_TRUE(client.received[0].obj->IsEqual(*small));
  EXPECT_TRUE(client.received[1].obj->IsEqual(*big));
  EXPECT_TRUE(client.received[2].obj->IsEqual(*small));
  EXPECT_EQ(client.expandedOnArrival, 1);
  EXPECT_EQ(client.unexpandedOnArrival, 0);
}

TEST_F(TlsTransport, RefusesAnUntrustedCaOrAnotherHostName) {
  TTestCa stranger("Stranger CA");
  const TTestCert otherName = ca_.IssueServerCert("other", "DNS:other.test");
  // clang-format off
  const struct { const char* name; TTestCert cert; std::string host; std::string caFile; TConnectFailureKind kind; } cases[] = {
    {"untrusted CA",       stranger.IssueServerCert("s", "DNS:localhost,IP:127.0.0.1"), "127.0.0.1", ca_.CaFile(), TConnectFailureKind::kCertificateNotTrusted},
    {"another host name",  otherName,                                                     "localhost", ca_.CaFile(), TConnectFailureKind::kHostNameMismatch},
    {"another address",    otherName,                                                     "127.0.0.1", ca_.CaFile(), TConnectFailureKind::kHostNameMismatch},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TTlsEchoServer server(row.cert);
    TEagerClient client;
    client.ConnectTls(server.Port(), row.host, row.caFile);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.failures.size() == 1; }, kWaitMs));
    EXPECT_EQ(client.failures[0].Kind, row.kind);
    // Refused like a closed port: never connected, so no logon can be queued for it.
    EXPECT_EQ(client.connectedReports, 0);
    EXPECT_EQ(client.downReports, 0);
    EXPECT_EQ(client.secureOpens, 0);
    EXPECT_TRUE(client.received.empty());
  }
}

// A closed port, a name that cannot be resolved and a server that never answers the handshake:
// each attempt is reported with its reason, and the socket tries again.
TEST_F(TCPSockCompTest, EachFailedAttemptIsReportedWithItsReasonAndRetried) {
  // clang-format off
  const struct { const char* name; const char* host; bool closedPort; bool tls; TConnectFailureKind kind; const char* detail; } cases[] = {
    {"closed port",        "127.0.0.1",   true,  false, TConnectFailureKind::kRefused,         "Connection refused"},
    {"unresolvable name",  "no such host", false, false, TConnectFailureKind::kNameNotResolved, "Invalid host name"},
    {"silent TLS server",  "127.0.0.1",   false, true,  TConnectFailureKind::kTimedOut,        "TLS handshake: Connection timed out"},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TRecordingClient client;
    TProbeSocket& socket = InstallProbe(client);
    socket.HostName = row.host;
    if (row.closedPort) socket.HostPort = TRawPeer::FreePort();
    socket.UseSSL = row.tls;
    socket.AttemptTimeout = 100ms;
    socket.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.failures.size() >= 2; }, kWaitMs));
    for (const TConnectFailure& failure : client.failures) {
      EXPECT_EQ(failure.Kind, row.kind);
      EXPECT_NE(failure.Detail.find(row.detail), std::string::npos) << failure.Detail;
    }
    client.Socket.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(client.connectedReports, 0);
    EXPECT_EQ(client.downReports, 0);
  }
}

TEST_F(TCPSockCompTest, ASocketWaitingForTheHandshakeIsDestroyedAtOnce) {
  TRecordingClient client;
  TProbeSocket& socket = InstallProbe(client);
  socket.UseSSL = true;
  socket.AttemptTimeout = 120s;
  socket.Start();
  ASSERT_TRUE(peer_.WaitForAccepted(1, kWait));
  // The client's hello has arrived: the reader waits for the answer.
  ASSERT_FALSE(peer_.WaitForBytes(1, kWait).empty());
  const auto start = std::chrono::steady_clock::now();
  client.Socket.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(client.failures.empty());
  EXPECT_EQ(client.downReports, 0);
}

TEST(ConnectionId, NeverRepeatsAcrossThreadsAndWraps) {
  std::vector<std::vector<int32_t>> ids(8);
  std::vector<std::thread> threads;
  for (auto& mine : ids) {
    threads.emplace_back([&mine] {
      for (int i = 0; i < 5000; ++i) mine.push_back(QMTCPClientSocket::NewConnectionId());
    });
  }
  for (auto& t : threads) t.join();
  std::set<int32_t> all;
  for (const auto& mine : ids) all.insert(mine.begin(), mine.end());
  EXPECT_EQ(all.size(), 8u * 5000u);

  QMTCPClientSocket::SetNextConnectionId(268435454);
  EXPECT_EQ(QMTCPClientSocket::NewConnectionId(), 268435454);
  EXPECT_EQ(QMTCPClientSocket::NewConnectionId(), 0);
}

// Takes the peer's burst and checks it against the peer's pattern.
class TBurstSocket : public QMTCPClientSocket {
 public:
  ~TBurstSocket() override { StopThreads(); }

  std::atomic<size_t> received{0};
  std::atomic<bool> mismatch{false};

 protected:
  void DataReceived(const uint8_t* data, size_t size) override {
    const size_t at = received.load();
    for (size_t i = 0; i < size; ++i)
      if (data[i] != BulkByte(at + i)) mismatch = true;
    received = at + size;
  }
};

// Both sides send a burst at once; the peer reads only between its own blocking writes and asks
// for key updates, whose answers the client's reader leaves to its sender. A reader that writes
// instead of reading (the engine's records leaving from the reader thread while the sender
// bursts) stalls both sides until the send time-out ends the connection, which the test sees
// rather than times: on a loaded machine the burst itself may take longer than the time-out.
// 64 MiB each way fills the peer's buffers of 64 KiB a thousand times over.
TEST(QMTCPClientSocketTest, TlsCarriesABurstBothWaysAtOnce) {
  constexpr size_t kBurst = 64u << 20;
  constexpr size_t kFrame = 64u << 10;
  TTestCa ca;
  // Made first, so that it goes last: a failed run drops the peer first, which ends the client's
  // blocked writes at once.
  TBurstSocket socket;
  TTlsBulkServer peer(ca.IssueServerCert("burst", "DNS:localhost,IP:127.0.0.1"), kBurst);
  socket.HostName = "127.0.0.1";
  socket.HostPort = peer.Port();
  socket.UseSSL = true;
  socket.CAFile = ca.CaFile();
  socket.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return socket.IsConnected(); }, kWaitMs));
  // Frames queued before the handshake has finished leave once it has.
  for (size_t offset = 0; offset < kBurst; offset += kFrame) {
    std::vector<uint8_t> bytes(kFrame);
    for (size_t i = 0; i < kFrame; ++i) bytes[i] = BulkByte(offset + i);
    ASSERT_GT(socket.SendStream(std::make_unique<TMemoryStream>(std::move(bytes))), 0);
  }
  // Both bursts in, or the connection ended by a stall; the wait goes on while bytes move.
  const auto moved = [&] { return peer.Received() + socket.received.load(); };
  for (size_t before = SIZE_MAX; moved() != before;) {
    before = moved();
    if (QTest::qWaitFor(
            [&] {
              return !socket.IsConnected() ||
                     (peer.Received() == kBurst && socket.received.load() == kBurst);
            },
            static_cast<int>(kDefaultSendStallTimeout.count()))) {
      break;
    }
  }
  EXPECT_TRUE(socket.IsConnected()) << "ended by a stall";
  EXPECT_EQ(peer.Received(), kBurst) << "the peer sent " << peer.Sent();
  EXPECT_EQ(socket.received.load(), kBurst);
  EXPECT_FALSE(peer.Mismatch());
  EXPECT_FALSE(socket.mismatch.load());
}

}  // namespace
