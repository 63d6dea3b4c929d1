#include "tests/testsupport/TestTlsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <pthread.h>
#include <unistd.h>

#include <csignal>

#include <stdexcept>

namespace {

SSL_CTX* NewServerContext(const TTestCert& cert, TTlsServerOptions options) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) throw std::runtime_error("SSL_CTX_new failed");
  if (options.insecureLegacy) {
    SSL_CTX_set_security_level(ctx, 0);
    SSL_CTX_set_cipher_list(ctx, "DEFAULT:@SECLEVEL=0");
    SSL_CTX_set_min_proto_version(ctx, 0);
  }
  if (options.maxVersion) SSL_CTX_set_max_proto_version(ctx, options.maxVersion);
  if (SSL_CTX_use_certificate_file(ctx, cert.certFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, cert.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    SSL_CTX_free(ctx);
    throw std::runtime_error("cannot load the server certificate");
  }
  return ctx;
}

}  // namespace

TTlsServerSession::TTlsServerSession(const TTestCert& cert, TTlsServerOptions options)
    : ctx_(NewServerContext(cert, options)) {
  ssl_ = SSL_new(ctx_);
  in_ = BIO_new(BIO_s_mem());
  out_ = BIO_new(BIO_s_mem());
  BIO_set_mem_eof_return(in_, -1);
  BIO_set_mem_eof_return(out_, -1);
  SSL_set_bio(ssl_, in_, out_);
  SSL_set_accept_state(ssl_);
}

TTlsServerSession::~TTlsServerSession() {
  SSL_free(ssl_);
  SSL_CTX_free(ctx_);
}

void TTlsServerSession::Feed(const std::vector<uint8_t>& ciphertext) {
  if (!ciphertext.empty()) BIO_write(in_, ciphertext.data(), static_cast<int>(ciphertext.size()));
  Advance();
}

void TTlsServerSession::Advance() {
  if (failed_) return;
  ERR_clear_error();
  if (!done_) {
    const int result = SSL_do_handshake(ssl_);
    if (result == 1) {
      done_ = true;
    } else {
      const int error = SSL_get_error(ssl_, result);
      failed_ = error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE;
      return;
    }
  }
  char buffer[4096];
  size_t n = 0;
  while (SSL_read_ex(ssl_, buffer, sizeof buffer, &n) == 1) received_.append(buffer, n);
}

void TTlsServerSession::Write(const std::string& plaintext) {
  size_t written = 0;
  if (SSL_write_ex(ssl_, plaintext.data(), plaintext.size(), &written) != 1 ||
      written != plaintext.size())
    throw std::runtime_error("server write failed");
}

void TTlsServerSession::Close() { SSL_shutdown(ssl_); }

std::vector<uint8_t> TTlsServerSession::TakeOutput() {
  std::vector<uint8_t> bytes(BIO_ctrl_pending(out_));
  if (!bytes.empty()) BIO_read(out_, bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

std::string TTlsServerSession::ServerName() const {
  const char* name = SSL_get_servername(ssl_, TLSEXT_NAMETYPE_host_name);
  return name ? name : "";
}

TTlsEchoServer::TTlsEchoServer(const TTestCert& cert) : ctx_(NewServerContext(cert, {})) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener_, 1) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("echo server cannot listen");
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Run(); });
}

TTlsEchoServer::~TTlsEchoServer() {
  stopping_ = true;
  shutdown(listener_, SHUT_RDWR);
  const int connection = connection_.load();
  if (connection >= 0) shutdown(connection, SHUT_RDWR);
  thread_.join();
  if (connection_.load() >= 0) close(connection_.load());
  close(listener_);
  SSL_CTX_free(ctx_);
}

void TTlsEchoServer::Run() {
  // OpenSSL writes to the socket with write(): a client that has gone would raise SIGPIPE. The
  // signal is blocked on this thread only, so the write fails with EPIPE and the client's own
  // handling of SIGPIPE stays under test.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  const int connection = accept(listener_, nullptr, nullptr);
  if (connection < 0) return;
  connection_ = connection;
  if (stopping_) shutdown(connection, SHUT_RDWR);
  SSL* ssl = SSL_new(ctx_);
  SSL_set_fd(ssl, connection);
  if (SSL_accept(ssl) == 1) {
    char buffer[3000];
    size_t n = 0;
    for (int reads = 1; SSL_read_ex(ssl, buffer, sizeof buffer, &n) == 1; ++reads) {
      size_t written = 0;
      if (SSL_write_ex(ssl, buffer, n, &written) != 1) break;
      if (reads % 16 == 0 && SSL_version(ssl) == TLS1_3_VERSION &&
          SSL_key_update(ssl, SSL_KEY_UPDATE_REQUESTED) == 1)
        ++keyUpdates_;
    }
  }
  SSL_free(ssl);
  // The destructor closes the connection after the join, so its shutdown never meets a
  // descriptor number that has been reused.
}
