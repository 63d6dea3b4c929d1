#include "desktop/MainServices.h"

#include <QtGlobal>
#include <set>
#include <string>

namespace {
TMainServices* registered = nullptr;
// What LogOnce has said while the registered services stand.
std::set<std::string> saidOnce;
}  // namespace

TMainServices* MainServices() { return registered; }

TBrokerAppClient* MainClient() { return registered != nullptr ? registered->Client() : nullptr; }

void SetMainServices(TMainServices* services) {
  registered = services;
  saidOnce.clear();
}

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

void LogOnce(const std::string& text) {
  if (registered == nullptr || !saidOnce.insert(text).second) return;
  LogToClient(text);
}
