// The listserver program with a certificate from a throw-away CA, seen from a verifying OpenSSL
// client on a plain loopback socket.
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/listserver/TestPeer.h"
#include "tests/testsupport/ListServerProcess.h"
#include "tests/testsupport/TestCa.h"

namespace {

// A TLS client over TTestPeer's socket that trusts the test CA and checks the server's address.
// Every read and write waits at most the socket's time-out.
class TTlsTestPeer {
 public:
  TTlsTestPeer(uint16_t port, const std::string& caFile, int version)
      : socket_(port), context_(SSL_CTX_new(TLS_client_method())) {
    // Setting the lower and the upper bound to the same version leaves nothing to negotiate: the
    // handshake runs at exactly this version or fails, so a test of one version cannot pass on
    // another.
    SSL_CTX_set_min_proto_version(context_.get(), version);
    SSL_CTX_set_max_proto_version(context_.get(), version);
    // Lets the client offer versions below 1.2, so that the server's refusal is what is tested.
    if (version < TLS1_2_VERSION) SSL_CTX_set_security_level(context_.get(), 0);
    SSL_CTX_load_verify_locations(context_.get(), caFile.c_str(), nullptr);
    // With this mode a certificate that fails the chain or address check makes SSL_connect fail,
    // so Handshake() returning true also means that the server's certificate was accepted.
    SSL_CTX_set_verify(context_.get(), SSL_VERIFY_PEER, nullptr);
    ssl_.reset(SSL_new(context_.get()));
    // Has to be set before the handshake, which is when it is compared with the IP entries of the
    // certificate; the fixture issues one for IP:127.0.0.1.
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_.get()), "127.0.0.1");
    // The descriptor is lent: SSL_free does not close it, socket_ stays its owner.
    SSL_set_fd(ssl_.get(), socket_.Fd());
  }

  bool Handshake() { return SSL_connect(ssl_.get()) == 1; }

  bool Send(const TBytes& bytes) {
    size_t written = 0;
    return SSL_write_ex(ssl_.get(), bytes.data(), bytes.size(), &written) == 1 &&
           written == bytes.size();
  }
  // One SSL_read_ex call returns at most what a single record holds, so the loop collects until n
  // bytes are there. A close, an error or a time-out before that gives nullopt and drops the bytes
  // already read.
  std::optional<TBytes> Read(size_t n) {
    TBytes bytes(n);
    size_t got = 0;
    while (got < n) {
      size_t r = 0;
      if (SSL_read_ex(ssl_.get(), bytes.data() + got, n - got, &r) != 1) return std::nullopt;
      got += r;
    }
    return bytes;
  }
  TTestPeer& Socket() { return socket_; }

 private:
  struct TFree {
    void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
    void operator()(SSL* p) const { SSL_free(p); }
  };
  // Destroyed in reverse order: the SSL goes first, while the socket it uses is still open.
  TTestPeer socket_;
  std::unique_ptr<SSL_CTX, TFree> context_;
  std::unique_ptr<SSL, TFree> ssl_;
};

class ListServerTlsTest : public ::testing::Test {
 protected:
  ListServerTlsTest()
      : cert_(ca_.IssueServerCert("listserver", "IP:127.0.0.1")),
        server_({"--data", data_.Path(), "--port", "0", "--echo", "--tls-cert", cert_.certFile,
                 "--tls-key", cert_.keyFile}) {}

  // The order matters: cert_ is issued by ca_, and the server's command line needs the paths of
  // data_ and cert_, so server_ comes last and is destroyed first.
  TTempFolder data_;
  TTestCa ca_;
  TTestCert cert_;
  TListServerProcess server_;
};

TEST_F(ListServerTlsTest, EchoesOverTls) {
  const TBytes large = MemoryStreamObject(Incompressible(200000));
  for (const int version : {TLS1_2_VERSION, TLS1_3_VERSION}) {
    SCOPED_TRACE(version);
    TTlsTestPeer peer(server_.Port(), ca_.CaFile(), version);
    ASSERT_TRUE(peer.Handshake());

    ASSERT_TRUE(peer.Send(kHeartbeatFrame));
    EXPECT_EQ(peer.Read(kHeartbeatFrame.size()), kHeartbeatFrame);

    // Larger than any TLS record, and enveloped on the way back.
    ASSERT_TRUE(peer.Send(Frame(23, large)));
    const std::optional<TBytes> header = peer.Read(6);
    ASSERT_TRUE(header);
    EXPECT_EQ((*header)[4], 0x0C);  // MsgId 12044
    EXPECT_EQ((*header)[5], 0x2F);
    // The length is little-endian and counts the two id bytes already read, hence length - 2 for
    // the object. The fourth byte is left out, which holds for frames below 16 MiB.
    const size_t length = (*header)[0] | (*header)[1] << 8 | (*header)[2] << 16;
    const std::optional<TBytes> object = peer.Read(length - 2);
    ASSERT_TRUE(object);
    const std::optional<TWireEnvelope> envelope = ParseEnvelope(*object);
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->MsgId, 23u);
    EXPECT_EQ(Inflate(envelope->Compressed, large.size()), large);
  }
}

TEST_F(ListServerTlsTest, RefusesPlainClientsAndOldVersions) {
  // Connects first and so is client 1; the log lines checked below count on the plain client being
  // 2 and the old one 3.
  TTlsTestPeer good(server_.Port(), ca_.CaFile(), TLS1_3_VERSION);
  ASSERT_TRUE(good.Handshake());

  TTestPeer plain(server_.Port());
  ASSERT_TRUE(plain.Send(kHeartbeatFrame));
  EXPECT_TRUE(plain.WaitClosed());

  TTlsTestPeer old(server_.Port(), ca_.CaFile(), TLS1_1_VERSION);
  EXPECT_FALSE(old.Handshake());
  EXPECT_TRUE(old.Socket().WaitClosed());

  // Two refused connections must not disturb one that was already up.
  ASSERT_TRUE(good.Send(kHeartbeatFrame));
  EXPECT_EQ(good.Read(kHeartbeatFrame.size()), kHeartbeatFrame);
  const std::string log = server_.StderrText();
  EXPECT_NE(log.find("client 2: closed: TLS handshake failed"), std::string::npos) << log;
  EXPECT_NE(log.find("client 3: closed: TLS handshake failed"), std::string::npos) << log;
}

}  // namespace
