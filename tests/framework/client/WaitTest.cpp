/*
 * Checks WaitUntil, which reports whether its predicate, its time limit or its optional cancel
 * check ended the wait. The flags are set by Qt timers, so a test passes only if the wait itself
 * processes events.
 */
#include <gtest/gtest.h>

#include <QTimer>

#include "framework/client/Wait.h"

namespace {

using namespace std::chrono_literals;

TEST(Wait, EndsWhenThePredicateHoldsWhileEventsFlow) {
  bool done = false;
  QTimer::singleShot(20, [&] { done = true; });
  EXPECT_EQ(WaitUntil([&] { return done; }, 5000ms), TWaitResult::kDone);
}

TEST(Wait, TimesOutOrIsCancelled) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitUntil([] { return false; }, 30ms), TWaitResult::kTimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
  bool cancel = false;
  QTimer::singleShot(10, [&] { cancel = true; });
  EXPECT_EQ(WaitUntil([] { return false; }, 5000ms, [&] { return cancel; }),
            TWaitResult::kCancelled);
}

TEST(Wait, NestedWaitsEachEndOnTheirOwnCondition) {
  bool outer = false, inner = false;
  bool innerResultSeen = false;
  QTimer::singleShot(10, [&] {
    QTimer::singleShot(10, [&] { inner = true; });
    // This wait runs inside a callback of the outer one, and inner can turn true only while it
    // processes events.
    innerResultSeen = WaitUntil([&] { return inner; }, 5000ms) == TWaitResult::kDone;
    outer = true;
  });
  EXPECT_EQ(WaitUntil([&] { return outer; }, 5000ms), TWaitResult::kDone);
  EXPECT_TRUE(innerResultSeen);
}

}  // namespace
