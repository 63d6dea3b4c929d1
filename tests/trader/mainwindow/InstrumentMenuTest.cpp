// The Edit menu's instrument, curve and holiday entries open their editors: the curve editor
// with each menu's code, the holiday editor, and the instrument editor with no security.
#include <gtest/gtest.h>

#include "backoffice/instruments/CurveEditFm.h"
#include "backoffice/instruments/HolidayEditorFm.h"
#include "backoffice/instruments/InstrumentEditorFm.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/trader/MainWindowControls.h"
#include "tests/trader/TraderScreenHarness.h"

namespace {

// Logs a trader on, runs start-up, then triggers five menu actions one after another, each with a
// hook registered beforehand for the form type it should open. The hook sets a flag and rejects
// the form, so control can come back from the trigger. The flag is checked only after the trigger
// returns, because checks inside a hook that never ran would pass unnoticed.
TEST_F(TraderScreenTest, TheEditMenuOpensTheInstrumentCurveAndHolidayEditors) {
  WriteTrader(1, "tina", "secret1", 10);
  StartServerOnData();
  AgreeAndLogOn("tina", "secret1");
  TTraderScreen& screen = RunStartup({ServerParameter()});
  const TMainWindowControls controls = MainWindow(screen);
  // Stops here unless start-up ran to its end, so that no menu entry is triggered on a
  // half-started screen.
  ASSERT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
  // clang-format off
  const struct { QAction* entry; const char* title; } curves[] = {
    {controls.Curve_USD, "US Curve Editor"},
    {controls.Curve_EUR, "EUR Curve Editor"},
    {controls.Curve_GBP, "GBP Curve Editor"},
  };
  // clang-format on
  for (const auto& row : curves) {
    SCOPED_TRACE(row.title);
    bool opened = false;
    WhenDialogOpens<TCurveEditForm>([&](TCurveEditForm& form) {
      opened = true;
      EXPECT_EQ(form.windowTitle(), row.title);
      form.reject();
    });
    row.entry->trigger();
    EXPECT_TRUE(opened);
  }
  bool holidays = false;
  // Only the opening is checked here; unlike the other editors, the title is left open.
  WhenDialogOpens<THolidayEditorForm>([&](THolidayEditorForm& form) {
    holidays = true;
    form.reject();
  });
  controls.HolidayEditor->trigger();
  EXPECT_TRUE(holidays);
  bool instruments = false;
  WhenDialogOpens<TInstrumentEditorForm>([&](TInstrumentEditorForm& form) {
    instruments = true;
    EXPECT_EQ(form.windowTitle(), "Instrument Editor");
    form.reject();
  });
  controls.InstrumentEditor1->trigger();
  EXPECT_TRUE(instruments);
}

}  // namespace
