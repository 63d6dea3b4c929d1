#pragma once

// TMarketMakers: the trading ticker. At a set rate it moves the market the way traders would:
// the data folder's market makers enter, change and withdraw their orders and now and then trade
// with each other, each request handed to the trading service as if the maker had sent it from a
// client (TTradingService::HandleForUser). So every price a client sees is a live order that the
// trading service checked and entered, and the market views, trade events, deals and flashes
// follow from the book as they do for a client's orders. The rules in full are in README.md
// ("Ticker").
//
// The makers are the traders nobody can log on as: a TDLSUserInfo without a password whose
// TUserInfo may trade, is no broker and has a default account. A maker quotes one bid and one
// offer at most per instrument, on the instrument's rate increment as the client checks it
// (PipsIncrement tenths, only the fraction's first three digits counted), never crossing the book.
// A flash with a maker's side open is answered for that side at a random step within the upsize
// time: declined, or upsized by the instrument's amount.
//
// Which request a step makes follows from the seed, the step's number and the lists as they
// stand, never from the clock: the same seed over the same data makes the same orders. The clock
// only decides how many steps are due (rate × time since the start).
//
// The makers borrow the server, the change service and the trading service for their whole
// life; server thread only.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/listserver/market/MarketTicker.h"
#include "tools/listserver/market/TradingService.h"
#include "tools/listserver/network/ListServer.h"
#include "tools/listserver/services/ChangeService.h"

class TMarketMakers {
 public:
  // Finds the makers in the lists, sets every market view to the book and adds the timer.
  TMarketMakers(TListServer& server, TChangeService& changes, TTradingService& trading,
                TTickerOptions options);
  TMarketMakers(const TMarketMakers&) = delete;
  TMarketMakers& operator=(const TMarketMakers&) = delete;

  // Makes one change of the market: a flash answer that is due, else one maker's new, changed
  // or withdrawn order or a trade with another maker. Returns false when there was nothing to do
  // (no maker, no instrument with a price to start from).
  bool Step();
  uint64_t Steps() const { return steps_; }
  // The makers' DLS user ids, ascending.
  const std::vector<uint32_t>& Makers() const { return makerIds_; }

  // The price step of an instrument in thousandths, as the client's rate check allows it: the
  // increment (PipsIncrement / 10; 0.1 when it has none), widened to whole units when the
  // fraction could not hold its multiples.
  static int64_t TickOf(const TSecurityDefinition& definition);

 private:
  struct TMaker {
    uint32_t UserId;
    uint32_t AccountId;
  };
  // Where an instrument's prices stand, in thousandths: the middle the makers quote around, kept
  // within kBand of where it was first seen.
  struct TLevel {
    int64_t Anchor;
    int64_t Mid;
  };
  struct TAnswer {
    uint64_t Step;
    uint32_t FlashId;
    bool IsBuy;
    uint32_t UserId;
  };

  void Tick();
  uint64_t Next();
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
  void FindMakers();
  // Schedules an answer for each open maker side of a flash not seen before; sends the first due
  // one. True when one was sent.
  bool AnswerFlashes();
  // The instruments the makers quote, ascending: active, priced directly, in a group whose prices
  // are not inverted, with a level.
  std::vector<const TSecurityDefinition*> Quoted();
  const TMaker* MakerOfAccount(uint32_t accountId) const;
  const TOrder* OwnOrder(uint32_t securityId, bool isBid, uint32_t accountId) const;
  void Quote(const TSecurityDefinition& definition, const TMaker& maker, bool isBid);
  bool TradeWithMaker(const TSecurityDefinition& definition, const TMaker& maker, bool lift);
  void SendOrder(const TSecurityDefinition& definition, const TMaker& maker, bool isBid,
                 bool counter, const std::string& price, const std::string& amount);
  void SendCancel(const TMaker& maker, const TOrder& order);
  std::string AmountFor(const TSecurityDefinition& definition);

  template <class T>
  TListKey Key() const {
    return TListKey::Wrapped(options_.DomainId, T::kClassId);
  }
  template <class T>
  const T* Find(uint32_t key) const;

  TListServer& server_;
  TChangeService& changes_;
  TTradingService& trading_;
  TTickerOptions options_;
  uint64_t state_;
  uint64_t steps_ = 0;
  uint32_t transactions_ = 0;
  std::vector<TMaker> makers_;
  std::vector<uint32_t> makerIds_;
  std::map<uint32_t, TMaker> byAccount_;
  std::map<uint32_t, TLevel> levels_;
  // Flashes whose maker sides have their answers scheduled, and the answers still to send.
  std::map<uint32_t, bool> seenFlashes_;
  std::vector<TAnswer> answers_;
  std::chrono::steady_clock::time_point start_;
  uint64_t dueSteps_ = 0;
};
