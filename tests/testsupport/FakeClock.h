#pragma once

// A clock a test sets and moves by hand: while a TFakeClock exists, Now()
// (framework/text/DateTime.h) answers its time, for every caller and every thread; the clock it
// replaced comes back when it is destroyed. It stands still until the test moves it.
//
//   TFakeClock clock(EncodeDateTime({2024, 3, 4, 9, 30}));
//   clock.Advance(kFakeClockSecond * 5);
//
// Made and moved on the test's thread; Now() may read it from any thread.

#include <atomic>
#include <utility>

#include "framework/text/DateTime.h"

// One second and one millisecond as TDateTime, for Advance.
inline constexpr TDateTime kFakeClockSecond = 1.0 / 86400;
inline constexpr TDateTime kFakeClockMillisecond = kFakeClockSecond / 1000;

class TFakeClock {
 public:
  // Starts at 2024-01-02 (a Tuesday) 10:00:00.000 unless told.
  explicit TFakeClock(TDateTime start = EncodeDateTime({2024, 1, 2, 10, 0, 0, 0})) : time_(start) {
    previous_ = SetClock([this] { return time_.load(); });
  }
  ~TFakeClock() { SetClock(std::move(previous_)); }
  TFakeClock(const TFakeClock&) = delete;
  TFakeClock& operator=(const TFakeClock&) = delete;

  void Set(TDateTime time) { time_.store(time); }
  // Moves the clock on by days (a fraction for less: kFakeClockSecond * n).
  void Advance(TDateTime days) { time_.store(time_.load() + days); }
  TDateTime Time() const { return time_.load(); }

 private:
  std::atomic<TDateTime> time_;
  TDateTimeClock previous_;
};
