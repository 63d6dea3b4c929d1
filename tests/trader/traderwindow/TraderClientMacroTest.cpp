// The trader window's "Macro" button.
#include <QTest>

#include "backoffice/links/MacroFm.h"
#include "tests/trader/traderwindow/TraderWindowFixture.h"

namespace {

// Opens the trader window with the static flag off, then on, checking the button's visibility and
// that two clicks give two macro windows.
TEST_F(TraderWindow, TheMacroButtonShowsOnlyWhenAskedForAndOpensAWindowEachClick) {
  TTraderClientForm& hidden = Open(Tab("All", "1,2"));
  EXPECT_FALSE(hidden.btnMacro->isVisible());
  window_.reset();

  TTraderClientForm::ShowMacroButton = true;
  TTraderClientForm& window = Open(Tab("All", "1,2"));
  // Static, so it is cleared before a failing ASSERT can return and leave it set for later tests.
  TTraderClientForm::ShowMacroButton = false;
  ASSERT_TRUE(window.btnMacro->isVisible());
  QTest::mouseClick(window.btnMacro, Qt::LeftButton);
  QTest::mouseClick(window.btnMacro, Qt::LeftButton);
  const QList<TMacroForm*> macros = window.findChildren<TMacroForm*>();
  ASSERT_EQ(macros.size(), 2);
  EXPECT_TRUE(macros[0]->isVisible());
  // Has a parent, yet must still be a top-level window.
  EXPECT_TRUE(macros[0]->isWindow());
  EXPECT_EQ(macros[0]->lbSecs->count(), 4);
}

}  // namespace
