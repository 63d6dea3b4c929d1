#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "platform/PostEvent.h"

namespace {

// Counts its own destruction, so a test sees every payload freed exactly once.
class TCountedPayload : public TPostedPayload {
 public:
  TCountedPayload(std::atomic<int>* freed, int sender, int sequence)
      : freed_(freed), sender_(sender), sequence_(sequence) {}
  ~TCountedPayload() override { ++*freed_; }
  int Sender() const { return sender_; }
  int Sequence() const { return sequence_; }

 private:
  std::atomic<int>* freed_;
  int sender_;
  int sequence_;
};

constexpr uint32_t kMessage = 48488;

TEST(TPostReceiverTest, PostsFromSeveralThreadsArriveOnTheGuiThreadInOrder) {
  constexpr int kThreads = 4;
  constexpr int kEach = 500;
  std::atomic<int> freed{0};
  std::map<int, std::vector<int>> arrived;  // sender -> sequences in arrival order
  int wrongThread = 0;
  int handled = 0;
  TPostReceiver receiver([&](uint32_t id, std::unique_ptr<TPostedPayload> payload) {
    ++handled;
    if (QThread::currentThread() != QCoreApplication::instance()->thread()) ++wrongThread;
    auto* counted = dynamic_cast<TCountedPayload*>(payload.get());
    ASSERT_TRUE(counted);
    EXPECT_EQ(id, kMessage);
    arrived[counted->Sender()].push_back(counted->Sequence());
  });

  std::vector<std::thread> senders;
  for (int s = 0; s < kThreads; ++s)
    senders.emplace_back([&, s, target = receiver.Target()] {
      for (int i = 0; i < kEach; ++i)
        EXPECT_TRUE(target->Post(kMessage, std::make_unique<TCountedPayload>(&freed, s, i)));
    });
  for (std::thread& sender : senders) sender.join();
  EXPECT_EQ(handled, 0);  // nothing runs before the GUI thread's loop delivers it

  EXPECT_TRUE(QTest::qWaitFor([&] { return handled == kThreads * kEach; }, 10000));
  EXPECT_EQ(wrongThread, 0);
  for (int s = 0; s < kThreads; ++s) {
    ASSERT_EQ(arrived[s].size(), size_t{kEach});
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(arrived[s][i], i) << "sender " << s;
  }
  EXPECT_EQ(freed.load(), kThreads * kEach);
}

TEST(TPostReceiverTest, AHandlerMayKeepItsPayloadAndAnEmptyMessageCarriesItsId) {
  std::atomic<int> freed{0};
  std::vector<std::unique_ptr<TPostedPayload>> kept;
  std::vector<uint32_t> ids;
  TPostReceiver receiver([&](uint32_t id, std::unique_ptr<TPostedPayload> payload) {
    ids.push_back(id);
    if (payload) kept.push_back(std::move(payload));
  });
  receiver.Target()->Post(48446);
  receiver.Target()->Post(kMessage, std::make_unique<TCountedPayload>(&freed, 0, 0));
  EXPECT_TRUE(QTest::qWaitFor([&] { return ids.size() == 2; }, 10000));
  EXPECT_EQ(ids, (std::vector<uint32_t>{48446, kMessage}));
  EXPECT_EQ(freed.load(), 0);
  kept.clear();
  EXPECT_EQ(freed.load(), 1);
}

TEST(TPostReceiverTest, AnEscapingExceptionDoesNotStopLaterMessages) {
  std::vector<uint32_t> ids;
  TPostReceiver receiver([&](uint32_t id, std::unique_ptr<TPostedPayload>) {
    ids.push_back(id);
    if (id == 1) throw std::runtime_error("handler failed");
  });
  receiver.Target()->Post(1);
  receiver.Target()->Post(2);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ids.size() == 2; }, 10000));
}

TEST(TPostReceiverTest, MessagesForAReceiverThatIsGoneAreFreedUnhandled) {
  std::atomic<int> freed{0};
  int handled = 0;
  auto receiver = std::make_unique<TPostReceiver>(
      [&](uint32_t, std::unique_ptr<TPostedPayload>) { ++handled; });
  const std::shared_ptr<TPostTarget> target = receiver->Target();
  std::thread sender([&] {
    for (int i = 0; i < 10; ++i)
      target->Post(kMessage, std::make_unique<TCountedPayload>(&freed, 0, i));
  });
  sender.join();
  receiver.reset();  // ten still queued
  EXPECT_EQ(freed.load(), 10);
  EXPECT_FALSE(target->Post(kMessage, std::make_unique<TCountedPayload>(&freed, 0, 10)));
  EXPECT_EQ(freed.load(), 11);
  QCoreApplication::processEvents();
  EXPECT_EQ(handled, 0);
}

TEST(TPostReceiverTest, PostingWhileTheReceiverIsDestroyedLosesNothing) {
  std::atomic<int> freed{0};
  std::atomic<int> posted{0};
  int handled = 0;
  auto receiver = std::make_unique<TPostReceiver>(
      [&](uint32_t, std::unique_ptr<TPostedPayload>) { ++handled; });
  std::atomic<bool> stop{false};
  std::vector<std::thread> senders;
  for (int s = 0; s < 3; ++s)
    senders.emplace_back([&, s, target = receiver->Target()] {
      for (int i = 0; !stop; ++i) {
        target->Post(kMessage, std::make_unique<TCountedPayload>(&freed, s, i));
        ++posted;
      }
    });
  while (posted < 300 || handled == 0) QCoreApplication::processEvents();
  receiver.reset();
  const int afterReset = posted;
  while (posted < afterReset + 300) std::this_thread::yield();
  stop = true;
  for (std::thread& sender : senders) sender.join();
  EXPECT_GT(handled, 0);
  EXPECT_EQ(freed.load(), posted.load());
}

}  // namespace
