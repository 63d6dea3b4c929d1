/*
 * Passes connection states and disconnect reasons to the status form looked up at each call,
 * dropping them when there is none.
 */
#include "desktop/SessionWindows.h"

#include "desktop/ConnectionStatusFm.h"
#include "desktop/WaitForDListFm.h"

void TSessionWindows::ShowConnectionStatus(TConnectionStatus status) {
  if (TConnectionStatusForm* form = ConnectionStatusForm(); form != nullptr) {
    form->ShowConnectionStatus(status);
  }
}

void TSessionWindows::ShowDisconnectReason(const std::string& reason) {
  if (TConnectionStatusForm* form = ConnectionStatusForm(); form != nullptr) {
    form->ShowDisconnectReason(reason);
  }
}

std::unique_ptr<TWaitView> TSessionWindows::CreateWaitView(TDListWait& wait) {
  return std::make_unique<TWaitForDListForm>(&wait, TWaitForDListForm::MainWindow());
}

void InstallSessionWindows(bool on) {
  // Static, so the pointer handed on outlives this call; switching off passes nullptr and keeps
  // the object for reuse.
  static TSessionWindows windows;
  SetSessionDisplay(on ? &windows : nullptr);
}
