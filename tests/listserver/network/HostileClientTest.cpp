// The list server against clients that mean harm or do not care: floods of every kind of
// message leave a log of bounded size, a client's texts cannot forge a line, a flood of large
// envelopes leaves another session answered, old actions are forgotten, and the output waiting
// for slow readers has a total budget that closes the slowest first.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <QtTest/QTest>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/protocol/DListDefs.h"
#include "framework/protocol/MessageIds.h"
#include "framework/protocol/PasswordDigest.h"
#include "tests/listserver/ChangeRequests.h"
#include "tests/listserver/DLSPeer.h"
#include "tests/listserver/ServerThread.h"
#include "tests/listserver/TestPeer.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/ListServerProcess.h"
#include "tools/listserver/data/ListStore.h"
#include "tools/listserver/services/ActionService.h"
#include "tools/listserver/services/ChangeService.h"
#include "tools/listserver/services/DLSService.h"
#include "tools/listserver/services/QueryService.h"

namespace {

using namespace std::chrono;

constexpr int kWaitMs = 60000;

std::unique_ptr<TDLSUserInfo> HostileUser(uint32_t id, const std::string& name,
                                          const std::string& password) {
  auto user = std::make_unique<TDLSUserInfo>();
  user->DLSUserId = id;
  user->UserName = name;
  user->Password = PasswordDigest(password);
  return user;
}

std::string Repeated(char c, size_t n) { return std::string(n, c); }

// A list server in the test process with the services a session meets, users alice and bob, and
// a log kept in memory.
class HostileClientTest : public ::testing::Test {
 protected:
  // before runs on the server before its thread starts (handlers of a test's own).
  void StartServer(TListServerOptions options,
                   const std::function<void(TListServer&)>& before = {}) {
    const TListKey users = TListKey::Plain(TDLSUserInfo::kClassId);
    store_.Put(users, HostileUser(1, "alice", "secret"), 1.0);
    store_.Put(users, HostileUser(2, "bob", "hunter2"), 1.0);
    thread_ = std::make_unique<TServerThread>(options);
    changes_ = std::make_unique<TChangeService>(thread_->Server(), store_);
    dls_ = std::make_unique<TDLSService>(thread_->Server(), store_, changes_.get());
    actions_ = std::make_unique<TActionService>(thread_->Server(), *changes_);
    queries_ = std::make_unique<TQueryService>(thread_->Server(), folder_.Path());
    if (before) before(thread_->Server());
    thread_->Start();
  }
  uint16_t Port() const { return thread_->Server().Port(); }
  std::string Log() const { return thread_->Log(); }
  bool WaitForLog(const std::string& text, int waitMs = kWaitMs) const {
    return QTest::qWaitFor([&] { return Log().find(text) != std::string::npos; }, waitMs);
  }
  std::unique_ptr<TDLSPeer> LoggedOn(const std::string& name, const std::string& password) {
    return LoggedOnPeer(Port(), name, password);
  }
  // A session that subscribes to lists and then reads nothing: its receive window is small, so
  // the server holds what it is sent.
  std::unique_ptr<TDLSPeer> SlowReader(const std::string& name, const std::string& password,
                                       std::initializer_list<uint32_t> lists) {
    auto reader = std::make_unique<TDLSPeer>(Port(), 4096);
    const auto answer = reader->Logon(name, PasswordDigest(password));
    EXPECT_TRUE(answer && answer->Success);
    for (const uint32_t listId : lists) {
      reader->Subscribe(listId);
      EXPECT_NE(reader->Expect<TDLSDMsgListSubscrResponse>(kMsgListSubscrResponse), nullptr);
    }
    return reader;
  }
  // Adds system parameters of 60 000 bytes (and DLS lists as large, when lists is true) one after
  // another until the log shows text, 200 at most.
  void WriteUntilLogged(TDLSPeer& writer, const std::string& text, bool lists) {
    const std::string big(60000, 'v');
    for (uint32_t key = 1; key <= 200 && Log().find(text) == std::string::npos; ++key) {
      ASSERT_TRUE(writer.Send(kMsgAddDListElem, *AddRequest(*DLSParameter(key, "p", big))));
      if (lists) {
        TDLSList list;
        list.DLSListId = key;
        list.DomainName = big;
        ASSERT_TRUE(writer.Send(kMsgAddDListElem, *AddRequest(list)));
      }
      Settle(writer);
    }
  }
  // Waits for the answer to a heartbeat: everything sent before it has been handled.
  static void Settle(TDLSPeer& peer) {
    ASSERT_TRUE(peer.Send(kMsgHeartbeat, TDLSMsgHeartbeat()));
    for (;;) {
      std::optional<TDLSMessage> message = peer.Receive();
      ASSERT_TRUE(message) << "no heartbeat answer";
      if (message->MsgId == kMsgHeartbeatAck) return;
    }
  }

  TTempFolder folder_;
  TListStore store_;
  // The services outlive the server's thread, which is stopped first.
  std::unique_ptr<TChangeService> changes_;
  std::unique_ptr<TDLSService> dls_;
  std::unique_ptr<TActionService> actions_;
  std::unique_ptr<TQueryService> queries_;
  std::unique_ptr<TServerThread> thread_;
};

// A connection's log: a burst, then a rate, and a bounded count of lines about its end. With the
// defaults that is less than 1 MB in any minute.
static_assert(kLogBurst + 60 * kLogRate + kMaxRepeatKinds * (kMaxRepeatKindLength + 64) + 4096 <
              1'000'000);

// How often part occurs in text.
size_t Occurrences(std::string_view text, std::string_view part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Sends a logon without waiting for its answer.
bool SendLogon(TDLSPeer& peer, const std::string& name, uint32_t digest) {
  TDLSMsgLogon logon;
  logon.UserName = name;
  logon.Password = digest;
  return peer.Send(kMsgLogon, logon);
}

TBytes FrameOf(uint16_t msgId, const TSerializable& object) {
  return EncodeFrame(msgId, object)->TakeBytes();
}

TEST_F(HostileClientTest, EachKindOfFloodAddsABoundedLog) {
  constexpr size_t kBurst = 8 << 10;
  constexpr size_t kRate = 1 << 10;
  // What a connection's log holds besides its budget: connected, closed and the counts of its
  // repeated kinds.
  constexpr size_t kBeyondBudget = 8 << 10;
  const std::string longText = Repeated('q', 60000);
  TDLSMsgDListSubscription subscription;
  subscription.ListId = TDLSUserInfo::kClassId;
  TQueryDB longQuery;
  longQuery.LocalClassName = longText;
  longQuery.QuerySQL = "SELECT 1";
  TQueryDB badQuery;
  badQuery.LocalClassName = "TOrder";
  badQuery.QuerySQL = "SELEC nothing " + longText;
  const auto refused = UpdateRequest(*DLSParameter(99, "nobody", "x"));
  auto action = std::make_unique<TAppServerActionMsgWrapper>();
  Range(1, 2)->SerializeToStream(action->ActionMS.As()->Stream);
  const auto actionAdd = AddRequest(*action);
  struct Row {
    const char* name;
    TBytes message;  // one message of the flood
    int count;
    bool logOn;
  };
  const Row rows[] = {
      {"heartbeats", kHeartbeatFrame, 3000, true},
      {"subscriptions", FrameOf(kMsgDListSubscription, subscription), 1000, true},
      {"queries with long class names", FrameOf(kMsgQueryDBToServer, longQuery), 40, true},
      {"queries with bad SQL", FrameOf(kMsgQueryDBToServer, badQuery), 40, true},
      {"refused changes", FrameOf(kMsgUpdateDListElems, *refused), 2000, true},
      {"messages without a handler", Frame(99, MemoryStreamObject({1, 2, 3})), 3000, true},
      {"actions", FrameOf(kMsgAddDListElem, *actionAdd), 1000, true},
      {"envelopes", Frame(12044, EnvelopeObject(4, kHeartbeatObject)), 3000, true},
      {"messages before logon", kHeartbeatFrame, 3000, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TListServerOptions options;
    options.LogBurst = kBurst;
    options.LogRate = kRate;
    options.LogonRefusalDelay = milliseconds(0);
    thread_.reset();
    StartServer(options);
    const size_t before = Log().size();
    const auto start = steady_clock::now();
    {
      std::unique_ptr<TDLSPeer> peer =
          row.logOn ? LoggedOn("alice", "secret") : std::make_unique<TDLSPeer>(Port());
      TBytes flood;
      for (int i = 0; i < row.count; ++i) {
        flood.insert(flood.end(), row.message.begin(), row.message.end());
      }
      std::thread reader([&peer] {
        // The answers are read, so the server never waits on the peer.
        while (peer->Receive()) {
        }
      });
      const bool sent = peer->Peer().Send(flood);
      // The server handles all of it, then sees the end.
      ::shutdown(peer->Peer().Fd(), SHUT_WR);
      reader.join();
      ASSERT_TRUE(sent);
    }
    ASSERT_TRUE(WaitForLog("client 1: disconnected"));
    const std::string log = Log();
    const double seconds = duration<double>(steady_clock::now() - start).count();
    const size_t grown = log.size() - before;
    const size_t flood = row.message.size() * static_cast<size_t>(row.count);
    RecordProperty(std::string(row.name) + " log bytes", std::to_string(grown));
    EXPECT_LE(grown, kBurst + static_cast<size_t>(kRate * seconds) + kBeyondBudget)
        << row.count << " messages, " << flood << " bytes in " << seconds << " s\n"
        << log.substr(before, 4000);
    std::printf("%-32s %6d messages, %9zu bytes sent: %6zu bytes of log in %.2f s\n", row.name,
                row.count, flood, grown, seconds);
  }
}

// Every line about a logged-on client's messages is either written or counted in the note of
// the lines left out, whatever the width of the numbers in it: nothing is lost or counted twice
// while the budget turns lines away.
TEST_F(HostileClientTest, LinesLeftOutAreCountedOneForOne) {
  struct Row {
    const char* name;
    // Connections made and closed before the flooding one: its number's width.
    int earlier;
    int heartbeats;
  };
  const Row rows[] = {
      {"client 1, a few lines left out", 0, 40},
      {"client 12, hundreds left out", 11, 900},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TListServerOptions options;
    // Some twenty lines at once, then about one a second.
    options.LogBurst = 1000;
    options.LogRate = 40;
    thread_.reset();
    StartServer(options);
    for (int i = 0; i < row.earlier; ++i) {
      TDLSPeer peer(Port());
      ::shutdown(peer.Peer().Fd(), SHUT_RDWR);
      EXPECT_TRUE(peer.Peer().WaitClosed());
    }
    const std::string prefix = "client " + std::to_string(row.earlier + 1) + ": ";
    {
      std::unique_ptr<TDLSPeer> peer = LoggedOn("alice", "secret");
      TBytes burst;
      for (int i = 0; i < row.heartbeats; ++i) {
        burst.insert(burst.end(), kHeartbeatFrame.begin(), kHeartbeatFrame.end());
      }
      ASSERT_TRUE(peer->Peer().Send(burst));
      for (int i = 0; i < row.heartbeats; ++i) {
        std::optional<TDLSMessage> ack = peer->Receive();
        ASSERT_TRUE(ack && ack->MsgId == kMsgHeartbeatAck) << i;
      }
    }
    // The count still owed is written when the client goes.
    ASSERT_TRUE(WaitForLog(prefix + "disconnected"));
    const std::string log = Log();
    const auto count = [&](const std::string& text) {
      size_t n = 0;
      for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
      return n;
    };
    const std::string note =
        " lines left out of the log: more than 1000 bytes at once or 40 a second";
    uint64_t leftOut = 0;
    for (size_t at = log.find(note); at != std::string::npos; at = log.find(note, at + 1)) {
      const size_t start = log.rfind(prefix, at);
      ASSERT_NE(start, std::string::npos);
      leftOut += std::stoull(log.substr(start + prefix.size(), at - start - prefix.size()));
    }
    EXPECT_GT(leftOut, 0u) << log;
    // Each heartbeat makes a line of its receipt and one of its answer.
    EXPECT_EQ(count(prefix + "received msg 4 TDLSMsgHeartbeat\n") +
                  count(prefix + "sent msg 5 TDLSMsgHeartbeatAck\n") + leftOut,
              2u * static_cast<size_t>(row.heartbeats))
        << log;
  }
}

// Muting is the server's own news: said even when the message that first sees it belongs to a
// client whose log budget is spent (here a message of the client turns muting on, and the
// heartbeat after it in the same read is the first to see it).
TEST_F(HostileClientTest, TheServersOwnLinesAreNotChargedToTheClientBeingServed) {
  TListServerOptions options;
  options.LogBurst = 1 << 10;
  options.LogRate = 64;
  StartServer(options, [](TListServer& server) {
    server.SetHandler(
        99, [&server](TClientConnection&, uint16_t, TSerializable&) { server.ToggleMute(); });
  });
  std::unique_ptr<TDLSPeer> peer = LoggedOn("alice", "secret");
  TBytes burst;
  for (int i = 0; i < 200; ++i)
    burst.insert(burst.end(), kHeartbeatFrame.begin(), kHeartbeatFrame.end());
  const TBytes mute = Frame(99, MemoryStreamObject({1}));
  burst.insert(burst.end(), mute.begin(), mute.end());
  burst.insert(burst.end(), kHeartbeatFrame.begin(), kHeartbeatFrame.end());
  ASSERT_TRUE(peer->Peer().Send(burst));
  // The whole burst is handled in a moment: a short wait.
  EXPECT_TRUE(WaitForLog("listserver: muted", 10000)) << Log().substr(0, 4000);
}

TEST_F(HostileClientTest, AClientsTextsCannotForgeALine) {
  StartServer([] {
    TListServerOptions options;
    options.LogonRefusalDelay = milliseconds(0);
    return options;
  }());
  const std::string forged = "x\n14:03:20.000 client 1: logged on as \"sysadmin\"\r";
  const std::string longName = Repeated('n', 65000 - 200);
  {
    TDLSPeer stranger(Port());
    ASSERT_FALSE(stranger.Logon(forged, 1)->Success);
    ASSERT_FALSE(stranger.Logon(longName, 1)->Success);
  }
  auto peer = LoggedOn("alice", "secret");
  TQueryDB query;
  query.QueryID = 5;
  query.LocalClassName = "TOrder\n14:03:21.000 client 2: logged on as \"sysadmin\"";
  query.QuerySQL = "SELECT 1";
  ASSERT_TRUE(peer->Send(kMsgQueryDBToServer, query));
  ASSERT_NE(peer->Expect<TQueryResultsFromDB>(kMsgQueryResultsToClient), nullptr);
  Settle(*peer);
  const std::string log = Log();
  EXPECT_EQ(log.find("\n14:03:2"), std::string::npos) << log;
  EXPECT_NE(
      log.find("logon of \"x\\x0a14:03:20.000 client 1: logged on as \\x22sysadmin\\x22\\x0d\" "
               "refused: Unknown user name"),
      std::string::npos)
      << log;
  EXPECT_NE(
      log.find("query 5 of TOrder\\x0a14:03:21.000 client 2: logged on as \\x22sysadmin\\x22: "),
      std::string::npos)
      << log;
  // A long text is cut to 200 bytes and followed by its length.
  EXPECT_NE(log.find("logon of \"" + Repeated('n', 200) + "... (64800 bytes)\" refused"),
            std::string::npos)
      << log;
}

// Ten sessions send envelopes that expand to 16 MiB of nothing each, a second's worth of a
// sender's budget each, for as long as they are connected: another session's heartbeats are
// answered meanwhile. The senders then go by a reset, as a program that is killed does (an
// orderly end of stream would wait behind the envelopes the server has not read); however fast
// the server, an envelope of theirs still waits for it then, and that work is dropped. SIGTERM
// ends the server during a flood. How soon the heartbeats were answered is printed, not bounded:
// it depends on the machine's load; the server's benchmark holds the figures and their bounds.
TEST(HostileEnvelopeTest, AnEnvelopeFloodLeavesAnotherSessionAnswered) {
  constexpr int kSenders = 10;
  TTempFolder data;
  std::vector<std::unique_ptr<TDLSUserInfo>> users;
  users.push_back(HostileUser(1, "alice", "secret"));
  users.push_back(HostileUser(2, "bob", "hunter2"));
  WriteListFile(data.Path(), users);
  const auto server = StartListServer(data.Path());
  const TBytes envelope =
      Frame(12044, EnvelopeObject(99, MemoryStreamObject(TBytes(kExpansionRate - 64, 0))));
  ASSERT_LT(envelope.size(), 100000u);
  // The senders, and their threads sending until told to stop or refused.
  struct TFlood {
    std::vector<std::unique_ptr<TDLSPeer>> senders;
    std::vector<std::thread> threads;
    std::atomic<bool> stop{false};
    // Stops the threads, then resets every sender's connection.
    void End() {
      stop = true;
      for (std::thread& thread : threads) thread.join();
      for (auto& sender : senders) {
        const linger reset{1, 0};
        ::setsockopt(sender->Peer().Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      }
      senders.clear();
    }
  };
  const auto start = [&](TFlood& flood) {
    for (int i = 0; i < kSenders; ++i) {
      flood.senders.push_back(std::make_unique<TDLSPeer>(server->Port()));
      EXPECT_TRUE(flood.senders.back()->Logon("alice", PasswordDigest("secret"))->Success);
    }
    for (auto& sender : flood.senders) {
      flood.threads.emplace_back([fd = sender->Peer().Fd(), &flood, &envelope] {
        size_t at = 0;
        while (!flood.stop) {
          pollfd writable{fd, POLLOUT, 0};
          if (::poll(&writable, 1, 20) <= 0) continue;
          const ssize_t n =
              ::send(fd, envelope.data() + at, envelope.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
          if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
          if (n <= 0) return;
          at = (at + static_cast<size_t>(n)) % envelope.size();
        }
      });
    }
  };

  TDLSPeer bob(server->Port());
  ASSERT_TRUE(bob.Logon("bob", PasswordDigest("hunter2"))->Success);
  std::vector<milliseconds> answers;
  {
    TFlood flood;
    start(flood);
    // Heartbeats while the envelopes are expanded, each answered within the peer's time-out.
    EXPECT_TRUE(server->WaitForLog("received msg 99 TSerMemoryStream from envelope"));
    constexpr size_t kHeartbeats = 20;
    while (answers.size() < kHeartbeats) {
      const auto sent = steady_clock::now();
      if (!bob.Send(kMsgHeartbeat, TDLSMsgHeartbeat()) ||
          bob.Expect<TDLSMsgHeartbeatAck>(kMsgHeartbeatAck) == nullptr) {
        ADD_FAILURE() << "a heartbeat went unanswered during the flood";
        break;
      }
      answers.push_back(duration_cast<milliseconds>(steady_clock::now() - sent));
    }
    flood.End();
  }
  ASSERT_FALSE(answers.empty());
  std::sort(answers.begin(), answers.end());
  const milliseconds tenthSlowest = answers[answers.size() * 9 / 10];
  EXPECT_TRUE(server->WaitForLog("disconnected; its waiting work dropped")) << server->StderrText();
  std::printf(
      "heartbeat answers during the flood: %zu, median %lld ms, tenth slowest %lld ms, "
      "slowest %lld ms\n",
      answers.size(), static_cast<long long>(answers[answers.size() / 2].count()),
      static_cast<long long>(tenthSlowest.count()), static_cast<long long>(answers.back().count()));

  // A second flood, then SIGTERM while it is under way: the server stops.
  TFlood flood;
  start(flood);
  const size_t before = server->StderrText().size();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return server->StderrText().find("TSerMemoryStream from envelope", before) !=
               std::string::npos;
      },
      kWaitMs));
  std::future<int> code = std::async(std::launch::async, [&server] { return server->Stop(); });
  EXPECT_TRUE(server->WaitForLog("listserver: stopped"));
  EXPECT_EQ(code.get(), 0);
  flood.End();
}

// Connections that come and go from one address: their lines share the address's budget, the
// lines left out are counted, and the count is written with the next line that fits.
TEST_F(HostileClientTest, ConnectionLinesOfOneAddressShareItsBudget) {
  TListServerOptions options;
  // About fifteen connections' lines at once, then a line every second or so.
  options.AddressLogBurst = 2000;
  options.AddressLogRate = 100;
  StartServer(options);
  constexpr int kConnections = 100;
  for (int i = 0; i < kConnections; ++i) {
    TDLSPeer peer(Port());
    ::shutdown(peer.Peer().Fd(), SHUT_RDWR);
    EXPECT_TRUE(peer.Peer().WaitClosed());
  }
  // One more connection now and then, until the budget has refilled for its line and the count.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        TDLSPeer peer(Port());
        return Log().find(
                   " lines about connections from 127.0.0.1 left out of the log: more than "
                   "2000 bytes at once or 100 a second") != std::string::npos;
      },
      kWaitMs));
  const std::string log = Log();
  size_t connected = 0;
  for (size_t at = log.find(": connected from"); at != std::string::npos;
       at = log.find(": connected from", at + 1)) {
    ++connected;
  }
  EXPECT_LT(connected, static_cast<size_t>(kConnections) / 2) << log;
  // A logon from the address is answered all the same.
  LoggedOn("alice", "secret");
}

// Connections that come and go from many loopback addresses, each new to the server: their lines
// share one budget for every address together, so the bytes they add stay within it, and what
// is left out is counted.
TEST_F(HostileClientTest, ConnectionLinesOfEveryAddressShareOneBudget) {
  constexpr size_t kBurst = 2000;
  constexpr size_t kRate = 100;
  TListServerOptions options;
  options.AllAddressesLogBurst = kBurst;
  options.AllAddressesLogRate = kRate;
  StartServer(options);
  const auto started = steady_clock::now();
  // 127.0.1.1, 127.0.1.2, ...: every connection from an address of its own.
  uint32_t next = 0x7F000101;
  const auto churn = [&] {
    TDLSPeer peer(Port(), 0, next++);
    ::shutdown(peer.Peer().Fd(), SHUT_RDWR);
    EXPECT_TRUE(peer.Peer().WaitClosed());
  };
  constexpr int kConnections = 100;
  for (int i = 0; i < kConnections; ++i) churn();
  // One more connection now and then, until the budget has refilled for its line and the count.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        churn();
        return Log().find(
                   " lines about connections left out of the log: more than 2000 bytes at "
                   "once or 100 a second from every address") != std::string::npos;
      },
      kWaitMs));
  const double elapsed = duration<double>(steady_clock::now() - started).count();
  const std::string log = Log();
  size_t connected = 0;
  size_t bytes = 0;
  for (size_t at = 0, end = 0; at < log.size(); at = end + 1) {
    end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string_view line(log.data() + at, end - at);
    if (line.find(": connected from") != std::string_view::npos) ++connected;
    if (line.find(": connected from") != std::string_view::npos ||
        line.find(": disconnected") != std::string_view::npos ||
        line.find(" lines about connections ") != std::string_view::npos) {
      bytes += line.size() + 1;
    }
  }
  EXPECT_LT(connected, static_cast<size_t>(kConnections) / 2) << log;
  EXPECT_LE(static_cast<double>(bytes), static_cast<double>(kBurst) + kRate * elapsed) << log;
  // A logon is answered all the same.
  LoggedOn("alice", "secret");
}

// Twenty connections each guess a name of their own from the address every test client shares,
// more names than an address once counted apart: a user never guessed from there is looked at as
// the logon comes, while the guesses' answers wait, not after the turn of a guess that came
// later from an older connection.
TEST_F(HostileClientTest, GuessesOfManyNamesLeaveAnotherUsersLogonLookedAtAsItComes) {
  TListServerOptions options;
  options.LogonRefusalDelay = milliseconds(2000);
  StartServer(options);
  constexpr int kNames = 20;
  std::vector<std::unique_ptr<TDLSPeer>> guessers;
  for (int i = 0; i < kNames; ++i) {
    guessers.push_back(std::make_unique<TDLSPeer>(Port()));
    ASSERT_TRUE(SendLogon(*guessers.back(), "guess" + std::to_string(i), 1));
  }
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Occurrences(Log(), "\" refused: Unknown user name") == kNames; }, kWaitMs))
      << Log();
  // The late guesser connects before the user, and guesses once the user's logon has arrived.
  TDLSPeer late(Port());
  TDLSPeer alice(Port());
  ASSERT_TRUE(SendLogon(alice, "alice", PasswordDigest("secret")));
  ASSERT_TRUE(WaitForLog("client " + std::to_string(kNames + 2) + ": received msg 1 TDLSMsgLogon"));
  ASSERT_TRUE(SendLogon(late, "guess-late", 1));
  const auto answer = alice.Expect<TDLSMsgLogonResponse>(kMsgLogonResponse);
  ASSERT_NE(answer, nullptr);
  EXPECT_TRUE(answer->Success);
  ASSERT_TRUE(WaitForLog("logon of \"guess-late\" refused"));
  const std::string log = Log();
  EXPECT_LT(log.find("logged on as \"alice\""), log.find("logon of \"guess-late\" refused")) << log;
}

// Three connections guess alice's password from the address every test client shares, each
// again under another spelling of her name once its answer has come: her own right logon, sent
// while the guesses wait, is looked at in its turn, after the three guesses that came before it
// and before those that came after, however old their connections.
TEST_F(HostileClientTest, TheGuessedUsersOwnLogonTakesItsTurnAmongTheGuesses) {
  StartServer({});
  std::vector<std::unique_ptr<TDLSPeer>> guessers;
  for (int i = 0; i < 3; ++i) {
    guessers.push_back(std::make_unique<TDLSPeer>(Port()));
    ASSERT_TRUE(SendLogon(*guessers.back(), "alice", 1));
  }
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return Occurrences(Log(), ": received msg 1 TDLSMsgLogon") == 3; }, kWaitMs));
  TDLSPeer alice(Port());
  alice.Peer().SetTimeout(seconds(60));
  ASSERT_TRUE(SendLogon(alice, "alice", PasswordDigest("secret")));
  ASSERT_TRUE(WaitForLog("client 4: received msg 1 TDLSMsgLogon"));
  std::vector<std::future<void>> again;
  for (auto& peer : guessers) {
    peer->Peer().SetTimeout(seconds(60));
    again.push_back(std::async(std::launch::async, [guesser = peer.get()] {
      for (const char* spelling : {"Alice", "ALICE"}) {
        if (!guesser->Receive() || !SendLogon(*guesser, spelling, 1)) return;
      }
    }));
  }
  const auto answer = alice.Expect<TDLSMsgLogonResponse>(kMsgLogonResponse);
  ASSERT_NE(answer, nullptr);
  EXPECT_TRUE(answer->Success);
  const std::string log = Log();
  const size_t loggedOn = log.find("client 4: logged on as \"alice\"");
  ASSERT_NE(loggedOn, std::string::npos) << log;
  EXPECT_EQ(Occurrences(std::string_view(log).substr(0, loggedOn), " refused: Wrong password"), 3u)
      << log;
  // The guessers go: their waits end.
  for (auto& peer : guessers) ::shutdown(peer->Peer().Fd(), SHUT_RDWR);
  for (auto& guessing : again) guessing.get();
}

// Frames part-way received count together: past their cap the client holding the most is
// closed, and the others go on.
TEST_F(HostileClientTest, PartialFramesHaveACapForEveryClientTogether) {
  TListServerOptions options;
  options.MaxTotalPartialInput = 1u << 20;
  StartServer(options);
  auto small = LoggedOn("alice", "secret");
  auto large = LoggedOn("bob", "hunter2");
  const TBytes frame = Frame(99, MemoryStreamObject(TBytes(900'000, 7)));
  ASSERT_TRUE(small->Peer().Send(TBytes(frame.begin(), frame.begin() + 300'000)));
  ASSERT_TRUE(large->Peer().Send(TBytes(frame.begin(), frame.end() - 1)));
  EXPECT_TRUE(WaitForLog("client 2: closed: the largest partial frame: "));
  EXPECT_TRUE(large->Peer().WaitClosed());
  // The other client's frame comes whole and is handled; it is answered after it.
  ASSERT_TRUE(small->Peer().Send(TBytes(frame.begin() + 300'000, frame.end())));
  Settle(*small);
  EXPECT_NE(Log().find("client 1: msg 99 TSerMemoryStream ignored: no handler"), std::string::npos)
      << Log();
}

TEST_F(HostileClientTest, TheActionListKeepsTheNewestActions) {
  StartServer({});
  auto peer = LoggedOn("alice", "secret");
  // Eighty actions of a megabyte each, and a list of 64 MiB to answer: on a loaded machine the
  // server takes longer than an ordinary answer's wait for them.
  static constexpr std::chrono::seconds kLargeAnswerWait{60};
  peer->Peer().SetTimeout(kLargeAnswerWait);
  const auto send = [&peer](size_t payload, int count) {
    auto action = std::make_unique<TAppServerActionMsgWrapper>();
    action->ActionMS.As()->Stream.Write(TBytes(payload, 7).data(), payload);
    const TBytes frame = FrameOf(kMsgAddDListElem, *AddRequest(*action));
    for (int i = 0; i < count; ++i) {
      if (!peer->Peer().Send(frame)) return false;
    }
    Settle(*peer);
    return true;
  };
  // The action ids a new subscriber of the list is given.
  const auto held = [this] {
    std::vector<uint32_t> ids;
    auto watcher = LoggedOn("bob", "hunter2");
    watcher->Peer().SetTimeout(kLargeAnswerWait);
    const auto answer = watcher->SubscribeAndWait(TAppServerActionMsgWrapper::kClassId);
    EXPECT_NE(answer, nullptr);
    if (answer == nullptr) return ids;
    const TSerializableList& objects = *answer->ObjList.As();
    for (int i = 0; i < objects.Count(); ++i) {
      ids.push_back(static_cast<TAppServerActionMsgWrapper*>(objects.Items(i))->ActionID);
    }
    return ids;
  };
  // More actions than are kept: the oldest are forgotten, the ids go on.
  ASSERT_TRUE(send(10, static_cast<int>(kMaxKeptActions) + 100));
  std::vector<uint32_t> ids = held();
  ASSERT_EQ(ids.size(), kMaxKeptActions);
  EXPECT_EQ(ids.front(), 101u);
  EXPECT_EQ(ids.back(), kMaxKeptActions + 100);
  // Large ones: the bytes kept stay within their budget.
  ASSERT_TRUE(send(1 << 20, 80));
  ids = held();
  EXPECT_LE(ids.size(), kMaxKeptActionBytes >> 20);
  EXPECT_GE(ids.size(), (kMaxKeptActionBytes >> 20) - 2);
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.back(), kMaxKeptActions + 180);
}

TEST_F(HostileClientTest, TheSlowestReaderIsClosedFirstWhenAllOutputExceedsItsBudget) {
  TListServerOptions options;
  options.MaxTotalPendingOutput = 8 << 20;
  // Plain, so that what waits is as large as what was sent.
  options.CompressionThreshold = 0;
  StartServer(options);
  // Two readers that read nothing: the first hears of two lists, the second of one.
  auto slow = SlowReader("alice", "secret", {TDLSSystemParameter::kClassId, TDLSList::kClassId});
  auto slower = SlowReader("bob", "hunter2", {TDLSSystemParameter::kClassId});
  auto writer = LoggedOn("alice", "secret");
  WriteUntilLogged(*writer, "the slowest reader", true);
  const std::string log = Log();
  EXPECT_NE(log.find("client 1: closed: the slowest reader: "), std::string::npos) << log;
  EXPECT_EQ(log.find("client 2: closed"), std::string::npos) << log;
  EXPECT_TRUE(slow->Peer().WaitClosed());
  // The other reader is still served: what waited for it comes, then the answer to its
  // heartbeat.
  Settle(*slower);
}

// A reader that subscribes every list, the wrapper list as a whole among them, and reads
// nothing: what the server holds for it is counted whole, its buffer's room to grow included,
// and past the cap it is closed while the session that writes is served on.
TEST_F(HostileClientTest, AReaderOfEveryListIsClosedAtTheCapOnWhatItsOutputHolds) {
  TListServerOptions options;
  options.MaxPendingOutput = 2 << 20;
  options.CompressionThreshold = 0;
  StartServer(options);
  auto reader = SlowReader("alice", "secret",
                           {TDLSUserInfo::kClassId, TDLSList::kClassId, TDLSSessionInfo::kClassId,
                            TDLSDomain::kClassId, TAppServerActionMsgWrapper::kClassId,
                            TDLSSystemParameter::kClassId, TDListElemWrapper::kClassId});
  auto writer = LoggedOn("bob", "hunter2");
  WriteUntilLogged(*writer, "bytes of output held", false);
  const std::string log = Log();
  EXPECT_NE(log.find("client 1: closed: "), std::string::npos) << log;
  EXPECT_NE(log.find(" bytes of output held, more than 2097152"), std::string::npos) << log;
  EXPECT_TRUE(reader->Peer().WaitClosed());
  Settle(*writer);
}

}  // namespace
