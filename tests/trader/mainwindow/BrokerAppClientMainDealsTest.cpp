// File > New > Deal Blotter against the demo data: each use opens another shown blotter that the
// main window owns; closing one hides it and keeps its position under "Deal Log".
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

#include "backoffice/deals/DealBlotterFm.h"
#include "platform/Registry.h"
#include "tests/testsupport/Folders.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "tests/trader/MainWindowControls.h"
#include "tests/trader/TraderScreenHarness.h"

namespace {

class DealBlotterCommand : public TraderScreenTest {};

TEST_F(DealBlotterCommand, EachUseOpensAnotherBlotterThatClosingHides) {
  StartServerOnData(SourceFolder() + "/tools/listserver/demo");
  AgreeAndLogOn("broker", "broker1");
  TTraderScreen& screen = RunStartup({ServerParameter()});
  const TMainWindowControls controls = MainWindow(screen);
  ASSERT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
  EXPECT_TRUE(controls.DealBlotter1->isVisible());

  controls.DealBlotter1->trigger();
  controls.DealBlotter1->trigger();
  const QList<TDealBlotterForm*> blotters = screen.findChildren<TDealBlotterForm*>();
  ASSERT_EQ(blotters.size(), 2);
  TDealBlotterForm& blotter = *blotters[0];
  EXPECT_TRUE(blotter.isVisible());
  EXPECT_TRUE(blotter.isWindow());
  EXPECT_NE(blotter.DealOfRow(0), 0u);  // the demo's deals
  EXPECT_TRUE(blotter.btnHistory->isVisible());
  blotter.TmrRefreshConf->setInterval(1);
  blotter.sgClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !blotter.TmrRefreshConf->isActive(); }));
  EXPECT_TRUE(blotter.sgConf->isVisible());
  // The demo's columns all show at the width the window opens with.
  EXPECT_FALSE(blotter.sg->horizontalScrollBar()->isVisible());
  EXPECT_LE(blotter.sg->horizontalHeader()->length(), blotter.sg->viewport()->width());
  SaveScreenshot(blotter, "DealBlotterFormDemo");

  blotter.close();
  EXPECT_FALSE(blotter.isVisible());
  EXPECT_EQ(screen.findChildren<TDealBlotterForm*>().size(), 2);
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(screen.BC->RegistryKey, false));
  EXPECT_TRUE(registry.ValueExists(TDealBlotterForm::kPositionName));
}

}  // namespace
