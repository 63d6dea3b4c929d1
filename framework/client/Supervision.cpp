#include "framework/client/Supervision.h"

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
  return input.HeartbeatSent ? input.HeartbeatSent : input.LogonUnansweredSince;
}

TSupervisionResult Supervise(const TSupervisionInput& input) {
  const std::optional<TMonotonicTime> outstanding = OldestOutstanding(input);
  const auto age = [&](TMonotonicTime since) { return input.Now - since; };

  if ((input.Status == csConnectedLive || input.Status == csConnected) && outstanding &&
      age(*outstanding) > std::chrono::seconds(input.StaleTimeoutInSeconds)) {
    return {csConnectedStale, TSupervisionAction::kMarkStale};
  }
  if (input.Status == csConnectedStale &&
      Older(input.Now, input.LastMessage, kSilenceBeforeDisconnect) && outstanding &&
      age(*outstanding) > std::chrono::seconds(input.ReconnectTimeoutInSeconds)) {
    return {csConnectedStale, TSupervisionAction::kForceDisconnect};
  }
  if (input.Status == csConnectedStale && input.IsLoggedOn && input.HeartbeatSent &&
      Older(input.Now, input.LastHeartbeatSent ? input.LastHeartbeatSent : input.HeartbeatSent,
            std::chrono::seconds(input.StaleTimeoutInSeconds))) {
    return {csConnectedStale, TSupervisionAction::kResendHeartbeat};
  }
  // A refusal that comes after the connection went stale leaves nothing outstanding, so neither
  // rule above would ever act again: the retry goes on from the stale state too.
  const bool answering =
      input.Status == csConnected || (input.Status == csConnectedStale && !outstanding);
  if (answering && input.LoggedOnBefore && !input.IsLoggedOn &&
      Older(input.Now, input.LastLogonAttempt, kLogonRetryInterval)) {
    return {input.Status, TSupervisionAction::kResendLogon};
  }
  return {input.Status, TSupervisionAction::kNone};
}
