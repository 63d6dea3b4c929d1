// The socket that speaks frames, over loopback or fed bytes directly: a large message sent
// compressed and dispatched under its inner id, hostile frames that close the connection with one
// report and one log line, the heartbeat's golden frame read in any split, an envelope bomb or a
// wrong size hint, envelopes expanded on the reader in their place among plain frames (across a
// reconnect, and from a replaced socket), and the traffic log line of each message sent.
#include <gtest/gtest.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QTest>
#include <algorithm>
#include <thread>

#include "framework/protocol/DListDefs.h"
#include "framework/transport/TCPSerializableSocket.h"
#include "tests/framework/transport/TransportTestSupport.h"
#include "tests/testsupport/LoopbackSession.h"
#include "tests/testsupport/TestRecords.h"

namespace {

// Message 4, a TDLSMsgHeartbeat, worked out by hand: Length 26 (the message id's 2 bytes, the class
// id's 2, SentTime's 8, SYSTEM_DateTime's 8, SYSTEM_UserID's 4, two Booleans of 1), MsgId 4,
// class id 12025 (0x2EF9), SentTime 1.5 (the double 0x3FF8000000000000), SYSTEM_DateTime 0,
// SYSTEM_UserID 7, SYSTEM_IsArchived False, SYSTEM_IsDeleted True; little-endian throughout.
// clang-format off
const Bytes kHeartbeatFrame = {
    0x1A, 0x00, 0x00, 0x00,  0x04, 0x00,  0xF9, 0x2E,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x07, 0x00, 0x00, 0x00,  0x00,  0x01};
// clang-format on

class TCPSerializableSocketTest : public TPeerTest {};

// The frame of an envelope for message 7 that announces 24 bytes and holds one byte more than
// any frame may expand to, of zeros: a few dozen KiB compressed.
Bytes BombFrame() {
  const Bytes zeros(kMaxFrameLength + 1, 0);
  Bytes packed(compressBound(zeros.size()));
  uLongf packedSize = packed.size();
  compress2(packed.data(), &packedSize, zeros.data(), zeros.size(), 1);
  TMsgEnvelope bomb;
  bomb.MsgId = 7;
  bomb.OriginalSize = 24;
  bomb.CompressedData.As()->Stream.Write(packed.data(), packedSize);
  return FrameBytes(kEnvelopeMsgId, bomb);
}

TEST_F(TCPSerializableSocketTest, CompressesAboveTheThresholdAndDispatchesUnderTheInnerId) {
  TRecordingClient client;
  Connect(client);
  auto at = StreamOfSize(80);     // MemorySize 100: plain
  auto above = StreamOfSize(81);  // MemorySize 101: envelope
  ASSERT_EQ(at->MemorySize(), 100);
  ASSERT_GT(client.SendMsg(7, *at), 0);
  ASSERT_GT(client.SendMsg(7, *above), 0);
  const Bytes plainFrame = FrameBytes(7, *at);
  const Bytes sent = peer_.WaitForBytes(plainFrame.size() + 6, kWait);
  ASSERT_GT(sent.size(), plainFrame.size() + 6);
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + plainFrame.size()), plainFrame);
  // The envelope frame: Length = N + 32, message id 12044, class id 12044.
  const uint8_t* envelope = sent.data() + plainFrame.size();
  uint32_t length, n;
  std::memcpy(&length, envelope, 4);
  std::memcpy(&n, envelope + 10, 4);
  EXPECT_EQ(envelope[4] | envelope[5] << 8, 12044);
  EXPECT_EQ(envelope[6] | envelope[7] << 8, 12044);
  EXPECT_EQ(length, n + 32);
  EXPECT_EQ(sent.size(), plainFrame.size() + 4 + length);

  // Sent back, the envelope reaches dispatch under the inner id, expanded.
  peer_.Send(Bytes(sent.begin() + plainFrame.size(), sent.end()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.received.size() == 1; }, kWaitMs));
  EXPECT_EQ(client.received[0].msgId, 7);
  EXPECT_TRUE(client.received[0].obj->IsEqual(*above));
}

// Each hostile frame from a bare loopback server ends the connection with one report, and the
// client's log and its last disconnect reason say why, the way a user can act on.
TEST_F(TCPSerializableSocketTest, HostileFramesCloseTheConnectionAndTheClientSaysWhy) {
  TTestFlagRecord record;
  Bytes truncated = FrameBytes(3, record);
  truncated.resize(truncated.size() - 5);
  truncated[0] -= 5;  // a Length that matches the shortened body: the object itself is cut
  Bytes junk(16u << 20);
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 37 + 11);
  // clang-format off
  const struct { const char* name; Bytes bytes; const char* reason; } cases[] = {
    {"length 0",          RawFrame(0, {}),                "Frame length 0 is outside 4 to 67108864"},
    {"length 1",          RawFrame(1, {1}),               "Frame length 1 is outside 4 to 67108864"},
    {"length 2",          RawFrame(2, {23, 0}),           "Frame length 2 is outside 4 to 67108864"},
    {"length 3",          RawFrame(3, {1, 0, 1}),         "Frame length 3 is outside 4 to 67108864"},
    {"length 0xFFFFFFFF", RawFrame(-1, {1, 0, 1, 0}),     "Frame length 4294967295 is outside 4 to 67108864"},
    {"over the cap",      RawFrame(int32_t(kMaxFrameLength) + 1, {1, 0, 1, 0}),
                                                          "Frame length 67108865 is outside 4 to 67108864"},
    {"truncated object",  truncated,                      "message 3 does not decode: Stream read beyond its end: the object is truncated"},
    {"class 9999",        RawFrame(4, {23, 0, 0x0F, 0x27}), "message 23 does not decode: Unknown ClassId: 9999"},
    {"class id 0",        RawFrame(4, {3, 0, 0, 0}),      "message 3 does not decode: Illegal ClassId 0"},
    {"16 MiB of junk",    junk,                           "Frame length 2052403211 is outside 4 to 67108864"},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TRawPeer peer;
    TRecordingClient client;
    client.ConnectTo(peer.Port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.IsConnected; }, kWaitMs));
    peer.WaitForAccepted(1, kWait);
    // Sent from a thread of its own: more bytes than the sockets buffer block the sender until
    // the client closes, and the client closes on this (the GUI) thread.
    std::thread sender([&] { peer.Send(row.bytes); });
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.downReports == 1; }, kWaitMs));
    EXPECT_TRUE(peer.WaitForClose(kWait));
    peer.CloseClient();  // ends a send still blocked, should the client not have closed
    sender.join();
    EXPECT_TRUE(HoldsFor([&] { return client.downReports == 1 && client.received.empty(); }))
        << client.downReports << " down, " << client.received.size() << " received";
    EXPECT_EQ(client.LastDisconnectReason.rfind(row.reason, 0), 0u) << client.LastDisconnectReason;
    ASSERT_EQ(client.logLines.size(), 1u) << ::testing::PrintToString(client.logLines);
    EXPECT_EQ(client.logLines[0].rfind(std::string("Connection closed: ") + row.reason, 0), 0u)
        << client.logLines[0];
  }
}

// The same fault again and again is written once, then counted; the last reason says how often.
TEST_F(TCPSerializableSocketTest, TheSameDropAgainIsCountedNotWrittenAgain) {
  TRecordingClient client;
  client.ReconnectDelayMs = 1;
  for (int round = 1; round <= 12; ++round) {
    SCOPED_TRACE(round);
    TRawPeer peer;
    client.ConnectTo(peer.Port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.IsConnected; }, kWaitMs));
    ASSERT_TRUE(peer.WaitForAccepted(1, kWait));
    peer.Send(RawFrame(2, {23, 0}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.downReports == round; }, kWaitMs));
    client.Socket.reset();
  }
  EXPECT_EQ(client.logLines, (std::vector<std::string>{
                                 "Connection closed: Frame length 2 is outside 4 to 67108864",
                                 "Connection closed: Frame length # is outside # to #: 10 more"}));
  EXPECT_EQ(client.LastDisconnectReason, "Frame length 2 is outside 4 to 67108864 (12 times)");
  client.TellRepeatedProblems();
  EXPECT_EQ(client.logLines.back(), "Connection closed: Frame length # is outside # to #: 1 more");
}

TEST_F(TCPSerializableSocketTest, ABadFrameLengthIsLoggedInOneLineNamingIt) {
  // clang-format off
  const struct { int32_t length; const char* logged; } cases[] = {
    {0,                               "Frame length 0 "},
    {3,                               "Frame length 3 "},
    {-1,                              "Frame length 4294967295 "},
    {int32_t(kMaxFrameLength) + 1,    "Frame length 67108865 "},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.length);
    TSocketLog log;
    TRawPeer peer;
    TRecordingClient client;
    client.ConnectTo(peer.Port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.IsConnected; }, kWaitMs));
    ASSERT_TRUE(peer.WaitForAccepted(1, kWait));
    peer.Send(RawFrame(row.length, {1, 0, 1, 0}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.downReports == 1; }, kWaitMs));
    client.Socket.reset();  // joins the threads: nothing more can be logged
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_NE(lines[0].find(row.logged), std::string::npos) << lines[0];
  }
}

TEST_F(TCPSerializableSocketTest, TheHeartbeatFrameIsReadByteByByteOrInOnePiece) {
  TDLSMsgHeartbeat heartbeat;
  heartbeat.SentTime = 1.5;
  heartbeat.SYSTEM_UserID = 7;
  heartbeat.SYSTEM_IsDeleted = true;
  EXPECT_EQ(FrameBytes(4, heartbeat), kHeartbeatFrame);

  for (const size_t chunk : {size_t(1), kHeartbeatFrame.size()}) {
    SCOPED_TRACE(chunk);
    TRecordingClient client;
    client.UseCompression = true;
    TProbeSocket& socket = InstallProbe(client);
    for (size_t pos = 0; pos < kHeartbeatFrame.size(); pos += chunk) {
      socket.Feed(kHeartbeatFrame.data() + pos, std::min(chunk, kHeartbeatFrame.size() - pos));
      QCoreApplication::sendPostedEvents();
      // Every proper prefix leaves the reader waiting, with nothing dispatched.
      if (pos + chunk < kHeartbeatFrame.size()) {
        EXPECT_TRUE(client.received.empty()) << pos;
      }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.received.size() == 1; }, kWaitMs));
    EXPECT_EQ(client.received[0].msgId, 4);
    EXPECT_EQ(client.received[0].obj->ClassId(), TDLSMsgHeartbeat::kClassId);
    EXPECT_TRUE(client.received[0].obj->IsEqual(heartbeat));
  }
}

// A burst of small frames: message i is a stream of 4 + i % 11 bytes (i itself, then filler)
// under id 7 + i % 3, so a frame lost, repeated, reordered or cut short shows.
struct TBurst {
  std::vector<std::unique_ptr<TSerMemoryStream>> objects;
  Bytes bytes;
};

TBurst BurstOf(int count, int first = 0) {
  TBurst burst;
  for (int i = first; i < first + count; ++i) {
    auto obj = std::make_unique<TSerMemoryStream>();
    obj->Stream.Write(&i, sizeof i);
    for (int k = 0; k < i % 11; ++k) {
      const uint8_t b = static_cast<uint8_t>(i + k);
      obj->Stream.Write(&b, 1);
    }
    const Bytes frame = FrameBytes(static_cast<uint16_t>(7 + i % 3), *obj);
    burst.bytes.insert(burst.bytes.end(), frame.begin(), frame.end());
    burst.objects.push_back(std::move(obj));
  }
  return burst;
}

// Whether received[from...] holds the burst's messages, each once, whole and in order.
void ExpectBurst(const std::vector<TRecordingClient::TReceived>& received, size_t from,
                 const TBurst& burst, int first) {
  ASSERT_EQ(received.size() - from, burst.objects.size());
  for (size_t k = 0; k < burst.objects.size(); ++k) {
    const int i = first + static_cast<int>(k);
    const TRecordingClient::TReceived& got = received[from + k];
    ASSERT_EQ(got.msgId, 7 + i % 3) << "message " << i;
    ASSERT_TRUE(got.obj->IsEqual(*burst.objects[k])) << "message " << i;
  }
}

// More small frames than one batch of posts holds, handed to the reader in one piece, byte by
// byte, in pieces that cut headers and bodies anywhere, and in pieces ending on a frame's end:
// each message reaches dispatch once, whole and in order, and nothing after the last.
TEST_F(TCPSerializableSocketTest, SmallFramesInBatchesArriveWholeInOrderAndOnce) {
  const int count = static_cast<int>(2 * QMTCPClientSocket::kMaxPostBatch + 3);
  const TBurst burst = BurstOf(count);
  const size_t frameOfFive = FrameBytes(7, *BurstOf(1, 5).objects[0]).size();
  // clang-format off
  const struct { const char* name; size_t piece; } cases[] = {
    {"one piece",                   burst.bytes.size()},
    {"byte by byte",                1},
    {"pieces of 7",                 7},
    {"pieces of 4093",              4093},
    {"pieces of one frame's size",  frameOfFive},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TRecordingClient client;
    client.UseCompression = false;
    TProbeSocket& socket = InstallProbe(client);
    for (size_t pos = 0; pos < burst.bytes.size(); pos += row.piece) {
      socket.Feed(burst.bytes.data() + pos, std::min(row.piece, burst.bytes.size() - pos));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.received.size() >= size_t(count); }, kWaitMs));
    QCoreApplication::processEvents();
    ExpectBurst(client.received, 0, burst, 0);
  }
}

// A handler that runs a nested event loop (a modal wait) at message nestAt has the messages after
// its own dispatched inside that loop, in order, across the end of their batch; one whose handler
// raises at throwAt is dropped alone; and the connection's end, reported after the last message,
// is handled after every one of them.
TEST_F(TCPSerializableSocketTest, ANestedLoopInAHandlerGoesOnWithTheBatchInOrder) {
  class TNestingClient : public TRecordingClient {
   public:
    size_t nestAt = 0;
    size_t throwAt = 0;
    size_t until = 0;
    size_t receivedAtDown = 0;
    bool nestedSawAll = false;
    void MessageReceived(uint16_t msgId, TSerializable* msg) override {
      const size_t index = received.size();
      TRecordingClient::MessageReceived(msgId, msg);
      if (index == throwAt) throw Exception("refused message " + std::to_string(index));
      if (index == nestAt) {
        nestedSawAll = QTest::qWaitFor([&] { return received.size() >= until; }, kWaitMs);
      }
    }
    void ClientConnDown() override {
      receivedAtDown = received.size();
      TRecordingClient::ClientConnDown();
    }
  };
  const size_t batch = QMTCPClientSocket::kMaxPostBatch;
  const int count = static_cast<int>(2 * batch + 3);
  const TBurst burst = BurstOf(count);
  // clang-format off
  const struct { const char* name; size_t nestAt; size_t throwAt; bool endReported; } cases[] = {
    {"early in the first batch",            5,         batch + 2, true},
    {"at the first batch's last",           batch - 1, batch,     true},
    {"raising inside the nested loop",      0,         7,         true},
    {"in the last batch, its end after it", 2 * batch, 3,         true},
    {"in the last batch, nothing after it", 2 * batch, 3,         false},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    appErrors_.clear();
    TNestingClient client;
    client.UseCompression = false;
    client.nestAt = row.nestAt;
    client.throwAt = row.throwAt;
    client.until = size_t(count);
    TProbeSocket& socket = InstallProbe(client);
    socket.Feed(burst.bytes.data(), burst.bytes.size());
    if (row.endReported) {
      client.WindowHandle()->Post(
          WM_TCPSOCKETDISCONNECT,
          std::make_unique<TSocketReport>(socket.ConnectionId, "the server closed the connection"));
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return client.received.size() >= size_t(count) &&
                 client.downReports == (row.endReported ? 1 : 0);
        },
        kWaitMs));
    QCoreApplication::processEvents();
    EXPECT_TRUE(client.nestedSawAll);
    if (row.endReported) {
      EXPECT_EQ(client.receivedAtDown, size_t(count));
    }
    ExpectBurst(client.received, 0, burst, 0);
    EXPECT_EQ(appErrors_,
              std::vector<std::string>{"refused message " + std::to_string(row.throwAt)});
  }
}

// Bursts over a real connection, cut into writes of any size, then the peer's close: every
// message of the first connection is dispatched before its end is, and a reconnected client
// receives the next burst as whole, each message once.
TEST_F(TCPSerializableSocketTest, BurstsOverAConnectionAndItsSuccessorArriveBeforeItsEnd) {
  class TEndWatchingClient : public TRecordingClient {
   public:
    size_t receivedAtDown = 0;
    void ClientConnDown() override {
      receivedAtDown = received.size();
      TRecordingClient::ClientConnDown();
    }
  };
  const int count = static_cast<int>(3 * QMTCPClientSocket::kMaxPostBatch);
  const TBurst first = BurstOf(count);
  const TBurst second = BurstOf(count, count);
  TEndWatchingClient client;
  client.ReconnectDelayMs = 1;
  client.ConnectRetryMs = 10;
  Connect(client, false);
  // Writes of 1 to 4 KiB and a few bytes more, so that frames straddle the receives.
  for (size_t pos = 0, n = 0; pos < first.bytes.size(); pos += n) {
    n = std::min(first.bytes.size() - pos, size_t{1021} * (1 + pos % 4) + pos % 13);
    peer_.Send(Bytes(first.bytes.begin() + pos, first.bytes.begin() + pos + n));
  }
  peer_.CloseClient();
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.downReports == 1; }, kWaitMs));
  EXPECT_EQ(client.receivedAtDown, size_t(count));
  ExpectBurst(client.received, 0, first, 0);

  client.Connect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.IsConnected; }, kWaitMs));
  ASSERT_TRUE(peer_.WaitForAccepted(2, kWait));
  peer_.Send(second.bytes);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return client.received.size() >= size_t(2 * count); }, kWaitMs));
  QCoreApplication::processEvents();
  ExpectBurst(client.received, size_t(count), second, count);
  EXPECT_EQ(client.downReports, 1);
}

// An envelope is expanded no further than the size it announces: a bomb, or a message larger
// than its envelope says, is refused at that size; one that says more than it holds still
// arrives. Bytes after an object are ignored. Each is said in the client's log and the
// connection stays.
TEST_F(TCPSerializableSocketTest, ABadEnvelopeOrExtraBytesAreNamedAndTheConnectionStays) {
  TRecordingClient client;
  Connect(client);
  peer_.Send(BombFrame());
  ASSERT_TRUE(QTest::qWaitFor([&] { return appErrors_.size() == 1; }, kWaitMs));
  EXPECT_EQ(appErrors_[0], "Expanded message exceeds 24 bytes");

  auto inner = StreamOfSize(300);
  auto understated = MakeEnvelope(9, *inner);
  static_cast<TMsgEnvelope&>(*understated).OriginalSize = 3;
  peer_.Send(FrameBytes(kEnvelopeMsgId, *understated));
  ASSERT_TRUE(QTest::qWaitFor([&] { return appErrors_.size() == 2; }, kWaitMs));
  EXPECT_EQ(appErrors_[1], "Expanded message exceeds 3 bytes");

  auto overstated = MakeEnvelope(9, *inner);
  static_cast<TMsgEnvelope&>(*overstated).OriginalSize = 100000;
  peer_.Send(FrameBytes(kEnvelopeMsgId, *overstated));
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.received.size() == 1; }, kWaitMs));
  EXPECT_EQ(client.received[0].msgId, 9);
  EXPECT_TRUE(client.received[0].obj->IsEqual(*inner));

  Bytes extra = FrameBytes(7, *inner);
  extra.insert(extra.end(), {1, 2, 3});
  const uint32_t length = static_cast<uint32_t>(extra.size() - 4);
  std::memcpy(extra.data(), &length, 4);
  peer_.Send(extra);
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.received.size() == 2; }, kWaitMs));
  EXPECT_TRUE(client.received[1].obj->IsEqual(*inner));

  EXPECT_TRUE(client.IsConnected);
  EXPECT_EQ(client.downReports, 0);
  EXPECT_EQ(client.logLines,
            (std::vector<std::string>{"Message 12044 dropped: Expanded message exceeds 24 bytes",
                                      "Message 7: 3 bytes after its object ignored"}))
      << "the second refusal is of the same kind as the first and only counted";
}

// Plain frames, envelopes and a bad envelope, written in pieces that cut frames anywhere, over a
// connection and its successor: every envelope reaches the GUI thread expanded by the reader, every
// good message is dispatched once, whole and in its place, and the bad envelope drops only itself,
// with its log line, while the connection stays.
TEST_F(TCPSerializableSocketTest, EnvelopesExpandedOnTheReaderArriveInOrderAmongPlainFrames) {
  const auto first = StreamOfSize(40);
  const auto second = StreamOfSize(5000);
  const auto third = StreamOfSize(7);
  const auto packed = StreamOfSize(300000);
  const auto packedToo = StreamOfSize(150);
  Bytes bytes;
  for (const Bytes& frame :
       {FrameBytes(7, *first), FrameBytes(kEnvelopeMsgId, *MakeEnvelope(9, *packed)),
        FrameBytes(8, *second), BombFrame(), FrameBytes(7, *third),
        FrameBytes(kEnvelopeMsgId, *MakeEnvelope(10, *packedToo))}) {
    bytes.insert(bytes.end(), frame.begin(), frame.end());
  }
  const std::vector<std::pair<uint16_t, const TSerMemoryStream*>> expected = {
      {7, first.get()},
      {9, packed.get()},
      {8, second.get()},
      {7, third.get()},
      {10, packedToo.get()}};
  TEnvelopeWatchingClient client;
  client.ReconnectDelayMs = 1;
  client.ConnectRetryMs = 10;
  Connect(client);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    const size_t from = client.received.size();
    for (size_t pos = 0, n = 0; pos < bytes.size(); pos += n) {
      n = std::min(bytes.size() - pos, size_t{7919} * (1 + pos % 5) + pos % 17);
      peer_.Send(Bytes(bytes.begin() + pos, bytes.begin() + pos + n));
    }
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return client.received.size() >= from + expected.size(); }, kWaitMs));
    QCoreApplication::processEvents();
    ASSERT_EQ(client.received.size() - from, expected.size());
    for (size_t k = 0; k < expected.size(); ++k) {
      EXPECT_EQ(client.received[from + k].msgId, expected[k].first) << k;
      EXPECT_TRUE(client.received[from + k].obj->IsEqual(*expected[k].second)) << k;
    }
    EXPECT_EQ(client.expandedOnArrival, 3 * (round + 1));
    EXPECT_EQ(client.unexpandedOnArrival, 0);
    ASSERT_EQ(appErrors_.size(), size_t(round + 1));
    EXPECT_EQ(appErrors_.back(), "Expanded message exceeds 24 bytes");
    EXPECT_TRUE(client.IsConnected);
    EXPECT_EQ(client.downReports, round);
    // The next round over a new connection.
    peer_.CloseClient();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.downReports == round + 1; }, kWaitMs));
    client.Connect();
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.IsConnected; }, kWaitMs));
    ASSERT_TRUE(peer_.WaitForAccepted(round + 2, kWait));
  }
  EXPECT_EQ(client.logLines.front(), "Message 12044 dropped: Expanded message exceeds 24 bytes");
  EXPECT_EQ(std::count(client.fromReplaced.begin(), client.fromReplaced.end(), true), 0);
}

// An envelope that a socket has expanded on its reader and not yet handed over when Connect
// replaces that socket is dispatched all the same, marked as the replaced socket's, before
// anything of the next.
TEST_F(TCPSerializableSocketTest, AnEnvelopeOfAReplacedSocketIsDispatchedAsItsOwn) {
  TEnvelopeWatchingClient client;
  client.ReconnectDelayMs = 1;
  Connect(client);
  const auto packed = StreamOfSize(200000);
  const Bytes frame = FrameBytes(kEnvelopeMsgId, *MakeEnvelope(9, *packed));
  peer_.Send(frame);
  // The reader takes the frame in while the GUI thread serves nothing.
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  while (client.Socket->BytesReceived() < frame.size() &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_EQ(client.Socket->BytesReceived(), frame.size());
  client.Connect();  // joins the old reader: its message is posted by now
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.received.size() == 1; }, kWaitMs));
  EXPECT_EQ(client.received[0].msgId, 9);
  EXPECT_TRUE(client.received[0].obj->IsEqual(*packed));
  EXPECT_EQ(client.fromReplaced, std::vector<bool>{true});
  EXPECT_EQ(client.expandedOnArrival, 1);
  EXPECT_FALSE(client.CurrentMessageFromReplacedSocket);
}

// Where an envelope is expanded follows the switches: the reader expands it when its socket was
// made with compression on; the GUI thread when compression was turned on after; with compression
// off it is dispatched as it came, an envelope under 12044.
TEST_F(TCPSerializableSocketTest, AnEnvelopeIsExpandedWhereTheSwitchesSay) {
  const auto packed = StreamOfSize(3000);
  const Bytes frame = FrameBytes(kEnvelopeMsgId, *MakeEnvelope(9, *packed));
  // clang-format off
  const struct { const char* name; bool socketExpands; bool clientExpands; uint16_t msgId; int onReader; } cases[] = {
    {"on the reader",          true,  true,  9,              1},
    {"on the GUI thread",      false, true,  9,              0},
    {"not at all",             false, false, kEnvelopeMsgId, 0},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TEnvelopeWatchingClient client;
    client.UseCompression = row.socketExpands;
    TProbeSocket& socket = InstallProbe(client);
    client.UseCompression = row.clientExpands;
    socket.Feed(frame.data(), frame.size());
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.received.size() == 1; }, kWaitMs));
    EXPECT_EQ(client.received[0].msgId, row.msgId);
    EXPECT_EQ(client.expandedOnArrival, row.onReader);
    if (row.msgId == 9) {
      EXPECT_TRUE(client.received[0].obj->IsEqual(*packed));
    } else {
      EXPECT_EQ(client.received[0].obj->ClassId(), TMsgEnvelope::kClassId);
    }
    EXPECT_TRUE(client.logLines.empty()) << ::testing::PrintToString(client.logLines);
  }
}

// Each message sent is logged with its id and its object's class or, for an element notice, its
// element's (a wrapper's with its list id); the heartbeat, its answer and the event-log entry are
// never logged, nor is an event-log entry under any id. The socket is not connected: every send
// answers -1, and is logged all the same.
TEST(TCPSerializableSocketLog, NamesWhatIsSentAndLeavesTheQuietMessagesOut) {
  TTestFlagRecord record;
  TDLSGlobalEventLogEntry entry;
  TDLSMsgAddDListElem request;
  request.Elem.Reset(record.Clone());
  TDLSMsgDListElemAdded added;
  added.Elem.Reset(record.Clone());
  TDLSMsgDListElemUpdated wrapped;
  wrapped.Elem.Reset(TDListElemWrapper::Wrap(record, 1, 12000, 5));
  TDLSMsgDListElemAdded addedEntry;
  addedEntry.Elem.Reset(entry.Clone());
  // clang-format off
  const struct { const char* name; uint16_t msgId; const TSerializable& obj; const char* logged; } cases[] = {
    {"a record",                  7,   record,     "-1 Sent MsgID : 7, ClassID : 60000, ClassName : TTestFlagRecord"},
    {"an add request",            6,   request,    "-1 Sent MsgID : 6, ClassID : 12006, ClassName : TDLSMsgAddDListElem"},
    {"an element added",          11,  added,      "-1 Sent MsgID : 11, ClassID : 60000, ClassName : TTestFlagRecord"},
    {"a wrapped element updated", 12,  wrapped,    "-1 Sent MsgID : 12, ClassID : 12027, ClassName : TDListElemWrapper, 12000"},
    {"no notice under 11",        11,  record,     "-1 Sent MsgID : 11, ClassID : 60000, ClassName : TTestFlagRecord"},
    {"an event-log element",      11,  addedEntry, nullptr},
    {"an event-log entry",        20,  entry,      nullptr},
    {"the heartbeat",             4,   record,     nullptr},
    {"the heartbeat answer",      5,   record,     nullptr},
    {"the event-log message",     16,  record,     nullptr},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TSocketLog log;
    QMTCPSerializableSocket socket;
    EXPECT_EQ(socket.SendObject(row.msgId, row.obj), -1);
    const std::vector<std::string> lines = log.PostedLines();
    if (row.logged == nullptr) {
      EXPECT_TRUE(lines.empty()) << ::testing::PrintToString(lines);
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{row.logged});
    }
  }
}

}  // namespace
