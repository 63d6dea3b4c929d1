// The main window's deal blotter command.
#include "backoffice/deals/DealBlotterFm.h"
#include "desktop/SlotGuards.h"
#include "trader/mainwindow/BrokerAppClientMainFm.h"

void TTraderScreen::DealBlotter1Click() {
  ShowingErrors([&] { TDealBlotterForm::Create(this, 0); });
}
