// The main window's instrument, curve and holiday commands.
#include "backoffice/instruments/CurveEditFm.h"
#include "backoffice/instruments/HolidayEditorFm.h"
#include "backoffice/instruments/InstrumentEditorFm.h"
#include "desktop/SlotGuards.h"
#include "trader/mainwindow/BrokerAppClientMainFm.h"

void TTraderScreen::InstrumentEditor1Click() {
  Guarded("InstrumentEditor1Click", [] { TInstrumentEditorForm::Execute(nullptr); });
}

// The curve and holiday editors show their errors rather than log them.
void TTraderScreen::Curve_USDClick() {
  ShowingErrors([] { TCurveEditForm::Execute("US"); });
}

void TTraderScreen::Curve_EURClick() {
  ShowingErrors([] { TCurveEditForm::Execute("EUR"); });
}

void TTraderScreen::Curve_GBPClick() {
  ShowingErrors([] { TCurveEditForm::Execute("GBP"); });
}

void TTraderScreen::HolidayEditorClick() {
  ShowingErrors([] { THolidayEditorForm::Execute(); });
}
