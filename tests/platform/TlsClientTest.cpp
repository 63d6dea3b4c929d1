#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/Sockets.h"
#include "platform/TlsClient.h"
#include "tests/testsupport/TestCa.h"
#include "tests/testsupport/TestTlsServer.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Made once per test program: two unrelated CAs and the server certificates they issued.
struct TCerts {
  TTestCa ca;
  TTestCa stranger{"Untrusted Test CA"};
  TTestCert localhost = ca.IssueServerCert("localhost", "DNS:localhost,IP:127.0.0.1");
  TTestCert other = ca.IssueServerCert("other", "DNS:other.test");
  TTestCert strangerLocalhost =
      stranger.IssueServerCert("stranger-localhost", "DNS:localhost,IP:127.0.0.1");
};

TCerts& Certs() {
  static TCerts certs;
  return certs;
}

// A client whose events are recorded in order; its ciphertext collects in toServer.
struct TRecordingClient {
  TSSLClient client;
  std::vector<uint8_t> toServer;
  std::string received;
  std::vector<std::string> events;  // "open", "data" (consecutive data merged), "error"
  std::string error;

  explicit TRecordingClient(const std::string& caFile = Certs().ca.CaFile()) {
    if (!caFile.empty()) client.SetCAFile(caFile);
    client.OnSend = [this](const uint8_t* data, size_t size) {
      toServer.insert(toServer.end(), data, data + size);
      return true;
    };
    client.OnData = [this](const uint8_t* data, size_t size) {
      received.append(reinterpret_cast<const char*>(data), size);
      if (events.empty() || events.back() != "data") events.push_back("data");
    };
    client.OnOpenConnection = [this] { events.push_back("open"); };
    // One thread feeds and writes: it writes what waits as soon as it is told.
    client.OnSendPending = [this] { client.SendPending(); };
    client.OnError = [this](const std::string& reason) {
      events.push_back("error");
      error = reason;
    };
  }

  bool Send(const std::string& text) {
    return client.SendData(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }
  size_t Feed(const std::string& bytes) {
    return client.DataAvailable(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
};

// Moves ciphertext both ways until neither side has more to say. The client is fed in pieces
// of at most feedSize bytes.
void Pump(TRecordingClient& c, TTlsServerSession& server, size_t feedSize = SIZE_MAX) {
  for (int round = 0; round < 10000; ++round) {
    std::vector<uint8_t> up;
    up.swap(c.toServer);
    server.Feed(up);
    const std::vector<uint8_t> down = server.TakeOutput();
    if (up.empty() && down.empty()) return;
    for (size_t at = 0; at < down.size();) {
      const size_t n = std::min(feedSize, down.size() - at);
      if (c.client.DataAvailable(down.data() + at, n) == 0) break;
      at += n;
    }
  }
  FAIL() << "the exchange does not settle";
}

std::string RandomText(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string text(size, '\0');
  for (char& c : text) c = static_cast<char>(random());
  return text;
}

TEST(TSSLClientTest, VerifiesTheChainAndTheHost) {
  // verify: X509_V_OK when the connection opens, else the verification error expected, and
  // kind the failure's kind then.
  using K = TConnectFailureKind;
  struct TCase {
    const char* name;
    const TTestCert* cert;
    const char* host;
    long verify;
    K kind;
    const char* sni;
  };
  const TCerts& c = Certs();
  // clang-format off
  const TCase cases[] = {
      {"name in the certificate",      &c.localhost,         "localhost",  X509_V_OK,                                      K::kOther,                 "localhost"},
      {"name in other case",           &c.localhost,         "LOCALHOST",  X509_V_OK,                                      K::kOther,                 "LOCALHOST"},
      {"address in the certificate",   &c.localhost,         "127.0.0.1",  X509_V_OK,                                      K::kOther,                 ""},
      {"another name",                 &c.other,             "other.test", X509_V_OK,                                      K::kOther,                 "other.test"},
      {"name not in the certificate",  &c.localhost,         "other.test", X509_V_ERR_HOSTNAME_MISMATCH,                   K::kHostNameMismatch,      ""},
      {"certificate for another name", &c.other,             "localhost",  X509_V_ERR_HOSTNAME_MISMATCH,                   K::kHostNameMismatch,      ""},
      {"address not in the cert.",     &c.localhost,         "127.0.0.2",  X509_V_ERR_IP_ADDRESS_MISMATCH,                 K::kHostNameMismatch,      ""},
      {"address against names only",   &c.other,             "127.0.0.1",  X509_V_ERR_IP_ADDRESS_MISMATCH,                 K::kHostNameMismatch,      ""},
      {"IPv6 literal",                 &c.localhost,         "::1",        X509_V_ERR_IP_ADDRESS_MISMATCH,                 K::kHostNameMismatch,      ""},
      {"untrusted CA",                 &c.strangerLocalhost, "localhost",  X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, K::kCertificateNotTrusted, ""},
  };
  // clang-format on
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.name);
    TRecordingClient client;
    TTlsServerSession server(*row.cert);
    client.client.Open(row.host);
    Pump(client, server);
    if (row.verify == X509_V_OK) {
      EXPECT_THAT(client.events, ElementsAre("open"));
      EXPECT_TRUE(client.client.IsOpen());
      EXPECT_EQ(server.ServerName(), row.sni);
      server.Write("ping");
      EXPECT_TRUE(client.Send("pong"));
      Pump(client, server);
      EXPECT_EQ(client.received, "ping");
      EXPECT_EQ(server.Received(), "pong");
    } else {
      EXPECT_THAT(client.events, ElementsAre("error"));
      EXPECT_THAT(client.error, HasSubstr(X509_verify_cert_error_string(row.verify)));
      EXPECT_EQ(client.client.FailureKind(), row.kind);
      EXPECT_FALSE(client.client.IsOpen());
      // The client's alert reached the server before the error was raised.
      EXPECT_TRUE(server.Failed());
      EXPECT_EQ(client.Feed("x"), 0u);
      EXPECT_FALSE(client.Send("late"));
      EXPECT_THAT(client.events, ElementsAre("error"));
    }
  }
}

TEST(TSSLClientTest, RefusesHostsThatCannotBeChecked) {
  for (const std::string& host : {std::string(), std::string("local\0host", 10)}) {
    TRecordingClient client;
    client.client.Open(host);
    EXPECT_THAT(client.events, ElementsAre("error"));
    EXPECT_TRUE(client.toServer.empty());
  }
}

TEST(TSSLClientTest, RefusesProtocolsOlderThanTls12) {
  TRecordingClient client;
  TTlsServerSession server(Certs().localhost, {TLS1_1_VERSION, true});
  client.client.Open("localhost");
  Pump(client, server);
  EXPECT_THAT(client.events, ElementsAre("error"));
  EXPECT_EQ(client.client.FailureKind(), TConnectFailureKind::kProtocolVersion);
  EXPECT_FALSE(server.HandshakeDone());
}

// The kind a failed handshake is reported as: the verification's result first, then the TLS
// library's reasons.
TEST(TSSLClientTest, AFailedHandshakeIsKnownByItsVerificationOrItsReason) {
  using K = TConnectFailureKind;
  // clang-format off
  const struct { const char* name; long verify; std::vector<int> reasons; K kind; } cases[] = {
    {"host name mismatch",        X509_V_ERR_HOSTNAME_MISMATCH,                  {SSL_R_CERTIFICATE_VERIFY_FAILED},    K::kHostNameMismatch},
    {"address mismatch",          X509_V_ERR_IP_ADDRESS_MISMATCH,                {SSL_R_CERTIFICATE_VERIFY_FAILED},    K::kHostNameMismatch},
    {"unknown issuer",            X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,  {SSL_R_CERTIFICATE_VERIFY_FAILED},    K::kCertificateNotTrusted},
    {"self-signed",               X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT,        {SSL_R_CERTIFICATE_VERIFY_FAILED},    K::kCertificateNotTrusted},
    {"expired",                   X509_V_ERR_CERT_HAS_EXPIRED,                   {SSL_R_CERTIFICATE_VERIFY_FAILED},    K::kCertificateNotTrusted},
    {"server offers an old one",  X509_V_OK,                                     {SSL_R_UNSUPPORTED_PROTOCOL},         K::kProtocolVersion},
    {"server refuses ours",       X509_V_OK,                                     {SSL_R_TLSV1_ALERT_PROTOCOL_VERSION}, K::kProtocolVersion},
    {"version among others",      X509_V_OK,                                     {SSL_R_RECORD_LENGTH_MISMATCH, SSL_R_WRONG_VERSION_NUMBER}, K::kProtocolVersion},
    {"another alert",             X509_V_OK,                                     {SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE}, K::kOther},
    {"no reason",                 X509_V_OK,                                     {},                                   K::kOther},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(TlsFailureKind(row.verify, row.reasons), row.kind);
  }
}

TEST(TSSLClientTest, TrustsTheStoreNamedBySslCertFileByDefault) {
  const char* saved = std::getenv("SSL_CERT_FILE");
  const std::optional<std::string> old = saved ? std::optional<std::string>(saved) : std::nullopt;
  for (const bool pointToTestCa : {false, true}) {
    SCOPED_TRACE(pointToTestCa ? "SSL_CERT_FILE names the test CA" : "system store");
    if (pointToTestCa)
      setenv("SSL_CERT_FILE", Certs().ca.CaFile().c_str(), 1);
    else
      unsetenv("SSL_CERT_FILE");
    TRecordingClient client("");
    TTlsServerSession server(Certs().localhost);
    client.client.Open("localhost");
    Pump(client, server);
    EXPECT_THAT(client.events, ElementsAre(pointToTestCa ? "open" : "error"));
  }
  if (old)
    setenv("SSL_CERT_FILE", old->c_str(), 1);
  else
    unsetenv("SSL_CERT_FILE");
}

TEST(TSSLClientTest, DataSentBeforeTheHandshakeLeavesAfterItInOrder) {
  TRecordingClient client;
  TTlsServerSession server(Certs().localhost);
  EXPECT_TRUE(client.Send("one-"));
  EXPECT_TRUE(client.toServer.empty());
  client.client.Open("localhost");
  EXPECT_TRUE(client.Send("two-"));
  Pump(client, server);
  EXPECT_TRUE(client.Send("three"));
  server.Write("welcome");
  Pump(client, server);
  EXPECT_EQ(server.Received(), "one-two-three");
  EXPECT_THAT(client.events, ElementsAre("open", "data"));
  EXPECT_EQ(client.received, "welcome");
}

TEST(TSSLClientTest, CarriesLargeStreamsFedOneByteAtATime) {
  TRecordingClient client;
  TTlsServerSession server(Certs().localhost);
  client.client.Open("localhost");
  Pump(client, server, 1);
  ASSERT_TRUE(client.client.IsOpen());

  const std::string down = RandomText(40000, 1);  // more than two records
  server.Write(down);
  Pump(client, server, 1);
  EXPECT_EQ(client.received, down);

  const std::string up = RandomText(300000, 2);
  std::mt19937 random(3);
  for (size_t at = 0; at < up.size();) {
    const size_t n = std::min<size_t>(1 + random() % 40000, up.size() - at);
    ASSERT_TRUE(client.Send(up.substr(at, n)));
    at += n;
  }
  Pump(client, server);
  EXPECT_EQ(server.Received(), up);
}

// A large block in one call leaves in a few writes of many full records each, not one write
// per record, and a large block received in one piece comes out whole.
TEST(TSSLClientTest, CarriesLargeBlocksInFewWrites) {
  TRecordingClient client;
  int writes = 0;
  client.client.OnSend = [&](const uint8_t* data, size_t size) {
    ++writes;
    client.toServer.insert(client.toServer.end(), data, data + size);
    return true;
  };
  TTlsServerSession server(Certs().localhost);
  client.client.Open("localhost");
  Pump(client, server);
  ASSERT_TRUE(client.client.IsOpen());

  const std::string up = RandomText(1u << 20, 4);
  writes = 0;
  ASSERT_TRUE(client.Send(up));
  EXPECT_EQ(writes, static_cast<int>(up.size() / TSSLClient::kSendStep));  // of 64 records
  Pump(client, server);
  EXPECT_EQ(server.Received(), up);

  const std::string down = RandomText(1u << 20, 5);
  server.Write(down);
  Pump(client, server);
  EXPECT_EQ(client.received, down);
}

// A write the socket refuses ends the engine at once: the rest of a large block is neither
// encrypted nor offered to the socket again, the send answers false, and so does every later one.
TEST(TSSLClientTest, AFailedWriteStopsTheSendAtOnce) {
  TRecordingClient client;
  TTlsServerSession server(Certs().localhost);
  client.client.Open("localhost");
  Pump(client, server);
  ASSERT_TRUE(client.client.IsOpen());

  int writes = 0;
  client.client.OnSend = [&](const uint8_t*, size_t) {
    ++writes;
    return false;
  };
  const std::string block = RandomText(16 * TSSLClient::kSendStep, 6);
  EXPECT_FALSE(client.Send(block));
  EXPECT_EQ(writes, 1);
  EXPECT_FALSE(client.client.IsOpen());
  EXPECT_FALSE(client.Send("later"));
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(client.error, "");  // the writer knows; the engine does not say it again
}

TEST(TSSLClientTest, BadBytesFromThePeerFailTheConnectionOnce) {
  struct TCase {
    const char* name;
    bool afterHandshake;
    std::string bytes;  // empty: the server's next record with one byte flipped
  };
  // clang-format off
  const TCase cases[] = {
      {"plain text instead of a handshake", false, "HTTP/1.1 400 Bad Request\r\n\r\n"},
      {"a record with a flipped byte",      true,  ""},
      {"a record header claiming 64 KiB",   true,  std::string("\x17\x03\x03\xff\xff", 5) + std::string(70000, 'x')},
  };
  // clang-format on
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.name);
    TRecordingClient client;
    TTlsServerSession server(Certs().localhost);
    client.client.Open("localhost");
    if (row.afterHandshake) Pump(client, server);
    std::string bytes = row.bytes;
    if (bytes.empty()) {
      server.Write("a record");
      const std::vector<uint8_t> record = server.TakeOutput();
      bytes.assign(record.begin(), record.end());
      bytes[bytes.size() - 3] ^= 0x01;
    }
    client.Feed(bytes);
    EXPECT_EQ(client.events.back(), "error");
    EXPECT_EQ(std::count(client.events.begin(), client.events.end(), "error"), 1);
    EXPECT_FALSE(client.error.empty());
    EXPECT_EQ(client.Feed("more"), 0u);
    EXPECT_EQ(client.received, "");
  }
}

TEST(TSSLClientTest, ThePeersCloseEndsTheConnection) {
  TRecordingClient client;
  TTlsServerSession server(Certs().localhost);
  client.client.Open("localhost");
  Pump(client, server);
  EXPECT_FALSE(client.client.ClosedByPeer());
  server.Close();
  Pump(client, server);
  EXPECT_THAT(client.events, ElementsAre("open", "error"));
  EXPECT_EQ(client.error, "TLS connection closed by the peer");
  // An orderly close, which the owner tells apart from a failure.
  EXPECT_TRUE(client.client.ClosedByPeer());
  EXPECT_FALSE(client.Send("after close"));
}

TEST(TSSLClientTest, LimitsDataWaitingForTheHandshake) {
  TRecordingClient client;
  const std::string full(TSSLClient::kMaxPendingPlaintext, 'a');
  EXPECT_TRUE(client.Send(full));
  EXPECT_FALSE(client.Send("b"));
  EXPECT_THAT(client.events, ElementsAre("error"));
  client.client.Open("localhost");
  EXPECT_TRUE(client.toServer.empty());
  EXPECT_THAT(client.events, ElementsAre("error"));

  // Once open, a write beyond the limit is encrypted piece by piece.
  TRecordingClient open;
  TTlsServerSession openServer(Certs().localhost);
  open.client.Open("localhost");
  Pump(open, openServer);
  const std::string big = RandomText(TSSLClient::kMaxPendingPlaintext + 100, 4);
  EXPECT_TRUE(open.Send(big));
  Pump(open, openServer);
  EXPECT_EQ(openServer.Received(), big);
}

TEST(TSSLClientTest, HandlersMayCallBackIntoTheEngine) {
  TRecordingClient client;
  TTlsServerSession server(Certs().localhost);
  client.client.OnOpenConnection = [&] { client.Send("hello;"); };
  client.client.OnData = [&](const uint8_t* data, size_t size) {
    client.Send("echo:" + std::string(reinterpret_cast<const char*>(data), size) + ";");
  };
  client.client.Open("localhost");
  Pump(client, server);
  server.Write("ping");
  Pump(client, server);
  EXPECT_EQ(server.Received(), "hello;echo:ping;");
}

// Thread A is inside OnSend when thread B encrypts more: B's record must not overtake A's (the
// peer would reject records out of sequence), so B leaves it to A and waits until it is sent.
TEST(TSSLClientTest, CiphertextLeavesInTheOrderItWasMade) {
  TRecordingClient client;
  TTlsServerSession server(Certs().localhost);
  client.client.Open("localhost");
  Pump(client, server);

  std::mutex mutex;
  std::condition_variable changed;
  std::thread::id first;
  bool firstInside = false, otherThreadSent = false;
  client.client.OnSend = [&](const uint8_t* data, size_t size) {
    std::unique_lock<std::mutex> lock(mutex);
    if (std::this_thread::get_id() == first && !firstInside) {
      firstInside = true;
      changed.notify_all();
      // Long enough for B to overtake if it could; it never should.
      changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return otherThreadSent; });
    } else if (std::this_thread::get_id() != first) {
      otherThreadSent = true;
      changed.notify_all();
    }
    client.toServer.insert(client.toServer.end(), data, data + size);
    return true;
  };
  std::thread a([&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      first = std::this_thread::get_id();
    }
    client.Send("first;");
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return firstInside; });
  }
  std::thread b([&] { client.Send("second;"); });
  b.join();
  a.join();
  EXPECT_FALSE(otherThreadSent);
  Pump(client, server);
  EXPECT_EQ(server.Received(), "first;second;");
  EXPECT_FALSE(server.Failed());
}

// Once the handshake is done, feeding bytes never writes: what reading produced for the peer
// (here the refusal of a renegotiation) waits until the writing thread calls SendPending, and
// OnSendPending says so. A reader that wrote could block on a full socket and stop reading.
TEST(TSSLClientTest, ReadingLeavesItsAnswersToTheWritingThread) {
  TRecordingClient client;
  TTlsServerSession server(Certs().localhost, {TLS1_2_VERSION, false});
  client.client.Open("localhost");
  Pump(client, server);
  ASSERT_TRUE(client.client.IsOpen());
  int announced = 0;
  client.client.OnSendPending = [&] { ++announced; };
  server.Write("before the request");
  server.RequestRenegotiation();
  const std::vector<uint8_t> down = server.TakeOutput();
  EXPECT_EQ(client.client.DataAvailable(down.data(), down.size()), down.size());
  EXPECT_EQ(client.received, "before the request");
  EXPECT_TRUE(client.toServer.empty());
  EXPECT_EQ(announced, 1);
  EXPECT_TRUE(client.client.SendPending());
  // One record of content type 21: the alert.
  ASSERT_FALSE(client.toServer.empty());
  EXPECT_EQ(client.toServer[0], 21);
  EXPECT_EQ(client.toServer.size(), 5u + (client.toServer[3] << 8 | client.toServer[4]));
  EXPECT_TRUE(client.client.SendPending());  // nothing more waits
  EXPECT_EQ(client.toServer.size(), 5u + (client.toServer[3] << 8 | client.toServer[4]));
  EXPECT_THAT(client.events, ElementsAre("open", "data"));
}

// The reader feeds received bytes while another thread sends; the server keeps asking for key
// updates, which the client takes on the reader thread and answers between the sender's records.
// Any record written out of order breaks the stream.
TEST(TSSLClientTest, ReaderAndSenderThreadsShareOneConnection) {
  TTlsEchoServer server(Certs().localhost);
  TSocketHandle socket;
  ASSERT_TRUE(
      socket.Connect("127.0.0.1", server.Port(), std::chrono::seconds(5), nullptr).connected);

  TSSLClient client;
  client.SetCAFile(Certs().ca.CaFile());
  std::mutex mutex;
  std::condition_variable changed;
  bool opened = false;
  std::string echoed, error;
  client.OnSend = [&](const uint8_t* data, size_t size) {
    return !SendAll(socket.Fd(), data, size);
  };
  client.OnOpenConnection = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    opened = true;
    changed.notify_all();
  };
  client.OnData = [&](const uint8_t* data, size_t size) {
    std::lock_guard<std::mutex> lock(mutex);
    echoed.append(reinterpret_cast<const char*>(data), size);
    changed.notify_all();
  };
  client.OnError = [&](const std::string& reason) {
    std::lock_guard<std::mutex> lock(mutex);
    error = reason;
    changed.notify_all();
  };
  std::thread reader([&] {
    uint8_t buffer[1024];
    for (ssize_t n; (n = Receive(socket.Fd(), buffer, sizeof buffer)) > 0;)
      if (client.DataAvailable(buffer, static_cast<size_t>(n)) == 0) break;
  });

  client.Open("127.0.0.1");
  std::string sent;
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(10), [&] { return opened || !error.empty(); });
  }
  std::thread sender([&] {
    std::mt19937 random(5);
    for (int i = 0; i < 1500; ++i) {
      const std::string chunk = RandomText(1 + random() % 1048, i);
      sent += chunk;
      if (!client.SendData(reinterpret_cast<const uint8_t*>(chunk.data()), chunk.size())) break;
    }
  });
  sender.join();
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(20),
                     [&] { return echoed.size() >= sent.size() || !error.empty(); });
  }
  socket.Shutdown();
  reader.join();
  socket.Close();

  EXPECT_TRUE(opened);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(echoed == sent) << echoed.size() << " of " << sent.size() << " bytes echoed";
  EXPECT_GT(server.KeyUpdates(), 0);
}

}  // namespace
