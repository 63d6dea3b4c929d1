#pragma once

// QMTCPClientSocket: one TCP connection from the client to the list server, plain or under TLS.
// Its reader thread connects (retrying every RetryInterval until it succeeds or the socket is
// destroyed), runs the TLS engine when asked to, and hands every received byte, in order, to
// DataReceived; its sender thread writes the frames queued by SendStream and SendCopy and, under
// TLS, whatever else the engine has for the peer. Under TLS an attempt succeeds only once the handshake has
// verified the server: a refused certificate fails the attempt like a refused port, and neither
// is ever reported connected. Every failed attempt is reported with its reason
// (WM_TCPSOCKETCONNECTFAILED) and retried. Once connected (under TLS, once the handshake is done)
// the reader never writes, so a peer that stops reading while its own writes block never waits for
// a reader that waits for it. The socket never calls into the GUI: it posts reports to its
// WindowHandle, each carrying its ConnectionId, so the receiver can ignore a socket it has
// already replaced.
//
// Ownership and threads: the GUI thread creates the socket, sets the fields below, calls Start,
// queues frames, may call Disconnect and CloseAfterSend, and destroys it; destruction writes
// what is still queued on a live connection, closes it and joins both threads. A socket serves
// one connection only; a reconnect makes a new one. Each connection yields at most one
// WM_TCPSOCKETDISCONNECT, whichever thread notices the end first.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "framework/records/MemoryStream.h"
#include "platform/ConnectFailure.h"
#include "platform/PostEvent.h"
#include "platform/Sockets.h"
#include "platform/TlsClient.h"

// Reports posted to the GUI thread.
inline constexpr uint32_t WM_TCPSOCKETDISCONNECT = 48486;
inline constexpr uint32_t WM_TCPSOCKETCONNECTED = 48487;
inline constexpr uint32_t WM_TCPSOCKETMESSAGE = 48488;
// Several received messages in one report, in order (QMTCPSerializableBatch).
inline constexpr uint32_t WM_TCPSOCKETMESSAGES = 48490;
inline constexpr uint32_t WM_TCPSOCKETCONNECTFAILED = 48489;
inline constexpr uint32_t WM_TCPSOCKETSECUREOPEN = 48493;

// Payload of the connected, disconnected and secure-open reports.
struct TSocketReport : TPostedPayload {
  explicit TSocketReport(int32_t connectionId, std::string reason = {})
      : ConnectionId(connectionId), Reason(std::move(reason)) {}
  int32_t ConnectionId;
  // Disconnect reports: why the connection ended, in words for the user ("the server closed the
  // connection", "frame length 2 is outside 4 to 67108864").
  std::string Reason;
};

// Payload of the connect-failed report: why this attempt failed (another follows).
struct TConnectFailedReport : TSocketReport {
  TConnectFailedReport(int32_t connectionId, TConnectFailure failure)
      : TSocketReport(connectionId), Failure(std::move(failure)) {}
  TConnectFailure Failure;
};

class QMTCPClientSocket {
 public:
  // Connection ids run 0 to 268435454 and then wrap to 0.
  static constexpr int32_t kConnectionIdModulus = 0x0FFFFFFF;
  // The socket's send buffer.
  static constexpr int kSendBufferSize = 131072;
  // The sender takes every frame queued when it looks, up to these limits, and writes them at
  // once: a lone frame is never held back, and a burst of small frames costs one write per
  // batch instead of one per frame.
  static constexpr size_t kMaxBatchBytes = 256u << 10;
  static constexpr size_t kMaxBatchFrames = 1024;
  // The reader posts what one receive brought in batches of at most this many messages: the
  // first of a large receive reach the GUI thread while the rest are being decoded. A subclass
  // that gathers messages into one report closes it at this many.
  static constexpr size_t kMaxPostBatch = 1024;

  QMTCPClientSocket();
  virtual ~QMTCPClientSocket();
  QMTCPClientSocket(const QMTCPClientSocket&) = delete;
  QMTCPClientSocket& operator=(const QMTCPClientSocket&) = delete;

  // The next id of the process-wide counter; any thread.
  static int32_t NewConnectionId();
  // Tests only: where the counter continues.
  static void SetNextConnectionId(int32_t next);

  const int32_t ConnectionId;

  // Set by the creator before Start.
  std::shared_ptr<TPostTarget> WindowHandle;
  std::string HostName;
  uint16_t HostPort = 0;
  bool UseSSL = false;
  // Trust only this CA file instead of the system's store (tests); empty for the system store.
  std::string CAFile;
  std::chrono::milliseconds RetryInterval{1000};
  // The longest an attempt's connect may take, and under TLS its handshake too.
  std::chrono::milliseconds AttemptTimeout{5000};

  // Starts the reader thread, which connects.
  void Start();

  // Queues a complete frame. Returns the queue length, or -1 when the socket is not connected
  // (the frame is dropped); a frame handed over while the socket is being destroyed is dropped.
  int SendStream(std::unique_ptr<TMemoryStream> frame);
  // Queues a complete frame of at most kMaxSharedFrame bytes by copying it. Small frames queued
  // one after another share one buffer of the queue until the sender takes it, so a burst of
  // them costs a copy each and no allocation. Returns as SendStream. GUI thread.
  int SendCopy(const uint8_t* data, size_t size);
  static constexpr size_t kMaxSharedFrame = 4096;
  // A shared buffer takes no more frames once it holds this many bytes; a size the buffer pool
  // keeps, so the buffers go round between the GUI thread and the sender.
  static constexpr size_t kSharedBuffer = 64u << 10;
  // The sender closes the connection once the queue is empty.
  void CloseAfterSend();
  // Closes the connection from any thread; why goes with the disconnect report.
  void Disconnect(const std::string& why = "the client closed the connection");

  bool IsConnected() const { return connected_.load(); }
  int ConnectAttempts() const { return connectAttempts_.load(); }
  uint64_t BytesReceived() const { return bytesReceived_.load(); }

 protected:
  // Every received (and decrypted) byte, in order, on the reader thread. An exception closes
  // the connection like a failed receive, its text saying why.
  virtual void DataReceived(const uint8_t* data, size_t size) = 0;
  // Reader thread: memory held for received data beyond what a quiet connection keeps. While
  // there is some, the reader gives it back (ReleaseSpareMemory) once nothing has arrived for
  // kSpareMemoryIdle.
  virtual size_t SpareMemory() const { return 0; }
  virtual void ReleaseSpareMemory() {}
  static constexpr std::chrono::milliseconds kSpareMemoryIdle{250};
  // Posts a report to WindowHandle; the payload is freed when nobody receives it.
  void Post(uint32_t message, std::unique_ptr<TPostedPayload> payload);
  // Reader thread, inside DataReceived: queues a report of what was received. The reports of one
  // receive go to WindowHandle together once all its bytes are handed over (in batches of at
  // most kMaxPostBatch), in order, and before anything the reader reports after them: one lock
  // and one wake-up of the GUI thread per batch instead of per message.
  void PostReceived(uint32_t message, std::unique_ptr<TPostedPayload> payload);
  // Reader thread, inside DataReceived: when the bytes being handed over were received.
  std::chrono::steady_clock::time_point ReceivedAt() const { return receivedAt_; }
  // Reader thread: hands received bytes over, plain or through the TLS engine, and posts the
  // reports made of them; false when the TLS engine refused some. Raises what DataReceived
  // raises, after posting the reports of the bytes before.
  bool TakeIn(const uint8_t* data, size_t size);
  // Reader thread: posts the reports queued by PostReceived now, ahead of a long piece of work.
  void FlushReceived();
  // Reader thread, as FlushReceived begins: a subclass that gathers several messages into one
  // report queues it here (PostReceived).
  virtual void CloseReceivedBatch() {}
  // What destruction does: writes what is queued on a live connection, closes it and joins both
  // threads. A subclass calls it first in its own destructor, so the reader never calls into a
  // subclass that is being destroyed; later calls do nothing. GUI thread.
  void StopThreads();

  // Reader thread, right after a connect: whether the new connection can be used. One that
  // cannot is closed and counts as a failed attempt, retried like the others.
  virtual bool ConnectionIsUsable(int fd) { return SocketIsUsable(fd); }
  // Sender thread: writes frames taken from the queue together, in order, plain or through the
  // TLS engine, in one write where it can. A failed write ends the connection; so does an
  // exception, which leaves the stream with half a frame.
  virtual void WriteFrames(const std::vector<std::unique_ptr<TMemoryStream>>& frames);

 private:
  void Execute();
  bool EstablishConnection();
  // One attempt: true once connected (under TLS: verified) and reported. A failed attempt is
  // reported unless the socket is being destroyed.
  bool RawConnect();
  // Runs the TLS handshake on the new connection, within AttemptTimeout; true once the server
  // is verified. A failure is left in handshakeFailure_, except when the socket is being
  // destroyed.
  bool SecureHandshake();
  void InitializeSecureConnection();
  // Hands received bytes to the TLS engine; answers how many it took (fewer once it failed).
  size_t FeedTls(const uint8_t* data, size_t size);
  void MarkConnected();
  void ReportConnectFailed(TConnectFailure failure);
  void StartSender();
  void SenderLoop();
  // Reader thread: the connection ended (failed receive, bad bytes, engine failure).
  void RawDisconnect(const std::string& why);
  // Any thread but the reader: ends the connection for why, which the reader's report then
  // gives instead of a closed connection.
  void ShutdownFor(const std::string& why);
  // Why this side ended the connection, or otherwise when it did not.
  std::string LocalCloseReason(const std::string& otherwise);
  // Posts the disconnect report, with why, once per connection, and only for a connection that
  // was made.
  void ReportDisconnect(const std::string& why);
  // The next received bytes, waiting as long as it takes; while the subclass holds spare memory,
  // a wait longer than kSpareMemoryIdle gives it back first.
  ssize_t ReceiveNext(uint8_t* buffer, size_t size);

  bool threadsStopped_ = false;
  TWakeup wakeup_;
  TSocketHandle handle_;
  std::thread reader_;
  std::unique_ptr<TSSLClient> ssl_;  // made by the reader before the sender starts
  // SendCopy's caller's: the next shared buffer, made outside the lock.
  std::unique_ptr<TMemoryStream> spareShared_;
  // The sender's: small frames of one batch gathered for the TLS engine, so that they leave in
  // full records.
  std::vector<uint8_t> tlsBatch_;
  // Why the running handshake failed; the reader's alone (nothing else runs before a connection
  // is made).
  std::optional<TConnectFailure> handshakeFailure_;
  // The reader's: reports of the bytes being handed over, not posted yet, and when they came.
  std::vector<TPostedMessage> receivedPosts_;
  std::chrono::steady_clock::time_point receivedAt_;

  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> closing_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> everConnected_{false};
  std::atomic<bool> disconnectReported_{false};
  std::atomic<int> connectAttempts_{0};
  std::atomic<uint64_t> bytesReceived_{0};

  std::mutex sendLock_;  // guards everything below
  std::condition_variable sendReady_;
  std::deque<std::unique_ptr<TMemoryStream>> sendQueue_;
  bool tailShared_ = false;  // the queue's last frame is a shared buffer (SendCopy) still open
  std::thread sender_;
  bool senderForbidden_ = false;  // destruction has begun: no sender may start any more
  bool closeAfterSend_ = false;
  bool tlsSendPending_ = false;   // the TLS engine has bytes for the peer that no frame carries
  std::string localCloseReason_;  // set by ShutdownFor
  bool drainAndStop_ = false;
  bool stopNow_ = false;
};
