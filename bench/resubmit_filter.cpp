// The "Resubmit Orders" filter: 5000 finished orders of the live order list and 50 000 rows of
// downloaded history (text fields, as the main window keeps them) over 20 accounts, 200 assets and
// 20 traders, every one ticked, for a two-week period: one whole filter as the window runs it
// (never yielding to the event loop), with and without "Show Last Order Only", and the held days
// the history query leaves out.
#include <memory>

#include "bench/BrokerBenchMain.h"
#include "tests/broker/BrokerTestClient.h"
#include "trader/orders/ResubmitOrders.h"

namespace {

constexpr int kLiveOrders = 5000;
constexpr int kHistoryRows = 50000;
constexpr uint32_t kAccounts = 20;
constexpr uint32_t kSecurities = 200;
constexpr uint32_t kGroups = 10;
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
    uint32_t next = 100000;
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

void BM_Filter(benchmark::State& state) {
  TMarket& market = Market();
  market.criteria.LastOrderOnly = state.range(0) != 0;
  TResubmitRows rows;
  for (auto _ : state) {
    rows = FilterResubmitOrders(market.client, &market.history, market.criteria);
    if (rows.Rows.empty()) return Fail(state, "no order to resubmit");
  }
  state.counters["history_rows"] = market.history.RecordCount();
  state.counters["orders_placed"] = rows.Orders;
  state.counters["grid_rows"] = static_cast<double>(rows.Rows.size());
}

void BM_HeldDays(benchmark::State& state) {
  TMarket& market = Market();
  size_t days = 0;
  for (auto _ : state) {
    days = HeldHistoryDays(&market.history, kToday - 14, kToday, kToday).size();
  }
  state.counters["held_days"] = static_cast<double>(days);
}

BENCHMARK(BM_Filter)->Arg(0)->Arg(1)->ArgName("last_only")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeldDays)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBrokerBenchmarks(argc, argv); }
