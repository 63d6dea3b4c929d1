#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/transport/Notice.h"

namespace {

TEST(Notice, FollowersAreToldInOrderUntilTheirHandleGoes) {
  TNotice<int> notice;
  std::vector<std::string> told;
  auto first = notice.Subscribe([&](int v) { told.push_back("a" + std::to_string(v)); });
  std::optional<TNotice<int>::THandle> second =
      notice.Subscribe([&](int v) { told.push_back("b" + std::to_string(v)); });
  notice.Notify(1);
  second.reset();
  notice.Notify(2);
  // A moved handle keeps the subscription; the emptied one ends nothing.
  TNotice<int>::THandle moved = std::move(first);
  notice.Notify(3);
  EXPECT_FALSE(first.Active());
  EXPECT_TRUE(moved.Active());
  moved.Reset();
  notice.Notify(4);
  EXPECT_EQ(told, (std::vector<std::string>{"a1", "b1", "a2", "a3"}));
  EXPECT_EQ(notice.Count(), 0u);
}

TEST(Notice, ChangesDuringANoticeTakeEffectSafely) {
  TNotice<> notice;
  std::vector<std::string> told;
  TNotice<>::THandle later;
  std::unique_ptr<TNotice<>::THandle> second;
  // The first follower ends the second's subscription and subscribes a third: the second is
  // skipped, the third waits for the next notice.
  auto first = notice.Subscribe([&] {
    told.push_back("first");
    second.reset();
    if (!later.Active()) later = notice.Subscribe([&] { told.push_back("third"); });
  });
  second =
      std::make_unique<TNotice<>::THandle>(notice.Subscribe([&] { told.push_back("second"); }));
  notice.Notify();
  EXPECT_EQ(told, (std::vector<std::string>{"first"}));
  notice.Notify();
  EXPECT_EQ(told, (std::vector<std::string>{"first", "first", "third"}));
}

TEST(Notice, AHandleMayOutliveItsNotice) {
  TNotice<int>::THandle handle;
  {
    TNotice<int> notice;
    handle = notice.Subscribe([](int) {});
    EXPECT_TRUE(handle.Active());
  }
  EXPECT_FALSE(handle.Active());
  handle.Reset();
}

}  // namespace
