#include "framework/client/DListClient.h"

#include <QCoreApplication>
#include <QScopeGuard>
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
  sliceTimer_.setSingleShot(true);
  sliceTimer_.setInterval(0);
  QObject::connect(&sliceTimer_, &QTimer::timeout, [this] {
    try {
      RunAnswerSlices();
    } catch (const std::exception& e) {
      XLog("TDListClient.RunAnswerSlices - Exception: " + std::string(e.what()));
    }
  });
}

TDListClient::~TDListClient() {
  sessionTimer_.stop();
  sessionTimer_.disconnect();
  sliceTimer_.stop();
  sliceTimer_.disconnect();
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
  Heartbeats.Sent(MonotonicClock());
  SendDLSMsgHeartbeat(TDLSMsgHeartbeat());
}

void TDListClient::ForgetHeartbeats() { Heartbeats.Clear(); }

void TDListClient::TimerTick() {
  if (HeartbeatDue(SupervisionInput())) SendHeartbeat();
  OneSecondTimer();
}

TSupervisionInput TDListClient::SupervisionInput() const {
  TSupervisionInput input;
  input.Status = ConnectionStatus;
  input.IsLoggedOn = IsLoggedOn;
  input.LoggedOnBefore = LoggedOnBefore;
  input.HeartbeatSent = Heartbeats.Oldest();
  input.LastHeartbeatSent = Heartbeats.Newest();
  input.HeartbeatsWaiting = Heartbeats.Waiting();
  input.LogonUnansweredSince = LogonUnansweredSince;
  input.LastLogonAttempt = LastLogonAttemptTime;
  input.LastMessage = LastMessageTime;
  input.Now = MonotonicClock();
  input.StaleTimeoutInSeconds = StaleTimeoutInSeconds;
  input.ReconnectTimeoutInSeconds = ReconnectTimeoutInSeconds;
  return input;
}

void TDListClient::OneSecondTimer() {
  switch (Supervise(SupervisionInput()).Action) {
    case TSupervisionAction::kNone:
    case TSupervisionAction::kMarkLive:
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
    case TSupervisionAction::kForgetLostHeartbeats:
      XLog("TDListClient.OneSecondTimer: stale connection, " +
           std::to_string(Heartbeats.Waiting()) + " unanswered heartbeats taken as lost");
      Heartbeats.ForgetWaitingAsLost();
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
  // The server answers a query to the session that sent it, which has ended.
  if (!awaitedQueries_.empty()) {
    Log("TDListClient.ClientConnDown - " + std::to_string(awaitedQueries_.size()) +
        " awaited query answers given up");
    std::vector<uint32_t> ids;
    for (const auto& [id, handler] : awaitedQueries_) ids.push_back(id);
    for (const uint32_t id : ids) GiveUpQuery(id, "the connection was lost before the answer came");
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
  if (msg != nullptr && HoldBehindAnswer(msgId, *msg)) return;
  Dispatch(msgId, msg);
}

void TDListClient::Dispatch(uint16_t msgId, TSerializable* msg) {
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
  // What an answer still being applied has left to do, and what waits behind it, the new
  // answers bring again from each list's LastUpdateTime.
  if (!answers_.empty()) {
    Log("TDListClient.ResubscribeAll - " + std::to_string(answers_.size()) +
        " subscription answers not applied to the end");
    for (const auto& answer : answers_) {
      answer->Dropped = true;
      answer->Held.clear();
    }
    // One whose slice or end is running goes when that returns.
    std::erase_if(answers_, [](const auto& answer) { return !answer->Running && !answer->Ending; });
  }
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
  ServerTime = msg.ServerTime;
  // The server answers a connection's heartbeats in the order they came: this answers the oldest
  // one waiting, and says the connection is live only when that one went within the stale
  // time-out.
  TSupervisionInput input = SupervisionInput();
  input.Answered = Heartbeats.Answer();
  if (!input.Answered) {
    XLog("TDListClient.OnDLSMsgHeartbeatAck - no heartbeat waits for this answer");
    return;
  }
  if (Supervise(input).Action != TSupervisionAction::kMarkLive) return;
  Heartbeats.AnsweredInTime();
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

std::optional<TDListClient::TAnswerRecord> TDListClient::ReadAnswerItem(TClientDList& list,
                                                                        TSerializable& item) {
  static const std::string kWhere = "TDListClient.OnDLSDMsgListSubscrResponse";
  const std::string listName = list.IsWrapped ? "wrapped list " + std::to_string(list.LocalClassId)
                                              : "list " + std::to_string(list.ListId);
  TAnswerRecord record;
  if (!list.IsWrapped) {
    if (item.ClassId() != list.ElemClass().ClassId) {
      // Its key would be read from a record of another layout: it counts for nothing.
      Log(kWhere + " - item of class " + item.ClassName() + " skipped in " + listName);
      return std::nullopt;
    }
    record.Key = list.GetElemId(item);
    record.Record = &item;
    return record;
  }
  auto* wrapper = dynamic_cast<TDListElemWrapper*>(&item);
  if (wrapper == nullptr || wrapper->DomainId != list.DomainId ||
      wrapper->LocalListId != list.LocalClassId) {
    Log(kWhere + " - an item names another list than " + listName + ": skipped");
    return std::nullopt;
  }
  record.Key = wrapper->LocalElemId;
  try {
    record.Owned = wrapper->UnwrapElem();
  } catch (const std::exception& e) {
    Log(kWhere + " - item " + std::to_string(record.Key) + " skipped: " + e.what());
    return std::nullopt;
  }
  if (record.Owned->ClassId() != list.LocalClassId) {
    Log(kWhere + " - item " + std::to_string(record.Key) + " of class " +
        record.Owned->ClassName() + " skipped in " + listName);
    return std::nullopt;
  }
  list.SetElemId(*record.Owned, record.Key);
  record.Record = record.Owned.get();
  return record;
}

std::vector<uint32_t> TDListClient::AnsweredKeys(
    TClientDList& list, const std::vector<std::unique_ptr<TSerializable>>& items) {
  std::vector<uint32_t> answered;
  answered.reserve(items.size());
  for (const std::unique_ptr<TSerializable>& item : items) {
    if (list.IsWrapped) {
      const auto* wrapper = dynamic_cast<const TDListElemWrapper*>(item.get());
      if (wrapper != nullptr && wrapper->DomainId == list.DomainId &&
          wrapper->LocalListId == list.LocalClassId) {
        answered.push_back(wrapper->LocalElemId);
      }
    } else if (item->ClassId() == list.ElemClass().ClassId) {
      answered.push_back(list.GetElemId(*item));
    }
  }
  std::sort(answered.begin(), answered.end());
  answered.erase(std::unique(answered.begin(), answered.end()), answered.end());
  return answered;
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
  auto answer = std::make_unique<TAnswerInProgress>();
  answer->List = &list;
  answer->ListAlive = list.AliveFlag();
  answer->SubscriptionId = static_cast<int32_t>(msg.SubscriptionID);
  // A download's first answer is told through OnLoaded alone; the views of a list they have
  // seen loaded hear of each addition and change too.
  answer->Tell = list.Loaded;
  answer->ReceivedAt = CurrentMessageReceivedAt;
  // The items leave the message, which is freed when its dispatch ends; each is freed as soon
  // as its slice has applied it.
  if (auto* items = dynamic_cast<TSerializableList*>(msg.ObjList.Get()); items != nullptr) {
    for (TSerializable* item : items->RemoveWhere([](const TSerializable*) { return true; })) {
      answer->Items.emplace_back(item);
    }
  }
  if (msg.CompleteResynchWasNecessary && !RemoveLeftOut(list, AnsweredKeys(list, answer->Items))) {
    return;
  }
  // Registered before its first slice: a view's modal loop inside it holds the list's messages
  // behind it like any later pass.
  TAnswerInProgress* running = answer.get();
  answers_.push_back(std::move(answer));
  RunAnswer(running);
}

bool TDListClient::IndexAnswerList(TAnswerInProgress& answer,
                                   std::chrono::steady_clock::time_point deadline) const {
  TClientDList& list = *answer.List;
  const int perCheck = std::max(1, DownloadSliceItems);
  while (!answer.Indexed) {
    // Elements of a long list sit all over the heap: reading a million of them takes longer
    // than a slice, so the reading stops with the slice and goes on in the next.
    const int end = std::min(list.Count(), answer.IndexAt + perCheck);
    for (; answer.IndexAt < end; ++answer.IndexAt) {
      TSerializable* elem = list.Items(answer.IndexAt);
      const uint32_t key = list.GetElemId(*elem);
      if (answer.ByKey) {
        answer.ByKey->emplace(key, elem);
      } else if (!answer.LastKey || key > *answer.LastKey) {
        answer.LastKey = key;
      }
    }
    answer.ExpectedCount = list.Count();
    answer.Indexed = answer.IndexAt == list.Count();
    if (!answer.Indexed && std::chrono::steady_clock::now() >= deadline) return false;
  }
  return true;
}

bool TDListClient::ApplyAnswerSlice(TAnswerInProgress& answer) {
  static const std::string kWhere = "TDListClient.OnDLSDMsgListSubscrResponse";
  if (!*answer.ListAlive) return true;
  TClientDList& list = *answer.List;
  // Answers of one pass of the slice timer share its time; an answer's first slice, run as it
  // arrives, has a slice of its own.
  const auto deadline =
      sliceDeadline_.value_or(std::chrono::steady_clock::now() + DownloadSliceTime);
  const auto timeUp = [&] { return std::chrono::steady_clock::now() >= deadline; };
  // The elements by key, so that an answer of n items is applied in one pass rather than by n
  // searches that each sort the list again after an insertion. Answers come in ascending key
  // order as a rule, a long list's further answers each above the one before: while each key is
  // above every key held, it cannot be in the list yet and needs no look-up; the map is built
  // when that order breaks.
  const auto indexByKey = [&] {
    answer.ByKey.emplace();
    answer.ByKey->reserve(static_cast<size_t>(list.Count()));
    answer.LastKey.reset();
    answer.IndexAt = 0;
    answer.Indexed = false;
  };
  if (!answer.Started) {
    answer.Started = true;
    // Room for the answer at once in an empty list; a list that grows answer by answer grows
    // by doubling, not by a copy of all it holds for each answer.
    if (list.Count() == 0) list.Reserve(static_cast<int>(answer.Items.size()));
  } else if (list.Count() != answer.ExpectedCount) {
    // Something between two slices changed the list: the index is taken afresh.
    indexByKey();
  }
  if (!IndexAnswerList(answer, deadline)) return false;
  // What the views hear afterwards, in the answer's order: an element added (true) or changed.
  std::vector<std::pair<TSerializable*, bool>> changes;
  const size_t itemsPerCheck = static_cast<size_t>(std::max(1, DownloadSliceItems));
  size_t sinceCheck = 0;
  while (answer.Next < answer.Items.size()) {
    if (sinceCheck == itemsPerCheck) {
      if (timeUp()) break;
      sinceCheck = 0;
    }
    ++sinceCheck;
    std::unique_ptr<TSerializable> item = std::move(answer.Items[answer.Next++]);
    std::optional<TAnswerRecord> record = ReadAnswerItem(list, *item);
    if (!record) continue;
    if (!answer.ByKey && answer.LastKey && record->Key <= *answer.LastKey) {
      indexByKey();
      if (!IndexAnswerList(answer, deadline)) {
        // The item waits for the index: it is read again in the next slice.
        answer.Items[--answer.Next] = std::move(item);
        break;
      }
    }
    try {
      TSerializable* existing = nullptr;
      if (answer.ByKey) {
        const auto found = answer.ByKey->find(record->Key);
        if (found != answer.ByKey->end()) existing = found->second;
      }
      if (existing != nullptr) {
        // An element the answer leaves as it was is no change.
        if (answer.Tell && existing->IsEqual(*record->Record)) continue;
        existing->AssignFrom(*record->Record);
        if (answer.Tell) changes.emplace_back(existing, false);
      } else {
        std::unique_ptr<TSerializable> elem =
            record->Owned ? std::move(record->Owned) : record->Record->Clone();
        TSerializable* added = elem.get();
        if (answer.ByKey) answer.ByKey->emplace(record->Key, added);
        list.InsertElem(std::move(elem));
        answer.LastKey = record->Key;
        if (answer.Tell) changes.emplace_back(added, true);
      }
    } catch (const std::exception& e) {
      Log(kWhere + " - item " + std::to_string(record->Key) + " skipped: " + e.what());
    }
  }
  answer.ExpectedCount = list.Count();
  for (const auto& [elem, added] : changes) {
    // One that a message handled inside a view has removed meanwhile was told of there.
    if (!list.HoldsElem(elem)) continue;
    if (!TellViews(list, added ? &TDListView::OnElemAdded : &TDListView::OnElemUpdated, elem,
                   kWhere.c_str())) {
      return true;
    }
  }
  if (*answer.ListAlive) answer.ExpectedCount = list.Count();
  return answer.Next == answer.Items.size();
}

bool TDListClient::InProgress(const TAnswerInProgress* answer) const {
  return std::any_of(answers_.begin(), answers_.end(),
                     [&](const auto& each) { return each.get() == answer; });
}

void TDListClient::ForgetAnswer(const TAnswerInProgress* answer) {
  const auto at = std::find_if(answers_.begin(), answers_.end(),
                               [&](const auto& each) { return each.get() == answer; });
  if (at != answers_.end()) answers_.erase(at);
}

void TDListClient::RunAnswer(TAnswerInProgress* answer) {
  if (answer->Running || answer->Ending) return;
  bool done = true;
  {
    const TDispatchScope scope(*this);
    answer->Running = true;
    try {
      done = ApplyAnswerSlice(*answer);
    } catch (const std::exception& e) {
      Log("TDListClient.OnDLSDMsgListSubscrResponse - " + std::string(e.what()));
    }
    answer->Running = false;
  }
  if (answer->Dropped) {
    // A re-subscription inside a view's loop gave it up.
    ForgetAnswer(answer);
  } else if (done) {
    EndAnswer(answer);
  } else if (!sliceTimer_.isActive()) {
    sliceTimer_.start();
  }
}

void TDListClient::RunAnswerSlices() {
  // A view's modal loop inside a slice may run the timer again: it has a slice of its own once
  // the outer one's time is up.
  const auto outer = sliceDeadline_;
  const auto now = std::chrono::steady_clock::now();
  if (!outer || now >= *outer) sliceDeadline_ = now + DownloadSliceTime;
  const auto restore = qScopeGuard([&] { sliceDeadline_ = outer; });
  // A copy: a slice may end answers or start others.
  std::vector<TAnswerInProgress*> running;
  for (const auto& answer : answers_) running.push_back(answer.get());
  for (TAnswerInProgress* answer : running) {
    if (InProgress(answer)) RunAnswer(answer);
  }
}

void TDListClient::EndAnswer(TAnswerInProgress* answer) {
  // It stays registered while it ends: what arrives for its list meanwhile (inside a view's
  // loop) still waits behind the messages held before.
  answer->Ending = true;
  if (*answer->ListAlive) {
    // The list asked for is loaded, whatever items were skipped: a download waits for exactly
    // this. The views' OnLoaded may free the list.
    const TDispatchScope scope(*this);
    const auto receivedAt = std::exchange(CurrentMessageReceivedAt, answer->ReceivedAt);
    answer->List->SetLoaded(answer->SubscriptionId);
    CurrentMessageReceivedAt = receivedAt;
  }
  for (size_t i = 0; i < answer->Held.size() && !answer->Dropped; ++i) {
    // A held answer may have started again on the same list: the rest wait behind it.
    TAnswerInProgress* newer =
        AnswerFor(ListOfMessage(answer->Held[i].MsgId, *answer->Held[i].Msg));
    if (newer != nullptr && newer != answer) {
      newer->Held.insert(newer->Held.begin(), std::make_move_iterator(answer->Held.begin() + i),
                         std::make_move_iterator(answer->Held.end()));
      break;
    }
    // Moved out: dispatching it may hold further messages, which grows the vector.
    const THeldMessage held = std::move(answer->Held[i]);
    const auto receivedAt = std::exchange(CurrentMessageReceivedAt, held.ReceivedAt);
    const bool outer = std::exchange(CurrentMessageFromReplacedSocket, held.FromReplacedSocket);
    Dispatch(held.MsgId, held.Msg.get());
    CurrentMessageFromReplacedSocket = outer;
    CurrentMessageReceivedAt = receivedAt;
  }
  ForgetAnswer(answer);
}

TDListClient::TAnswerInProgress* TDListClient::AnswerFor(const TClientDList* list) const {
  if (list == nullptr) return nullptr;
  // The newest: an answer that ends may have started another on its list.
  for (auto at = answers_.rbegin(); at != answers_.rend(); ++at) {
    const TAnswerInProgress& answer = **at;
    if (answer.List == list && !answer.Dropped && *answer.ListAlive) return at->get();
  }
  return nullptr;
}

TClientDList* TDListClient::ListOfMessage(uint16_t msgId, TSerializable& msg) const {
  const auto wrappedOrPlain = [&](bool wrapped, uint32_t domainId, uint32_t localListId,
                                  uint16_t listId) {
    return wrapped ? FindWrappedDList(domainId, localListId) : PlainListFromListId(listId);
  };
  switch (msgId) {
    case kMsgListSubscrResponse: {
      const auto* answer = dynamic_cast<const TDLSDMsgListSubscrResponse*>(&msg);
      if (answer == nullptr) return nullptr;
      const auto* filter = dynamic_cast<const TDListWrapperFilter*>(answer->FilterObj.Get());
      const bool wrapped =
          answer->ListId == TDListElemWrapper::kClassId && filter != nullptr && !IsDBClient;
      return wrappedOrPlain(wrapped, wrapped ? filter->DomainId : 0,
                            wrapped ? filter->LocalListId : 0, answer->ListId);
    }
    case kMsgDListElemAdded:
    case kMsgDListElemUpdated: {
      // Both notices share the layout of their members.
      uint16_t listId = 0;
      const TSerializable* elem = nullptr;
      if (const auto* added = dynamic_cast<const TDLSMsgDListElemAdded*>(&msg)) {
        listId = added->ListId;
        elem = added->Elem.Get();
      } else if (const auto* updated = dynamic_cast<const TDLSMsgDListElemUpdated*>(&msg)) {
        listId = updated->ListId;
        elem = updated->Elem.Get();
      }
      const auto* wrapper = dynamic_cast<const TDListElemWrapper*>(elem);
      const bool wrapped = listId == TDListElemWrapper::kClassId && wrapper != nullptr &&
                           wrapper->LocalListId != TDListElemWrapper::kClassId && !IsDBClient;
      return wrappedOrPlain(wrapped, wrapped ? wrapper->DomainId : 0,
                            wrapped ? wrapper->LocalListId : 0, listId);
    }
    case kMsgDListElemDeleted: {
      const auto* deleted = dynamic_cast<const TDLSMsgDListElemDeleted*>(&msg);
      if (deleted == nullptr) return nullptr;
      const bool wrapped = deleted->ListId == TDListElemWrapper::kClassId &&
                           deleted->WrappedLocalListId != TDListElemWrapper::kClassId &&
                           !IsDBClient;
      return wrappedOrPlain(wrapped, deleted->WrappedDomainId, deleted->WrappedLocalListId,
                            deleted->ListId);
    }
    case kMsgBatchDListElemsDeleted: {
      const auto* batch = dynamic_cast<const TDLSMsgBatchDListElemsDeleted*>(&msg);
      if (batch == nullptr) return nullptr;
      // The batch handler looks the list up this way, the database client's flag aside.
      const bool wrapped = batch->ListId == TDListElemWrapper::kClassId &&
                           batch->WrappedLocalListId != TDListElemWrapper::kClassId;
      return wrappedOrPlain(wrapped, batch->WrappedDomainId, batch->WrappedLocalListId,
                            batch->ListId);
    }
    default:
      return nullptr;
  }
}

bool TDListClient::HoldBehindAnswer(uint16_t msgId, TSerializable& msg) {
  if (answers_.empty()) return false;
  // A message of the wrong class names no list: its handler says so.
  TAnswerInProgress* answer = AnswerFor(ListOfMessage(msgId, msg));
  if (answer == nullptr) return false;
  THeldMessage held;
  held.MsgId = msgId;
  if (auto* answerMsg = dynamic_cast<TDLSDMsgListSubscrResponse*>(&msg); answerMsg != nullptr) {
    // A further answer of a long list: its items move to the held copy rather than being copied
    // (the message is freed once its dispatch ends, and its dispatch ends here).
    std::vector<TSerializable*> items;
    if (auto* list = dynamic_cast<TSerializableList*>(answerMsg->ObjList.Get()); list != nullptr) {
      items = list->RemoveWhere([](const TSerializable*) { return true; });
    }
    held.Msg = msg.Clone();
    auto& heldAnswer = static_cast<TDLSDMsgListSubscrResponse&>(*held.Msg);
    auto* heldItems = dynamic_cast<TSerializableList*>(heldAnswer.ObjList.Get());
    if (heldItems == nullptr) {
      for (TSerializable* item : items) delete item;
    } else {
      heldItems->Reserve(static_cast<int>(items.size()));
      for (TSerializable* item : items) heldItems->Add(item);
    }
  } else {
    held.Msg = msg.Clone();
  }
  held.ReceivedAt = CurrentMessageReceivedAt;
  held.FromReplacedSocket = CurrentMessageFromReplacedSocket;
  answer->Held.push_back(std::move(held));
  return true;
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

// A minute: the order history's own wait, and long past any answer of a server that is up.
int TDListClient::QueryAnswerTimeoutMs = 60000;

int TDListClient::SendQueryDB(const TQueryDB& query) {
  TQueryDB stamped;
  stamped.AssignFrom(query);
  // 0 is what an answer that echoes no id carries.
  if (++lastQueryId_ == 0) ++lastQueryId_;
  stamped.QueryID = lastQueryId_;
  awaitedQueries_[stamped.QueryID] = OnQueryResults;
  int queued = -1;
  try {
    queued = TDListClientBase::SendQueryDB(stamped);
  } catch (...) {
    awaitedQueries_.erase(stamped.QueryID);
    throw;
  }
  // Nothing left: no answer will come.
  if (queued < 0) {
    GiveUpQuery(stamped.QueryID, "the query could not be sent");
    return queued;
  }
  const uint32_t id = stamped.QueryID;
  QTimer::singleShot(QueryAnswerTimeoutMs, &sessionTimer_, [this, id] {
    const int ms = QueryAnswerTimeoutMs;
    GiveUpQuery(id, "no answer came within " +
                        (ms % 1000 == 0 ? std::to_string(ms / 1000) + " s"
                                        : std::to_string(ms) + " ms"));
  });
  return queued;
}

void TDListClient::GiveUpQuery(uint32_t queryId, const std::string& why) {
  const auto found = awaitedQueries_.find(queryId);
  if (found == awaitedQueries_.end()) return;
  TQueryResultsEvent handler = std::move(found->second);
  awaitedQueries_.erase(found);
  givenUpQueries_.push_back(queryId);
  if (givenUpQueries_.size() > kGivenUpQueriesKept) givenUpQueries_.pop_front();
  Log("TDListClient.GiveUpQuery - query " + std::to_string(queryId) + ": " + why);
  if (!handler) return;
  // Never inside the send or the connection's end: the handler may open a window or send again.
  QTimer::singleShot(0, &sessionTimer_, [this, queryId, why, handler = std::move(handler)] {
    TQueryResultsFromDB made;
    made.StatusCode = kQueryUnansweredStatus;
    made.StatusDescription = why;
    made.OriginatingQueryRequest.As()->QueryID = queryId;
    try {
      handler(made);
    } catch (const std::exception& e) {
      XLog("TDListClient.GiveUpQuery - Exception: " + std::string(e.what()));
    }
  });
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
  if (queryId != 0 && std::find(givenUpQueries_.begin(), givenUpQueries_.end(), queryId) !=
                         givenUpQueries_.end()) {
    Log(kWhere + " - the answer to query " + std::to_string(queryId) +
        " comes after it was given up: dropped");
    return;
  }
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
