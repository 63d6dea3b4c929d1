#include "tools/listserver/network/ClientConnection.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// One receive takes at most this much, so one busy client cannot hold up the others' turn.
constexpr size_t kReceiveChunk = 64 * 1024;
// The least an output buffer grows by: a round's small frames fill it in one or two steps.
constexpr size_t kMinOutputGrowth = 64 * 1024;
// Written bytes are dropped from the front of the output buffer once they exceed this.
constexpr size_t kCompactOutputAt = 1 << 20;

}  // namespace

std::string PeerAddress(const std::string& peer) {
  const size_t colon = peer.rfind(':');
  return colon == std::string::npos ? peer : peer.substr(0, colon);
}

TClientConnection::TClientConnection(int number, int fd, std::string peer, SSL_CTX* tls,
                                     uint32_t maxFrameLength)
    : number_(number), fd_(fd), peer_(std::move(peer)), reader_(maxFrameLength) {
  if (tls != nullptr) tls_ = std::make_unique<TServerTlsSession>(tls);
}

TClientConnection::~TClientConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool TClientConnection::Receive() {
  uint8_t buffer[kReceiveChunk];
  ssize_t n;
  do {
    n = ::recv(fd_, buffer, sizeof buffer, 0);
  } while (n < 0 && errno == EINTR);
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
    if (errno == ECONNRESET) return false;
    throw Exception(std::string("receive failed: ") + std::strerror(errno));
  }
  if (n == 0) return false;
  if (!tls_) {
    reader_.Append(buffer, static_cast<size_t>(n));
    return true;
  }
  std::vector<uint8_t> plain;
  const bool peerOpen = tls_->Receive(buffer, static_cast<size_t>(n), plain);
  // The handshake's answers and anything held for after it.
  TakeTlsOutput();
  reader_.Append(plain.data(), plain.size());
  return peerOpen;
}

void TClientConnection::Queue(const std::vector<uint8_t>& bytes) {
  if (!open_) return;
  if (tls_) {
    tls_->Send(bytes.data(), bytes.size());
    TakeTlsOutput();
  } else {
    Reserve(bytes.size());
    out_.insert(out_.end(), bytes.begin(), bytes.end());
  }
}

void TClientConnection::Reserve(size_t more) {
  // A quarter more than needed, not the double a vector would take: output waiting for a slow
  // reader takes little more memory than its bytes. At least a flush's worth more, so a burst of
  // small frames does not move its buffer at every step of a quarter.
  const size_t needed = out_.size() + more;
  if (needed > out_.capacity()) out_.reserve(needed + std::max(needed / 4, kMinOutputGrowth));
}

void TClientConnection::TakeTlsOutput() {
  if (outStart_ == out_.size()) {
    out_.clear();
    outStart_ = 0;
  }
  tls_->TakeOutput(out_);
}

void TClientConnection::Flush() {
  while (open_ && outStart_ < out_.size()) {
    const ssize_t n = ::send(fd_, out_.data() + outStart_, out_.size() - outStart_, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      throw Exception(std::string("send failed: ") + std::strerror(errno));
    }
    outStart_ += static_cast<size_t>(n);
  }
  if (outStart_ == out_.size()) {
    out_.clear();
    outStart_ = 0;
    // A burst's buffer is let go once it is written.
    if (out_.capacity() > kCompactOutputAt) std::vector<uint8_t>().swap(out_);
  } else if (outStart_ >= kCompactOutputAt) {
    out_.erase(out_.begin(), out_.begin() + static_cast<ptrdiff_t>(outStart_));
    outStart_ = 0;
    if (out_.capacity() > 2 * out_.size() + kCompactOutputAt) out_.shrink_to_fit();
  }
}

size_t TClientConnection::HeldOutput() const {
  return out_.capacity() + (tls_ ? tls_->HeldPlaintext() : 0);
}

size_t TClientConnection::PendingOutput() const {
  return out_.size() - outStart_ + (tls_ ? tls_->HeldPlaintext() : 0);
}

void TClientConnection::Close() {
  if (!open_) return;
  // One last attempt to write what waits (a refused logon's answer before the close).
  try {
    Flush();
  } catch (const Exception&) {
  }
  open_ = false;
  if (tls_) {
    // One attempt to tell the peer; whatever the socket does not take now is dropped.
    tls_->Shutdown();
    std::vector<uint8_t> alert;
    tls_->TakeOutput(alert);
    if (!alert.empty() && out_.size() == outStart_) {
      [[maybe_unused]] const ssize_t n = ::send(fd_, alert.data(), alert.size(), MSG_NOSIGNAL);
    }
  }
  ::close(fd_);
  fd_ = -1;
}
