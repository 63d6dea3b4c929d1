#pragma once

// What shows the session to the user. The client tells the connection's state, and runs its
// waits, through the one display the program installs: the desktop's connection-status and
// list-download windows. Without one (tests, tools, the list server) nothing is shown: a status
// change goes unseen and waits still end by their predicate or time-out.
//
// The display is borrowed: whoever installs it uninstalls it (SetSessionDisplay(nullptr))
// before it goes. GUI thread only.

#include <memory>
#include <string>

#include "framework/transport/CommControl.h"

class TDListWait;

// Shows one running wait. Made when the wait starts and freed when it has ended.
class TWaitView {
 public:
  virtual ~TWaitView() = default;
  // The wait's caption (8-bit text) changed.
  virtual void WaitCaption(const std::string& caption) = 0;
  // The wait wants to be seen (a list download, a message wait with a caption).
  virtual void WaitShow() = 0;
  // The wait timed out. The view shows the failure for as long as it likes, then calls
  // TDListWait::Dismiss; the wait goes on listening meanwhile and may still succeed.
  virtual void WaitTimedOut() = 0;
  // The wait has ended, either way.
  virtual void WaitEnded(bool succeeded) = 0;
};

class TSessionDisplay {
 public:
  virtual ~TSessionDisplay() = default;
  // The connection's status changed to status and is to be shown.
  virtual void ShowConnectionStatus(TConnectionStatus status) = 0;
  // The connection ended; reason says why (with how often when more than once), empty when the
  // socket did not say.
  virtual void ShowDisconnectReason(const std::string& reason) { (void)reason; }
  // A view for wait, which is starting; nullptr shows nothing.
  virtual std::unique_ptr<TWaitView> CreateWaitView(TDListWait& wait) = 0;
};

// The installed display, or nullptr.
TSessionDisplay* SessionDisplay();
void SetSessionDisplay(TSessionDisplay* display);
