#include "desktop/MainServices.h"

#include <QtGlobal>

namespace {
TMainServices* registered = nullptr;
}  // namespace

TMainServices* MainServices() { return registered; }

TBrokerAppClient* MainClient() { return registered != nullptr ? registered->Client() : nullptr; }

void SetMainServices(TMainServices* services) { registered = services; }

void LogToClient(std::string_view line) {
  try {
    if (registered != nullptr) {
      registered->Log(std::string(line));
      return;
    }
  } catch (...) {
    // The log is every handler's last resort; Qt's warning log stands in for a failing one.
  }
  qWarning("%.*s", static_cast<int>(line.size()), line.data());
}
