#include "desktop/MainServices.h"

namespace {
TMainServices* registered = nullptr;
}  // namespace

TMainServices* MainServices() { return registered; }

TBrokerAppClient* MainClient() { return registered != nullptr ? registered->Client() : nullptr; }

void SetMainServices(TMainServices* services) { registered = services; }
