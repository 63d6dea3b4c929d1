/*
 * Runs the server's end of TLS in memory: received ciphertext goes into one BIO, ciphertext for
 * the peer comes out of another, and the socket stays with the caller. Receive drives the
 * handshake and then decrypts. Send encrypts, or parks plaintext in held_ until Receive has
 * finished the handshake. Both can leave bytes in toPeer_, handshake replies included, so
 * TakeOutput has to follow either call or the peer waits for them.
 */
#include "tools/listserver/network/ServerTls.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <climits>

namespace {

// The oldest OpenSSL error of this thread as text, the queue emptied; or fallback.
std::string OpenSslReason(const std::string& fallback) {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0) return fallback;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

}  // namespace

TServerTlsContext::TServerTlsContext(const std::string& certFile, const std::string& keyFile) {
  ERR_clear_error();
  context_ = SSL_CTX_new(TLS_server_method());
  if (context_ == nullptr) throw Exception("TLS: " + OpenSslReason("SSL_CTX_new failed"));
  SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
  // Renegotiation is never needed here and would only be a way to make the server work.
  SSL_CTX_set_options(context_, SSL_OP_NO_RENEGOTIATION);
  if (SSL_CTX_use_certificate_chain_file(context_, certFile.c_str()) != 1) {
    const std::string reason = OpenSslReason("unreadable");
    // A constructor that throws gets no destructor call, so the context is freed by hand, after
    // the reason has been read.
    SSL_CTX_free(context_);
    throw Exception("TLS certificate " + certFile + ": " + reason);
  }
  // The certificate must already be loaded here, since the key is checked against it.
  if (SSL_CTX_use_PrivateKey_file(context_, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(context_) != 1) {
    const std::string reason = OpenSslReason("unreadable");
    SSL_CTX_free(context_);
    throw Exception("TLS key " + keyFile + ": " + reason);
  }
}

TServerTlsContext::~TServerTlsContext() { SSL_CTX_free(context_); }

TServerTlsSession::TServerTlsSession(SSL_CTX* context) {
  ERR_clear_error();
  ssl_ = SSL_new(context);
  fromPeer_ = BIO_new(BIO_s_mem());
  toPeer_ = BIO_new(BIO_s_mem());
  if (ssl_ == nullptr || fromPeer_ == nullptr || toPeer_ == nullptr) {
    // Until SSL_set_bio the BIOs do not belong to ssl_, so all three are freed separately; each of
    // these calls accepts null.
    BIO_free(fromPeer_);
    BIO_free(toPeer_);
    SSL_free(ssl_);
    throw Exception("TLS: " + OpenSslReason("out of memory"));
  }
  // A memory BIO that runs dry reports "retry", not end of file.
  BIO_set_mem_eof_return(fromPeer_, -1);
  SSL_set_bio(ssl_, fromPeer_, toPeer_);
  SSL_set_accept_state(ssl_);
}

TServerTlsSession::~TServerTlsSession() { SSL_free(ssl_); }

bool TServerTlsSession::Receive(const uint8_t* data, size_t size, std::vector<uint8_t>& plain) {
  // SSL_get_error also consults this thread's error queue: an error left there by another session
  // would turn a harmless WANT_READ into a failure.
  ERR_clear_error();
  while (size > 0) {
    const int chunk = static_cast<int>(std::min<size_t>(size, INT_MAX));
    if (BIO_write(fromPeer_, data, chunk) != chunk) throw Exception("TLS: " + OpenSslReason("BIO"));
    data += chunk;
    size -= static_cast<size_t>(chunk);
  }
  if (!SSL_is_init_finished(ssl_)) {
    const int rc = SSL_do_handshake(ssl_);
    if (rc != 1) {
      const int error = SSL_get_error(ssl_, rc);
      // The client's next handshake bytes have not arrived yet; a later Receive carries on from
      // here.
      if (error == SSL_ERROR_WANT_READ) return true;
      throw Exception("TLS handshake failed: " + OpenSslReason("connection ended"));
    }
    // Emptied before encrypting, so HeldPlaintext drops to 0 and nothing held can be sent twice.
    std::vector<uint8_t> held = std::move(held_);
    held_.clear();
    if (!held.empty()) Encrypt(held.data(), held.size());
  }
  uint8_t buffer[16 * 1024];
  // Reads until the BIO runs dry, because no socket event would announce records left inside it.
  // Application data that came with the last handshake bytes is picked up here too.
  for (;;) {
    const int n = SSL_read(ssl_, buffer, sizeof buffer);
    if (n > 0) {
      plain.insert(plain.end(), buffer, buffer + n);
      continue;
    }
    const int error = SSL_get_error(ssl_, n);
    if (error == SSL_ERROR_WANT_READ) return true;
    if (error == SSL_ERROR_ZERO_RETURN) return false;
    throw Exception("TLS: " + OpenSslReason("damaged record"));
  }
}

void TServerTlsSession::Send(const uint8_t* data, size_t size) {
  if (!SSL_is_init_finished(ssl_)) {
    held_.insert(held_.end(), data, data + size);
    return;
  }
  Encrypt(data, size);
}

void TServerTlsSession::Encrypt(const uint8_t* data, size_t size) {
  ERR_clear_error();
  while (size > 0) {
    // A memory BIO takes every record, so each write completes whole.
    const int chunk = static_cast<int>(std::min<size_t>(size, 1 << 30));
    const int n = SSL_write(ssl_, data, chunk);
    if (n <= 0) throw Exception("TLS: " + OpenSslReason("write failed"));
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void TServerTlsSession::TakeOutput(std::vector<uint8_t>& out) {
  for (;;) {
    const size_t pending = std::min<size_t>(BIO_ctrl_pending(toPeer_), 1 << 30);
    if (pending == 0) return;
    const size_t at = out.size();
    out.resize(at + pending);
    const int n = BIO_read(toPeer_, out.data() + at, static_cast<int>(pending));
    // Trims the space that was not filled: with 100 bytes in out and 50 pending, reading 50 leaves
    // 150, and a failed read goes back to 100.
    out.resize(at + static_cast<size_t>(std::max(n, 0)));
    if (n <= 0) return;
  }
}

void TServerTlsSession::Shutdown() {
  ERR_clear_error();
  // Only puts the alert into toPeer_, so TakeOutput must still run; the peer's own alert is not
  // awaited.
  if (SSL_is_init_finished(ssl_)) SSL_shutdown(ssl_);
  ERR_clear_error();
}
