#pragma once

// TPopUpForm: the "Notification" window of popped-up trade events, one per process. GUI thread
// only.

#include <string>

#include "framework/DateTime.h"

class TPopUpForm {
 public:
  // Adds a notification at the top and shows the window without taking the focus.
  static void AddEvent(const std::string& title, const std::string& text, TDateTime time);
};
