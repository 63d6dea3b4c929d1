/*
 * Posts messages from worker threads to a receiver on the GUI thread and checks their order, their
 * thread and that the payloads freed match those posted. A sender holds the shared TPostTarget
 * from Target(), which may outlive the TPostReceiver; Post and PostAll take over the payloads
 * whether or not the receiver still exists. The handler runs when the GUI thread processes events,
 * so the tests wait with qWaitFor or call processEvents, and the handler's own counters need no
 * lock.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "platform/PostEvent.h"

namespace {

// Counts its own destruction, so a test sees every payload freed exactly once.
class TCountedPayload : public TPostedPayload {
 public:
  // The counter must outlive the payloads; it is atomic since a payload may be freed on the
  // posting thread or on the GUI thread.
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
    // ASSERT_TRUE returns from the enclosing function, here the handler, so a wrong payload is not
    // dereferenced below.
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
  // Joining blocks the GUI thread without running its event loop, so all 2000 messages are queued
  // by now and none handled.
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
    // The handler owns what it gets: moved into kept, the payload lives on after the handler
    // returns. A message posted without one arrives as a null pointer.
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
    // Both messages are queued before the loop runs, so the second is delivered after this
    // exception has left the handler.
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
  // Frees the ten undelivered payloads. Later posts return false and free theirs at once: one more
  // makes 11, a batch of three makes 14, and the batch is emptied even so.
  receiver.reset();  // ten still queued
  EXPECT_EQ(freed.load(), 10);
  EXPECT_FALSE(target->Post(kMessage, std::make_unique<TCountedPayload>(&freed, 0, 10)));
  EXPECT_EQ(freed.load(), 11);
  std::vector<TPostedMessage> batch;
  for (int i = 0; i < 3; ++i)
    batch.push_back({kMessage, std::make_unique<TCountedPayload>(&freed, 0, 11 + i)});
  EXPECT_FALSE(target->PostAll(batch));
  EXPECT_TRUE(batch.empty());
  EXPECT_EQ(freed.load(), 14);
  QCoreApplication::processEvents();
  EXPECT_EQ(handled, 0);
}

// Batches of messages to one receiver from several threads, mixed with single ones, keep each
// thread's order; every message is handled once and freed once.
TEST(TPostReceiverTest, BatchesAndSingleMessagesKeepTheOrderOfEachThread) {
  constexpr int kThreads = 3;
  constexpr int kEach = 2000;
  std::atomic<int> freed{0};
  std::map<int, std::vector<int>> arrived;
  int handled = 0;
  TPostReceiver receiver([&](uint32_t, std::unique_ptr<TPostedPayload> payload) {
    ++handled;
    auto* counted = dynamic_cast<TCountedPayload*>(payload.get());
    ASSERT_TRUE(counted);
    arrived[counted->Sender()].push_back(counted->Sequence());
  });
  std::vector<std::thread> senders;
  for (int s = 0; s < kThreads; ++s)
    senders.emplace_back([&, s, target = receiver.Target()] {
      std::vector<TPostedMessage> batch;
      // i moves on inside the body, where each payload takes its number, so the header has no
      // step.
      for (int i = 0; i < kEach;) {
        // Batches of 1 to 37 messages, and every fifth message on its own.
        if (i % 5 == 0) {
          EXPECT_TRUE(target->Post(kMessage, std::make_unique<TCountedPayload>(&freed, s, i++)));
          continue;
        }
        // With s 0 and i 1 this gives 1 + 7 % 37 = 8 messages, so the next start is 9. The minimum
        // cuts the last batch at kEach.
        const int n = std::min(kEach - i, 1 + (i * 7 + s) % 37);
        for (int k = 0; k < n; ++k)
          batch.push_back({kMessage, std::make_unique<TCountedPayload>(&freed, s, i++)});
        EXPECT_TRUE(target->PostAll(batch));
        EXPECT_TRUE(batch.empty());
      }
    });
  // Waits while the senders may still be posting, so delivery and posting can overlap; the join
  // comes after, and one more processEvents would show a message handled twice.
  EXPECT_TRUE(QTest::qWaitFor([&] { return handled == kThreads * kEach; }, 10000));
  for (std::thread& sender : senders) sender.join();
  QCoreApplication::processEvents();
  EXPECT_EQ(handled, kThreads * kEach);
  for (int s = 0; s < kThreads; ++s) {
    ASSERT_EQ(arrived[s].size(), size_t{kEach});
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(arrived[s][i], i) << "sender " << s;
  }
  EXPECT_EQ(freed.load(), kThreads * kEach);
}

// A handler that waits in a nested event loop (a modal wait) has the messages after its own, of
// its batch and of later ones, handled inside that wait and in order, as one event per message
// would; none is handled again once the wait is over.
TEST(TPostReceiverTest, ANestedLoopInAHandlerGoesOnWithTheMessagesAfterIt) {
  constexpr uint32_t kWaitEnded = 100;
  std::vector<uint32_t> order;
  bool fourInsideTheWait = false;
  TPostReceiver receiver([&](uint32_t id, std::unique_ptr<TPostedPayload>) {
    order.push_back(id);
    if (id == 2) {
      // Runs the event loop from inside the handling of message 2. All six messages were queued
      // before the wait, so 3 to 6 are expected ahead of the marker 100.
      fourInsideTheWait = QTest::qWaitFor(
          [&] { return std::find(order.begin(), order.end(), 4u) != order.end(); }, 10000);
      order.push_back(kWaitEnded);
    }
  });
  std::vector<TPostedMessage> batch;
  for (uint32_t id = 1; id <= 3; ++id) batch.push_back({id, nullptr});
  receiver.Target()->PostAll(batch);
  receiver.Target()->Post(4);
  for (uint32_t id = 5; id <= 6; ++id) batch.push_back({id, nullptr});
  receiver.Target()->PostAll(batch);
  EXPECT_TRUE(QTest::qWaitFor([&] { return order.size() == 7; }, 10000));
  QCoreApplication::processEvents();
  EXPECT_TRUE(fourInsideTheWait);
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, kWaitEnded}));
}

// A handler may destroy its own receiver: the messages after it are freed unhandled.
TEST(TPostReceiverTest, AHandlerThatDestroysItsReceiverLeavesTheRestFreedUnhandled) {
  std::atomic<int> freed{0};
  std::vector<uint32_t> ids;
  std::unique_ptr<TPostReceiver> receiver;
  receiver = std::make_unique<TPostReceiver>([&](uint32_t id, std::unique_ptr<TPostedPayload>) {
    ids.push_back(id);
    // Destroys the receiver while its handler runs; nothing captured is used after this line. 1
    // and 2 have reached the handler, and 3, 4 and 5 are freed without reaching it.
    if (id == 2) receiver.reset();
  });
  std::vector<TPostedMessage> batch;
  for (uint32_t id = 1; id <= 4; ++id)
    batch.push_back({id, std::make_unique<TCountedPayload>(&freed, 0, static_cast<int>(id))});
  receiver->Target()->PostAll(batch);
  receiver->Target()->Post(5, std::make_unique<TCountedPayload>(&freed, 0, 5));
  EXPECT_TRUE(QTest::qWaitFor([&] { return receiver == nullptr; }, 10000));
  QCoreApplication::processEvents();
  EXPECT_EQ(ids, (std::vector<uint32_t>{1, 2}));
  EXPECT_EQ(freed.load(), 5);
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
        // The return value is ignored: whether the receiver is still there or already gone, the
        // payload is taken over.
        target->Post(kMessage, std::make_unique<TCountedPayload>(&freed, s, i));
        ++posted;
      }
    });
  while (posted < 300 || handled == 0) QCoreApplication::processEvents();
  receiver.reset();
  // Another 300 posts are awaited after the reset, which makes sure that some go to a target
  // without a receiver.
  const int afterReset = posted;
  while (posted < afterReset + 300) std::this_thread::yield();
  stop = true;
  for (std::thread& sender : senders) sender.join();
  EXPECT_GT(handled, 0);
  // posted rises after the payload was handed over, so the two counts are compared once the
  // senders are joined, not before.
  EXPECT_EQ(freed.load(), posted.load());
}

}  // namespace
