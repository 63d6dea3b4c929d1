// Connection supervision: (status, answers, times, settings) -> next status and action.
#include <gtest/gtest.h>

#include "framework/client/Supervision.h"

namespace {

using std::chrono::milliseconds;
using A = TSupervisionAction;

// "Never" in the table: no such request outstanding, or nothing received yet.
constexpr int kNever = -1;

struct TRow {
  const char* name;
  TConnectionStatus status;
  bool loggedOn;
  bool loggedOnBefore;
  // Milliseconds before now, or kNever.
  int heartbeatSent;
  // The last heartbeat sent, resends included.
  int lastHeartbeat;
  int logonUnanswered;
  int lastLogonAttempt;
  int lastMessage;
  int stale;
  int reconnect;
  TConnectionStatus next;
  TSupervisionAction action;
};

std::optional<TMonotonicTime> Ago(TMonotonicTime now, int ms) {
  if (ms == kNever) return std::nullopt;
  return now - milliseconds(ms);
}

TEST(Supervision, FollowsTheRulesInOrder) {
  // clang-format off
  const TRow rows[] = {
    // name                                               status            on     before hb      last    logon   attempt msg     stale recon next              action
    {"live, heartbeat exactly 20 s old: not yet stale",   csConnectedLive,  true,  true,  20000,  20000,  kNever, 30000,  20000,  20,   60,   csConnectedLive,  A::kNone},
    {"live, heartbeat just over 20 s old: stale",         csConnectedLive,  true,  true,  20001,  20001,  kNever, 30000,  20001,  20,   60,   csConnectedStale, A::kMarkStale},
    {"live, a larger stale setting waits longer",         csConnectedLive,  true,  true,  29000,  29000,  kNever, 30000,  29000,  30,   60,   csConnectedLive,  A::kNone},
    {"live, no heartbeat outstanding, long silence",      csConnectedLive,  true,  true,  kNever, kNever, kNever, 90000,  90000,  20,   60,   csConnectedLive,  A::kNone},
    {"stale, 60 s and 2 s passed: forced down",           csConnectedStale, true,  true,  60001,  60001,  kNever, 90000,  2001,   20,   60,   csConnectedStale, A::kForceDisconnect},
    {"stale, heartbeat exactly 60 s old: kept",           csConnectedStale, true,  true,  60000,  20000,  kNever, 90000,  5000,   20,   60,   csConnectedStale, A::kNone},
    {"stale, a message exactly 2 s ago: kept",            csConnectedStale, true,  true,  60001,  20000,  kNever, 90000,  2000,   20,   60,   csConnectedStale, A::kNone},
    {"stale, messages keep arriving: kept for ever",      csConnectedStale, true,  true,  3600000,1000,   kNever, 90000,  1000,   20,   60,   csConnectedStale, A::kNone},
    {"stale, nothing ever received: forced down",         csConnectedStale, true,  true,  60001,  60001,  kNever, 90000,  kNever, 20,   60,   csConnectedStale, A::kForceDisconnect},
    {"reconnect below stale: stale first",                csConnectedLive,  true,  true,  25000,  25000,  kNever, 90000,  25000,  20,   10,   csConnectedStale, A::kMarkStale},
    {"reconnect below stale: forced at the next tick",    csConnectedStale, true,  true,  26000,  26000,  kNever, 90000,  26000,  20,   10,   csConnectedStale, A::kForceDisconnect},
    {"stale: the heartbeat goes again after 20 s",        csConnectedStale, true,  true,  20001,  20001,  kNever, 90000,  100,    20,   60,   csConnectedStale, A::kResendHeartbeat},
    {"stale, resent exactly 20 s ago: not yet again",     csConnectedStale, true,  true,  40001,  20000,  kNever, 90000,  100,    20,   60,   csConnectedStale, A::kNone},
    {"stale, resent over 20 s ago: again",                csConnectedStale, true,  true,  40001,  20001,  kNever, 90000,  100,    20,   60,   csConnectedStale, A::kResendHeartbeat},
    {"stale, busy for an hour: still resent",             csConnectedStale, true,  true,  3600000,20001,  kNever, 90000,  1000,   20,   60,   csConnectedStale, A::kResendHeartbeat},
    {"stale, resends do not hold off the forced down",    csConnectedStale, true,  true,  60001,  1000,   kNever, 90000,  2001,   20,   60,   csConnectedStale, A::kForceDisconnect},
    {"stale, forced down comes before a resend",          csConnectedStale, true,  true,  60001,  20001,  kNever, 90000,  2001,   20,   60,   csConnectedStale, A::kForceDisconnect},
    {"live, heartbeat 19 s old: never resent",            csConnectedLive,  true,  true,  19000,  19000,  kNever, 90000,  100,    20,   60,   csConnectedLive,  A::kNone},
    {"stale by a logon: no heartbeat to resend",          csConnectedStale, false, true,  kNever, kNever, 30000,  30000,  1000,   20,   60,   csConnectedStale, A::kNone},
    {"stale, answered meanwhile: nothing outstanding",    csConnectedStale, true,  true,  kNever, kNever, kNever, 90000,  90000,  20,   60,   csConnectedStale, A::kNone},
    {"logged on, heartbeat never answered: stale",        csConnected,      true,  true,  20001,  20001,  kNever, 21000,  21000,  20,   60,   csConnectedStale, A::kMarkStale},
    {"logged on, heartbeat 20 s unanswered: not yet",     csConnected,      true,  false, 20000,  20000,  kNever, 21000,  21000,  20,   60,   csConnected,      A::kNone},
    {"first logon never answered: stale",                 csConnected,      false, false, kNever, kNever, 20001,  20001,  kNever, 20,   60,   csConnectedStale, A::kMarkStale},
    {"first logon never answered: then forced down",      csConnectedStale, false, false, kNever, kNever, 60001,  60001,  kNever, 20,   60,   csConnectedStale, A::kForceDisconnect},
    {"first logon refused: user retyping, kept",          csConnected,      false, false, kNever, kNever, kNever, 600000, 600000, 20,   60,   csConnected,      A::kNone},
    {"re-logon refused 5 s ago: not yet repeated",        csConnected,      false, true,  kNever, kNever, kNever, 5000,   5000,   20,   60,   csConnected,      A::kNone},
    {"re-logon refused over 5 s ago: repeated",           csConnected,      false, true,  kNever, kNever, kNever, 5001,   5001,   20,   60,   csConnected,      A::kResendLogon},
    {"re-logon unanswered 6 s: repeated, not stale",      csConnected,      false, true,  kNever, kNever, 6000,   6000,   6000,   20,   60,   csConnected,      A::kResendLogon},
    {"re-logons unanswered 20 s: stale before retry",     csConnected,      false, true,  kNever, kNever, 20001,  5001,   20001,  20,   60,   csConnectedStale, A::kMarkStale},
    {"logged on again: no retry",                         csConnected,      true,  true,  kNever, kNever, kNever, 9000,   9000,   20,   60,   csConnected,      A::kNone},
    {"stale, refused late: the re-logon is repeated",     csConnectedStale, false, true,  kNever, kNever, kNever, 9000,   1000,   20,   60,   csConnectedStale, A::kResendLogon},
    {"stale, refused 5 s ago: not yet repeated",          csConnectedStale, false, true,  kNever, kNever, kNever, 5000,   1000,   20,   60,   csConnectedStale, A::kNone},
    {"stale, re-logon outstanding: waited for",           csConnectedStale, false, true,  kNever, kNever, 30000,  30000,  1000,   20,   60,   csConnectedStale, A::kNone},
    {"the older of logon and heartbeat counts",           csConnected,      true,  true,  5000,   5000,   20001,  20001,  5000,   20,   60,   csConnectedStale, A::kMarkStale},
    {"connecting: an old heartbeat means nothing",        csInit,           false, true,  900000, 900000, kNever, 900000, 900000, 20,   60,   csInit,           A::kNone},
    {"disconnected: an old heartbeat means nothing",      csDisconnected,   false, true,  900000, 900000, 900000, 900000, 900000, 20,   60,   csDisconnected,   A::kNone},
  };
  // clang-format on
  const TMonotonicTime now = TMonotonicTime() + std::chrono::hours(1000);
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    TSupervisionInput input;
    input.Status = row.status;
    input.IsLoggedOn = row.loggedOn;
    input.LoggedOnBefore = row.loggedOnBefore;
    input.HeartbeatSent = Ago(now, row.heartbeatSent);
    input.LastHeartbeatSent = Ago(now, row.lastHeartbeat);
    input.LogonUnansweredSince = Ago(now, row.logonUnanswered);
    input.LastLogonAttempt = Ago(now, row.lastLogonAttempt);
    input.LastMessage = Ago(now, row.lastMessage);
    input.Now = now;
    input.StaleTimeoutInSeconds = row.stale;
    input.ReconnectTimeoutInSeconds = row.reconnect;
    const TSupervisionResult result = Supervise(input);
    EXPECT_EQ(result.NextStatus, row.next);
    EXPECT_EQ(result.Action, row.action);
  }
}

}  // namespace
