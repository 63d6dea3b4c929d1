// The main window's administration commands: users and accounts, confirmation set-up, system
// parameters.
#include "backoffice/ConfigurationFm.h"
#include "backoffice/ConfirmSetupFm.h"
#include "backoffice/UserEditorFm.h"
#include "desktop/SlotGuards.h"
#include "trader/BrokerAppClientMainFm.h"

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
