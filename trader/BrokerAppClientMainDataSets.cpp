// The main window's data-set tools: the list viewer and the session information.
#include "trader/BrokerAppClientMainFm.h"

void TTraderScreen::SessionInformation1Click() {}
void TTraderScreen::DListViewer1Click() {}
