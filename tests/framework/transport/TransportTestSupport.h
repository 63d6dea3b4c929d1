#pragma once

// What the tests of the client's transport share (frames, compression, the socket classes and
// the client's connection): frames built from objects or from a raw Length, a client that keeps
// what it receives and counts its reports (and one that also notes where envelopes were expanded),
// a socket with faults a loopback peer cannot cause, the socket classes' log lines, and a fixture
// with a bare peer on loopback. GUI thread only, but for the log, which any thread writes.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "framework/logging/XLogger.h"
#include "framework/records/SerializableList.h"
#include "framework/transport/CommControl.h"
#include "framework/transport/Frame.h"
#include "platform/AppException.h"
#include "tests/framework/RawPeer.h"
#include "tests/testsupport/LogKeeping.h"

using Bytes = std::vector<uint8_t>;

// How long a test waits for what it expects (a connection, a frame, a report): loopback work of
// milliseconds, given room for the sanitizers on a machine loaded many times over its cores.
inline constexpr int kWaitMs = 30000;
inline constexpr std::chrono::milliseconds kWait{kWaitMs};

inline Bytes FrameBytes(uint16_t msgId, const TSerializable& obj) {
  return EncodeFrame(msgId, obj)->Bytes();
}

// A frame of any Length, true or not, in front of body.
inline Bytes RawFrame(int32_t length, Bytes body) {
  Bytes out(4);
  std::memcpy(out.data(), &length, 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// A memory stream of size bytes (MemorySize 20 + size), little of it repeated.
inline std::unique_ptr<TSerMemoryStream> StreamOfSize(size_t size) {
  auto s = std::make_unique<TSerMemoryStream>();
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = static_cast<uint8_t>(i * 7);
    s->Stream.Write(&b, 1);
  }
  return s;
}

class TRecordingClient : public TLogKeeping<TClient> {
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
    PrimaryConnectionMethod = 0;
    Connect();
  }
};

// Notes, for every envelope that reaches the GUI thread, whether it arrived expanded already,
// and for every message dispatched whether it came from a replaced socket.
class TEnvelopeWatchingClient : public TRecordingClient {
 public:
  int expandedOnArrival = 0;
  int unexpandedOnArrival = 0;
  std::vector<bool> fromReplaced;

  void MessageReceived(uint16_t msgId, TSerializable* msg) override {
    fromReplaced.push_back(CurrentMessageFromReplacedSocket);
    TRecordingClient::MessageReceived(msgId, msg);
  }

 protected:
  void WindowMessage(uint32_t message, std::unique_ptr<TPostedPayload> payload) override {
    if (const auto* carrier = dynamic_cast<const QMTCPSerializableMessage*>(payload.get())) {
      Note(*carrier);
    } else if (const auto* batch = dynamic_cast<const QMTCPSerializableBatch*>(payload.get())) {
      for (const QMTCPSerializableMessage& each : batch->Messages) Note(each);
    }
    TRecordingClient::WindowMessage(message, std::move(payload));
  }

 private:
  void Note(const QMTCPSerializableMessage& carrier) {
    if (carrier.MsgId == kEnvelopeMsgId) {
      ++(carrier.Envelope ? expandedOnArrival : unexpandedOnArrival);
    }
  }
};

// The client's socket with the faults a loopback peer cannot cause on demand, and a way to feed
// it bytes without a connection.
class TProbeSocket : public QMTCPSerializableSocket {
 public:
  ~TProbeSocket() override { StopThreads(); }

  // How many connections in a row fail the usability check.
  std::atomic<int> UnusableConnections{0};
  // Writing a frame of this message id raises.
  std::atomic<int> ThrowOnMsgId{-1};

  // Hands bytes to the frame reader as the reader thread would; only on a socket never started.
  void Feed(const uint8_t* data, size_t size) { TakeIn(data, size); }
  // Joins both threads and keeps the object, so every report it posted is in the queue.
  void Join() { StopThreads(); }

 protected:
  bool ConnectionIsUsable(int fd) override {
    if (UnusableConnections.fetch_sub(1) > 0) return false;
    return QMTCPSerializableSocket::ConnectionIsUsable(fd);
  }
  // The frames before the faulting one of a batch are written, as a fault in the middle of a
  // write would leave them. A queued buffer may hold several small frames one after another.
  void WriteFrames(const std::vector<std::unique_ptr<TMemoryStream>>& frames) override {
    std::vector<std::unique_ptr<TMemoryStream>> before;
    for (const auto& frame : frames) {
      const uint8_t* bytes = frame->Data();
      for (size_t pos = 0; frame->Size() - pos >= 6;) {
        uint32_t length;
        std::memcpy(&length, bytes + pos, 4);
        if ((bytes[pos + 4] | bytes[pos + 5] << 8) == ThrowOnMsgId.load()) {
          if (pos > 0) before.push_back(std::make_unique<TMemoryStream>(bytes, pos));
          if (!before.empty()) QMTCPSerializableSocket::WriteFrames(before);
          throw Exception("injected send fault");
        }
        pos += 4 + size_t{length};
        if (pos > frame->Size()) break;
      }
      before.push_back(std::make_unique<TMemoryStream>(*frame));
    }
    QMTCPSerializableSocket::WriteFrames(frames);
  }
};

// What the socket classes log, through both outlets, while the object lives: XLog into a private
// state folder, PostLogMessage through a sink.
class TSocketLog {
 public:
  TSocketLog() {
    if (const char* old = std::getenv("XDG_STATE_HOME")) oldStateHome_ = old;
    setenv("XDG_STATE_HOME", dir_.path().toStdString().c_str(), 1);
    ShutdownGlobalXLogger();  // the next XLog opens its file in the folder above
    XLogEnabled = true;
    RegisterLogMessageSink([this](std::unique_ptr<TLogMessageData> message) {
      std::lock_guard<std::mutex> lock(lock_);
      posted_.push_back(message->Text);
    });
  }
  ~TSocketLog() {
    RegisterLogMessageSink(nullptr);
    XLogEnabled = false;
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
  // Every line posted so far, whichever class posted it.
  std::vector<std::string> PostedLines() {
    std::lock_guard<std::mutex> lock(lock_);
    return posted_;
  }

 private:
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

// A bare peer on loopback for the client to connect to; the application's errors are collected
// instead of shown.
class TPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousHandler_ = SetApplicationExceptionHandler(
        [this](const std::string& message) { appErrors_.push_back(message); });
  }
  void TearDown() override { SetApplicationExceptionHandler(previousHandler_); }

  // Connects a client to the peer and waits for the connection on both ends.
  void Connect(TRecordingClient& client, bool compression = true) {
    client.UseCompression = compression;
    client.ConnectTo(peer_.Port());
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.IsConnected; }, kWaitMs));
    ASSERT_TRUE(peer_.WaitForAccepted(1, kWait));
  }

  // Gives client a probe socket aimed at the peer, as Connect gives it a socket; not started.
  TProbeSocket& InstallProbe(TRecordingClient& client) {
    auto socket = std::make_unique<TProbeSocket>();
    TProbeSocket& probe = *socket;
    socket->WindowHandle = client.WindowHandle();
    socket->HostName = "127.0.0.1";
    socket->HostPort = peer_.Port();
    socket->RetryInterval = std::chrono::milliseconds(10);
    socket->ExpandEnvelopes = client.UseCompression;
    client.Socket = std::move(socket);
    return probe;
  }

  TRawPeer peer_;
  std::vector<std::string> appErrors_;
  TApplicationExceptionHandler previousHandler_;
};
