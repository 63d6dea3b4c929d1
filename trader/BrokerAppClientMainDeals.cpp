// The main window's deal blotter command.
#include "backoffice/DealBlotterFm.h"
#include "desktop/SlotGuards.h"
#include "trader/BrokerAppClientMainFm.h"

void TTraderScreen::DealBlotter1Click() {
  ShowingErrors([&] { TDealBlotterForm::Create(this, 0); });
}
