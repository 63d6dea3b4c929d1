// The main window's administration commands: users and accounts, confirmation set-up, system
// parameters.
#include "trader/BrokerAppClientMainFm.h"

void TTraderScreen::UserEditorClick() {}
void TTraderScreen::Settings1Click() {}
void TTraderScreen::ConfirmationSetup1Click() {}
