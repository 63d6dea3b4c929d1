#pragma once

// What the tests that talk to a list server process on loopback share: a bounded wait that keeps
// the event loop running, and a client pointed at the server as the logon dialog points it, with
// intervals short enough that a reconnect takes milliseconds. GUI thread only.

#include <chrono>
#include <cstdint>
#include <functional>

#include "framework/transport/CommControl.h"

// Only how long a failing test takes to say so: a passing one is done far sooner.
inline constexpr std::chrono::milliseconds kLoopbackWait{20000};

// Runs the event loop until done holds (true) or timeout passes (false).
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = kLoopbackWait);

// How long a check that nothing more happens watches: long enough for a stray event already on
// its way (a posted report, a retry timer of 10 ms) to arrive on an idle machine. Such a check can
// only miss a late event, never fail a sound run.
inline constexpr std::chrono::milliseconds kQuietPeriod{50};

// A bounded check that nothing more happens: runs the event loop for period and answers false as
// soon as steady no longer holds, true when it held throughout.
bool HoldsFor(const std::function<bool()>& steady, std::chrono::milliseconds period = kQuietPeriod);

// Plain TCP to 127.0.0.1:port; a failed attempt is retried after 50 ms and a lost connection
// after 10 ms.
void PointAt(TClient& client, uint16_t port);
