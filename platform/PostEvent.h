#pragma once

// Posting work from any thread to the GUI thread, where the system posts window messages.
//
// A TPostReceiver is a QObject made on the GUI thread; its handler runs there, once per posted
// message, in the order the messages were posted. Other threads never hold the receiver itself:
// they hold its TPostTarget (a shared handle) and call Post with a message number and an owned
// payload. The payload travels inside a Qt event that owns it and is freed after the handler
// returns (the handler may keep it by moving it out). A message posted to a receiver that is
// gone, or still queued when the receiver is destroyed, is freed without being handled; a
// payload is never leaked and never handled twice.
//
// Threads: Post from any thread. The receiver is created, used and destroyed on the thread
// whose event loop delivers its messages (the GUI thread).

#include <QEvent>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// Base of everything carried by a posted message.
class TPostedPayload {
 public:
  virtual ~TPostedPayload() = default;
};

class TPostReceiver;

// The handle other threads post through; it outlives the receiver safely.
class TPostTarget {
 public:
  // Posts message id with payload (which may be null) to the receiver's thread. Returns false
  // when the receiver is gone; the payload is then freed here.
  bool Post(uint32_t id, std::unique_ptr<TPostedPayload> payload = nullptr);

 private:
  friend class TPostReceiver;
  std::mutex mutex_;                   // guards receiver_; held only while posting
  TPostReceiver* receiver_ = nullptr;  // cleared by the receiver's destructor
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
  THandler handler_;
  std::shared_ptr<TPostTarget> target_;
};
