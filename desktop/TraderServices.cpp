/*
 * Keeps one unowned services pointer; a later registration replaces it, and nullptr clears it.
 */
#include "desktop/TraderServices.h"

namespace {
TTraderServices* registeredTraderServices = nullptr;
}  // namespace

TTraderServices* TraderServices() { return registeredTraderServices; }

void SetTraderServices(TTraderServices* services) { registeredTraderServices = services; }
