#pragma once

// TMarketTicker: a moving market for the demo and the benchmarks. At a set rate it changes one
// market view (TSecurityMarketView) of the domain's wrapped list through the change service, so
// every subscriber hears an ordinary element update: the bid and offer prices and sizes move
// within a band around where each view stood when the ticker first moved it, the bid staying
// below the offer; now and then a side flashes or a moved price is highlighted, and a later step
// clears those flags again. The rules in full are in README.md ("Ticker").
//
// Which view a step changes and how follows from the seed, the step's number and the views as
// they stand, never from the clock: the same seed over the same data gives the same sequence of
// changes. The clock only decides how many steps are due (rate × time since the start).
//
// The ticker borrows the server and the change service for its whole life; server thread only.

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>

#include "broker/BrokerRecordsMarket.h"
#include "tools/listserver/network/ListServer.h"
#include "tools/listserver/services/ChangeService.h"

// The most updates per second the ticker makes: enough for the grid benchmarks' 10 000.
inline constexpr uint32_t kMaxTickerRate = 100'000;

struct TTickerOptions {
  // Updates per second, 1 to kMaxTickerRate.
  uint32_t Rate = 1;
  uint64_t Seed = 1;
  // The domain whose market views move.
  uint32_t DomainId = 1;
  // How long a flash or a highlight the ticker sets lasts; counted in steps (rate × this), so
  // the sequence stays the seed's.
  std::chrono::milliseconds MarkTime{3000};
};

class TMarketTicker {
 public:
  // Adds the ticker's timer to server.
  TMarketTicker(TListServer& server, TChangeService& changes, TTickerOptions options);
  TMarketTicker(const TMarketTicker&) = delete;
  TMarketTicker& operator=(const TMarketTicker&) = delete;

  // Makes one change: the view whose flags are due to be cleared, else a view picked among those
  // showing a price, moved. Returns the changed view's SecurityId, 0 when no view shows a price.
  uint32_t Step();
  // Steps made so far.
  uint64_t Steps() const { return steps_; }
  // The steps a flash or highlight lasts.
  uint64_t MarkSteps() const { return markSteps_; }

 private:
  // The prices and sizes a view showed when the ticker first moved it; 0 for a side it lacked
  // then (taken when the side appears).
  struct TAnchor {
    double Bid = 0;
    double Ofr = 0;
    double BidSize = 0;
    double OfrSize = 0;
  };
  struct TEnd {
    uint64_t Step;
    uint32_t SecurityId;
  };

  // Makes the steps the clock says are due.
  void Tick();
  // The next number of the seeded sequence (splitmix64: the same on every platform and library).
  uint64_t Next();
  // A number from 0 to n - 1.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
  void Move(TSecurityMarketView& view);

  TListServer& server_;
  TChangeService& changes_;
  TTickerOptions options_;
  TListKey key_;
  uint64_t state_;
  uint64_t steps_ = 0;
  uint64_t markSteps_;
  std::map<uint32_t, TAnchor> anchors_;
  // When each view's flags go, by SecurityId: the step of its latest marking's end.
  std::map<uint32_t, uint64_t> markEnds_;
  // The same ends in the order they fall due; an entry that is no longer its view's latest end
  // is passed over.
  std::deque<TEnd> ends_;
  std::chrono::steady_clock::time_point start_;
  // Steps the clock has called for so far, less any backlog dropped (after a mute or a stall the
  // ticker catches up at most one second).
  uint64_t dueSteps_ = 0;
};
