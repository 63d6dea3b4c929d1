// The trading ticker, driven step by step in the test's own thread over a market of its own:
// the makers quote on each instrument's increment as the client checks it, never cross the book,
// leave every market view equal to the book's best orders, trade with each other now and then
// and answer their side of the flash in time; the same seed makes the same orders. The
// increment a maker steps by fits the client's check for every PipsIncrement.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/text/FormatFloat.h"
#include "framework/text/NumberText.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/listserver/market/StoredMarket.h"
#include "tests/testsupport/TestTimes.h"
#include "tools/listserver/market/MarketMakers.h"

namespace {

constexpr uint32_t kMakersDomain = 1;
// Three makers (users 11 to 13, accounts 21 to 23); a trader who logs on (user 1, account 1).
constexpr uint32_t kTrader = 1;
constexpr uint32_t kTraderAccount = 1;

// Instruments with their increments (PipsIncrement) and a first price; "9" has no order and
// stays unquoted.
struct TInstrument {
  uint32_t Id;
  int32_t Pips;
  const char* Bid;
  const char* Offer;
};
// clang-format off
const TInstrument kInstruments[] = {
  {1, 5,  "72",    "76"},
  {2, 1,  "118.4", ""},
  {3, 25, "",      "240"},
  {4, 0,  "30.25", "31"},
  {9, 5,  "",      ""},
};
// clang-format on

class TMakerMarket : public TStoredMarket {
 public:
  explicit TMakerMarket(uint64_t seed, uint32_t rate = 50)
      : TStoredMarket(kMakersDomain, EncodeDateTime({2026, 3, 2, 10, 0, 0})) {
    Logon(kTrader, "trader", 1234);
    User(kTrader, kTraderAccount, true);
    for (uint32_t k = 0; k < 3; ++k) {
      Logon(11 + k, "maker" + std::to_string(k), 0);
      User(11 + k, 21 + k, true);
    }
    // No maker: a broker, and one that may not trade.
    Logon(14, "broker.desk", 0);
    User(14, 0, true)->IsBroker = true;
    Logon(15, "idle.desk", 0);
    User(15, 25, false);
    for (uint32_t account : {kTraderAccount, 21u, 22u, 23u, 25u}) {
      auto a = std::make_unique<TTradingAccount>();
      a->AccountId = account;
      a->ShortName = "A" + std::to_string(account);
      Put(std::move(a));
    }
    Parameter(1, TTradingService::kMarketState, "1");
    Parameter(2, TTradingService::kUpsizeTime, "10");
    TTradingOptions options;
    options.DomainId = kMakersDomain;
    options.Clock = [this] { return now; };
    trading_ = std::make_unique<TTradingService>(server_, changes_, actions_, options);
    uint32_t orderId = 0;
    for (const TInstrument& i : kInstruments) {
      auto d = std::make_unique<TSecurityDefinition>();
      d->SecurityId = i.Id;
      d->BoardLabel = "S" + std::to_string(i.Id);
      d->PipsIncrement = i.Pips;
      d->DefaultAmount = "5";
      Put(std::move(d));
      auto v = std::make_unique<TSecurityMarketView>();
      v->SecurityId = i.Id;
      Put(std::move(v));
      for (const bool isBid : {true, false}) {
        const std::string price = isBid ? i.Bid : i.Offer;
        if (price.empty()) continue;
        // The trader's own orders: the makers quote around them and never trade with them.
        auto o = std::make_unique<TOrder>();
        o->OrderId = ++orderId;
        o->SecurityId = i.Id;
        o->IsBid = isBid;
        o->IsLive = true;
        o->OrderPrice = price;
        o->OrderCurrentAmount = o->OrderInitialAmount = "5";
        o->OnBehalfOfAccountId = kTraderAccount;
        o->TraderDLSUserId = kTrader;
        Put(std::move(o));
      }
    }
    TTickerOptions ticker;
    ticker.Rate = rate;
    ticker.Seed = seed;
    ticker.DomainId = kMakersDomain;
    makers_ = std::make_unique<TMarketMakers>(server_, changes_, *trading_, ticker);
  }

  // A step, the clock a fiftieth of a second on, flashes scanned.
  void Step() {
    makers_->Step();
    now += kOneSecond / 50;
    trading_->ScanFlashes();
  }

  // Best live order of a side: highest bid, lowest offer, the earlier among equals.
  const TOrder* Best(uint32_t security, bool isBid) const {
    const TOrder* best = nullptr;
    for (const TOrder* o : All<TOrder>()) {
      if (!o->IsLive || o->SecurityId != security || o->IsBid != isBid) continue;
      const double p = std::stod(o->OrderPrice);
      if (best == nullptr ||
          (isBid ? p > std::stod(best->OrderPrice) : p < std::stod(best->OrderPrice))) {
        best = o;
      }
    }
    return best;
  }

  TMarketMakers& Makers() { return *makers_; }

 private:
  void Logon(uint32_t id, const std::string& name, uint32_t password) {
    auto u = std::make_unique<TDLSUserInfo>();
    u->DLSUserId = id;
    u->UserName = name;
    u->Password = password;
    store_.Put(TListKey::Plain(TDLSUserInfo::kClassId), std::move(u), now);
  }
  TUserInfo* User(uint32_t id, uint32_t account, bool canTrade) {
    auto u = std::make_unique<TUserInfo>();
    u->DLSUserId = id;
    u->UserName = "user" + std::to_string(id);
    u->DefaultAccountId = account;
    u->CanExecuteTrades = canTrade;
    TUserInfo* held = u.get();
    Put(std::move(u));
    return held;
  }
  void Parameter(uint32_t id, const char* name, const char* value) {
    auto p = std::make_unique<TSystemParameter>();
    p->ParameterId = id;
    p->Name = name;
    p->Value = value;
    Put(std::move(p));
  }

  std::unique_ptr<TTradingService> trading_;
  std::unique_ptr<TMarketMakers> makers_;
};

TEST(MarketMakersTest, MakersQuoteOnTheIncrementAndTheViewsShowTheBook) {
  TMakerMarket market(1);
  EXPECT_EQ(market.Makers().Makers(), (std::vector<uint32_t>{11, 12, 13}));
  TTestBrokerClient client;
  size_t answered = 0;
  for (int step = 0; step < 1500; ++step) {
    market.Step();
    for (const TInstrument& i : kInstruments) {
      SCOPED_TRACE("step " + std::to_string(step) + ", instrument " + std::to_string(i.Id));
      const TOrder* bid = market.Best(i.Id, true);
      const TOrder* offer = market.Best(i.Id, false);
      if (bid != nullptr && offer != nullptr) {
        ASSERT_LT(std::stod(bid->OrderPrice), std::stod(offer->OrderPrice));
      }
      const TSecurityMarketView* view = nullptr;
      for (const TSecurityMarketView* v : market.All<TSecurityMarketView>()) {
        if (v->SecurityId == i.Id) view = v;
      }
      ASSERT_NE(view, nullptr);
      ASSERT_EQ(view->BidPriceStr, bid ? bid->OrderPrice : "");
      ASSERT_EQ(view->BidAcctID, bid ? bid->OnBehalfOfAccountId : 0u);
      ASSERT_EQ(view->OfrPriceStr, offer ? offer->OrderPrice : "");
      ASSERT_EQ(view->OfrAcctID, offer ? offer->OnBehalfOfAccountId : 0u);
    }
  }
  std::vector<uint32_t> quoted;
  for (const TOrder* o : market.All<TOrder>()) {
    if (o->OnBehalfOfAccountId == kTraderAccount) {
      // The trader's own orders stand untouched: nobody traded with them.
      EXPECT_TRUE(o->IsLive) << o->OrderId;
      continue;
    }
    SCOPED_TRACE("order " + std::to_string(o->OrderId) + " @ " + o->OrderPrice);
    EXPECT_NE(o->SecurityId, 9u);
    quoted.push_back(o->SecurityId);
    TSecurityDefinition definition;
    definition.PipsIncrement = kInstruments[o->SecurityId - 1].Pips;
    std::string error;
    EXPECT_TRUE(client.CheckRateIncrement(&definition, o->OrderPrice, error)) << error;
    EXPECT_TRUE(o->OrderInitialAmount == "5" || o->OrderInitialAmount == "10")
        << o->OrderInitialAmount;
  }
  for (uint32_t id : {1u, 2u, 3u, 4u}) {
    EXPECT_GT(std::count(quoted.begin(), quoted.end(), id), 20) << id;
  }
  // Makers traded with each other, and every flash was answered on the makers' sides before it
  // could expire.
  const auto deals = market.All<TMatchedDealRecord>();
  EXPECT_GE(deals.size(), 10u);
  for (const TMatchedDealRecord* deal : deals) {
    EXPECT_NE(deal->BuyerAccountId, kTraderAccount);
    EXPECT_NE(deal->SellerAccountId, kTraderAccount);
  }
  for (size_t at = market.Log().find(" side answered "); at != std::string::npos;
       at = market.Log().find(" side answered ", at + 1)) {
    ++answered;
  }
  EXPECT_GE(answered, deals.size());
  EXPECT_EQ(market.Log().find(" expired"), std::string::npos);
  EXPECT_EQ(market.Log().find("refused"), std::string::npos) << market.Log();
}

TEST(MarketMakersTest, TheSameSeedMakesTheSameOrders) {
  const auto run = [](uint64_t seed) {
    TMakerMarket market(seed);
    for (int step = 0; step < 600; ++step) market.Step();
    std::string orders;
    for (const TOrder* o : market.All<TOrder>()) {
      orders += std::to_string(o->SecurityId) + (o->IsBid ? " bid " : " offer ") + o->OrderPrice +
                " x " + o->OrderInitialAmount + " for " + std::to_string(o->OnBehalfOfAccountId) +
                (o->IsLive ? "\n" : " (ended)\n");
    }
    return orders;
  };
  const std::string first = run(7);
  EXPECT_EQ(run(7), first);
  EXPECT_NE(run(8), first);
}

TEST(MarketMakersTest, TheStepFitsTheClientsRateCheck) {
  TTestBrokerClient client;
  for (const int32_t pips : {0, 1, 2, 3, 4, 5, 7, 10, 25, 100, -5}) {
    SCOPED_TRACE(pips);
    TSecurityDefinition definition;
    definition.PipsIncrement = pips;
    const int64_t tick = TMarketMakers::TickOf(definition);
    ASSERT_GT(tick, 0);
    for (int64_t k = 1; k < 40; ++k) {
      const std::string price =
          FormatFloat("0.###", static_cast<double>(100'000 + k * tick) / 1000);
      std::string error;
      EXPECT_TRUE(client.CheckRateIncrement(&definition, price, error)) << price << " " << error;
    }
  }
}

}  // namespace
