// The trader window's grid under load, offscreen at 1920x1080 with every column shown: 1000
// instruments in 20 expanded groups, 5000 orders, a tenth of the market views flashing. Figures:
// FillGrid per Filter (the securities shown checked against the market); a full repaint of the
// grid (every cell of its window painted) beside its floor, the same cells' texts drawn with one
// drawText each on an image, in the same rounds; 10 000 market-view changes a second for 10 s fed
// through the client's own dispatch (wrapped notices, as the server sends them), the grid's paints
// left to the event loop to coalesce and a full repaint timed every 50 ms (p50/p99), on a Filter 0
// tab and on a Filter 1 tab (which refills: markets taken away and given back); the flash tick;
// the time from a change sent by a second client over loopback, plain and TLS, to the changed cell
// painted in the first client's window; a bid typed into the grid, from the cell's selection to
// the request sent; and the list server's trading ticker, order entered to painted.

#include <QApplication>
#include <QEventLoop>
#include <QImage>
#include <QLineEdit>
#include <QPaintEngine>
#include <QPainter>
#include <QPicture>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <tuple>

#include "bench/BenchMain.h"
#include "broker/Registration.h"
#include "desktop/MainServices.h"
#include "desktop/ShownText.h"
#include "framework/protocol/DListDefsSubscription.h"
#include "framework/protocol/PasswordDigest.h"
#include "framework/protocol/Registration.h"
#include "platform/WinText.h"
#include "tests/broker/BrokerEndToEnd.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/ListServerProcess.h"
#include "tests/testsupport/TestCa.h"
#include "trader/traderwindow/TraderClientFm.h"

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr int kGroups = 20;
constexpr int kInstruments = 1000;
constexpr int kOrders = 5000;
constexpr int kFlashEvery = 10;  // one view in ten flashes: 100 of 1000
constexpr uint32_t kFirstSecurity = 1001;
constexpr uint32_t kOwnUser = 5;  // TTestBrokerClient::LogOn's user
constexpr uint32_t kOwnAccount = 7;
constexpr uint32_t kOtherAccount = 8;
constexpr int kFloodRate = 10000;  // market-view changes a second
// One change in this many takes a market away or gives it back on the refilling tab.
constexpr int kToggleEvery = 100;
constexpr auto kFloodTime = 10s;
// How often the flood is interrupted by a timed full repaint of the grid.
constexpr auto kRepaintEvery = 50ms;
constexpr int kLatencyRounds = 300;
constexpr TDateTime kSecond = 1.0 / (24 * 60 * 60);

double Ms(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }
double Us(TClock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

// The CPU time the calling thread has used.
double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double Percentile(std::vector<double> v, int p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, v.size() * static_cast<size_t>(p) / 100)];
}

// ---- The market ---------------------------------------------------------------------------------

// Every record the grid shows; the same for the window fed directly and for the list server.
struct TMarket {
  std::vector<std::unique_ptr<TInstrumentGroup>> groups;
  std::vector<std::unique_ptr<TSecurityDefinition>> definitions;
  std::vector<std::unique_ptr<TSecurityMarketView>> views;
  std::vector<std::unique_ptr<TOrder>> orders;
  std::vector<std::unique_ptr<TTradingAccount>> accounts;
};

std::string Price(int hundredths) {
  return std::to_string(hundredths / 100) + "." + std::to_string(hundredths % 100 / 10) +
         std::to_string(hundredths % 10);
}

// What Price wrote, back in hundredths.
int Hundredths(std::string price) {
  std::erase(price, '.');
  int value = 0;
  std::from_chars(price.data(), price.data() + price.size(), value);
  return value;
}

// A quarter of the views show no market (Filter 1 leaves them out), the others another desk's
// bid and offer, every tenth flashing on one side. A tenth of the orders are the own account's,
// seven in ten of all live.
TMarket MakeMarket() {
  TMarket m;
  for (uint32_t g = 1; g <= kGroups; ++g) {
    auto group = std::make_unique<TInstrumentGroup>();
    group->GroupId = g;
    group->Description = "Group " + std::to_string(g);
    m.groups.push_back(std::move(group));
  }
  m.accounts.push_back(Account(kOwnAccount));
  m.accounts.push_back(Account(kOtherAccount));
  static const char* const kTerms[] = {"1Y", "3Y", "5Y", "7Y", "10Y"};
  for (int i = 0; i < kInstruments; ++i) {
    const uint32_t id = kFirstSecurity + static_cast<uint32_t>(i);
    const std::string board = "NAME" + std::to_string(i / 5) + " " + kTerms[i % 5];
    auto def = Definition(id, board, 0, 1 + static_cast<uint32_t>(i % kGroups));
    def->Term = kTerms[i % 5];
    m.definitions.push_back(std::move(def));

    auto view = MarketView(id, "", "");
    view->BoardLabel = board;
    if (i % 4 != 3) {
      const int bid = 5000 + (i * 37) % 9000;
      view->BidPriceStr = Price(bid);
      view->OfrPriceStr = Price(bid + 25);
      view->BidSizeStr = i % 3 == 0 ? "5" : "10";
      view->OfrSizeStr = "10";
      view->BidAcctID = view->OfrAcctID = kOtherAccount;
    } else {
      view->LastTradePrice = Price(6000 + i);
    }
    if (i % kFlashEvery == 0)
      (i / kFlashEvery % 2 == 0 ? view->IsBidFlashing : view->IsOfrFlashing) = true;
    m.views.push_back(std::move(view));
  }
  std::mt19937 random(1);
  for (int i = 0; i < kOrders; ++i) {
    auto order = std::make_unique<TOrder>();
    order->OrderId = 1 + static_cast<uint32_t>(i);
    order->SecurityId = kFirstSecurity + random() % kInstruments;
    order->IsBid = random() % 2 == 0;
    order->IsLive = random() % 10 < 7;
    order->OnBehalfOfAccountId = random() % 10 == 0 ? kOwnAccount : kOtherAccount;
    order->OrderPrice = Price(5000 + static_cast<int>(random() % 9000));
    order->OrderCurrentAmount = random() % 2 == 0 ? "10" : "3";
    m.orders.push_back(std::move(order));
  }
  return m;
}

std::string Look(bool bold, bool flash, int fontColor, int background) {
  return "DejaVu Sans,9," + std::string(bold ? "1" : "0") + ",0," + (flash ? "1" : "0") + "," +
         std::to_string(fontColor) + "," + std::to_string(background);
}

// No definition names a default amount: every security trades the grid's default of 10.
const std::string kDefaultAmount = "10";

bool IsBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// What a market price cell shows of a view, by the grid's rule: the side's price, behind "* " (bid)
// or before " *" (offer) when its size is not the default amount; without a price the side's last
// price, else the last trade.
QString ShownMarketPrice(const TSecurityMarketView& view, bool isBid) {
  const std::string& price = isBid ? view.BidPriceStr : view.OfrPriceStr;
  const std::string& size = isBid ? view.BidSizeStr : view.OfrSizeStr;
  const std::string& last = isBid ? view.LastBidPrice : view.LastOfrPrice;
  std::string text;
  if (!IsBlank(price)) {
    text = size == kDefaultAmount ? price : isBid ? "* " + price : price + " *";
  } else {
    text = !IsBlank(last) ? last : view.LastTradePrice;
  }
  return QString::fromStdString(text);
}

// A tab of every group, expanded, with every column and a look for every state.
std::unique_ptr<TClientTabSettings> Tab(const std::string& name, int filter) {
  auto tab = std::make_unique<TClientTabSettings>();
  tab->Name = name;
  for (int g = 1; g <= kGroups; ++g) {
    tab->GroupIDString += (g > 1 ? ",-" : "-") + std::to_string(g);
  }
  tab->Filter = filter;
  tab->Order1 = "Board Label";
  tab->ShowMarket = tab->ShowBlotter = tab->ShowAmounts = true;
  tab->ShowHeaders = tab->Stripe = true;
  tab->FontGrpName = Look(true, false, 0, 0xC0C0C0);
  tab->FontInstName = tab->FontDflMktAmt = Look(false, false, 0, 0xF0FBFF);
  tab->FontOldMktAmt = tab->FontOldMktPrc = Look(false, false, 0x808080, 0xF0FBFF);
  tab->FontNewMktAmt = tab->FontNewMktPrc = Look(true, false, 0x0000FF, 0xF0FBFF);
  tab->FontDflMktPrc = Look(true, false, 0x800000, 0xF0FBFF);
  tab->FontTrdMktAmt = tab->FontTrdMktPrc = Look(true, true, 0xFFFFFF, 0x008000);
  tab->FontOldBltAmt = tab->FontOldBltPrc = Look(false, false, 0x808080, 0xE0FFFF);
  tab->FontDflBltAmt = tab->FontDflBltPrc = tab->FontNewBltAmt = tab->FontNewBltPrc =
      tab->FontTrdBltAmt = tab->FontTrdBltPrc = Look(true, false, 0x000080, 0xE0FFFF);
  return tab;
}

std::unique_ptr<TUserInfo> Trader(uint32_t id, const std::string& name) {
  auto user = UserRecord(id, true, false, kOwnAccount);
  user->UserName = name;
  return user;
}

// ---- The window ---------------------------------------------------------------------------------

class TServices : public TMainServices {
 public:
  TBrokerAppClient* client = nullptr;
  TBrokerAppClient* Client() override { return client; }
  QWidget* MainWindow() override { return nullptr; }
  void SetFormPos(QWidget&, const std::string&) override {}
  void SaveFormPos(QWidget&, const std::string&) override {}
  void Log(const std::string&) override {}
  uint32_t AccountIDFromUserID(uint32_t) override { return 0; }
};

// A paint device that keeps the texts drawn on it: the characters of every text item its painter
// draws, one after another; everything else it draws is dropped. An image of one pixel at the
// resolution of the device it stands in for, so that fonts are laid out as they are there.
class TTextRecorder : public QImage {
 public:
  explicit TTextRecorder(const QPaintDevice& like) : QImage(1, 1, Format_ARGB32_Premultiplied) {
    constexpr double kMetresPerInch = 0.0254;
    setDotsPerMeterX(qRound(like.logicalDpiX() / kMetresPerInch));
    setDotsPerMeterY(qRound(like.logicalDpiY() / kMetresPerInch));
  }
  QPaintEngine* paintEngine() const override { return &engine_; }
  const QString& Texts() const { return engine_.texts; }

 private:
  class TEngine : public QPaintEngine {
   public:
    TEngine() : QPaintEngine(AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawTextItem(const QPointF&, const QTextItem& item) override { texts += item.text(); }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override {
    }
    void drawRects(const QRectF*, int) override {}
    void drawLines(const QLineF*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawPath(const QPainterPath&) override {}
    void drawPoints(const QPointF*, int) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    Type type() const override { return User; }
    QString texts;
  };
  mutable TEngine engine_;
};

// Watches the grid without changing what it paints: counts the viewport's paint events and the
// cells painted (each through the window's own delegate), and tells of each cell painted. A cell
// that Records asks for is painted once into a picture, which is played onto the grid and read
// for the texts it draws: OnCellDrawn is told what the grid was given, not a text worked out again.
class TPaintProbe : public QStyledItemDelegate {
 public:
  explicit TPaintProbe(QTableView& grid)
      : QStyledItemDelegate(&grid), viewport_(grid.viewport()), inner_(grid.itemDelegate()) {
    grid.setItemDelegate(this);
    grid.viewport()->installEventFilter(this);
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    if (Records && OnCellDrawn && Records(index)) {
      QPicture picture;
      {
        QPainter recording(&picture);
        inner_->paint(&recording, option, index);
      }
      painter->drawPicture(0, 0, picture);
      ++cells;
      if (OnCellPainted) OnCellPainted(index);
      TTextRecorder recorder(*viewport_);
      {
        QPainter reading(&recorder);
        reading.drawPicture(0, 0, picture);
      }
      OnCellDrawn(index, recorder.Texts());
      return;
    }
    inner_->paint(painter, option, index);
    ++cells;
    if (OnCellPainted) OnCellPainted(index);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The grid is not asked: the viewport's last events come while the grid is being destroyed.
    if (watched == viewport_ && event->type() == QEvent::Paint) ++paints;
    return false;
  }

  mutable int64_t cells = 0;
  int64_t paints = 0;
  std::function<void(const QModelIndex&)> OnCellPainted;
  // Whether to read the texts the cell draws, asked before it is painted.
  std::function<bool(const QModelIndex&)> Records;
  // Told the texts a cell Records asked for drew, as it is painted.
  std::function<void(const QModelIndex&, const QString&)> OnCellDrawn;

 private:
  const QWidget* viewport_;
  QAbstractItemDelegate* inner_;
};

// A trader window over client at 1920x1080, tabs "All" (Filter 0), "Market" (1) and "Mine" (2).
struct TWindow {
  TServices services;
  std::unique_ptr<TTraderClientForm> form;
  TPaintProbe* probe = nullptr;
  TDateTime now = Now();

  explicit TWindow(TBrokerAppClient& client) {
    services.client = &client;
    SetMainServices(&services);
    form = std::make_unique<TTraderClientForm>();
    form->AddTab(Tab("All", 0));
    form->AddTab(Tab("Market", 1));
    form->AddTab(Tab("Mine", 2));
    form->resize(1920, 1080);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) qFatal("the trader window was not shown");
    probe = new TPaintProbe(*form->sg);
    Select(0);
  }
  ~TWindow() {
    form.reset();
    SetMainServices(nullptr);
  }
  TWindow(const TWindow&) = delete;
  TWindow& operator=(const TWindow&) = delete;

  void Select(int tab) {
    form->TabControl1->setCurrentIndex(tab);
    form->sg->horizontalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
  }
  int SecuritiesShown() const { return static_cast<int>(form->Layout().FirstRows.size()); }
  // The security rows whose cell of kind lies wholly in the grid's window.
  std::vector<uint32_t> VisibleSecurities(TGridCellKind kind) const {
    std::vector<uint32_t> ids;
    const QRect window = form->sg->viewport()->rect();
    for (const auto& [id, pos] : form->Layout().FirstRows) {
      const TGridCellPos cell = form->Layout().FindSecurityCell(id, kind);
      const QModelIndex index = form->sg->model()->index(cell.Row, cell.Col);
      if (window.contains(form->sg->visualRect(index))) ids.push_back(id);
    }
    return ids;
  }
};

// The window fed directly through the client's dispatch, made once for the benchmarks below.
struct TLocalGrid {
  TMarket market = MakeMarket();
  TTestBrokerClient client;
  std::unique_ptr<TWindow> window;

  TLocalGrid() {
    client.LogOn();
    for (int i = 0; i < kBrokerDListCount; ++i) client.GetBrokerDList(i)->SetLoaded(1);
    client.AllowTrading = true;
    client.MarketState = 1;
    client.Added(*Trader(kOwnUser, "tina"));
    for (const auto& r : market.accounts) client.Added(*r);
    for (const auto& r : market.groups) client.Added(*r);
    for (const auto& r : market.definitions) client.Added(*r);
    for (const auto& r : market.views) client.Added(*r);
    for (const auto& r : market.orders) client.Added(*r);
    window = std::make_unique<TWindow>(client);
  }
};

std::unique_ptr<TLocalGrid> localGrid;

TLocalGrid& LocalGrid() {
  if (!localGrid) localGrid = std::make_unique<TLocalGrid>();
  return *localGrid;
}

// ---- FillGrid and a full repaint -------------------------------------------------------------

// The securities a tab of filter shows, from the market itself: all of them; those with a
// market (a bid or offer size); those with a live order of the own account.
size_t SecuritiesPassing(const TMarket& market, int filter) {
  std::set<uint32_t> ids;
  for (const auto& view : market.views) {
    if (filter != 1 || !view->BidSizeStr.empty() || !view->OfrSizeStr.empty()) {
      ids.insert(view->SecurityId);
    }
  }
  if (filter != 2) return ids.size();
  std::set<uint32_t> own;
  for (const auto& order : market.orders) {
    if (order->IsLive && order->OnBehalfOfAccountId == kOwnAccount) own.insert(order->SecurityId);
  }
  return own.size();
}

void BM_FillGrid(benchmark::State& state) {
  TLocalGrid& grid = LocalGrid();
  TWindow& w = *grid.window;
  const int filter = static_cast<int>(state.range(0));
  w.Select(filter);
  const size_t expected = SecuritiesPassing(grid.market, filter);
  std::vector<double> times;
  int64_t wrongFills = 0;
  for (auto _ : state) {
    const auto start = TClock::now();
    w.form->FillGrid(true);
    const auto took = TClock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    times.push_back(Ms(took));
    wrongFills += static_cast<size_t>(w.SecuritiesShown()) != expected;
    // The repaint the fill asks for, outside the figure.
    QCoreApplication::processEvents();
  }
  if (wrongFills > 0 || expected == 0) {
    return Fail(state, std::to_string(wrongFills) + " fills showed " +
                           std::to_string(w.SecuritiesShown()) + " securities, not " +
                           std::to_string(expected));
  }
  state.counters["securities"] = w.SecuritiesShown();
  state.counters["columns"] = w.form->Layout().ColCount;
  state.counters["rows"] = w.form->Layout().RowCount;
  state.counters["median_ms"] = Percentile(times, 50);
  state.counters["p99_ms"] = Percentile(times, 99);
}
BENCHMARK(BM_FillGrid)
    ->ArgName("Filter")
    ->DenseRange(0, 2)
    ->Iterations(SmokeOr(2, 100))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The cells of the grid's window: every cell the viewport shows, wholly or in part.
std::vector<QModelIndex> CellsInWindow(QTableView& grid) {
  const QRect window = grid.viewport()->rect();
  const QAbstractItemModel& model = *grid.model();
  const int firstCol = std::max(grid.columnAt(window.left()), 0);
  int lastCol = grid.columnAt(window.right());
  if (lastCol < 0) lastCol = model.columnCount() - 1;
  const int firstRow = std::max(grid.rowAt(window.top()), 0);
  int lastRow = grid.rowAt(window.bottom());
  if (lastRow < 0) lastRow = model.rowCount() - 1;
  std::vector<QModelIndex> cells;
  for (int col = firstCol; col <= lastCol; ++col) {
    for (int row = firstRow; row <= lastRow; ++row) cells.push_back(model.index(row, col));
  }
  return cells;
}

// A full repaint of the grid, every cell of its window painted through the window's sgDrawCell;
// and in the same rounds the floor: the same cells' texts, one drawText each in the grid's font,
// on an image of the viewport's size. Fails unless every repaint painted every cell of the window
// and, in one more, the group names, board labels, market sizes and prices painted are those of
// the benchmark's own records.
void BM_FullRepaint(benchmark::State& state) {
  TWindow& w = *LocalGrid().window;
  w.Select(0);
  QTableView& grid = *w.form->sg;
  const std::vector<QModelIndex> cells = CellsInWindow(grid);
  struct TFloorCell {
    QRect rect;
    QString text;
  };
  std::vector<TFloorCell> floorCells;
  for (const QModelIndex& index : cells) {
    floorCells.push_back({grid.visualRect(index),
                          FromCp1252(w.form->CellTextAt(index.column(), index.row()))});
  }
  QImage image(grid.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  std::vector<double> times, floors;
  int64_t wrongPaints = 0;
  for (auto _ : state) {
    const int64_t before = w.probe->cells;
    const auto start = TClock::now();
    grid.viewport()->repaint();
    const auto took = TClock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    times.push_back(Ms(took));
    wrongPaints += w.probe->cells - before != static_cast<int64_t>(cells.size());
    const auto floorStart = TClock::now();
    {
      QPainter painter(&image);
      painter.setFont(grid.font());
      for (const TFloorCell& cell : floorCells) {
        painter.drawText(cell.rect, Qt::AlignLeft | Qt::AlignVCenter, cell.text);
      }
    }
    floors.push_back(Ms(TClock::now() - floorStart));
  }
  if (wrongPaints > 0 || cells.empty()) {
    return Fail(state, std::to_string(wrongPaints) + " repaints did not paint the " +
                           std::to_string(cells.size()) + " cells of the window");
  }
  // One more repaint, outside the figures: the texts its cells drew against the benchmark's
  // own records (the group names, the securities' board labels, market sizes and prices).
  const TMarket& market = LocalGrid().market;
  std::map<uint32_t, const TInstrumentGroup*> groups;
  for (const auto& g : market.groups) groups[g->GroupId] = g.get();
  std::map<uint32_t, const TSecurityDefinition*> definitions;
  for (const auto& d : market.definitions) definitions[d->SecurityId] = d.get();
  std::map<uint32_t, const TSecurityMarketView*> views;
  for (const auto& v : market.views) views[v->SecurityId] = v.get();
  int64_t textsChecked = 0;
  int64_t wrongTexts = 0;
  std::string firstWrong;
  w.probe->Records = [](const QModelIndex&) { return true; };
  w.probe->OnCellDrawn = [&](const QModelIndex& index, const QString& painted) {
    const TGridCellDescriptor& d = w.form->Layout().At(index.column(), index.row());
    std::optional<QString> expected;
    if (d.RowKind == rkGroup && d.CellKind == ckName && groups.contains(d.GroupId)) {
      expected = QString::fromStdString("- " + groups[d.GroupId]->Description);
    } else if (d.RowKind == rkSecurity && views.contains(d.SecurityId) &&
               definitions.contains(d.SecurityId)) {
      const TSecurityMarketView& view = *views[d.SecurityId];
      switch (d.CellKind) {
        case ckName:
          expected = QString::fromStdString(definitions[d.SecurityId]->BoardLabel);
          break;
        case ckMktBidAmt:
          expected = QString::fromStdString(view.BidSizeStr);
          break;
        case ckMktOfrAmt:
          expected = QString::fromStdString(view.OfrSizeStr);
          break;
        case ckMktBidPrc:
        case ckMktOfrPrc:
          expected = ShownMarketPrice(view, d.CellKind == ckMktBidPrc);
          break;
        default:
          break;
      }
    }
    if (!expected) return;
    ++textsChecked;
    if (painted != *expected && wrongTexts++ == 0) {
      firstWrong =
          "\"" + painted.toStdString() + "\" where \"" + expected->toStdString() + "\" belongs";
    }
  };
  grid.viewport()->repaint();
  w.probe->Records = nullptr;
  w.probe->OnCellDrawn = nullptr;
  if (textsChecked == 0 || wrongTexts > 0) {
    return Fail(state, std::to_string(wrongTexts) + " of " + std::to_string(textsChecked) +
                           " cells painted a wrong text, the first " + firstWrong);
  }
  const double under = static_cast<double>(
      std::count_if(times.begin(), times.end(), [](double ms) { return ms < 16; }));
  state.counters["cells_per_paint"] = static_cast<double>(cells.size());
  state.counters["texts_checked"] = static_cast<double>(textsChecked);
  state.counters["median_ms"] = Percentile(times, 50);
  state.counters["p99_ms"] = Percentile(times, 99);
  state.counters["max_ms"] = *std::max_element(times.begin(), times.end());
  state.counters["under_16ms"] = under / static_cast<double>(times.size());
  state.counters["floor_median_ms"] = Percentile(floors, 50);
  state.counters["to_floor"] = Percentile(times, 50) / Percentile(floors, 50);
}
BENCHMARK(BM_FullRepaint)
    ->Iterations(SmokeOr(3, 200))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- The flood ----------------------------------------------------------------------------------

// What one paced run saw: changes fed, seconds taken, event-loop passes, the longest pass and
// those over a frame (16 ms).
struct TPacedRun {
  int64_t fed = 0;
  double seconds = 0;
  int64_t passes = 0;
  int64_t passesOverFrame = 0;
  double longestPass = 0;
};

// Feeds rate changes a second for length through feed(index), from a zero-interval timer, so the
// gap between two of its runs is one pass of the event loop. Millions of passes: only their
// count, the longest and those over a frame are kept. With instruments, the time the caller's own
// measurements took (a running total they add to) is left out of the passes they fell in.
template <class TLength>
TPacedRun RunPaced(TLength length, int rate, const std::function<void(int64_t index)>& feed,
                   const TClock::duration* instruments = nullptr) {
  TPacedRun r;
  QEventLoop loop;
  QTimer feeder;
  feeder.setInterval(0);
  const auto start = TClock::now();
  auto lastRun = start;
  TClock::duration instrumentsAtLastRun =
      instruments != nullptr ? *instruments : TClock::duration{};
  QObject::connect(&feeder, &QTimer::timeout, [&] {
    const auto run = TClock::now();
    const TClock::duration measuring =
        instruments != nullptr ? *instruments - instrumentsAtLastRun : TClock::duration{};
    if (instruments != nullptr) instrumentsAtLastRun = *instruments;
    const double pass = Ms(run - lastRun - measuring);
    ++r.passes;
    r.passesOverFrame += pass >= 16;
    r.longestPass = std::max(r.longestPass, pass);
    lastRun = run;
    if (run - start >= length) {
      loop.quit();
      return;
    }
    const auto due =
        static_cast<int64_t>(std::chrono::duration<double>(run - start).count() * rate);
    for (; r.fed < due; ++r.fed) feed(r.fed);
  });
  feeder.start();
  loop.exec();
  feeder.stop();
  r.seconds = std::chrono::duration<double>(TClock::now() - start).count();
  return r;
}

// kFloodRate changes a second for kFloodTime (1 s in a smoke run), each a view with a market moved
// by a quarter up or down (sizes and flags kept), fed as the server's notice; on the Filter 1 tab
// every kToggleEvery-th change also takes the view's market away or gives it back, so the tab
// refills (the fills are counted and must be there; the Filter 0 tab never refills). A zero timer
// runs once per pass of the event loop and feeds what is due by then, so the gap between two of
// its runs is one pass: the changes fed, the window's handling and whatever the loop did besides
// (the paints, a fill). Every kRepaintEvery a full repaint of the grid is timed (repaint_p50_ms,
// repaint_p99_ms), its time left out of the pass it falls in. The run fails unless every change fed
// reached the client's list, every timed repaint painted at least the cells of a full repaint of
// the quiet grid, the refilling tab's rows are those a fill from scratch lays out, and, at full size, no
// pass of the event loop took a frame (16 ms) or more (passes_over_16ms, longest_stall_ms).
void BM_MarketViewFlood(benchmark::State& state) {
  TLocalGrid& grid = LocalGrid();
  TWindow& w = *grid.window;
  w.Select(static_cast<int>(state.range(0)));
  // A Filter 1 tab shows the securities with a market: every kToggleEvery-th change takes a
  // view's market away or gives it back, and the tab refills.
  const bool refills = state.range(0) == 1;
  std::map<TSecurityMarketView*, std::pair<std::string, std::string>> gone;
  std::vector<TSecurityMarketView*> moving;
  for (const auto& view : grid.market.views) {
    if (!view->BidSizeStr.empty()) moving.push_back(view.get());
  }
  std::mt19937 random(7);

  // What wrapping a record costs: the server's part of every change fed below.
  TClock::duration wrapping{};
  for (int i = 0; i < 10000; ++i) {
    const TSecurityMarketView& view = *moving[random() % moving.size()];
    const auto start = TClock::now();
    auto wrapper = TDListElemWrapper::Wrap(view, grid.client.DomainId, view.ClassId(),
                                           view.GetPrimaryKeyValue());
    wrapping += TClock::now() - start;
    benchmark::DoNotOptimize(wrapper);
  }

  // Every change fed must reach the client's list.
  int64_t applied = 0;
  std::unique_ptr<TDListView> views = grid.client.GetSecurityMarketViewDList()->CreateView();
  views->OnElemUpdated = [&](TDListView*, TSerializable*) { ++applied; };
  // A full repaint of the quiet grid: the cells every repaint during the flood must paint too.
  const int64_t quietBefore = w.probe->cells;
  w.form->sg->viewport()->repaint();
  const int64_t fullScreen = w.probe->cells - quietBefore;
  for (auto _ : state) {
    const int64_t paintsBefore = w.probe->paints;
    const int64_t cellsBefore = w.probe->cells;
    TClock::duration feeding{};
    const int fillsBefore = w.form->Fills();
    applied = 0;
    // A full repaint every kRepaintEvery during the flood, timed, with the cells it painted.
    std::vector<double> repaints;
    int64_t shortRepaints = 0;
    // The timed repaints are the benchmark's own measurement, not the window's work: their time
    // is left out of the passes they fall in.
    TClock::duration repainting{};
    QTimer repainter;
    repainter.setInterval(kRepaintEvery);
    QObject::connect(&repainter, &QTimer::timeout, [&] {
      const int64_t before = w.probe->cells;
      const auto start = TClock::now();
      w.form->sg->viewport()->repaint();
      const auto took = TClock::now() - start;
      repainting += took;
      repaints.push_back(Ms(took));
      shortRepaints += w.probe->cells - before < fullScreen;
    });
    repainter.start();
    const auto floodTime = SmokeOr<std::chrono::seconds>(1s, kFloodTime);
    int64_t toggles = 0;
    const TPacedRun r = RunPaced(
        floodTime, kFloodRate,
        [&](int64_t index) {
          TSecurityMarketView& view = *moving[random() % moving.size()];
          if (refills && index % kToggleEvery == 0) {
            // The view loses its market or gets it back: the tab shows other securities.
            const auto was = gone.find(&view);
            if (was != gone.end()) {
              std::tie(view.BidSizeStr, view.OfrSizeStr) = was->second;
              gone.erase(was);
            } else {
              gone.emplace(&view, std::pair{view.BidSizeStr, view.OfrSizeStr});
              view.BidSizeStr = view.OfrSizeStr = "";
            }
            ++toggles;
          }
          const int step = random() % 2 == 0 ? 25 : -25;
          const int bid = std::max(Hundredths(view.BidPriceStr) + step, 100);
          view.BidPriceStr = Price(bid);
          view.OfrPriceStr = Price(bid + 25);
          const auto feedStart = TClock::now();
          grid.client.Updated(view);
          feeding += TClock::now() - feedStart;
        },
        &repainting);
    repainter.stop();
    // Every market taken away comes back, so the market stays as the other benchmarks know it.
    for (const auto& [view, sizes] : gone) {
      std::tie(view->BidSizeStr, view->OfrSizeStr) = sizes;
      grid.client.Updated(*view);
    }
    const int64_t restored = static_cast<int64_t>(gone.size());
    gone.clear();
    QCoreApplication::processEvents();
    if (!QTest::qWaitFor([&] { return !w.form->FillPending(); }, 1000)) {
      return Fail(state, "the last fill asked for never ran");
    }
    const int fills = w.form->Fills() - fillsBefore;
    // The rows the fills left, cell by cell, are those a fill from scratch lays out.
    const std::vector<TGridCellDescriptor> left = w.form->Layout().Cells;
    w.form->FillGrid(true);
    if (w.form->Layout().Cells != left) {
      return Fail(state, "the refilled tab differs from a fill from scratch");
    }
    const int64_t fed = r.fed + restored;
    const double seconds = r.seconds;
    // A tab that refills refills at least once for the markets it lost and won, at most once a
    // change; the others never.
    if (refills ? fills == 0 || fills > toggles + restored : fills != 0) {
      return Fail(state, std::to_string(fills) + " fills for " + std::to_string(toggles) +
                             " markets lost or won");
    }
    if (applied != fed || fed == 0) {
      return Fail(state, std::to_string(applied) + " of " + std::to_string(fed) +
                             " changes reached the client's list");
    }
    if (repaints.empty() || shortRepaints > 0 || fullScreen == 0) {
      return Fail(state, std::to_string(shortRepaints) + " of " + std::to_string(repaints.size()) +
                             " repaints painted fewer than " + std::to_string(fullScreen) +
                             " cells");
    }
    // A frame's worth of the event loop taken by anything (a fill, a paint, the changes due) is
    // a market the trader sees stall. The small run under the sanitizers times nothing worth
    // holding to a frame: it checks the work only.
    if (!Smoke() && r.passesOverFrame > 0) {
      return Fail(state, std::to_string(r.passesOverFrame) +
                             " passes of the event loop took 16 ms or more, the longest " +
                             std::to_string(r.longestPass) + " ms");
    }
    state.SetIterationTime(seconds);
    state.counters["repaints"] = static_cast<double>(repaints.size());
    state.counters["repaint_p50_ms"] = Percentile(repaints, 50);
    state.counters["repaint_p99_ms"] = Percentile(repaints, 99);
    state.counters["updates"] = static_cast<double>(fed);
    state.counters["updates_per_s"] = static_cast<double>(fed) / seconds;
    state.counters["us_per_update"] = Us(feeding) / static_cast<double>(fed);
    state.counters["of_which_wrap_us"] = Us(wrapping) / 10000;
    state.counters["paints_per_s"] = static_cast<double>(w.probe->paints - paintsBefore) / seconds;
    state.counters["cells_painted_per_s"] =
        static_cast<double>(w.probe->cells - cellsBefore) / seconds;
    state.counters["fills_per_s"] = fills / seconds;
    state.counters["passes_per_s"] = static_cast<double>(r.passes) / seconds;
    state.counters["longest_stall_ms"] = r.longestPass;
    state.counters["passes_over_16ms"] = static_cast<double>(r.passesOverFrame);
  }
  QCoreApplication::processEvents();
}
BENCHMARK(BM_MarketViewFlood)
    ->ArgName("Filter")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- The flash tick -----------------------------------------------------------------------------

// The paint timer's tick that finds the second's parity changed: every flashing price asked to
// repaint, and the paint that follows, on the window's clock moved a second per tick.
void BM_FlashTick(benchmark::State& state) {
  TWindow& w = *LocalGrid().window;
  w.Select(0);
  w.form->PaintTimer->stop();
  w.form->Clock = [&w] { return w.now; };
  // A first tick takes up the parity the real clock left.
  w.now += kSecond;
  w.form->PaintTimerTimer();
  QCoreApplication::processEvents();
  int64_t refreshed = 0;
  const QMetaObject::Connection counting =
      QObject::connect(w.form->sg->model(), &QAbstractItemModel::dataChanged, [&] { ++refreshed; });
  std::vector<double> ticks, totals;
  const int64_t cellsBefore = w.probe->cells;
  for (auto _ : state) {
    w.now += kSecond;
    const auto start = TClock::now();
    w.form->PaintTimerTimer();
    const auto ticked = TClock::now();
    QCoreApplication::processEvents();
    const auto painted = TClock::now();
    state.SetIterationTime(std::chrono::duration<double>(painted - start).count());
    ticks.push_back(Us(ticked - start));
    totals.push_back(Ms(painted - start));
  }
  QObject::disconnect(counting);
  int flashing = 0;
  for (const auto& view : LocalGrid().market.views) {
    flashing += view->IsBidFlashing || view->IsOfrFlashing;
  }
  // Each tick asks every flashing price cell of the layout to repaint, and the paint after it
  // paints those in the window at least.
  int flashingCells = 0;
  const TGridLayout& layout = w.form->Layout();
  for (int col = 0; col < layout.ColCount; ++col) {
    for (int row = 0; row < layout.RowCount; ++row) {
      const TGridCellDescriptor& d = layout.At(col, row);
      if (d.RowKind != rkSecurity) continue;
      const TSecurityMarketView* view =
          LocalGrid().client.GetSecurityMarketViewDList()->FindElem(d.SecurityId);
      flashingCells += view != nullptr && ((d.CellKind == ckMktBidPrc && view->IsBidFlashing) ||
                                           (d.CellKind == ckMktOfrPrc && view->IsOfrFlashing));
    }
  }
  const auto n = static_cast<double>(ticks.size());
  if (flashingCells == 0 || refreshed != flashingCells * static_cast<int64_t>(ticks.size()) ||
      w.probe->cells == cellsBefore) {
    w.form->Clock = [] { return Now(); };
    w.form->PaintTimer->start();
    return Fail(state, std::to_string(refreshed) + " cells refreshed in " +
                           std::to_string(ticks.size()) + " ticks of " +
                           std::to_string(flashingCells) + " flashing cells, " +
                           std::to_string(w.probe->cells - cellsBefore) + " painted");
  }
  state.counters["flashing_views"] = flashing;
  state.counters["cells_refreshed_per_tick"] = static_cast<double>(refreshed) / n;
  state.counters["cells_painted_per_tick"] = static_cast<double>(w.probe->cells - cellsBefore) / n;
  state.counters["tick_median_us"] = Percentile(ticks, 50);
  state.counters["tick_p99_us"] = Percentile(ticks, 99);
  state.counters["with_paint_median_ms"] = Percentile(totals, 50);
  state.counters["with_paint_p99_ms"] = Percentile(totals, 99);
  w.form->Clock = [] { return Now(); };
  w.form->PaintTimer->start();
}
BENCHMARK(BM_FlashTick)
    ->Iterations(SmokeOr(3, 200))
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- A typed order ------------------------------------------------------------------------------

// A trader's own bid typed into the grid: the cell selected, "40" typed, Enter, to the request
// handed to the client's sender, among the 5000 orders the client's checks search. 40 lies below
// every bid shown, so nothing is refused and no message window opens; nothing comes back, so the
// same cells serve every round.
void BM_TypedOrder(benchmark::State& state) {
  TLocalGrid& grid = LocalGrid();
  TWindow& w = *grid.window;
  w.Select(0);
  std::vector<TGridCellPos> cells;
  for (const uint32_t id : w.VisibleSecurities(ckBltBidPrc)) {
    if (w.form->FindMyOrder(id, true, kOwnAccount) == nullptr) {
      cells.push_back(w.form->Layout().FindSecurityCell(id, ckBltBidPrc));
    }
  }
  if (cells.empty()) {
    state.SkipWithError("no visible security without an own bid");
    return;
  }
  w.form->activateWindow();
  w.form->sg->setFocus();
  const size_t sentBefore = grid.client.sent.size();
  std::vector<double> times;
  size_t next = 0;
  for (auto _ : state) {
    const TGridCellPos cell = cells[next++ % cells.size()];
    const QModelIndex index = w.form->sg->model()->index(cell.Row, cell.Col);
    const auto start = TClock::now();
    w.form->sg->setCurrentIndex(index);
    QTest::keyClicks(w.form->sg, "40");
    QTest::keyClick(w.form->sgEditor, Qt::Key_Return);
    const auto took = TClock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    times.push_back(Us(took));
    QCoreApplication::processEvents();
  }
  if (grid.client.sent.size() - sentBefore != times.size()) {
    state.SkipWithError("not every typed order was sent");
  }
  state.counters["median_us"] = Percentile(times, 50);
  state.counters["p99_us"] = Percentile(times, 99);
}
BENCHMARK(BM_TypedOrder)
    ->Iterations(SmokeOr(3, 500))
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// ---- Own-order changes
// ---------------------------------------------------------------------------

// kOwnOrderRate changes a second of the own account's live orders for kOwnOrderTime, every tenth
// on the selected security, whose stack and history are rebuilt each time: the CPU of one change
// through the client's dispatch, and the time of the changes that rebuilt the detail area.
constexpr int kOwnOrderRate = 1000;
constexpr auto kOwnOrderTime = 5s;

// What is wrong after the changes, or nothing. The benchmark's own orders hold what it sent: the
// client's list must hold each order's last amount, and the selected security's stack must show
// each live order on it, bids left of " | " and offers right, as "<amount> @ <price>".
std::string OwnOrderFault(TLocalGrid& grid, uint32_t selectedId) {
  for (const auto& order : grid.market.orders) {
    const TOrder* held = grid.client.GetOrderDList()->FindElem(order->OrderId);
    if (held == nullptr || held->OrderCurrentAmount != order->OrderCurrentAmount) {
      return "order " + std::to_string(order->OrderId) + " holds an amount of " +
             (held ? held->OrderCurrentAmount : "none") + ", not " + order->OrderCurrentAmount;
    }
  }
  std::set<uint32_t> stacked;
  for (const TStackLevel& level : grid.window->form->StackRows()) {
    const size_t bar = level.Text.find(" | ");
    const std::string bids = level.Text.substr(0, bar);
    const std::string offers =
        bar == std::string::npos ? std::string() : level.Text.substr(bar + 3);
    for (const auto& [id, side] :
         {std::pair{level.BidOrderId, &bids}, std::pair{level.OfferOrderId, &offers}}) {
      if (id == 0) continue;
      stacked.insert(id);
      const TOrder& order = *grid.market.orders[id - 1];
      const std::string shown = order.OrderCurrentAmount + " @ " + order.OrderPrice;
      if (side->find(shown) == std::string::npos) {
        return "the stack's row \"" + level.Text + "\" does not show order " + std::to_string(id) +
               " as " + shown;
      }
    }
  }
  std::set<uint32_t> live;
  for (const auto& order : grid.market.orders) {
    if (order->SecurityId == selectedId && order->IsLive) live.insert(order->OrderId);
  }
  if (stacked != live) {
    return "the stack shows " + std::to_string(stacked.size()) + " orders of the " +
           std::to_string(live.size()) + " live on the selected security";
  }
  return {};
}

void BM_OwnOrderChanges(benchmark::State& state) {
  TLocalGrid& grid = LocalGrid();
  TWindow& w = *grid.window;
  w.Select(0);
  std::vector<TOrder*> own;
  std::vector<TOrder*> selected;
  uint32_t selectedId = 0;
  for (const auto& order : grid.market.orders) {
    if (order->OnBehalfOfAccountId != kOwnAccount || !order->IsLive) continue;
    if (selectedId == 0) selectedId = order->SecurityId;
    (order->SecurityId == selectedId ? selected : own).push_back(order.get());
  }
  const TGridCellPos cell = w.form->Layout().FindSecurityCell(selectedId, ckName);
  if (selected.empty() || own.empty() || !cell.Valid()) {
    state.SkipWithError("no own orders on a shown security");
    return;
  }
  w.form->SetDetailArea(cell.Col, cell.Row);
  std::mt19937 random(11);
  for (auto _ : state) {
    std::vector<double> others;
    std::vector<double> rebuilt;
    const TPacedRun r = RunPaced(
        SmokeOr<std::chrono::seconds>(1s, kOwnOrderTime), kOwnOrderRate, [&](int64_t index) {
          const bool onSelected = index % 10 == 0;
          TOrder& order =
              onSelected ? *selected[random() % selected.size()] : *own[random() % own.size()];
          order.OrderCurrentAmount = std::to_string(1 + random() % 20);
          const auto feedStart = TClock::now();
          grid.client.Updated(order);
          (onSelected ? rebuilt : others).push_back(Us(TClock::now() - feedStart));
        });
    const int64_t fed = r.fed;
    const double longestPass = r.longestPass;
    state.SetIterationTime(r.seconds);
    state.counters["changes"] = static_cast<double>(fed);
    state.counters["us_per_change_median"] = Percentile(others, 50);
    state.counters["us_per_change_p99"] = Percentile(others, 99);
    state.counters["selected_rebuild_us_median"] = Percentile(rebuilt, 50);
    state.counters["selected_rebuild_us_p99"] = Percentile(rebuilt, 99);
    state.counters["longest_stall_ms"] = longestPass;
  }
  QCoreApplication::processEvents();
  if (const std::string fault = OwnOrderFault(grid, selectedId); !fault.empty()) {
    return Fail(state, fault);
  }
}
BENCHMARK(BM_OwnOrderChanges)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- Ticker to painted cell ---------------------------------------------------------------------

// The list server on the same market; "tina" watches in a window, "sam" moves prices.
struct TServerSession {
  QTemporaryDir data;
  std::unique_ptr<TTestCa> ca;
  std::unique_ptr<TListServerProcess> server;
  TTestBrokerClient viewer;
  TTestBrokerClient sender;

  bool Start(bool tls) {
    const std::string folder = data.path().toStdString();
    TDLSUserInfo tina, sam;
    tina.DLSUserId = 1;
    tina.UserName = "tina";
    tina.Password = PasswordDigest("tiger");
    sam.DLSUserId = 2;
    sam.UserName = "sam";
    sam.Password = PasswordDigest("lion");
    WriteListFile(folder, {&tina, &sam});
    auto tinaUser = Trader(1, "tina");
    auto samUser = Trader(2, "sam");
    WriteListFile(folder, {tinaUser.get(), samUser.get()});
    const TMarket market = MakeMarket();
    WriteListFile(folder, market.accounts);
    WriteListFile(folder, market.groups);
    WriteListFile(folder, market.definitions);
    WriteListFile(folder, market.views);
    WriteListFile(folder, market.orders);
    std::vector<std::string> args{"--data", folder, "--port", "0"};
    if (tls) {
      ca = std::make_unique<TTestCa>();
      const TTestCert cert = ca->IssueServerCert("server", "DNS:localhost,IP:127.0.0.1");
      args.insert(args.end(), {"--tls-cert", cert.certFile, "--tls-key", cert.keyFile});
    }
    server = std::make_unique<TListServerProcess>(args);
    for (auto [client, user, password] :
         {std::tuple{&viewer, "tina", "tiger"}, std::tuple{&sender, "sam", "lion"}}) {
      Prepare(*client, *server, user, password);
      if (tls) {
        client->PrimaryConnectionMethod = 1;
        client->CAFile = ca->CaFile();
      }
      if (!LogOnAndDownload(*client, *server)) return false;
    }
    return true;
  }
  void Stop() {
    for (TTestBrokerClient* client : {&viewer, &sender}) {
      client->AutoReconnect = false;
      client->SessionTimer().stop();
    }
    server->Stop();
    WaitFor([&] { return !viewer.IsConnected && !sender.IsConnected; });
  }
};

void BM_TickerToPaintedCell(benchmark::State& state) {
  const bool tls = state.range(0) != 0;
  // One window at a time holds the main services.
  localGrid.reset();
  for (auto _ : state) {
    TServerSession session;
    if (!session.Start(tls)) {
      state.SkipWithError("no session with the list server");
      return;
    }
    std::vector<double> latencies;
    {
      TWindow w(session.viewer);
      std::vector<uint32_t> targets = w.VisibleSecurities(ckMktBidPrc);
      TSecurityMarketViewClientDList& seen = *session.viewer.GetSecurityMarketViewDList();
      std::erase_if(targets, [&](uint32_t id) { return seen.FindElem(id)->BidSizeStr.empty(); });
      if (targets.empty()) {
        state.SkipWithError("no market price in the grid's window");
        return;
      }
      uint32_t target = 0;
      // The bid cell's text for the view sent, worked out from the view's fields.
      QString shown;
      TClock::time_point painted;
      // The target's bid cell is read as it is painted: the round ends when it draws the new bid.
      w.probe->Records = [&](const QModelIndex& index) {
        const TGridCellPos cell = w.form->Layout().FindSecurityCell(target, ckMktBidPrc);
        return index.column() == cell.Col && index.row() == cell.Row;
      };
      w.probe->OnCellDrawn = [&](const QModelIndex&, const QString& drawn) {
        if (drawn == shown && painted == TClock::time_point{}) painted = TClock::now();
      };
      const int rounds = SmokeOr(5, kLatencyRounds);
      for (int round = 0; round < rounds; ++round) {
        target = targets[static_cast<size_t>(round) % targets.size()];
        auto view = std::unique_ptr<TSecurityMarketView>(
            static_cast<TSecurityMarketView*>(seen.FindElem(target)->Clone().release()));
        view->BidPriceStr = Price(1000 + round);
        shown = ShownMarketPrice(*view, true);
        painted = {};
        const auto sent = TClock::now();
        session.sender.GetSecurityMarketViewDList()->AddOrUpdateElem(*view);
        if (!WaitFor([&] { return painted != TClock::time_point{}; }, 5000ms)) break;
        latencies.push_back(Ms(painted - sent));
      }
      w.probe->Records = nullptr;
      w.probe->OnCellDrawn = nullptr;
    }
    session.Stop();
    if (latencies.size() != static_cast<size_t>(SmokeOr(5, kLatencyRounds))) {
      return Fail(state, std::to_string(latencies.size()) + " changes painted of " +
                             std::to_string(SmokeOr(5, kLatencyRounds)));
    }
    state.SetIterationTime(Percentile(latencies, 50) / 1000);
    state.counters["rounds"] = static_cast<double>(latencies.size());
    state.counters["p50_ms"] = Percentile(latencies, 50);
    state.counters["p99_ms"] = Percentile(latencies, 99);
    state.counters["max_ms"] =
        latencies.empty() ? 0 : *std::max_element(latencies.begin(), latencies.end());
  }
}
BENCHMARK(BM_TickerToPaintedCell)
    ->ArgName("TLS")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- Trading ticker
// ------------------------------------------------------------------------------

// The list server's trading ticker at 1000 changes a second through the orders of three market
// makers, over the grid's market (a bid and an offer of another desk under every shown price),
// watched by "tina" in the trader window over loopback, for 10 s. Figures: the orders the
// window's client received and the time from an order's entry on the server (its SubmitTime,
// stamped to the microsecond) to its arrival (arrived_*) and to the first paint of its side's
// market price cell after the market view changed behind it (painted_*, for the securities in the
// grid's window), p50/p99/max; and the share of the time the GUI thread was busy (its CPU time
// over the run's). A client that falls behind shows it as a growing time. The run fails unless
// orders on shown securities arrived and every one of them was painted, each paint showing the
// price of the view as worked out here from the view's fields.
constexpr int kTickerRate = 1000;
constexpr auto kTickerTime = 10s;

void BM_TradingTicker(benchmark::State& state) {
  localGrid.reset();
  for (auto _ : state) {
    QTemporaryDir data;
    const std::string folder = data.path().toStdString();
    std::vector<std::unique_ptr<TDLSUserInfo>> logons;
    logons.push_back(std::make_unique<TDLSUserInfo>());
    logons.back()->DLSUserId = 1;
    logons.back()->UserName = "tina";
    logons.back()->Password = PasswordDigest("tiger");
    std::vector<std::unique_ptr<TUserInfo>> users;
    users.push_back(Trader(1, "tina"));
    TMarket market = MakeMarket();
    // The makers: traders nobody logs on as, each with an account of its own.
    for (uint32_t k = 0; k < 3; ++k) {
      auto logon = std::make_unique<TDLSUserInfo>();
      logon->DLSUserId = 10 + k;
      logon->UserName = "maker" + std::to_string(k);
      logons.push_back(std::move(logon));
      auto user = UserRecord(10 + k, true, false, 20 + k);
      user->UserName = "maker" + std::to_string(k);
      users.push_back(std::move(user));
      market.accounts.push_back(Account(20 + k));
    }
    WriteListFile(folder, logons);
    WriteListFile(folder, users);
    WriteListFile(folder, market.accounts);
    WriteListFile(folder, market.groups);
    WriteListFile(folder, market.definitions);
    WriteListFile(folder, market.views);
    std::vector<std::unique_ptr<TOrder>> book;
    for (const auto& view : market.views) {
      for (const bool isBid : {true, false}) {
        const std::string& price = isBid ? view->BidPriceStr : view->OfrPriceStr;
        if (price.empty()) continue;
        auto order = std::make_unique<TOrder>();
        order->OrderId = static_cast<uint32_t>(book.size()) + 1;
        order->SecurityId = view->SecurityId;
        order->IsBid = isBid;
        order->IsLive = true;
        order->OrderPrice = price;
        order->OrderInitialAmount = order->OrderCurrentAmount = "10";
        order->OnBehalfOfAccountId = kOtherAccount;
        book.push_back(std::move(order));
      }
    }
    WriteListFile(folder, book);
    auto open = std::make_unique<TSystemParameter>();
    open->ParameterId = 1;
    open->Name = "Market State";
    open->Value = "1";
    auto upsize = std::make_unique<TSystemParameter>();
    upsize->ParameterId = 2;
    upsize->Name = "Upsize Time";
    upsize->Value = "5";
    WriteListFile(folder, {open.get(), upsize.get()});
    TListServerProcess server(
        {"--data", folder, "--port", "0", "--ticker", std::to_string(kTickerRate), "--seed", "1"});
    TTestBrokerClient viewer;
    Prepare(viewer, server, "tina", "tiger");
    if (!LogOnAndDownload(viewer, server)) {
      state.SkipWithError("no session with the list server");
      return;
    }
    std::vector<double> arrivals;
    std::vector<double> latencies;
    int updates = 0;
    int64_t onScreen = 0;
    int64_t unpainted = 0;
    int64_t wrongPaints = 0;
    std::string firstWrong;
    double busy = 0;
    {
      TWindow w(viewer);
      // The orders on securities whose market cells the window shows wait for the next paint of
      // one of those cells: order entered (its SubmitTime, stamped to the microsecond) to painted.
      std::set<uint32_t> shown;
      for (const TGridCellKind kind : {ckMktBidPrc, ckMktOfrPrc}) {
        for (const uint32_t id : w.VisibleSecurities(kind)) shown.insert(id);
      }
      // Each order waits for its security's market view to change after it (the server enters
      // an order, then refreshes the view) and then for the next paint of its side's price cell,
      // which must show the view's price as worked out here.
      struct TWaiting {
        TDateTime entered;
        bool isBid;
        bool viewChanged;
      };
      std::map<uint32_t, std::vector<TWaiting>> waiting;
      TSecurityMarketViewClientDList& marketViews = *viewer.GetSecurityMarketViewDList();
      // A market price cell with an order waiting on its side behind a changed view is read as it
      // is painted.
      w.probe->Records = [&](const QModelIndex& index) {
        const TGridCellDescriptor& d = w.form->Layout().At(index.column(), index.row());
        if (d.RowKind != rkSecurity || (d.CellKind != ckMktBidPrc && d.CellKind != ckMktOfrPrc)) {
          return false;
        }
        const auto found = waiting.find(d.SecurityId);
        if (found == waiting.end()) return false;
        const bool isBid = d.CellKind == ckMktBidPrc;
        return std::any_of(found->second.begin(), found->second.end(),
                           [&](const TWaiting& o) { return o.isBid == isBid && o.viewChanged; });
      };
      w.probe->OnCellDrawn = [&](const QModelIndex& index, const QString& text) {
        const TDateTime painted = PreciseNow();
        const TGridCellDescriptor& d = w.form->Layout().At(index.column(), index.row());
        const bool isBid = d.CellKind == ckMktBidPrc;
        const auto found = waiting.find(d.SecurityId);
        if (found == waiting.end()) return;
        std::vector<TWaiting>& orders = found->second;
        const TSecurityMarketView* view = marketViews.FindElem(d.SecurityId);
        const QString expected = view != nullptr ? ShownMarketPrice(*view, isBid) : QString();
        std::erase_if(orders, [&](const TWaiting& o) {
          if (o.isBid != isBid || !o.viewChanged) return false;
          if (text == expected) {
            latencies.push_back((painted - o.entered) / kSecond * 1000);
          } else if (wrongPaints++ == 0) {
            firstWrong =
                "\"" + text.toStdString() + "\" where \"" + expected.toStdString() + "\" belongs";
          }
          return true;
        });
        if (orders.empty()) waiting.erase(found);
      };
      std::unique_ptr<TDListView> viewChanges = marketViews.CreateView();
      viewChanges->OnElemUpdated = [&](TDListView*, TSerializable* elem) {
        const auto found = waiting.find(static_cast<const TSecurityMarketView&>(*elem).SecurityId);
        if (found == waiting.end()) return;
        for (TWaiting& o : found->second) o.viewChanged = true;
      };
      std::unique_ptr<TDListView> orders = viewer.GetOrderDList()->CreateView();
      orders->OnElemAdded = [&](TDListView*, TSerializable* elem) {
        const auto& order = static_cast<const TOrder&>(*elem);
        arrivals.push_back((PreciseNow() - order.SubmitTime) / kSecond * 1000);
        if (shown.contains(order.SecurityId)) {
          waiting[order.SecurityId].push_back({order.SubmitTime, order.IsBid, false});
          ++onScreen;
        }
      };
      orders->OnElemUpdated = [&](TDListView*, TSerializable*) { ++updates; };
      const double cpuBefore = ThreadCpuSeconds();
      const auto wallBefore = TClock::now();
      WaitFor([] { return false; }, kTickerTime);
      busy = (ThreadCpuSeconds() - cpuBefore) /
             std::chrono::duration<double>(TClock::now() - wallBefore).count();
      orders->OnElemAdded = nullptr;
      orders->OnElemUpdated = nullptr;
      // The last orders' paints: their market views may change only now, so the view stays
      // watched until they are painted.
      WaitFor([&] { return waiting.empty(); }, 5000ms);
      viewChanges->OnElemUpdated = nullptr;
      for (const auto& [id, entered] : waiting) unpainted += static_cast<int64_t>(entered.size());
      w.probe->Records = nullptr;
      w.probe->OnCellDrawn = nullptr;
    }
    viewer.AutoReconnect = false;
    viewer.SessionTimer().stop();
    server.Stop();
    WaitFor([&] { return !viewer.IsConnected; });
    // The ticker's orders reached the window, and every one on a shown security was painted
    // showing the price its market view then had.
    if (onScreen == 0 || unpainted > 0 || latencies.empty() || wrongPaints > 0) {
      return Fail(state, std::to_string(arrivals.size()) + " orders arrived, " +
                             std::to_string(onScreen) + " on shown securities, " +
                             std::to_string(unpainted) + " of them never painted, " +
                             std::to_string(wrongPaints) + " painted a wrong price " + firstWrong);
    }
    const double seconds = std::chrono::duration<double>(kTickerTime).count();
    state.SetIterationTime(Percentile(latencies, 50) / 1000);
    state.counters["new_orders_per_s"] = static_cast<double>(arrivals.size()) / seconds;
    state.counters["order_updates_per_s"] = updates / seconds;
    state.counters["painted_orders"] = static_cast<double>(latencies.size());
    state.counters["arrived_p50_ms"] = Percentile(arrivals, 50);
    state.counters["arrived_p99_ms"] = Percentile(arrivals, 99);
    state.counters["painted_p50_ms"] = Percentile(latencies, 50);
    state.counters["painted_p99_ms"] = Percentile(latencies, 99);
    state.counters["painted_max_ms"] = *std::max_element(latencies.begin(), latencies.end());
    state.counters["gui_busy"] = busy;
  }
}
BENCHMARK(BM_TradingTicker)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  RegisterFrameworkClasses();
  RegisterBrokerClasses();
  const int verdict = RunBenchmarks(argc, argv);
  localGrid.reset();
  return verdict;
}
