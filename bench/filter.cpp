// The data sets' filter language: a filter of three comparisons, one of them a pattern, compiled
// once and then run over 60 000 orders of a client list through the list data set (a whole pass
// of First/Next; the target is a pass under 30 ms), and the worst pattern for a backtracking
// matcher, "*a" thirty times then "b", over a text of 10 000 letters a.

#include <string>

#include "backoffice/datasets/DListDataset.h"
#include "backoffice/datasets/dsDBFilter.h"
#include "bench/BenchMain.h"
#include "broker/BrokerAppServer_GeneratedBaseClasses.h"

namespace {

constexpr int kOrders = 60000;

void FilterPass(benchmark::State& state) {
  TClientDList list(TOrder::StaticClass(), nullptr);
  for (uint32_t id = 1; id <= kOrders; ++id) {
    auto order = std::make_unique<TOrder>();
    order->OrderId = id;
    order->SecurityId = id % 400;
    order->IsBid = id % 2 == 0;
    order->OrderPrice = id % 3 == 0 ? "99.75" : "101.5";
    list.InsertElem(std::move(order));
  }
  list.SetLoaded(1);
  TDListDataset dataSet;
  dataSet.SetDList(&list);
  dataSet.Open();
  dataSet.SetFilterText("Prop_OrderPrice = '99*' AND Prop_SecurityId > 100 AND Prop_IsBid = TRUE");
  dataSet.SetFiltered(true);
  // The orders the filter must pass, counted by hand.
  int expected = 0;
  for (uint32_t id = 1; id <= kOrders; ++id) expected += id % 3 == 0 && id % 400 > 100 && id % 2 == 0;
  int passed = 0;
  for (auto _ : state) {
    passed = 0;
    for (dataSet.First(); !dataSet.Eof(); dataSet.Next()) ++passed;
    if (passed != expected) {
      return Fail(state, "the filter passed " + std::to_string(passed) + " orders, not " +
                             std::to_string(expected));
    }
  }
  state.counters["passed"] = passed;
  // Seconds a record (printed with its SI prefix: "250n" is 250 ns).
  state.counters["per_record"] = benchmark::Counter(
      kOrders, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(FilterPass)->Unit(benchmark::kMillisecond);

void WorstWildcard(benchmark::State& state) {
  const std::string text(10000, 'a');
  std::string pattern;
  for (int k = 0; k < 30; ++k) pattern += "*a";
  pattern += "b";
  for (auto _ : state) {
    if (WildcardMatch(text, pattern)) return Fail(state, "a text without b matched");
  }
}
BENCHMARK(WorstWildcard)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
