#include "desktop/SlotGuards.h"

#include <exception>

#include "platform/MessageBox.h"

void ShowingErrors(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    ShowErrorBox(e.what());
  }
}
