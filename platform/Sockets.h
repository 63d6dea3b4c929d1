#pragma once

// Small POSIX socket helpers for the client connection: IPv4 name resolution, a connect that
// never blocks beyond its time-out, can be abandoned from another thread and says why it failed,
// a send that writes every byte or reports why not, receives that retry interrupted calls (one
// of them bounded in time and abandonable), and an owner for the connected descriptor.
//
// Threads: TWakeup::Signal and TSocketHandle::Shutdown may be called from any thread. A
// TSocketHandle is connected by one thread (the reader) and closed by its owner only after
// every thread that uses the descriptor has been joined; until then the descriptor number stays
// reserved, so a Shutdown from another thread can never reach a descriptor reused elsewhere.
// SendAll and Receive take the descriptor and no lock.

#include <netinet/in.h>
#include <sys/types.h>
#include <sys/uio.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

#include "platform/ConnectFailure.h"

// Longest host name accepted (the DNS limit for a name in text form).
constexpr size_t kMaxHostNameLength = 253;
// How long SendAll waits for the peer to take more bytes before it gives up on the connection.
constexpr std::chrono::milliseconds kDefaultSendStallTimeout{30000};

// A level-triggered wake-up: once signalled it stays signalled, so every wait that includes it
// ends at once. One per connection; the owner signals it to abandon a connect or a retry pause.
class TWakeup {
 public:
  TWakeup();
  ~TWakeup();
  TWakeup(const TWakeup&) = delete;
  TWakeup& operator=(const TWakeup&) = delete;

  // Any thread; async-signal-safe.
  void Signal();
  bool IsSignalled() const;
  // Waits up to timeout; true when signalled (at once, if it already was).
  bool WaitFor(std::chrono::milliseconds timeout) const;
  // A descriptor that polls readable once signalled.
  int Fd() const { return fd_; }

 private:
  int fd_ = -1;
};

struct TResolveResult {
  // Distinct IPv4 addresses with the port filled in, in the resolver's order; empty on failure.
  std::vector<sockaddr_in> addresses;
  // Why nothing was resolved; empty on success.
  std::string error;
  // The kind of that failure: kNameNotResolved, or kOther for port 0.
  TConnectFailureKind failure = TConnectFailureKind::kNameNotResolved;
};

// Resolves host (a name or a dotted IPv4 address) for port through getaddrinfo. A host that is
// not a plausible name (empty, too long, characters outside letters, digits, '-', '_', '.'), a
// failed lookup, port 0, or a lookup that yields only the wildcard or broadcast address fails
// with a clear text: a failure never turns into a connection to 0.0.0.0.
TResolveResult ResolveIPv4(const std::string& host, uint16_t port);

// Dotted text of an IPv4 socket address, "127.0.0.1:52000".
std::string FormatAddress(const sockaddr_in& address);

// The local host name as gethostname gives it; empty when it fails.
std::string LocalHostName();

struct TConnectResult {
  bool connected = false;
  // The wake-up was signalled before a connection was made; no descriptor is held.
  bool abandoned = false;
  // Every failed address with its reason; empty on success.
  std::string error;
  // The kind of the failure: kNameNotResolved when resolution failed, else that of the last
  // address tried (by its error number).
  TConnectFailureKind failure = TConnectFailureKind::kOther;
};

// Owns one socket descriptor and closes it exactly once.
class TSocketHandle {
 public:
  TSocketHandle() = default;
  ~TSocketHandle();
  TSocketHandle(const TSocketHandle&) = delete;
  TSocketHandle& operator=(const TSocketHandle&) = delete;

  // Resolves host and connects to each of its addresses in turn until one answers. Each
  // attempt is non-blocking and waits at most attemptTimeout; a signalled wakeup abandons the
  // attempt at once. On success the handle owns the connected descriptor, left in blocking
  // mode. Requires that the handle holds no descriptor yet.
  TConnectResult Connect(const std::string& host, uint16_t port,
                         std::chrono::milliseconds attemptTimeout, const TWakeup* wakeup);
  TConnectResult Connect(const std::vector<sockaddr_in>& addresses,
                         std::chrono::milliseconds attemptTimeout, const TWakeup* wakeup);

  // Takes ownership of fd (for accepted or paired sockets). Requires an empty handle.
  void Attach(int fd);

  // The descriptor, or -1.
  int Fd() const { return fd_.load(); }
  bool IsOpen() const { return fd_.load() >= 0; }

  // Any thread: shuts both directions down, which wakes a reader blocked in Receive (it gets 0)
  // and makes later sends fail, without giving up the descriptor number. Returns true for the
  // first caller only, also when it comes before a descriptor is attached (that descriptor is
  // then shut down as soon as it arrives): "whoever got there first" reports the disconnect.
  bool Shutdown();
  bool ShutdownRequested() const { return shutdownRequested_.load(); }

  // Owner only, after every thread using the descriptor has been joined; closes it once.
  void Close();

 private:
  std::atomic<int> fd_{-1};
  std::atomic<bool> shutdownRequested_{false};
};

// Writes all size bytes to fd. Short writes continue where they stopped; EINTR is retried and a
// full send buffer is waited out with poll for at most stallTimeout without progress
// (std::errc::timed_out). MSG_NOSIGNAL: a peer that has gone yields EPIPE or ECONNRESET, never
// SIGPIPE. Returns an empty error code once every byte is handed to the kernel.
std::error_code SendAll(int fd, const void* data, size_t size,
                        std::chrono::milliseconds stallTimeout = kDefaultSendStallTimeout);

// SendAll for pieces written as one stream, in order, with as few calls as the kernel allows
// (sendmsg with all of them at once; a short write continues inside the piece where it stopped).
// pieces is advanced as bytes leave: on return it no longer describes the data.
std::error_code SendAllPieces(int fd, iovec* pieces, size_t count,
                              std::chrono::milliseconds stallTimeout = kDefaultSendStallTimeout);

// Whether a connected descriptor can be used: FIONREAD answers and SO_ERROR holds no pending
// error. A socket the peer reset right after the connect fails it.
bool SocketIsUsable(int fd);

// The time out for poll() that ends at deadline: 0 once it has passed, otherwise the
// milliseconds left rounded up (so a wait does not end just short of it and spin).
int PollTimeoutMs(std::chrono::steady_clock::time_point deadline);

// recv with EINTR retried: > 0 bytes read, 0 when the peer closed (or the socket was shut
// down), -1 with errno on an error.
ssize_t Receive(int fd, void* buffer, size_t size);

// Receive, waiting for data no later than deadline and no longer than the wake-up (when given)
// stays unsignalled: as Receive, or -1 with errno ETIMEDOUT when the deadline passed first and
// ECANCELED when the wake-up fired first.
ssize_t ReceiveUntil(int fd, void* buffer, size_t size,
                     std::chrono::steady_clock::time_point deadline, const TWakeup* wakeup);
