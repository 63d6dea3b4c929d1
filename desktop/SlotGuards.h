#pragma once

// The ways a window's slot, timer or list handler ends an exception, so that none crosses the Qt
// event loop, each named by what it does with the exception:
// - LoggingToClient: writes "Exception in <name> <message>" to the client's log and shows
//   nothing; list handlers, timers, paints and size hints, which must neither raise nor open a
//   box;
// - ShowingErrors: shows the exception's text in an error box; the slots of dialogs that tell the
//   user what went wrong. ShowingErrorsSlot makes a member handler such a slot;
// - LoggingAndShowing: hands the exception to the application's default handler
//   (desktop/ClientApplication.h) under the handler's name: "Exception in <name>: <message>" in
//   the client's log, and the box shown once.
// Below the windows, where no client's log is at hand, Guarded (framework/logging/XLogger.h)
// writes the same line to the trace log or to a log of the caller's choice.
// GUI thread only.

#include <functional>

#include "framework/logging/XLogger.h"

// Runs action; an exception it raises is written to the client's log as
// "Exception in <name> <message>" and goes no further.
void LoggingToClient(const char* name, const std::function<void()>& action);

// Runs action; an exception it raises is shown in an error box rather than crossing the event
// loop.
void ShowingErrors(const std::function<void()>& action);
// The slot that runs handler on object under ShowingErrors(action): handler is a member function
// without arguments (&TForm::btnSaveClick) or a callable taking object. Connect it with object as
// the context, so that it never runs after object has gone.
template <class T, class Handler>
auto ShowingErrorsSlot(T* object, Handler handler) {
  return [object, handler] { ShowingErrors([object, handler] { std::invoke(handler, object); }); };
}

// Runs action; an exception it raises goes to the application's default handler under name:
// logged, and shown once.
void LoggingAndShowing(const char* name, const std::function<void()>& action);
