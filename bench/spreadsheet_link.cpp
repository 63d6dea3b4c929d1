// The spreadsheet links under load, offscreen. Figures: a full paint of the Excel Link window's
// grid with 200 linked rows (every price and size cell compared with the user's own orders)
// against 60 000 orders, as the list stands and after an order change (which rebuilds the window's
// own-order index); and the indicative import of a 60 by 60 matrix over as many indicatives, half
// of whose prices change, without the 500 ms pauses the import makes between batches (their
// count is reported instead).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableWidget>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "backoffice/ExcelLinkFm.h"
#include "backoffice/IndicativeImport.h"
#include "broker/Registration.h"
#include "framework/Registration.h"
#include "tests/backoffice/LinkTestSupport.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/desktop/TestMainServices.h"

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr int kSecurities = 1000;
constexpr int kOrders = 60000;
constexpr int kLinkedRows = 200;
constexpr int kMatrix = 60;
constexpr uint32_t kOwnUser = 5;  // TTestBrokerClient::LogOn's user
constexpr uint32_t kAccount = 7;
constexpr uint32_t kVolGroup = 500;

double Ms(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string Label(int i) { return "SEC " + std::to_string(i); }

struct TLinkSetup {
  TTestBrokerClient client;
  TTestMainServices services{&client};
  TTestSheetService sheet;
  std::unique_ptr<TExcelLink> form;

  TLinkSetup() {
    SetMainServices(&services);
    client.LogOn();
    for (int i = 0; i < kBrokerDListCount; ++i) client.GetBrokerDList(i)->SetLoaded(1);
    client.Put(*client.GetUserInfoDList(), *UserRecord(kOwnUser, true, false, kAccount));
    for (int i = 1; i <= kSecurities; ++i) {
      auto definition = Definition(i, Label(i), 0, 1);
      definition->DefaultAmount = "10";
      client.Put(*client.GetSecurityDefinitionDList(), *definition);
    }
    // Every security has orders of other desks; the linked ones have the user's own on both sides.
    for (int i = 1; i <= kOrders; ++i) {
      const uint32_t security = 1 + (i % kSecurities);
      auto order = LiveOrder(i, security, i % 2 == 0, kAccount);
      order->OrderPrice = std::to_string(90 + i % 20);
      order->OrderCurrentAmount = "10";
      order->OperatorDLSUserId = (i % 150 == 0 && security <= kLinkedRows) ? kOwnUser : 99;
      client.Put(*client.GetOrderDList(), *order);
    }
    std::string text;
    for (int r = 1; r <= kLinkedRows; ++r) {
      text += Label(r) + "\t" + std::to_string(95 + r % 7) + ".5\t5\t" +
              std::to_string(110 + r % 5) + "\t10\r\n";
    }
    sheet.text = text;
    RegisterLinkService("excel", &sheet);
    form = std::make_unique<TExcelLink>();
    form->resize(700, 16 * (kLinkedRows + 1) + 120);
    form->show();
    CopyLink({"excel", "Prices", "R1C1:R" + std::to_string(kLinkedRows) + "C5"});
    form->btnPasteLinkClick();
    form->DDEWatch->stop();
    QCoreApplication::processEvents();
  }
  ~TLinkSetup() {
    form.reset();
    UnregisterLinkService("excel");
    SetMainServices(nullptr);
  }
};

void Report(benchmark::State& state, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  state.counters["median_ms"] = times[times.size() / 2];
  state.counters["p99_ms"] = times[times.size() * 99 / 100];
  state.counters["max_ms"] = times.back();
  state.counters["under_16ms"] = static_cast<double>(std::count_if(
                                     times.begin(), times.end(), [](double t) { return t < 16; })) /
                                 static_cast<double>(times.size());
}

void BM_LinkedGridPaint(benchmark::State& state) {
  TLinkSetup setup;
  const bool orderChanges = state.range(0) != 0;
  QWidget& viewport = *setup.form->PriceGrid->viewport();
  viewport.repaint();
  std::vector<double> times;
  uint32_t next = 1;
  for (auto _ : state) {
    if (orderChanges) {
      // Another desk's order changes: the window's view marks its index stale.
      TOrder* order = setup.client.GetOrderDList()->FindElem(next);
      order->OrderPrice = order->OrderPrice == "91" ? "92" : "91";
      setup.client.Updated(*order);
      next = next % kOrders + 1;
    }
    const auto start = TClock::now();
    viewport.repaint();
    const auto took = TClock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    times.push_back(Ms(took));
  }
  Report(state, times);
}
BENCHMARK(BM_LinkedGridPaint)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("order_change")
    ->Iterations(200)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_MatrixImport(benchmark::State& state) {
  TTestBrokerClient client;
  TTestMainServices services{&client};
  SetMainServices(&services);
  client.LogOn();
  for (int i = 0; i < kBrokerDListCount; ++i) client.GetBrokerDList(i)->SetLoaded(1);
  TInstrumentGroup group;
  group.GroupId = kVolGroup;
  group.Description = "USD swaption VOL";
  TExtendedInstrumentGroup ext;
  ext.GroupId = kVolGroup;
  ext.ExcelRange = "Vols!B2:BJ62";
  std::string block;
  for (int c = 0; c <= kMatrix; ++c)
    block += (c ? "\t" : "") + (c ? std::to_string(c) + " YEAR" : "");
  block += "\r\n";
  for (int r = 1; r <= kMatrix; ++r) {
    block += std::to_string(r) + " MONTH";
    for (int c = 1; c <= kMatrix; ++c) block += "\t" + std::to_string(r * 100 + c) + ".5";
    block += "\r\n";
  }
  TTestSheetService sheet;
  sheet.topicName = "Vols";
  sheet.text = block;
  RegisterLinkService("excel", &sheet);
  TIndicativeImportOptions options;
  options.Pause = 0ms;
  options.DataFile.clear();
  std::vector<double> times;
  int requests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // As many indicatives as the block has values; every other one's price differs.
    client.GetIndicativeDList()->FreeAll();
    uint32_t key = 1;
    for (int r = 1; r <= kMatrix; ++r) {
      for (int c = 1; c <= kMatrix; ++c, ++key) {
        TIndicative indicative;
        indicative.SecurityId = key;
        indicative.InstrumentGroupId = kVolGroup;
        indicative.BoardLabel = std::to_string(r) + "M " + std::to_string(c) + "Y";
        indicative.PriceStr = std::to_string(r * 100 + c) + (key % 2 ? ".5" : ".25");
        client.Put(*client.GetIndicativeDList(), indicative);
      }
    }
    client.sent.clear();
    TLinkConversation link;
    state.ResumeTiming();
    const auto start = TClock::now();
    const TIndicativeImportResult result = RunIndicativeImport(client, group, ext, link, options);
    times.push_back(Ms(TClock::now() - start));
    if (!result.Ok) state.SkipWithError(result.ErrorText.c_str());
    requests = result.Requests;
  }
  state.counters["requests"] = requests;
  state.counters["pauses_of_500ms"] = requests / options.PaceEvery;
  state.counters["median_ms"] = times[times.size() / 2];
  UnregisterLinkService("excel");
  SetMainServices(nullptr);
}
BENCHMARK(BM_MatrixImport)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  RegisterFrameworkClasses();
  RegisterBrokerClasses();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
