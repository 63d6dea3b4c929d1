/*
 * Lets the first request queue a call and absorbs later ones while the flag stands.
 */
#include "desktop/CoalescedCall.h"

TCoalescedCall::TCoalescedCall(std::function<void()> action, QObject* parent)
    : QObject(parent), action_(std::move(action)) {}

void TCoalescedCall::Request() {
  if (pending_) return;
  pending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!pending_) return;
        // Cleared first, so a request made by the action itself queues a new run.
        pending_ = false;
        action_();
      },
      Qt::QueuedConnection);
}
