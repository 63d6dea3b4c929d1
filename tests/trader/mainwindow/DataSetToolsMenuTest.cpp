// The Edit menu's data-set tools on the logged-on main window: each click of "Session
// Information" and "DList Viewer" opens a new window of its own, owned by the main window and
// shown; closing one only hides it.
#include <gtest/gtest.h>

#include "backoffice/datasets/SessionInformationFm.h"
#include "backoffice/datasets/dlistviewfm.h"
#include "platform/MessageBox.h"
#include "tests/trader/MainWindowControls.h"
#include "tests/trader/TraderScreenHarness.h"

namespace {

using DataSetToolsMenu = TraderScreenTest;

TEST_F(DataSetToolsMenu, EachClickOpensANewWindow) {
  WriteTrader(1, "tina", "secret1", 7);
  StartServerOnData();
  TMessageBoxScript boxes;
  AgreeAndLogOn("tina", "secret1");
  TTraderScreen& screen = RunStartup({ServerParameter()});
  const TMainWindowControls controls = MainWindow(screen);
  ASSERT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
  EXPECT_TRUE(controls.SessionInformation1->isVisible());
  EXPECT_TRUE(controls.DListViewer1->isVisible());

  for (int click = 1; click <= 2; ++click) {
    SCOPED_TRACE(click);
    controls.SessionInformation1->trigger();
    controls.DListViewer1->trigger();
    const auto sessions = screen.findChildren<TSessionInformationForm*>();
    const auto viewers = screen.findChildren<TDListViewForm*>();
    ASSERT_EQ(sessions.size(), click);
    ASSERT_EQ(viewers.size(), click);
    EXPECT_TRUE(sessions.back()->isVisible());
    EXPECT_TRUE(sessions.back()->isWindow());
    EXPECT_TRUE(viewers.back()->isVisible());
    EXPECT_EQ(viewers.back()->cbList->count(), screen.BC->GetDListCount(false));
    EXPECT_EQ(sessions.back()->DataSource1->rowCount(), 1);
  }
  screen.findChildren<TDListViewForm*>().front()->close();
  EXPECT_EQ(screen.findChildren<TDListViewForm*>().size(), 2);
  EXPECT_EQ(boxes.Count(), 0u);
}

}  // namespace
