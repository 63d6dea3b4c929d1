// The main window's deal blotter command.
#include "trader/BrokerAppClientMainFm.h"

void TTraderScreen::DealBlotter1Click() {}
