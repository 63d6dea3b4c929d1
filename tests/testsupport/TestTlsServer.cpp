/*
 * Provides TLS servers for tests in two styles. TTlsServerSession touches no socket: the caller
 * feeds it ciphertext, it advances the handshake or decrypts, and TakeOutput hands back the bytes
 * meant for the client. TTlsLoopbackServer accepts one connection on a loopback port and runs a
 * callback on its own thread, which the echo and bulk servers supply. Stopping it means shutting
 * down the sockets to wake that thread, then joining it.
 */
#include "tests/testsupport/TestTlsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>

namespace {

SSL_CTX* NewServerContext(const TTestCert& cert, TTlsServerOptions options) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) throw std::runtime_error("SSL_CTX_new failed");
  // Level 0 admits keys, digests and ciphers that higher levels refuse, and a minimum version of 0
  // means the lowest the library supports.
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
  // With -1 an empty BIO asks for a retry, so running out of input reads as SSL_ERROR_WANT_READ
  // and not as a closed connection.
  BIO_set_mem_eof_return(in_, -1);
  BIO_set_mem_eof_return(out_, -1);
  // The SSL object takes ownership of both BIOs, so the destructor's SSL_free releases them too.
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

// Goes as far as the bytes fed so far allow. A handshake short of input returns and resumes on the
// next call; any other handshake error sets failed_, after which calls do nothing. When the
// handshake completes, the same call goes on to read, since application data may have arrived
// along with its last message.
void TTlsServerSession::Advance() {
  if (failed_) return;
  // SSL_get_error also looks at the thread's error queue, so an entry left by an earlier call
  // could pass for a failure here.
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

// The ciphertext only collects in out_; it reaches the client once the caller passes on
// TakeOutput's result.
void TTlsServerSession::Write(const std::string& plaintext) {
  size_t written = 0;
  if (SSL_write_ex(ssl_, plaintext.data(), plaintext.size(), &written) != 1 ||
      written != plaintext.size())
    throw std::runtime_error("server write failed");
}

// TLS 1.3 has no renegotiation, so on such a session SSL_renegotiate fails and this throws.
void TTlsServerSession::RequestRenegotiation() {
  if (SSL_renegotiate(ssl_) != 1) throw std::runtime_error("server cannot renegotiate");
  // Writes the request; the rest of the handshake would wait for the client's answer.
  SSL_do_handshake(ssl_);
}

// Queues the close_notify alert in out_ without waiting for the client's own.
void TTlsServerSession::Close() { SSL_shutdown(ssl_); }

std::vector<uint8_t> TTlsServerSession::TakeOutput() {
  // Sized to everything pending, so one read empties out_.
  std::vector<uint8_t> bytes(BIO_ctrl_pending(out_));
  if (!bytes.empty()) BIO_read(out_, bytes.data(), static_cast<int>(bytes.size()));
  return bytes;
}

std::string TTlsServerSession::ServerName() const {
  const char* name = SSL_get_servername(ssl_, TLSEXT_NAMETYPE_host_name);
  return name ? name : "";
}

TTlsLoopbackServer::TTlsLoopbackServer(const TTestCert& cert, int socketBuffer,
                                       std::function<void(SSL*)> serve)
    : serve_(std::move(serve)), ctx_(NewServerContext(cert, {})) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before listen: an accepted connection inherits them, its receive window included.
  if (listener_ >= 0 && socketBuffer > 0) {
    setsockopt(listener_, SOL_SOCKET, SO_SNDBUF, &socketBuffer, sizeof socketBuffer);
    setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &socketBuffer, sizeof socketBuffer);
    const int segment = 1460;
    setsockopt(listener_, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
  }
  // The port stays 0, so bind picks a free one and getsockname reads its number back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener_, 1) != 0 ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    throw std::runtime_error("loopback TLS server cannot listen");
  port_ = ntohs(address.sin_port);
  // Started last, because Run uses the listener and the context at once.
  thread_ = std::thread([this] { Run(); });
}

TTlsLoopbackServer::~TTlsLoopbackServer() {
  // Set before connection_ is read: if Run has accepted but not yet stored the connection, this
  // thread finds none to shut down, and Run sees the flag after storing it and does so itself.
  stopping_ = true;
  // Wakes an accept that is still waiting, so the join ends even when no client came.
  shutdown(listener_, SHUT_RDWR);
  const int connection = connection_.load();
  if (connection >= 0) shutdown(connection, SHUT_RDWR);
  thread_.join();
  if (connection_.load() >= 0) close(connection_.load());
  close(listener_);
  SSL_CTX_free(ctx_);
}

void TTlsLoopbackServer::Run() {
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
  if (SSL_accept(ssl) == 1) serve_(ssl);
  SSL_free(ssl);
  // The destructor closes the connection after the join, so its shutdown never meets a
  // descriptor number that has been reused.
}

TTlsEchoServer::TTlsEchoServer(const TTestCert& cert)
    : server_(cert, 0, [this](SSL* ssl) { Serve(ssl); }) {}

// Echoes each read until the client closes or an error occurs. A record larger than the buffer
// comes back in pieces: 7000 bytes return as 3000, 3000 and 1000.
void TTlsEchoServer::Serve(SSL* ssl) {
  char buffer[3000];
  size_t n = 0;
  for (int reads = 1; SSL_read_ex(ssl, buffer, sizeof buffer, &n) == 1; ++reads) {
    size_t written = 0;
    if (SSL_write_ex(ssl, buffer, n, &written) != 1) break;
    // True after reads 16, 32 and so on. The update asks the client to change its keys as well,
    // and goes out with the next write.
    if (reads % 16 == 0 && SSL_version(ssl) == TLS1_3_VERSION &&
        SSL_key_update(ssl, SSL_KEY_UPDATE_REQUESTED) == 1)
      ++keyUpdates_;
  }
}

// Constructing server_ starts the thread that runs Serve, so the members Serve uses must be
// declared ahead of it.
TTlsBulkServer::TTlsBulkServer(const TTestCert& cert, size_t size)
    : size_(size), server_(cert, kSocketBuffer, [this](SSL* ssl) { Serve(ssl); }) {}

void TTlsBulkServer::Serve(SSL* ssl) {
  const int fd = SSL_get_fd(ssl);
  // Asks without waiting. A hang-up or error counts as arrived too; the read then fails and ends
  // Serve. Bytes OpenSSL has already taken off the socket do not show here, hence the separate
  // SSL_pending test.
  const auto arrived = [fd] {
    pollfd readable = {fd, POLLIN, 0};
    return poll(&readable, 1, 0) > 0;
  };
  // Shared by both directions: a block is written in full before a read overwrites it.
  std::vector<uint8_t> buffer(64 << 10);
  size_t sent = 0;
  size_t received = 0;
  while (sent < size_ || received < size_) {
    if (sent < size_) {
      // With size_ = 100000 the blocks are 65536 and 34464 bytes.
      const size_t n = std::min(buffer.size(), size_ - sent);
      for (size_t i = 0; i < n; ++i) buffer[i] = BulkByte(sent + i);
      // Blocks until the client has taken enough to make room.
      size_t written = 0;
      if (SSL_write_ex(ssl, buffer.data(), n, &written) != 1) return;
      sent += written;
      sent_ = sent;
    }
    // What has arrived meanwhile; once the burst is out, everything that is still to come.
    while (received < size_ && (sent == size_ || SSL_pending(ssl) > 0 || arrived())) {
      size_t n = 0;
      if (SSL_read_ex(ssl, buffer.data(), std::min(buffer.size(), size_ - received), &n) != 1)
        return;
      // Compared by position in the whole stream, so it does not matter how the reads split the
      // data.
      for (size_t i = 0; i < n; ++i)
        if (buffer[i] != BulkByte(received + i)) mismatch_ = true;
      received += n;
      received_ = received;
    }
  }
}
