// The main window's event list: a refill of one tab with 5 filters over 20 000 trade events, the
// allocations one PassesFilter call makes, and a burst of 1 000 arriving events, each taken as the
// window takes it (every own filter tested, a refill asked for) inside one pass of the event loop:
// the refills the burst costs and its time.
#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <set>

#include "bench/BrokerBenchMain.h"
#include "desktop/CoalescedCall.h"
#include "framework/protocol/MessageIds.h"
#include "tests/broker/BrokerTestClient.h"
#include "trader/mainwindow/EventList.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

// Every allocation of the program is counted.
void* operator new(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

constexpr int kEvents = 20000;
constexpr int kSecurities = 200;
constexpr int kBurst = 1000;
constexpr uint32_t kMe = 1;
const TDateTime kToday = EncodeDateTime({2024, 1, 2, 10, 0, 0, 0});

std::unique_ptr<TTradeEvent> MakeEvent(uint32_t id, TDateTime time) {
  auto owned = std::make_unique<TTradeEvent>();
  TTradeEvent& e = *owned;
  e.EventID = id;
  // Yesterday's events are a tenth of the list; one in four is a trade.
  e.EventTime = id % 10 == 0 ? time - 1 : time;
  e.BuySell = id % 4 == 0;
  e.BidOffer = !e.BuySell;
  e.IsNew = true;
  e.IsBid = id % 2 == 0;
  e.SecurityId = 1 + id % kSecurities;
  e.TraderDLSUserId = 1 + id % 7;
  e.BuyerTraderDLSUserId = 1 + id % 5;
  e.SellerTraderDLSUserId = 1 + id % 9;
  e.BetteredTraderDLSUserId = id % 3 == 0 ? 1 + id % 6 : 0;
  e.Amount = "10";
  e.Price = "101.25";
  return owned;
}

// Users 1 to 9 in three accounts, 200 securities in 20 groups, five filters of tab "Main" (and
// two of another tab), 20 000 events of today and yesterday.
void Fill(TTestBrokerClient& client) {
  for (uint32_t id = 1; id <= 9; ++id) {
    TUserInfo user;
    user.DLSUserId = id;
    user.UserName = "user" + std::to_string(id);
    user.DefaultAccountId = 1 + id % 3;
    client.Put(*client.GetUserInfoDList(), user);
  }
  for (uint32_t id = 1; id <= kSecurities; ++id) {
    TSecurityDefinition d;
    d.SecurityId = id;
    d.InstrumentGroupId = 1 + id % 20;
    d.Term = std::to_string(1 + id % 10);
    d.BondClass = id % 2 == 0 ? "SNR" : "SUB";
    d.BoardLabel = "SEC " + std::to_string(id);
    client.Put(*client.GetSecurityDefinitionDList(), d);
  }
  const auto filter = [&](uint32_t id, const char* tab, auto&& set) {
    TEventFilter f;
    f.EventFilterID = id;
    f.DLSUserId = kMe;
    f.TabDisplay = tab;
    set(f);
    client.Put(*client.GetEventFilterDList(), f);
  };
  filter(1, "Main", [](TEventFilter& f) { f.Any = f.Trade = true; });
  filter(2, "Main", [](TEventFilter& f) { f.MyAcct = f.BidOffer = f.Bettered = true; });
  filter(3, "Main", [](TEventFilter& f) {
    f.Any = f.BidOffer = true;
    f.Groups = "1,3,5,7,9,11,13";
    f.Terms = "2,5,10";
  });
  filter(4, "Main", [](TEventFilter& f) {
    f.My = f.BidOffer = f.Trade = true;
    f.Classes = "SNR";
  });
  filter(5, "Main", [](TEventFilter& f) {
    f.Any = f.Bettered = true;
    f.Instrumnets = "4,8,15,16,23,42,108,150";
  });
  filter(6, "Other", [](TEventFilter& f) { f.Any = f.Trade = f.BidOffer = true; });
  filter(7, "Other", [](TEventFilter& f) { f.My = f.Trade = true; });
  for (uint32_t id = 1; id <= kEvents; ++id) {
    client.Put(*client.GetTradeEventDList(), *MakeEvent(id, kToday));
  }
}

// The rows of tab "Main" worked out from the generated events alone, top first: for each of its
// five filters in turn the events of today it selects, in the order they were added, each put on
// top of the ones before; by the users' accounts (user u's default account is 1 + u % 3, so the
// own account 2 holds users 1, 4 and 7) and the securities' groups, terms and classes as Fill
// makes them.
std::vector<uint32_t> ExpectedMainRows() {
  const auto ownAccount = [](uint32_t user) { return user % 3 == 1; };
  static const std::set<uint32_t> kEight = {4, 8, 15, 16, 23, 42, 108, 150};
  // Whether filter 1 to 5 selects the event.
  const auto selects = [&](int filter, const TTradeEvent& e) {
    const uint32_t security = e.SecurityId;
    const uint32_t group = 1 + security % 20;
    const uint32_t term = 1 + security % 10;
    const bool senior = security % 2 == 0;
    switch (filter) {
      case 1:  // any trade
        return e.BuySell;
      case 2:  // my account's bids and offers, or those it was bettered on
        return !e.BuySell &&
               (ownAccount(e.TraderDLSUserId) ||
                (e.BetteredTraderDLSUserId != 0 && ownAccount(e.BetteredTraderDLSUserId)));
      case 3:  // any bid or offer in the odd groups 1 to 13 with a term of 2, 5 or 10
        return !e.BuySell && group % 2 == 1 && group <= 13 &&
               (term == 2 || term == 5 || term == 10);
      case 4:  // my own bids and offers and my trades, of a senior security
        return senior &&
               (e.BuySell ? e.BuyerTraderDLSUserId == kMe || e.SellerTraderDLSUserId == kMe
                          : e.TraderDLSUserId == kMe);
      default:  // any bettered bid or offer of eight securities
        return !e.BuySell && e.BetteredTraderDLSUserId != 0 && kEight.contains(security);
    }
  };
  std::vector<uint32_t> bottomFirst;
  for (int filter = 1; filter <= 5; ++filter) {
    for (uint32_t id = 1; id <= kEvents; ++id) {
      const std::unique_ptr<TTradeEvent> e = MakeEvent(id, kToday);
      if (e->EventTime >= kToday && selects(filter, *e)) bottomFirst.push_back(id);
    }
  }
  return {bottomFirst.rbegin(), bottomFirst.rend()};
}

// What is wrong with the tab's rows, or nothing.
std::string RowsFault(const std::vector<uint32_t>& rows, const std::vector<uint32_t>& expected) {
  const auto [at, unused] =
      std::mismatch(rows.begin(), rows.end(), expected.begin(), expected.end());
  if (rows.size() == expected.size() && at == rows.end()) return {};
  const size_t row = static_cast<size_t>(at - rows.begin());
  return std::to_string(rows.size()) + " rows where " + std::to_string(expected.size()) +
         " belong; row " + std::to_string(row) + " shows event " +
         (row < rows.size() ? std::to_string(rows[row]) : "none") + ", not " +
         (row < expected.size() ? std::to_string(expected[row]) : "none");
}

struct TSession {
  TTestBrokerClient client;
  TSession() { Fill(client); }
  TEventContext Context() { return TEventContext{client, kMe, kToday, {}}; }
};

void BM_RefillOneTab(benchmark::State& state) {
  TSession session;
  TEventContext context = session.Context();
  std::vector<uint32_t> rows;
  // The first refill sorts the looked-up lists once, as the first lookups of a run do.
  FillEventRows(context, "Main", rows);
  const std::vector<uint32_t> expected = ExpectedMainRows();
  for (auto _ : state) {
    FillEventRows(context, "Main", rows);
    if (const std::string fault = RowsFault(rows, expected); !fault.empty()) {
      return Fail(state, fault);
    }
  }
  state.counters["rows"] = static_cast<double>(rows.size());
  state.counters["events"] = kEvents;
  state.counters["filters"] = 5;

  // Allocations of the tests themselves, over every own filter and every event.
  TEventFilterClientDList& filters = *session.client.GetEventFilterDList();
  TTradeEventClientDList& events = *session.client.GetTradeEventDList();
  long calls = 0;
  const long before = allocations.load();
  for (int f = 0; f < filters.Count(); ++f) {
    for (int e = 0; e < events.Count(); ++e) {
      benchmark::DoNotOptimize(PassesFilter(*filters.Item(f), *events.Item(e), context));
      ++calls;
    }
  }
  state.counters["allocations_per_PassesFilter"] =
      static_cast<double>(allocations.load() - before) / static_cast<double>(calls);
}

void BM_BurstOfArrivals(benchmark::State& state) {
  TSession session;
  TTestBrokerClient& client = session.client;
  TEventContext context = session.Context();
  std::vector<uint32_t> rows;
  int refills = 0;
  TCoalescedCall refill([&] {
    ++refills;
    FillEventRows(context, "Main", rows);
  });
  // As the main window takes an arrival: every own filter tested, a refill asked for when one
  // of them names the selected tab.
  int arrived = 0;
  std::unique_ptr<TDListView> view = client.GetTradeEventDList()->CreateView();
  view->OnElemAdded = [&](TDListView*, TSerializable* elem) {
    ++arrived;
    const auto& event = static_cast<const TTradeEvent&>(*elem);
    TEventFilterClientDList& filters = *client.GetEventFilterDList();
    for (int f = 0; f < filters.Count(); ++f) {
      const TEventFilter& filter = *filters.Item(f);
      if (IsOwnFilter(filter, kMe) && PassesFilter(filter, event, context) &&
          filter.TabDisplay == "Main") {
        refill.Request();
      }
    }
  };
  uint32_t next = kEvents + 1;
  int bursts = 0;
  for (auto _ : state) {
    arrived = 0;
    // The server's notices, each through the client's dispatch, all in this pass.
    for (int i = 0; i < kBurst; ++i) {
      TDLSMsgDListElemAdded added;
      added.ListId = TDListElemWrapper::kClassId;
      added.WrappedList = true;
      const std::unique_ptr<TTradeEvent> event = MakeEvent(next++, kToday);
      added.Elem.Reset(
          TDListElemWrapper::Wrap(*event, client.DomainId, TTradeEvent::kClassId, event->EventID));
      client.MessageReceived(kMsgDListElemAdded, &added);
    }
    QCoreApplication::processEvents();
    ++bursts;
    if (arrived != kBurst) {
      return Fail(state, std::to_string(arrived) + " of " + std::to_string(kBurst) +
                             " events arrived in the list");
    }
  }
  state.counters["burst"] = kBurst;
  state.counters["refills_per_burst"] = static_cast<double>(refills) / bursts;
  state.counters["rows_after"] = static_cast<double>(rows.size());
}

BENCHMARK(BM_RefillOneTab)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BurstOfArrivals)->Iterations(SmokeOr(2, 10))->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBrokerBenchmarks(argc, argv); }
