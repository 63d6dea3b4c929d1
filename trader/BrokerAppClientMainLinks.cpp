// The main window's spreadsheet link and local snapshot commands.
#include "trader/BrokerAppClientMainFm.h"

void TTraderScreen::E1Click() {}
void TTraderScreen::SaveLocally1Click() {}
void TTraderScreen::LoadFromLocal1Click() {}
void TTraderScreen::SyncToDatabase1Click() {}
