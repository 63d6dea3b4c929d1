#include <gtest/gtest.h>

#include <QCoreApplication>
#include <memory>

#include "desktop/CoalescedCall.h"

namespace {

// A burst of requests runs the action once, back in the event loop; a request made by the action
// runs it once more; a cancelled request runs nothing.
TEST(CoalescedCall, ABurstOfRequestsRunsTheActionOnceBackInTheLoop) {
  int runs = 0;
  bool again = false;
  TCoalescedCall* call = nullptr;
  TCoalescedCall owned([&] {
    ++runs;
    if (again) {
      again = false;
      call->Request();
    }
  });
  call = &owned;
  for (int i = 0; i < 1000; ++i) owned.Request();
  EXPECT_EQ(runs, 0);
  EXPECT_TRUE(owned.Pending());
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(owned.Pending());

  again = true;
  owned.Request();
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 3);

  owned.Request();
  owned.Cancel();
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 3);
  // A request after a cancel is served.
  owned.Request();
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 4);
}

// A call freed with a request pending runs nothing.
TEST(CoalescedCall, AFreedCallRunsNothing) {
  int runs = 0;
  auto call = std::make_unique<TCoalescedCall>([&] { ++runs; });
  call->Request();
  call.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 0);
}

}  // namespace
