#include "framework/client/Wait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace {
bool terminating = false;
}  // namespace

void TerminateProgram() {
  terminating = true;
  // quit(), not exit(): exit() would also make every later nested loop return at once.
  QCoreApplication::quit();
}

bool ProgramTerminating() { return terminating; }

void ResetProgramTermination() { terminating = false; }

TWaitResult WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout,
                      const std::function<bool()>& cancelled) {
  const QDeadlineTimer deadline(timeout);
  QEventLoop loop;
  // Wakes the loop at least this often (its timer event is enough), so a predicate that changes
  // without an event of its own is still seen promptly.
  QTimer tick;
  tick.start(10);
  for (;;) {
    if (predicate()) return TWaitResult::kDone;
    if (terminating || (cancelled && cancelled())) return TWaitResult::kCancelled;
    if (deadline.hasExpired()) return TWaitResult::kTimedOut;
    loop.processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
  }
}

bool PauseForEvents(std::chrono::milliseconds length) {
  return WaitUntil([] { return false; }, length) != TWaitResult::kCancelled;
}
