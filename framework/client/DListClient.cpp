#include "framework/client/DListClient.h"

#include <QCoreApplication>
#include <algorithm>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "framework/client/DListWait.h"
#include "framework/client/SessionDisplay.h"
#include "framework/logging/XLogger.h"
#include "framework/protocol/MessageIds.h"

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
  sessionTimer_.start();
}

TDListClient::~TDListClient() {
  sessionTimer_.stop();
  sessionTimer_.disconnect();
}

bool TDListClient::Connect() {
  XLog("TDListClient.Connect");
  SetConnectionStatus(csInit);
  return TClient::Connect();
}

void TDListClient::Connected() {
  // A new connection is not logged on, even when the socket it replaced was (a replaced
  // socket's end is never reported), and nothing sent on an earlier connection is still
  // waiting for an answer on this one. Otherwise heartbeats would leave ahead of the logon.
  IsLoggedOn = false;
  SetSocketLoggedOn(false);
  ForgetHeartbeats();
  LogonUnansweredSince.reset();
  TClient::Connected();
  XLog("TDListClient.Connected - Sending Logon");
  SendLogon();
}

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
  if (!LogonUnansweredSince) LogonUnansweredSince = now;
}

void TDListClient::SendHeartbeat() {
  if (!IsLoggedOn) return;
  const TMonotonicTime now = MonotonicClock();
  // A resend keeps the oldest unanswered one: the forced disconnect counts from it.
  if (!HeartbeatSentTime) HeartbeatSentTime = now;
  LastHeartbeatSentTime = now;
  SendDLSMsgHeartbeat(TDLSMsgHeartbeat());
}

void TDListClient::ForgetHeartbeats() {
  HeartbeatSentTime.reset();
  LastHeartbeatSentTime.reset();
}

void TDListClient::TimerTick() {
  if (!HeartbeatSentTime) SendHeartbeat();
  OneSecondTimer();
}

void TDListClient::OneSecondTimer() {
  TSupervisionInput input;
  input.Status = ConnectionStatus;
  input.IsLoggedOn = IsLoggedOn;
  input.LoggedOnBefore = LoggedOnBefore;
  input.HeartbeatSent = HeartbeatSentTime;
  input.LastHeartbeatSent = LastHeartbeatSentTime;
  input.LogonUnansweredSince = LogonUnansweredSince;
  input.LastLogonAttempt = LastLogonAttemptTime;
  input.LastMessage = LastMessageTime;
  input.Now = MonotonicClock();
  input.StaleTimeoutInSeconds = StaleTimeoutInSeconds;
  input.ReconnectTimeoutInSeconds = ReconnectTimeoutInSeconds;
  switch (Supervise(input).Action) {
    case TSupervisionAction::kNone:
      return;
    case TSupervisionAction::kMarkStale:
      XLog("TDListClient.OneSecondTimer: stale connection. StaleTimeoutInSeconds: " +
           std::to_string(StaleTimeoutInSeconds));
      SetConnectionStatus(csConnectedStale);
      return;
    case TSupervisionAction::kForceDisconnect:
      XLog("TDListClient.OneSecondTimer: Forcing a disconnect. ReconnectTimeoutInSeconds: " +
           std::to_string(ReconnectTimeoutInSeconds));
      // The socket reports the closed connection, which reaches ClientConnDown.
      Disconnect("no answer to the heartbeat for " + std::to_string(ReconnectTimeoutInSeconds) +
                 " seconds");
      ForgetHeartbeats();
      LogonUnansweredSince.reset();
      return;
    case TSupervisionAction::kResendHeartbeat:
      XLog("TDListClient.OneSecondTimer: stale connection, heartbeat sent again");
      SendHeartbeat();
      return;
    case TSupervisionAction::kResendLogon:
      SendLogon();
      return;
  }
}

TDateTime TDListClient::GetServerTime() const { return Now(); }

void TDListClient::ClientConnDown() {
  if (TSessionDisplay* display = SessionDisplay(); display != nullptr && StatusWindowEnabled) {
    display->ShowDisconnectReason(LastDisconnectReason);
  }
  TClient::ClientConnDown();
  ForgetHeartbeats();
  LogonUnansweredSince.reset();
  // The server answers a query to the session that sent it, which has ended; an answer that
  // comes all the same goes to the handler set by then.
  if (!awaitedQueries_.empty()) {
    Log("TDListClient.ClientConnDown - " + std::to_string(awaitedQueries_.size()) +
        " awaited query answers forgotten");
    awaitedQueries_.clear();
  }
  XLog("TDListClient.ClientConnDown()");
  if (LoggedOnBefore && AutoReconnect) Connect();
}

void TDListClient::SetConnectionStatus(TConnectionStatus status) {
  TClient::SetConnectionStatus(status);
  TSessionDisplay* display = SessionDisplay();
  if (display == nullptr || status == LastShownStatus) return;
  LastShownStatus = status;
  if (!StatusWindowEnabled) return;
  XLog(std::string("TDListClient.SetConnectionStatus") + StatusLogSuffix(status));
  display->ShowConnectionStatus(status);
}

void TDListClient::MessageReceived(uint16_t msgId, TSerializable* msg) {
  if (CurrentMessageFromReplacedSocket) {
    // A replaced connection's logon or heartbeat answer would log the current one on or mark
    // it live, and none of its messages says the current one is alive. The rest is the
    // server's business and is handled.
    if (msgId == kMsgLogonResponse || msgId == kMsgHeartbeatAck) {
      XLog("TDListClient.MessageReceived - message " + std::to_string(msgId) +
           " of a replaced connection ignored");
      return;
    }
  } else {
    LastMessageTime = MonotonicClock();
  }
  const TDispatchScope scope(*this);
  try {
    TDListClientBase::MessageReceived(msgId, msg);
  } catch (const std::exception& e) {
    // An unknown id, a record of the wrong class, a handler's failure: the message is dropped,
    // and the client's log says so.
    TellProblem("Message " + std::to_string(msgId) + " dropped: " + e.what());
  }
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
  entry.DLSDomainId = DomainId;
  entry.UserName = UserName;
  entry.ApplicationName = QCoreApplication::applicationFilePath().toStdString();
  entry.NetworkAddress = GetLocalNetworkAddress();
  entry.IsException = isException;
  entry.Description = description;
  entry.LocalPCTime = Now();
  SendDLSGlobalEventLogEntry(entry);
}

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
    if (std::find(ClientLists.begin(), ClientLists.end(), list) == ClientLists.end()) continue;
    Subscribe(list->Filter(), list->ListId, list->LastUpdateTime);
    if (wait) WaitForDList(*list, "");
  }
}

void TDListClient::OnDLSMsgLogonResponse(TDLSMsgLogonResponse& msg) {
  try {
    // Refused or accepted, the logon has its answer.
    LogonUnansweredSince.reset();
    IsLoggedOn = msg.Success;
    XLog("TDListClient.OnDLSMsgLogonResponse - IsLoggedOn: " +
         std::string(IsLoggedOn ? "True" : "False") + ". " + msg.FailureReason);
    if (IsLoggedOn) {
      LoggedOnBefore = true;
      SetSocketLoggedOn(true);
      // A new session: what went wrong before it is summed up now.
      TellRepeatedProblems();
    }
    if (msg.Success) {
      DLSUserId = msg.LocalDLSUserId;
      SessionId = msg.LocalSessionId;
      DomainId = msg.LocalDomainId;
    }
    FailureReason = msg.FailureReason;
    if (OnLogonResponse) {
      const auto call = OnLogonResponse;
      call(this);
    }
    LogonResponseNotice.Notify(this);
    if (IsLoggedOn) {
      ResubscribeAll(false);
      SendHeartbeat();
    }
  } catch (const std::exception& e) {
    XLog("TDListClient.OnDLSMsgLogonResponse - Exception: " + std::string(e.what()));
  }
}

void TDListClient::OnDLSMsgSoftwareVersionAdvisory(TDLSMsgSoftwareVersionAdvisory& msg) {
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
  // The answer to any heartbeat says the server is there: none is waited for any longer.
  ForgetHeartbeats();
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

TDListClient::TDispatchScope::~TDispatchScope() {
  if (--client_.dispatchDepth_ > 0 || client_.discarded_.empty()) return;
  // Moved out before anything is freed, so the vector is empty whatever runs next.
  const std::vector<std::unique_ptr<TSerializable>> freed = std::move(client_.discarded_);
  client_.discarded_.clear();
}

void TDListClient::Discard(std::unique_ptr<TSerializable> elem) {
  // Outside every dispatch nothing can hold it: it goes with elem, here.
  if (dispatchDepth_ > 0) discarded_.push_back(std::move(elem));
}

void TDListClient::Discard(const std::vector<TSerializable*>& elems) {
  if (dispatchDepth_ > 0) discarded_.reserve(discarded_.size() + elems.size());
  for (TSerializable* elem : elems) Discard(std::unique_ptr<TSerializable>(elem));
}

bool TDListClient::TellViews(TClientDList& list, TDListView::TElemEvent TDListView::*event,
                             TSerializable* elem, const char* where) {
  return list.ForEachView([&](TDListView& view) {
    // A copy: the callback may free its own view.
    const TDListView::TElemEvent handler = view.*event;
    if (!handler) return;
    try {
      handler(&view, elem);
    } catch (const std::exception& e) {
      Log(std::string(where) + " - Exception in a view: " + e.what());
    }
  });
}

// ---- Requests --------------------------------------------------------------------------------

namespace {

// The fields an addition and an update share: the list, the element's key and the element itself,
// wrapped for a wrapped list.
template <class TRequest>
void FillElemRequest(TRequest& msg, const TSerializable& elem, const TClientDList& list,
                     uint32_t responsibleUserId) {
  msg.ListId = list.ListId;
  msg.LocalListId = list.LocalClassId;
  msg.ElemId = list.GetElemId(elem);
  msg.ResponsibleDLSUserId = responsibleUserId;
  if (list.IsWrapped) {
    msg.Elem.Reset(TDListElemWrapper::Wrap(elem, list.DomainId, list.LocalClassId, msg.ElemId));
    msg.WrappedList = true;
  } else {
    msg.Elem.Reset(elem.Clone());
  }
}

// The deletion and the archive name the element by ids alone.
void FillDeletion(TDLSMsgDelDListElem& msg, const TSerializable& elem, const TClientDList& list,
                  uint32_t responsibleUserId) {
  msg.ResponsibleDLSUserId = responsibleUserId;
  msg.ListId = list.ListId;
  if (list.IsWrapped) {
    msg.WrappedList = true;
    msg.LocalListId = list.LocalClassId;
  }
  msg.LocalDomainId = list.DomainId;
  msg.ElemId = list.GetElemId(elem);
}

}  // namespace

void TDListClient::AddMainDList(const TSerializable& elem, TClientDList& list,
                                uint32_t responsibleUserId) {
  TDLSMsgAddDListElem msg;
  FillElemRequest(msg, elem, list, responsibleUserId);
  SendDLSMsgAddDListElem(msg);
}

void TDListClient::UpdateMainDList(const TSerializable& elem, TClientDList& list,
                                   uint32_t responsibleUserId) {
  TDLSMsgUpdateDListElems msg;
  FillElemRequest(msg, elem, list, responsibleUserId);
  msg.LocalDomainId = list.DomainId;
  SendDLSMsgUpdateDListElems(msg);
}

void TDListClient::DeleteMainDList(const TSerializable& elem, TClientDList& list,
                                   uint32_t responsibleUserId) {
  TDLSMsgDelDListElem msg;
  FillDeletion(msg, elem, list, responsibleUserId);
  msg.IsArchive = false;
  if (list.IsWrapped) {
    Log("TDListClient.DeleteMainDList, ListID = " + std::to_string(list.LocalClassId) +
        ", ElemID = " + std::to_string(msg.ElemId));
  }
  SendDLSMsgDelDListElem(msg);
}

void TDListClient::ArchiveMainDList(const TSerializable& elem, TClientDList& list,
                                    uint32_t responsibleUserId) {
  TDLSMsgDelDListElem msg;
  FillDeletion(msg, elem, list, responsibleUserId);
  msg.SYSTEM_IsArchived = true;
  msg.SYSTEM_IsDeleted = false;
  SendDLSMsgDelDListElem(msg);
}

TClientDList* TDListClient::FindWrappedDList(uint32_t domainId, uint32_t localListId) const {
  for (TClientDList* list : ClientLists) {
    if (list->IsWrapped && list->DomainId == domainId && list->LocalClassId == localListId) {
      return list;
    }
  }
  return nullptr;
}

uint32_t TDListClient::NextTransactionNumber() { return ++LastTransactionNumber; }

// ---- Subscription answers --------------------------------------------------------------------

void TDListClient::OnDLSDMsgListSubscrResponse(TDLSDMsgListSubscrResponse& msg) {
  static const std::string kWhere = "TDListClient.OnDLSDMsgListSubscrResponse";
  const TDispatchScope scope(*this);
  const auto* filter = dynamic_cast<const TDListWrapperFilter*>(msg.FilterObj.Get());
  if (msg.ListId == TDListElemWrapper::kClassId && filter != nullptr && !IsDBClient) {
    TClientDList* list = FindWrappedDList(filter->DomainId, filter->LocalListId);
    if (list == nullptr) {
      Log(kWhere + " - could not find wrapped dlist for locallistid: " +
          std::to_string(filter->LocalListId));
      Log(kWhere + " - could not find dlist");
      return;
    }
    Log(kWhere + " - ListId: " + std::to_string(msg.ListId) +
        ", WrappedListId: " + std::to_string(filter->LocalListId));
    ApplySubscriptionAnswer(*list, msg);
    return;
  }
  TClientDList* list = PlainListFromListId(msg.ListId);
  if (list == nullptr) {
    if (msg.ListId == TDListElemWrapper::kClassId) Log(kWhere + " - could not find dlist");
    return;
  }
  Log(kWhere + " - ListId: " + std::to_string(msg.ListId));
  ApplySubscriptionAnswer(*list, msg);
}

std::vector<TDListClient::TAnswerRecord> TDListClient::ReadAnswer(TClientDList& list,
                                                                  TDLSDMsgListSubscrResponse& msg,
                                                                  std::vector<uint32_t>* answered) {
  static const std::string kWhere = "TDListClient.OnDLSDMsgListSubscrResponse";
  const std::string listName = list.IsWrapped ? "wrapped list " + std::to_string(list.LocalClassId)
                                              : "list " + std::to_string(list.ListId);
  std::vector<TAnswerRecord> records;
  const auto* items = dynamic_cast<const TSerializableList*>(msg.ObjList.Get());
  if (items == nullptr) return records;
  records.reserve(static_cast<size_t>(items->Count()));
  if (answered != nullptr) answered->reserve(static_cast<size_t>(items->Count()));
  for (int i = 0; i < items->Count(); ++i) {
    TSerializable& item = *items->Items(i);
    TAnswerRecord record;
    if (list.IsWrapped) {
      auto* wrapper = dynamic_cast<TDListElemWrapper*>(&item);
      if (wrapper == nullptr || wrapper->DomainId != list.DomainId ||
          wrapper->LocalListId != list.LocalClassId) {
        Log(kWhere + " - item " + std::to_string(i) + " names another list than " + listName +
            ": skipped");
        continue;
      }
      record.Key = wrapper->LocalElemId;
      if (answered != nullptr) answered->push_back(record.Key);
      try {
        record.Owned = wrapper->UnwrapElem();
      } catch (const std::exception& e) {
        Log(kWhere + " - item " + std::to_string(record.Key) + " skipped: " + e.what());
        continue;
      }
      if (record.Owned->ClassId() != list.LocalClassId) {
        Log(kWhere + " - item " + std::to_string(record.Key) + " of class " +
            record.Owned->ClassName() + " skipped in " + listName);
        continue;
      }
      list.SetElemId(*record.Owned, record.Key);
      record.Record = record.Owned.get();
    } else {
      if (item.ClassId() != list.ElemClass().ClassId) {
        // Its key would be read from a record of another layout: it counts for nothing.
        Log(kWhere + " - item of class " + item.ClassName() + " skipped in " + listName);
        continue;
      }
      record.Key = list.GetElemId(item);
      if (answered != nullptr) answered->push_back(record.Key);
      record.Record = &item;
    }
    records.push_back(std::move(record));
  }
  if (answered != nullptr) {
    std::sort(answered->begin(), answered->end());
    answered->erase(std::unique(answered->begin(), answered->end()), answered->end());
  }
  return records;
}

bool TDListClient::RemoveLeftOut(TClientDList& list, const std::vector<uint32_t>& answered) {
  static const char* const kWhere = "TDListClient.OnDLSDMsgListSubscrResponse";
  // Where each element left out stands, and the elements.
  std::vector<char> goneAt(static_cast<size_t>(list.Count()));
  std::vector<TSerializable*> gone;
  for (int i = 0; i < list.Count(); ++i) {
    TSerializable* elem = list.Items(i);
    if (std::binary_search(answered.begin(), answered.end(), list.GetElemId(*elem))) continue;
    goneAt[static_cast<size_t>(i)] = 1;
    gone.push_back(elem);
  }
  if (gone.empty()) return true;
  const uint64_t dispatchesBefore = dispatches_;
  const int countBefore = list.Count();
  const bool sortedBefore = list.Sorted;
  if (!list.Views().empty()) {
    for (TSerializable* elem : gone) {
      // One that a message handled inside a view has removed meanwhile was told of there.
      if (!list.HoldsElem(elem)) continue;
      if (!TellViews(list, &TDListView::OnElemDeleted, elem, kWhere)) return false;
    }
  }
  std::vector<TSerializable*> removed;
  if (dispatches_ == dispatchesBefore && list.Count() == countBefore &&
      list.Sorted == sortedBefore) {
    // No other message ran and no search sorted the list: each element told of is where it was.
    size_t at = 0;
    removed = list.RemoveElems([&](const TSerializable*) { return goneAt[at++] != 0; });
  } else {
    // A view let other messages run (a modal window's loop), which may have added elements the
    // answer does not name, or a search moved them: exactly those told of go.
    const std::unordered_set<const TSerializable*> told(gone.begin(), gone.end());
    removed = list.RemoveElems([&](const TSerializable* elem) { return told.contains(elem); });
  }
  Discard(removed);
  return true;
}

void TDListClient::ApplySubscriptionAnswer(TClientDList& list, TDLSDMsgListSubscrResponse& msg) {
  static const std::string kWhere = "TDListClient.OnDLSDMsgListSubscrResponse";
  // A download's first answer is told through OnLoaded alone; the views of a list they have
  // seen loaded hear of each addition and change too.
  const bool tell = list.Loaded;
  const bool resync = msg.CompleteResynchWasNecessary;
  std::vector<uint32_t> answered;
  std::vector<TAnswerRecord> records = ReadAnswer(list, msg, resync ? &answered : nullptr);
  if (resync && !RemoveLeftOut(list, answered)) return;

  // The elements by key, so that an answer of n items is applied in one pass rather than by n
  // searches that each sort the list again after an insertion. An answer to an empty list
  // comes in ascending key order as a rule: while each key is above the one before, it cannot
  // be in the list yet and needs no look-up; the map is built when that order breaks.
  std::optional<std::unordered_map<uint32_t, TSerializable*>> byKey;
  const auto buildByKey = [&] {
    byKey.emplace();
    byKey->reserve(static_cast<size_t>(list.Count()));
    for (int i = 0; i < list.Count(); ++i) {
      TSerializable* elem = list.Items(i);
      byKey->emplace(list.GetElemId(*elem), elem);
    }
  };
  if (list.Count() > 0) buildByKey();
  std::optional<uint32_t> lastKey;
  // What the views hear afterwards, in the answer's order: an element added (true) or changed.
  std::vector<std::pair<TSerializable*, bool>> changes;
  list.Reserve(list.Count() + static_cast<int>(records.size()));
  for (TAnswerRecord& record : records) {
    try {
      if (!byKey && lastKey && record.Key <= *lastKey) buildByKey();
      TSerializable* existing = nullptr;
      if (byKey) {
        const auto found = byKey->find(record.Key);
        if (found != byKey->end()) existing = found->second;
      }
      if (existing != nullptr) {
        // An element the answer leaves as it was is no change.
        if (tell && existing->IsEqual(*record.Record)) continue;
        existing->AssignFrom(*record.Record);
        if (tell) changes.emplace_back(existing, false);
      } else {
        std::unique_ptr<TSerializable> elem =
            record.Owned ? std::move(record.Owned) : record.Record->Clone();
        TSerializable* added = elem.get();
        if (byKey) byKey->emplace(record.Key, added);
        list.InsertElem(std::move(elem));
        lastKey = record.Key;
        if (tell) changes.emplace_back(added, true);
      }
    } catch (const std::exception& e) {
      Log(kWhere + " - item " + std::to_string(record.Key) + " skipped: " + e.what());
    }
  }
  records.clear();
  for (const auto& [elem, added] : changes) {
    // One that a message handled inside a view has removed meanwhile was told of there.
    if (!list.HoldsElem(elem)) continue;
    if (!TellViews(list, added ? &TDListView::OnElemAdded : &TDListView::OnElemUpdated, elem,
                   kWhere.c_str())) {
      return;
    }
  }
  // The list asked for is loaded, whatever items were skipped: a download waits for exactly
  // this. The views' OnLoaded may free the list, so it is not touched afterwards.
  list.SetLoaded(static_cast<int32_t>(msg.SubscriptionID));
}

// ---- Element notices -------------------------------------------------------------------------

std::optional<TDListClient::TIncoming> TDListClient::Incoming(uint16_t listId, TSerializable& elem,
                                                              const char* where) {
  TIncoming incoming;
  auto* wrapper = dynamic_cast<TDListElemWrapper*>(&elem);
  // A wrapper naming the wrapper list itself (12027) belongs to the plain list of wrappers.
  const bool wrapped = listId == TDListElemWrapper::kClassId && wrapper != nullptr &&
                       wrapper->LocalListId != TDListElemWrapper::kClassId && !IsDBClient;
  if (wrapped) {
    // Written for the log lines only.
    const auto names = [wrapper] {
      return "domain " + std::to_string(wrapper->DomainId) + ", class " +
             std::to_string(wrapper->LocalListId) + ", key " + std::to_string(wrapper->LocalElemId);
    };
    incoming.List = FindWrappedDList(wrapper->DomainId, wrapper->LocalListId);
    if (incoming.List == nullptr) {
      Log(std::string(where) + " - no wrapped list for " + names());
      return std::nullopt;
    }
    try {
      incoming.Owned = wrapper->UnwrapElem();
    } catch (const std::exception& e) {
      Log(std::string(where) + " - record of " + names() + " not read: " + e.what());
      return std::nullopt;
    }
    // A record of another class would be taken for one of the list's records.
    if (incoming.Owned->ClassId() != incoming.List->LocalClassId) {
      Log(std::string(where) + " - record of class " + incoming.Owned->ClassName() +
          " skipped for " + names());
      return std::nullopt;
    }
    incoming.List->SetElemId(*incoming.Owned, wrapper->LocalElemId);
    incoming.Record = incoming.Owned.get();
    return incoming;
  }
  incoming.List = PlainListFromListId(listId);
  if (incoming.List == nullptr) {
    Log(std::string(where) + " - no list " + std::to_string(listId));
    return std::nullopt;
  }
  if (elem.ClassId() != incoming.List->ElemClass().ClassId) {
    Log(std::string(where) + " - element of class " + elem.ClassName() + " skipped in list " +
        std::to_string(listId));
    return std::nullopt;
  }
  incoming.Record = &elem;
  return incoming;
}

void TDListClient::ApplyElem(TIncoming incoming, TDateTime serverTime, const char* where) {
  TClientDList& list = *incoming.List;
  TSerializable* existing = list.FindByKey(list.GetElemId(*incoming.Record));
  if (existing != nullptr) {
    // The element keeps its identity: whoever holds it sees the new content.
    existing->AssignFrom(*incoming.Record);
    list.LastUpdateTime = serverTime;
    TellViews(list, &TDListView::OnElemUpdated, existing, where);
    return;
  }
  std::unique_ptr<TSerializable> elem =
      incoming.Owned ? std::move(incoming.Owned) : incoming.Record->Clone();
  TSerializable* added = elem.get();
  list.InsertElemInKeyOrder(std::move(elem));
  list.LastUpdateTime = serverTime;
  TellViews(list, &TDListView::OnElemAdded, added, where);
}

void TDListClient::OnDLSMsgDListElemAdded(TDLSMsgDListElemAdded& msg) {
  static const char* const kWhere = "TDListClient.OnDLSMsgDListElemAdded";
  const TDispatchScope scope(*this);
  std::optional<TIncoming> incoming = Incoming(msg.ListId, *msg.Elem, kWhere);
  if (incoming) ApplyElem(std::move(*incoming), msg.ServerTime, kWhere);
}

void TDListClient::OnDLSMsgDListElemUpdated(TDLSMsgDListElemUpdated& msg) {
  static const char* const kWhere = "TDListClient.OnDLSMsgDListElemUpdated";
  const TDispatchScope scope(*this);
  std::optional<TIncoming> incoming = Incoming(msg.ListId, *msg.Elem, kWhere);
  if (incoming) ApplyElem(std::move(*incoming), msg.ServerTime, kWhere);
}

void TDListClient::OnDLSMsgDListElemDeleted(TDLSMsgDListElemDeleted& msg) {
  static const char* const kWhere = "TDListClient.OnDLSMsgDListElemDeleted";
  const TDispatchScope scope(*this);
  const bool wrapped = msg.ListId == TDListElemWrapper::kClassId &&
                       msg.WrappedLocalListId != TDListElemWrapper::kClassId && !IsDBClient;
  const uint32_t key = wrapped ? msg.WrappedElemId : msg.ElemId;
  const std::string ids =
      "ListId=" + std::to_string(wrapped ? msg.WrappedLocalListId : msg.ListId) +
      ", ElemID=" + std::to_string(key);
  TClientDList* list = wrapped ? FindWrappedDList(msg.WrappedDomainId, msg.WrappedLocalListId)
                               : PlainListFromListId(msg.ListId);
  if (list == nullptr) {
    Log("DList = nil in OnDLSMsgDListElemDeleted: " + ids);
    return;
  }
  TSerializable* elem = list->FindByKey(key);
  if (elem == nullptr) {
    Log("ListElem = nil in OnDLSMsgDListElemDeleted: " + ids);
    return;
  }
  // A single deletion carries its archive flag in its own system member, one made from a batch
  // in IsArchived.
  elem->SetIsArchived(msg.IsArchived || msg.SYSTEM_IsArchived);
  list->LastUpdateTime = msg.ServerTime;
  // Told while the element is still in the list. A view that freed the list freed the element
  // with it; one that let a nested deletion run has seen it removed already.
  if (!TellViews(*list, &TDListView::OnElemDeleted, elem, kWhere)) return;
  if (!list->HoldsElem(elem)) return;
  list->RemoveElem(elem);
  Discard(std::unique_ptr<TSerializable>(elem));
}

void TDListClient::OnDLSMsgBatchDListElemsDeleted(TDLSMsgBatchDListElemsDeleted& msg) {
  if (IsDBClient) {
    if (OnBatchElemsDeleted) {
      const auto call = OnBatchElemsDeleted;
      call(msg);
    }
    return;
  }
  const TDispatchScope scope(*this);
  Log("OnDLSMsgBatchDListElemsDeleted");
  TDLSMsgDListElemDeleted one;
  one.ListId = msg.ListId;
  one.WrappedList = msg.WrappedList;
  one.WrappedDomainId = msg.WrappedDomainId;
  one.WrappedLocalListId = msg.WrappedLocalListId;
  one.ServerTime = msg.ServerTime;
  one.IsArchived = msg.IsArchived;
  const bool wrapped = msg.ListId == TDListElemWrapper::kClassId &&
                       msg.WrappedLocalListId != TDListElemWrapper::kClassId;
  const auto* ranges = dynamic_cast<const TSerializableList*>(msg.IDRangeList.Get());
  for (int r = 0; ranges != nullptr && r < ranges->Count(); ++r) {
    const auto* range = dynamic_cast<const TIDRange*>(ranges->Items(r));
    if (range == nullptr) continue;
    Log("OnDLSMsgBatchDListElemsDeleted " + std::to_string(range->RangeStart) + " to " +
        std::to_string(range->RangeEnd));
    // Looked up for each range: a deletion's views may free the list.
    TClientDList* list = wrapped ? FindWrappedDList(msg.WrappedDomainId, msg.WrappedLocalListId)
                                 : PlainListFromListId(msg.ListId);
    if (list == nullptr) {
      Log("DList = nil in OnDLSMsgBatchDListElemsDeleted: ListId=" +
          std::to_string(wrapped ? msg.WrappedLocalListId : msg.ListId));
      return;
    }
    // The keys held, not every id of the range: a range may be four billion wide.
    for (const uint32_t key : list->KeysInRange(range->RangeStart, range->RangeEnd)) {
      one.ElemId = key;
      one.WrappedElemId = key;
      OnDLSMsgDListElemDeleted(one);
    }
  }
}

void TDListClient::OnDLSMsgDListSummary(TDLSMsgDListSummary& msg) {
  std::unique_ptr<TSerializable> copy = msg.Clone();
  DListSummary.reset(static_cast<TDLSMsgDListSummary*>(copy.release()));
}

// ---- Queries ---------------------------------------------------------------------------------

int TDListClient::SendQueryDB(const TQueryDB& query) {
  TQueryDB stamped;
  stamped.AssignFrom(query);
  // 0 is what an answer that echoes no id carries.
  if (++lastQueryId_ == 0) ++lastQueryId_;
  stamped.QueryID = lastQueryId_;
  awaitedQueries_[stamped.QueryID] = OnQueryResults;
  const int queued = TDListClientBase::SendQueryDB(stamped);
  // Nothing left: no answer will come.
  if (queued < 0) awaitedQueries_.erase(stamped.QueryID);
  return queued;
}

void TDListClient::OnQueryDB(TQueryDB& msg) {
  if (!IsDBClient || !OnQueryRequest) return;
  const auto call = OnQueryRequest;
  call(msg);
}

void TDListClient::OnQueryResultsFromDB(TQueryResultsFromDB& msg) {
  static const std::string kWhere = "TDListClient.OnQueryResultsFromDB";
  if (IsDBClient) return;
  const TQueryDB* request = msg.OriginatingQueryRequest.As();
  const uint32_t queryId = request != nullptr ? request->QueryID : 0;
  TQueryResultsEvent handler;
  const auto found = awaitedQueries_.find(queryId);
  if (found != awaitedQueries_.end()) {
    // Taken out first: the handler may send the next query.
    handler = std::move(found->second);
    awaitedQueries_.erase(found);
  }
  // An answer that names no awaited query (a server that echoes no id, an answer repeated, or one
  // to a query of a lost connection) goes to the handler set now.
  if (!handler) handler = OnQueryResults;
  UnwrapQueryRows(msg);
  if (handler) {
    handler(msg);
  } else {
    Log(kWhere + " - no handler is set: the answer to query " + std::to_string(queryId) +
        " is dropped");
  }
}

void TDListClient::UnwrapQueryRows(TQueryResultsFromDB& msg) {
  static const std::string kWhere = "TDListClient.OnQueryResultsFromDB";
  const TQueryDB* request = msg.OriginatingQueryRequest.As();
  if (!msg.IsWrappedList || request == nullptr) return;
  const uint32_t classId = request->LocalClassID;
  if (classId == 0 || classId > 0xFFFF ||
      FindSerializableClass(static_cast<uint16_t>(classId)) == nullptr) {
    return;
  }
  auto* rows = dynamic_cast<TSerializableList*>(msg.ObjList.Get());
  for (int i = 0; rows != nullptr && i < rows->Count(); ++i) {
    auto* wrapper = dynamic_cast<TDListElemWrapper*>(rows->Items(i));
    if (wrapper == nullptr) continue;
    std::unique_ptr<TSerializable> record;
    try {
      record = wrapper->UnwrapElem();
    } catch (const std::exception& e) {
      Log(kWhere + " - row " + std::to_string(i) + " stays wrapped: " + e.what());
      continue;
    }
    if (record->ClassId() != classId) {
      Log(kWhere + " - row " + std::to_string(i) + " holds a " + record->ClassName() +
          ": stays wrapped");
      continue;
    }
    // The row takes the record read, in the wrapper's place; the wrapper goes.
    const std::unique_ptr<TSerializable> old(wrapper);
    rows->Delete(i);
    rows->Insert(i, record.get());
    record.release();
  }
}

// ---- Actions ---------------------------------------------------------------------------------

void TDListClient::HandleAppServerAction(uint32_t, TSerializable& msg) {
  throw EUnknownMessageId("Unknown Message Id: " + std::to_string(msg.ClassId()));
}

void TDListClient::SendAppServerAction(uint32_t targetSessionId, const TSerializable& msg) {
  auto wrapper = std::make_unique<TAppServerActionMsgWrapper>();
  wrapper->OriginalClientSessionId = SessionId;
  wrapper->TargetSessionId = targetSessionId;
  wrapper->DomainId = DomainId;
  wrapper->DLSUserId = DLSUserId;
  // A new wrapper's ActionMS is the empty stream its construction made.
  msg.SerializeToStream(wrapper->ActionMS.As()->Stream);
  TDLSMsgAddDListElem add;
  add.ListId = TAppServerActionMsgWrapper::kClassId;
  add.ElemId = 0;
  add.ResponsibleDLSUserId = DLSUserId;
  add.Elem.Reset(std::move(wrapper));
  SendDLSMsgAddDListElem(add);
}
