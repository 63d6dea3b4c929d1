#include "platform/AppException.h"

#include <QtGlobal>

namespace {

TApplicationExceptionHandler& Handler() {
  static TApplicationExceptionHandler handler;
  return handler;
}

}  // namespace

TApplicationExceptionHandler SetApplicationExceptionHandler(TApplicationExceptionHandler handler) {
  TApplicationExceptionHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

void HandleApplicationException(const std::exception& e) {
  if (Handler()) {
    Handler()(e.what());
  } else {
    qWarning("%s", e.what());
  }
}
