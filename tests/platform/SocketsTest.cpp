#include <arpa/inet.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Sockets.h"

namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// A listening socket on an ephemeral loopback port.
class TListener {
 public:
  explicit TListener(int backlog = 8) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(listen(fd_, backlog), 0);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~TListener() { close(fd_); }
  uint16_t Port() const { return port_; }
  int Accept() { return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A loopback port with nothing listening on it.
uint16_t ClosedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = Loopback(0);
  socklen_t length = sizeof address;
  bind(fd, reinterpret_cast<sockaddr*>(&address), length);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// A listener whose accept queue is full and never drained: Linux drops further SYNs, so a
// connect to it stays pending without leaving the loopback interface.
class TFullListener {
 public:
  TFullListener() : listener_(0) {
    const sockaddr_in address = Loopback(listener_.Port());
    for (int i = 0; i < 8; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
      fillers_.push_back(fd);
      connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
      pollfd wait = {fd, POLLOUT, 0};
      if (poll(&wait, 1, 100) == 0) return;  // this one hangs: the queue is full
    }
    ADD_FAILURE() << "the accept queue never filled";
  }
  ~TFullListener() {
    for (int fd : fillers_) close(fd);
  }
  uint16_t Port() const { return listener_.Port(); }

 private:
  TListener listener_;
  std::vector<int> fillers_;
};

// How many connections to the loopback port are waiting for the peer's answer to their SYN (state
// SYN_SENT in /proc/net/tcp), so a test can tell that an attempt has begun to hang.
int PendingConnectsTo(uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  int pending = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    const size_t colon = remote.find(':');
    if (colon == std::string::npos || state != "02") continue;
    if (std::stoul(remote.substr(colon + 1), nullptr, 16) == port) ++pending;
  }
  return pending;
}

// A connected loopback pair: our handle and the accepted peer.
struct TPair {
  TSocketHandle client;
  int peer = -1;
  TPair() {
    TListener listener;
    EXPECT_TRUE(client.Connect({Loopback(listener.Port())}, seconds(5), nullptr).connected);
    peer = listener.Accept();
  }
  ~TPair() {
    if (peer >= 0) close(peer);
  }
  void ShrinkBuffers() {
    const int size = 4096;
    setsockopt(client.Fd(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(peer, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
};

milliseconds Since(Clock::time_point start) {
  return std::chrono::duration_cast<milliseconds>(Clock::now() - start);
}

TEST(SocketsTest, ResolvesIPv4HostsAndRefusesTheRest) {
  struct TCase {
    const char* name;
    std::string host;
    uint16_t port;
    const char* address;  // expected among the results, or nullptr
    const char* error;    // expected in the error text, or nullptr
  };
  // clang-format off
  const TCase cases[] = {
      {"name",                "localhost",               52000, "127.0.0.1:52000", nullptr},
      {"dotted address",      "127.0.0.1",               52001, "127.0.0.1:52001", nullptr},
      {"short dotted form",   "127.1",                   52000, "127.0.0.1:52000", nullptr},
      {"empty",               "",                        52000, nullptr,           "Invalid host name"},
      {"blank inside",        "bad host",                52000, nullptr,           "Invalid host name"},
      {"control character",   "local\x01host",           52000, nullptr,           "Invalid host name \"local?host\""},
      {"NUL inside",          std::string("lo\0ca", 5),  52000, nullptr,           "Invalid host name"},
      {"IPv6 literal",        "::1",                     52000, nullptr,           "Invalid host name"},
      {"too long",            std::string(254, 'a'),     52000, nullptr,           "Invalid host name"},
      {"wildcard address",    "0.0.0.0",                 52000, nullptr,           "no usable IPv4 address"},
      {"broadcast address",   "255.255.255.255",         52000, nullptr,           "no usable IPv4 address"},
      {"port 0",              "localhost",               0,     nullptr,           "Invalid port 0"},
  };
  // clang-format on
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.name);
    const TResolveResult result = ResolveIPv4(row.host, row.port);
    if (row.address) {
      EXPECT_EQ(result.error, "");
      std::vector<std::string> texts;
      for (const sockaddr_in& address : result.addresses) texts.push_back(FormatAddress(address));
      EXPECT_THAT(texts, ::testing::Contains(row.address));
    } else {
      EXPECT_TRUE(result.addresses.empty());
      EXPECT_THAT(result.error, HasSubstr(row.error));
      // A connect to it fails before any attempt, for the same reason: the user is told the
      // name could not be resolved, unless the port is what is wrong.
      TSocketHandle socket;
      const TConnectResult connect = socket.Connect(row.host, row.port, seconds(5), nullptr);
      EXPECT_FALSE(connect.connected);
      EXPECT_EQ(connect.error, result.error);
      EXPECT_EQ(connect.failure, row.port == 0 ? TConnectFailureKind::kOther
                                               : TConnectFailureKind::kNameNotResolved);
    }
  }
}

TEST(SocketsTest, ConnectToAClosedPortFailsFast) {
  TSocketHandle socket;
  const auto start = Clock::now();
  const TConnectResult result = socket.Connect("127.0.0.1", ClosedPort(), seconds(10), nullptr);
  EXPECT_FALSE(result.connected);
  EXPECT_FALSE(result.abandoned);
  EXPECT_THAT(result.error, HasSubstr("Connection refused"));
  EXPECT_EQ(result.failure, TConnectFailureKind::kRefused);
  EXPECT_FALSE(socket.IsOpen());
  EXPECT_LT(Since(start), seconds(5));
}

TEST(SocketsTest, ConnectTriesEveryAddressAndLeavesTheSocketBlocking) {
  TListener listener;
  TSocketHandle socket;
  const TConnectResult result =
      socket.Connect({Loopback(ClosedPort()), Loopback(listener.Port())}, seconds(5), nullptr);
  ASSERT_TRUE(result.connected);
  EXPECT_EQ(result.error, "");
  EXPECT_EQ(fcntl(socket.Fd(), F_GETFL) & O_NONBLOCK, 0);
  const int peer = listener.Accept();
  EXPECT_GE(peer, 0);
  close(peer);
}

TEST(SocketsTest, AHangingAttemptTimesOutAndTheNextAddressIsTried) {
  TFullListener full;
  TListener open;
  TSocketHandle alone;
  const TConnectResult timedOut =
      alone.Connect({Loopback(full.Port())}, milliseconds(100), nullptr);
  EXPECT_FALSE(timedOut.connected);
  EXPECT_FALSE(timedOut.abandoned);
  EXPECT_THAT(timedOut.error, HasSubstr("timed out"));
  EXPECT_EQ(timedOut.failure, TConnectFailureKind::kTimedOut);

  TSocketHandle second;
  EXPECT_TRUE(
      second.Connect({Loopback(full.Port()), Loopback(open.Port())}, milliseconds(100), nullptr)
          .connected);
}

TEST(SocketsTest, TheWakeupAbandonsAHangingAttemptAtOnce) {
  TFullListener full;
  TWakeup wakeup;
  TSocketHandle socket;
  const int fillersPending = PendingConnectsTo(full.Port());
  const auto start = Clock::now();
  std::thread signaller([&] {
    // Once the attempt hangs (or after a second, should the table not tell: the attempt is then
    // abandoned all the same, only perhaps before it began).
    while (PendingConnectsTo(full.Port()) <= fillersPending && Since(start) < seconds(1)) {
      std::this_thread::sleep_for(milliseconds(1));  // a poll of the table, not a pause
    }
    wakeup.Signal();
  });
  const TConnectResult result = socket.Connect({Loopback(full.Port())}, seconds(30), &wakeup);
  signaller.join();
  EXPECT_TRUE(result.abandoned);
  EXPECT_FALSE(result.connected);
  EXPECT_FALSE(socket.IsOpen());
  EXPECT_LT(Since(start), seconds(5));

  // Signalled stays signalled: no further attempt starts, and retry pauses end at once.
  TListener open;
  EXPECT_TRUE(socket.Connect({Loopback(open.Port())}, seconds(5), &wakeup).abandoned);
  EXPECT_TRUE(wakeup.WaitFor(seconds(30)));
}

TEST(SocketsTest, ReceiveUntilEndsWithDataTheCloseTheDeadlineOrTheWakeup) {
  // clang-format off
  const struct { const char* name; const char* sent; bool closed; bool signalled; ssize_t result; int error; } cases[] = {
    {"data",      "abc",   false, false, 3,  0},
    {"closed",    nullptr, true,  false, 0,  0},
    {"deadline",  nullptr, false, false, -1, ETIMEDOUT},
    {"wakeup",    nullptr, false, true,  -1, ECANCELED},
    // The wake-up ends the wait even with data waiting: the owner is tearing the socket down.
    {"both",      "abc",   false, true,  -1, ECANCELED},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TPair pair;
    TWakeup wakeup;
    if (row.sent) {
      ASSERT_EQ(send(pair.peer, row.sent, 3, 0), 3);
    }
    if (row.closed) {
      close(pair.peer);
      pair.peer = -1;
    }
    if (row.signalled) wakeup.Signal();
    char buffer[16];
    const auto start = Clock::now();
    errno = 0;
    const ssize_t n =
        ReceiveUntil(pair.client.Fd(), buffer, sizeof buffer, start + milliseconds(50), &wakeup);
    const int error = errno;
    EXPECT_EQ(n, row.result);
    if (row.result < 0) {
      EXPECT_EQ(error, row.error);
    } else if (row.result > 0) {
      EXPECT_EQ(std::string(buffer, 3), row.sent);
    }
    if (row.error == ETIMEDOUT) {
      EXPECT_GE(Since(start), milliseconds(50));
    }
  }
}

TEST(SocketsTest, AWakeupWaitLastsItsTimeUnlessSignalled) {
  TWakeup wakeup;
  EXPECT_FALSE(wakeup.WaitFor(milliseconds(10)));
  EXPECT_FALSE(wakeup.IsSignalled());
  std::thread signaller([&] { wakeup.Signal(); });
  EXPECT_TRUE(wakeup.WaitFor(seconds(30)));
  signaller.join();
  EXPECT_TRUE(wakeup.IsSignalled());
}

// A send buffer far smaller than the data, so that every send call writes only part of the
// rest; the peer's end reads size bytes into received on a thread of its own.
std::thread ShortWritesTo(TPair& pair, size_t size, std::string& received) {
  const int buffer = 4096;
  setsockopt(pair.client.Fd(), SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  return std::thread([&pair, size, &received] {
    char bytes[1500];
    while (received.size() < size) {
      const ssize_t n = Receive(pair.peer, bytes, sizeof bytes);
      if (n <= 0) break;
      received.append(bytes, static_cast<size_t>(n));
    }
  });
}

TEST(SocketsTest, SendAllWritesEveryByteThroughShortWrites) {
  TPair pair;
  std::string sent(1 << 20, '\0');
  for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 251);
  std::string received;
  std::thread reader = ShortWritesTo(pair, sent.size(), received);
  EXPECT_FALSE(SendAll(pair.client.Fd(), sent.data(), sent.size()));
  reader.join();
  EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size() << " bytes";
}

// Pieces leave as one stream: short writes that stop inside a piece or at its end, empty pieces,
// and more pieces than one call takes.
TEST(SocketsTest, SendAllPiecesWritesEveryPieceInOrderThroughShortWrites) {
  struct TCase {
    const char* name;
    std::vector<size_t> sizes;
  };
  const TCase cases[] = {
      {"large and empty pieces", {0, 1, 70000, 0, 3, 300000, 0}},
      {"more pieces than one call takes", std::vector<size_t>(IOV_MAX * 2 + 5, 7)},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TPair pair;
    std::vector<std::string> pieces;
    std::string sent;
    for (const size_t n : c.sizes) {
      std::string piece(n, '\0');
      for (size_t i = 0; i < n; ++i) piece[i] = static_cast<char>(sent.size() + i * 13);
      sent += piece;
      pieces.push_back(std::move(piece));
    }
    std::vector<iovec> vectors;
    for (std::string& piece : pieces) vectors.push_back({piece.data(), piece.size()});
    std::string received;
    std::thread reader = ShortWritesTo(pair, sent.size(), received);
    EXPECT_FALSE(SendAllPieces(pair.client.Fd(), vectors.data(), vectors.size()));
    reader.join();
    EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size() << " bytes";
  }
}

TEST(SocketsTest, SendAllToAPeerThatHasGoneFailsWithoutSigpipe) {
  const auto previous = std::signal(SIGPIPE, SIG_DFL);  // SIGPIPE would end the test program
  TPair pair;
  close(pair.peer);
  pair.peer = -1;
  const std::string block(65536, 'x');
  std::error_code error;
  for (int i = 0; i < 1000 && !error; ++i)
    error = SendAll(pair.client.Fd(), block.data(), block.size(), seconds(5));
  EXPECT_THAT(error.value(), AnyOf(EPIPE, ECONNRESET));
  std::signal(SIGPIPE, previous);
}

TEST(SocketsTest, SendAllGivesUpWhenThePeerStopsReading) {
  TPair pair;
  pair.ShrinkBuffers();
  const std::string block(8 << 20, 'x');
  EXPECT_EQ(SendAll(pair.client.Fd(), block.data(), block.size(), milliseconds(100)),
            std::make_error_code(std::errc::timed_out));
}

TEST(SocketsTest, ShutdownWakesABlockedReaderAndOnlyTheFirstCallerIsTold) {
  TPair pair;
  ssize_t got = -2;
  std::thread reader([&] {
    char byte;
    got = Receive(pair.client.Fd(), &byte, 1);
  });
  EXPECT_TRUE(pair.client.Shutdown());
  reader.join();
  EXPECT_EQ(got, 0);
  EXPECT_FALSE(pair.client.Shutdown());
  EXPECT_TRUE(pair.client.IsOpen());  // the number stays reserved until the owner closes
  pair.client.Close();
  EXPECT_FALSE(pair.client.IsOpen());
}

TEST(SocketsTest, AShutdownBeforeTheDescriptorArrivesAppliesToIt) {
  TListener listener;
  TSocketHandle raw;
  ASSERT_TRUE(raw.Connect({Loopback(listener.Port())}, seconds(5), nullptr).connected);
  const int peer = listener.Accept();

  TSocketHandle socket;
  EXPECT_TRUE(socket.Shutdown());
  socket.Attach(dup(raw.Fd()));
  char byte;
  EXPECT_EQ(Receive(socket.Fd(), &byte, 1), 0);
  EXPECT_FALSE(socket.Shutdown());
  close(peer);
}

TEST(SocketsTest, CloseClosesTheDescriptorOnlyOnce) {
  TPair pair;
  const int fd = pair.client.Fd();
  pair.client.Close();
  // Another owner takes the same number at once; a second close must leave it alone.
  const int other = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(dup3(other, fd, O_CLOEXEC), fd);
  close(other);
  pair.client.Close();
  EXPECT_NE(fcntl(fd, F_GETFD), -1);
  close(fd);
}

}  // namespace
