#pragma once

// Connection supervision as a pure function: given the connection's status, the logon state,
// when the outstanding requests were sent, when anything last arrived and the settings, it
// answers the next status and what the client is to do. The DList client asks it once a second.
//
// Times come from a monotonic clock (std::chrono::steady_clock in the program, a fake in tests),
// so changing the wall clock never makes a connection stale or forces it down.
//
// The heartbeat: live (or logged on and not yet live), one heartbeat waits for its answer at a
// time, the next leaving at the first tick after the answer. Stale, one leaves at every tick, so
// that a connection that answers again is said live within about a tick of its first answer. The
// server answers a connection's heartbeats in the order they came, so answers are counted: each
// answers the oldest heartbeat still waiting (THeartbeatLedger), and only an answer to a
// heartbeat sent within StaleTimeoutInSeconds makes the connection live. A server that answers
// every heartbeat late is thereby kept stale, however much else it sends.
//
// An answer, asked with Answered set (the send time of the heartbeat it answers): connected and
// that heartbeat at most StaleTimeoutInSeconds old: live. Anything else changes nothing.
//
// Once a second, the rules, tried in this order; the first that applies decides (every comparison
// is strictly greater, so a request exactly StaleTimeoutInSeconds old is not yet stale):
// 1. Stale: connected (live, or not yet live), a request outstanding (a heartbeat, or a logon
//    that got no answer at all) for more than StaleTimeoutInSeconds.
// 2. Forced disconnect: stale, nothing received for more than kSilenceBeforeDisconnect, and a
//    request outstanding for more than ReconnectTimeoutInSeconds. The oldest heartbeat without an
//    answer counts, heartbeats taken as lost included.
// 3. Lost heartbeats: stale, StaleHeartbeatWindow heartbeats waiting (no more are sent then), and
//    none sent nor answered for more than StaleTimeoutInSeconds. A muted server drops what it
//    reads, so heartbeats it never answers would take the count of every later answer; they are
//    forgotten, and the next answer is counted against the heartbeats sent after. An answer in
//    time forgets those still waiting too (THeartbeatLedger::AnsweredInTime). Either may count an
//    answer against a later heartbeat than the one it answers: a server that answers only some
//    40 s later than the stale time-out may be said live by it now and then.
// 4. Logon retry: connected (or stale with nothing outstanding, as after a late refusal), logged
//    on before but not now, and the last logon sent more than kLogonRetryInterval ago (a refused
//    re-logon after a reconnect is repeated).
// A refused logon is an answer: it leaves nothing outstanding, so a user who retypes a password
// is never forced down.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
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
  // The oldest heartbeat sent and not answered, lost ones included: the forced disconnect counts
  // from it.
  std::optional<TMonotonicTime> HeartbeatSent;
  // The newest heartbeat waiting for its answer, and how many wait.
  std::optional<TMonotonicTime> LastHeartbeatSent;
  size_t HeartbeatsWaiting = 0;
  // Asking about an answer just received: the send time of the heartbeat it answers.
  std::optional<TMonotonicTime> Answered;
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
  kForgetLostHeartbeats,
  kResendLogon,
  kMarkLive
};

struct TSupervisionResult {
  // The status once the action is done; a forced disconnect keeps the status until the socket
  // reports the connection closed.
  TConnectionStatus NextStatus;
  TSupervisionAction Action;
};

TSupervisionResult Supervise(const TSupervisionInput& input);

// How many heartbeats may wait for their answers while stale: one a tick for a stale time-out.
size_t StaleHeartbeatWindow(int staleTimeoutInSeconds);

// Whether a heartbeat leaves at this tick (before Supervise is asked): logged on, and none
// waiting, or stale with fewer than StaleHeartbeatWindow waiting.
bool HeartbeatDue(const TSupervisionInput& input);

// The heartbeats of one connection waiting for their answers, oldest first, and the oldest one
// forgotten as lost since the last answer in time. Bounded by the callers: StaleHeartbeatWindow
// while stale, one otherwise.
class THeartbeatLedger {
 public:
  void Sent(TMonotonicTime now);
  // Counts an answer: the send time of the heartbeat it answers (the oldest waiting), or nothing
  // when none waits.
  std::optional<TMonotonicTime> Answer();
  // An answer in time: the server is there. The heartbeats still waiting are no longer waited
  // for: a muted server may have dropped some before it, and their count would take the answers
  // of later ones for ever. Lost ones no longer hold the forced disconnect.
  void AnsweredInTime() { Clear(); }
  // The heartbeats waiting are taken as never to be answered.
  void ForgetWaitingAsLost();
  // Nothing waits any longer and nothing is lost (a new connection, a forced disconnect).
  void Clear();

  size_t Waiting() const { return waiting_.size(); }
  // The oldest heartbeat without an answer, lost ones included; nothing when none.
  std::optional<TMonotonicTime> Oldest() const;
  // The newest heartbeat waiting; nothing when none waits.
  std::optional<TMonotonicTime> Newest() const;

 private:
  std::deque<TMonotonicTime> waiting_;
  std::optional<TMonotonicTime> lostSince_;
};

// The oldest request still waiting for its answer, or nothing.
std::optional<TMonotonicTime> OldestOutstanding(const TSupervisionInput& input);
