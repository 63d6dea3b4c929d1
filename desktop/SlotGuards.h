#pragma once

// How a window's slot ends an exception, so that none crosses the Qt event loop. Two ways, one
// each:
// - Guarded (framework/XLogger.h): the handlers the system guards write
//   "Exception in <name> <message>" to a log and show nothing;
// - ShowingErrors: the slots of dialogs that tell the user what went wrong show the exception's
//   text in an error box.
// GUI thread only.

#include <functional>

#include "framework/XLogger.h"

// Runs action; an exception it raises is shown in an error box rather than crossing the event
// loop.
void ShowingErrors(const std::function<void()>& action);
