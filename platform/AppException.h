#pragma once

// The application's exception handler: where an exception goes that a handler on the GUI thread
// could not deal with (a received message that failed in dispatch, an envelope that would not
// expand). The program shows it to the user; tests replace it to see what arrived. Exceptions
// never cross the Qt event loop: callers catch and hand them here.
//
// GUI thread only.

#include <exception>
#include <functional>
#include <string>

using TApplicationExceptionHandler = std::function<void(const std::string& message)>;

// Replaces the handler and returns the previous one; an empty function restores the default,
// which writes the message to Qt's warning log.
TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler handler);

void HandleApplicationException(const std::exception& e);
