#pragma once

// Connection supervision as a pure function: given the connection's status, the logon state,
// when the outstanding requests were sent, when anything last arrived and the settings, it
// answers the next status and what the client is to do. The DList client asks it once a second.
//
// Times come from a monotonic clock (std::chrono::steady_clock in the program, a fake in tests),
// so changing the wall clock never makes a connection stale or forces it down.
//
// The rules, tried in this order; the first that applies decides (every comparison is strictly
// greater, so a request exactly StaleTimeoutInSeconds old is not yet stale):
// 1. Stale: connected (live, or not yet live), a request outstanding (a heartbeat, or a logon
//    that got no answer at all) for more than StaleTimeoutInSeconds.
// 2. Forced disconnect: stale, nothing received for more than kSilenceBeforeDisconnect, and a
//    request outstanding for more than ReconnectTimeoutInSeconds.
// 3. Heartbeat resend: stale, logged on, a heartbeat outstanding, and the last one sent more than
//    StaleTimeoutInSeconds ago. A server that lost one heartbeat (it was muted, or the message was
//    dropped) answers the next, which turns the connection live; with only one heartbeat ever
//    outstanding a connection kept busy by other messages would say "stale" for ever. Live, a
//    heartbeat is sent only once the last has its answer.
// 4. Logon retry: connected (or stale with nothing outstanding, as after a late refusal), logged
//    on before but not now, and the last logon sent more than kLogonRetryInterval ago (a refused
//    re-logon after a reconnect is repeated).
// A refused logon is an answer: it leaves nothing outstanding, so a user who retypes a password
// is never forced down.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "framework/transport/CommControl.h"

using TMonotonicTime = std::chrono::steady_clock::time_point;
using TMonotonicClock = std::function<TMonotonicTime()>;

// While other messages keep arriving within this interval a stale connection is kept.
inline constexpr std::chrono::seconds kSilenceBeforeDisconnect{2};
// How often a refused re-logon is repeated.
inline constexpr std::chrono::seconds kLogonRetryInterval{5};
inline constexpr int kDefaultStaleTimeoutInSeconds = 20;
inline constexpr int kDefaultReconnectTimeoutInSeconds = 60;

struct TSupervisionInput {
  TConnectionStatus Status = csInit;
  bool IsLoggedOn = false;
  bool LoggedOnBefore = false;
  // The oldest heartbeat sent and not yet answered: the forced disconnect counts from it.
  std::optional<TMonotonicTime> HeartbeatSent;
  // The last heartbeat sent, resends included; nothing when none is outstanding.
  std::optional<TMonotonicTime> LastHeartbeatSent;
  // The first logon of this connection that no answer (accepting or refusing) has followed.
  std::optional<TMonotonicTime> LogonUnansweredSince;
  // The last logon sent on this connection.
  std::optional<TMonotonicTime> LastLogonAttempt;
  // The last message of any id received; none yet counts as long ago.
  std::optional<TMonotonicTime> LastMessage;
  TMonotonicTime Now;
  int StaleTimeoutInSeconds = kDefaultStaleTimeoutInSeconds;
  int ReconnectTimeoutInSeconds = kDefaultReconnectTimeoutInSeconds;
};

enum class TSupervisionAction {
  kNone,
  kMarkStale,
  kForceDisconnect,
  kResendHeartbeat,
  kResendLogon
};

struct TSupervisionResult {
  // The status once the action is done; a forced disconnect keeps the status until the socket
  // reports the connection closed.
  TConnectionStatus NextStatus;
  TSupervisionAction Action;
};

TSupervisionResult Supervise(const TSupervisionInput& input);

// The oldest request still waiting for its answer, or nothing.
std::optional<TMonotonicTime> OldestOutstanding(const TSupervisionInput& input);
