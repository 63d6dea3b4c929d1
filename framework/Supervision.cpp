/*
 * Decides from a snapshot of times what the session should do next, and changes nothing itself.
 * The rules run in order and the first that fits wins, so an overdue answer marks the connection
 * stale before a logon retry is considered.
 */
#include "framework/Supervision.h"

#include <algorithm>

namespace {

// Strictly longer than seconds since since; nothing at all counts as long ago.
bool Older(TMonotonicTime now, const std::optional<TMonotonicTime>& since,
           std::chrono::seconds limit) {
  return !since || now - *since > limit;
}

}  // namespace

std::optional<TMonotonicTime> OldestOutstanding(const TSupervisionInput& input) {
  if (input.HeartbeatSent && input.LogonUnansweredSince) {
    return std::min(*input.HeartbeatSent, *input.LogonUnansweredSince);
  }
  // Empty when neither is outstanding, which rules out both the stale and the disconnect verdict.
  return input.HeartbeatSent ? input.HeartbeatSent : input.LogonUnansweredSince;
}

TSupervisionResult Supervise(const TSupervisionInput& input) {
  const std::optional<TMonotonicTime> outstanding = OldestOutstanding(input);
  const auto age = [&](TMonotonicTime since) { return input.Now - since; };

  if ((input.Status == csConnectedLive || input.Status == csConnected) && outstanding &&
      age(*outstanding) > std::chrono::seconds(input.StaleTimeoutInSeconds)) {
    return {csConnectedStale, TSupervisionAction::kMarkStale};
  }
  // An overdue answer alone is not enough: as long as other messages keep arriving, a stale
  // connection is left open.
  if (input.Status == csConnectedStale &&
      Older(input.Now, input.LastMessage, kSilenceBeforeDisconnect) && outstanding &&
      age(*outstanding) > std::chrono::seconds(input.ReconnectTimeoutInSeconds)) {
    return {csConnectedStale, TSupervisionAction::kForceDisconnect};
  }
  if (input.Status == csConnected && input.LoggedOnBefore && !input.IsLoggedOn &&
      Older(input.Now, input.LastLogonAttempt, kLogonRetryInterval)) {
    return {csConnected, TSupervisionAction::kResendLogon};
  }
  return {input.Status, TSupervisionAction::kNone};
}
