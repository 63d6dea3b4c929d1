#pragma once

// TDListClient: the DLS client proper. Its session side connects, logs on, keeps one heartbeat
// outstanding each second (while stale, one more each second), supervises the
// connection (live, stale, forced down), reconnects and logs on again after a loss, and drives the
// connection status window. Its list side subscribes lists and re-subscribes every list after a
// reconnect, sends the lists' add, update, delete and archive requests, applies the server's
// subscription answers and element notices to the lists (plain lists by list id, wrapped lists by
// domain and record class) and tells their views; it also sends queries and application-server
// actions and routes each query answer to the handler that was set when its query was sent (any
// other answer to the one set when it arrives).
//
// Every received message stamps LastMessageTime, goes to its handler inside a guard that logs
// and swallows exceptions, then to every registered MessageReceived handler, each guarded too.
// A message that a replaced socket had received is handled the same way, except that it stamps
// nothing and that its logon and heartbeat answers are ignored: they belong to a connection that
// is gone. A message belongs to the receive path; handlers copy what they keep.
//
// Views are told of a change after it has been applied (before the removal, for a deletion), each
// in its own guard, so a failing view is logged and the others are still told. An element that a
// change removes is freed once the outermost dispatch has ended: a view or handler still running
// further out (a modal window's loop handles messages inside a callback) never holds a freed one.
// While a deletion (or a batch) is being dispatched, its elements are still in their list: a
// message received meanwhile that would touch one of them (a notice or deletion of such a key, a
// batch over it, an answer of its list) waits in the arrival queue, with every message behind it,
// and is dispatched once the deletion's dispatch has ended. Messages of other keys and lists are
// dispatched at once while nothing waits.
//
// Messages are dispatched in the order they arrived, across lists. A large subscription answer
// is applied in slices between passes of the event loop (TAnswerApplication), so that the window
// keeps answering while a long list downloads: each slice runs for DownloadSliceTime at most, the
// first one inside the answer's own dispatch (an answer that fits in it is applied there, whole,
// as any other message). Until the answer's last slice, every message received after it (of any
// list, or of none: a heartbeat's answer alone excepted) waits in an arrival queue and is
// dispatched after it, in arrival order, as if it had waited in the socket's queue; the list's
// views hear OnLoaded once, after the last slice. A re-subscription lets an answer being applied
// run to its end: the new answers arrive behind it.
//
// GUI thread only. The session timer and the monotonic clock are the client's own; tests
// shorten the one and replace the other.

#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/client/AnswerApplication.h"
#include "framework/client/DListClientBase.h"
#include "framework/client/Supervision.h"
#include "framework/logging/ConfigParams.h"

class TDListClient : public TDListClientBase {
 public:
  // The session timer's interval in the program, in milliseconds.
  static constexpr int kSessionTimerIntervalMs = 1000;
  // What the logon says of the protocol versions this client speaks.
  static constexpr uint32_t kDLSMessagingVersion = 2004;
  static constexpr uint32_t kDomainMessagingVersion = 1;

  // Reads UseSecureSSL (default off) and UseCompression (default on) from config's Config.Ini
  // lines; starts the session timer.
  explicit TDListClient(const TConfigParams& config = ConfigParams());
  ~TDListClient() override;

  // How long one slice of a subscription answer may hold the GUI thread, and how many items it
  // applies between two readings of the clock (a slice holds at least that many). A slice time
  // of zero makes each slice exactly DownloadSliceItems items long.
  std::chrono::microseconds DownloadSliceTime = std::chrono::milliseconds(20);
  int DownloadSliceItems = 64;
  // Subscription answers whose slices are still to run (at most one), and the messages
  // received meanwhile that wait for it.
  size_t AnswersInProgress() const { return answer_ != nullptr ? 1 : 0; }
  size_t MessagesWaiting() const { return held_.size(); }
  // The slice timer's event: the next slice of the answer being applied. A driver of its own
  // (a benchmark, a test of interleavings) may run it between passes of the event loop too.
  void RunAnswerSlices();

  // Settings; the application client fills the first three from the system parameters.
  int StaleTimeoutInSeconds = kDefaultStaleTimeoutInSeconds;
  int ReconnectTimeoutInSeconds = kDefaultReconnectTimeoutInSeconds;
  // Reconnect at once after a connection loss, once logged on before.
  bool AutoReconnect = false;
  // Status changes move the status window only when set (after the first logon).
  bool StatusWindowEnabled = false;

  // Logon. Password is the PasswordDigest of the user's password; every logon, re-logons after
  // a reconnect included, sends its current value, so a changed password takes effect there.
  std::string UserName;
  uint32_t Password = 0;
  std::string FailureReason;
  // Set by the first accepted logon, never cleared.
  bool LoggedOnBefore = false;
  // The last status SetConnectionStatus saw with the status window present, shown or not.
  TConnectionStatus LastShownStatus = csInit;

  // The heartbeats of this connection waiting for their answers, counted in the order they went.
  THeartbeatLedger Heartbeats;
  // Monotonic times; nothing when not (yet) happened.
  std::optional<TMonotonicTime> LogonUnansweredSince;
  std::optional<TMonotonicTime> LastLogonAttemptTime;
  std::optional<TMonotonicTime> LastMessageTime;
  // The server's clock from the last heartbeat answer, for display.
  TDateTime ServerTime = 0;

  // From the last software advisory and HTTP-port answer.
  bool UpdateRequired = false;
  bool UpdateRecommended = false;
  std::string URLInformation;
  std::string DisplayMessage;
  std::string DLSHttpHost;
  uint32_t DLSHttpPort = 0;
  std::string DLSHttpHomePage;

  std::function<void(TDListClient* sender)> OnLogonResponse;
  // Windows that follow logon answers while another holds OnLogonResponse; told after it.
  TNotice<TDListClient*> LogonResponseNotice;
  std::function<void(TDListClient* sender)> OnSoftwareVersionAdvisory;

  // The clock every supervision time is read from; steady_clock::now unless replaced.
  TMonotonicClock MonotonicClock;

  QTimer& SessionTimer() { return sessionTimer_; }
  void SetSessionTimerInterval(int ms) { sessionTimer_.setInterval(ms); }

  // Session.
  bool Connect() override;
  void Connected() override;
  void ClientConnDown() override;
  void SendLogon();
  void SendHeartbeat();
  // No heartbeat is waited for any longer.
  void ForgetHeartbeats();
  // The session timer's event: a heartbeat when one is due (HeartbeatDue), then OneSecondTimer.
  void TimerTick();
  // Supervision: asks Supervise and does what it answers.
  virtual void OneSecondTimer();
  // What supervision is asked with now.
  TSupervisionInput SupervisionInput() const;
  // The local clock; the client keeps no offset to the server's.
  TDateTime GetServerTime() const;
  void SetConnectionStatus(TConnectionStatus status) override;
  void MessageReceived(uint16_t msgId, TSerializable* msg) override;
  // Fetches six system lists, each through its getter (created, subscribed and awaited).
  void InitializeSystemLists();
  void LogGlobalEvent(bool isException, const std::string& description) override;

  // Lists.
  void Subscribe(const TSerializable* filter, uint16_t listId, TDateTime lastUpdateTime) override;
  // Subscribes every list of ClientLists again from its LastUpdateTime; with wait, also waits
  // for each list that is still empty and unanswered.
  void ResubscribeAll(bool wait);
  // Requests for one element of list (elem stays the caller's; the list changes only when the
  // server's notice arrives). A wrapped list's element travels in a TDListElemWrapper; a
  // deletion or an archive names the element by its key alone.
  void AddMainDList(const TSerializable& elem, TClientDList& list,
                    uint32_t responsibleUserId) override;
  void UpdateMainDList(const TSerializable& elem, TClientDList& list,
                       uint32_t responsibleUserId) override;
  void DeleteMainDList(const TSerializable& elem, TClientDList& list,
                       uint32_t responsibleUserId) override;
  void ArchiveMainDList(const TSerializable& elem, TClientDList& list,
                        uint32_t responsibleUserId) override;
  // The first wrapped list, in creation order, of that domain and record class id, or nullptr.
  // Lists that are not wrapped are never the answer (they carry 0 in both fields).
  TClientDList* FindWrappedDList(uint32_t domainId, uint32_t localListId) const;
  // Numbers order requests and additions that expect an answer: 1, 2, ... for the life of the
  // client, never reset (a reconnect keeps counting).
  uint32_t NextTransactionNumber();
  uint32_t LastTransactionNumber = 0;

  // Queries. OnQueryResults is the hook a window sets before it sends a query; SendQueryDB
  // sends a copy of query stamped with a fresh QueryID and remembers the hook's value for that
  // id, and the answer (rows unwrapped when the query names a registered record class) goes to
  // that handler alone, whatever the hook holds by then. An answer that no query awaits (QueryID
  // 0, an id answered already or forgotten) goes to the hook's value when it arrives, as does one
  // whose query was sent with the hook unset. A query no answer will reach still gets one, made
  // up with StatusCode kQueryUnansweredStatus and a StatusDescription that says why: when none
  // came within QueryAnswerTimeoutMs, when its connection is lost, or when it could not be sent;
  // its handler is called from the event loop, never inside the send or the connection's end,
  // and a real answer that comes after it is dropped. So a window that waits on a query always
  // hears of it. A handler that may outlive its window guards itself (a QPointer). Answers the
  // send queue's length, or -1.
  using TQueryResultsEvent = std::function<void(TQueryResultsFromDB& msg)>;
  TQueryResultsEvent OnQueryResults;
  int SendQueryDB(const TQueryDB& query) override;
  // How long a query waits for its answer, in milliseconds; tests shorten it.
  static int QueryAnswerTimeoutMs;
  size_t AwaitedQueryCount() const { return awaitedQueries_.size(); }
  // Database-client hooks; this program never logs on as one.
  std::function<void(TQueryDB& msg)> OnQueryRequest;
  std::function<void(TDLSMsgBatchDListElemsDeleted& msg)> OnBatchElemsDeleted;
  // The last list summary received (a copy), or nullptr.
  std::unique_ptr<TDLSMsgDListSummary> DListSummary;

  // Actions. HandleAppServerAction processes one action addressed to this session, sent by
  // originalSessionId; here it raises EUnknownMessageId ("Unknown Message Id: " and msg's class
  // id) for every class, and the application client overrides it. SendAppServerAction adds
  // msg, wrapped, to the action-message list on the server for targetSessionId (0: the
  // application server); msg stays the caller's and the local list is left as it is.
  virtual void HandleAppServerAction(uint32_t originalSessionId, TSerializable& msg);
  virtual void SendAppServerAction(uint32_t targetSessionId, const TSerializable& msg);

  // Handlers.
  void OnDLSMsgLogonResponse(TDLSMsgLogonResponse& msg) override;
  void OnDLSMsgSoftwareVersionAdvisory(TDLSMsgSoftwareVersionAdvisory& msg) override;
  void OnDLSMsgHeartbeatAck(TDLSMsgHeartbeatAck& msg) override;
  void OnDLSDMsgListSubscrResponse(TDLSDMsgListSubscrResponse& msg) override;
  void OnDLSMsgDListElemAdded(TDLSMsgDListElemAdded& msg) override;
  void OnDLSMsgDListElemUpdated(TDLSMsgDListElemUpdated& msg) override;
  void OnDLSMsgDListElemDeleted(TDLSMsgDListElemDeleted& msg) override;
  void OnDLSMsgDListSummary(TDLSMsgDListSummary& msg) override;
  void OnQueryDB(TQueryDB& msg) override;
  void OnQueryResultsFromDB(TQueryResultsFromDB& msg) override;
  void OnDLSMsgRegisterHttpPortAck(TDLSMsgRegisterHttpPortAck& msg) override;
  // Visits only the keys the list holds within each range, ascending, each as one deletion
  // through the (overridable) delete handler.
  void OnDLSMsgBatchDListElemsDeleted(TDLSMsgBatchDListElemsDeleted& msg) override;

 private:
  // The list an element notice is for and the record to apply, or nothing (logged) when the
  // notice names no list of this client or carries nothing the list can hold.
  struct TIncoming {
    TClientDList* List = nullptr;
    // The record: Owned (an unwrapped one) or the notice's own element, which stays the
    // notice's and is cloned when the list takes it.
    TSerializable* Record = nullptr;
    std::unique_ptr<TSerializable> Owned;
  };
  std::optional<TIncoming> Incoming(uint16_t listId, TSerializable& elem, const char* where);
  // Applies an element added or updated: an update of the element with the record's key, or an
  // addition when the list holds none; then the views hear which of the two it was.
  void ApplyElem(TIncoming incoming, TDateTime serverTime, const char* where);
  // Starts applying a subscription answer to list (TAnswerApplication), or holds it when one is
  // being applied already.
  void ApplySubscriptionAnswer(TClientDList& list, TDLSDMsgListSubscrResponse& msg);
  // Runs the next slice of the answer being applied and, when it was the last, ends it.
  void RunAnswer();
  // Tells the answer's list loaded, lets the answer go and dispatches what waited behind it.
  void EndAnswer();
  // A received message kept to be dispatched in its turn.
  struct THeldMessage {
    uint16_t MsgId = 0;
    std::unique_ptr<TSerializable> Msg;
    std::chrono::steady_clock::time_point ReceivedAt;
    bool FromReplacedSocket = false;
  };
  // Holds a copy of msg when it cannot be dispatched now (an answer is being applied, messages
  // received before it wait, or it would touch an element of a deletion being dispatched); false
  // when it can.
  bool HoldInArrivalOrder(uint16_t msgId, TSerializable& msg);
  // Appends a copy of msg to the arrival queue (an answer's items are moved, not copied).
  void Hold(uint16_t msgId, TSerializable& msg);
  // Dispatches the held messages in arrival order while no answer is being applied, up to one
  // that would touch an element of a deletion still being dispatched.
  void DispatchHeld();
  // The keys of one list a message would change: its list (with the list's alive flag) and
  // closed ranges of keys, every key for an answer. Nothing when it changes no list of this
  // client.
  struct TKeysTouched {
    TClientDList* List = nullptr;
    std::shared_ptr<const bool> Alive;
    std::vector<std::pair<uint32_t, uint32_t>> Ranges;
  };
  std::optional<TKeysTouched> KeysTouched(uint16_t msgId, const TSerializable& msg) const;
  // Whether a notice naming listId, and localListId inside a wrapper, is meant for a wrapped
  // list: the wrapper list naming itself is the plain list of wrappers, and a database client
  // keeps every wrapper as it comes. The list it is meant for, or nullptr when none is held.
  bool NamesWrappedList(uint16_t listId, uint32_t localListId) const;
  TClientDList* ListNamed(uint16_t listId, uint32_t domainId, uint32_t localListId) const;
  // The wrapper filter of a subscription answer meant for a wrapped list; nullptr for a plain
  // list's answer.
  const TDListWrapperFilter* WrappedAnswerFilter(const TDLSDMsgListSubscrResponse& msg) const;
  // A single deletion's list and key.
  struct TDeletionTarget {
    TClientDList* List = nullptr;
    bool Wrapped = false;
    uint32_t Key = 0;
  };
  TDeletionTarget DeletionTarget(const TDLSMsgDListElemDeleted& msg) const;
  // msg would change an element that a deletion being dispatched has still to remove.
  bool MeetsDeletionDispatched(uint16_t msgId, const TSerializable& msg) const;
  // Hands msg to its handler and the MessageReceived handlers, each guarded.
  void Dispatch(uint16_t msgId, TSerializable* msg);
  // Tells every view of list through its event, each guarded; false when a view freed the list.
  bool TellViews(TClientDList& list, TDListView::TElemEvent TDListView::*event, TSerializable* elem,
                 const char* where);
  // Frees an element that has left its list, or keeps it until the outermost dispatch ends.
  void Discard(std::unique_ptr<TSerializable> elem);
  // Discard of each element, which the caller hands over.
  void Discard(const std::vector<TSerializable*>& elems);
  // Replaces the wrapped rows of a query answer by their records, where they can be read.
  void UnwrapQueryRows(TQueryResultsFromDB& msg);
  // Ends the wait for query queryId, if it is awaited, and hands its handler, from the event loop,
  // an answer made up with kQueryUnansweredStatus and why.
  void GiveUpQuery(uint32_t queryId, const std::string& why);

  friend class TAnswerApplication;

  // Counts one dispatch (a received message, or a handler called on its own) for its length;
  // the outermost to end frees the elements discarded meanwhile.
  class TDispatchScope {
   public:
    explicit TDispatchScope(TDListClient& client) : client_(client) { ++client_.dispatchDepth_; }
    ~TDispatchScope();
    TDispatchScope(const TDispatchScope&) = delete;
    TDispatchScope& operator=(const TDispatchScope&) = delete;

   private:
    TDListClient& client_;
  };

  QTimer sessionTimer_;
  // Fires, between passes of the event loop, the next slice of the answer being applied.
  QTimer sliceTimer_;
  // The answer being applied, whose list every later message waits for; at most one, as
  // everything received while it runs waits in held_.
  std::unique_ptr<TAnswerApplication> answer_;
  // Messages received while an answer is applied or that met a deletion being dispatched, or
  // behind those, in arrival order.
  std::deque<THeldMessage> held_;
  // The deletions and batches being dispatched, innermost last (a modal window's loop nests
  // them); a list freed meanwhile reads dead through Alive and meets nothing.
  std::vector<TKeysTouched> deletionsDispatched_;
  // Depth of dispatches running (a modal window's loop nests them).
  int dispatchDepth_ = 0;
  // Elements removed while a dispatch runs, freed when the outermost one ends.
  std::vector<std::unique_ptr<TSerializable>> discarded_;
  // The handler each awaited query answer goes to, by QueryID.
  std::map<uint32_t, TQueryResultsEvent> awaitedQueries_;
  // The queries given up, whose late answers are dropped; the oldest go first past
  // kGivenUpQueriesKept (a server answers long before so many more queries are given up).
  static constexpr size_t kGivenUpQueriesKept = 256;
  std::deque<uint32_t> givenUpQueries_;
  uint32_t lastQueryId_ = 0;
};
