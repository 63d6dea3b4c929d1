#include "framework/transport/TCPSockComp.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cassert>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "framework/logging/XLogger.h"
#include "framework/records/BufferPool.h"
#include "framework/transport/Frame.h"

namespace {

// Bytes taken from the socket per receive call.
constexpr size_t kReceiveChunk = 64 * 1024;

// Why a connection ended that the server closed in order, over TLS or not.
constexpr const char* kServerClosedTheConnection = "the server closed the connection";

std::mutex connectionIdLock;  // guards nextConnectionId
int32_t nextConnectionId = 0;

std::string Csid(int32_t id) { return " csid: " + std::to_string(id); }

}  // namespace

int32_t QMTCPClientSocket::NewConnectionId() {
  std::lock_guard<std::mutex> lock(connectionIdLock);
  const int32_t id = nextConnectionId;
  nextConnectionId = (nextConnectionId + 1) % kConnectionIdModulus;
  return id;
}

void QMTCPClientSocket::SetNextConnectionId(int32_t next) {
  std::lock_guard<std::mutex> lock(connectionIdLock);
  nextConnectionId = next % kConnectionIdModulus;
}

QMTCPClientSocket::QMTCPClientSocket() : ConnectionId(NewConnectionId()) {}

QMTCPClientSocket::~QMTCPClientSocket() { StopThreads(); }

void QMTCPClientSocket::StopThreads() {
  if (threadsStopped_) return;
  threadsStopped_ = true;
  closing_ = true;
  // Let the sender write what is queued on a live connection, then end; a sender that has not
  // started (a TLS handshake still running) never will.
  std::thread sender;
  {
    std::lock_guard<std::mutex> lock(sendLock_);
    senderForbidden_ = true;
    drainAndStop_ = true;
    sender = std::move(sender_);
  }
  sendReady_.notify_all();
  if (sender.joinable()) sender.join();
  stopRequested_ = true;
  wakeup_.Signal();
  Disconnect();
  if (reader_.joinable()) reader_.join();
  // A connection made just as the stop was asked for was reported connected after Disconnect
  // looked; its one disconnect report goes out here.
  connected_ = false;
  ReportDisconnect("the client closed the connection");
  handle_.Close();
}

void QMTCPClientSocket::Start() {
  reader_ = std::thread([this] { Execute(); });
}

int QMTCPClientSocket::SendStream(std::unique_ptr<TMemoryStream> frame) {
  if (!connected_.load()) return -1;
  if (closing_.load()) return 0;
  size_t length;
  {
    std::lock_guard<std::mutex> lock(sendLock_);
    sendQueue_.push_back(std::move(frame));
    tailShared_ = false;
    length = sendQueue_.size();
  }
  sendReady_.notify_one();
  return static_cast<int>(length);
}

int QMTCPClientSocket::SendCopy(const uint8_t* data, size_t size) {
  assert(size <= kMaxSharedFrame);
  if (!connected_.load()) return -1;
  if (closing_.load()) return 0;
  // Made before the lock is taken, so the sender never waits for the allocator.
  if (!spareShared_) {
    spareShared_ = std::make_unique<TMemoryStream>(TBufferPool::Take(kSharedBuffer));
  }
  size_t length;
  {
    std::lock_guard<std::mutex> lock(sendLock_);
    if (!tailShared_ || sendQueue_.back()->Size() + size > kSharedBuffer) {
      sendQueue_.push_back(std::move(spareShared_));
      tailShared_ = true;
    }
    sendQueue_.back()->Write(data, size);
    length = sendQueue_.size();
  }
  sendReady_.notify_one();
  return static_cast<int>(length);
}

void QMTCPClientSocket::CloseAfterSend() {
  {
    std::lock_guard<std::mutex> lock(sendLock_);
    closeAfterSend_ = true;
  }
  sendReady_.notify_one();
}

void QMTCPClientSocket::Disconnect(const std::string& why) {
  if (!everConnected_.load()) return;
  connected_ = false;
  handle_.Shutdown();
  ReportDisconnect(why);
}

void QMTCPClientSocket::Post(uint32_t message, std::unique_ptr<TPostedPayload> payload) {
  if (WindowHandle) WindowHandle->Post(message, std::move(payload));
}

void QMTCPClientSocket::PostReceived(uint32_t message, std::unique_ptr<TPostedPayload> payload) {
  receivedPosts_.push_back({message, std::move(payload)});
  if (receivedPosts_.size() >= kMaxPostBatch) FlushReceived();
}

void QMTCPClientSocket::FlushReceived() {
  CloseReceivedBatch();
  if (receivedPosts_.empty()) return;
  if (WindowHandle) {
    WindowHandle->PostAll(receivedPosts_);
  } else {
    receivedPosts_.clear();
  }
}

bool QMTCPClientSocket::TakeIn(const uint8_t* data, size_t size) {
  // One clock reading for every frame this receive completes.
  receivedAt_ = std::chrono::steady_clock::now();
  bool refused = false;
  try {
    if (ssl_) {
      refused = FeedTls(data, size) < size && !ssl_->IsOpen();
    } else {
      DataReceived(data, size);
    }
  } catch (...) {
    // What came before the bad bytes is reported before the connection's end.
    FlushReceived();
    throw;
  }
  FlushReceived();
  return !refused;
}

void QMTCPClientSocket::ReportDisconnect(const std::string& why) {
  if (!everConnected_.load() || disconnectReported_.exchange(true)) return;
  Post(WM_TCPSOCKETDISCONNECT, std::make_unique<TSocketReport>(ConnectionId, why));
}

ssize_t QMTCPClientSocket::ReceiveNext(uint8_t* buffer, size_t size) {
  if (SpareMemory() > 0) {
    // What has arrived is taken at once; only a wait for more may give the memory back.
    ssize_t n;
    do {
      n = recv(handle_.Fd(), buffer, size, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return n;
    n = ReceiveUntil(handle_.Fd(), buffer, size,
                     std::chrono::steady_clock::now() + kSpareMemoryIdle, &wakeup_);
    if (n >= 0 || errno != ETIMEDOUT) return n;
    ReleaseSpareMemory();
  }
  return Receive(handle_.Fd(), buffer, size);
}

void QMTCPClientSocket::Execute() {
  try {
    if (!EstablishConnection()) return;
    // Large enough that a large frame comes in a few calls.
    std::vector<uint8_t> bufferBytes(kReceiveChunk);
    uint8_t* buffer = bufferBytes.data();
    while (!stopRequested_.load()) {
      const ssize_t n = ReceiveNext(buffer, bufferBytes.size());
      if (n <= 0) {
        if (n < 0 && errno == ECANCELED) return;  // the socket is being destroyed
        const std::string failure = n == 0 ? "" : std::string("receive failed: ") + strerror(errno);
        RawDisconnect(LocalCloseReason(n == 0 ? kServerClosedTheConnection : failure));
        return;
      }
      bytesReceived_ += static_cast<uint64_t>(n);
      if (!TakeIn(buffer, static_cast<size_t>(n))) {
        RawDisconnect("the TLS engine refused further bytes");
        return;
      }
    }
  } catch (const EFrameError& e) {
    // Bad bytes from the peer, not a fault of ours: the closing line alone says which Length.
    RawDisconnect(e.what());
  } catch (const std::exception& e) {
    XLog("QMTCPClientSocket.Execute - Exception: " + std::string(e.what()));
    PostLogMessage(
        "connectivity", 4,
        "TCPSockComp-> Exception in QMTCPClientSendThread.Thread (read): " + std::string(e.what()));
    RawDisconnect(e.what());
  } catch (...) {
    XLog("QMTCPClientSocket.Execute - unknown exception");
    RawDisconnect("unknown exception");
  }
}

bool QMTCPClientSocket::EstablishConnection() {
  bool first = true;
  while (!stopRequested_.load()) {
    if (!first && wakeup_.WaitFor(RetryInterval)) return false;
    first = false;
    try {
      if (RawConnect()) return true;
    } catch (const EFrameError&) {
      throw;  // bytes that came with the handshake's end, on a connection already reported
    } catch (const std::exception& e) {
      XLog("QMTCPClientSocket.EstablishConnection - Exception: " + std::string(e.what()));
      if (everConnected_.load()) {
        RawDisconnect(e.what());
        return false;
      }
      // Before a connection is made nothing but this thread uses the engine or the descriptor.
      ssl_.reset();
      handle_.Close();
      ReportConnectFailed({TConnectFailureKind::kOther, e.what()});
    }
  }
  return false;
}

bool QMTCPClientSocket::RawConnect() {
  ++connectAttempts_;
  const TConnectResult result = handle_.Connect(HostName, HostPort, AttemptTimeout, &wakeup_);
  if (!result.connected) {
    if (!result.abandoned) ReportConnectFailed({result.failure, result.error});
    return false;
  }
  if (!ConnectionIsUsable(handle_.Fd())) {
    handle_.Close();
    ReportConnectFailed({TConnectFailureKind::kOther, "socket not usable"});
    return false;
  }
  const int sendBuffer = kSendBufferSize;
  setsockopt(handle_.Fd(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
  // The sender gathers what is queued into one write already; holding a write back until the
  // last one is acknowledged only adds the peer's delayed acknowledgement (up to 40 ms) to it.
  const int noDelay = 1;
  setsockopt(handle_.Fd(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
  if (!UseSSL) {
    MarkConnected();
    StartSender();
    return true;
  }
  if (SecureHandshake()) return true;
  ssl_.reset();
  handle_.Close();
  if (handshakeFailure_) ReportConnectFailed(*std::move(handshakeFailure_));
  return false;
}

void QMTCPClientSocket::MarkConnected() {
  // Set before the post, so that a frame the GUI thread queues in answer is written.
  connected_ = true;
  everConnected_ = true;
  Post(WM_TCPSOCKETCONNECTED, std::make_unique<TSocketReport>(ConnectionId));
}

void QMTCPClientSocket::ReportConnectFailed(TConnectFailure failure) {
  XLog("QMTCPClientSocket.RawConnect -" + Csid(ConnectionId) + " " +
       ConnectFailureText(failure.Kind) + ": " + failure.Detail);
  Post(WM_TCPSOCKETCONNECTFAILED,
       std::make_unique<TConnectFailedReport>(ConnectionId, std::move(failure)));
}

bool QMTCPClientSocket::SecureHandshake() {
  handshakeFailure_.reset();
  InitializeSecureConnection();
  ssl_->Open(HostName);
  const int fd = handle_.Fd();
  const auto deadline = std::chrono::steady_clock::now() + AttemptTimeout;
  uint8_t buffer[16384];
  // OnOpenConnection marks the connection made; OnError and a failed write fill handshakeFailure_.
  while (!everConnected_.load() && !handshakeFailure_) {
    const ssize_t n = ReceiveUntil(fd, buffer, sizeof buffer, deadline, &wakeup_);
    if (n < 0) {
      const int error = errno;
      if (error == ECANCELED) return false;
      handshakeFailure_ = TConnectFailure{ConnectFailureFromErrno(error),
                                          std::string("TLS handshake: ") + strerror(error)};
      break;
    }
    if (n == 0) {
      handshakeFailure_ = TConnectFailure{
          TConnectFailureKind::kOther, "the server closed the connection during the TLS handshake"};
      break;
    }
    bytesReceived_ += static_cast<uint64_t>(n);
    // Data may follow the handshake's last record in the same receive.
    TakeIn(buffer, static_cast<size_t>(n));
  }
  return everConnected_.load();
}

size_t QMTCPClientSocket::FeedTls(const uint8_t* data, size_t size) {
  size_t taken = 0;
  // The engine takes every byte while it works and none once it has failed, so this loop
  // always ends.
  while (taken < size) {
    const size_t step = ssl_->DataAvailable(data + taken, size - taken);
    if (step == 0) break;
    taken += step;
  }
  return taken;
}

void QMTCPClientSocket::InitializeSecureConnection() {
  ssl_ = std::make_unique<TSSLClient>();
  if (!CAFile.empty()) ssl_->SetCAFile(CAFile);
  const int fd = handle_.Fd();
  ssl_->OnSend = [this, fd](const uint8_t* data, size_t size) {
    const std::error_code error = SendAll(fd, data, size);
    if (!error) return true;
    XLog("DListDefs.SendBuffer - send failed: " + error.message());
    if (everConnected_.load()) {
      ShutdownFor("send failed: " + error.message());
    } else if (!handshakeFailure_) {
      // Only the reader writes before the connection is made.
      handshakeFailure_ = TConnectFailure{ConnectFailureFromErrno(error.value()),
                                          "TLS handshake: send failed: " + error.message()};
    }
    // The engine stops here: the rest of a large frame is not encrypted only to fail again.
    return false;
  };
  ssl_->OnData = [this](const uint8_t* data, size_t size) { DataReceived(data, size); };
  // The reader never writes once the handshake is done: what it has for the peer goes out from
  // the sender.
  ssl_->OnSendPending = [this] {
    {
      std::lock_guard<std::mutex> lock(sendLock_);
      tlsSendPending_ = true;
    }
    sendReady_.notify_one();
  };
  // Raised on the reader, inside the handshake, before any data of the connection.
  ssl_->OnOpenConnection = [this] {
    MarkConnected();
    StartSender();
    Post(WM_TCPSOCKETSECUREOPEN, std::make_unique<TSocketReport>(ConnectionId));
  };
  ssl_->OnError = [this](const std::string& reason) {
    XLog("QMTCPClientSocket.InitializeSecureConnection -" + Csid(ConnectionId) +
         " TLS failed: " + reason);
    PostLogMessage("connectivity", 4, "TCPSockComp-> TLS failed: " + reason);
    if (everConnected_.load()) {
      // The reader's next receive ends the connection and reports it. A server that closed in
      // order was stopped, not failed, and is said to be so, as a plain connection's end is.
      ShutdownFor(ssl_->ClosedByPeer() ? std::string(kServerClosedTheConnection)
                                       : "TLS failed: " + reason);
    } else if (!handshakeFailure_) {
      handshakeFailure_ = TConnectFailure{ssl_->FailureKind(), reason};
    }
  };
}

void QMTCPClientSocket::StartSender() {
  std::lock_guard<std::mutex> lock(sendLock_);
  if (senderForbidden_ || sender_.joinable()) return;
  sender_ = std::thread([this] { SenderLoop(); });
}

void QMTCPClientSocket::SenderLoop() {
  size_t queueLength = 0;  // as last seen, for the log
  try {
    std::vector<std::unique_ptr<TMemoryStream>> frames;
    for (;;) {
      frames.clear();
      bool closeNow = false;
      bool stop = false;
      bool tlsSendPending = false;
      {
        std::unique_lock<std::mutex> lock(sendLock_);
        sendReady_.wait(lock, [this] {
          return stopNow_ || tlsSendPending_ || !sendQueue_.empty() || drainAndStop_ ||
                 closeAfterSend_;
        });
        queueLength = sendQueue_.size();
        if (stopNow_) return;
        tlsSendPending = std::exchange(tlsSendPending_, false);
        if (!sendQueue_.empty()) {
          size_t bytes = 0;
          do {
            bytes += sendQueue_.front()->Size();
            frames.push_back(std::move(sendQueue_.front()));
            sendQueue_.pop_front();
          } while (!sendQueue_.empty() && frames.size() < kMaxBatchFrames &&
                   bytes + sendQueue_.front()->Size() <= kMaxBatchBytes);
          // A shared buffer taken is closed: the next small frame starts another.
          if (sendQueue_.empty()) tailShared_ = false;
        } else if (drainAndStop_) {
          stop = true;
        } else if (closeAfterSend_) {
          closeAfterSend_ = false;
          closeNow = true;
        }
      }
      if (tlsSendPending && connected_.load()) ssl_->SendPending();
      if (stop) return;
      if (closeNow) Disconnect();
      if (!frames.empty()) {
        WriteFrames(frames);
        // Their buffers serve the next large frames the GUI thread encodes.
        for (std::unique_ptr<TMemoryStream>& frame : frames) TBufferPool::Give(frame->TakeBytes());
      }
    }
  } catch (const std::exception& e) {
    XLog("QMTCPClientSendThread.Execute - Exception: " + std::string(e.what()));
    PostLogMessage("connectivity", 4,
                   "TCPSockComp-> Exception in QMTCPClientSendThread.Thread (send) : " +
                       std::to_string(queueLength) + ": " + e.what());
    // A mute connection is no use: end it, and let the reader report it.
    ShutdownFor(std::string("sending failed: ") + e.what());
  } catch (...) {
    XLog("QMTCPClientSendThread.Execute - unknown exception");
    ShutdownFor("sending failed");
  }
}

void QMTCPClientSocket::WriteFrames(const std::vector<std::unique_ptr<TMemoryStream>>& frames) {
  // Frames taken while the connection is down are dropped.
  if (!connected_.load() || frames.empty()) return;
  if (ssl_) {
    const uint8_t* data = frames.front()->Data();
    size_t size = frames.front()->Size();
    if (frames.size() > 1) {
      tlsBatch_.clear();
      for (const auto& frame : frames) {
        tlsBatch_.insert(tlsBatch_.end(), frame->Data(), frame->Data() + frame->Size());
      }
      data = tlsBatch_.data();
      size = tlsBatch_.size();
    }
    if (!ssl_->SendData(data, size)) {
      XLog("QMTCPClientSendThread.Execute - " + std::to_string(frames.size()) + " frame(s) of " +
           std::to_string(size) + " bytes dropped: the TLS session has failed");
    }
    // A batch of small frames keeps its buffer; one grown by a rare large batch goes.
    if (tlsBatch_.capacity() > kMaxBatchBytes) std::vector<uint8_t>().swap(tlsBatch_);
    return;
  }
  std::vector<iovec> pieces;
  pieces.reserve(frames.size());
  for (const auto& frame : frames) {
    pieces.push_back({const_cast<uint8_t*>(frame->Data()), frame->Size()});
  }
  if (const std::error_code error = SendAllPieces(handle_.Fd(), pieces.data(), pieces.size())) {
    XLog("DListDefs.SendBuffer - send failed. lasterror: " + error.message());
    ShutdownFor("send failed: " + error.message());
  }
}

void QMTCPClientSocket::ShutdownFor(const std::string& why) {
  {
    std::lock_guard<std::mutex> lock(sendLock_);
    if (localCloseReason_.empty()) localCloseReason_ = why;
  }
  handle_.Shutdown();
}

std::string QMTCPClientSocket::LocalCloseReason(const std::string& otherwise) {
  std::lock_guard<std::mutex> lock(sendLock_);
  return localCloseReason_.empty() ? otherwise : localCloseReason_;
}

void QMTCPClientSocket::RawDisconnect(const std::string& why) {
  {
    std::lock_guard<std::mutex> lock(sendLock_);
    stopNow_ = true;
    sendQueue_.clear();
    tailShared_ = false;
  }
  sendReady_.notify_all();
  XLog("QMTCPClientSocket.RawDisconnect -" + Csid(ConnectionId) + " " + why);
  connected_ = false;
  handle_.Shutdown();
  ReportDisconnect(why);
}
