// The client's TLS connection to the list server program in echo mode: both directions of the
// wire, a compressed and a plain message, with the server's certificate verified against a
// throw-away CA; and a server the client cannot verify, refused with the reason.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "framework/logging/XLogger.h"
#include "framework/protocol/DListDefs.h"
#include "framework/transport/CommControl.h"
#include "tests/framework/transport/TransportTestSupport.h"
#include "tests/testsupport/ListServerProcess.h"
#include "tests/testsupport/TestCa.h"

namespace {

// A client on connection method 1 (TLS) that keeps what arrives and counts its reports.
class TEchoClient : public TRecordingClient {
 public:
  TEchoClient(const std::string& host, uint16_t port, const std::string& caFile) {
    PrimaryHostName = host;
    PrimaryHostPort = port;
    PrimaryConnectionMethod = 1;
    CAFile = caFile;
    UseCompression = true;
    OnSSLEstablished = [this](TCommControl*) { ++secureOpens; };
  }

  int secureOpens = 0;
};

// Bytes that barely compress, so the envelope still spans several TLS records each way.
std::unique_ptr<TSerMemoryStream> Noise(size_t size) {
  auto stream = std::make_unique<TSerMemoryStream>();
  uint32_t state = 12345;
  for (size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    const uint8_t b = static_cast<uint8_t>(state >> 16);
    stream->Stream.Write(&b, 1);
  }
  return stream;
}

// Well below the compression threshold.
std::unique_ptr<TDLSMsgHeartbeat> SmallMessage() {
  auto heartbeat = std::make_unique<TDLSMsgHeartbeat>();
  heartbeat->SentTime = 1.5;
  heartbeat->SYSTEM_UserID = 7;
  return heartbeat;
}

// The lines handed to the log sink while the object lives.
class TPostedLog {
 public:
  TPostedLog() {
    RegisterLogMessageSink([this](std::unique_ptr<TLogMessageData> message) {
      std::lock_guard<std::mutex> lock(lock_);
      lines_.push_back(message->Text);
    });
  }
  ~TPostedLog() { RegisterLogMessageSink(nullptr); }
  TPostedLog(const TPostedLog&) = delete;
  TPostedLog& operator=(const TPostedLog&) = delete;

  std::vector<std::string> Containing(const std::string& text) {
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<std::string> found;
    for (const std::string& line : lines_) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }

 private:
  std::mutex lock_;  // guards lines_
  std::vector<std::string> lines_;
};

class TransportOverListServer : public ::testing::Test {
 protected:
  std::unique_ptr<TListServerProcess> StartServer(const TTestCert& cert) {
    return StartListServer(data_.path().toStdString(),
                           {"--echo", "--tls-cert", cert.certFile, "--tls-key", cert.keyFile});
  }

  QTemporaryDir data_;
  TTestCa ca_;
};

TEST_F(TransportOverListServer, CarriesACompressedAndAPlainMessageBothWays) {
  const std::unique_ptr<TListServerProcess> server =
      StartServer(ca_.IssueServerCert("listserver", "DNS:localhost,IP:127.0.0.1"));
  const std::unique_ptr<TSerMemoryStream> large = Noise(100000);
  const std::unique_ptr<TDLSMsgHeartbeat> small = SmallMessage();
  ASSERT_GT(large->MemorySize(), CompressionThreshold);
  ASSERT_LE(small->MemorySize(), CompressionThreshold);

  // clang-format off
  const struct { const char* name; const char* host; } cases[] = {
    {"by address", "127.0.0.1"},
    {"by name",    "localhost"},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TEchoClient client(row.host, server->Port(), ca_.CaFile());
    client.Connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.secureOpens == 1; }, kWaitMs))
        << server->StderrText();
    ASSERT_GT(client.SendMsg(23, *large), 0);
    ASSERT_GT(client.SendMsg(4, *small), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.received.size() == 2; }, kWaitMs))
        << server->StderrText();
    EXPECT_EQ(client.received[0].msgId, 23);
    EXPECT_TRUE(client.received[0].obj->IsEqual(*large));
    EXPECT_EQ(client.received[1].msgId, 4);
    EXPECT_TRUE(client.received[1].obj->IsEqual(*small));
    EXPECT_EQ(client.downReports, 0);
  }
  // The server, with a frame reader of its own, saw the large message arrive in an envelope and
  // sent it back in one, each time; the heartbeat travelled plain.
  const std::string log = server->StderrText();
  for (const char* line : {"client 1: received msg 23 TSerMemoryStream from envelope",
                           "client 1: sent msg 23 TSerMemoryStream in envelope",
                           "client 2: received msg 23 TSerMemoryStream from envelope",
                           "client 2: sent msg 23 TSerMemoryStream in envelope",
                           "client 1: received msg 4 TDLSMsgHeartbeat\n",
                           "client 2: received msg 4 TDLSMsgHeartbeat\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
  }
}

// A server that is stopped closes its TLS connections in order: that is said as the server
// closing the connection, not as a failure of TLS.
TEST_F(TransportOverListServer, AStoppedServerIsSaidToHaveClosedTheConnection) {
  std::unique_ptr<TListServerProcess> server =
      StartServer(ca_.IssueServerCert("listserver", "DNS:localhost,IP:127.0.0.1"));
  TEchoClient client("localhost", server->Port(), ca_.CaFile());
  client.Connect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.secureOpens == 1; }, kWaitMs))
      << server->StderrText();
  // An answered heartbeat shows the server has read all the client sent (the end of the
  // handshake among it): a socket closed with bytes unread is reset, which is no orderly close.
  ASSERT_GT(client.SendMsg(4, *SmallMessage()), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.received.size() == 1; }, kWaitMs))
      << server->StderrText();
  EXPECT_EQ(server->Stop(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.downReports == 1; }, kWaitMs));
  EXPECT_EQ(client.LastDisconnectReason, "the server closed the connection");
}

TEST_F(TransportOverListServer, RefusesAServerItCannotVerifyWithALogLine) {
  TTestCa stranger("Stranger CA");
  // clang-format off
  const struct { const char* name; TTestCert cert; const char* host; const char* reason; TConnectFailureKind kind; } cases[] = {
    {"another host name", ca_.IssueServerCert("other", "DNS:other.test"),                     "localhost", "hostname mismatch",                     TConnectFailureKind::kHostNameMismatch},
    {"another address",   ca_.IssueServerCert("other-ip", "DNS:other.test,IP:127.0.0.2"),    "127.0.0.1", "IP address mismatch",                   TConnectFailureKind::kHostNameMismatch},
    {"untrusted CA",      stranger.IssueServerCert("stranger", "DNS:localhost,IP:127.0.0.1"), "127.0.0.1", "unable to get local issuer certificate", TConnectFailureKind::kCertificateNotTrusted},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const std::unique_ptr<TListServerProcess> server = StartServer(row.cert);
    TPostedLog log;
    TEchoClient client(row.host, server->Port(), ca_.CaFile());
    // One attempt within the test: the next waits out the pause.
    client.ConnectRetryMs = 60000;
    client.Connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.failures.size() == 1; }, kWaitMs));
    EXPECT_EQ(client.failures[0].Kind, row.kind);
    EXPECT_NE(client.failures[0].Detail.find(row.reason), std::string::npos)
        << client.failures[0].Detail;
    // A server that was not verified was never connected.
    EXPECT_EQ(client.connectedReports, 0);
    EXPECT_EQ(client.downReports, 0);
    EXPECT_EQ(client.secureOpens, 0);
    EXPECT_TRUE(client.received.empty());
    EXPECT_EQ(client.SendMsg(4, *SmallMessage()), -1);
    EXPECT_EQ(client.Socket->ConnectAttempts(), 1);
    const std::vector<std::string> failures = log.Containing("TLS failed");
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("certificate verify failed"), std::string::npos) << failures[0];
    EXPECT_NE(failures[0].find(row.reason), std::string::npos) << failures[0];
    EXPECT_EQ(log.Containing(std::string("TClient ConnectFailed: ") + ConnectFailureText(row.kind))
                  .size(),
              1u);
    EXPECT_TRUE(server->WaitForLog("client 1: closed: TLS handshake failed"))
        << server->StderrText();
  }
}

}  // namespace
