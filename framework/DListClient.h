#pragma once

// TDListClient: the DLS client proper. Its session side connects, logs on, keeps one heartbeat
// outstanding each second, supervises the connection (live, stale, forced down), reconnects and
// logs on again after a loss, and drives the connection status window. Its list side
// subscribes lists, applies their subscription answers and re-subscribes every list after a
// reconnect.
//
// Every received message stamps LastMessageTime, goes to its handler inside a guard that logs
// and swallows exceptions, then to every registered MessageReceived handler, each guarded too.
// A message belongs to the receive path; handlers copy what they keep.
//
// GUI thread only. The session timer and the monotonic clock are the client's own; tests
// shorten the one and replace the other.

#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "framework/ConfigParams.h"
#include "framework/DListClientBase.h"
#include "framework/Supervision.h"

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

  // Monotonic times; nothing when not (yet) happened.
  std::optional<TMonotonicTime> HeartbeatSentTime;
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
  // The session timer's event: a heartbeat when none is outstanding, then OneSecondTimer.
  void TimerTick();
  // Supervision: asks Supervise and does what it answers.
  virtual void OneSecondTimer();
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

  // Handlers.
  void OnDLSMsgLogonResponse(TDLSMsgLogonResponse& msg) override;
  void OnDLSMsgSoftwareVersionAdvisory(TDLSMsgSoftwareVersionAdvisory& msg) override;
  void OnDLSMsgHeartbeatAck(TDLSMsgHeartbeatAck& msg) override;
  void OnDLSDMsgListSubscrResponse(TDLSDMsgListSubscrResponse& msg) override;
  void OnDLSMsgRegisterHttpPortAck(TDLSMsgRegisterHttpPortAck& msg) override;

 private:
  // Applies a plain list's subscription answer to list: upsert by key, removal of the keys
  // the answer lacks when it is a complete resynchronisation, then loaded.
  void ApplySubscriptionAnswer(TClientDList& list, TDLSDMsgListSubscrResponse& msg);

  QTimer sessionTimer_;
};
