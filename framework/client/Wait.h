#pragma once

// The one way the client waits on the GUI thread: a nested event loop that runs until a
// predicate holds, the time-out passes, or the wait is cancelled. Received messages, timers and
// window events keep flowing inside it, so what the wait is for can arrive.
//
// GUI thread only. Waits nest: an inner wait ends before the outer one can.

#include <chrono>
#include <functional>

enum class TWaitResult { kDone, kTimedOut, kCancelled };

// predicate is checked before waiting and after every burst of events; cancelled (optional) is
// checked likewise, and a true answer ends the wait at once. Every wait also ends, cancelled,
// once the program is terminating.
TWaitResult WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout,
                      const std::function<bool()>& cancelled = {});

// Lets events run for length, as a pause between steps of a command; false when the wait was
// cancelled because the program is ending.
bool PauseForEvents(std::chrono::milliseconds length);

// The user ended the program (the status window's "Terminate Program"): every running and
// later wait ends at once, so nothing holds the exit up. Also asks the event loop to exit.
void TerminateProgram();
bool ProgramTerminating();
// Tests only: undoes TerminateProgram.
void ResetProgramTermination();
