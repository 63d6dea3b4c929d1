/*
 * Holds the out-of-line definition of the notification window's static entry point.
 */
#include "trader/PopUpFm.h"

void TPopUpForm::AddEvent(const std::string&, const std::string&, TDateTime) {}
