#pragma once

// TCoalescedCall: runs an action once control is back in the event loop; requests made until then
// share that one run, so a burst of list changes handled in one pass costs one run, made after all
// of them (and after a deleted element has left its list). Owned by its parent; GUI thread only.

#include <QObject>
#include <functional>

class TCoalescedCall : public QObject {
  Q_OBJECT

 public:
  explicit TCoalescedCall(std::function<void()> action, QObject* parent = nullptr);
  void Request();
  // Forgets a pending request: the caller has just done what it asked for.
  void Cancel() { pending_ = false; }
  bool Pending() const { return pending_; }

 private:
  std::function<void()> action_;
  bool pending_ = false;
};
