#pragma once

// TCommControl owns the GUI-thread end of the socket threads' reports: they post to its
// WindowHandle, and its handlers run the reports on the GUI thread. It keeps message and byte
// statistics, the optional message monitor and the compression switch.
//
// TClient is one connection to the list server: it reads the server addresses from the
// registry, makes one socket per connection attempt, ignores the connect and disconnect reports
// of a socket it has replaced (by connection id) but still dispatches the messages that socket
// had received, sends messages (compressed when large), hands every received message to
// MessageReceived, keeps the connection status and lets other objects subscribe to every
// received message. The chain above it (the DList client, the application client, the broker
// client) overrides its virtual operations.
//
// Everything here runs on the GUI thread.

#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/records/Serializable.h"
#include "framework/text/DateTime.h"
#include "framework/transport/Notice.h"
#include "framework/transport/ProblemTally.h"
#include "framework/transport/TCPHTTPServer.h"
#include "framework/transport/TCPSerializableSocket.h"
#include "platform/PostEvent.h"
#include "platform/Registry.h"

class TClientDList;

// Posted messages handled besides the socket's reports.
inline constexpr uint32_t WM_FREEOBJECT = 48437;
inline constexpr uint32_t WM_MESSAGEIO = 48495;

enum TCommControlType {
  cctServer = 0,
  cctClient = 1,
  cctAppServer = 2,
  cctAppClient = 3,
  cctDBClient = 4,
  cctCommControl = 5,
  cctUnknown = 6,
  cctFuturistic = 7,
};

enum TConnectionStatus {
  csInit = 0,
  csConnected = 1,
  csConnectedLive = 2,
  csConnectedStale = 3,
  csDisconnected = 4,
};

// What the message monitor receives for every message sent or received.
struct TMsgIOData : TPostedPayload {
  uint16_t MsgId = 0;
  // 0 received, 1 sent.
  int Direction = 0;
  std::string Name;
  TDateTime Time = 0;
};

class TCommControl {
 public:
  TCommControl();
  virtual ~TCommControl();
  TCommControl(const TCommControl&) = delete;
  TCommControl& operator=(const TCommControl&) = delete;

  // Where the socket threads post their reports.
  const std::shared_ptr<TPostTarget>& WindowHandle() const { return receiver_->Target(); }

  TCommControlType ControlType = cctUnknown;
  std::function<void(TCommControl* sender)> OnSSLEstablished;
  bool UseCompression = false;
  std::shared_ptr<TPostTarget> MonitorWindow;

  // Statistics. The counting window closes at the first message counted in a second whose
  // number (since the window started) is a multiple of 120.
  uint32_t CountWindowStart = 0;
  uint32_t MessagesPerSecond = 0;
  uint32_t TotalReceived = 0;
  uint32_t TotalSent = 0;
  uint32_t ReceivedInWindow = 0;
  uint32_t SentInWindow = 0;
  uint32_t LastMessageSize = 0;
  uint32_t BytesSent = 0;
  uint32_t BytesReceived = 0;
  // Milliseconds of a monotonic clock; tests replace it.
  std::function<uint32_t()> TickCount;
  // The HTTP request path: no server exists in the program, so requests never arrive.
  std::unique_ptr<THttpServer> HttpServer;
  std::function<void(TCommControl* sender, THttpRequest& request)> OnHttpRequest;

  virtual std::unique_ptr<TSerializable> DeSerializeFromBuffer(uint16_t msgId,
                                                               const uint8_t* buffer, size_t size);
  virtual std::vector<std::string> GetDListNames();
  virtual TClientDList* GetDListByIndex(int index);
  virtual int GetDListCount(bool includeInherited);
  virtual void SetMonitorWindow(std::shared_ptr<TPostTarget> window);
  virtual void ClearMonitorWindow(const std::shared_ptr<TPostTarget>& window);
  // Direction 0 received, 1 sent.
  virtual void NotifyMonitor(uint16_t msgId, int direction, TDateTime time);
  virtual void LogGlobalEvent(bool isException, const std::string& description);
  virtual void CountMessage(bool sent);

  // Answers one HTTP request: the logon page unless it is a logon or authenticates, an error page
  // without a handler, else OnHttpRequest.
  void QMWMHttpMessage(std::unique_ptr<THttpRequest> request);
  void StopHttpServer();

 protected:
  // One posted message on the GUI thread; subclasses handle theirs and pass the rest on.
  virtual void WindowMessage(uint32_t message, std::unique_ptr<TPostedPayload> payload);

 private:
  std::unique_ptr<TPostReceiver> receiver_;
};

// A subscriber to every received message, identified by its object and its method.
class TClient;
using TMessageReceivedEvent =
    std::function<void(TClient* sender, uint16_t msgId, TSerializable* msg)>;

class TClient : public TCommControl {
 public:
  TClient();
  ~TClient() override;

  std::unique_ptr<QMTCPSerializableSocket> Socket;
  TConnectionStatus ConnectionStatus = csInit;
  std::function<void(TClient* sender, TConnectionStatus status)> OnConnectionStatus;
  // Windows that follow the status while another holds OnConnectionStatus; told after it.
  TNotice<TClient*, TConnectionStatus> ConnectionStatusNotice;
  // Windows that follow failed connection attempts of the current socket, each with its reason;
  // the socket retries after each.
  TNotice<TClient*, const TConnectFailure&> ConnectFailedNotice;
  bool IsConnected = false;
  bool IsLoggedOn = false;
  uint32_t SessionId = 0;
  std::string PrimaryHostName;
  uint16_t PrimaryHostPort = 0;
  uint16_t PrimaryConnectionMethod = 0;
  bool UseBackupHost = false;
  std::string BackupHostName;
  uint16_t BackupHostPort = 0;
  uint16_t BackupConnectionMethod = 0;
  uint32_t DomainId = 0;
  uint32_t DLSUserId = 0;
  std::string DomainName;
  bool IsMDPClient = false;
  bool IsDBClient = false;
  bool UseSecureSSL = true;
  // Every client list of this client, in creation order; each list adds and removes itself.
  std::vector<TClientDList*> ClientLists;
  // While a received message is dispatched: when its frame's last byte arrived (latency figures).
  std::chrono::steady_clock::time_point CurrentMessageReceivedAt;
  // While a received message is dispatched: it came from a socket that Connect has replaced
  // since (it was on its way), so it tells nothing of the current connection.
  bool CurrentMessageFromReplacedSocket = false;
  // Key path under the registry's root; empty until GetRegistry fills the default.
  std::string RegistryKey;
  // Trust only this CA file for TLS instead of the system's store; empty in the program.
  std::string CAFile;
  // The pause between freeing a socket and making the next, and between connection attempts;
  // tests shorten them.
  int ReconnectDelayMs = 500;
  int ConnectRetryMs = 1000;
  // Why the last connection of this client ended, followed by how often that kind has ended one
  // when more than once ("... (3 times)"); empty while none has ended.
  std::string LastDisconnectReason;
  // A received message of at least this nominal size is large: its memory goes back to the
  // system after a download (IsDownload), or once no large message has come for
  // MemoryReleaseIdleMs, not after every one.
  static constexpr uint32_t kLargeMessageSize = 1u << 20;
  int MemoryReleaseIdleMs = 250;
  // How often free memory went back to the system (tests and benchmarks read it).
  int MemoryReleases = 0;

  // Reads the server settings from the registry and connects.
  bool InitializeConnection();
  TRegistry& GetRegistry();
  // Reads a value; an empty one takes defaultValue, which is written back.
  void ReadRegistryString(const std::string& name, const std::string& defaultValue,
                          std::string& value);
  void WriteRegistryString(const std::string& name, const std::string& value);
  uint16_t GetConnectionMethod() const;
  // Closes the connection; why is what the client's log and status window say of it.
  void Disconnect(const std::string& why = "the client closed the connection");
  void SetSocketLoggedOn(bool value) { socketLoggedOn_ = value; }

  // Subscribers are identified by object and method: adding the same pair twice keeps one.
  template <class C>
  void AddMessageReceivedHandler(C* object, void (C::*method)(TClient*, uint16_t, TSerializable*)) {
    AddHandler(object, MethodKey(method),
               [object, method](TClient* s, uint16_t id, TSerializable* m) {
                 (object->*method)(s, id, m);
               });
  }
  template <class C>
  void RemoveMessageReceivedHandler(C* object,
                                    void (C::*method)(TClient*, uint16_t, TSerializable*)) {
    RemoveHandler(object, MethodKey(method));
  }
  // Calls every subscriber over a snapshot of the list; one removed meanwhile is skipped.
  void NotifyMessageReceivedHandlers(uint16_t msgId, TSerializable* msg);
  // The same with each subscriber inside its own guard: an exception goes to onError and the
  // next subscriber is called.
  void NotifyMessageReceivedHandlers(uint16_t msgId, TSerializable* msg,
                                     const std::function<void(const std::exception&)>& onError);
  size_t MessageReceivedHandlerCount() const { return handlers_.size(); }

  // The client's log: every diagnostic line of the connection and the lists. The trace log
  // (XLog) unless a subclass writes its own; tests read it.
  virtual void Log(const std::string& text) const;
  // Says a problem of the connection or of a received message in the client's log: the first of
  // each kind in full, its repeats as counts (TProblemTally).
  void TellProblem(const std::string& text);
  // Writes the counts of problems repeated since they were last told.
  void TellRepeatedProblems();
  // Whether a message under msgId ends a download (a list's whole content): its memory goes
  // back to the system as soon as it has been handled.
  virtual bool IsDownload(uint16_t msgId) const;

  virtual void SetConnectionStatus(TConnectionStatus status);
  virtual void ConnectionDown();
  virtual void Connected();
  virtual void ClientConnDown();
  // A connection attempt of the current socket failed: tells ConnectFailedNotice.
  virtual void ConnectFailed(const TConnectFailure& failure);
  virtual void MessageReceived(uint16_t msgId, TSerializable* msg);
  // Replaces the socket with a new one for the chosen host; answers false (the connection is
  // reported later).
  virtual bool Connect();
  // Sends obj under msgId, compressed when large and compression is on. Returns the send
  // queue's length, or -1 when nothing was sent (no socket, not connected); obj stays the
  // caller's.
  int SendMsg(uint16_t msgId, const TSerializable& obj);

 protected:
  void WindowMessage(uint32_t message, std::unique_ptr<TPostedPayload> payload) override;
  void TCPSocketConnected(int32_t connectionId);
  // reason: why the connection ended, as the socket saw it.
  void TCPSocketDisConnect(int32_t connectionId, const std::string& reason = {});
  void TCPSocketMessage(QMTCPSerializableMessage& message);

 private:
  struct TSubscriber {
    const void* object;
    std::string method;
    TMessageReceivedEvent handler;
    bool removed = false;
  };
  template <class M>
  static std::string MethodKey(M method) {
    return std::string(reinterpret_cast<const char*>(&method), sizeof method);
  }
  void AddHandler(const void* object, std::string method, TMessageReceivedEvent handler);
  void RemoveHandler(const void* object, const std::string& method);
  void CreateSocket();
  // Dispatches the messages of the received batches in order, each inside its own guard, until
  // none is left. A handler's nested event loop (a modal wait) goes on with the ones after its
  // own; any other report is handled only after every message received before it.
  void DispatchReceived();

  // Gives free memory back to the system now (the timer's work).
  void ReleaseFreeMemory();

  std::vector<std::shared_ptr<TSubscriber>> handlers_;
  // Batches received and not wholly dispatched, in order; the first one's next message.
  std::deque<std::unique_ptr<QMTCPSerializableBatch>> receivedBatches_;
  size_t nextReceived_ = 0;
  // A wake-up for DispatchReceived is on its way.
  bool dispatchWakePending_ = false;
  std::unique_ptr<TRegistry> registry_;
  QTimer reconnectTimer_;
  QTimer memoryReleaseTimer_;
  TProblemTally problems_;
  bool socketLoggedOn_ = false;
};

// The dotted text of the local host's last IPv4 address; empty when the lookup fails.
std::string GetLocalNetworkAddress();

// The server settings under the client's key: the client reads them when it connects, the
// set-up dialog and the command line write them.
inline constexpr const char* kPrimaryHostName = "PrimaryHostName";
inline constexpr const char* kPrimaryHostPort = "PrimaryHostPort";
inline constexpr const char* kPrimaryConnectionMethod = "PrimaryConnectionMethod";
inline constexpr const char* kBackupHostName = "BackupHostName";
inline constexpr const char* kBackupHostPort = "BackupHostPort";
inline constexpr const char* kBackupConnectionMethod = "BackupConnectionMethod";

// The built-in server address written to the registry when none is set.
inline constexpr const char* kDefaultServerAddress = "127.0.0.1";
// The other defaults of the server settings under the client's key.
inline constexpr const char* kDefaultPrimaryPort = "52000";
inline constexpr const char* kDefaultBackupPort = "52001";
inline constexpr const char* kDefaultConnectionMethod = "1";
