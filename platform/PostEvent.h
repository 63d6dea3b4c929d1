#pragma once

// Posting work from any thread to the GUI thread, where the system posts window messages.
//
// A TPostReceiver is a QObject made on the GUI thread; its handler runs there, once per posted
// message, in the order the messages were posted. Other threads never hold the receiver itself:
// they hold its TPostTarget (a shared handle) and call Post with a message number and an owned
// payload, or PostAll with several. The payload is freed after the handler returns (the handler
// may keep it by moving it out). A message posted to a receiver that is gone, or still queued
// when the receiver is destroyed, is freed without being handled; a payload is never leaked and
// never handled twice.
//
// The messages wait in the target's own queue; the receiver's thread is woken by one Qt event
// for everything queued while it was not looking, not by one per message, so a burst of small
// messages costs one lock and one wake-up per batch. A handler that runs a nested event loop
// (a modal wait) has the messages after its own handled inside that loop, in order, as it would
// with one event per message.
//
// Threads: Post and PostAll from any thread. The receiver is created, used and destroyed on the
// thread whose event loop delivers its messages (the GUI thread).

#include <QEvent>
#include <QObject>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Base of everything carried by a posted message.
class TPostedPayload {
 public:
  virtual ~TPostedPayload() = default;
};

// One message on its way: its number and its payload (which may be null).
struct TPostedMessage {
  uint32_t Id = 0;
  std::unique_ptr<TPostedPayload> Payload;
};

class TPostReceiver;

// The handle other threads post through; it outlives the receiver safely.
class TPostTarget {
 public:
  // Posts message id with payload (which may be null) to the receiver's thread. Returns false
  // when the receiver is gone; the payload is then freed here.
  bool Post(uint32_t id, std::unique_ptr<TPostedPayload> payload = nullptr);
  // Posts messages in their order, after everything posted before, as one lock and at most one
  // wake-up; messages is left empty (its capacity kept for the next batch). Returns false when
  // the receiver is gone; the payloads are then freed here.
  bool PostAll(std::vector<TPostedMessage>& messages);

 private:
  friend class TPostReceiver;
  // Queues what is in messages; whether a wake-up event must go out for it.
  bool Enqueue(std::vector<TPostedMessage>& messages, bool& receiverGone);
  void Wake();

  std::mutex mutex_;                   // guards the members below; never held while a handler runs
  TPostReceiver* receiver_ = nullptr;  // cleared by the receiver's destructor
  std::deque<TPostedMessage> queue_;   // posted, not yet taken by the receiver
  // A wake-up event is on its way to the receiver and has not been delivered yet: a message
  // posted now is taken when it is, without another.
  bool wakePending_ = false;
};

class TPostReceiver : public QObject {
  Q_OBJECT

 public:
  using THandler = std::function<void(uint32_t id, std::unique_ptr<TPostedPayload> payload)>;

  // The handler is expected to catch its own exceptions; one that escapes is reported with
  // qWarning and dropped here, since none may cross the Qt event loop.
  explicit TPostReceiver(THandler handler, QObject* parent = nullptr);
  ~TPostReceiver() override;

  const std::shared_ptr<TPostTarget>& Target() const { return target_; }

 protected:
  void customEvent(QEvent* event) override;

 private:
  // Before a handler runs while messages remain taken: a wake-up is on its way, so that a
  // nested event loop inside the handler goes on with them.
  void KeepAwake();
  void Handle(TPostedMessage& message);

  THandler handler_;
  std::shared_ptr<TPostTarget> target_;
  // Messages taken from the target's queue and not handled yet, in order; the GUI thread's.
  std::deque<TPostedMessage> taken_;
  // Whether a wake-up is known to be on its way since the last one was delivered.
  bool wakeKnownPending_ = false;
};
