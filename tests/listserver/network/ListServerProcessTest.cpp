// The listserver program as tests, the demo and outside tools run it: its command line, its first
// line, its signals, and its wire seen from plain loopback sockets in echo mode.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include "tests/listserver/TestPeer.h"
#include "tests/testsupport/ListServerProcess.h"

namespace {

// googletest builds a new fixture object for every test, so each one runs its own server process
// on its own data folder and shares nothing with the others.
class ListServerProcessTest : public ::testing::Test {
 protected:
  // Echo mode sends a client's frame back to it, so framing, compression and closing can be
  // checked without logging on first.
  std::unique_ptr<TListServerProcess> StartEcho() {
    return StartListServer(data_.Path(), {"--echo"});
  }

  // The servers are local to the test bodies and so are destroyed before this member: the folder
  // outlives the process that was given its path.
  TTempFolder data_;
};

// The echo of one frame, read whole.
TWireFrame Echo(TTestPeer& peer, const TBytes& frame) {
  // These are EXPECTs because googletest's ASSERT macros can only return from a void function.
  // When no answer comes, the failure is recorded and the caller goes on with a default frame, so
  // its own checks fail too instead of reading an empty optional.
  EXPECT_TRUE(peer.Send(frame));
  std::optional<TWireFrame> answer = peer.ReadFrame();
  EXPECT_TRUE(answer.has_value());
  return answer.value_or(TWireFrame{});
}

TEST_F(ListServerProcessTest, AnnouncesItsEphemeralPortAndServesIt) {
  auto server = StartEcho();
  // Fatal, since connecting to port 0 below would only blur the real failure.
  ASSERT_NE(server->Port(), 0);
  TTestPeer peer(server->Port());
  ASSERT_TRUE(peer.Send(kHeartbeatFrame));
  EXPECT_EQ(peer.Read(kHeartbeatFrame.size()), kHeartbeatFrame);
  // The log has to name the very port the peer has just been served on.
  EXPECT_NE(server->StderrText().find("listening on 127.0.0.1:" + std::to_string(server->Port())),
            std::string::npos);
}

TEST_F(ListServerProcessTest, EchoesFramesHoweverTheyAreSplit) {
  auto server = StartEcho();
  TTestPeer peer(server->Port());

  ASSERT_TRUE(peer.Send(kHeartbeatFrame));
  EXPECT_EQ(peer.Read(kHeartbeatFrame.size()), kHeartbeatFrame);

  // One send per byte lets the server meet a frame cut anywhere, even inside its four Length
  // bytes. It has to keep what it has until the rest arrives, and then answer once.
  for (uint8_t byte : kHeartbeatFrame) ASSERT_TRUE(peer.Send({byte}));
  EXPECT_EQ(peer.Read(kHeartbeatFrame.size()), kHeartbeatFrame);

  // Two frames in one write come back as two, in order.
  const TBytes second = Frame(23, MemoryStreamObject({1, 2, 3}));
  // Both frames are joined into one buffer, so the server can find the second one already waiting
  // behind the first. Comparing the whole run of bytes below checks the order and also that
  // nothing stands between the two echoes.
  TBytes both = kHeartbeatFrame;
  both.insert(both.end(), second.begin(), second.end());
  ASSERT_TRUE(peer.Send(both));
  EXPECT_EQ(peer.Read(both.size()), both);

  // Taken after the last echo has been read, when all the frames have been through the server. The
  // peer is the server's first connection, hence "client 1".
  const std::string log = server->StderrText();
  EXPECT_NE(log.find("client 1: received msg 4 TDLSMsgHeartbeat"), std::string::npos) << log;
  EXPECT_NE(log.find("client 1: received msg 23 TSerMemoryStream"), std::string::npos) << log;
  EXPECT_NE(log.find("client 1: sent msg 23 TSerMemoryStream"), std::string::npos) << log;
}

// Replies whose nominal size exceeds 100 travel compressed under 12044, carrying their own id.
TEST_F(ListServerProcessTest, ReplyGoesInAnEnvelopeOnlyAboveTheThreshold) {
  // The first two rows sit on either side of the default threshold: 20 + 80 = 100 is not above it,
  // 20 + 81 = 101 is. The third shows that a large object which compression cannot shrink is
  // enveloped all the same.
  struct Row {
    const char* name;
    size_t payload;  // nominal size of the object: 20 + payload
    bool enveloped;
  };
  // clang-format off
  const Row rows[] = {
      {"nominal 100 goes plain",         80,    false},
      {"nominal 101 goes enveloped",     81,    true},
      {"incompressible 200 kB",          200000, true},
  };
  // clang-format on
  auto server = StartEcho();
  TTestPeer peer(server->Port());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The serialized object is the payload plus 6 bytes, so a payload of 81 makes 87 bytes. The
    // nominal size of 101 is what the threshold is compared with; by its 87 real bytes this object
    // would have gone plain.
    const TBytes object = MemoryStreamObject(Incompressible(row.payload));
    const TWireFrame answer = Echo(peer, Frame(23, object));
    if (!row.enveloped) {
      EXPECT_EQ(answer.MsgId, 23);
      EXPECT_EQ(answer.Object, object);
      continue;
    }
    EXPECT_EQ(answer.MsgId, 12044);
    const std::optional<TWireEnvelope> envelope = ParseEnvelope(answer.Object);
    ASSERT_TRUE(envelope.has_value());
    // Length counts everything after itself: 2 bytes of message id, then the envelope object,
    // which is the compressed data and 30 bytes around it.
    EXPECT_EQ(answer.Length, static_cast<int32_t>(envelope->Compressed.size() + 32));
    EXPECT_EQ(envelope->MsgId, 23u);
    // The announced size is that of the serialized object, 87 for the second row, and not the
    // nominal 101.
    EXPECT_EQ(envelope->OriginalSize, object.size());
    EXPECT_EQ(Inflate(envelope->Compressed, object.size()), object);
  }
  // 87 is the second row's object before compression. The compressed size is left out of the
  // expected text, as it depends on zlib.
  EXPECT_NE(server->StderrText().find("sent msg 23 TSerMemoryStream in envelope (87 -> "),
            std::string::npos);
}

// The command line sets the server's threshold: a lower one envelopes what the default sends plain.
TEST_F(ListServerProcessTest, TheCompressionThresholdComesFromTheCommandLine) {
  // Port 0 lets the system pick a free port, which Port() then reports.
  TListServerProcess server(std::vector<std::string>{"--data", data_.Path(), "--port", "0",
                                                     "--echo", "--compression-threshold", "20"});
  TTestPeer peer(server.Port());
  // An empty payload has nominal size 20, equal to the threshold and not above it, so it stays
  // plain.
  const TBytes nominal20 = MemoryStreamObject({});
  TWireFrame answer = Echo(peer, Frame(23, nominal20));
  EXPECT_EQ(answer.MsgId, 23);
  EXPECT_EQ(answer.Object, nominal20);
  // One byte of payload makes 21 and tips it over. The size alone decides: zlib's output for so
  // few bytes is longer than its input, yet the reply is still enveloped.
  const TBytes nominal21 = MemoryStreamObject({7});
  answer = Echo(peer, Frame(23, nominal21));
  EXPECT_EQ(answer.MsgId, 12044);
  const std::optional<TWireEnvelope> envelope = ParseEnvelope(answer.Object);
  ASSERT_TRUE(envelope.has_value());
  EXPECT_EQ(envelope->MsgId, 23u);
  EXPECT_EQ(Inflate(envelope->Compressed, nominal21.size()), nominal21);
}

// A compressed message from a client is expanded and handled under its own id.
TEST_F(ListServerProcessTest, ExpandsEnvelopesFromClients) {
  auto server = StartEcho();
  TTestPeer peer(server->Port());
  // The outer id 12044 only marks the envelope; the 4 inside it is the id the message is handled
  // and echoed under.
  const TWireFrame answer = Echo(peer, Frame(12044, EnvelopeObject(4, kHeartbeatObject)));
  // The heartbeat itself is small: it comes back plain.
  EXPECT_EQ(answer.MsgId, 4);
  EXPECT_EQ(answer.Object, kHeartbeatObject);
  const std::string log = server->StderrText();
  EXPECT_NE(log.find("client 1: received msg 4 TDLSMsgHeartbeat from envelope ("),
            std::string::npos)
      << log;
}

// What a bad client sends ends that client only; a client connected before keeps being served.
TEST_F(ListServerProcessTest, BrokenInputClosesOnlyThatClient) {
  TBytes notZlib = EnvelopeObject(4, kHeartbeatObject);
  // The low four bits of this byte name the method and must be 8 for deflate. Inverted they read
  // 7, so expansion fails at the header, while the envelope around it stays well formed.
  notZlib[8] ^= 0xFF;  // the zlib header's first byte
  TBytes trailing = kHeartbeatObject;
  // The object still decodes in full; what is wrong is the one byte left over inside the frame.
  trailing.push_back(0);
  struct Row {
    const char* name;
    // The bytes go out as they stand, with Length little-endian: 01 00 00 04 is 0x04000001, or
    // 67108865, one above the limit. The rows that hold only a Length show that the server refuses
    // it without waiting for the rest of the frame.
    TBytes bytes;
    // Part of the expected log text. Length is reported as an unsigned number, so -1 appears as
    // 4294967295.
    const char* logged;
  };
  // clang-format off
  const Row rows[] = {
      {"Length 0",                  {0x00, 0x00, 0x00, 0x00},                       "frame length 0 is outside 4 to 67108864"},
      {"Length 3",                  {0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0xF9},     "frame length 3 is outside"},
      {"Length -1",                 {0xFF, 0xFF, 0xFF, 0xFF},                       "frame length 4294967295 is outside"},
      {"Length 64 MiB + 1",         {0x01, 0x00, 0x00, 0x04, 0x04, 0x00},           "frame length 67108865 is outside"},
      {"Length 2 GiB - 1",          {0xFF, 0xFF, 0xFF, 0x7F},                       "frame length 2147483647 is outside"},
      {"unknown class id",          Frame(6, {0x0F, 0x27}),                         "msg 6 does not decode: Unknown ClassId: 9999"},
      {"class id 0",                Frame(6, {0x00, 0x00}),                         "msg 6 does not decode"},
      {"truncated object",          Frame(4, TBytes(kHeartbeatObject.begin(), kHeartbeatObject.begin() + 10)),
                                                                                    "msg 4 does not decode"},
      {"byte after the object",     Frame(4, trailing),                             "1 bytes after the object of message 4"},
      {"12044 without envelope",    Frame(12044, kHeartbeatObject),                 "carries a TDLSMsgHeartbeat, not an envelope"},
      {"envelope not zlib",         Frame(12044, notZlib),                          "msg 12044 does not decode: Expansion failed"},
      {"envelope size mismatch",    Frame(12044, EnvelopeObject(4, kHeartbeatObject, 23)),
                                                                                    "envelope expanded to 24 bytes, it announced 23"},
      {"envelope announces 4 GiB",  Frame(12044, EnvelopeObject(4, kHeartbeatObject, 0xFFFFFFF0)),
                                                                                    "envelope announces 4294967280 bytes"},
  };
  // clang-format on
  auto server = StartEcho();
  // Connected once, before any bad client, and kept through all the rows, so one connection has to
  // survive every kind of broken input.
  TTestPeer good(server->Port());
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TTestPeer bad(server->Port());
    ASSERT_TRUE(bad.Send(row.bytes));
    // Waiting for the close first means the server has dealt with the input before its log is
    // searched.
    EXPECT_TRUE(bad.WaitClosed());
    EXPECT_NE(server->StderrText().find(row.logged), std::string::npos) << server->StderrText();
    ASSERT_TRUE(good.Send(kHeartbeatFrame));
    EXPECT_EQ(good.Read(kHeartbeatFrame.size()), kHeartbeatFrame);
  }
}

TEST_F(ListServerProcessTest, SignalsEndItWithExitZero) {
  // A stopped server cannot be signalled again, so each signal gets a process of its own.
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    auto server = StartEcho();
    // A client in the middle of a frame does not hold the stop up.
    TTestPeer peer(server->Port());
    // Nine of the frame's 30 bytes: 4 of Length, 2 of message id and 3 of the 24-byte object. The
    // server is left expecting 21 more that never come.
    ASSERT_TRUE(peer.Send(TBytes(kHeartbeatFrame.begin(), kHeartbeatFrame.begin() + 9)));
    EXPECT_EQ(server->Stop(signal), 0);
    EXPECT_TRUE(peer.WaitClosed());
    // The text is read after the process has ended, so its last line can be looked for without
    // waiting.
    EXPECT_NE(server->StderrText().find("listserver: stopped"), std::string::npos);
  }
}

TEST_F(ListServerProcessTest, BadCommandLineExitsWithUsage) {
  const std::string data = data_.Path();
  // Several numeric rows lie just outside a range: 65536 for a port, 0 and 100001 for a ticker
  // rate of 1 to 100000. The large seed is 2 to the power 64, one past the largest 64-bit value,
  // and must be refused rather than wrap round to 0. With no arguments at all, the missing --data
  // is what gets reported.
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* reason;
  };
  // clang-format off
  const Row rows[] = {
      {"nothing",              {},                                                  "--data is required"},
      {"no port",              {"--data", data},                                    "--port is required"},
      {"no data",              {"--port", "0"},                                     "--data is required"},
      {"port not a number",    {"--data", data, "--port", "52x"},                   "--port needs a number"},
      {"port too large",       {"--data", data, "--port", "65536"},                 "--port needs a number"},
      {"port negative",        {"--data", data, "--port", "-1"},                    "--port needs a number"},
      {"value missing",        {"--data", data, "--port"},                          "--port needs a value"},
      {"domain 0",             {"--data", data, "--port", "0", "--domain", "0"},    "--domain needs a number from 1"},
      {"domain too large",     {"--data", data, "--port", "0", "--domain", "4294967296"}, "--domain needs a number"},
      {"unknown argument",     {"--data", data, "--port", "0", "--verbose"},        "unknown argument \"--verbose\""},
      {"data folder missing",  {"--data", data + "/absent", "--port", "0"},         "does not exist"},
      {"certificate alone",    {"--data", data, "--port", "0", "--tls-cert", "c"},  "--tls-cert and --tls-key go together"},
      {"generate no count",    {"--data", data, "--port", "0", "--generate", "Order"}, "--generate needs <class>:<count>"},
      {"generate too many",    {"--data", data, "--port", "0", "--generate", "Order:5000001"},
                                                                                    "--generate's count needs a number from 1 to 5000000"},
      {"generate no class",    {"--data", data, "--port", "0", "--generate", "Orders:3"}, "--generate: no record class is named Orders"},
      {"reply to class 0",     {"--data", data, "--port", "0", "--action-reply", "0"}, "--action-reply needs a number from 1 to 65535"},
      {"query time limit 0",   {"--data", data, "--port", "0", "--query-time-limit", "0"},
                                                                                    "--query-time-limit needs a number from 1 to 600000"},
      {"query delay too long", {"--data", data, "--port", "0", "--query-delay", "600001"},
                                                                                    "--query-delay needs a number from 0 to 600000"},
      {"logon time-out 0",     {"--data", data, "--port", "0", "--logon-timeout", "0"},
                                                                                    "--logon-timeout needs a number from 1 to 600000"},
      {"threshold negative",   {"--data", data, "--port", "0", "--compression-threshold", "-1"},
                                                                                    "--compression-threshold needs a number from 0 to 67108864"},
      {"threshold too large",  {"--data", data, "--port", "0", "--compression-threshold", "67108865"},
                                                                                    "--compression-threshold needs a number from 0 to 67108864"},
      {"ticker rate 0",        {"--data", data, "--port", "0", "--ticker", "0"},    "--ticker needs a number from 1 to 100000"},
      {"ticker too fast",      {"--data", data, "--port", "0", "--ticker", "100001"}, "--ticker needs a number from 1 to 100000"},
      {"ticker not a number",  {"--data", data, "--port", "0", "--ticker", "5/s"},  "--ticker needs a number"},
      {"seed negative",        {"--data", data, "--port", "0", "--ticker", "5", "--seed", "-1"},
                                                                                    "--seed needs a number from 0 to 18446744073709551615"},
      {"seed too large",       {"--data", data, "--port", "0", "--ticker", "5", "--seed", "18446744073709551616"},
                                                                                    "--seed needs a number"},
      {"seed without ticker",  {"--data", data, "--port", "0", "--seed", "1"},      "--seed goes with --ticker or --ticker-views"},
      {"both tickers",         {"--data", data, "--port", "0", "--ticker", "5", "--ticker-views", "5"},
                                                                                    "--ticker and --ticker-views exclude each other"},
      {"view ticker with echo", {"--data", data, "--port", "0", "--ticker-views", "5", "--echo"},
                                                                                    "--ticker-views needs the DLS session, not --echo"},
      {"ticker with echo",     {"--data", data, "--port", "0", "--ticker", "5", "--echo"},
                                                                                    "--ticker needs the DLS session, not --echo"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TListServerProcess::TExit exit = TListServerProcess::RunToExit(row.args);
    // 2 stands for a command line that cannot be used. A valid one whose start fails exits with 1,
    // and a stop by signal with 0.
    EXPECT_EQ(exit.code, 2);
    // The reason and the usage text both go to stderr; stdout stays empty when the program does
    // not start.
    EXPECT_EQ(exit.stdoutText, "");
    EXPECT_NE(exit.stderrText.find(row.reason), std::string::npos) << exit.stderrText;
    EXPECT_NE(exit.stderrText.find("usage: listserver --data <folder> --port <n>"),
              std::string::npos);
  }
}

// Here the command lines are well formed and the failure comes from what they point at. The
// holding socket is opened close-on-exec, so the server process does not inherit it.
TEST_F(ListServerProcessTest, StartFailureExitsWithOne) {
  // A port that is taken.
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(holder, 0);
  // Zeroed, so sin_port is 0 and bind picks a free port; no fixed number can clash with something
  // else on the machine.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The same loopback address the server listens on, so the two really compete for the port.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Listening matters as well as binding: on Linux, a port with a listening socket stays refused
  // even to a socket that sets SO_REUSEADDR.
  ASSERT_EQ(::listen(holder, 1), 0);
  // Overwrites address with the port the kernel chose, in network byte order, which ntohs turns
  // round below. The holder has to stay open until the rows have run, or the port would be free
  // again.
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string taken = std::to_string(ntohs(address.sin_port));

  struct Row {
    const char* name;
    std::vector<std::string> args;
    // For the taken port the text stops before the number, which is only known at run time.
    const char* reason;
  };
  // clang-format off
  const Row rows[] = {
      {"port taken",           {"--data", data_.Path(), "--port", taken},  "Unable to listen on 127.0.0.1:"},
      {"certificate missing",  {"--data", data_.Path(), "--port", "0", "--tls-cert", data_.Path() + "/none.pem",
                                "--tls-key", data_.Path() + "/none.key"},  "TLS certificate"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TListServerProcess::TExit exit = TListServerProcess::RunToExit(row.args);
    EXPECT_EQ(exit.code, 1);
    EXPECT_EQ(exit.stdoutText, "");
    EXPECT_NE(exit.stderrText.find(row.reason), std::string::npos) << exit.stderrText;
  }
  ::close(holder);
}

}  // namespace
