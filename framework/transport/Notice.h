#pragma once

// TNotice: a notice that several windows may follow at once, beside the client's single event of
// the same meaning (which stays the entry point the client's owner sets). A follower subscribes
// and keeps the handle it is given; the subscription ends when the handle goes, so a handle kept
// as a window's member ends with the window, and no window saves and restores another's handler.
//
// Followers are called in the order they subscribed, over a snapshot: one subscribed during a
// notice waits for the next, one whose handle went meanwhile is skipped. A handle may outlive its
// notice. An exception from a follower goes to the notifier's caller, as the single event's does.
// GUI thread only.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

template <class... Args>
class TNotice {
  // Declared before THandle names it: clang looks the name up where the template is defined.
  struct TFollower;

 public:
  using THandler = std::function<void(Args...)>;

  class THandle {
   public:
    THandle() = default;
    ~THandle() { Reset(); }
    THandle(THandle&& other) noexcept
        : followers_(std::move(other.followers_)), id_(std::exchange(other.id_, 0)) {}
    THandle& operator=(THandle&& other) noexcept {
      if (this != &other) {
        Reset();
        followers_ = std::move(other.followers_);
        id_ = std::exchange(other.id_, 0);
      }
      return *this;
    }
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;

    // Ends the subscription now; nothing when it has ended.
    void Reset() {
      if (auto followers = followers_.lock(); followers != nullptr && id_ != 0) {
        std::erase_if(*followers, [this](const TFollower& f) { return f.id == id_; });
      }
      followers_.reset();
      id_ = 0;
    }
    bool Active() const { return !followers_.expired() && id_ != 0; }

   private:
    friend class TNotice;
    THandle(std::weak_ptr<std::vector<TFollower>> followers, uint64_t id)
        : followers_(std::move(followers)), id_(id) {}
    std::weak_ptr<std::vector<TFollower>> followers_;
    uint64_t id_ = 0;
  };

  TNotice() = default;
  TNotice(const TNotice&) = delete;
  TNotice& operator=(const TNotice&) = delete;

  [[nodiscard]] THandle Subscribe(THandler handler) {
    const uint64_t id = ++lastId_;
    followers_->push_back({id, std::make_shared<THandler>(std::move(handler))});
    return THandle(followers_, id);
  }

  void Notify(Args... args) {
    const std::vector<TFollower> snapshot = *followers_;
    for (const TFollower& follower : snapshot) {
      const bool still = std::any_of(followers_->begin(), followers_->end(),
                                     [&](const TFollower& f) { return f.id == follower.id; });
      if (still) (*follower.handler)(args...);
    }
  }

  size_t Count() const { return followers_->size(); }

 private:
  struct TFollower {
    uint64_t id;
    std::shared_ptr<THandler> handler;
  };
  std::shared_ptr<std::vector<TFollower>> followers_ = std::make_shared<std::vector<TFollower>>();
  uint64_t lastId_ = 0;
};
