// The client's connection end to end over loopback: frames, compression, hostile input,
// connection ids, reconnection and the registry settings.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "framework/CommControl.h"
#include "framework/Compression.h"
#include "framework/DListDefs.h"
#include "framework/Frame.h"
#include "framework/XLogger.h"
#include "platform/AppException.h"
#include "tests/framework/RawPeer.h"
#include "tests/testsupport/TestCa.h"
#include "tests/testsupport/TestRecords.h"
#include "tests/testsupport/TestTlsServer.h"

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// Upper bound for waits on the raw peer. A wait ends as soon as its condition holds, so a passing
// test rarely comes near it.
constexpr auto kWait = 5000ms;

// The complete frame as the encoder builds it: the Length starts at byte 0, the message id at byte
// 4 and the object's class id at byte 6.
Bytes FrameBytes(uint16_t msgId, const TSerializable& obj) {
  return EncodeFrame(msgId, obj)->Bytes();
}

// Length is written as given, whatever the body's size, so a test can announce a negative,
// oversized or unfinished frame. The body has to bring its own message id: {1, 0, 1, 0} is message
// id 1 followed by class id 1.
Bytes RawFrame(int32_t length, Bytes body) {
  Bytes out(4 + body.size());
  std::memcpy(out.data(), &length, 4);
  std::copy(body.begin(), body.end(), out.begin() + 4);
  return out;
}

// Byte i holds i * 7 modulo 256, so neighbouring bytes differ and lost or shifted data shows in a
// comparison. Byte 37, for example, is 259 - 256 = 3.
std::unique_ptr<TSerMemoryStream> StreamOfSize(size_t size) {
  auto s = std::make_unique<TSerMemoryStream>();
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = static_cast<uint8_t>(i * 7);
    s->Stream.Write(&b, 1);
  }
  return s;
}

// Notes each report and then passes it on to TClient, whose own handling stays in force; messages
// alone stop here. The fields need no lock because reports arrive through the event queue, which
// the tests drain with qWaitFor or sendPostedEvents.
class TRecordingClient : public TClient {
 public:
  struct TReceived {
    uint16_t msgId;
    std::unique_ptr<TSerializable> obj;
  };
  std::vector<TReceived> received;
  int connectedReports = 0;
  int downReports = 0;
  std::vector<TConnectFailure> failures;

  void MessageReceived(uint16_t msgId, TSerializable* msg) override {
    // The clone can be examined after the callback has returned, whatever becomes of msg.
    received.push_back({msgId, msg->Clone()});
  }
  void Connected() override {
    ++connectedReports;
    TClient::Connected();
  }
  void ClientConnDown() override {
    ++downReports;
    TClient::ClientConnDown();
  }
  void ConnectFailed(const TConnectFailure& failure) override {
    failures.push_back(failure);
    TClient::ConnectFailed(failure);
  }
  void ConnectTo(uint16_t port) {
    PrimaryHostName = "127.0.0.1";
    PrimaryHostPort = port;
    // The settings above must be in place before this call, which opens the socket from them.
    // Method 0 gives a plain connection, method 1 one under TLS.
    PrimaryConnectionMethod = 0;
    Connect();
  }
};

// The client's socket with the faults a loopback peer cannot cause on demand, and a way to feed
// it bytes without a connection.
class TProbeSocket : public QMTCPSerializableSocket {
 public:
  // The threads call the overrides below, so they have to end while this part of the object still
  // exists. By the time the base destructor runs, the overrides are gone.
  ~TProbeSocket() override { StopThreads(); }

  // How many connections in a row fail the usability check.
  std::atomic<int> UnusableConnections{0};
  // Writing a frame of this message id raises.
  std::atomic<int> ThrowOnMsgId{-1};

  // Hands bytes to the frame reader as the reader thread would; only on a socket never started.
  void Feed(const uint8_t* data, size_t size) { DataReceived(data, size); }
  // Joins both threads and keeps the object, so every report it posted is in the queue.
  void Join() { StopThreads(); }

 protected:
  bool ConnectionIsUsable(int fd) override {
    // fetch_sub returns the value before the subtraction. Starting from 1, the first connection
    // sees 1 and fails, the second sees 0 and goes on to the real check; later ones see negative
    // values and do the same.
    if (UnusableConnections.fetch_sub(1) > 0) return false;
    return QMTCPSerializableSocket::ConnectionIsUsable(fd);
  }
  void WriteFrame(const TMemoryStream& frame) override {
    const uint8_t* bytes = frame.Data();
    // The message id lies behind the four bytes of Length, low byte first. It ranges from 0 to
    // 65535, so the default of -1 matches no frame. The throw comes before the base class writes,
    // so nothing of the chosen frame leaves.
    if (frame.Size() >= 6 && (bytes[4] | bytes[5] << 8) == ThrowOnMsgId.load()) {
      throw Exception("injected send fault");
    }
    QMTCPSerializableSocket::WriteFrame(frame);
  }
};

// What the socket classes log, through both outlets, while the object lives: XLog into a private
// state folder, PostLogMessage through a sink.
class TSocketLog {
 public:
  TSocketLog() {
    // Copied at once, because setenv may invalidate the pointer getenv returned. A variable that
    // was not set leaves oldStateHome_ without a value, which the destructor tells apart from an
    // empty text.
    if (const char* old = std::getenv("XDG_STATE_HOME")) oldStateHome_ = old;
    setenv("XDG_STATE_HOME", dir_.path().toStdString().c_str(), 1);
    ShutdownGlobalXLogger();  // the next XLog opens its file in the folder above
    XLogEnabled = true;
    // Posts may come from the socket's threads while the test reads, hence the lock around the
    // shared vector.
    RegisterLogMessageSink([this](std::unique_ptr<TLogMessageData> message) {
      std::lock_guard<std::mutex> lock(lock_);
      posted_.push_back(message->Text);
    });
  }
  ~TSocketLog() {
    // The sink captures this object, so it is taken out before the members it writes to are
    // destroyed.
    RegisterLogMessageSink(nullptr);
    XLogEnabled = false;
    // Closed before the variable is restored, so that a later XLog opens its file in the restored
    // folder and not in the temporary one.
    ShutdownGlobalXLogger();
    if (oldStateHome_) {
      setenv("XDG_STATE_HOME", oldStateHome_->c_str(), 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
  }
  TSocketLog(const TSocketLog&) = delete;
  TSocketLog& operator=(const TSocketLog&) = delete;

  // The socket's lines so far: XLog's (each written through at once), then the posted ones.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    // A folder that does not exist lists no files, so a run without XLog output simply adds no
    // lines here.
    const QDir logs(dir_.filePath("vantric/Logs"));
    for (const QString& name : logs.entryList(QDir::Files)) {
      std::ifstream in(logs.filePath(name).toStdString());
      for (std::string line; std::getline(in, line);) {
        if (FromSocket(line)) lines.push_back(line);
      }
    }
    std::lock_guard<std::mutex> lock(lock_);
    for (const std::string& line : posted_) {
      if (FromSocket(line)) lines.push_back(line);
    }
    return lines;
  }

 private:
  // Keeps a line if it mentions one of these names anywhere, so that output of other code using
  // the same outlets does not disturb the tests' line counts.
  static bool FromSocket(const std::string& line) {
    for (const char* source :
         {"QMTCPClient", "QMTCPSerializableSocket", "TCPSockComp", "DListDefs.SendBuffer"}) {
      if (line.find(source) != std::string::npos) return true;
    }
    return false;
  }

  QTemporaryDir dir_;
  std::optional<std::string> oldStateHome_;
  std::mutex lock_;  // guards posted_
  std::vector<std::string> posted_;
};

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

class TransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Collects the texts of application exceptions for the test to check. The handler captures the
    // fixture, so TearDown has to put the earlier one back before the fixture is destroyed.
    previousHandler_ = SetApplicationExceptionHandler(
        [this](const std::string& message) { appErrors_.push_back(message); });
  }
  void TearDown() override { SetApplicationExceptionHandler(previousHandler_); }

  // Connects a client to the peer and waits for the connection on both ends.
  void Connect(TRecordingClient& client, bool compression = true) {
    client.UseCompression = compression;
    client.ConnectTo(peer_.Port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.IsConnected; }, 5000));
    // The kernel can complete a connection before the peer's thread has accepted it. Until then
    // the peer has no descriptor for Send to write to, so the client's own report is not enough.
    ASSERT_TRUE(peer_.WaitForAccepted(1, kWait));
  }

  // Gives client a probe socket aimed at the peer, as Connect gives it a socket; not started.
  TProbeSocket& InstallProbe(TRecordingClient& client) {
    auto socket = std::make_unique<TProbeSocket>();
    // The reference outlasts the move below, which hands over ownership but leaves the object
    // where it is. It is valid until client.Socket is reset or replaced.
    TProbeSocket& probe = *socket;
    socket->WindowHandle = client.WindowHandle();
    socket->HostName = "127.0.0.1";
    socket->HostPort = peer_.Port();
    // Keeps the pause between attempts short, so the tests that count several attempts stay quick.
    socket->RetryInterval = 10ms;
    client.Socket = std::move(socket);
    return probe;
  }

  // A member of the fixture, so it outlives the clients that the tests create as local variables.
  TRawPeer peer_;
  std::vector<std::string> appErrors_;
  TApplicationExceptionHandler previousHandler_;
};

TEST(FrameReader, ReassemblesFramesInAnySplit) {
  TTestFlagRecord record;
  record.Text = "ab";
  record.Number = 7;
  Bytes twoFrames = FrameBytes(11, record);
  // Length 35: the message id's two bytes and the record's 33.
  EXPECT_EQ(Bytes(twoFrames.begin(), twoFrames.begin() + 6), (Bytes{0x23, 0, 0, 0, 11, 0}));
  const Bytes second = FrameBytes(12, record);
  twoFrames.insert(twoFrames.end(), second.begin(), second.end());

  // A frame is 39 bytes, the 4 of Length and 35 more. Single bytes split every field. Chunks of 5
  // straddle the border: the one at position 35 holds the last four bytes of the first frame and
  // the first byte of the second. The last round delivers both frames in one call.
  for (size_t chunk : {size_t(1), size_t(5), twoFrames.size()}) {
    SCOPED_TRACE(chunk);
    std::vector<std::pair<uint16_t, Bytes>> frames;
    TFrameReader reader([&](uint16_t id, Bytes body) { frames.emplace_back(id, std::move(body)); });
    for (size_t pos = 0; pos < twoFrames.size(); pos += chunk) {
      // The last chunk may be short: 78 bytes in fives leave 3 for the sixteenth call.
      reader.Feed(twoFrames.data() + pos, std::min(chunk, twoFrames.size() - pos));
    }
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].first, 11);
    EXPECT_EQ(frames[1].first, 12);
    // The body passed on lacks only the Length; the message id is still at its front, although it
    // is also given separately.
    EXPECT_EQ(frames[1].second, Bytes(second.begin() + 4, second.end()));
  }
}

TEST(FrameReader, RefusesLengthsOutsideTheLimits) {
  // A Length of 3 is too short for a message id and a class id of two bytes each, and 1001 is one
  // above the limit passed to the reader. The callback fails the test if a frame is delivered
  // before the exception.
  for (int32_t length : {0, 1, 3, -1, -5000, 1001}) {
    SCOPED_TRACE(length);
    TFrameReader reader([](uint16_t, Bytes) { FAIL(); }, 1000);
    const Bytes bytes = RawFrame(length, {1, 0, 1, 0});
    EXPECT_THROW(reader.Feed(bytes.data(), bytes.size()), EFrameError);
  }
  TFrameReader reader([](uint16_t, Bytes) {}, 1000);
  // The limit itself is allowed, so this Length must pass without an exception even though no body
  // follows.
  const Bytes atLimit = RawFrame(1000, {});
  reader.Feed(atLimit.data(), atLimit.size());  // waits for its body, allocating little
}

TEST(Envelope, ExpandsWithinItsCapAndRefusesDamage) {
  TZlibCompressor compressor;
  const Bytes plain(5000, 'x');
  const Bytes packed = compressor.Compress(plain.data(), plain.size());
  // Level 9 gives the same bytes as zlib's one-shot compress2 at level 9.
  Bytes reference(compressBound(plain.size()));
  uLongf referenceSize = reference.size();
  compress2(reference.data(), &referenceSize, plain.data(), plain.size(), 9);
  reference.resize(referenceSize);
  EXPECT_EQ(packed, reference);
  EXPECT_EQ(compressor.Compress(plain.data(), plain.size()), packed);  // reused stream

  // The third argument is a first guess at the expanded size and the fourth a hard cap. The 5000
  // bytes fit a cap of exactly 5000, while 4999 in the next line must throw.
  EXPECT_EQ(ExpandZlib(packed.data(), packed.size(), 10, 5000), plain);  // grows past 10
  EXPECT_THROW(ExpandZlib(packed.data(), packed.size(), 5000, 4999), Exception);
  // A zlib stream ends in a four-byte checksum. With three bytes cut off, all the data may come
  // out, but the end of the stream is never reached, and that has to count as damage.
  EXPECT_THROW(ExpandZlib(packed.data(), packed.size() - 3, 5000, 1 << 20), Exception);
  Bytes damaged = packed;
  // Byte 3 lies behind the two-byte zlib header, so the header still passes and the fault must be
  // found in the compressed data or its checksum.
  damaged[3] ^= 0x55;
  EXPECT_THROW(ExpandZlib(damaged.data(), damaged.size(), 5000, 1 << 20), Exception);
}

TEST_F(TransportTest, CompressesAboveTheThresholdAndDispatchesUnderTheInnerId) {
  TRecordingClient client;
  Connect(client);
  // The two streams differ by one byte and sit on either side of the threshold: a MemorySize of
  // 100 still goes out as it is, 101 is wrapped.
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
  // Length does not count its own four bytes, so they are added here. The equality also shows that
  // nothing follows the envelope.
  EXPECT_EQ(sent.size(), plainFrame.size() + 4 + length);

  // Sent back, the envelope reaches dispatch under the inner id, expanded.
  peer_.Send(Bytes(sent.begin() + plainFrame.size(), sent.end()));
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.received.size() == 1; }, 5000));
  EXPECT_EQ(client.received[0].msgId, 7);
  EXPECT_TRUE(client.received[0].obj->IsEqual(*above));
}

TEST_F(TransportTest, WithCompressionOffEnvelopesAreNeitherMadeNorExpanded) {
  TRecordingClient client;
  Connect(client, false);
  auto above = StreamOfSize(200);
  client.SendMsg(7, *above);
  const Bytes frame = FrameBytes(7, *above);
  EXPECT_EQ(peer_.WaitForBytes(frame.size(), kWait), frame);
  // The envelope is built by hand, because this client makes none. It must arrive under the
  // envelope's own id and not under 7, which shows that it was left unopened.
  peer_.Send(FrameBytes(kEnvelopeMsgId, *MakeEnvelope(7, *above)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.received.size() == 1; }, 5000));
  EXPECT_EQ(client.received[0].msgId, kEnvelopeMsgId);
}

TEST_F(TransportTest, HostileFramesCloseTheConnectionWithOneReport) {
  TTestFlagRecord record;
  Bytes truncated = FrameBytes(3, record);
  truncated.resize(truncated.size() - 5);
  // Changing the low byte alone is enough as long as the subtraction needs no borrow from the next
  // byte.
  truncated[0] -= 5;  // a Length that matches the shortened body: the object itself is cut
  // clang-format off
  const struct { const char* name; Bytes bytes; } cases[] = {
    {"length 0",          RawFrame(0, {})},
    {"length 1",          RawFrame(1, {1})},
    {"length 3",          RawFrame(3, {1, 0, 1})},
    {"negative length",   RawFrame(-1, {1, 0, 1, 0})},
    {"over the cap",      RawFrame(int32_t(kMaxFrameLength) + 1, {1, 0, 1, 0})},
    {"truncated object",  truncated},
    {"unknown class id",  RawFrame(4, {3, 0, 0xE7, 0x03})},
    {"class id 0",        RawFrame(4, {3, 0, 0, 0})},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // Each case has its own peer and client, so reports and bytes of an earlier case cannot be
    // counted in this one.
    TRawPeer peer;
    TRecordingClient client;
    client.ConnectTo(peer.Port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.IsConnected; }, 5000));
    peer.WaitForAccepted(1, kWait);
    peer.Send(row.bytes);
    EXPECT_TRUE(QTest::qWaitFor([&] { return client.downReports == 1; }, 5000));
    EXPECT_TRUE(peer.WaitForClose(kWait));
    // Gives a second report time to arrive. Without this pause the count below could be taken
    // before a duplicate had been delivered.
    QTest::qWait(20);
    EXPECT_EQ(client.downReports, 1);
    EXPECT_TRUE(client.received.empty());
  }
}

TEST_F(TransportTest, ABadFrameLengthIsLoggedInOneLineNamingIt) {
  // clang-format off
  const struct { int32_t length; const char* logged; } cases[] = {
    {0,                               "Frame length 0 "},
    {3,                               "Frame length 3 "},
    {-1,                              "Frame length -1 "},
    {int32_t(kMaxFrameLength) + 1,    "Frame length 67108865 "},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.length);
    // Declared before the client and therefore destroyed after it, so the sink and the private
    // folder are there for as long as the socket can log.
    TSocketLog log;
    TRawPeer peer;
    TRecordingClient client;
    client.ConnectTo(peer.Port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.IsConnected; }, 5000));
    ASSERT_TRUE(peer.WaitForAccepted(1, kWait));
    peer.Send(RawFrame(row.length, {1, 0, 1, 0}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.downReports == 1; }, 5000));
    client.Socket.reset();  // joins the threads: nothing more can be logged
    const std::vector<std::string> lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    // The expected texts end in a blank, so that "Frame length 3 " cannot be satisfied by a longer
    // number such as 30.
    EXPECT_NE(lines[0].find(row.logged), std::string::npos) << lines[0];
  }
}

TEST_F(TransportTest, TheHeartbeatFrameIsReadByteByByteOrInOnePiece) {
  TDLSMsgHeartbeat heartbeat;
  heartbeat.SentTime = 1.5;
  heartbeat.SYSTEM_UserID = 7;
  heartbeat.SYSTEM_IsDeleted = true;
  // Checks the encoder against the bytes worked out by hand before the same bytes serve as input
  // below.
  EXPECT_EQ(FrameBytes(4, heartbeat), kHeartbeatFrame);

  // The frame has 30 bytes, so the first round checks 29 incomplete prefixes; the second feeds it
  // whole and has none to check.
  for (const size_t chunk : {size_t(1), kHeartbeatFrame.size()}) {
    SCOPED_TRACE(chunk);
    TRecordingClient client;
    client.UseCompression = true;
    TProbeSocket& socket = InstallProbe(client);
    for (size_t pos = 0; pos < kHeartbeatFrame.size(); pos += chunk) {
      socket.Feed(kHeartbeatFrame.data() + pos, std::min(chunk, kHeartbeatFrame.size() - pos));
      // Delivers whatever has been posted so far. Without it a message dispatched too early would
      // still sit in the queue, and the check for an empty list would prove nothing.
      QCoreApplication::sendPostedEvents();
      // Every proper prefix leaves the reader waiting, with nothing dispatched.
      if (pos + chunk < kHeartbeatFrame.size()) {
        EXPECT_TRUE(client.received.empty()) << pos;
      }
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.received.size() == 1; }, 5000));
    EXPECT_EQ(client.received[0].msgId, 4);
    EXPECT_EQ(client.received[0].obj->ClassId(), TDLSMsgHeartbeat::kClassId);
    EXPECT_TRUE(client.received[0].obj->IsEqual(heartbeat));
  }
}

TEST_F(TransportTest, AConnectionThatFailsTheUsabilityCheckIsRetried) {
  TRecordingClient client;
  TProbeSocket& socket = InstallProbe(client);
  socket.UnusableConnections = 1;
  socket.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.connectedReports == 1; }, 5000));
  // The first attempt reaches the peer but fails the injected check, and the second passes. The
  // peer therefore accepts two connections while the client reports one failure and one success.
  EXPECT_EQ(socket.ConnectAttempts(), 2);
  ASSERT_EQ(client.failures.size(), 1u);
  EXPECT_EQ(client.failures[0].Kind, TConnectFailureKind::kOther);
  EXPECT_EQ(client.failures[0].Reason(), "Connection failed: socket not usable");
  ASSERT_TRUE(peer_.WaitForAccepted(2, kWait));
  // The second connection is the one in use.
  const TTestFlagRecord record;
  ASSERT_GT(client.SendMsg(7, record), 0);
  const Bytes frame = FrameBytes(7, record);
  EXPECT_EQ(peer_.WaitForBytes(frame.size(), kWait), frame);
  // Joining first makes sure that every report has been posted, and the next line delivers them.
  // Only then are the counts final.
  socket.Join();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(client.connectedReports, 1);
  EXPECT_EQ(client.downReports, 1);  // the socket's end, once
}

TEST_F(TransportTest, AnExceptionInTheSenderClosesTheConnectionWithOneReport) {
  TSocketLog log;
  TRecordingClient client;
  TProbeSocket& socket = InstallProbe(client);
  // Message 7 is queued before 9 and must leave intact; the fault strikes only when the sender
  // comes to 9.
  socket.ThrowOnMsgId = 9;
  socket.Start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.IsConnected; }, 5000));
  ASSERT_TRUE(peer_.WaitForAccepted(1, kWait));
  const TTestFlagRecord record;
  const Bytes frame = FrameBytes(7, record);
  ASSERT_GT(client.SendMsg(7, record), 0);
  ASSERT_GT(client.SendMsg(9, record), 0);
  EXPECT_TRUE(peer_.WaitForClose(kWait));
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.downReports == 1; }, 5000));
  // The peer keeps its bytes after a close and clears them only for a new connection. Equality
  // therefore also shows that no part of message 9 was written.
  EXPECT_EQ(peer_.WaitForBytes(frame.size(), kWait), frame);  // the frame before, whole
  // A later close from the GUI thread and the socket's end add no report.
  client.Disconnect();
  socket.Join();
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(client.downReports, 1);
  EXPECT_FALSE(client.IsConnected);
  int sendExceptions = 0;
  for (const std::string& line : log.Lines()) {
    if (line.find("Exception in QMTCPClientSendThread.Thread (send)") != std::string::npos) {
      ++sendExceptions;
      EXPECT_NE(line.find("injected send fault"), std::string::npos) << line;
    }
  }
  // Other socket lines may be logged as the connection ends, so only those naming the sender's
  // exception are counted.
  EXPECT_EQ(sendExceptions, 1);
}

TEST_F(TransportTest, ABombOrDamagedEnvelopeIsDroppedAndTheConnectionStays) {
  TRecordingClient client;
  Connect(client);
  // One byte more than any frame may expand to, of zeros: a few dozen KiB compressed.
  const Bytes zeros(kMaxFrameLength + 1, 0);
  Bytes packed(compressBound(zeros.size()));
  uLongf packedSize = packed.size();
  compress2(packed.data(), &packedSize, zeros.data(), zeros.size(), 1);
  TMsgEnvelope bomb;
  bomb.MsgId = 7;
  // The announced size is harmless, so the refusal has to come from counting what the data really
  // expands to.
  bomb.OriginalSize = 10;
  // The buffer still has its worst-case size from compressBound; only its first packedSize bytes
  // belong to the stream.
  bomb.CompressedData.As()->Stream.Write(packed.data(), packedSize);
  peer_.Send(FrameBytes(kEnvelopeMsgId, bomb));
  // The failure surfaces in the application's exception handler and not as a lost connection,
  // which the checks at the end of this test confirm.
  ASSERT_TRUE(QTest::qWaitFor([&] { return appErrors_.size() == 1; }, 10000));
  EXPECT_NE(appErrors_[0].find("exceeds"), std::string::npos);

  // An OriginalSize that is wrong is only a hint: the message still arrives.
  auto inner = StreamOfSize(300);
  auto envelope = MakeEnvelope(9, *inner);
  static_cast<TMsgEnvelope&>(*envelope).OriginalSize = 3;
  peer_.Send(FrameBytes(kEnvelopeMsgId, *envelope));
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.received.size() == 1; }, 5000));
  EXPECT_EQ(client.received[0].msgId, 9);
  EXPECT_TRUE(client.received[0].obj->IsEqual(*inner));
  EXPECT_TRUE(client.IsConnected);
  EXPECT_EQ(client.downReports, 0);
}

TEST_F(TransportTest, DisconnectFromTheGuiThreadReportsOnce) {
  TRecordingClient client;
  Connect(client);
  client.Disconnect();
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.downReports == 1; }, 5000));
  EXPECT_TRUE(peer_.WaitForClose(kWait));
  QTest::qWait(50);
  EXPECT_EQ(client.downReports, 1);
  EXPECT_EQ(client.ConnectionStatus, csDisconnected);
  // Without a connection SendMsg reports -1, whereas the successful sends in these tests return a
  // value above 0.
  EXPECT_EQ(client.SendMsg(7, TSerializable()), -1);
}

TEST_F(TransportTest, DestroyingTheSocketWritesWhatIsQueuedFirst) {
  TRecordingClient client;
  Connect(client, false);
  const TTestFlagRecord record;
  for (int i = 0; i < 3; ++i) client.SendMsg(static_cast<uint16_t>(20 + i), record);
  // Nothing waits between the sends and this reset, so frames may still be queued. The sender has
  // to write them out before the connection closes.
  client.Socket.reset();
  // The three frames differ only in their message id and compression is off, so one size serves
  // for all of them.
  const size_t frame = FrameBytes(20, record).size();
  EXPECT_EQ(peer_.WaitForBytes(3 * frame, kWait).size(), 3 * frame);
  EXPECT_TRUE(peer_.WaitForClose(kWait));
}

TEST_F(TransportTest, ReportsOfAReplacedSocketAreIgnored) {
  TRecordingClient client;
  client.ReconnectDelayMs = 10;
  Connect(client);
  // Noted before the reconnection, because the old socket is gone afterwards.
  const int32_t firstId = client.Socket->ConnectionId;
  client.Connect();  // frees the first socket, which reports its end under its old id
  // IsConnected alone could still describe the first connection, so the id must have changed as
  // well. Socket is tested before it is used, since the replacement may not exist yet.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return client.Socket && client.IsConnected && client.Socket->ConnectionId != firstId; },
      5000));
  QTest::qWait(50);
  // The first socket's end carries an id that is no longer current, so it must not count as the
  // loss of the new connection.
  EXPECT_EQ(client.downReports, 0);
  EXPECT_EQ(client.connectedReports, 2);
}

// Sends frames as soon as the connection is reported.
class TEagerClient : public TRecordingClient {
 public:
  int secureOpens = 0;
  TEagerClient() {
    OnSSLEstablished = [this](TCommControl*) { ++secureOpens; };
  }
  void Connected() override {
    // The frames go out from within the report itself, right after the base class has handled it,
    // so any gap between reporting a connection and being able to carry data would show.
    TRecordingClient::Connected();
    for (uint16_t id = 30; id < 33; ++id) SendMsg(id, TTestFlagRecord());
  }
  void ConnectTls(uint16_t port, const std::string& host, const std::string& caFile) {
    PrimaryHostName = host;
    PrimaryHostPort = port;
    PrimaryConnectionMethod = 1;
    CAFile = caFile;
    Connect();
  }
};

class TlsTransport : public TransportTest {
 protected:
  TTestCa ca_;
  // Uses ca_, so it must stay declared after it: members are initialized in the order of their
  // declaration.
  TTestCert good_ = ca_.IssueServerCert("good", "DNS:localhost,IP:127.0.0.1");
};

TEST_F(TlsTransport, CarriesFramesSentAsSoonAsConnectedInOrder) {
  TTlsEchoServer server(good_);
  TEagerClient client;
  client.ConnectTls(server.Port(), "127.0.0.1", ca_.CaFile());
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.received.size() == 3; }, 10000));
  // The server echoes what it receives, so this order reflects both the order of sending and that
  // of the way back.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(client.received[i].msgId, 30 + i);
  EXPECT_EQ(client.secureOpens, 1);
  // Large messages too, compressed or not.
  client.UseCompression = true;
  auto big = StreamOfSize(300000);
  client.SendMsg(40, *big);
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.received.size() == 4; }, 10000));
  EXPECT_TRUE(client.received[3].obj->IsEqual(*big));
}

TEST_F(TlsTransport, RefusesAnUntrustedCaOrAnotherHostName) {
  // This CA is not in the file the client is given, so its certificate has the right names but the
  // wrong issuer. The certificate below is the reverse: trusted issuer, wrong name.
  TTestCa stranger("Stranger CA");
  const TTestCert otherName = ca_.IssueServerCert("other", "DNS:other.test");
  // clang-format off
  const struct { const char* name; TTestCert cert; std::string host; std::string caFile; TConnectFailureKind kind; } cases[] = {
    {"untrusted CA",       stranger.IssueServerCert("s", "DNS:localhost,IP:127.0.0.1"), "127.0.0.1", ca_.CaFile(), TConnectFailureKind::kCertificateNotTrusted},
    {"another host name",  otherName,                                                     "localhost", ca_.CaFile(), TConnectFailureKind::kHostNameMismatch},
    {"another address",    otherName,                                                     "127.0.0.1", ca_.CaFile(), TConnectFailureKind::kHostNameMismatch},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TTlsEchoServer server(row.cert);
    TEagerClient client;
    client.ConnectTls(server.Port(), row.host, row.caFile);
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.failures.size() == 1; }, 10000));
    // The kind tells the two refusals apart, so a host name mismatch cannot pass for an untrusted
    // issuer.
    EXPECT_EQ(client.failures[0].Kind, row.kind);
    // Refused like a closed port: never connected, so no logon can be queued for it.
    EXPECT_EQ(client.connectedReports, 0);
    EXPECT_EQ(client.downReports, 0);
    EXPECT_EQ(client.secureOpens, 0);
    EXPECT_TRUE(client.received.empty());
  }
}

// A closed port, a name that cannot be resolved and a server that never answers the handshake:
// each attempt is reported with its reason, and the socket tries again.
TEST_F(TransportTest, EachFailedAttemptIsReportedWithItsReasonAndRetried) {
  // clang-format off
  const struct { const char* name; const char* host; bool closedPort; bool tls; TConnectFailureKind kind; const char* detail; } cases[] = {
    {"closed port",        "127.0.0.1",   true,  false, TConnectFailureKind::kRefused,         "Connection refused"},
    {"unresolvable name",  "no such host", false, false, TConnectFailureKind::kNameNotResolved, "Invalid host name"},
    {"silent TLS server",  "127.0.0.1",   false, true,  TConnectFailureKind::kTimedOut,        "TLS handshake: Connection timed out"},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TRecordingClient client;
    TProbeSocket& socket = InstallProbe(client);
    socket.HostName = row.host;
    // FreePort binds a port and releases it, so a connection to it is refused at once.
    if (row.closedPort) socket.HostPort = TRawPeer::FreePort();
    socket.UseSSL = row.tls;
    // Matters for the silent server: the raw peer accepts the connection but never answers the
    // handshake, so each attempt lasts until this limit.
    socket.AttemptTimeout = 100ms;
    socket.Start();
    // A second failure proves the retry. There may be more by the time the loop looks, since
    // attempts go on, and each has to carry the same reason.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.failures.size() >= 2; }, 5000));
    for (const TConnectFailure& failure : client.failures) {
      EXPECT_EQ(failure.Kind, row.kind);
      EXPECT_NE(failure.Detail.find(row.detail), std::string::npos) << failure.Detail;
    }
    // Stops the retries and joins the threads, so the events delivered next are the last ones and
    // the zero counts below are final.
    client.Socket.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(client.connectedReports, 0);
    EXPECT_EQ(client.downReports, 0);
  }
}

// A failure of a socket the client has replaced belongs to an attempt nobody waits for.
TEST_F(TransportTest, AConnectFailureIsToldOnlyForTheCurrentSocket) {
  TRecordingClient client;
  // Never started: it only supplies the current ConnectionId, and the reports are posted by hand
  // below.
  TProbeSocket& socket = InstallProbe(client);
  std::vector<std::string> told;
  const auto follow =
      client.ConnectFailedNotice.Subscribe([&](TClient* sender, const TConnectFailure& failure) {
        EXPECT_EQ(sender, &client);
        told.push_back(failure.Reason());
      });
  // clang-format off
  const struct { const char* name; int32_t connectionId; bool current; } cases[] = {
    {"current socket",  socket.ConnectionId,     true},
    {"replaced socket", socket.ConnectionId - 1, false},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    told.clear();
    client.failures.clear();
    // Takes the same route as a socket's own report, through the client's message queue. An id one
    // below the current one stands for a socket that has been replaced.
    client.WindowHandle()->Post(
        WM_TCPSOCKETCONNECTFAILED,
        std::make_unique<TConnectFailedReport>(
            row.connectionId,
            TConnectFailure{TConnectFailureKind::kRefused, "connect to 127.0.0.1:1 failed"}));
    QCoreApplication::sendPostedEvents();
    // The notice must agree with the ConnectFailed callback: both fire for the current id and
    // neither for the old one. Reason gives the text for the kind, not the detail passed in.
    EXPECT_EQ(told, row.current ? std::vector<std::string>{"Connection refused"}
                                : std::vector<std::string>{});
    EXPECT_EQ(client.failures.size(), row.current ? 1u : 0u);
  }
}

TEST_F(TransportTest, ASocketWaitingForTheHandshakeIsDestroyedAtOnce) {
  TRecordingClient client;
  TProbeSocket& socket = InstallProbe(client);
  socket.UseSSL = true;
  // Far longer than the test may take, so the quick end measured below cannot come from the
  // attempt timing out.
  socket.AttemptTimeout = 60s;
  socket.Start();
  ASSERT_TRUE(peer_.WaitForAccepted(1, kWait));
  // The client's hello has arrived: the reader waits for the answer.
  ASSERT_FALSE(peer_.WaitForBytes(1, kWait).empty());
  const auto start = std::chrono::steady_clock::now();
  // Has to interrupt a reader that is blocked waiting for the server's answer, and then join it.
  // An attempt broken off this way is not reported as a failure.
  client.Socket.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  QCoreApplication::sendPostedEvents();
  EXPECT_TRUE(client.failures.empty());
  EXPECT_EQ(client.downReports, 0);
}

TEST(ConnectionId, NeverRepeatsAcrossThreadsAndWraps) {
  // Sized in advance, so the references handed to the threads stay valid. Each thread appends to
  // its own vector and needs no lock.
  std::vector<std::vector<int32_t>> ids(8);
  std::vector<std::thread> threads;
  for (auto& mine : ids) {
    threads.emplace_back([&mine] {
      for (int i = 0; i < 5000; ++i) mine.push_back(QMTCPClientSocket::NewConnectionId());
    });
  }
  for (auto& t : threads) t.join();
  std::set<int32_t> all;
  for (const auto& mine : ids) all.insert(mine.begin(), mine.end());
  // A set drops duplicates, so 40000 entries mean that no id was given out twice.
  EXPECT_EQ(all.size(), 8u * 5000u);

  // Places the counter on its last value: 268435454 is still handed out, and the id after it
  // starts again at 0.
  QMTCPClientSocket::SetNextConnectionId(268435454);
  EXPECT_EQ(QMTCPClientSocket::NewConnectionId(), 268435454);
  EXPECT_EQ(QMTCPClientSocket::NewConnectionId(), 0);
}

TEST_F(TransportTest, RetriesUntilTheServerComesUpAndStopsAtOnceWhenDestroyed) {
  const uint16_t port = TRawPeer::FreePort();
  TRecordingClient client;
  client.ConnectRetryMs = 20;
  client.ConnectTo(port);
  // Three attempts show that the client keeps trying while nothing listens, since every one of
  // them is refused.
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.Socket->ConnectAttempts() >= 3; }, 5000));
  EXPECT_EQ(client.connectedReports, 0);
  // Opens the very port the client has been trying, so one of the next attempts succeeds without a
  // new call to Connect.
  TRawPeer late(port);
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.connectedReports == 1; }, 5000));
  // Several retry pauses of 20 ms pass here, so a socket that went on connecting after its success
  // would raise the count.
  QTest::qWait(50);
  EXPECT_EQ(client.connectedReports, 1);

  // A socket still retrying is destroyed without waiting out its pause.
  TRecordingClient unreachable;
  // ConnectRetryMs keeps its default here, unlike the 20 ms above, so the pause the destruction
  // has to cut short is the ordinary one.
  unreachable.ConnectTo(TRawPeer::FreePort());
  ASSERT_TRUE(QTest::qWaitFor([&] { return unreachable.Socket->ConnectAttempts() >= 1; }, 5000));
  const auto start = std::chrono::steady_clock::now();
  unreachable.Socket.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}

TEST_F(TransportTest, SendWithoutASocketFails) {
  TRecordingClient client;
  EXPECT_EQ(client.SendMsg(7, TSerializable()), -1);
}

class RegistrySettings : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // Tells a variable that was not set from one set to an empty text, so TearDown can restore
    // either state exactly.
    hadOld_ = old != nullptr;
    if (old) old_ = old;
    // Points the settings at an empty temporary folder, so the test starts from the defaults and
    // leaves the user's own settings alone.
    setenv("XDG_CONFIG_HOME", dir_.path().toStdString().c_str(), 1);
  }
  void TearDown() override {
    if (hadOld_) {
      setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }
  QTemporaryDir dir_;
  std::string old_;
  bool hadOld_ = false;
};

TEST_F(RegistrySettings, DefaultsAreWrittenBackAndValuesRead) {
  {
    TRecordingClient client;
    // Nothing is stored yet, so the values checked below are the defaults, which this call also
    // writes back.
    client.InitializeConnection();
    EXPECT_EQ(client.PrimaryHostName, "127.0.0.1");
    EXPECT_EQ(client.PrimaryHostPort, 52000);
    EXPECT_EQ(client.BackupHostPort, 52001);
    EXPECT_EQ(client.PrimaryConnectionMethod, 1);
    EXPECT_TRUE(client.UseSecureSSL);
    EXPECT_TRUE(client.Socket->UseSSL);
    EXPECT_EQ(client.Socket->HostPort, 52000);
    // rfind with position 0 can match only at the start, so this checks the prefix of the key.
    EXPECT_EQ(client.RegistryKey.rfind("Quillmark\\", 0), 0u);
    client.WriteRegistryString("BackupHostName", "backup.invalid");
    client.WriteRegistryString("BackupHostPort", "6000");
    client.WriteRegistryString("BackupConnectionMethod", "0");
  }
  TRecordingClient client;
  // Chosen before the settings are read, so that the socket is built from the backup host, port
  // and method.
  client.UseBackupHost = true;
  client.InitializeConnection();
  EXPECT_EQ(client.Socket->HostName, "backup.invalid");
  EXPECT_EQ(client.Socket->HostPort, 6000);
  EXPECT_FALSE(client.Socket->UseSSL);
  // The test never stores this value itself, so "1" must be the default that the first client
  // wrote back.
  EXPECT_EQ(client.GetRegistry().ReadString("PrimaryConnectionMethod"), "1");

  // One field out of range is enough: a port ends at 65535, and 70000 has to raise an exception
  // instead of being cut down to 4464.
  client.WriteRegistryString("BackupHostPort", "70000");
  EXPECT_THROW(client.InitializeConnection(), EConvertError);
}

}  // namespace
