/*
 * Runs the session of one client connection and applies the list answers that arrive on it. A new
 * connection clears the marks of the old one and sends a logon; an accepted logon re-subscribes
 * the lists and starts the heartbeats, whose answers mark the connection live. Each timer tick may
 * send a heartbeat, then hands a snapshot of the session's times to Supervise and carries out its
 * verdict. HeartbeatSentTime and LogonUnansweredSince tie these paths together: while one holds a
 * time, an answer is owed.
 */
#include "framework/DListClient.h"

#include <QCoreApplication>
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "framework/ConnectionStatusFm.h"
#include "framework/MessageIds.h"
#include "framework/WaitForDListFm.h"
#include "framework/XLogger.h"

namespace {

const char* StatusLogSuffix(TConnectionStatus status) {
  switch (status) {
    case csInit:
      return " - csInit";
    case csConnected:
      return " - csConnected";
    case csConnectedLive:
      return " - csConnectedLive";
    case csConnectedStale:
      return " - csConnectedStale";
    case csDisconnected:
      return " - csDisconnected";
  }
  // Reached by a value without a case above. With no default label, the compiler can warn about an
  // enumerator that was left out.
  return "";
}

}  // namespace

TDListClient::TDListClient(const TConfigParams& config)
    : MonotonicClock(&std::chrono::steady_clock::now) {
  UseSecureSSL = config.UseSecureSSL();
  UseCompression = config.UseCompression();
  sessionTimer_.setInterval(kSessionTimerIntervalMs);
  QObject::connect(&sessionTimer_, &QTimer::timeout, [this] {
    // No exception leaves a timer event.
    try {
      TimerTick();
    } catch (const std::exception& e) {
      XLog("TDListClient.TimerTick - Exception: " + std::string(e.what()));
    }
  });
  // Ticks need a running event loop, so none can run inside this constructor.
  sessionTimer_.start();
}

// The timer's lambda captures this and has no receiver object to end the connection, so it is cut
// here while the members it uses still exist.
TDListClient::~TDListClient() {
  sessionTimer_.stop();
  sessionTimer_.disconnect();
}

bool TDListClient::Connect() {
  XLog("TDListClient.Connect");
  // Set before the base class starts connecting, so that it cannot overwrite a status set during
  // the attempt.
  SetConnectionStatus(csInit);
  return TClient::Connect();
}

void TDListClient::Connected() {
  // A new connection is not logged on, even when the socket it replaced was (a replaced
  // socket's end is never reported), and nothing sent on an earlier connection is still
  // waiting for an answer on this one. Otherwise heartbeats would leave ahead of the logon.
  IsLoggedOn = false;
  SetSocketLoggedOn(false);
  HeartbeatSentTime.reset();
  LogonUnansweredSince.reset();
  TClient::Connected();
  XLog("TDListClient.Connected - Sending Logon");
  SendLogon();
}

// Serves both a new connection and the retries supervision asks for. Each call moves
// LastLogonAttemptTime, which paces the next retry.
void TDListClient::SendLogon() {
  TDLSMsgLogon logon;
  logon.bSpare = false;
  logon.UserName = UserName;
  logon.Password = Password;
  logon.PrimaryDomainStr = DomainName;
  logon.DLSMessagingVersion = kDLSMessagingVersion;
  logon.DomainMessagingVersion = kDomainMessagingVersion;
  logon.NetworkAddress = GetLocalNetworkAddress();
  logon.IsDBClient = IsDBClient;
  logon.IsMDPClient = IsMDPClient;
  SendDLSMsgLogon(logon);
  const TMonotonicTime now = MonotonicClock();
  LastLogonAttemptTime = now;
  // Keeps the first unanswered attempt: after logons at 10 s and 40 s it still says 10 s, so
  // retries cannot hide a silent server from the stale timeout.
  if (!LogonUnansweredSince) LogonUnansweredSince = now;
}

void TDListClient::SendHeartbeat() {
  if (!IsLoggedOn) return;
  // Stamped before the send, so an answer handled during the send would clear the mark instead of
  // being overwritten by it.
  HeartbeatSentTime = MonotonicClock();
  SendDLSMsgHeartbeat(TDLSMsgHeartbeat());
}

void TDListClient::TimerTick() {
  // A heartbeat sent at 5 s and still unanswered holds back those of the ticks at 6 s and 7 s, so
  // HeartbeatSentTime keeps the age of the oldest open question.
  if (!HeartbeatSentTime) SendHeartbeat();
  OneSecondTimer();
}

void TDListClient::OneSecondTimer() {
  TSupervisionInput input;
  input.Status = ConnectionStatus;
  input.IsLoggedOn = IsLoggedOn;
  input.LoggedOnBefore = LoggedOnBefore;
  input.HeartbeatSent = HeartbeatSentTime;
  input.LogonUnansweredSince = LogonUnansweredSince;
  input.LastLogonAttempt = LastLogonAttemptTime;
  input.LastMessage = LastMessageTime;
  // One reading of the clock serves all the ages Supervise compares.
  input.Now = MonotonicClock();
  input.StaleTimeoutInSeconds = StaleTimeoutInSeconds;
  input.ReconnectTimeoutInSeconds = ReconnectTimeoutInSeconds;
  switch (Supervise(input).Action) {
    case TSupervisionAction::kNone:
      return;
    case TSupervisionAction::kMarkStale:
      XLog("TDListClient.OneSecondTimer: stale connection. StaleTimeoutInSeconds: " +
           std::to_string(StaleTimeoutInSeconds));
      // Only the status changes here; the connection stays open. A late heartbeat answer turns it
      // back to csConnectedLive, otherwise later ticks test it for a forced disconnect.
      SetConnectionStatus(csConnectedStale);
      return;
    case TSupervisionAction::kForceDisconnect:
      XLog("TDListClient.OneSecondTimer: Forcing a disconnect. ReconnectTimeoutInSeconds: " +
           std::to_string(ReconnectTimeoutInSeconds));
      // The socket reports the closed connection, which reaches ClientConnDown.
      Disconnect();
      // With both marks empty, no old wait is left to measure, so the next tick does not ask for a
      // second disconnect over the same silence.
      HeartbeatSentTime.reset();
      LogonUnansweredSince.reset();
      return;
    case TSupervisionAction::kResendLogon:
      SendLogon();
      return;
  }
}

TDateTime TDListClient::GetServerTime() const { return Now(); }

// The reconnect comes last, so that Connect starts with the marks already cleared. LoggedOnBefore
// keeps a client whose logon was never accepted from reconnecting by itself.
void TDListClient::ClientConnDown() {
  TClient::ClientConnDown();
  HeartbeatSentTime.reset();
  LogonUnansweredSince.reset();
  XLog("TDListClient.ClientConnDown()");
  if (LoggedOnBefore && AutoReconnect) Connect();
}

void TDListClient::SetConnectionStatus(TConnectionStatus status) {
  TClient::SetConnectionStatus(status);
  TConnectionStatusForm* form = ConnectionStatusForm();
  // Stops repeats, such as the csConnectedLive of each heartbeat answer, from filling the log and
  // moving the form. A status first recorded while the window is disabled also counts as a repeat
  // when it comes again after enabling.
  if (form == nullptr || status == LastShownStatus) return;
  LastShownStatus = status;
  if (!StatusWindowEnabled) return;
  XLog(std::string("TDListClient.SetConnectionStatus") + StatusLogSuffix(status));
  form->ShowConnectionStatus(status);
}

void TDListClient::MessageReceived(uint16_t msgId, TSerializable* msg) {
  // Stamped before any handling, so a message whose handler fails still counts as a sign of life
  // for Supervise.
  LastMessageTime = MonotonicClock();
  try {
    TDListClientBase::MessageReceived(msgId, msg);
  } catch (const std::exception& e) {
    XLog("TDListClient.MessageReceived - Exception: " + std::string(e.what()));
  }
  // Runs even when the client's own handler threw, and after it, so registered handlers see the
  // state that handler left.
  NotifyMessageReceivedHandlers(msgId, msg, [](const std::exception& e) {
    XLog("TDListClient.MessageReceived - Exception in OnMessageReceived Handler: " +
         std::string(e.what()));
  });
}

void TDListClient::InitializeSystemLists() {
  GetDLSListDList();
  GetDLSDomainDList();
  GetDLSUserInfoDList();
  GetDLSSystemParameterDList();
  GetDLSSessionInfoDList();
  GetClassMetaDataDList();
}

void TDListClient::LogGlobalEvent(bool isException, const std::string& description) {
  TDLSGlobalEventLogEntry entry;
  entry.Domain = DomainName;
  // Set by an accepted logon answer, so it is only meaningful after one.
  entry.DLSDomainId = DomainId;
  entry.UserName = UserName;
  entry.ApplicationName = QCoreApplication::applicationFilePath().toStdString();
  entry.NetworkAddress = GetLocalNetworkAddress();
  entry.IsException = isException;
  entry.Description = description;
  entry.LocalPCTime = Now();
  SendDLSGlobalEventLogEntry(entry);
}

// FilterObj gets an object in both cases: a clone, so that the caller keeps its own filter, or the
// empty filter. WrappedList is set only along with a real filter.
void TDListClient::Subscribe(const TSerializable* filter, uint16_t listId,
                             TDateTime lastUpdateTime) {
  TDLSMsgDListSubscription msg;
  if (filter != nullptr) {
    msg.FilterObj.Reset(filter->Clone());
    msg.WrappedList = true;
  } else {
    msg.FilterObj.Reset(std::make_unique<TDLSDListEmptyFilterObj>());
  }
  msg.LastUpdateTime = lastUpdateTime;
  msg.ListId = listId;
  SendDLSMsgDListSubscription(msg);
}

void TDListClient::ResubscribeAll(bool wait) {
  // A copy: a wait runs other events, which may create or free lists.
  const std::vector<TClientDList*> lists = ClientLists;
  for (TClientDList* list : lists) {
    // The pointer may be dangling after an earlier wait, so it is compared but not followed until
    // it is found among the current lists. Lists created meanwhile are not in the copy and are not
    // subscribed here.
    if (std::find(ClientLists.begin(), ClientLists.end(), list) == ClientLists.end()) continue;
    Subscribe(list->Filter(), list->ListId, list->LastUpdateTime);
    if (wait) WaitForDList(*list, "");
  }
}

void TDListClient::OnDLSMsgLogonResponse(TDLSMsgLogonResponse& msg) {
  try {
    // Refused or accepted, the logon has its answer.
    LogonUnansweredSince.reset();
    // A refusal also clears an earlier logon, which stops the heartbeats and, once LoggedOnBefore
    // is set, lets Supervise ask for another attempt.
    IsLoggedOn = msg.Success;
    XLog("TDListClient.OnDLSMsgLogonResponse - IsLoggedOn: " +
         std::string(IsLoggedOn ? "True" : "False") + ". " + msg.FailureReason);
    if (IsLoggedOn) {
      LoggedOnBefore = true;
      SetSocketLoggedOn(true);
    }
    if (msg.Success) {
      DLSUserId = msg.LocalDLSUserId;
      SessionId = msg.LocalSessionId;
      DomainId = msg.LocalDomainId;
    }
    FailureReason = msg.FailureReason;
    if (OnLogonResponse) {
      // Calls a copy, so a handler that assigns OnLogonResponse does not destroy the function it
      // is running in.
      const auto call = OnLogonResponse;
      call(this);
    }
    // Reads the member again rather than msg.Success, because the handler just called can change
    // it.
    if (IsLoggedOn) {
      // Does not wait: the answers come through the same receive path that is busy with this
      // message.
      ResubscribeAll(false);
      SendHeartbeat();
    }
  } catch (const std::exception& e) {
    XLog("TDListClient.OnDLSMsgLogonResponse - Exception: " + std::string(e.what()));
  }
}

void TDListClient::OnDLSMsgSoftwareVersionAdvisory(TDLSMsgSoftwareVersionAdvisory& msg) {
  // Stored before the handler is called, since it receives only the client and reads the advisory
  // from these fields.
  UpdateRequired = msg.UpdateRequired;
  UpdateRecommended = msg.UpdateRecommended;
  URLInformation = msg.URLInformation;
  DisplayMessage = msg.DisplayMessage;
  if (OnSoftwareVersionAdvisory) {
    const auto call = OnSoftwareVersionAdvisory;
    call(this);
  }
}

void TDListClient::OnDLSMsgHeartbeatAck(TDLSMsgHeartbeatAck& msg) {
  // Frees the next tick to send another heartbeat. It comes before the guarded status change, so a
  // failing status window cannot hold the heartbeats back.
  HeartbeatSentTime.reset();
  ServerTime = msg.ServerTime;
  try {
    SetConnectionStatus(csConnectedLive);
  } catch (const std::exception& e) {
    XLog("TDListClient.OnDLSMsgHeartbeatAck - Exception: " + std::string(e.what()));
  }
}

void TDListClient::OnDLSMsgRegisterHttpPortAck(TDLSMsgRegisterHttpPortAck& msg) {
  DLSHttpHost = msg.DLSHttpHost;
  DLSHttpPort = msg.DLSHttpPort;
  DLSHttpHomePage = msg.DLSHttpHomePage;
}

void TDListClient::OnDLSDMsgListSubscrResponse(TDLSDMsgListSubscrResponse& msg) {
  static const std::string kWhere = "TDListClient.OnDLSDMsgListSubscrResponse";
  // Wrapped lists share the wrapper's class id as their ListId, so only the LocalListId in the
  // filter tells which one is meant.
  if (msg.ListId == TDListElemWrapper::kClassId) {
    if (const auto* filter = dynamic_cast<const TDListWrapperFilter*>(msg.FilterObj.Get())) {
      // Wrapped lists are not kept by this client yet, so no answer can find its list.
      XLog(kWhere + " - could not find wrapped dlist for locallistid: " +
           std::to_string(filter->LocalListId));
      XLog(kWhere + " - could not find dlist");
      return;
    }
  }
  TClientDList* list = ListFromListId(msg.ListId);
  if (list == nullptr) {
    // An answer for any other unknown ListId is dropped without a log line.
    if (msg.ListId == TDListElemWrapper::kClassId) XLog(kWhere + " - could not find dlist");
    return;
  }
  XLog(kWhere + " - ListId: " + std::to_string(msg.ListId));
  ApplySubscriptionAnswer(*list, msg);
}

// With keys 1, 2 and 3 in the list and an answer carrying 2 and 4, element 2 is updated and 4 is
// inserted. Elements 1 and 3 go only if the answer is a complete resynchronisation.
void TDListClient::ApplySubscriptionAnswer(TClientDList& list, TDLSDMsgListSubscrResponse& msg) {
  static const std::string kWhere = "TDListClient.OnDLSDMsgListSubscrResponse";
  // The elements by key, so that an answer of n items is applied in one pass rather than by n
  // searches that each sort the list again after an insertion.
  std::unordered_map<uint32_t, TSerializable*> byKey;
  for (int i = 0; i < list.Count(); ++i) {
    TSerializable* elem = list.Items(i);
    // When two elements share a key, the first one stays in the map and receives the update.
    byKey.emplace(list.GetElemId(*elem), elem);
  }
  std::unordered_set<uint32_t> answered;
  // An answer without an item list skips the loop; if it is a complete resynchronisation, answered
  // stays empty and the whole list is emptied.
  const auto* items = dynamic_cast<const TSerializableList*>(msg.ObjList.Get());
  for (int i = 0; items != nullptr && i < items->Count(); ++i) {
    const TSerializable& item = *items->Items(i);
    const uint32_t key = list.GetElemId(item);
    // A key the answer carried is kept, even when its item cannot be applied.
    answered.insert(key);
    if (item.ClassId() != list.ElemClass().ClassId) {
      XLog(kWhere + " - item of class " + item.ClassName() + " skipped in list " +
           std::to_string(list.ListId));
      continue;
    }
    try {
      const auto found = byKey.find(key);
      if (found != byKey.end()) {
        // Updated in place, so pointers to the element stay valid.
        found->second->AssignFrom(item);
      } else {
        std::unique_ptr<TSerializable> elem = item.Clone();
        // Indexed before the move empties elem, so that a second item with the same key updates
        // this element instead of inserting another.
        byKey.emplace(key, elem.get());
        list.InsertElem(std::move(elem));
      }
    } catch (const std::exception& e) {
      XLog(kWhere + " - item " + std::to_string(key) + " skipped: " + e.what());
    }
  }
  if (msg.CompleteResynchWasNecessary) {
    // Collected first, because removing during the walk would shift the indexes and skip elements.
    std::vector<TSerializable*> gone;
    for (int i = 0; i < list.Count(); ++i) {
      if (answered.count(list.GetElemId(*list.Items(i))) == 0) gone.push_back(list.Items(i));
    }
    for (TSerializable* elem : gone) {
      list.RemoveElem(elem);
      // Takes ownership only after RemoveElem has returned, so the element is still alive while
      // the list lets go of it.
      const std::unique_ptr<TSerializable> freed(elem);
    }
  }
  // The list asked for is loaded, whatever items were skipped: a download waits for exactly
  // this. The views' OnLoaded may free the list, so it is not touched afterwards.
  list.SetLoaded(static_cast<int32_t>(msg.SubscriptionID));
}
