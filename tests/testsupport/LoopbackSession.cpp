/*
 * Builds the tests' bounded waits on WaitUntil and points clients at loopback.
 */
#include "tests/testsupport/LoopbackSession.h"

#include "framework/client/Wait.h"

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  return WaitUntil(done, timeout) == TWaitResult::kDone;
}

bool HoldsFor(const std::function<bool()>& steady, std::chrono::milliseconds period) {
  // Waits for steady to fail, so running out of time is the good outcome.
  return WaitUntil([&] { return !steady(); }, period) == TWaitResult::kTimedOut;
}

void PointAt(TClient& client, uint16_t port) {
  client.PrimaryHostName = "127.0.0.1";
  client.PrimaryHostPort = port;
  client.PrimaryConnectionMethod = 0;
  client.ReconnectDelayMs = 10;
  client.ConnectRetryMs = 50;
}
