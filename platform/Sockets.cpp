/*
 * Resolves host names to IPv4 addresses, connects to them in turn, and sends and receives on the
 * resulting descriptors with time limits. Waits are built on poll against a steady-clock deadline,
 * so an interrupted wait resumes with the time left rather than starting afresh. A TWakeup is an
 * eventfd polled beside the socket, which lets another thread break off a connect or a timed
 * receive. TSocketHandle owns one descriptor and keeps it in an atomic, so that Shutdown can run
 * on another thread while a connection is being made or used.
 */
#include "platform/Sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <limits.h>
#include <netdb.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace {

using Clock = std::chrono::steady_clock;

// Explicit ranges keep the locale out of it. A space, quote or NUL in a name is turned away before
// getaddrinfo sees it.
bool IsHostNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

// The host as it may appear in an error text: printable ASCII only, cut at the name limit.
std::string Printable(const std::string& host) {
  std::string out;
  for (size_t i = 0; i < host.size() && i < kMaxHostNameLength; ++i) {
    const unsigned char c = static_cast<unsigned char>(host[i]);
    out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  }
  if (host.size() > kMaxHostNameLength) out += "...";
  return out;
}

std::string ErrnoText(int error) { return std::generic_category().message(error); }

// Polls fd for events and the wake-up (when given) until deadline. Returns the poll revents of
// fd, 0 on time-out, or -1 when the wake-up fired.
int PollUntil(int fd, short events, const TWakeup* wakeup, Clock::time_point deadline) {
  // The second entry is counted only when there is a wake-up to watch.
  pollfd fds[2] = {{fd, events, 0}, {wakeup ? wakeup->Fd() : -1, POLLIN, 0}};
  const nfds_t count = wakeup ? 2 : 1;
  for (;;) {
    const int n = poll(fds, count, PollTimeoutMs(deadline));
    if (n < 0) {
      if (errno == EINTR) continue;
      return POLLERR;
    }
    // Looked at before the socket, so the wake-up wins when both are ready in the same poll.
    if (wakeup && fds[1].revents) return -1;
    if (n == 0) {
      // PollTimeoutMs caps a long wait, so poll may time out before the deadline; only the clock
      // decides.
      if (Clock::now() >= deadline) return 0;
      continue;
    }
    return fds[0].revents;
  }
}

// kAbandoned is kept apart from kFailed because Connect goes on to the next address after a
// failure but stops altogether after a wake-up.
enum class TAttempt { kConnected, kFailed, kAbandoned };

// One non-blocking connect to address. On kConnected *fd holds the socket, in blocking mode;
// on kFailed *failure holds the error number.
TAttempt ConnectOnce(const sockaddr_in& address, std::chrono::milliseconds timeout,
                     const TWakeup* wakeup, int* fd, int* failure) {
  const int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) {
    *failure = errno;
    return TAttempt::kFailed;
  }
  const auto deadline = Clock::now() + timeout;
  int error = 0;
  if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    error = errno;
    // A connect interrupted by a signal goes on in the background just like EINPROGRESS; calling
    // connect again would give EALREADY, so both cases wait for the socket to become writable.
    if (error == EINPROGRESS || error == EINTR) {
      const int revents = PollUntil(s, POLLOUT, wakeup, deadline);
      if (revents < 0) {
        close(s);
        return TAttempt::kAbandoned;
      }
      if (revents == 0) {
        error = ETIMEDOUT;
      } else {
        socklen_t length = sizeof error;
        // Writable only means that the attempt has ended. SO_ERROR replaces the EINPROGRESS held
        // in error with the outcome, 0 when the connection stands.
        if (getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
      }
    }
  }
  if (error == 0) {
    const int flags = fcntl(s, F_GETFL);
    if (flags < 0 || fcntl(s, F_SETFL, flags & ~O_NONBLOCK) != 0) error = errno;
  }
  if (error != 0) {
    close(s);
    *failure = error;
    return TAttempt::kFailed;
  }
  *fd = s;
  return TAttempt::kConnected;
}

}  // namespace

int PollTimeoutMs(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
          .count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

TWakeup::TWakeup() {
  fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "eventfd");
}

TWakeup::~TWakeup() { close(fd_); }

void TWakeup::Signal() {
  const uint64_t one = 1;
  // The counter only ever grows by one per call; a full counter (EAGAIN) is still signalled.
  ssize_t written;
  do {
    written = write(fd_, &one, sizeof one);
  } while (written < 0 && errno == EINTR);
}

bool TWakeup::IsSignalled() const { return WaitFor(std::chrono::milliseconds(0)); }

// Polls without reading the counter, so a signal is not used up: later calls and other waiters see
// it too.
bool TWakeup::WaitFor(std::chrono::milliseconds timeout) const {
  pollfd fds = {fd_, POLLIN, 0};
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const int n = poll(&fds, 1, PollTimeoutMs(deadline));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
    if (n == 0 && Clock::now() >= deadline) return false;
  }
}

TResolveResult ResolveIPv4(const std::string& host, uint16_t port) {
  TResolveResult result;
  bool plausible = !host.empty() && host.size() <= kMaxHostNameLength;
  for (char c : host) plausible = plausible && IsHostNameChar(c);
  if (!plausible) {
    result.error = "Invalid host name \"" + Printable(host) + "\"";
    return result;
  }
  if (port == 0) {
    result.error = "Invalid port 0 for host " + host;
    result.failure = TConnectFailureKind::kOther;
    return result;
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const std::string service = std::to_string(port);
  const int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &list);
  if (rc != 0) {
    result.error = "Unable to resolve host " + host + ": " +
                   (rc == EAI_SYSTEM ? ErrnoText(errno) : std::string(gai_strerror(rc)));
    return result;
  }
  for (const addrinfo* item = list; item; item = item->ai_next) {
    if (item->ai_family != AF_INET || item->ai_addrlen < sizeof(sockaddr_in)) continue;
    sockaddr_in address;
    // Copied out rather than cast, which avoids reading the generic sockaddr through another type.
    std::memcpy(&address, item->ai_addr, sizeof address);
    const uint32_t ip = ntohl(address.sin_addr.s_addr);
    if (ip == INADDR_ANY || ip == INADDR_BROADCAST) continue;
    // Each entry carries the same requested port, so comparing the IP alone finds duplicates; the
    // resolver's order is kept.
    bool seen = false;
    for (const sockaddr_in& known : result.addresses)
      seen = seen || known.sin_addr.s_addr == address.sin_addr.s_addr;
    if (!seen) result.addresses.push_back(address);
  }
  freeaddrinfo(list);
  if (result.addresses.empty())
    result.error = "Unable to resolve host " + host + ": no usable IPv4 address";
  return result;
}

std::string FormatAddress(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
  return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

std::string LocalHostName() {
  // One byte more than is offered to gethostname, and zeroed: a name that was cut short may come
  // back without its NUL.
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

TSocketHandle::~TSocketHandle() { Close(); }

// The time-out and the wake-up apply to the connection attempts only; the name lookup before them
// blocks for as long as the resolver takes.
TConnectResult TSocketHandle::Connect(const std::string& host, uint16_t port,
                                      std::chrono::milliseconds attemptTimeout,
                                      const TWakeup* wakeup) {
  TResolveResult resolved = ResolveIPv4(host, port);
  if (resolved.addresses.empty()) {
    TConnectResult result;
    result.error = resolved.error;
    result.failure = resolved.failure;
    return result;
  }
  return Connect(resolved.addresses, attemptTimeout, wakeup);
}

// Tries the addresses in order and keeps the first that connects. The time-out is per attempt:
// three silent addresses at 5 s each can take 15 s. Failures are joined with "; " in error, while
// failure holds the kind of the last one.
TConnectResult TSocketHandle::Connect(const std::vector<sockaddr_in>& addresses,
                                      std::chrono::milliseconds attemptTimeout,
                                      const TWakeup* wakeup) {
  assert(!IsOpen());
  TConnectResult result;
  if (addresses.empty()) result.error = "No address to connect to";
  for (const sockaddr_in& address : addresses) {
    if (wakeup && wakeup->IsSignalled()) {
      result.abandoned = true;
      break;
    }
    int fd = -1;
    int failure = 0;
    const TAttempt attempt = ConnectOnce(address, attemptTimeout, wakeup, &fd, &failure);
    if (attempt == TAttempt::kAbandoned) {
      result.abandoned = true;
      break;
    }
    if (attempt == TAttempt::kConnected) {
      Attach(fd);
      result.connected = true;
      result.error.clear();
      return result;
    }
    if (!result.error.empty()) result.error += "; ";
    result.error += "connect to " + FormatAddress(address) + " failed: " + ErrnoText(failure);
    result.failure = ConnectFailureFromErrno(failure);
  }
  if (result.abandoned) result.error = "Connection attempt abandoned";
  return result;
}

void TSocketHandle::Attach(int fd) {
  assert(!IsOpen());
  // Stored before the flag is read, while Shutdown sets the flag before it reads the descriptor.
  // With that order at least one of the two sees the other's write, so a shutdown request cannot
  // slip between them.
  fd_.store(fd);
  // A Shutdown that came first found no descriptor; honour it now. If both run at once, the
  // descriptor may be shut down twice, which is harmless.
  if (shutdownRequested_.load()) shutdown(fd, SHUT_RDWR);
}

bool TSocketHandle::Shutdown() {
  // True for the first call only, whether or not a descriptor was attached. Close leaves the flag
  // set, so a descriptor attached later is shut down at once.
  const bool first = !shutdownRequested_.exchange(true);
  const int fd = fd_.load();
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
  return first;
}

void TSocketHandle::Close() {
  // The exchange hands the descriptor to one caller, so a repeated Close, or the destructor after
  // it, does nothing.
  const int fd = fd_.exchange(-1);
  if (fd >= 0) close(fd);
}

std::error_code SendAll(int fd, const void* data, size_t size,
                        std::chrono::milliseconds stallTimeout) {
  iovec piece{const_cast<void*>(data), size};
  return SendAllPieces(fd, &piece, 1, stallTimeout);
}

// Advances through the caller's iovec array and rewrites it in place, so the entries cannot be
// reused for another send. After an error, part of the data may already have gone out.
std::error_code SendAllPieces(int fd, iovec* pieces, size_t count,
                              std::chrono::milliseconds stallTimeout) {
  if (fd < 0) return std::make_error_code(std::errc::bad_file_descriptor);
  // Empty pieces are skipped up front, so a zero-byte write never counts as a stall.
  const auto skipEmpty = [&] {
    while (count > 0 && pieces->iov_len == 0) {
      ++pieces;
      --count;
    }
  };
  skipEmpty();
  auto stallDeadline = Clock::now() + stallTimeout;
  while (count > 0) {
    msghdr message{};
    message.msg_iov = pieces;
    // One sendmsg takes at most IOV_MAX pieces; the rest go in later rounds.
    message.msg_iovlen = std::min<size_t>(count, IOV_MAX);
    // MSG_DONTWAIT: a full send buffer is waited out below.
    const ssize_t n = sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      size_t sent = static_cast<size_t>(n);
      // Drops the pieces sent whole, then trims the one cut short. With pieces of 10 and 20 bytes
      // and 15 sent, the first is dropped, sent falls to 5, and the second starts 5 bytes further
      // on with 15 left.
      while (count > 0 && sent >= pieces->iov_len) {
        sent -= pieces->iov_len;
        ++pieces;
        --count;
      }
      if (sent > 0) {
        pieces->iov_base = static_cast<char*>(pieces->iov_base) + sent;
        pieces->iov_len -= sent;
      }
      skipEmpty();
      // Progress restarts the clock: the limit is on time without a byte accepted, not on the
      // whole send, which may last much longer.
      stallDeadline = Clock::now() + stallTimeout;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return std::error_code(errno, std::generic_category());
    // A full send buffer is waited out under the stall time-out; POLLERR or POLLHUP wakes the
    // poll, and the next send then reports the socket's own error.
    if (PollUntil(fd, POLLOUT, nullptr, stallDeadline) == 0 || Clock::now() >= stallDeadline)
      return std::make_error_code(std::errc::timed_out);
  }
  return {};
}

bool SocketIsUsable(int fd) {
  int pending = 0;
  if (ioctl(fd, FIONREAD, &pending) != 0) return false;
  int error = 0;
  socklen_t length = sizeof error;
  // Reading SO_ERROR also clears it, so a pending error found here is not reported again by a
  // later call on the socket.
  return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

ssize_t Receive(int fd, void* buffer, size_t size) {
  for (;;) {
    const ssize_t n = recv(fd, buffer, size, 0);
    if (n >= 0 || errno != EINTR) return n;
  }
}

// Returns the byte count, 0 once the peer has closed its side, or -1 with errno set: ECANCELED for
// the wake-up, ETIMEDOUT for the deadline, otherwise recv's own error. The deadline is a point in
// time, so a caller can spread one limit over several calls.
ssize_t ReceiveUntil(int fd, void* buffer, size_t size, Clock::time_point deadline,
                     const TWakeup* wakeup) {
  const int revents = PollUntil(fd, POLLIN, wakeup, deadline);
  if (revents < 0) {
    errno = ECANCELED;
    return -1;
  }
  if (revents == 0) {
    errno = ETIMEDOUT;
    return -1;
  }
  // Readable, closed or in error: recv tells which without blocking.
  return Receive(fd, buffer, size);
}
