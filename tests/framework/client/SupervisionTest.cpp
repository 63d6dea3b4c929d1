// Connection supervision: (status, answers, times, settings) -> next status and action.
#include <gtest/gtest.h>

#include "framework/client/Supervision.h"

namespace {

using std::chrono::milliseconds;
using A = TSupervisionAction;

// "Never" in the table: no such request outstanding, or nothing received yet.
constexpr int kNever = -1;

// Rows fill this by position, so the fields must keep the order of the table's columns. Most of
// them are plain ints side by side: two swapped columns would still compile and quietly test
// another case. The fields up to reconnect are input, the last three are what is expected.
struct TRow {
  const char* name;
  // The status before the call. Whether a heartbeat leaves is judged on this one too, not on the
  // next status.
  TConnectionStatus status;
  // No row with this false lets a heartbeat leave, and no row with it true repeats a logon,
  // however long ago the last attempt was.
  bool loggedOn;
  // Tells a user still typing a password from a session that should come back by itself. Refused
  // and not logged on, a first logon is left alone even after 600000 ms, while a re-logon is
  // repeated after 5001 ms.
  bool loggedOnBefore;
  // Milliseconds before now, or kNever.
  int heartbeatSent;
  // The newest heartbeat waiting for its answer, and how many wait.
  int lastHeartbeat;
  // In the rows with an answer, the answered heartbeat is no longer counted here: the first answer
  // comes with 0 waiting. The stale setting in seconds is also the cap on this number: at 20, 19
  // waiting let one more leave and 20 do not, while at 30, 20 waiting still do.
  size_t waiting;
  // An answer received now, to the heartbeat sent this long ago (kNever: a tick).
  int answered;
  // Repeating the logon does not restart this age: one row has 20001 here beside a last attempt of
  // 5001, and goes stale instead of trying again. A refusal is an answer, so the refused rows hold
  // kNever.
  int logonUnanswered;
  // Paces the repeated logons: 5000 ms after the last attempt is too early, 5001 is enough.
  int lastLogonAttempt;
  // A forced disconnect needs silence as well as an old request: with a heartbeat 60001 ms old, a
  // message 2000 ms ago keeps the connection and one 2001 ms ago does not. kNever counts as
  // silence. The rows with an answer hold 0, since the answer is itself a message.
  int lastMessage;
  // In seconds, unlike the ages above. The limit itself is still in time: with 20, an age of 20000
  // ms stays live and 20001 goes stale.
  int stale;
  // In seconds too. It may be smaller than the stale setting, and the connection still passes
  // through stale first: with 10 and 20, a live one at 25000 ms is marked stale, and only the next
  // tick forces it down.
  int reconnect;
  // Differs from the status before only where the action marks the connection stale or live. A
  // forced disconnect leaves csConnectedStale here, because the result asks for the disconnect and
  // does not report it as done.
  TConnectionStatus next;
  // One call gives one action, so rows where two rules apply pin their order: with 20 heartbeats
  // waiting, the oldest 60001 ms old and the last 20001, the disconnect wins over forgetting the
  // lost ones.
  TSupervisionAction action;
  // A heartbeat leaves at this tick.
  bool beat;
};

// Turns an age from the table into a point in time. An age of 0 is a real time, now itself, and
// differs from no time at all.
std::optional<TMonotonicTime> Ago(TMonotonicTime now, int ms) {
  // Tested before the subtraction, as kNever is -1 and would otherwise become a time 1 ms in the
  // future.
  if (ms == kNever) return std::nullopt;
  return now - milliseconds(ms);
}

// Many rows stand in pairs on the two sides of a limit, so a comparison changed from "over" to "at
// least" fails by name. No timer runs and no clock is read.
TEST(Supervision, FollowsTheRulesInOrder) {
  // clang-format off
  const TRow rows[] = {
    // name                                               status            on     before hb      last    wait ans     logon   attempt msg     stale recon next              action                 beat
    {"live, heartbeat exactly 20 s old: not yet stale",   csConnectedLive,  true,  true,  20000,  20000,  1,  kNever, kNever, 30000,  20000,  20,   60,   csConnectedLive,  A::kNone,              false},
    {"live, heartbeat just over 20 s old: stale",         csConnectedLive,  true,  true,  20001,  20001,  1,  kNever, kNever, 30000,  20001,  20,   60,   csConnectedStale, A::kMarkStale,         false},
    {"live, a larger stale setting waits longer",         csConnectedLive,  true,  true,  29000,  29000,  1,  kNever, kNever, 30000,  29000,  30,   60,   csConnectedLive,  A::kNone,              false},
    {"live, no heartbeat outstanding: one leaves",        csConnectedLive,  true,  true,  kNever, kNever, 0,  kNever, kNever, 90000,  90000,  20,   60,   csConnectedLive,  A::kNone,              true},
    {"stale, 60 s and 2 s passed: forced down",           csConnectedStale, true,  true,  60001,  1000,   5,  kNever, kNever, 90000,  2001,   20,   60,   csConnectedStale, A::kForceDisconnect,   true},
    {"stale, heartbeat exactly 60 s old: kept",           csConnectedStale, true,  true,  60000,  1000,   5,  kNever, kNever, 90000,  5000,   20,   60,   csConnectedStale, A::kNone,              true},
    {"stale, a message exactly 2 s ago: kept",            csConnectedStale, true,  true,  60001,  1000,   5,  kNever, kNever, 90000,  2000,   20,   60,   csConnectedStale, A::kNone,              true},
    {"stale, messages keep arriving: kept for ever",      csConnectedStale, true,  true,  3600000,1000,   5,  kNever, kNever, 90000,  1000,   20,   60,   csConnectedStale, A::kNone,              true},
    {"stale, nothing ever received: forced down",         csConnectedStale, true,  true,  60001,  1000,   5,  kNever, kNever, 90000,  kNever, 20,   60,   csConnectedStale, A::kForceDisconnect,   true},
    {"reconnect below stale: stale first",                csConnectedLive,  true,  true,  25000,  25000,  1,  kNever, kNever, 90000,  25000,  20,   10,   csConnectedStale, A::kMarkStale,         false},
    {"reconnect below stale: forced at the next tick",    csConnectedStale, true,  true,  26000,  1000,   2,  kNever, kNever, 90000,  26000,  20,   10,   csConnectedStale, A::kForceDisconnect,   true},
    {"stale: a heartbeat leaves at every tick",           csConnectedStale, true,  true,  21000,  1000,   2,  kNever, kNever, 90000,  100,    20,   60,   csConnectedStale, A::kNone,              true},
    {"stale, 20 waiting: no more leave",                  csConnectedStale, true,  true,  40000,  1000,   20, kNever, kNever, 90000,  100,    20,   60,   csConnectedStale, A::kNone,              false},
    {"stale, a larger stale setting lets more wait",      csConnectedStale, true,  true,  40000,  1000,   20, kNever, kNever, 90000,  100,    30,   60,   csConnectedStale, A::kNone,              true},
    {"stale, 20 waiting, the last sent 20 s ago: kept",   csConnectedStale, true,  true,  40000,  20000,  20, kNever, kNever, 90000,  100,    20,   60,   csConnectedStale, A::kNone,              false},
    {"muted: 20 waiting, none for over 20 s: lost",       csConnectedStale, true,  true,  40000,  20001,  20, kNever, kNever, 90000,  100,    20,   60,   csConnectedStale, A::kForgetLostHeartbeats, false},
    {"stale, 19 waiting for long: not lost, one leaves",  csConnectedStale, true,  true,  40000,  20001,  19, kNever, kNever, 90000,  100,    20,   60,   csConnectedStale, A::kNone,              true},
    {"muted: lost ones still force the disconnect",       csConnectedStale, true,  true,  60001,  kNever, 0,  kNever, kNever, 90000,  2001,   20,   60,   csConnectedStale, A::kForceDisconnect,   true},
    {"stale, forced down comes before the lost",          csConnectedStale, true,  true,  60001,  20001,  20, kNever, kNever, 90000,  2001,   20,   60,   csConnectedStale, A::kForceDisconnect,   false},
    {"live, heartbeat 19 s old: none more",               csConnectedLive,  true,  true,  19000,  19000,  1,  kNever, kNever, 90000,  100,    20,   60,   csConnectedLive,  A::kNone,              false},
    {"stale by a logon: no heartbeat to send",            csConnectedStale, false, true,  kNever, kNever, 0,  kNever, 30000,  30000,  1000,   20,   60,   csConnectedStale, A::kNone,              false},
    {"stale, answered meanwhile: nothing outstanding",    csConnectedStale, true,  true,  kNever, kNever, 0,  kNever, kNever, 90000,  90000,  20,   60,   csConnectedStale, A::kNone,              true},
    {"logged on, heartbeat never answered: stale",        csConnected,      true,  true,  20001,  20001,  1,  kNever, kNever, 21000,  21000,  20,   60,   csConnectedStale, A::kMarkStale,         false},
    {"logged on, heartbeat 20 s unanswered: not yet",     csConnected,      true,  false, 20000,  20000,  1,  kNever, kNever, 21000,  21000,  20,   60,   csConnected,      A::kNone,              false},
    {"first logon never answered: stale",                 csConnected,      false, false, kNever, kNever, 0,  kNever, 20001,  20001,  kNever, 20,   60,   csConnectedStale, A::kMarkStale,         false},
    {"first logon never answered: then forced down",      csConnectedStale, false, false, kNever, kNever, 0,  kNever, 60001,  60001,  kNever, 20,   60,   csConnectedStale, A::kForceDisconnect,   false},
    {"first logon refused: user retyping, kept",          csConnected,      false, false, kNever, kNever, 0,  kNever, kNever, 600000, 600000, 20,   60,   csConnected,      A::kNone,              false},
    {"re-logon refused 5 s ago: not yet repeated",        csConnected,      false, true,  kNever, kNever, 0,  kNever, kNever, 5000,   5000,   20,   60,   csConnected,      A::kNone,              false},
    {"re-logon refused over 5 s ago: repeated",           csConnected,      false, true,  kNever, kNever, 0,  kNever, kNever, 5001,   5001,   20,   60,   csConnected,      A::kResendLogon,       false},
    {"re-logon unanswered 6 s: repeated, not stale",      csConnected,      false, true,  kNever, kNever, 0,  kNever, 6000,   6000,   6000,   20,   60,   csConnected,      A::kResendLogon,       false},
    {"re-logons unanswered 20 s: stale before retry",     csConnected,      false, true,  kNever, kNever, 0,  kNever, 20001,  5001,   20001,  20,   60,   csConnectedStale, A::kMarkStale,         false},
    {"logged on again: no retry",                         csConnected,      true,  true,  kNever, kNever, 0,  kNever, kNever, 9000,   9000,   20,   60,   csConnected,      A::kNone,              true},
    {"stale, refused late: the re-logon is repeated",     csConnectedStale, false, true,  kNever, kNever, 0,  kNever, kNever, 9000,   1000,   20,   60,   csConnectedStale, A::kResendLogon,       false},
    {"stale, refused 5 s ago: not yet repeated",          csConnectedStale, false, true,  kNever, kNever, 0,  kNever, kNever, 5000,   1000,   20,   60,   csConnectedStale, A::kNone,              false},
    {"stale, re-logon outstanding: waited for",           csConnectedStale, false, true,  kNever, kNever, 0,  kNever, 30000,  30000,  1000,   20,   60,   csConnectedStale, A::kNone,              false},
    {"the older of logon and heartbeat counts",           csConnected,      true,  true,  5000,   5000,   1,  kNever, 20001,  20001,  5000,   20,   60,   csConnectedStale, A::kMarkStale,         false},
    {"connecting: an old heartbeat means nothing",        csInit,           false, true,  900000, 900000, 1,  kNever, kNever, 900000, 900000, 20,   60,   csInit,           A::kNone,              false},
    {"disconnected: an old heartbeat means nothing",      csDisconnected,   false, true,  900000, 900000, 1,  kNever, 900000, 900000, 900000, 20,   60,   csDisconnected,   A::kNone,              false},
    // An answer, counted against the oldest heartbeat waiting: its age decides.
    {"logged on, the first answer: live",                 csConnected,      true,  true,  kNever, kNever, 0,  300,    kNever, 900,    0,      20,   60,   csConnectedLive,  A::kMarkLive,          true},
    {"live, an answer in time: live",                     csConnectedLive,  true,  true,  kNever, kNever, 0,  900,    kNever, 90000,  0,      20,   60,   csConnectedLive,  A::kMarkLive,          true},
    {"resumed: the answer to the last tick's: live",      csConnectedStale, true,  true,  30000,  200,    3,  1200,   kNever, 90000,  0,      20,   60,   csConnectedLive,  A::kMarkLive,          true},
    {"stale, an answer exactly 20 s after: live",         csConnectedStale, true,  true,  25000,  1000,   5,  20000,  kNever, 90000,  0,      20,   60,   csConnectedLive,  A::kMarkLive,          true},
    {"a late server: the answer 25 s after: stale",       csConnectedStale, true,  true,  24000,  1000,   20, 25000,  kNever, 90000,  0,      20,   60,   csConnectedStale, A::kNone,              false},
    {"muted: answers counted against lost ones: stale",   csConnectedStale, true,  true,  21000,  1000,   5,  20001,  kNever, 90000,  0,      20,   60,   csConnectedStale, A::kNone,              true},
    {"live, a late answer: not live again by it",         csConnectedLive,  true,  true,  kNever, kNever, 0,  20001,  kNever, 90000,  0,      20,   60,   csConnectedLive,  A::kNone,              true},
    {"a larger stale setting takes a later answer",       csConnectedStale, true,  true,  24000,  1000,   2,  25000,  kNever, 90000,  0,      30,   60,   csConnectedLive,  A::kMarkLive,          true},
    {"disconnected: an answer means nothing",             csDisconnected,   false, true,  kNever, kNever, 0,  100,    kNever, 90000,  0,      20,   60,   csDisconnected,   A::kNone,              false},
  };
  // clang-format on
  const TMonotonicTime now = TMonotonicTime() + std::chrono::hours(1000);
  // The checks below are EXPECTs, so a failing row does not keep the later ones from running.
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    // Built afresh for each row, so no time set by one row can leak into the next.
    TSupervisionInput input;
    input.Status = row.status;
    input.IsLoggedOn = row.loggedOn;
    input.LoggedOnBefore = row.loggedOnBefore;
    // The oldest heartbeat still waiting; its age decides between live, stale and forced down.
    input.HeartbeatSent = Ago(now, row.heartbeatSent);
    // The newest one decides only whether the waiting ones are lost: at the cap of 20, a last
    // heartbeat 20000 ms old keeps them and 20001 gives them up.
    input.LastHeartbeatSent = Ago(now, row.lastHeartbeat);
    input.HeartbeatsWaiting = row.waiting;
    // Empty for a tick. When set, its age decides whether the answer proves the connection live:
    // 20000 ms does with a stale setting of 20, 20001 does not.
    input.Answered = Ago(now, row.answered);
    // The older of this and the oldest heartbeat counts: a heartbeat of 5000 ms beside a logon of
    // 20001 still goes stale.
    input.LogonUnansweredSince = Ago(now, row.logonUnanswered);
    input.LastLogonAttempt = Ago(now, row.lastLogonAttempt);
    input.LastMessage = Ago(now, row.lastMessage);
    // Must be the same instant the ages were subtracted from. With a fresh clock reading, the rows
    // lying exactly on a limit would slip just past it.
    input.Now = now;
    input.StaleTimeoutInSeconds = row.stale;
    input.ReconnectTimeoutInSeconds = row.reconnect;
    const TSupervisionResult result = Supervise(input);
    EXPECT_EQ(result.NextStatus, row.next);
    EXPECT_EQ(result.Action, row.action);
    // Asked of the input and apart from the action, so both can hold at one tick: a row forced
    // down at 60001 ms with 5 waiting still expects a heartbeat to leave.
    EXPECT_EQ(HeartbeatDue(input), row.beat);
  }
}

}  // namespace
