/*
 * Runs one client connection on the GUI thread. Socket threads post reports to a receiver whose
 * callback leads into WindowMessage; there, received batches join a queue that DispatchReceived
 * empties in order before another kind of report is handled. Connect, CreateSocket and SendMsg
 * form the outgoing side, and status reports of a replaced socket are recognised by a connection
 * id that no longer matches. Handlers may run nested event loops, so the queue position and the
 * wake-up flag are shared by overlapping calls and are updated before a handler is entered. Two
 * single-shot timers delay reconnecting and giving memory back.
 */
#include "framework/transport/CommControl.h"

#include <malloc.h>
#include <time.h>

#include <QCoreApplication>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <utility>

#include "framework/logging/XLogger.h"
#include "framework/records/BufferPool.h"
#include "framework/text/NumberText.h"
#include "framework/text/TextConvert.h"
#include "platform/AppException.h"
#include "platform/Sockets.h"

namespace {

// Read for every message sent and received, to count them in whole seconds: the coarse clock
// (a few milliseconds' resolution) costs a fraction of the precise one.
uint32_t SteadyTickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  // Cut to 32 bits, the count wraps after about 49.7 days. CountMessage subtracts unsigned values,
  // so a difference stays right across one wrap.
  return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                               static_cast<uint64_t>(now.tv_nsec) / 1000000u);
}

}  // namespace

TCommControl::TCommControl() : TickCount(SteadyTickCount) {
  // WindowMessage is virtual, so a TClient's reports reach its override through this one callback.
  // A standard exception ends here instead of passing into the receiver that called.
  receiver_ = std::make_unique<TPostReceiver>(
      [this](uint32_t message, std::unique_ptr<TPostedPayload> payload) {
        try {
          WindowMessage(message, std::move(payload));
        } catch (const std::exception& e) {
          HandleApplicationException(e);
        }
      });
  CountWindowStart = TickCount();
}

TCommControl::~TCommControl() {
  if (HttpServer) StopHttpServer();
}

void TCommControl::QMWMHttpMessage(std::unique_ptr<THttpRequest> request) {
  try {
    std::string value;
    GetHttpParam(request.get(), "REQUEST", value);
    value = UpperCase(value);
    std::string errorText;
    // Authenticate is not called for LOGON, in whatever case it was written, since the value has
    // been upper-cased. A logon therefore goes on to OnHttpRequest like an authenticated request.
    if (value != "LOGON" && !Authenticate(HttpServer.get(), request.get(), errorText)) {
      SendLogonPage(request.get(), errorText);
    } else if (!OnHttpRequest) {
      SendErrorPage(request.get(), "The application is currently not handling any http requests.");
    } else {
      OnHttpRequest(this, *request);
    }
  } catch (const std::exception& e) {
    XLog(std::string("TCommControl.QMWMHttpMessage - exception: ") + e.what());
  }
}

void TCommControl::StopHttpServer() {
  XLog("TCommControl.StopHttpServer");
  HttpServer.reset();
}

std::unique_ptr<TSerializable> TCommControl::DeSerializeFromBuffer(uint16_t, const uint8_t*,
                                                                   size_t) {
  return nullptr;
}

std::vector<std::string> TCommControl::GetDListNames() { return {}; }

TClientDList* TCommControl::GetDListByIndex(int) { return nullptr; }

int TCommControl::GetDListCount(bool) { return 0; }

void TCommControl::SetMonitorWindow(std::shared_ptr<TPostTarget> window) {
  MonitorWindow = std::move(window);
}

void TCommControl::ClearMonitorWindow(const std::shared_ptr<TPostTarget>& window) {
  // A window that says goodbye after another has taken its place must not unhook its successor.
  if (MonitorWindow == window) MonitorWindow.reset();
}

void TCommControl::NotifyMonitor(uint16_t msgId, int direction, TDateTime time) {
  if (!MonitorWindow) return;
  auto data = std::make_unique<TMsgIOData>();
  data->MsgId = msgId;
  if (const std::string* name = MessageIdName(msgId)) data->Name = *name;
  data->Time = time;
  data->Direction = direction;
  MonitorWindow->Post(WM_MESSAGEIO, std::move(data));
}

void TCommControl::LogGlobalEvent(bool, const std::string&) {}

void TCommControl::CountMessage(bool sent) {
  (sent ? SentInWindow : ReceivedInWindow) += 1;
  const uint32_t elapsed = (TickCount() - CountWindowStart) / 1000;
  // Second 0 is excluded because its remainder is 0 too and it would be the divisor below. With no
  // message during second 120 the window stays open until one falls in second 240, 360 and so on.
  // The rate is a whole number: 300 messages in 120 seconds give 2.
  if (elapsed > 0 && elapsed % 120 == 0) {
    TotalReceived += ReceivedInWindow;
    TotalSent += SentInWindow;
    MessagesPerSecond = (ReceivedInWindow + SentInWindow) / elapsed;
    CountWindowStart = TickCount();
    ReceivedInWindow = 0;
    SentInWindow = 0;
  }
}

void TCommControl::WindowMessage(uint32_t message, std::unique_ptr<TPostedPayload> payload) {
  if (message == WM_TCPSOCKETSECUREOPEN && OnSSLEstablished) OnSSLEstablished(this);
  if (message == WM_HTTPMESSAGE) {
    // Until payload.release() both pointers own the same object, so nothing may come between that
    // could end either one. If the cast fails, request is empty and payload still frees the
    // object.
    std::unique_ptr<THttpRequest> request(dynamic_cast<THttpRequest*>(payload.get()));
    if (request) {
      payload.release();
      QMWMHttpMessage(std::move(request));
    }
  }
  // WM_FREEOBJECT and anything else: the payload is freed on return.
}

TClient::TClient() {
  ControlType = cctClient;
  // Single-shot, and started again by each large message, so it fires only once these have paused
  // for the whole interval.
  memoryReleaseTimer_.setSingleShot(true);
  QObject::connect(&memoryReleaseTimer_, &QTimer::timeout, [this] { ReleaseFreeMemory(); });
  reconnectTimer_.setSingleShot(true);
  QObject::connect(&reconnectTimer_, &QTimer::timeout, [this] {
    try {
      CreateSocket();
    } catch (const std::exception& e) {
      HandleApplicationException(e);
    }
  });
  PostLogMessage("systemmessages", 1, "TClient Created");
}

TClient::~TClient() {
  PostLogMessage("systemmessages", 1, "TClient Destroyed");
  reconnectTimer_.stop();
  memoryReleaseTimer_.stop();
  // Left to the implicit destruction, Socket would go after the timers, batches and handlers,
  // being declared before them. It is freed here while they still exist.
  Socket.reset();
}

bool TClient::InitializeConnection() {
  XLog("TClient.InitializeConnection");
  std::string primaryPort, backupPort, primaryMethod, backupMethod;
  ReadRegistryString(kPrimaryHostName, kDefaultServerAddress, PrimaryHostName);
  ReadRegistryString(kBackupHostName, kDefaultServerAddress, BackupHostName);
  ReadRegistryString(kPrimaryHostPort, kDefaultPrimaryPort, primaryPort);
  ReadRegistryString(kBackupHostPort, kDefaultBackupPort, backupPort);
  ReadRegistryString(kPrimaryConnectionMethod, kDefaultConnectionMethod, primaryMethod);
  ReadRegistryString(kBackupConnectionMethod, kDefaultConnectionMethod, backupMethod);
  PrimaryHostPort = RegistryPort(kPrimaryHostPort, primaryPort);
  BackupHostPort = RegistryPort(kBackupHostPort, backupPort);
  PrimaryConnectionMethod = RegistryConnectionMethod(kPrimaryConnectionMethod, primaryMethod);
  BackupConnectionMethod = RegistryConnectionMethod(kBackupConnectionMethod, backupMethod);
  return Connect();
}

TRegistry& TClient::GetRegistry() {
  // The registry is opened on first use and kept, so a RegistryKey set by the caller counts only
  // before that. registry_ is filled after OpenKey has succeeded: a failed open throws and leaves
  // it empty, and the next call tries again.
  if (!registry_) {
    if (RegistryKey.empty()) {
      RegistryKey = "Quillmark\\" +
                    RegistryKeyFromExePath(QCoreApplication::applicationFilePath().toStdString());
    }
    auto registry = std::make_unique<TRegistry>();
    if (!registry->OpenKey(RegistryKey, true)) {
      throw Exception("Unable to open registry key: " + RegistryKey);
    }
    registry_ = std::move(registry);
  }
  return *registry_;
}

void TClient::ReadRegistryString(const std::string& name, const std::string& defaultValue,
                                 std::string& value) {
  value = GetRegistry().ReadString(name);
  // An empty value is treated like a missing one, so a setting cleared by hand comes back as its
  // default at the next read.
  if (value.empty()) {
    value = defaultValue;
    GetRegistry().WriteString(name, defaultValue);
  }
}

void TClient::WriteRegistryString(const std::string& name, const std::string& value) {
  GetRegistry().WriteString(name, value);
}

uint16_t TClient::GetConnectionMethod() const {
  return UseBackupHost ? BackupConnectionMethod : PrimaryConnectionMethod;
}

void TClient::Disconnect(const std::string& why) {
  if (Socket) Socket->Disconnect(why);
}

void TClient::AddHandler(const void* object, std::string method, TMessageReceivedEvent handler) {
  if (!handler) return;
  for (const auto& s : handlers_) {
    // The first registration stays and keeps its place in the calling order; the new handler is
    // dropped.
    if (s->object == object && s->method == method) return;
  }
  handlers_.push_back(
      std::make_shared<TSubscriber>(TSubscriber{object, std::move(method), std::move(handler)}));
}

void TClient::RemoveHandler(const void* object, const std::string& method) {
  const auto it = std::find_if(handlers_.begin(), handlers_.end(), [&](const auto& s) {
    return s->object == object && s->method == method;
  });
  if (it == handlers_.end()) return;
  (*it)->removed = true;
  // A notification in progress may hold this subscriber in its snapshot. The flag set above keeps
  // it from being called there; erasing keeps it out of later snapshots.
  handlers_.erase(it);
}

void TClient::NotifyMessageReceivedHandlers(uint16_t msgId, TSerializable* msg) {
  // Copies the shared pointers, so handlers may add or remove subscribers without disturbing the
  // loop, and a removed one lives until the loop ends. One added meanwhile is first called for the
  // next notification. An exception from a handler leaves the loop, and the subscribers after it
  // are not called.
  const std::vector<std::shared_ptr<TSubscriber>> snapshot = handlers_;
  for (const auto& s : snapshot) {
    if (!s->removed) s->handler(this, msgId, msg);
  }
}

void TClient::NotifyMessageReceivedHandlers(
    uint16_t msgId, TSerializable* msg, const std::function<void(const std::exception&)>& onError) {
  const std::vector<std::shared_ptr<TSubscriber>> snapshot = handlers_;
  for (const auto& s : snapshot) {
    if (s->removed) continue;
    try {
      s->handler(this, msgId, msg);
    } catch (const std::exception& e) {
      onError(e);
    }
  }
}

void TClient::Log(const std::string& text) const { XLog(text); }

void TClient::TellProblem(const std::string& text) {
  for (const std::string& line : problems_.Note(text)) Log(line);
}

void TClient::TellRepeatedProblems() {
  for (const std::string& line : problems_.TakeRepeats()) Log(line);
}

bool TClient::IsDownload(uint16_t) const { return false; }

void TClient::ReleaseFreeMemory() {
  // A direct call after a download may find the timer still running; stopping it avoids a second
  // release for the same memory.
  memoryReleaseTimer_.stop();
  ++MemoryReleases;
  // The pool lets go of its buffers first, because malloc_trim can return only memory that has
  // already been freed.
  TBufferPool::Release();
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

void TClient::SetConnectionStatus(TConnectionStatus status) {
  // The field is set before the callbacks run, so they can read the new status from the client.
  // Nothing compares it with the old one: setting the same status again notifies again.
  ConnectionStatus = status;
  if (OnConnectionStatus) OnConnectionStatus(this, status);
  ConnectionStatusNotice.Notify(this, status);
}

void TClient::ConnectionDown() {
  PostLogMessage("connectivity", 1, "TClient ConnectionDown");
  ClientConnDown();
}

void TClient::Connected() {
  // Set before the status is announced, so listeners already find the flag true. ClientConnDown
  // keeps the same order with its two flags.
  IsConnected = true;
  SetConnectionStatus(csConnected);
}

void TClient::ClientConnDown() {
  IsConnected = false;
  IsLoggedOn = false;
  SetConnectionStatus(csDisconnected);
}

void TClient::ConnectFailed(const TConnectFailure& failure) {
  PostLogMessage("connectivity", 1, "TClient ConnectFailed: " + failure.Reason());
  ConnectFailedNotice.Notify(this, failure);
}

void TClient::MessageReceived(uint16_t, TSerializable*) {}

bool TClient::Connect() {
  // A second Connect during the pause finds no Socket and creates one at once. Without this stop
  // the pending timer would then fire and replace that new socket with another.
  reconnectTimer_.stop();
  if (Socket) {
    // The old socket drains, closes and reports its end under its own id, which no longer
    // matches; the next socket follows after a pause, without blocking the GUI thread.
    Socket.reset();
    reconnectTimer_.start(ReconnectDelayMs);
  } else {
    CreateSocket();
  }
  return false;
}

void TClient::CreateSocket() {
  auto socket = std::make_unique<QMTCPSerializableSocket>();
  socket->WindowHandle = WindowHandle();
  // The host, port and connection method must come from the same side, primary or backup; here and
  // below all three follow UseBackupHost. Method 1 means TLS.
  UseSecureSSL = GetConnectionMethod() == 1;
  socket->UseSSL = UseSecureSSL;
  socket->CAFile = CAFile;
  socket->RetryInterval = std::chrono::milliseconds(ConnectRetryMs);
  socket->HostName = UseBackupHost ? BackupHostName : PrimaryHostName;
  socket->HostPort = UseBackupHost ? BackupHostPort : PrimaryHostPort;
  socket->ExpandEnvelopes = UseCompression;
  // The settings are complete and Socket is stored before Start, because the report handlers
  // accept only an id equal to Socket->ConnectionId.
  Socket = std::move(socket);
  Socket->Start();
}

int TClient::SendMsg(uint16_t msgId, const TSerializable& obj) {
  if (!Socket) {
    XLog("TClient.SendMsg - no connection: message " + std::to_string(msgId) + " not sent");
    return -1;
  }
  // The time is read only for a monitor to show it.
  if (MonitorWindow) NotifyMonitor(msgId, 1, Now());
  // The monitor has been told by now, so it shows a message even if this send fails. The
  // statistics below leave failed sends out.
  const int result =
      UseCompression ? CompressAndSend(*Socket, msgId, obj) : Socket->SendObject(msgId, obj);
  if (result < 0) {
    XLog("TClient.SendMsg - not connected: message " + std::to_string(msgId) + " not sent");
    return result;
  }
  // Counts the object's own size, not the compressed bytes. The 32-bit sum wraps at 4 GiB.
  BytesSent += static_cast<uint32_t>(obj.MemorySize());
  CountMessage(true);
  // A large frame's buffer is kept for the next; once the sending has stopped for a while the
  // kept memory goes back.
  if (obj.MemorySize() >= static_cast<int>(TBufferPool::kMinBuffer)) {
    memoryReleaseTimer_.start(MemoryReleaseIdleMs);
  }
  return result;
}

void TClient::WindowMessage(uint32_t message, std::unique_ptr<TPostedPayload> payload) {
  if (message == WM_TCPSOCKETMESSAGES) {
    // A post without payload is the wake-up that DispatchReceived sends itself. Its flag is
    // cleared before dispatching, so that the dispatch below can post the next one if a handler
    // needs it.
    if (!payload) {
      dispatchWakePending_ = false;
    } else if (auto* batch = dynamic_cast<QMTCPSerializableBatch*>(payload.get())) {
      payload.release();
      // Queued rather than dispatched directly: when this runs in a nested loop, the rest of an
      // earlier batch still has to go first.
      receivedBatches_.emplace_back(batch);
    }
    DispatchReceived();
    return;
  }
  // Inside a handler's nested event loop: the messages received before this report go first.
  DispatchReceived();
  switch (message) {
    case WM_TCPSOCKETCONNECTED:
    case WM_TCPSOCKETDISCONNECT: {
      const auto* report = dynamic_cast<const TSocketReport*>(payload.get());
      if (report == nullptr) return;
      if (message == WM_TCPSOCKETCONNECTED) {
        TCPSocketConnected(report->ConnectionId);
      } else {
        TCPSocketDisConnect(report->ConnectionId, report->Reason);
      }
      return;
    }
    case WM_TCPSOCKETMESSAGE: {
      // Ownership moves only if the cast succeeds; otherwise payload keeps the object and frees it
      // on return.
      std::unique_ptr<QMTCPSerializableMessage> carrier(
          dynamic_cast<QMTCPSerializableMessage*>(payload.get()));
      if (carrier) {
        payload.release();
        TCPSocketMessage(*carrier);
      }
      return;
    }
    case WM_TCPSOCKETCONNECTFAILED: {
      const auto* report = dynamic_cast<const TConnectFailedReport*>(payload.get());
      // A failure reported by a socket that has been replaced says nothing about the current one
      // and is dropped.
      if (report && Socket && report->ConnectionId == Socket->ConnectionId) {
        ConnectFailed(report->Failure);
      }
      return;
    }
    case WM_TCPSOCKETSECUREOPEN: {
      const auto* report = dynamic_cast<const TSocketReport*>(payload.get());
      if (report && Socket && report->ConnectionId == Socket->ConnectionId) {
        TCommControl::WindowMessage(message, std::move(payload));
      }
      return;
    }
    default:
      TCommControl::WindowMessage(message, std::move(payload));
  }
}

void TClient::TCPSocketConnected(int32_t connectionId) {
  try {
    const int32_t current = Socket ? Socket->ConnectionId : -1;
    XLog("TClient.TCPSocketConnected - sender csid: " + std::to_string(connectionId) +
         ", current csid: " + std::to_string(current));
    // A late report from a replaced socket is logged above but does not mark the client as
    // connected.
    if (connectionId == current) Connected();
  } catch (const std::exception& e) {
    XLog("TClient.TCPSocketConnected - Exception: " + std::string(e.what()));
  }
}

void TClient::TCPSocketDisConnect(int32_t connectionId, const std::string& reason) {
  try {
    if (!Socket || connectionId != Socket->ConnectionId) return;
    if (!reason.empty()) {
      const std::string line = "Connection closed: " + reason;
      TellProblem(line);
      // Read after TellProblem has noted this closing, so the total includes it: the first gives 1
      // and no suffix, the third gives " (3 times)". The reason is stored before ClientConnDown,
      // whose listeners can then show it.
      const uint64_t times = problems_.Total(line);
      LastDisconnectReason = reason + (times > 1 ? " (" + std::to_string(times) + " times)" : "");
    }
    ClientConnDown();
  } catch (const std::exception& e) {
    XLog("TClient.TCPSocketDisConnect - Exception: " + std::string(e.what()));
  }
}

void TClient::DispatchReceived() {
  // Each pass looks up the front batch and the position afresh, because a handler's nested loop
  // may have called this method and moved both. nextReceived_ is advanced before the dispatch, so
  // such an inner call begins with the following message and none is dispatched twice.
  while (!receivedBatches_.empty()) {
    std::vector<QMTCPSerializableMessage>& messages = receivedBatches_.front()->Messages;
    if (nextReceived_ >= messages.size()) {
      receivedBatches_.pop_front();
      nextReceived_ = 0;
      continue;
    }
    // Moved out: a nested loop inside the dispatch may finish this batch and free it.
    QMTCPSerializableMessage message = std::move(messages[nextReceived_++]);
    // With three messages in a batch, the wake-up is posted before the first is handled, and the
    // flag prevents another before the second. If no nested loop runs, this loop finishes all
    // three and the wake-up later finds an empty queue.
    if (!dispatchWakePending_ && (nextReceived_ < messages.size() || receivedBatches_.size() > 1)) {
      // A handler that runs a nested event loop has the messages after its own dispatched
      // there, as if each had been posted alone.
      dispatchWakePending_ = true;
      WindowHandle()->Post(WM_TCPSOCKETMESSAGES);
    }
    // The guard each posted message has: an exception ends this message's dispatch only.
    try {
      TCPSocketMessage(message);
    } catch (const std::exception& e) {
      HandleApplicationException(e);
    } catch (...) {
      qWarning("Unhandled exception in a received message %u", unsigned{message.MsgId});
    }
  }
}

void TClient::TCPSocketMessage(QMTCPSerializableMessage& message) {
  // The reader expands envelopes while the socket was told to; one that came without that (the
  // switch was turned on later) is expanded here.
  if (UseCompression) ExpandCarried(message);
  const std::optional<TExpandedEnvelope>& envelope = message.Envelope;
  const bool failed = envelope && !envelope->Failure.empty();
  // Past this line a missing object implies a failed envelope. The expressions below use obj only
  // when there is no envelope, so they never meet a null pointer.
  if (!message.Obj && !failed) return;
  // A socket replaced by Connect may have messages on their way: what the server did (an order's
  // acknowledgement) is dispatched all the same, and the session layer keeps their session
  // answers away from the current connection.
  const bool replaced = !Socket || message.ConnectionId != Socket->ConnectionId;
  // This is the id of the outer message until a successfully expanded envelope replaces it further
  // down. The log line and the problem texts name the outer id; the monitor and the handlers get
  // the inner one.
  uint16_t msgId = message.MsgId;
  std::unique_ptr<TSerializable> obj = std::move(message.Obj);
  // Both tests come first to spare formatting a line nobody receives. snprintf cuts a long class
  // name to fit the buffer.
  if (!IsQuietMessage(msgId) && LogMessageSinkRegistered()) {
    char line[200];
    std::snprintf(line, sizeof line, "Recd MsgID : %d, ClassID : %d, ClassName : %s", msgId,
                  envelope ? envelope->ClassId : obj->ClassId(),
                  envelope ? envelope->ClassName : obj->ClassName());
    PostLogMessage("connectivity", 0, line);
  }
  // Done before the failure check, so a dropped envelope still counts in the bytes received,
  // though not in the message count, which follows after the return.
  LastMessageSize = envelope ? envelope->Size : static_cast<uint32_t>(obj->MemorySize());
  BytesReceived += LastMessageSize;
  if (message.TrailingBytes > 0) {
    TellProblem("Message " + std::to_string(msgId) + ": " + std::to_string(message.TrailingBytes) +
                " bytes after its object ignored");
  }
  if (failed) {
    TellProblem("Message " + std::to_string(msgId) + " dropped: " + envelope->Failure);
    HandleApplicationException(Exception(envelope->Failure));
    return;
  }
  if (envelope) {
    if (envelope->TrailingBytes > 0) {
      TellProblem("Message " + std::to_string(msgId) + ": " +
                  std::to_string(envelope->TrailingBytes) +
                  " bytes after the object in its envelope ignored");
    }
    msgId = envelope->MsgId;
  }
  // An envelope is judged by ContentsSize, not by the Size recorded above: with a Size of 50,000
  // and a ContentsSize of 2,097,152 it exceeds the limit of 1,048,576 and is large.
  const bool large = (envelope ? envelope->ContentsSize : LastMessageSize) >= kLargeMessageSize;
  CountMessage(false);
  CurrentMessageReceivedAt = message.ReceivedAt;
  // Restored afterwards: a modal loop inside the dispatch handles further messages.
  const bool outer = std::exchange(CurrentMessageFromReplacedSocket, replaced);
  try {
    // The time is read only for a monitor to show it.
    if (MonitorWindow) NotifyMonitor(msgId, 0, Now());
    // Handlers borrow the object: it is freed when this method ends, or just below for a large
    // message, so a pointer to it must not be kept.
    MessageReceived(msgId, obj.get());
  } catch (const std::exception& e) {
    // Caught here although DispatchReceived has a guard too, so that the flag is restored and a
    // large message's memory is still dealt with.
    HandleApplicationException(e);
  }
  CurrentMessageFromReplacedSocket = outer;
  if (large) {
    // A large message is read into many small objects or one large buffer, freed now. After a
    // list's download the elements taken from them stay, and the pages go back to the system at
    // once rather than stay with the process until objects of the same sizes come again. A run
    // of other large messages reuses them: they go back once the run has stopped for a while.
    obj.reset();
    // Tested with the inner id, so a list sent in an envelope is recognised as a download.
    if (IsDownload(msgId)) {
      ReleaseFreeMemory();
    } else {
      memoryReleaseTimer_.start(MemoryReleaseIdleMs);
    }
  }
}

std::string GetLocalNetworkAddress() {
  const std::string host = LocalHostName();
  if (host.empty()) return {};
  const TResolveResult resolved = ResolveIPv4(host, 1);
  if (resolved.addresses.empty()) return {};
  // Takes the last address found. The text after the last colon, the port, is cut off below;
  // without a colon rfind gives npos and substr keeps the whole text.
  const std::string text = FormatAddress(resolved.addresses.back());
  return text.substr(0, text.rfind(':'));
}
