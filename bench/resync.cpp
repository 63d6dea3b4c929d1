// A complete resynchronisation of a large list: the client's order list holds N orders (1 000 000;
// 20 000 in a smoke run) and a window's view watches it; the server's answer with
// CompleteResynchWasNecessary carries every tenth order, half of those with a new price. The
// figure is the time from the decoded answer handed to the client's receive path until the call
// returns: the answer's records unwrapped, the nine tenths left out told to the view one by one
// and removed, the changed orders updated and told, the list marked loaded, the removed orders
// freed.
//
// Every run checks its work: the list holds exactly the orders the answer carried, with the
// answer's prices; the view heard of each order removed (while it was still in the list, in list
// order) before the changes, of each changed order once, of nothing else, and of the load once.
// A failed check fails the run.
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/BrokerBenchMain.h"
#include "framework/protocol/MessageIds.h"
#include "tests/broker/BrokerTestClient.h"

namespace {

// Every kKeep-th order stays; every second of those changes its price.
constexpr uint32_t kKeep = 10;

std::string PriceOf(uint32_t key, bool changed) {
  return std::to_string(100 + key % 50) + (changed ? ".5" : ".25");
}

std::unique_ptr<TOrder> Order(uint32_t key, bool changed) {
  auto order = LiveOrder(key, 1 + key % 400, key % 2 == 0, 1 + key % 30);
  order->OrderPrice = PriceOf(key, changed);
  order->OrderCurrentAmount = "10";
  return order;
}

bool Changed(uint32_t key) { return key % (2 * kKeep) == 0; }

// What the view heard, and whether in the promised order.
struct THeard {
  uint64_t deleted = 0;
  uint64_t updated = 0;
  uint64_t other = 0;
  uint64_t loaded = 0;
  uint32_t lastDeleted = 0;
  bool inOrder = true;
};

void BM_CompleteResynchronisation(benchmark::State& state) {
  const auto elements = static_cast<uint32_t>(state.range(0));
  TTestBrokerClient client;
  client.LogOn();
  TOrderClientDList& orders = *client.GetOrderDList();
  THeard heard;
  std::unique_ptr<TDListView> view = orders.CreateView();
  view->OnElemDeleted = [&](TDListView* sender, TSerializable* elem) {
    const uint32_t key = sender->List()->GetElemId(*elem);
    // In list order (ascending keys here), before any change, while still in the list.
    if (key <= heard.lastDeleted || heard.updated > 0 || !elem->IsInList(sender->List()) ||
        key % kKeep == 0) {
      heard.inOrder = false;
    }
    heard.lastDeleted = key;
    ++heard.deleted;
  };
  view->OnElemUpdated = [&](TDListView* sender, TSerializable* elem) {
    if (!Changed(sender->List()->GetElemId(*elem))) heard.inOrder = false;
    ++heard.updated;
  };
  view->OnElemAdded = [&](TDListView*, TSerializable*) { ++heard.other; };
  view->OnLoaded = [&](TDListView*) { ++heard.loaded; };

  for (auto _ : state) {
    state.PauseTiming();
    orders.FreeAll();
    for (uint32_t key = 1; key <= elements; ++key) orders.InsertElem(Order(key, false));
    if (!orders.Loaded) orders.SetLoaded(1);
    TDLSDMsgListSubscrResponse answer;
    answer.ListId = TDListElemWrapper::kClassId;
    answer.SubscriptionID = 2;
    answer.CompleteResynchWasNecessary = true;
    answer.FilterObj.Reset(TDListWrapperFilter::Make(TOrder::kClassId, client.DomainId));
    auto& items = dynamic_cast<TSerializableList&>(*answer.ObjList.Get());
    for (uint32_t key = kKeep; key <= elements; key += kKeep) {
      items.Add(TDListElemWrapper::Wrap(*Order(key, Changed(key)), client.DomainId,
                                        TOrder::kClassId, key));
    }
    heard = THeard{};
    state.ResumeTiming();

    client.MessageReceived(kMsgListSubscrResponse, &answer);
    // A long answer is applied in slices between passes of the event loop: the resynchronisation
    // is over when the list tells its views it is loaded.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (heard.loaded == 0 && std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    state.PauseTiming();
    const uint32_t kept = elements / kKeep;
    if (orders.Count() != static_cast<int>(kept)) {
      Fail(state, "the list holds " + std::to_string(orders.Count()) + " orders, not " +
                      std::to_string(kept));
      return;
    }
    for (int i = 0; i < orders.Count(); ++i) {
      const TOrder* order = orders.Item(i);
      if (order == nullptr || order->OrderId % kKeep != 0 ||
          order->OrderPrice != PriceOf(order->OrderId, Changed(order->OrderId))) {
        Fail(state, "element " + std::to_string(i) + " is not the answer's order");
        return;
      }
    }
    for (uint32_t key = kKeep; key <= elements; key += kKeep) {
      if (orders.FindByKey(key) == nullptr) {
        Fail(state, "order " + std::to_string(key) + " is missing");
        return;
      }
    }
    if (heard.deleted != elements - kept || heard.updated != kept / 2 || heard.other != 0 ||
        heard.loaded != 1 || !heard.inOrder) {
      Fail(state, "the view heard " + std::to_string(heard.deleted) + " removals, " +
                      std::to_string(heard.updated) + " changes, " + std::to_string(heard.other) +
                      " additions, " + std::to_string(heard.loaded) + " loads" +
                      (heard.inOrder ? "" : ", out of order"));
      return;
    }
    state.ResumeTiming();
  }
  state.counters["elements"] = elements;
  state.counters["kept"] = elements / kKeep;
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Max(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

BENCHMARK(BM_CompleteResynchronisation)
    ->Arg(SmokeOr(20000, 1000000))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(SmokeOr(1, 7))
    ->ComputeStatistics("min", Min)
    ->ComputeStatistics("max", Max);

}  // namespace

int main(int argc, char** argv) { return RunBrokerBenchmarks(argc, argv); }
