#include "platform/PostEvent.h"

#include <QCoreApplication>
#include <QtGlobal>
#include <exception>
#include <iterator>
#include <utility>

namespace {

QEvent::Type PostedEventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace

bool TPostTarget::Post(uint32_t id, std::unique_ptr<TPostedPayload> payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!receiver_) return false;  // the payload is freed on return, after the lock
  queue_.push_back({id, std::move(payload)});
  Wake();
  return true;
}

bool TPostTarget::PostAll(std::vector<TPostedMessage>& messages) {
  if (messages.empty()) return true;
  bool delivered = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (receiver_) {
      std::move(messages.begin(), messages.end(), std::back_inserter(queue_));
      Wake();
      delivered = true;
    }
  }
  // Moved-from entries, or the payloads of a receiver that is gone: freed outside the lock.
  messages.clear();
  return delivered;
}

void TPostTarget::Wake() {
  if (std::exchange(wakePending_, true)) return;
  // postEvent is thread-safe and takes ownership of the event; holding mutex_ keeps the
  // receiver alive until the event is queued, and its destructor then removes the event.
  QCoreApplication::postEvent(receiver_, new QEvent(PostedEventType()));
}

TPostReceiver::TPostReceiver(THandler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), target_(std::make_shared<TPostTarget>()) {
  target_->receiver_ = this;
}

TPostReceiver::~TPostReceiver() {
  std::deque<TPostedMessage> dropped;
  {
    std::lock_guard<std::mutex> lock(target_->mutex_);
    target_->receiver_ = nullptr;
    dropped.swap(target_->queue_);
  }
  // A wake-up still queued for this object is deleted; the messages go with dropped and taken_.
  QCoreApplication::removePostedEvents(this, PostedEventType());
}

void TPostReceiver::KeepAwake() {
  if (wakeKnownPending_) return;
  {
    std::lock_guard<std::mutex> lock(target_->mutex_);
    target_->Wake();
  }
  wakeKnownPending_ = true;
}

void TPostReceiver::Handle(TPostedMessage& message) {
  if (!handler_) return;
  try {
    handler_(message.Id, std::move(message.Payload));
  } catch (const std::exception& e) {
    qWarning("Unhandled exception in posted message %u: %s", message.Id, e.what());
  } catch (...) {
    qWarning("Unhandled exception in posted message %u", message.Id);
  }
}

void TPostReceiver::customEvent(QEvent* event) {
  if (event->type() != PostedEventType()) return;
  // Kept for the check after each handler: a handler may destroy this receiver.
  const std::shared_ptr<TPostTarget> target = target_;
  {
    std::lock_guard<std::mutex> lock(target->mutex_);
    target->wakePending_ = false;
    if (taken_.empty()) {
      taken_.swap(target->queue_);
    } else {
      // A nested loop's turn: what arrived meanwhile goes after what an outer turn left.
      std::move(target->queue_.begin(), target->queue_.end(), std::back_inserter(taken_));
      target->queue_.clear();
    }
  }
  wakeKnownPending_ = false;
  // What was queued when this turn began, as Qt delivers the events posted before its pass;
  // later messages wait for the next wake-up, so timers and input are served between batches.
  while (!taken_.empty()) {
    TPostedMessage message = std::move(taken_.front());
    taken_.pop_front();
    if (!taken_.empty()) KeepAwake();
    Handle(message);
    if (target->receiver_ != this) return;  // destroyed by the handler: touch nothing more
  }
}
