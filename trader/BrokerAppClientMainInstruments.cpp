// The main window's instrument, curve and holiday commands.
#include "trader/BrokerAppClientMainFm.h"

void TTraderScreen::InstrumentEditor1Click() {}
void TTraderScreen::Curve_USDClick() {}
void TTraderScreen::Curve_EURClick() {}
void TTraderScreen::Curve_GBPClick() {}
void TTraderScreen::HolidayEditorClick() {}
