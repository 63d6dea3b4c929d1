// The spreadsheet links under load, offscreen. Figures: a full paint of the Excel Link window's
// grid with 200 linked rows (every price and size cell compared with the user's own orders)
// against 60 000 orders, as the list stands and after a change of one of the user's own orders
// (which rebuilds the window's own-order index); the indicative import of a 60 by 60 matrix over as
// many indicatives, half of whose prices change, without the 500 ms pauses the import makes between
// batches (their count is reported instead); and a request of 10, 100 and 1000 rows of five cells
// through a link peer in its own process, the stand-in spreadsheet (tools/sheetpeer) everywhere and
// calc-link with a real headless office where LibreOffice is installed: the request's round trip,
// and the Excel Link window's poll of that range, with the GUI thread's longest block while the
// poll is out (the poll itself and every event-loop pass until its answer is parsed); and a peer
// that stops answering under that poll: how long until the window says so, and how long the GUI
// thread and a one-second clock beside it are held meanwhile.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "backoffice/links/ExcelLinkFm.h"
#include "backoffice/links/IndicativeImport.h"
#include "bench/BenchMain.h"
#include "broker/Registration.h"
#include "framework/protocol/Registration.h"
#include "tests/backoffice/LinkTestSupport.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/broker/SentChanges.h"
#include "tests/desktop/TestMainServices.h"
#include "tests/testsupport/CalcLinkProcess.h"
#include "tests/testsupport/SheetPeerProcess.h"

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

// A logged-on client with every list loaded, the windows' services for as long as it lives.
struct TLinkSession {
  TTestBrokerClient client;
  TTestMainServices services{&client};

  TLinkSession() {
    SetMainServices(&services);
    client.LogOn();
    for (int i = 0; i < kBrokerDListCount; ++i) client.GetBrokerDList(i)->SetLoaded(1);
  }
  ~TLinkSession() { SetMainServices(nullptr); }
  TLinkSession(const TLinkSession&) = delete;
  TLinkSession& operator=(const TLinkSession&) = delete;
};

struct TLinkSetup {
  TLinkSession session;
  TTestBrokerClient& client = session.client;
  TTestSheetService sheet;
  std::unique_ptr<TExcelLink> form;

  TLinkSetup() {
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

// Counts the cells the grid paints through the window's own delegate.
class TCellCounter : public QStyledItemDelegate {
 public:
  explicit TCellCounter(QTableWidget& grid)
      : QStyledItemDelegate(&grid), inner_(grid.itemDelegate()) {
    grid.setItemDelegate(this);
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    inner_->paint(painter, option, index);
    ++cells;
  }
  mutable int64_t cells = 0;

 private:
  QAbstractItemDelegate* inner_;
};

// A full paint of the grid, every repaint painting every cell of the quiet grid. With order
// changes, one of the user's own bids on a linked security moves each round onto the row's bid
// or off it again; the row's bid must read as differing from the own orders exactly while none of
// them stands at it, so each round's paint works from the changed own orders.
void BM_LinkedGridPaint(benchmark::State& state) {
  TLinkSetup setup;
  const bool orderChanges = state.range(0) != 0;
  auto* counter = new TCellCounter(*setup.form->PriceGrid);
  QWidget& viewport = *setup.form->PriceGrid->viewport();
  viewport.repaint();
  const int64_t fullGrid = counter->cells;
  // The own bids on linked securities, with the linked row's bid.
  struct TOwnBid {
    uint32_t key;
    std::string asset;
    std::string rowBid;
    std::string price;
  };
  std::vector<TOwnBid> own;
  TOrderClientDList& orders = *setup.client.GetOrderDList();
  for (int i = 0; i < orders.Count(); ++i) {
    const TOrder& order = *orders.Item(i);
    if (order.OperatorDLSUserId != kOwnUser || !order.IsBid || !order.IsLive) continue;
    const int row = static_cast<int>(order.SecurityId);
    own.push_back({order.OrderId, Label(row), setup.form->Cell(2, row), order.OrderPrice});
  }
  if (fullGrid < kLinkedRows || own.empty() || own.front().rowBid.empty()) {
    return Fail(state, "no linked grid with own bids");
  }
  std::vector<double> times;
  size_t next = 0;
  int64_t shortPaints = 0;
  int64_t wrongMarks = 0;
  for (auto _ : state) {
    TOwnBid* changed = nullptr;
    if (orderChanges) {
      changed = &own[next++ % own.size()];
      TOrder* order = orders.FindElem(changed->key);
      order->OrderPrice = order->OrderPrice != changed->rowBid ? changed->rowBid : changed->price;
      setup.client.Updated(*order);
    }
    const int64_t before = counter->cells;
    const auto start = TClock::now();
    viewport.repaint();
    const auto took = TClock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    times.push_back(Ms(took));
    shortPaints += counter->cells - before != fullGrid;
    if (changed != nullptr) {
      // The row's bid differs while none of the user's bids on the security stands at it.
      const bool differs = std::none_of(own.begin(), own.end(), [&](const TOwnBid& bid) {
        return bid.asset == changed->asset && orders.FindElem(bid.key)->OrderPrice == bid.rowBid;
      });
      wrongMarks +=
          setup.form->DiffersFromOwnOrder(changed->asset, changed->rowBid, false, "") != differs;
    }
  }
  if (shortPaints > 0 || wrongMarks > 0) {
    return Fail(state, std::to_string(shortPaints) + " paints of fewer than " +
                           std::to_string(fullGrid) + " cells, " + std::to_string(wrongMarks) +
                           " own-order changes not shown");
  }
  Report(state, times);
  state.counters["cells_per_paint"] = static_cast<double>(fullGrid);
  state.counters["own_bids"] = static_cast<double>(own.size());
}
BENCHMARK(BM_LinkedGridPaint)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("order_change")
    ->Iterations(SmokeOr(3, 200))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// What is wrong with what the last import sent, or nothing: the block's value of row r and column
// c ("<100r + c>.5") is the price of indicative (r - 1) * kMatrix + c, which holds it already when
// its key is odd; so one update for each even key with that price, nothing added or deleted.
std::string MatrixImportFault(const TTestBrokerClient& client) {
  std::map<uint32_t, std::string> expected;
  for (int r = 1; r <= kMatrix; ++r) {
    for (int c = 1; c <= kMatrix; ++c) {
      const auto key = static_cast<uint32_t>((r - 1) * kMatrix + c);
      if (key % 2 == 0) expected[key] = std::to_string(r * 100 + c) + ".5";
    }
  }
  std::map<uint32_t, std::string> updated;
  for (const TSentChange& change : SentChanges(client)) {
    if (change.MsgId != kMsgUpdateDListElems || change.ClassId != TIndicative::kClassId) {
      return "a change other than an indicative's update was sent";
    }
    updated[change.Key] = change.As<TIndicative>().PriceStr;
  }
  if (updated == expected) return {};
  const auto [wrong, unused] =
      std::mismatch(updated.begin(), updated.end(), expected.begin(), expected.end());
  return std::to_string(updated.size()) + " indicatives updated where " +
         std::to_string(expected.size()) + " belong, the first wrong " +
         (wrong != updated.end() ? std::to_string(wrong->first) + " at " + wrong->second
                                 : std::string("none"));
}

void BM_MatrixImport(benchmark::State& state) {
  TLinkSession session;
  TTestBrokerClient& client = session.client;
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
    if (!result.Ok) {
      UnregisterLinkService("excel");
      return Fail(state, result.ErrorText);
    }
    requests = result.Requests;
  }
  UnregisterLinkService("excel");
  if (const std::string fault = MatrixImportFault(client); !fault.empty()) {
    return Fail(state, fault);
  }
  std::sort(times.begin(), times.end());
  state.counters["requests"] = requests;
  state.counters["pauses_of_500ms"] = requests / options.PaceEvery;
  state.counters["median_ms"] = times[times.size() / 2];
}
BENCHMARK(BM_MatrixImport)->Iterations(SmokeOr(2, 10))->Unit(benchmark::kMillisecond);

// ---- Requests through a link peer in its own process ------------------------------------------

constexpr int kLinkRowCounts[] = {10, 100, 1000};

// The peers and their documents: a TSV sheet for the stand-in, a flat Calc document for calc-link
// (started once, its office's start being slow), each of 1000 rows of five cells.
struct TLinkPeers {
  QTemporaryDir folder;
  std::unique_ptr<TSheetPeerProcess> sheetPeer;
  std::unique_ptr<TCalcLinkProcess> calcLink;
  std::string calcUnavailable;

  TLinkPeers() {
    setenv("XDG_RUNTIME_DIR", folder.path().toStdString().c_str(), 1);
    const std::string sheets = folder.path().toStdString() + "/sheets";
    QDir().mkpath(QString::fromStdString(sheets));
    std::ofstream tsv(sheets + "/Prices.tsv", std::ios::binary);
    std::string fods;
    for (int r = 1; r <= 1000; ++r) {
      const std::string bid = std::to_string(95 + r % 7) + ".5";
      const std::string ask = std::to_string(110 + r % 5) + ".25";
      tsv << Label(r) << "\t" << bid << "\t5\t" << ask << "\t10\n";
      fods += "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>" +
              Label(r) + "</text:p></table:table-cell>";
      for (const std::string& value : {bid, std::string("5"), ask, std::string("10")}) {
        fods += "<table:table-cell office:value-type=\"float\" office:value=\"" + value + "\"/>";
      }
      fods += "</table:table-row>";
    }
    tsv.close();
    std::ofstream calc(sheets + "/calcprices.fods", std::ios::binary);
    calc << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document "
            "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
            "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
            "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
            "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:body>"
            "<office:spreadsheet><table:table table:name=\"Sheet1\">"
         << fods << "</table:table></office:spreadsheet></office:body></office:document>\n";
    calc.close();
    sheetPeer = std::make_unique<TSheetPeerProcess>(sheets, "excel");
    calcUnavailable = TCalcLinkProcess::Unavailable();
  }

  // calc-link starts on first use: its office takes long to start.
  bool StartCalcLink() {
    if (!calcUnavailable.empty()) return false;
    if (!calcLink) {
      calcLink = std::make_unique<TCalcLinkProcess>(
          std::vector<std::string>{folder.path().toStdString() + "/sheets/calcprices.fods"}, 1000,
          "calcexcel");
    }
    return true;
  }
};

TLinkPeers& Peers() {
  static TLinkPeers peers;
  return peers;
}

// The stand-in serves "excel", calc-link "calcexcel", each on its own socket.
std::string PeerService(bool calc) { return calc ? "calcexcel" : "excel"; }

// False (the benchmark skipped) where the peer state asks for cannot run here.
bool PeerReady(benchmark::State& state) {
  TLinkPeers& peers = Peers();
  if (state.range(0) != 0 && !peers.StartCalcLink()) {
    state.SkipWithError(("no LibreOffice: " + peers.calcUnavailable).c_str());
    return false;
  }
  return true;
}

void BM_LinkRequest(benchmark::State& state) {
  const bool calc = state.range(0) != 0;
  const int rows = static_cast<int>(state.range(1));
  if (!PeerReady(state)) return;
  TLinkConversation link;
  std::string error;
  if (!link.Open(PeerService(calc), calc ? "calcprices" : "Prices", &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string item = "R1C1:R" + std::to_string(rows) + "C5";
  std::vector<double> times;
  for (auto _ : state) {
    const auto start = TClock::now();
    const std::string text = link.Request(item, 30s, &error);
    const auto took = TClock::now() - start;
    if (std::count(text.begin(), text.end(), '\n') != rows) state.SkipWithError(error.c_str());
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    times.push_back(Ms(took));
  }
  Report(state, times);
}

void LinkArgs(benchmark::internal::Benchmark* b) {
  for (const int calc : {0, 1}) {
    for (const int rows : kLinkRowCounts) b->Args({calc, rows});
  }
  b->ArgNames({"calc", "rows"});
}
BENCHMARK(BM_LinkRequest)
    ->Apply(LinkArgs)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Spins the event loop until done or timeout; true when done. Keeps the longest pass in longestMs.
bool PassUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout,
               double& longestMs) {
  const auto start = TClock::now();
  while (!done()) {
    if (TClock::now() - start > timeout) return false;
    const auto pass = TClock::now();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    longestMs = std::max(longestMs, Ms(TClock::now() - pass));
  }
  return true;
}

void BM_WindowPoll(benchmark::State& state) {
  const bool calc = state.range(0) != 0;
  const int rows = static_cast<int>(state.range(1));
  if (!PeerReady(state)) return;
  TLinkSession session;
  {
    TExcelLink form;
    form.show();
    CopyLink({PeerService(calc), calc ? "calcprices" : "Prices",
              "R1C1:R" + std::to_string(rows) + "C5"});
    form.btnPasteLinkClick();
    if (!form.IsConnected()) {
      state.SkipWithError("the link did not open");
    } else {
      std::vector<double> polls;
      std::vector<double> blocks;
      // Every poll's answer holds the linked rows.
      int64_t answers = 0;
      const auto answered = form.ExcelDDE.OnAnswer;
      form.ExcelDDE.OnAnswer = [&](const std::string& item, const std::optional<std::string>& text,
                                   const std::string& error) {
        answers += text && std::count(text->begin(), text->end(), '\n') == rows;
        answered(item, text, error);
      };
      for (auto _ : state) {
        form.DDEWatch->stop();
        const auto start = TClock::now();
        form.DDEWatchTimer();
        double longest = Ms(TClock::now() - start);
        if (!PassUntil([&] { return form.ExcelDDE.Unanswered() == 0; }, 30s, longest)) {
          Fail(state, "a poll was not answered within 30 s");
          return;
        }
        const auto took = TClock::now() - start;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        polls.push_back(Ms(took));
        blocks.push_back(longest);
      }
      form.ExcelDDE.OnAnswer = answered;
      if (answers != state.iterations() || form.Cell(1, rows) != Label(rows)) {
        Fail(state, std::to_string(answers) + " of " + std::to_string(state.iterations()) +
                        " polls answered " + std::to_string(rows) + " rows; the last row reads \"" +
                        form.Cell(1, rows) + "\"");
        return;
      }
      Report(state, polls);
      std::sort(blocks.begin(), blocks.end());
      state.counters["gui_block_median_ms"] = blocks[blocks.size() / 2];
      state.counters["gui_block_max_ms"] = blocks.back();
    }
  }
}
BENCHMARK(BM_WindowPoll)
    ->Apply(LinkArgs)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A sheet that stops answering (SIGSTOP) while the Excel Link window polls 1000 rows of it every
// second with a time-out of 3 s: how long after the stop the window says so, and how long the GUI
// thread is held meanwhile, by its longest pass and by the longest gap between the ticks of a
// one-second clock such as the main window's. Each iteration starts with no request out and ends
// with the sheet continued (SIGCONT) and found again.
void BM_StoppedSheet(benchmark::State& state) {
  const bool calc = state.range(0) != 0;
  if (!PeerReady(state)) return;
  TLinkPeers& peers = Peers();
  TListServerProcess& peer = calc ? static_cast<TListServerProcess&>(*peers.calcLink)
                                  : static_cast<TListServerProcess&>(*peers.sheetPeer);
  TLinkSession session;
  {
    TExcelLink form;
    form.show();
    form.RequestTimeout = 3s;
    form.RetryInterval = 1s;
    CopyLink({PeerService(calc), calc ? "calcprices" : "Prices", "R1C1:R1000C5"});
    form.btnPasteLinkClick();
    if (!form.IsConnected()) {
      state.SkipWithError("the link did not open");
      return;
    }
    std::vector<double> said, blocks, clockGaps;
    std::string fault;
    double unused = 0;
    // A fault ends the run at once, with the sheet continued for the benchmarks after this one.
    for (auto _ : state) {
      if (!PassUntil([&] { return form.IsConnected() && form.ExcelDDE.Unanswered() == 0; }, 30s,
                     unused)) {
        fault = "the link did not settle before the stop";
        Fail(state, fault);
        break;
      }
      auto lastTick = TClock::now();
      double clockGap = 0;
      QTimer clock;
      clock.setInterval(1000);
      QObject::connect(&clock, &QTimer::timeout, [&] {
        clockGap = std::max(clockGap, Ms(TClock::now() - lastTick));
        lastTick = TClock::now();
      });
      clock.start();
      peer.Signal(SIGSTOP);
      const auto start = TClock::now();
      double longest = 0;
      const bool lost = PassUntil([&] { return !form.IsConnected(); }, 30s, longest);
      const auto took = TClock::now() - start;
      clockGap = std::max(clockGap, Ms(TClock::now() - lastTick));
      const std::string shown = form.lblExcelConn->text().toStdString();
      peer.Signal(SIGCONT);
      if (!lost || shown != "Excel Not Connected") {
        fault = "the stopped sheet was not said within 30 s; the window read \"" + shown + "\"";
        Fail(state, fault);
        break;
      }
      if (!PassUntil([&] { return form.IsConnected(); }, 30s, unused)) {
        fault = "the continued sheet was not found again within 30 s";
        Fail(state, fault);
        break;
      }
      state.SetIterationTime(std::chrono::duration<double>(took).count());
      said.push_back(Ms(took));
      blocks.push_back(longest);
      clockGaps.push_back(clockGap);
    }
    if (!fault.empty()) {
      return;
    }
    std::sort(said.begin(), said.end());
    state.counters["said_median_ms"] = said[said.size() / 2];
    state.counters["said_max_ms"] = said.back();
    state.counters["gui_block_max_ms"] = *std::max_element(blocks.begin(), blocks.end());
    state.counters["clock_gap_max_ms"] = *std::max_element(clockGaps.begin(), clockGaps.end());
  }
}
BENCHMARK(BM_StoppedSheet)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("calc")
    ->Iterations(SmokeOr(1, 5))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  RegisterFrameworkClasses();
  RegisterBrokerClasses();
  return RunBenchmarks(argc, argv);
}
