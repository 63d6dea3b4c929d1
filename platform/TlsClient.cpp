#include "platform/TlsClient.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <climits>
#include <stdexcept>

namespace {

// Plaintext handed to OpenSSL per call, in and out: one full TLS record's worth.
constexpr size_t kSlice = 16384;
// Ciphertext taken per step of DataAvailable: what the reader receives at a time; the
// plaintext of one step stays small enough to be read again from the cache.
constexpr size_t kReceiveStep = 64u << 10;
// Ciphertext buffers kept for the next step once written.
constexpr size_t kSpareChunks = 2;

bool IsIpLiteral(const std::string& host) {
  in_addr v4;
  in6_addr v6;
  return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// The reasons queued in this thread's OpenSSL error queue, oldest first; empties the queue.
// sslReasons, when given, receives the reason codes of the TLS library's entries.
std::string TakeOpenSslErrors(std::vector<int>* sslReasons = nullptr) {
  std::string text;
  while (const unsigned long code = ERR_get_error()) {
    if (sslReasons && ERR_GET_LIB(code) == ERR_LIB_SSL) sslReasons->push_back(ERR_GET_REASON(code));
    if (!text.empty()) text += "; ";
    if (const char* reason = ERR_reason_error_string(code)) {
      text += reason;
    } else {
      char buffer[256];
      ERR_error_string_n(code, buffer, sizeof buffer);
      text += buffer;
    }
  }
  return text;
}

std::string Reason(const std::string& what, int sslError, std::vector<int>* sslReasons = nullptr) {
  const std::string queued = TakeOpenSslErrors(sslReasons);
  return what + ": " + (queued.empty() ? "SSL error " + std::to_string(sslError) : queued);
}

}  // namespace

TConnectFailureKind TlsFailureKind(long verifyResult, const std::vector<int>& sslReasons) {
  switch (verifyResult) {
    case X509_V_OK:
      break;
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
    case X509_V_ERR_EMAIL_MISMATCH:
      return TConnectFailureKind::kHostNameMismatch;
    default:
      return TConnectFailureKind::kCertificateNotTrusted;
  }
  for (const int reason : sslReasons) {
    switch (reason) {
      case SSL_R_UNSUPPORTED_PROTOCOL:          // the server offered a version we refuse
      case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:  // the server refused ours
      case SSL_R_NO_PROTOCOLS_AVAILABLE:
      case SSL_R_WRONG_VERSION_NUMBER:
      case SSL_R_UNSUPPORTED_SSL_VERSION:
      case SSL_R_VERSION_TOO_LOW:
      case SSL_R_VERSION_TOO_HIGH:
        return TConnectFailureKind::kProtocolVersion;
      default:
        break;
    }
  }
  return TConnectFailureKind::kOther;
}

TSSLClient::TSSLClient() = default;

TSSLClient::~TSSLClient() {
  SSL_free(ssl_);  // frees both BIOs
  SSL_CTX_free(ctx_);
}

void TSSLClient::SetCAFile(std::string path) { caFile_ = std::move(path); }

bool TSSLClient::IsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_ == TState::kOpen;
}

TConnectFailureKind TSSLClient::FailureKind() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failureKind_;
}

bool TSSLClient::ClosedByPeer() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return closedByPeer_;
}

void TSSLClient::Open(const std::string& host) {
  TEvents events;
  uint64_t upTo = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == TState::kFailed) return;
    if (state_ != TState::kIdle) throw std::logic_error("TSSLClient::Open called twice");
    state_ = TState::kHandshaking;
    ERR_clear_error();
    std::string error;
    ctx_ = SSL_CTX_new(TLS_client_method());
    if (!ctx_) {
      error = Reason("TLS set-up failed", 0);
    } else {
      SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
      SSL_CTX_set_options(ctx_, SSL_OP_NO_RENEGOTIATION);
      SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
      if (caFile_.empty()) {
        if (SSL_CTX_set_default_verify_paths(ctx_) != 1)
          error = Reason("TLS cannot load the system trust store", 0);
      } else if (SSL_CTX_load_verify_locations(ctx_, caFile_.c_str(), nullptr) != 1) {
        error = Reason("TLS cannot load the CA file " + caFile_, 0);
      }
    }
    if (error.empty()) {
      ssl_ = SSL_new(ctx_);
      inbound_ = BIO_new(BIO_s_mem());
      outbound_ = BIO_new(BIO_s_mem());
      if (!ssl_ || !inbound_ || !outbound_) {
        BIO_free(inbound_);
        BIO_free(outbound_);
        inbound_ = outbound_ = nullptr;
        error = Reason("TLS set-up failed", 0);
      } else {
        // An empty memory BIO means "wait for more", never end of stream.
        BIO_set_mem_eof_return(inbound_, -1);
        BIO_set_mem_eof_return(outbound_, -1);
        SSL_set_bio(ssl_, inbound_, outbound_);
        // pending_ may move between a write that wants more input and its retry.
        SSL_set_mode(ssl_, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
      }
    }
    if (error.empty()) {
      if (host.empty() || host.find('\0') != std::string::npos) {
        error = "TLS has no valid host name to verify";
      } else if (IsIpLiteral(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl_), host.c_str()) != 1)
          error = Reason("TLS cannot check the address " + host, 0);
      } else {
        SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (SSL_set_tlsext_host_name(ssl_, host.c_str()) != 1 ||
            SSL_set1_host(ssl_, host.c_str()) != 1)
          error = Reason("TLS cannot check the host name " + host, 0);
      }
    }
    if (error.empty()) {
      SSL_set_connect_state(ssl_);
      Advance(events);
    } else {
      Fail(events, error);
    }
    upTo = producedChunks_;
  }
  Flush(upTo, true);
  Raise(events);
}

size_t TSSLClient::DataAvailable(const uint8_t* data, size_t size) {
  size_t taken = 0;
  while (taken < size) {
    TEvents events;
    bool write = false;
    uint64_t upTo = 0;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (state_ != TState::kHandshaking && state_ != TState::kOpen) break;
      const bool handshaking = state_ == TState::kHandshaking;
      const uint64_t before = producedChunks_;
      const size_t n = std::min(kReceiveStep, size - taken);
      if (BIO_write(inbound_, data + taken, static_cast<int>(n)) != static_cast<int>(n)) {
        Fail(events, Reason("TLS cannot buffer received data", 0));
      } else {
        taken += n;
        Advance(events);
        if (BIO_ctrl_pending(inbound_) > kMaxBufferedCiphertext)
          Fail(events, "TLS received data that it cannot process");
      }
      // This thread writes the handshake's flights and a failure's alert; whatever else reading
      // produced waits for the writing thread.
      write = handshaking || state_ == TState::kFailed;
      upTo = producedChunks_;
      events.sendPending =
          state_ == TState::kOpen && ((!write && producedChunks_ > before) || !pending_.empty());
    }
    if (write) Flush(upTo, false);
    Raise(events);
  }
  return taken;
}

bool TSSLClient::SendData(const uint8_t* data, size_t size) {
  size_t given = 0;
  do {
    const size_t n = std::min(TSSLClient::kSendStep, size - given);
    if (!Send(data + given, n)) return false;
    given += n;
  } while (given < size);
  return true;
}

bool TSSLClient::SendPending() { return Send(nullptr, 0); }

bool TSSLClient::Send(const uint8_t* data, size_t size) {
  TEvents events;
  uint64_t upTo = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (state_ == TState::kFailed) return false;
    if (size > kMaxPendingPlaintext - pending_.size()) {
      Fail(events, "TLS has too much data waiting to be sent");
    } else if (state_ == TState::kOpen && pending_.empty()) {
      // Encrypted straight from the caller's bytes; only what OpenSSL could not take yet waits.
      const size_t written = WriteRecords(events, data, size);
      if (state_ == TState::kOpen && written < size) {
        pending_.insert(pending_.end(), data + written, data + size);
      }
      CollectCiphertext();
    } else {
      if (size > 0) pending_.insert(pending_.end(), data, data + size);
      if (state_ == TState::kOpen) {
        WritePending(events);
        CollectCiphertext();
      }
    }
    upTo = producedChunks_;
  }
  Flush(upTo, true);
  Raise(events);
  if (events.failed) return false;
  // A write to the socket that failed during the flush has failed the engine.
  std::lock_guard<std::mutex> lock(mutex_);
  return state_ != TState::kFailed;
}

void TSSLClient::Fail(TEvents& events, const std::string& reason, TConnectFailureKind kind) {
  if (state_ == TState::kFailed) return;
  state_ = TState::kFailed;
  failureKind_ = kind;
  events.failed = true;
  events.reason = reason;
  pending_.clear();
  // The alert OpenSSL wrote for a failed handshake or a bad record still goes to the peer.
  if (outbound_) CollectCiphertext();
}

void TSSLClient::Advance(TEvents& events) {
  if (state_ == TState::kHandshaking) {
    ERR_clear_error();
    const int result = SSL_do_handshake(ssl_);
    if (result == 1) {
      state_ = TState::kOpen;
      events.opened = true;
    } else {
      const int error = SSL_get_error(ssl_, result);
      if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
        std::vector<int> sslReasons;
        std::string reason = Reason("TLS handshake failed", error, &sslReasons);
        const long verify = SSL_get_verify_result(ssl_);
        if (verify != X509_V_OK)
          reason += std::string(" (") + X509_verify_cert_error_string(verify) + ")";
        Fail(events, reason, TlsFailureKind(verify, sslReasons));
        return;
      }
    }
  }
  // Plaintext queued before the handshake finished is left to the writing thread.
  if (state_ == TState::kOpen) ReadAvailable(events);
  CollectCiphertext();
}

size_t TSSLClient::WriteRecords(TEvents& events, const uint8_t* data, size_t size) {
  size_t offset = 0;
  while (offset < size) {
    const size_t n = std::min(kSlice, size - offset);
    size_t written = 0;
    ERR_clear_error();
    const int result = SSL_write_ex(ssl_, data + offset, n, &written);
    if (result == 1) {
      offset += written;
      continue;
    }
    const int error = SSL_get_error(ssl_, result);
    if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
      Fail(events, Reason("TLS send failed", error));
    }
    break;
  }
  return offset;
}

void TSSLClient::WritePending(TEvents& events) {
  const size_t written = WriteRecords(events, pending_.data(), pending_.size());
  // A failure has emptied pending_ already.
  if (state_ == TState::kFailed) return;
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(written));
}

void TSSLClient::ReadAvailable(TEvents& events) {
  for (;;) {
    // Grows only while a step yields more than ever before; no zero-fill otherwise.
    if (readBuffer_.size() < events.plaintextSize + kSlice) {
      readBuffer_.resize(std::max(readBuffer_.size() * 2, events.plaintextSize + kSlice));
    }
    size_t read = 0;
    ERR_clear_error();
    const int result = SSL_read_ex(ssl_, readBuffer_.data() + events.plaintextSize, kSlice, &read);
    if (result == 1) {
      events.plaintextSize += read;
      continue;
    }
    const int error = SSL_get_error(ssl_, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) return;
    if (error == SSL_ERROR_ZERO_RETURN) {
      if (state_ != TState::kFailed) closedByPeer_ = true;
      Fail(events, "TLS connection closed by the peer");
    } else {
      Fail(events, Reason("TLS receive failed", error));
    }
    return;
  }
}

void TSSLClient::CollectCiphertext() {
  for (size_t pending = BIO_ctrl_pending(outbound_); pending > 0;
       pending = BIO_ctrl_pending(outbound_)) {
    std::vector<uint8_t> chunk;
    if (!spareChunks_.empty()) {
      chunk = std::move(spareChunks_.back());
      spareChunks_.pop_back();
    }
    // A kept buffer is zero-filled only where it grows.
    chunk.resize(std::min<size_t>(pending, INT_MAX));
    const int n = BIO_read(outbound_, chunk.data(), static_cast<int>(chunk.size()));
    if (n <= 0) break;
    chunk.resize(static_cast<size_t>(n));
    ciphertext_.push_back(std::move(chunk));
    ++producedChunks_;
  }
}

void TSSLClient::Flush(uint64_t upTo, bool wait) {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (sentChunks_ >= upTo) return;
    if (flushing_) {
      // Called from an OnSend handler: the loop further up this thread's stack sends it.
      if (!wait || flusher_ == std::this_thread::get_id()) return;
      // The writing thread's OnSend is bounded by the socket's own send time-out.
      flushed_.wait(lock);
      continue;
    }
    flushing_ = true;
    flusher_ = std::this_thread::get_id();
    while (!ciphertext_.empty()) {
      std::deque<std::vector<uint8_t>> chunks;
      chunks.swap(ciphertext_);
      lock.unlock();
      bool written = true;
      try {
        for (const std::vector<uint8_t>& chunk : chunks) {
          if (OnSend && !OnSend(chunk.data(), chunk.size())) {
            written = false;
            break;
          }
        }
      } catch (...) {
        // Ciphertext that did not leave breaks the record stream: the engine is finished.
        lock.lock();
        sentChunks_ += chunks.size();
        state_ = TState::kFailed;
        flushing_ = false;
        flusher_ = std::thread::id();
        flushed_.notify_all();
        throw;
      }
      lock.lock();
      sentChunks_ += chunks.size();
      if (!written) {
        // The socket is gone: what waits to be written, and what would be encrypted after it,
        // has nowhere to go.
        state_ = TState::kFailed;
        pending_.clear();
        sentChunks_ += ciphertext_.size();
        ciphertext_.clear();
      }
      for (std::vector<uint8_t>& chunk : chunks) {
        if (spareChunks_.size() < kSpareChunks) spareChunks_.push_back(std::move(chunk));
      }
      flushed_.notify_all();
    }
    flushing_ = false;
    flusher_ = std::thread::id();
    flushed_.notify_all();
    return;
  }
}

void TSSLClient::Raise(TEvents& events) {
  if (events.opened && OnOpenConnection) OnOpenConnection();
  // readBuffer_ is the feeding thread's, and this is that thread.
  if (events.plaintextSize > 0 && OnData) OnData(readBuffer_.data(), events.plaintextSize);
  if (events.sendPending && !events.failed && OnSendPending) OnSendPending();
  if (events.failed && OnError) OnError(events.reason);
}
