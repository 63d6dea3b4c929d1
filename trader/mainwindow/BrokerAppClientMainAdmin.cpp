// The main window's administration commands: users and accounts, confirmation set-up, system
// parameters.
#include "backoffice/deals/ConfirmSetupFm.h"
#include "backoffice/users/ConfigurationFm.h"
#include "backoffice/users/UserEditorFm.h"
#include "desktop/SlotGuards.h"
#include "trader/mainwindow/BrokerAppClientMainFm.h"

void TTraderScreen::UserEditorClick() {
  Guarded("UserEditorClick", [] { TUserEditorForm::Execute(); });
}

void TTraderScreen::Settings1Click() {
  Guarded("Settings1Click", [] { TConfigurationForm::Execute(); });
}

void TTraderScreen::ConfirmationSetup1Click() {
  // Not guarded: a failure is shown to the user.
  ShowingErrors([] { TConfirmSetupForm::Execute(0, 0); });
}
