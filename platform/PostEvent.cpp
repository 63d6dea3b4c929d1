#include "platform/PostEvent.h"

#include <QCoreApplication>
#include <QtGlobal>
#include <exception>

namespace {

QEvent::Type PostedEventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// One posted message. Qt deletes the event after delivery, or unhandled when its receiver is
// destroyed first; either way the payload goes with it.
class TPostedEvent : public QEvent {
 public:
  TPostedEvent(uint32_t id, std::unique_ptr<TPostedPayload> payload)
      : QEvent(PostedEventType()), id_(id), payload_(std::move(payload)) {}

  uint32_t Id() const { return id_; }
  std::unique_ptr<TPostedPayload> TakePayload() { return std::move(payload_); }

 private:
  uint32_t id_;
  std::unique_ptr<TPostedPayload> payload_;
};

}  // namespace

bool TPostTarget::Post(uint32_t id, std::unique_ptr<TPostedPayload> payload) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!receiver_) return false;
  // postEvent is thread-safe and takes ownership of the event; holding mutex_ keeps the
  // receiver alive until the event is queued, and its destructor then removes the event.
  QCoreApplication::postEvent(receiver_, new TPostedEvent(id, std::move(payload)));
  return true;
}

TPostReceiver::TPostReceiver(THandler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)), target_(std::make_shared<TPostTarget>()) {
  target_->receiver_ = this;
}

TPostReceiver::~TPostReceiver() {
  {
    std::lock_guard<std::mutex> lock(target_->mutex_);
    target_->receiver_ = nullptr;
  }
  // Events still queued for this object are deleted, with their payloads.
  QCoreApplication::removePostedEvents(this, PostedEventType());
}

void TPostReceiver::customEvent(QEvent* event) {
  if (event->type() != PostedEventType()) return;
  auto* posted = static_cast<TPostedEvent*>(event);
  std::unique_ptr<TPostedPayload> payload = posted->TakePayload();
  if (!handler_) return;
  try {
    handler_(posted->Id(), std::move(payload));
  } catch (const std::exception& e) {
    qWarning("Unhandled exception in posted message %u: %s", posted->Id(), e.what());
  } catch (...) {
    qWarning("Unhandled exception in posted message %u", posted->Id());
  }
}
