/*
 * Keeps a market moving by acting for chosen users, the makers. A server timer calls Tick, which
 * turns elapsed time into steps owed. A Step answers a flash, trades with another maker's order,
 * or quotes one side of an instrument anew. Orders, cancels and answers all go to the trading
 * service through HandleForUser under a user's id, while records are read from the change
 * service's store. Makers are picked once, in the constructor; the instruments to quote are
 * gathered again for a step that gets as far as needing them.
 */
#include "tools/listserver/market/MarketMakers.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>

#include "framework/text/FormatFloat.h"
#include "framework/text/NumberText.h"
#include "tools/listserver/data/SplitMix.h"

namespace {

// The middle of an instrument moves at most this share away from where it was first seen.
constexpr double kBand = 0.05;
// One step in this many (when there are two makers or more) tries a trade with another maker.
constexpr uint32_t kTradeEvery = 30;
// One quote step in this many withdraws the maker's order rather than placing it anew.
constexpr uint32_t kWithdrawEvery = 4;
// Answers come within this share of the upsize time, so none arrives after it.
constexpr double kAnswerShare = 0.75;
constexpr int64_t kThousand = 1000;

// Prices are worked with as whole thousandths, so tick steps and comparisons are exact. Text that
// is no number, and values of 0 or less or above 1e12, give nullopt; the upper limit keeps the
// product within int64_t.
std::optional<int64_t> Thousandths(const std::string& price) {
  const std::optional<double> value = TryStrToFloat(price);
  if (!value || !std::isfinite(*value) || *value <= 0 || *value > 1e12) return std::nullopt;
  return std::llround(*value * kThousand);
}

// 72500 → "72.5", 72000 → "72".
std::string PriceText(int64_t thousandths) {
  return FormatFloat("0.###", static_cast<double>(thousandths) / kThousand);
}

std::string QuoteAmountText(double amount) { return FormatFloat("0.######", amount); }

double DefaultAmount(const TSecurityDefinition& definition) {
  // As the client: an instrument without its own amount trades 10.
  const std::optional<double> amount = TryStrToFloat(definition.DefaultAmount);
  return amount && *amount > 0 ? *amount : 10;
}

}  // namespace

// Gives the record held in the list for T, not a copy, or nullptr when the list or the key is
// missing. The cast is unchecked and relies on that list holding only records of T.
template <class T>
const T* TMarketMakers::Find(uint32_t key) const {
  const TStoredList* list = changes_.Store().Find(Key<T>());
  if (list == nullptr) return nullptr;
  const auto it = list->Elems.find(key);
  return it != list->Elems.end() ? static_cast<const T*>(it->second.Record.get()) : nullptr;
}

TMarketMakers::TMarketMakers(TListServer& server, TChangeService& changes, TTradingService& trading,
                             TTickerOptions options)
    : server_(server),
      changes_(changes),
      trading_(trading),
      options_(options),
      state_(options.Seed),
      start_(std::chrono::steady_clock::now()) {
  // The lower bound matters below, where the timer interval divides by the rate.
  options_.Rate = std::clamp<uint32_t>(options_.Rate, 1, kMaxTickerRate);
  FindMakers();
  trading_.RefreshMarketViews();
  std::string names;
  for (const uint32_t userId : makerIds_) {
    const auto* user = Find<TUserInfo>(userId);
    names += (names.empty() ? "" : ", ") + (user != nullptr ? user->UserName : std::string());
  }
  server_.Log("ticker: " + std::to_string(options_.Rate) + " changes/s through the orders of " +
              std::to_string(makers_.size()) + " market makers (" + names + "), seed " +
              std::to_string(options_.Seed));
  // The interval only paces the rounds, since Tick counts its steps from the clock; rates above
  // 1000 would round to 0 ms, hence the floor. The callback holds this, so the object must outlive
  // the timer's calls.
  server_.AddTimer(std::chrono::milliseconds(std::max<uint32_t>(1, 1000 / options_.Rate)),
                   [this] { Tick(); });
}

// The smallest price step of an instrument, in thousandths. PipsIncrement 5 gives 500, which
// divides 1000 and is used as it is; 3 gives 300, which does not, and becomes the common multiple
// 3000.
int64_t TMarketMakers::TickOf(const TSecurityDefinition& definition) {
  // The client counts the fraction's first three digits in steps of PipsIncrement hundreds.
  int64_t tick = std::llabs(int64_t{definition.PipsIncrement}) * 100;
  if (tick == 0) tick = 100;
  if (tick < kThousand && kThousand % tick == 0) return tick;
  // Multiples that the fraction cannot hold are whole numbers only.
  return std::lcm(tick, kThousand);
}

uint64_t TMarketMakers::Next() { return SplitMix64(state_); }

void TMarketMakers::Tick() {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start_);
  // Counted from the start rather than from the last call, so late timers lose nothing and
  // rounding does not add up. At rate 200, 1500 ms make 300 due; with dueSteps_ at 50 the stall
  // rule moves it to 100, and this round runs 10 steps, to 110.
  const uint64_t due = static_cast<uint64_t>(elapsed.count()) * options_.Rate / 1000;
  // After a stall or a mute the makers catch up at most one second.
  if (due > dueSteps_ + options_.Rate) dueSteps_ = due - options_.Rate;
  // At most a twentieth of a second's steps a round, so the clients are served between them.
  const uint64_t last = std::min(due, dueSteps_ + std::max<uint64_t>(1, options_.Rate / 20));
  while (dueSteps_ < last) {
    ++dueSteps_;
    Step();
  }
}

void TMarketMakers::FindMakers() {
  const TStoredList* logons = changes_.Store().Find(TListKey::Plain(TDLSUserInfo::kClassId));
  if (logons == nullptr) return;
  for (const auto& [key, elem] : logons->Elems) {
    const auto& logon = static_cast<const TDLSUserInfo&>(*elem.Record);
    if (logon.Password != 0) continue;
    const TUserInfo* user = Find<TUserInfo>(logon.DLSUserId);
    // One maker per account: OwnOrder and MakerOfAccount go by the account alone, so two makers
    // sharing one would take each other's orders for their own. The first user in the list keeps
    // the account.
    if (user == nullptr || !user->CanExecuteTrades || user->IsBroker || user->IsDeleted ||
        user->DefaultAccountId == 0 || Find<TTradingAccount>(user->DefaultAccountId) == nullptr ||
        byAccount_.contains(user->DefaultAccountId)) {
      continue;
    }
    makers_.push_back(TMaker{user->DLSUserId, user->DefaultAccountId});
    // Appended in list order, which must be ascending for the binary search in AnswerFlashes.
    makerIds_.push_back(user->DLSUserId);
    byAccount_[user->DefaultAccountId] = makers_.back();
  }
}

const TMarketMakers::TMaker* TMarketMakers::MakerOfAccount(uint32_t accountId) const {
  const auto it = byAccount_.find(accountId);
  return it != byAccount_.end() ? &it->second : nullptr;
}

const TOrder* TMarketMakers::OwnOrder(uint32_t securityId, bool isBid, uint32_t accountId) const {
  for (const TOrder* order : trading_.LiveOrders(securityId)) {
    if (order->IsBid == isBid && order->OnBehalfOfAccountId == accountId) return order;
  }
  return nullptr;
}

// Collects the instruments that can be quoted and, on first sight of one, sets its entry in
// levels_. Quote reads that entry with at(), so it may only be given instruments returned from
// here.
std::vector<const TSecurityDefinition*> TMarketMakers::Quoted() {
  std::vector<const TSecurityDefinition*> quoted;
  const TStoredList* definitions = changes_.Store().Find(Key<TSecurityDefinition>());
  if (definitions == nullptr) return quoted;
  for (const auto& [id, elem] : definitions->Elems) {
    const auto& definition = static_cast<const TSecurityDefinition&>(*elem.Record);
    if (definition.Inactive || definition.IsDeleted || definition.CalcPrice ||
        definition.CalcYield || Find<TSecurityMarketView>(id) == nullptr) {
      continue;
    }
    const auto* group = Find<TExtendedInstrumentGroup>(definition.InstrumentGroupId);
    // Quote puts bids below the middle and offers above it, so groups with inverted prices are
    // left out.
    if (group != nullptr && group->InvertedPrices) continue;
    if (!levels_.contains(id)) {
      // First seen: the middle of the book, one side's price, or the last trade.
      const int64_t tick = TickOf(definition);
      const TOrder* bid = trading_.BestOrder(id, true, nullptr);
      const TOrder* offer = trading_.BestOrder(id, false, nullptr);
      // Prices held apart from their flags: g++ -O3 warns of optionals read after their test.
      const std::optional<int64_t> b = bid ? Thousandths(bid->OrderPrice) : std::nullopt;
      const std::optional<int64_t> o = offer ? Thousandths(offer->OrderPrice) : std::nullopt;
      const int64_t bidPrice = b.value_or(0);
      const int64_t offerPrice = o.value_or(0);
      std::optional<int64_t> mid;
      if (b && o) {
        mid = (bidPrice + offerPrice) / 2;
      } else if (b) {
        // With one side only, the middle is set two ticks beyond it: a bid of 72000 with tick 500
        // gives 73000.
        mid = bidPrice + 2 * tick;
      } else if (o) {
        mid = offerPrice - 2 * tick;
      } else {
        mid = Thousandths(Find<TSecurityMarketView>(id)->LastTradePrice);
      }
      // Quotes lie up to three ticks from the middle, so four ticks leave the lowest bid at one
      // tick. An instrument passed over here gets no level and is tried again on a later call.
      if (!mid || *mid < 4 * tick) continue;
      // Rounded down to a whole tick, 72560 to 72500 with tick 500, so that moves by ticks stay on
      // the grid. Quote later moves Mid, while the anchor stays at this value.
      const int64_t snapped = *mid / tick * tick;
      levels_[id] = TLevel{snapped, snapped};
    }
    quoted.push_back(&definition);
  }
  return quoted;
}

// Once or twice the default amount, so 10 or 20 for a default of 10.
std::string TMarketMakers::AmountFor(const TSecurityDefinition& definition) {
  return QuoteAmountText(DefaultAmount(definition) * (1 + Below(2)));
}

void TMarketMakers::SendOrder(const TSecurityDefinition& definition, const TMaker& maker,
                              bool isBid, bool counter, const std::string& price,
                              const std::string& amount) {
  TBMsgNewOrder order;
  // Orders and cancels take their numbers from the same counter.
  order.TransactionNumber = ++transactions_;
  order.SecurityId = definition.SecurityId;
  order.IsBid = isBid;
  order.IsCounter = counter;
  order.OnBehalfOfAccountId = maker.AccountId;
  order.OperatorDLSUserId = maker.UserId;
  order.TraderDLSUserId = maker.UserId;
  order.OrderPrice = price;
  order.OrderAmount = amount;
  trading_.HandleForUser(maker.UserId, order);
}

void TMarketMakers::SendCancel(const TMaker& maker, const TOrder& order) {
  TBMsgCancelOrder cancel;
  cancel.TransactionNumber = ++transactions_;
  cancel.OrderId = order.OrderId;
  cancel.OperatorDLSUserId = maker.UserId;
  // OwnOrder matches by account, so another user may have entered the order; its trader is
  // therefore named here, with the maker as operator.
  cancel.TraderDLSUserId = order.TraderDLSUserId;
  trading_.HandleForUser(maker.UserId, cancel);
}

void TMarketMakers::Quote(const TSecurityDefinition& definition, const TMaker& maker, bool isBid) {
  const uint32_t id = definition.SecurityId;
  const int64_t tick = TickOf(definition);
  TLevel& level = levels_.at(id);
  // The band is rounded to ticks: an anchor of 72500 with tick 500 gives 68500 to 76000. The floor
  // of four ticks leaves room for a bid below the middle, and hi is never under lo, which
  // std::clamp requires.
  const int64_t lo = std::max<int64_t>(
      4 * tick,
      static_cast<int64_t>(static_cast<double>(level.Anchor) * (1 - kBand)) / tick * tick);
  const int64_t hi = std::max<int64_t>(
      lo, static_cast<int64_t>(static_cast<double>(level.Anchor) * (1 + kBand)) / tick * tick);
  // Moves the middle one tick down, not at all or one tick up, even if the step then only
  // withdraws an order.
  level.Mid = std::clamp<int64_t>(level.Mid + (static_cast<int64_t>(Below(3)) - 1) * tick, lo, hi);

  const TOrder* own = OwnOrder(id, isBid, maker.AccountId);
  if (own != nullptr && Below(kWithdrawEvery) == 0) {
    SendCancel(maker, *own);
    return;
  }
  const int64_t distance = (1 + static_cast<int64_t>(Below(3))) * tick;
  int64_t price = isBid ? level.Mid - distance : level.Mid + distance;
  // Never crossing: a bid a step below the best offer, an offer a step above the best bid.
  if (const TOrder* opposite = trading_.BestOrder(id, !isBid, nullptr)) {
    // BestOrder is asked without an account, so the opposite order can be the maker's own, and its
    // two sides keep apart as well. With a best offer of 72500 and tick 500, a bid of 73000 comes
    // down to 72000.
    if (const std::optional<int64_t> other = Thousandths(opposite->OrderPrice)) {
      price = isBid ? std::min(price, *other - tick) : std::max(price, *other + tick);
    }
  }
  const std::string amount = AmountFor(definition);
  // Only a low best offer leads here, as the middle is at least four ticks and the distance at
  // most three. No bid fits under that offer, so the old one is withdrawn without a successor.
  if (price < tick) {
    if (own != nullptr) SendCancel(maker, *own);
    return;
  }
  // A change, as a client makes it: the order withdrawn and entered anew.
  if (own != nullptr) SendCancel(maker, *own);
  SendOrder(definition, maker, isBid, false, PriceText(price), amount);
}

bool TMarketMakers::TradeWithMaker(const TSecurityDefinition& definition, const TMaker& maker,
                                   bool lift) {
  // The order the trading service would trade with: the best opposite one of another account.
  const TOrder* target = trading_.BestOrder(definition.SecurityId, !lift, &maker.AccountId);
  // When the best order belongs to an account without a maker, nothing is sent, and Step goes on
  // to quote instead.
  if (target == nullptr || MakerOfAccount(target->OnBehalfOfAccountId) == nullptr) return false;
  const double available = TryStrToFloat(target->OrderCurrentAmount).value_or(0);
  if (available <= 0) return false;
  // Capped by what is left of the target: 5 available against a default of 10 trades 5.
  const double amount = std::min(available, DefaultAmount(definition));
  SendOrder(definition, maker, lift, true, target->OrderPrice, QuoteAmountText(amount));
  return true;
}

// Schedules an answer for each maker's side of a newly seen active flash, then sends at most one
// answer that is due. True means that one was sent and the step is used up.
bool TMarketMakers::AnswerFlashes() {
  const TStoredList* flashes = changes_.Store().Find(Key<TFlash>());
  const double upsizeSeconds = static_cast<double>(
      std::max<int64_t>(0, trading_.IntegerParameter(TTradingService::kUpsizeTime)));
  // The time allowed, expressed in steps: 20 seconds at rate 10 give 20 * 0.75 * 10 = 150. At
  // least 1, so that a delay can still be drawn when the upsize time is 0.
  const uint64_t window =
      std::max<uint64_t>(1, static_cast<uint64_t>(upsizeSeconds * kAnswerShare * options_.Rate));
  // The DLS users come in ascending order.
  const auto isMaker = [this](uint32_t userId) {
    return std::binary_search(makerIds_.begin(), makerIds_.end(), userId);
  };
  const auto when = [this, window] {
    return steps_ + Below(static_cast<uint32_t>(std::min<uint64_t>(window, UINT32_MAX)));
  };
  if (flashes != nullptr) {
    for (const auto& [flashId, elem] : flashes->Elems) {
      const auto& flash = static_cast<const TFlash&>(*elem.Record);
      if (!flash.IsActive || seenFlashes_.contains(flashId)) continue;
      // Marked even when neither side belongs to a maker, so a flash is looked at for scheduling
      // once while it stays in the list.
      seenFlashes_[flashId] = true;
      if (flash.BuyActive && isMaker(flash.BuyTraderId)) {
        answers_.push_back({when(), flashId, true, flash.BuyTraderId});
      }
      // Not an else: when makers stand on both sides, each gets an answer with its own delay.
      if (flash.SellActive && isMaker(flash.SellTraderId)) {
        answers_.push_back({when(), flashId, false, flash.SellTraderId});
      }
    }
  }
  // Flashes gone from the list are forgotten.
  std::erase_if(seenFlashes_, [flashes](const auto& entry) {
    return flashes == nullptr || !flashes->Elems.contains(entry.first);
  });
  for (;;) {
    const auto it = std::find_if(answers_.begin(), answers_.end(),
                                 [this](const TAnswer& a) { return a.Step <= steps_; });
    if (it == answers_.end()) return false;
    // Copied first, because erasing invalidates the iterator.
    const TAnswer answer = *it;
    answers_.erase(it);
    // Looked up again, since steps may have passed since the answer was scheduled. An outdated
    // answer is dropped and the search goes on to the next one due.
    const TFlash* flash = Find<TFlash>(answer.FlashId);
    // A flash booked or answered meanwhile needs nothing more.
    if (flash == nullptr || !flash->IsActive ||
        !(answer.IsBuy ? flash->BuyActive : flash->SellActive)) {
      continue;
    }
    TBMsgUpdateFlash message;
    message.FlashID = answer.FlashId;
    message.IsBuy = answer.IsBuy;
    // Half of the answers ask for a larger size, the flash's amount plus the default: 10 and 10
    // make 20. The others leave MoreAmount unset.
    if (Below(2) == 0) {
      const auto* definition = Find<TSecurityDefinition>(flash->SecurityId);
      const double more = definition != nullptr ? DefaultAmount(*definition) : 10;
      message.MoreAmount = QuoteAmountText(TryStrToFloat(flash->Amount).value_or(0) + more);
    }
    trading_.HandleForUser(answer.UserId, message);
    return true;
  }
}

bool TMarketMakers::Step() {
  // Counted before anything can return, because the delays of flash answers are measured in these
  // steps.
  ++steps_;
  if (makers_.empty()) return false;
  // Flashes come first because their answers have a time limit, while quotes can wait.
  if (AnswerFlashes()) return true;
  const std::vector<const TSecurityDefinition*> quoted = Quoted();
  if (quoted.empty()) return false;
  const TSecurityDefinition& definition = *quoted[Below(static_cast<uint32_t>(quoted.size()))];
  const TMaker& maker = makers_[Below(static_cast<uint32_t>(makers_.size()))];
  const bool isBid = Below(2) == 0;
  // A trade that finds no suitable order falls through to a quote, so the step is not lost. With a
  // single maker there is nobody to trade with, and no number is drawn for it.
  if (makers_.size() > 1 && Below(kTradeEvery) == 0 && TradeWithMaker(definition, maker, isBid)) {
    return true;
  }
  Quote(definition, maker, isBid);
  return true;
}
