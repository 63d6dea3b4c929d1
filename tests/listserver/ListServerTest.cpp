// TListServer in the test process, on its own thread, with handlers and limits of the test's
// choosing, seen from plain loopback sockets.
#include <gtest/gtest.h>

#include <string>

#include "framework/DListDefs.h"
#include "framework/TCPSerializableSocket.h"
#include "tests/listserver/ServerThread.h"
#include "tests/listserver/TestPeer.h"
#include "tools/listserver/ListServer.h"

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
  EXPECT_NE(thread.Log().find("bytes of output pending, more than 262144"), std::string::npos);

  ASSERT_TRUE(reader.Send(kHeartbeatFrame));
  EXPECT_EQ(reader.Read(kHeartbeatFrame.size()), kHeartbeatFrame);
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
