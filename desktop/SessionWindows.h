#pragma once

// The desktop's session display: the connection-status window registered with
// SetConnectionStatusForm shows the connection's state, and each list wait shows in a
// TWaitForDListForm over the main window. The program installs it before the main window's
// start-up runs and uninstalls it after the last window has gone; window tests install it too.
// GUI thread only.

#include <memory>

#include "framework/client/SessionDisplay.h"

class TSessionWindows : public TSessionDisplay {
 public:
  void ShowConnectionStatus(TConnectionStatus status) override;
  void ShowDisconnectReason(const std::string& reason) override;
  std::unique_ptr<TWaitView> CreateWaitView(TDListWait& wait) override;
};

// Installs (on) or uninstalls (off) the one TSessionWindows of the process.
void InstallSessionWindows(bool on = true);
