// The client's side of the connection (TClient): compression switched off neither makes nor
// expands envelopes, received messages are logged but the quiet ones, reports of a socket already
// replaced are ignored, a send without a socket fails, and the connection settings are read from
// the registry with their defaults written back.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "framework/transport/CommControl.h"
#include "framework/transport/TCPSerializableSocket.h"
#include "platform/AppException.h"
#include "tests/framework/transport/TransportTestSupport.h"
#include "tests/testsupport/LoopbackSession.h"
#include "tests/testsupport/TestRecords.h"

namespace {

class CommControlTest : public TPeerTest {};

TEST_F(CommControlTest, WithCompressionOffEnvelopesAreNeitherMadeNorExpanded) {
  TRecordingClient client;
  Connect(client, false);
  auto above = StreamOfSize(200);
  client.SendMsg(7, *above);
  const Bytes frame = FrameBytes(7, *above);
  EXPECT_EQ(peer_.WaitForBytes(frame.size(), kWait), frame);
  peer_.Send(FrameBytes(kEnvelopeMsgId, *MakeEnvelope(7, *above)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.received.size() == 1; }, kWaitMs));
  EXPECT_EQ(client.received[0].msgId, kEnvelopeMsgId);
}

// Every message received is dispatched; all but the heartbeat, its answer and the event-log
// entry are logged with their id and class.
TEST_F(CommControlTest, ReceivedMessagesAreLoggedButTheQuietOnes) {
  TSocketLog log;
  TRecordingClient client;
  TProbeSocket& socket = InstallProbe(client);
  const TTestFlagRecord record;
  for (const uint16_t msgId : {4, 5, 16, 7}) {
    const Bytes frame = FrameBytes(msgId, record);
    socket.Feed(frame.data(), frame.size());
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.received.size() == 4; }, kWaitMs));
  std::vector<std::string> received;
  for (const std::string& line : log.PostedLines()) {
    if (line.find("Recd") != std::string::npos) received.push_back(line);
  }
  EXPECT_EQ(received, std::vector<std::string>{
                          "Recd MsgID : 7, ClassID : 60000, ClassName : TTestFlagRecord"});
}

// The memory of large messages goes back to the system at once after a download, and after
// other large messages only once they have stopped coming for a while: a run of them reuses it.
TEST_F(CommControlTest, LargeMessagesGiveTheirMemoryBackOnceTheRunIsOver) {
  class TDownloadingClient : public TRecordingClient {
   public:
    bool IsDownload(uint16_t msgId) const override { return msgId == 10; }
  } client;
  client.MemoryReleaseIdleMs = 300;
  TProbeSocket& socket = InstallProbe(client);
  const auto large = StreamOfSize(TClient::kLargeMessageSize);
  const Bytes frame = FrameBytes(7, *large);
  for (int i = 0; i < 3; ++i) socket.Feed(frame.data(), frame.size());
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.received.size() == 3; }, kWaitMs));
  EXPECT_EQ(client.MemoryReleases, 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.MemoryReleases == 1; }, kWaitMs));

  const Bytes download = FrameBytes(10, *large);
  socket.Feed(download.data(), download.size());
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.received.size() == 4; }, kWaitMs));
  EXPECT_EQ(client.MemoryReleases, 2);
  client.received.clear();
}

TEST_F(CommControlTest, ReportsOfAReplacedSocketAreIgnored) {
  TRecordingClient client;
  client.ReconnectDelayMs = 10;
  Connect(client);
  const int32_t firstId = client.Socket->ConnectionId;
  client.Connect();  // frees the first socket, which reports its end under its old id
  // IsConnected stays set across the change: the new socket's own report is what counts.
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.connectedReports == 2; }, kWaitMs));
  EXPECT_NE(client.Socket->ConnectionId, firstId);
  EXPECT_TRUE(HoldsFor([&] { return client.downReports == 0 && client.connectedReports == 2; }))
      << client.downReports << " down, " << client.connectedReports << " connected";
}

TEST_F(CommControlTest, SendWithoutASocketFails) {
  TRecordingClient client;
  EXPECT_EQ(client.SendMsg(7, TSerializable()), -1);
}

class RegistrySettings : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    hadOld_ = old != nullptr;
    if (old) old_ = old;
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
    client.InitializeConnection();
    EXPECT_EQ(client.PrimaryHostName, "127.0.0.1");
    EXPECT_EQ(client.PrimaryHostPort, 52000);
    EXPECT_EQ(client.BackupHostPort, 52001);
    EXPECT_EQ(client.PrimaryConnectionMethod, 1);
    EXPECT_TRUE(client.UseSecureSSL);
    EXPECT_TRUE(client.Socket->UseSSL);
    EXPECT_EQ(client.Socket->HostPort, 52000);
    EXPECT_EQ(client.RegistryKey.rfind("Quillmark\\", 0), 0u);
    client.WriteRegistryString("BackupHostName", "backup.invalid");
    client.WriteRegistryString("BackupHostPort", "6000");
    // What the set-up dialog writes with no method chosen: plain TCP.
    client.WriteRegistryString("BackupConnectionMethod", "-1");
  }
  TRecordingClient client;
  client.UseBackupHost = true;
  client.InitializeConnection();
  EXPECT_EQ(client.Socket->HostName, "backup.invalid");
  EXPECT_EQ(client.Socket->HostPort, 6000);
  EXPECT_EQ(client.BackupConnectionMethod, 0);
  EXPECT_FALSE(client.UseSecureSSL);
  EXPECT_FALSE(client.Socket->UseSSL);
  EXPECT_EQ(client.GetRegistry().ReadString("PrimaryConnectionMethod"), "1");

  // A port the client cannot connect to stops the connection, naming the setting.
  for (const char* port : {"70000", "0", "-1"}) {
    SCOPED_TRACE(port);
    client.WriteRegistryString("BackupHostPort", port);
    try {
      client.InitializeConnection();
      ADD_FAILURE() << "no exception";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), "'" + std::string(port) + "' is not a valid value for BackupHostPort");
    }
  }
}

// A failure of a socket the client has replaced belongs to an attempt nobody waits for.
TEST_F(CommControlTest, AConnectFailureIsToldOnlyForTheCurrentSocket) {
  TRecordingClient client;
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
    client.WindowHandle()->Post(
        WM_TCPSOCKETCONNECTFAILED,
        std::make_unique<TConnectFailedReport>(
            row.connectionId,
            TConnectFailure{TConnectFailureKind::kRefused, "connect to 127.0.0.1:1 failed"}));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(told, row.current ? std::vector<std::string>{"Connection refused"}
                                : std::vector<std::string>{});
    EXPECT_EQ(client.failures.size(), row.current ? 1u : 0u);
  }
}

}  // namespace
