/*
 * Keeps one client session with the list server going: it logs on whenever a connection is made,
 * watches that connection and, after a loss, can start the next. A timer tick sends the heartbeats
 * that are due and carries out what Supervise decides from a snapshot of the session's state.
 * Received messages pass a filter for replaced sockets and a check of arrival order before they
 * are dispatched to the handlers. The logon answer sets the session's ids and starts the
 * re-subscription, while a heartbeat answer can mark the connection live. Heartbeats and
 * LogonUnansweredSince hold what still waits for an answer, so each change of connection must
 * clear them.
 */
#include "framework/client/DListClient.h"

#include <QCoreApplication>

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

// Supervision times are read through MonotonicClock, by default the steady clock, so setting the
// PC's clock neither ages nor renews a waiting heartbeat.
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
  // Fires once per start, when the event loop next comes round, so other events get their turn
  // between two runs of slices. It is not started here.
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
  // The timers' functions capture this, so both are stopped and cut off before the members they
  // use are destroyed.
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
  // Must follow the reset above: SendLogon starts LogonUnansweredSince, and a later reset would
  // make this logon look answered.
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
  // Keeps the first unanswered attempt. With logons sent at 10 s and 15 s and no answer, this
  // stays at 10 s while LastLogonAttemptTime moves on to 15 s.
  if (!LogonUnansweredSince) LogonUnansweredSince = now;
}

void TDListClient::SendHeartbeat() {
  if (!IsLoggedOn) return;
  // Noted before it is sent, so that its answer finds it among the waiting ones.
  Heartbeats.Sent(MonotonicClock());
  SendDLSMsgHeartbeat(TDLSMsgHeartbeat());
}

void TDListClient::ForgetHeartbeats() { Heartbeats.Clear(); }

void TDListClient::TimerTick() {
  // Comes first, and OneSecondTimer takes a snapshot of its own, so the supervision already counts
  // a heartbeat sent here.
  if (HeartbeatDue(SupervisionInput())) SendHeartbeat();
  OneSecondTimer();
}

// The snapshot from which HeartbeatDue and Supervise decide. Answered is not filled in here;
// OnDLSMsgHeartbeatAck adds it when an answer has come.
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
    // A tick does not mark the connection live; that is left to OnDLSMsgHeartbeatAck, which has an
    // answer to go by.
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
      // Without this and the reset below, the next tick would judge by the same old waits again.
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
  // Runs before the waits are cleared and the queries given up; the reconnect comes last, so none
  // of this clean-up can touch the new attempt.
  TClient::ClientConnDown();
  ForgetHeartbeats();
  LogonUnansweredSince.reset();
  // The server answers a query to the session that sent it, which has ended.
  if (!awaitedQueries_.empty()) {
    Log("TDListClient.ClientConnDown - " + std::to_string(awaitedQueries_.size()) +
        " awaited query answers given up");
    // The ids are copied first, so that no iterator into awaitedQueries_ is held while GiveUpQuery
    // runs, which may change the map.
    std::vector<uint32_t> ids;
    for (const auto& [id, handler] : awaitedQueries_) ids.push_back(id);
    for (const uint32_t id : ids) GiveUpQuery(id, "the connection was lost before the answer came");
  }
  XLog("TDListClient.ClientConnDown()");
  // A client that has never been logged on is not reconnected from here, even with AutoReconnect
  // set.
  if (LoggedOnBefore && AutoReconnect) Connect();
}

void TDListClient::SetConnectionStatus(TConnectionStatus status) {
  TClient::SetConnectionStatus(status);
  TSessionDisplay* display = SessionDisplay();
  // The base class gets every status, the display only a change: a second csConnectedLive in a
  // row, as heartbeat answers bring, ends here without a log line.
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
    // Whatever its kind, a message on the current socket counts as a sign of life, noted even when
    // the message is then held back.
    LastMessageTime = MonotonicClock();
  }
  // A held message is not dispatched now but waits its turn; one without an object skips this
  // check.
  if (msg != nullptr && HoldInArrivalOrder(msgId, *msg)) return;
  Dispatch(msgId, msg);
  // What met a deletion dispatched here, and arrived behind it, follows it now.
  if (!held_.empty()) DispatchHeld();
}

void TDListClient::InitializeSystemLists() {
  // The getters are called for their effect, the lists they return being ignored. Their waits run
  // nested event loops, so other messages may be handled before this method returns.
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
  // Qt knows this path only while a QCoreApplication exists.
  entry.ApplicationName = QCoreApplication::applicationFilePath().toStdString();
  entry.NetworkAddress = GetLocalNetworkAddress();
  entry.IsException = isException;
  entry.Description = description;
  entry.LocalPCTime = Now();
  SendDLSGlobalEventLogEntry(entry);
}

void TDListClient::OnDLSMsgLogonResponse(TDLSMsgLogonResponse& msg) {
  try {
    // Refused or accepted, the logon has its answer.
    LogonUnansweredSince.reset();
    // A refusal clears this and so stops the heartbeats, but leaves LoggedOnBefore as it was:
    // after an earlier success a lost connection may still be made again.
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
      // Set before the handlers and the re-subscription below, which may read them.
      DLSUserId = msg.LocalDLSUserId;
      SessionId = msg.LocalSessionId;
      DomainId = msg.LocalDomainId;
    }
    FailureReason = msg.FailureReason;
    if (OnLogonResponse) {
      // Called from a copy, so the handler may replace or clear OnLogonResponse while it runs.
      const auto call = OnLogonResponse;
      call(this);
    }
    LogonResponseNotice.Notify(this);
    // Read again instead of msg.Success, since a handler above may have let a new connection in,
    // and Connected sets this to false.
    if (IsLoggedOn) {
      ResubscribeAll(false);
      // Sent at once, not at the next tick, so that the answer which can mark the connection live
      // comes sooner.
      SendHeartbeat();
    }
  } catch (const std::exception& e) {
    XLog("TDListClient.OnDLSMsgLogonResponse - Exception: " + std::string(e.what()));
  }
}

void TDListClient::OnDLSMsgSoftwareVersionAdvisory(TDLSMsgSoftwareVersionAdvisory& msg) {
  // All four values are stored before the handler runs, because it is passed only the client and
  // reads them from there.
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
  // The snapshot was taken before this call, so its other heartbeat values still count the one now
  // answered.
  input.Answered = Heartbeats.Answer();
  if (!input.Answered) {
    XLog("TDListClient.OnDLSMsgHeartbeatAck - no heartbeat waits for this answer");
    return;
  }
  // With a stale time-out of 10 s and heartbeats sent at 0 s and 5 s, an answer at 12 s belongs to
  // the first, 12 s old, and ends here; one at 13 s belongs to the second, 8 s old, and goes on.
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
