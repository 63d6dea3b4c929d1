#include <gtest/gtest.h>

#include "desktop/ConnectionStatusFm.h"
#include "desktop/SessionWindows.h"
#include "framework/client/SessionDisplay.h"

namespace {

TEST(SessionWindows, TheStatusGoesToTheRegisteredStatusWindowOnly) {
  // The test main installs the session windows, as the program does.
  ASSERT_NE(SessionDisplay(), nullptr);
  SessionDisplay()->ShowConnectionStatus(csConnectedStale);  // no window: nothing to do

  TConnectionStatusForm form;
  form.OnBeep = [] {};
  SetConnectionStatusForm(&form);
  SessionDisplay()->ShowConnectionStatus(csConnectedStale);
  EXPECT_EQ(form.StaleStatusLbl->text(), "STALE DATA - No Heartbeat");
  EXPECT_TRUE(form.Showing);
  SetConnectionStatusForm(nullptr);
}

}  // namespace
