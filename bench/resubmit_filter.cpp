// The "Resubmit Orders" filter: 5000 finished orders of the live order list and 50 000 rows of
// downloaded history (text fields, as the main window keeps them) over 20 accounts, 200 assets and
// 20 traders, every one ticked, for a two-week period: one whole filter as the window runs it
// (never yielding to the event loop), with and without "Show Last Order Only", and the held days
// the history query leaves out. Each checks its result against what the generated market must
// give, worked out here from the generated orders: the orders placed, and the days held.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "bench/BrokerBenchMain.h"
#include "tests/broker/BrokerTestClient.h"
#include "trader/orders/ResubmitOrders.h"

namespace {

constexpr int kLiveOrders = 5000;
constexpr int kHistoryRows = 50000;
constexpr uint32_t kAccounts = 20;
constexpr uint32_t kSecurities = 200;
constexpr uint32_t kGroups = 10;
constexpr uint32_t kFirstHistoryId = 100000;
const TDateTime kToday = EncodeDateTime({2026, 12, 7});

template <class TOrderClass>
void FillOrder(TOrderClass& o, uint32_t id) {
  o.OrderId = id;
  o.SecurityId = 1 + id % kSecurities;
  o.IsBid = id % 2 == 0;
  o.IsLive = false;
  o.WasCanceled = id % 3 != 0;
  o.OrderPrice = std::to_string(90 + id % 20) + ".5";
  o.OrderInitialAmount = "10";
  o.OrderCurrentAmount = "10";
  o.OrderCompletedAmount = "0";
  // Spread over the two weeks before today.
  o.SubmitTime = kToday - 14 + (id % 14000) / 1000.0;
  o.CancelTime = o.SubmitTime + 0.01;
  o.OnBehalfOfAccountId = 1 + id % kAccounts;
  o.TraderDLSUserId = 1 + id % kAccounts;
  o.OperatorDLSUserId = o.TraderDLSUserId;
}

struct TMarket {
  TTestBrokerClient client;
  TDataSet history;
  TResubmitCriteria criteria;

  TMarket() {
    for (uint32_t g = 1; g <= kGroups; ++g) {
      TInstrumentGroup group;
      group.GroupId = g;
      group.Description = "Group " + std::to_string(g);
      client.Put(*client.GetInstrumentGroupDList(), group);
    }
    for (uint32_t s = 1; s <= kSecurities; ++s) {
      client.Put(*client.GetSecurityDefinitionDList(),
                 *Definition(s, "ASSET " + std::to_string(s), 0, 1 + s % kGroups));
      criteria.Assets.insert(s);
    }
    for (uint32_t a = 1; a <= kAccounts; ++a) {
      client.Put(*client.GetTradingAccountDList(), *Account(a));
      client.Put(*client.GetUserInfoDList(), *UserRecord(a, true, false, a));
      criteria.Traders.insert(a);
    }
    for (int i = 0; i < kLiveOrders; ++i) {
      TOrder order;
      FillOrder(order, 1 + i);
      client.Put(*client.GetOrderDList(), order);
    }
    // The history as the main window appends query answers: 50 answers of 1000 rows.
    uint32_t next = kFirstHistoryId;
    for (int answer = 0; answer < kHistoryRows / 1000; ++answer) {
      TQueryResultsFromDB results;
      for (int i = 0; i < 1000; ++i) {
        auto row = std::make_unique<THistoricalOrder>();
        FillOrder(*row, next++);
        results.ObjList.As()->Add(std::move(row));
      }
      AppendHistoryAnswer(history, results);
    }
    criteria.Seconds = 0;
    criteria.Start = kToday - 14;
    criteria.End = kToday;
  }
};

TMarket& Market() {
  static TMarket market;
  return market;
}

// What identifies a placed order for the checks: asset, side, account, price, and the order id
// (0 for one read from the downloaded history, which the row's order does not carry).
using TPlaced = std::tuple<uint32_t, bool, uint32_t, std::string, uint32_t>;

TPlaced Placed(const TOrder& o, uint32_t id) {
  return {o.SecurityId, o.IsBid, o.OnBehalfOfAccountId, o.OrderPrice, id};
}

// The orders the filter must place, worked out from the generated market rather than through
// the filter's rules: every order passes (none is live, all were submitted within the period,
// every asset and trader is ticked); the live list is met first, from its last order to its
// first, then the history; with "last order only", only the first met of each side, asset and
// account stays.
std::vector<TPlaced> ExpectedPlaced(bool lastOnly) {
  std::vector<TPlaced> expected;
  std::set<std::tuple<bool, uint32_t, uint32_t>> seen;
  const auto meet = [&](uint32_t id, bool fromHistory) {
    TOrder o;
    FillOrder(o, id);
    if (lastOnly && !seen.emplace(o.IsBid, o.SecurityId, o.OnBehalfOfAccountId).second) return;
    expected.push_back(Placed(o, fromHistory ? 0 : id));
  };
  for (uint32_t id = kLiveOrders; id >= 1; --id) meet(id, false);
  for (uint32_t id = kFirstHistoryId; id < kFirstHistoryId + kHistoryRows; ++id) meet(id, true);
  std::sort(expected.begin(), expected.end());
  return expected;
}

void BM_Filter(benchmark::State& state) {
  TMarket& market = Market();
  market.criteria.LastOrderOnly = state.range(0) != 0;
  TResubmitRows rows;
  for (auto _ : state) {
    rows = FilterResubmitOrders(market.client, &market.history, market.criteria);
    if (rows.Rows.empty()) return Fail(state, "no order to resubmit");
  }
  std::vector<TPlaced> placed;
  int cellsWrong = 0;
  for (const TResubmitRow& row : rows.Rows) {
    for (const int side : {kSideBid, kSideOffer}) {
      const TOrder* order = row.Orders[side].get();
      if (order == nullptr) continue;
      placed.push_back(Placed(*order, order->OrderId));
      if (row.Cells[PriceColumn(side)] != order->OrderPrice) ++cellsWrong;
    }
  }
  std::sort(placed.begin(), placed.end());
  const std::vector<TPlaced> expected = ExpectedPlaced(market.criteria.LastOrderOnly);
  if (placed != expected || rows.Orders != static_cast<int>(expected.size())) {
    return Fail(state, std::to_string(rows.Orders) + " orders placed (" +
                           std::to_string(placed.size()) + " in rows), not the " +
                           std::to_string(expected.size()) + " expected");
  }
  if (cellsWrong > 0) {
    return Fail(state, std::to_string(cellsWrong) + " price cells differ from their orders");
  }
  state.counters["history_rows"] = market.history.RecordCount();
  state.counters["orders_placed"] = rows.Orders;
  state.counters["grid_rows"] = static_cast<double>(rows.Rows.size());
}

// The days the generated history covers, as "mm/dd/yyyy", sorted and each once: every row's
// submit time cut to its day, written out here rather than by the query's helpers.
std::vector<std::string> ExpectedHeldDays() {
  std::set<std::string> days;
  for (uint32_t id = kFirstHistoryId; id < kFirstHistoryId + kHistoryRows; ++id) {
    THistoricalOrder o;
    FillOrder(o, id);
    const TDateTimeParts day = DecodeDateTime(o.SubmitTime);
    char text[16];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d", day.Month, day.Day, day.Year);
    days.insert(text);
  }
  return {days.begin(), days.end()};
}

void BM_HeldDays(benchmark::State& state) {
  TMarket& market = Market();
  std::vector<std::string> days;
  for (auto _ : state) {
    days = HeldHistoryDays(&market.history, kToday - 14, kToday, kToday);
  }
  const std::vector<std::string> expected = ExpectedHeldDays();
  if (days != expected) {
    return Fail(state, std::to_string(days.size()) + " held days, not the " +
                           std::to_string(expected.size()) + " the history covers (" +
                           expected.front() + " to " + expected.back() + ")");
  }
  state.counters["held_days"] = static_cast<double>(days.size());
}

BENCHMARK(BM_Filter)->Arg(0)->Arg(1)->ArgName("last_only")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeldDays)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBrokerBenchmarks(argc, argv); }
