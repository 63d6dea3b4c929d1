// The client socket's reader and sender under TLS against a peer that sends while it takes.
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "framework/TCPSockComp.h"
#include "tests/testsupport/TestCa.h"
#include "tests/testsupport/TestTlsServer.h"

namespace {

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
// bursts) stalls both sides until the send time-out ends the connection. 64 MiB each way fills
// the peer's buffers of 64 KiB a thousand times over.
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
  const auto start = std::chrono::steady_clock::now();
  socket.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return socket.IsConnected(); }, 5000));
  // Frames queued before the handshake has finished leave once it has.
  for (size_t offset = 0; offset < kBurst; offset += kFrame) {
    std::vector<uint8_t> bytes(kFrame);
    for (size_t i = 0; i < kFrame; ++i) bytes[i] = BulkByte(offset + i);
    ASSERT_GT(socket.SendStream(std::make_unique<TMemoryStream>(std::move(bytes))), 0);
  }
  // Well inside the send time-out, which a stall would wait out.
  const auto limit = kDefaultSendStallTimeout / 2;
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return peer.Received() == kBurst && socket.received.load() == kBurst; },
                      static_cast<int>(limit.count())))
      << "the peer took " << peer.Received() << " and sent " << peer.Sent()
      << " bytes; the client took " << socket.received.load();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_LT(elapsed, limit);
  EXPECT_TRUE(socket.IsConnected());
  EXPECT_FALSE(peer.Mismatch());
  EXPECT_FALSE(socket.mismatch.load());
}

}  // namespace
