#include "desktop/MainServices.h"

namespace {
TMainServices* registered = nullptr;
}  // namespace

TMainServices* MainServices() { return registered; }

void SetMainServices(TMainServices* services) { registered = services; }
