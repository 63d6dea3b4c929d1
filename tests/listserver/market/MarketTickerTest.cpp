// The market ticker: driven step by step in the test's own thread, it keeps every bid below its
// offer, prices within their band and texts like the data's, flags set and cleared in time, and
// the same seed makes the same changes; through the listserver program a subscriber of the
// market views hears ordinary updates at about the rate asked for; its arguments are checked.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "broker/BrokerRecordsMarket.h"
#include "framework/protocol/DListDefs.h"
#include "framework/protocol/MessageIds.h"
#include "framework/protocol/PasswordDigest.h"
#include "tests/listserver/DLSPeer.h"
#include "tests/listserver/TestPeer.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/ListServerProcess.h"
#include "tools/listserver/CommandLine.h"
#include "tools/listserver/market/MarketTicker.h"

namespace {

constexpr uint32_t kTickerDomain = 1;

std::unique_ptr<TSecurityMarketView> View(uint32_t id, const char* bid, const char* bidSize,
                                          const char* ofr, const char* ofrSize) {
  auto view = std::make_unique<TSecurityMarketView>();
  view->SecurityId = id;
  view->BoardLabel = "S" + std::to_string(id);
  view->BidPriceStr = bid;
  view->BidSizeStr = bidSize;
  view->OfrPriceStr = ofr;
  view->OfrSizeStr = ofrSize;
  view->BidSize = std::atoll(bidSize);
  view->OfrSize = std::atoll(ofrSize);
  return view;
}

// The views the ticker moves: both sides, one side, a tight spread, none, a text.
std::vector<std::unique_ptr<TSecurityMarketView>> Views() {
  std::vector<std::unique_ptr<TSecurityMarketView>> views;
  views.push_back(View(1, "72", "10", "76", "10"));
  views.push_back(View(2, "204.5", "25", "", ""));
  views.push_back(View(3, "", "", "98", "5"));
  views.push_back(View(4, "99.9", "10", "100", "10"));
  views.push_back(View(5, "", "", "", ""));
  views.push_back(View(6, "n/a", "10", "", ""));
  return views;
}

// A view as a subscriber sees it, in one line.
std::string Shown(const TSecurityMarketView& v) {
  return std::to_string(v.SecurityId) + " " + v.BidPriceStr + "/" + v.OfrPriceStr + " " +
         v.BidSizeStr + "x" + v.OfrSizeStr + " " + std::to_string(v.BidSize) + "x" +
         std::to_string(v.OfrSize) + (v.IsBidFlashing ? " bid-flash" : "") +
         (v.IsOfrFlashing ? " ofr-flash" : "") + (v.IsBidPriceHighlighted ? " bid-high" : "") +
         (v.IsOfrPriceHighlighted ? " ofr-high" : "");
}

bool Flagged(const TSecurityMarketView& v) {
  return v.IsBidFlashing || v.IsOfrFlashing || v.IsBidPriceHighlighted || v.IsOfrPriceHighlighted;
}

// A ticker of its own over a store it fills, on a server that never listens; time does not
// move, the test steps.
class TTickerMarket {
 public:
  explicit TTickerMarket(uint64_t seed)
      : server_(TListServerOptions{}, [](std::string_view) {}), changes_(server_, store_) {
    for (auto& view : Views()) store_.Put(Key(), std::move(view), 0);
    TTickerOptions options;
    options.Rate = 5;
    options.Seed = seed;
    options.DomainId = kTickerDomain;
    ticker_ = std::make_unique<TMarketTicker>(server_, changes_, options);
  }
  static TListKey Key() { return TListKey::Wrapped(kTickerDomain, TSecurityMarketView::kClassId); }
  const TSecurityMarketView& Find(uint32_t id) const {
    return static_cast<const TSecurityMarketView&>(*store_.Find(Key())->Elems.at(id).Record);
  }
  TMarketTicker& Ticker() { return *ticker_; }

 private:
  TListStore store_;
  TListServer server_;
  TChangeService changes_;
  std::unique_ptr<TMarketTicker> ticker_;
};

// What each of n steps showed: the changed view, or "-" for a step that changed none.
std::vector<std::string> StepAndShow(TTickerMarket& market, int n) {
  std::vector<std::string> shown;
  for (int i = 0; i < n; ++i) {
    const uint32_t id = market.Ticker().Step();
    shown.push_back(id == 0 ? "-" : Shown(market.Find(id)));
  }
  return shown;
}

TEST(MarketTickerTest, PricesMoveInTheirBandWithTheBidBelowTheOffer) {
  TTickerMarket market(1);
  const auto start = Views();
  const std::regex price("[1-9][0-9]*(\\.[0-9]*[1-9])?");
  const std::regex size("[1-9][0-9]*");
  const uint64_t markSteps = market.Ticker().MarkSteps();
  ASSERT_EQ(markSteps, 15u);  // three seconds at five a second
  std::map<uint32_t, int> lastChange;
  int flashes = 0;
  int highlights = 0;
  int clears = 0;
  for (int step = 0; step < 2000; ++step) {
    SCOPED_TRACE(step);
    std::map<uint32_t, std::unique_ptr<TSerializable>> before;
    for (uint32_t held = 1; held <= 4; ++held) before[held] = market.Find(held).Clone();
    const uint32_t id = market.Ticker().Step();
    ASSERT_NE(id, 0u);
    // Only views that show a price move; a text is no price.
    ASSERT_TRUE(id >= 1 && id <= 4) << id;
    const TSecurityMarketView& v = market.Find(id);
    const TSecurityMarketView& was = *start[id - 1];
    SCOPED_TRACE(Shown(v));
    for (const auto& [now, then] :
         {std::pair{v.BidPriceStr, was.BidPriceStr}, std::pair{v.OfrPriceStr, was.OfrPriceStr}}) {
      // A side stays empty or a price, within 5 % of where it started.
      ASSERT_EQ(now.empty(), then.empty());
      if (now.empty()) continue;
      ASSERT_TRUE(std::regex_match(now, price)) << now;
      EXPECT_LE(std::fabs(std::stod(now) - std::stod(then)), std::stod(then) * 0.05 + 1e-9);
    }
    if (!v.BidPriceStr.empty() && !v.OfrPriceStr.empty()) {
      ASSERT_LT(std::stod(v.BidPriceStr), std::stod(v.OfrPriceStr));
    }
    for (const auto& [text, number, then] : {std::tuple{v.BidSizeStr, v.BidSize, was.BidSizeStr},
                                             std::tuple{v.OfrSizeStr, v.OfrSize, was.OfrSizeStr}}) {
      if (then.empty()) continue;
      ASSERT_TRUE(std::regex_match(text, size)) << text;
      EXPECT_EQ(std::to_string(number), text);
      EXPECT_GE(number * 2, std::stoll(then));
      EXPECT_LE(number, std::stoll(then) * 2);
    }
    // A flag lasts its time from the change that set it, and no longer.
    for (uint32_t other = 1; other <= 4; ++other) {
      if (other != id && Flagged(market.Find(other))) {
        EXPECT_LT(step - lastChange[other], static_cast<int>(markSteps)) << other;
      }
    }
    auto& expected = static_cast<TSecurityMarketView&>(*before.at(id));
    flashes += (v.IsBidFlashing && !expected.IsBidFlashing) ||
               (v.IsOfrFlashing && !expected.IsOfrFlashing);
    highlights += (v.IsBidPriceHighlighted && !expected.IsBidPriceHighlighted) ||
                  (v.IsOfrPriceHighlighted && !expected.IsOfrPriceHighlighted);
    if (Flagged(expected) && !Flagged(v)) {
      // Clearing is a change of its own: the flags go, nothing else.
      expected.IsBidFlashing = expected.IsOfrFlashing = false;
      expected.IsBidPriceHighlighted = expected.IsOfrPriceHighlighted = false;
      EXPECT_EQ(Shown(v), Shown(expected));
      EXPECT_LE(step - lastChange[id], static_cast<int>(markSteps));
      ++clears;
    }
    lastChange[id] = step;
  }
  // Flags are set now and then, not at every change.
  EXPECT_GT(flashes, 20);
  EXPECT_GT(highlights, 20);
  EXPECT_LT(flashes + highlights, 1000);
  EXPECT_GT(clears, 20);
  // Untouched: the view without prices and the one whose price is a text.
  EXPECT_EQ(Shown(market.Find(5)), Shown(*start[4]));
  EXPECT_EQ(Shown(market.Find(6)), Shown(*start[5]));
}

TEST(MarketTickerTest, TheSameSeedMakesTheSameChanges) {
  TTickerMarket first(7);
  TTickerMarket again(7);
  TTickerMarket other(8);
  const std::vector<std::string> sequence = StepAndShow(first, 300);
  EXPECT_EQ(StepAndShow(again, 300), sequence);
  EXPECT_NE(StepAndShow(other, 300), sequence);
}

TEST(MarketTickerTest, ASubscriberHearsUpdatesAtTheRate) {
  TTempFolder data;
  WriteLogons(data.Path(), {{1, "alice", "secret"}});
  WriteListFile(data.Path(), Views());
  const auto server = StartListServer(data.Path(), {"--ticker-views", "50", "--seed", "3"});
  EXPECT_TRUE(server->WaitForLog("ticker: 50 updates/s, seed 3"));
  TDLSPeer peer(server->Port());
  const auto logon = peer.Logon("alice", PasswordDigest("secret"));
  ASSERT_TRUE(logon && logon->Success);
  const auto filter = TDListWrapperFilter::Make(TSecurityMarketView::kClassId, kTickerDomain);
  ASSERT_NE(peer.SubscribeAndWait(TDListElemWrapper::kClassId, filter.get()), nullptr);

  using TClock = std::chrono::steady_clock;
  const auto begin = TClock::now();
  int updates = 0;
  while (TClock::now() - begin < std::chrono::seconds(2)) {
    std::optional<TDLSMessage> message = peer.Receive();
    ASSERT_TRUE(message.has_value());
    ASSERT_EQ(message->MsgId, kMsgDListElemUpdated);
    const auto& notice = static_cast<const TDLSMsgDListElemUpdated&>(*message->Object);
    auto* wrapper = dynamic_cast<TDListElemWrapper*>(notice.Elem.Get());
    ASSERT_NE(wrapper, nullptr);
    const auto record = wrapper->UnwrapElem();
    const auto* view = dynamic_cast<const TSecurityMarketView*>(record.get());
    ASSERT_NE(view, nullptr);
    if (!view->BidPriceStr.empty() && !view->OfrPriceStr.empty()) {
      EXPECT_LT(std::stod(view->BidPriceStr), std::stod(view->OfrPriceStr)) << Shown(*view);
    }
    ++updates;
  }
  // 100 in two seconds; the server catches up when it falls behind.
  EXPECT_GE(updates, 60);
  EXPECT_LE(updates, 160);
}

TEST(MarketTickerTest, TheCommandLineTakesARateAndASeed) {
  // Refusals are the program's exit code 2 (ListServerProcessTest's bad command lines).
  TTempFolder data;
  struct Row {
    const char* name;
    std::vector<std::string> args;
    uint32_t rate;
    uint64_t seed;
    bool views;
  };
  // clang-format off
  const Row rows[] = {
    {"no ticker",      {},                                                          0,      0,          false},
    {"rate alone",     {"--ticker", "5"},                                           5,      1,          false},
    {"rate and seed",  {"--seed", "18446744073709551615", "--ticker", "100000"},    100000, UINT64_MAX, false},
    {"seed 0",         {"--ticker", "1", "--seed", "0"},                            1,      0,          false},
    {"views",          {"--ticker-views", "10000", "--seed", "4"},                  10000,  4,          true},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = {"--data", data.Path(), "--port", "0"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    const TListServerCommand command = ParseCommandLine(args);
    const std::optional<TTickerOptions>& ticker = row.views ? command.TickerViews : command.Ticker;
    EXPECT_FALSE((row.views ? command.Ticker : command.TickerViews).has_value());
    ASSERT_EQ(ticker.has_value(), row.rate != 0);
    if (!ticker) continue;
    EXPECT_EQ(ticker->Rate, row.rate);
    EXPECT_EQ(ticker->Seed, row.seed);
  }
}

}  // namespace
