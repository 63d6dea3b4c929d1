/*
 * Judges a connection's health from a snapshot of send times, counts and flags, and keeps the
 * queue of heartbeats from which part of that snapshot can be filled. Supervise keeps no state and
 * reads no clock: it only names the next status and an action, which the caller must carry out.
 * THeartbeatLedger holds the state between ticks, its Oldest, Newest and Waiting matching the
 * heartbeat fields of the input.
 */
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
    // The earlier send time has waited longest, so it is the one that reaches a time-out first.
    return std::min(*input.HeartbeatSent, *input.LogonUnansweredSince);
  }
  return input.HeartbeatSent ? input.HeartbeatSent : input.LogonUnansweredSince;
}

size_t StaleHeartbeatWindow(int staleTimeoutInSeconds) {
  // At least two, so that being stale differs from being live.
  return static_cast<size_t>(std::max(2, staleTimeoutInSeconds));
}

bool HeartbeatDue(const TSupervisionInput& input) {
  if (!input.IsLoggedOn) return false;
  if (input.HeartbeatsWaiting == 0) return true;
  // With a time-out of 20, a heartbeat still leaves while 19 wait, but not while 20 do.
  return input.Status == csConnectedStale &&
         input.HeartbeatsWaiting < StaleHeartbeatWindow(input.StaleTimeoutInSeconds);
}

TSupervisionResult Supervise(const TSupervisionInput& input) {
  const std::optional<TMonotonicTime> outstanding = OldestOutstanding(input);
  const auto age = [&](TMonotonicTime since) { return input.Now - since; };
  const std::chrono::seconds stale(input.StaleTimeoutInSeconds);

  // Answers return before the timed rules, so a late one changes nothing: with a time-out of 20, a
  // heartbeat sent at 100 s and answered at 121 s leaves a stale connection stale.
  if (input.Answered) {
    const bool connected = input.Status == csConnected || input.Status == csConnectedLive ||
                           input.Status == csConnectedStale;
    if (connected && age(*input.Answered) <= stale) {
      return {csConnectedLive, TSupervisionAction::kMarkLive};
    }
    return {input.Status, TSupervisionAction::kNone};
  }

  if ((input.Status == csConnectedLive || input.Status == csConnected) && outstanding &&
      age(*outstanding) > stale) {
    return {csConnectedStale, TSupervisionAction::kMarkStale};
  }
  if (input.Status == csConnectedStale &&
      Older(input.Now, input.LastMessage, kSilenceBeforeDisconnect) && outstanding &&
      age(*outstanding) > std::chrono::seconds(input.ReconnectTimeoutInSeconds)) {
    return {csConnectedStale, TSupervisionAction::kForceDisconnect};
  }
  // Tested after the forced disconnect, so forgetting never takes precedence over closing a
  // connection that is due to go.
  if (input.Status == csConnectedStale && input.LastHeartbeatSent &&
      input.HeartbeatsWaiting >= StaleHeartbeatWindow(input.StaleTimeoutInSeconds) &&
      age(*input.LastHeartbeatSent) > stale) {
    return {csConnectedStale, TSupervisionAction::kForgetLostHeartbeats};
  }
  // A refusal that comes after the connection went stale leaves nothing outstanding, so neither
  // rule above would ever act again: the retry goes on from the stale state too.
  const bool answering =
      input.Status == csConnected || (input.Status == csConnectedStale && !outstanding);
  // LoggedOnBefore keeps a first logon that was refused from being repeated automatically.
  if (answering && input.LoggedOnBefore && !input.IsLoggedOn &&
      Older(input.Now, input.LastLogonAttempt, kLogonRetryInterval)) {
    return {input.Status, TSupervisionAction::kResendLogon};
  }
  return {input.Status, TSupervisionAction::kNone};
}

void THeartbeatLedger::Sent(TMonotonicTime now) { waiting_.push_back(now); }

std::optional<TMonotonicTime> THeartbeatLedger::Answer() {
  if (waiting_.empty()) return std::nullopt;
  const TMonotonicTime sent = waiting_.front();
  waiting_.pop_front();
  return sent;
}

void THeartbeatLedger::ForgetWaitingAsLost() {
  // Must run before the clear, which empties the queue Oldest reads. When an earlier loss is
  // already recorded, Oldest returns that one, so repeated forgetting never restarts the count
  // towards the forced disconnect.
  lostSince_ = Oldest();
  waiting_.clear();
}

void THeartbeatLedger::Clear() {
  waiting_.clear();
  lostSince_.reset();
}

std::optional<TMonotonicTime> THeartbeatLedger::Oldest() const {
  if (lostSince_) return lostSince_;
  if (waiting_.empty()) return std::nullopt;
  return waiting_.front();
}

std::optional<TMonotonicTime> THeartbeatLedger::Newest() const {
  // Lost heartbeats don't count here: after ForgetWaitingAsLost this is empty while Oldest still
  // has a time.
  if (waiting_.empty()) return std::nullopt;
  return waiting_.back();
}
