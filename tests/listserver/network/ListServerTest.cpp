// TListServer in the test process, on its own thread, with handlers and limits of the test's
// choosing, seen from plain loopback sockets; and the listserver program's rules for connections
// that have not logged on.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/protocol/DListDefs.h"
#include "framework/protocol/MessageIds.h"
#include "framework/protocol/PasswordDigest.h"
#include "framework/transport/TCPSerializableSocket.h"
#include "tests/listserver/DLSPeer.h"
#include "tests/listserver/ServerThread.h"
#include "tests/listserver/TestPeer.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/ListServerProcess.h"
#include "tools/listserver/network/ListServer.h"

namespace {

// The 8 bytes of a TDLSMsgHeartbeatAck's ServerTime, after its class id (0x2EFA).
TBytes ServerTimeOf(const TWireFrame& frame) {
  EXPECT_EQ(frame.MsgId, 5);
  EXPECT_EQ(frame.Object.size(), 24u);
  if (frame.Object.size() < 10) return {};
  EXPECT_EQ(frame.Object[0], 0xFA);
  EXPECT_EQ(frame.Object[1], 0x2E);
  return TBytes(frame.Object.begin() + 2, frame.Object.begin() + 10);
}

const TBytes kTime1 = {0, 0, 0, 0, 0, 0, 0xF0, 0x3F};    // 1.0
const TBytes kTime2 = {0, 0, 0, 0, 0, 0, 0x00, 0x40};    // 2.0
const TBytes kTime2_5 = {0, 0, 0, 0, 0, 0, 0x04, 0x40};  // 2.5

TEST(ListServerTest, DispatchesByMessageId) {
  TServerThread thread;
  TListServer& server = thread.Server();
  server.SetHandler(4, [&server](TClientConnection& client, uint16_t, TSerializable& object) {
    TDLSMsgHeartbeatAck ack;
    ack.ServerTime = dynamic_cast<TDLSMsgHeartbeat&>(object).SentTime + 1;
    server.Send(client, 5, ack);
  });
  server.SetHandler(
      7, [](TClientConnection&, uint16_t, TSerializable&) { throw Exception("no such list"); });
  thread.Start();

  TTestPeer peer(server.Port());
  ASSERT_TRUE(peer.Send(kHeartbeatFrame));
  std::optional<TWireFrame> ack = peer.ReadFrame();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ServerTimeOf(*ack), kTime2_5);

  // An id without a handler is logged and dropped; the client goes on.
  ASSERT_TRUE(peer.Send(Frame(99, MemoryStreamObject({1}))));
  ASSERT_TRUE(peer.Send(kHeartbeatFrame));
  ack = peer.ReadFrame();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->MsgId, 5);
  EXPECT_NE(thread.Log().find("client 1: msg 99 TSerMemoryStream ignored: no handler"),
            std::string::npos)
      << thread.Log();

  // A handler that fails ends its client only.
  TTestPeer failing(server.Port());
  ASSERT_TRUE(failing.Send(Frame(7, MemoryStreamObject({}))));
  EXPECT_TRUE(failing.WaitClosed());
  EXPECT_NE(thread.Log().find("client 2: closed: exception in the handler of msg 7: no such list"),
            std::string::npos)
      << thread.Log();
  ASSERT_TRUE(peer.Send(kHeartbeatFrame));
  EXPECT_TRUE(peer.ReadFrame());
}

TEST(ListServerTest, SendsToChosenClientsAndFindsSessions) {
  TServerThread thread;
  TListServer& server = thread.Server();
  double count = 0;
  // A heartbeat "logs the client on" and tells every logged-on client how many there were.
  server.SetHandler(4, [&](TClientConnection& client, uint16_t, TSerializable&) {
    client.Session.IsLoggedOn = true;
    client.Session.SessionId = 100 + static_cast<uint32_t>(client.Number());
    TDLSMsgHeartbeatAck ack;
    ack.ServerTime = ++count;
    server.SendToAll(5, ack, [](const TClientConnection& c) { return c.Session.IsLoggedOn; });
  });
  // Message 23 goes to the client of session 101.
  server.SetHandler(23, [&server](TClientConnection&, uint16_t msgId, TSerializable& object) {
    TClientConnection* first = server.FindSession(101);
    ASSERT_NE(first, nullptr);
    server.Send(*first, msgId, object);
  });
  thread.Start();

  TTestPeer first(server.Port());
  TTestPeer second(server.Port());
  ASSERT_TRUE(first.Send(kHeartbeatFrame));
  std::optional<TWireFrame> frame = first.ReadFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(ServerTimeOf(*frame), kTime1);

  // The second was not logged on for the first: its first frame is the second count.
  ASSERT_TRUE(second.Send(kHeartbeatFrame));
  frame = second.ReadFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(ServerTimeOf(*frame), kTime2);
  frame = first.ReadFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(ServerTimeOf(*frame), kTime2);

  const TBytes object = MemoryStreamObject({4, 5, 6});
  ASSERT_TRUE(second.Send(Frame(23, object)));
  frame = first.ReadFrame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->MsgId, 23);
  EXPECT_EQ(frame->Object, object);
}

TEST(ListServerTest, ClosesAClientThatLeavesItsOutputUnread) {
  TListServerOptions options;
  options.Echo = true;
  options.MaxPendingOutput = 256 * 1024;
  TServerThread thread(options);
  thread.Start();
  const uint16_t port = thread.Server().Port();

  TTestPeer reader(port);
  // A small receive window, so the kernel buffers little of what the server queues.
  TTestPeer sleeper(port, 4096);
  const TBytes request = Frame(23, MemoryStreamObject(Incompressible(32000)));
  // 16 MiB at most; the server gives up on the client long before.
  for (int i = 0; i < 512 && sleeper.Send(request); ++i) {
  }
  EXPECT_TRUE(sleeper.WaitClosed());
  EXPECT_NE(thread.Log().find("client 2: closed: "), std::string::npos) << thread.Log();
  EXPECT_NE(thread.Log().find("bytes of output held, more than 262144"), std::string::npos);

  ASSERT_TRUE(reader.Send(kHeartbeatFrame));
  EXPECT_EQ(reader.Read(kHeartbeatFrame.size()), kHeartbeatFrame);
}

// The program with one user, as the demo runs it: connections that do not log on cannot wear it
// down.
class ListServerLogonTest : public ::testing::Test {
 protected:
  ListServerLogonTest() { WriteLogons(data_.Path(), {{1, "alice", "secret"}}); }

  std::unique_ptr<TListServerProcess> Start(const std::vector<std::string>& more = {}) {
    return StartListServer(data_.Path(), more);
  }

  // A logon on a connection of its own; each read waits at most kPeerTimeout.
  static std::unique_ptr<TDLSPeer> LoggedOn(const TListServerProcess& server) {
    return LoggedOnPeer(server.Port(), "alice", "secret");
  }

  static size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  }

  TTempFolder data_;
};

TEST_F(ListServerLogonTest, IdleConnectionsGiveWayToARealLogon) {
  // The full logon time-out: only the connection cap lets the late logon in.
  auto server = Start();
  auto early = LoggedOn(*server);
  std::vector<std::unique_ptr<TTestPeer>> idle;
  for (int i = 0; i < 300; ++i) idle.push_back(std::make_unique<TTestPeer>(server->Port()));
  ASSERT_TRUE(server->WaitForLog("client 301: connected"));

  // Within the time-out the idle ones still hold: the logon answer comes (TDLSPeer waits at most
  // kPeerTimeout, the length of the time-out) because the oldest idle connection gives way.
  auto late = LoggedOn(*server);
  EXPECT_TRUE(idle.front()->WaitClosed());
  EXPECT_TRUE(early->NothingElseArrived());
  EXPECT_TRUE(late->NothingElseArrived());
  const std::string log = server->StderrText();
  const std::string gaveWay = ": closed: not logged on, its place taken by a new connection (" +
                              std::to_string(kMaxClients) + " clients at most)";
  // 1 logged on + 300 idle + 1 late, 256 places: the 46 oldest idle ones went, in order.
  EXPECT_EQ(Count(log, gaveWay), 46u) << log;
  EXPECT_NE(log.find("client 2" + gaveWay), std::string::npos);
  EXPECT_NE(log.find("client 47" + gaveWay), std::string::npos);
  EXPECT_EQ(log.find("client 1: closed"), std::string::npos);
}

TEST_F(ListServerLogonTest, AConnectionNotLoggedOnInTimeIsClosed) {
  // Long enough for the logons below to be answered first on a loaded machine.
  auto server = Start({"--logon-timeout", "5000"});
  auto loggedOn = LoggedOn(*server);
  struct Row {
    const char* name;
    // What the connection does before it falls silent.
    void (*act)(TDLSPeer& peer);
  };
  // clang-format off
  const Row rows[] = {
      {"silent from the start",         [](TDLSPeer&) {}},
      {"half a frame sent",             [](TDLSPeer& peer) {
                                          ASSERT_TRUE(peer.Raw().Send(TBytes(kHeartbeatFrame.begin(),
                                                                             kHeartbeatFrame.begin() + 10)));
                                        }},
      {"logon refused",                 [](TDLSPeer& peer) {
                                          EXPECT_FALSE(peer.Logon("alice", PasswordDigest("guess"))->Success);
                                        }},
      {"logged off by a refused logon", [](TDLSPeer& peer) {
                                          EXPECT_TRUE(peer.Logon("alice", PasswordDigest("secret"))->Success);
                                          EXPECT_FALSE(peer.Logon("alice", PasswordDigest("guess"))->Success);
                                        }},
  };
  // clang-format on
  std::vector<std::unique_ptr<TDLSPeer>> peers;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    peers.push_back(std::make_unique<TDLSPeer>(server->Port()));
    row.act(*peers.back());
  }
  for (size_t i = 0; i < peers.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_TRUE(peers[i]->Raw().WaitClosed());
    EXPECT_TRUE(server->WaitForLog("client " + std::to_string(i + 2) +
                                   ": closed: not logged on within 5000 ms"));
  }
  // A logged-on connection has no deadline, and a new one logs on as ever.
  EXPECT_TRUE(loggedOn->NothingElseArrived());
  EXPECT_TRUE(LoggedOn(*server)->NothingElseArrived());
}

TEST_F(ListServerLogonTest, BeforeLogonAFrameCarries64KiBAtMost) {
  auto server = Start();
  struct Row {
    const char* name;
    bool logOnFirst;
    TBytes bytes;
    const char* closedFor;  // "" when the connection stays
  };
  // Frame's Length is 8 + the payload of a memory stream.
  // clang-format off
  const Row rows[] = {
      {"64 KiB before logon",          false, Frame(99, MemoryStreamObject(TBytes(65528, 1))),  ""},
      {"a byte more before logon",     false, Frame(99, MemoryStreamObject(TBytes(65529, 1))),
                                              "frame length 65537 is outside 4 to 65536 before logon"},
      {"64 MiB announced before logon", false, {0x00, 0x00, 0x00, 0x04, 0x63, 0x00},
                                              "frame length 67108864 is outside 4 to 65536 before logon"},
      {"an envelope past 64 KiB before logon", false,
                                              Frame(kEnvelopeMsgId, EnvelopeObject(99, MemoryStreamObject(TBytes(65531, 0)))),
                                              "msg 12044 does not decode before logon: envelope announces 65537 bytes, more than 65536"},
      {"1 MiB after logon",            true,  Frame(99, MemoryStreamObject(Incompressible(1 << 20))), ""},
      {"an envelope of 1 MiB after logon", true,
                                              Frame(kEnvelopeMsgId, EnvelopeObject(99, MemoryStreamObject(TBytes(1 << 20, 0)))), ""},
  };
  // clang-format on
  int client = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ++client;
    TDLSPeer peer(server->Port());
    if (row.logOnFirst) {
      ASSERT_TRUE(peer.Logon("alice", PasswordDigest("secret"))->Success);
    }
    ASSERT_TRUE(peer.Raw().Send(row.bytes));
    if (*row.closedFor != '\0') {
      EXPECT_TRUE(peer.Raw().WaitClosed());
      EXPECT_TRUE(
          server->WaitForLog("client " + std::to_string(client) + ": closed: " + row.closedFor));
    } else if (row.logOnFirst) {
      EXPECT_TRUE(peer.NothingElseArrived());
    } else {
      EXPECT_TRUE(peer.Logon("alice", PasswordDigest("secret"))->Success);
    }
  }
}

// The load the soak program bench/soak_prelogon.cpp measures the server's memory under: each
// connection is closed at its first four bytes, whatever it goes on sending.
TEST_F(ListServerLogonTest, FiftyConnectionsAnnouncing64MiBAreClosedAtOnce) {
  auto server = Start();
  auto loggedOn = LoggedOn(*server);
  const TBytes announce = {0x00, 0x00, 0x00, 0x04};
  const TBytes filler = Incompressible(64 << 10);
  std::vector<std::unique_ptr<TTestPeer>> peers;
  for (int i = 0; i < 50; ++i) {
    peers.push_back(std::make_unique<TTestPeer>(server->Port()));
    ASSERT_TRUE(peers.back()->Send(announce));
  }
  for (auto& peer : peers) {
    // The server may close before or while the filler arrives; either way the send ends.
    peer->Send(filler);
    EXPECT_TRUE(peer->WaitClosed());
  }
  EXPECT_EQ(Count(server->StderrText(), "is outside 4 to 65536 before logon"), 50u);
  EXPECT_TRUE(loggedOn->NothingElseArrived());
}

// The server envelopes by its own threshold. The client's, set in the same process to a value
// that would decide every row the other way but one, does not move it.
TEST(ListServerTest, EnvelopesAboveItsOwnThresholdWhateverTheClientsIs) {
  struct Row {
    const char* name;
    int threshold;
    size_t payload;  // nominal size of the object: 20 + payload
    bool enveloped;
  };
  // clang-format off
  const Row rows[] = {
      {"0 sends 200 kB plain",     0,     200000,  false},
      {"20, nominal 20 plain",     20,    0,       false},
      {"20, nominal 21 enveloped", 20,    1,       true},
      {"1000, nominal 1000 plain", 1000,  980,     false},
      {"1000, nominal 1001",       1000,  981,     true},
  };
  // clang-format on
  const struct TRestore {
    int saved = CompressionThreshold;
    ~TRestore() { CompressionThreshold = saved; }
  } restore;
  CompressionThreshold = 500;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TListServerOptions options;
    options.Echo = true;
    options.CompressionThreshold = row.threshold;
    TServerThread thread(options);
    thread.Start();
    TTestPeer peer(thread.Server().Port());
    const TBytes object = MemoryStreamObject(Incompressible(row.payload));
    ASSERT_TRUE(peer.Send(Frame(23, object)));
    const std::optional<TWireFrame> answer = peer.ReadFrame();
    ASSERT_TRUE(answer);
    if (!row.enveloped) {
      EXPECT_EQ(answer->MsgId, 23);
      EXPECT_EQ(answer->Object, object);
      continue;
    }
    EXPECT_EQ(answer->MsgId, kEnvelopeMsgId);
    const std::optional<TWireEnvelope> envelope = ParseEnvelope(answer->Object);
    ASSERT_TRUE(envelope);
    EXPECT_EQ(envelope->MsgId, 23u);
    EXPECT_EQ(Inflate(envelope->Compressed, object.size()), object);
  }
  EXPECT_EQ(TListServerOptions().CompressionThreshold, kDefaultCompressionThreshold);
}

}  // namespace
