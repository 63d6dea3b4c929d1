/*
 * Runs a window handler's action and stops its exception in one of three ways.
 */
#include "desktop/SlotGuards.h"

#include <exception>

#include "desktop/ClientApplication.h"
#include "desktop/MainServices.h"
#include "platform/MessageBox.h"

void LoggingToClient(const char* name, const std::function<void()>& action) {
  Guarded(name, action, LogToClient);
}

void ShowingErrors(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    ShowErrorBox(e.what());
  }
}

void LoggingAndShowing(const char* name, const std::function<void()>& action) {
  try {
    action();
  } catch (...) {
    // Called inside the catch, while the exception is still current, because only the name is
    // passed.
    HandleException(name);
  }
}
