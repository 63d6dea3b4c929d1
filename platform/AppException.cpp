/*
 * Keeps the one handler in a function-local static and passes an exception's text to it.
 */
#include "platform/AppException.h"

#include <QtGlobal>

namespace {

TApplicationExceptionHandler& ExceptionHandler() {
  static TApplicationExceptionHandler handler;
  return handler;
}

}  // namespace

TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler handler) {
  TApplicationExceptionHandler previous = std::move(ExceptionHandler());
  ExceptionHandler() = std::move(handler);
  return previous;
}

void HandleApplicationException(const std::exception& e) {
  if (ExceptionHandler()) {
    ExceptionHandler()(e.what());
  } else {
    // The fixed format keeps a percent sign in the message from being read as a directive.
    qWarning("%s", e.what());
  }
}
