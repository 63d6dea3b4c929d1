#pragma once

// How a window's slot ends an exception, so that none crosses the Qt event loop. Two ways, one
// each:
// - Guarded (framework/logging/XLogger.h): the handlers the system guards write
//   "Exception in <name> <message>" to a log and show nothing;
// - ShowingErrors: the slots of dialogs that tell the user what went wrong show the exception's
//   text in an error box; given the handler's name, it also writes
//   "Exception in <name>: <message>" to the client's log, as the application's default handler
//   does (desktop/ClientApplication.h);
// - GuardedDrawing: paints and size hints, which must neither raise nor open a box, write
//   "Exception in <name> <message>" to the client's log.
// GUI thread only.

#include <functional>

#include "framework/logging/XLogger.h"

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
// logged and shown once.
void ShowingErrors(const char* name, const std::function<void()>& action);
// Runs action; an exception it raises is written to the client's log and goes no further.
void GuardedDrawing(const char* name, const std::function<void()>& action);
