// The trader window's grid on a screen: its fill from the client's lists, what a list change
// repaints or refills, deletions of what the grid shows, the cursor across refills, the flashing
// prices and the tab highlight on the fake clock, the account and trader boxes, and a picture of
// a full grid. The lists are fed as the server would (wrapped notices through the client's
// dispatch); the last test runs against the list server on loopback.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QListWidget>
#include <QSignalSpy>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QtMath>
#include <algorithm>
#include <map>
#include <set>

#include "desktop/MainServices.h"
#include "desktop/ShownText.h"
#include "framework/client/Wait.h"
#include "framework/logging/ConfigParams.h"
#include "framework/protocol/PasswordDigest.h"
#include "framework/text/DateTime.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/desktop/TestMainServices.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/ListServerProcess.h"
#include "tests/testsupport/ScopedEnv.h"
#include "tests/testsupport/TestCa.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "tests/trader/TraderScreenHarness.h"
#include "tests/trader/traderwindow/TraderWindowFixture.h"
#include "trader/mainwindow/BrokerAppClientMainFm.h"
#include "trader/mainwindow/DisclaimerFm.h"
#include "trader/mainwindow/LogonFm.h"
#include "trader/preferences/CustomzeViewFm.h"
#include "trader/traderwindow/TraderClientFm.h"

namespace {

// The width of text laid out in font as the grid paints it, whole pixels up.
int PaintedWidth(const QFont& font, const QString& text) {
  QStaticText laidOut(text);
  laidOut.setTextFormat(Qt::PlainText);
  laidOut.prepare(QTransform(), font);
  return qCeil(laidOut.size().width());
}

TEST_F(TraderWindow, TheGridShowsTheTabsGroupsWithPricesAndOwnOrders) {
  TTraderClientForm& w = Open(Tab("Credit", "-1,2"));
  EXPECT_EQ(w.BlockWidth, 11);
  EXPECT_EQ(Shown(), (std::vector<uint32_t>{13, 11, 12}));
  EXPECT_EQ(Text(11, ckName), "CDX IG 5Y");
  EXPECT_EQ(Text(11, ckMktBidPrc), "61.25");
  EXPECT_EQ(Text(11, ckMktOfrPrc), "61.75 *");
  EXPECT_EQ(Text(13, ckMktBidPrc), "* 88.5");
  EXPECT_EQ(Text(12, ckBltBidPrc), "99.5");
  EXPECT_EQ(Text(12, ckBltBidAmt), "10");
  EXPECT_EQ(w.windowTitle(), "Orvo Trader Client - Credit");
  EXPECT_TRUE(w.cbShowMarket->isChecked());
  // The collapsed group's row is there, with its "Off" button at the end.
  const TGridLayout& layout = w.Layout();
  bool collapsedGroup = false;
  for (int row = 0; row < layout.RowCount; ++row) {
    if (layout.At(0, row).GroupId == 2) {
      collapsedGroup = true;
      EXPECT_FALSE(layout.At(0, row).Expanded);
      EXPECT_TRUE(layout.At(10, row).IsOffCell);
      EXPECT_EQ(w.CellTextAt(0, row), "+ Single names");
    }
  }
  EXPECT_TRUE(collapsedGroup);
  // Painting reads an empty default amount as "10" and writes nothing into the record.
  w.sg->viewport()->grab();
  EXPECT_TRUE(c_.GetSecurityDefinitionDList()->FindElem(12)->DefaultAmount.empty());

  // A user's own switch refills at once.
  QTest::mouseClick(w.cbShowAmount, Qt::LeftButton);
  EXPECT_FALSE(w.TabSettings->ShowAmounts);
  EXPECT_EQ(w.BlockWidth, 7);
  EXPECT_EQ(w.Layout().ColCount % 7, 0);
}

TEST_F(TraderWindow, ATradersBoxesHoldHisAccountAndHimselfOnly) {
  TTraderClientForm& w = Open(Tab("Credit", "-1"));
  ASSERT_EQ(w.cmbAccounts->count(), 1);
  EXPECT_EQ(w.cmbAccounts->currentText(), "A7");
  EXPECT_FALSE(w.cmbAccounts->isEnabled());
  EXPECT_FALSE(w.cmbTrader->isEnabled());
  EXPECT_EQ(w.GetActiveAccountID(), kOwnAccount);
  ASSERT_NE(w.GetActiveAccount(), nullptr);
  EXPECT_EQ(w.GetActiveAccount()->AccountId, kOwnAccount);
  ASSERT_NE(w.GetActiveTrader(), nullptr);
  EXPECT_EQ(w.GetActiveTrader()->DLSUserId, kOwnUser);
}

TEST_F(TraderWindow, ABrokersBoxesHoldTheDesksAndTheirTraders) {
  auto broker = UserRecord(kOwnUser, true, true, 9);
  broker->UserName = "bob";
  c_.Updated(*broker);
  const auto account = [&](uint32_t id, const std::string& name, bool deleted) {
    auto a = Account(id);
    a->ShortName = name;
    a->IsDeleted = deleted;
    c_.Added(*a);
  };
  account(9, "Zeta", false);
  account(10, "alpha", false);
  account(14, "Gone", true);
  account(15, " 42 ", false);
  account(16, "  ", false);
  auto trader = UserRecord(30, true, false, 9);
  trader->UserName = "zoe";
  c_.Added(*trader);
  auto other = UserRecord(31, true, false, 10);
  c_.Added(*other);
  TTraderClientForm& w = Open(Tab("Credit", "-1"));
  std::vector<std::string> items;
  for (int i = 0; i < w.cmbAccounts->count(); ++i) {
    items.push_back(w.cmbAccounts->itemText(i).toStdString());
  }
  // Sorted without case; deleted, numbered and blank accounts left out.
  EXPECT_EQ(items, (std::vector<std::string>{"A7", "A8", "alpha", "Zeta"}));
  EXPECT_TRUE(w.cmbAccounts->isEnabled());
  EXPECT_EQ(w.GetActiveAccountID(), 9u);
  // The account's traders; the broker himself selected.
  ASSERT_EQ(w.cmbTrader->count(), 2);
  EXPECT_EQ(w.GetActiveTrader()->DLSUserId, kOwnUser);

  w.cmbAccounts->setCurrentIndex(w.cmbAccounts->findText("alpha"));
  w.cmbAccountsChange();
  ASSERT_EQ(w.cmbTrader->count(), 1);
  EXPECT_EQ(w.GetActiveTrader()->DLSUserId, 31u);
}

// Records each cell's painted line while the grid paints, through the grid's own delegate.
class TPaintedLines : public QStyledItemDelegate {
 public:
  explicit TPaintedLines(QTableView& grid)
      : QStyledItemDelegate(&grid), inner_(grid.itemDelegate()) {
    grid.setItemDelegate(this);
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    inner_->paint(painter, option, index);
    lines[{index.column(), index.row()}] =
        dynamic_cast<const TPaintedCells&>(*inner_).PaintedText(index, option.rect).toStdString();
  }
  mutable std::map<std::pair<int, int>, std::string> lines;

 private:
  QAbstractItemDelegate* inner_;
};

TEST_F(TraderWindow, APaintShowsEachCellItsOwnRecords) {
  // Both sides of one security own orders at different prices, another account's bid between
  // them; the rows around show other securities.
  auto bid = LiveOrder(510, 21, true, kOwnAccount);
  bid->OrderPrice = "141";
  bid->OrderCurrentAmount = "10";
  c_.Added(*bid);
  auto foreign = LiveOrder(511, 21, true, 8);
  foreign->OrderPrice = "142";
  c_.Added(*foreign);
  auto offer = LiveOrder(512, 21, false, kOwnAccount);
  offer->OrderPrice = "149";
  offer->OrderCurrentAmount = "5";
  c_.Added(*offer);
  TTraderClientForm& w = Open(Tab("Credit", "-1,-2"));
  TPaintedLines painted(*w.sg);
  w.sg->viewport()->repaint();

  ASSERT_FALSE(painted.lines.empty());
  // clang-format off
  const struct { uint32_t security; TGridCellKind kind; const char* shown; } rows[] = {
    {21, ckBltBidPrc, "141"}, {21, ckBltBidAmt, "10"}, {21, ckBltOfrPrc, "149*"},
    {21, ckBltOfrAmt, "5"},   {12, ckBltBidPrc, "99.5"}, {12, ckBltOfrPrc, ""},
    {11, ckName, "CDX IG 5Y"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.security) + " " + std::to_string(row.kind));
    const TGridCellPos cell = Cell(row.security, row.kind);
    EXPECT_EQ((painted.lines[{cell.Col, cell.Row}]), row.shown);
  }
  // Every cell painted what it shows when asked alone, outside a paint.
  for (const auto& [cell, text] : painted.lines) {
    SCOPED_TRACE(std::to_string(cell.first) + "," + std::to_string(cell.second));
    EXPECT_EQ(
        text,
        w.PaintedCellText(cell.first, cell.second, w.sg->columnWidth(cell.first)).toStdString());
  }
  // The live offer's cancel cross stays in its square: the offer price beside it keeps its
  // background up to its right edge.
  const TGridCellPos price = Cell(21, ckBltOfrPrc);
  const QRect rect = w.sg->visualRect(w.sg->model()->index(price.Row, price.Col));
  const QImage picture = w.sg->viewport()->grab().toImage();
  const QRgb background = picture.pixel(rect.left(), rect.top() + 1);
  for (int y = rect.top(); y < rect.bottom() - 1; ++y) {
    EXPECT_EQ(picture.pixel(rect.right(), y), background) << y;
  }
}

TEST_F(TraderWindow, AMarketChangeRepaintsItsCellsAndAnOrderItsSide) {
  TTraderClientForm& w = Open(Tab("Credit", "-1,-2"));
  QSignalSpy changed(w.sg->model(), &QAbstractItemModel::dataChanged);
  const int fills = w.Fills();

  c_.Updated(*Quote(11, "61.5", "10", "61.75", "25"));
  const std::set<std::pair<int, int>> market = {
      {Cell(11, ckMktBidAmt).Col, Cell(11, ckMktBidAmt).Row},
      {Cell(11, ckMktBidPrc).Col, Cell(11, ckMktBidPrc).Row},
      {Cell(11, ckMktOfrPrc).Col, Cell(11, ckMktOfrPrc).Row},
      {Cell(11, ckMktOfrAmt).Col, Cell(11, ckMktOfrAmt).Row}};
  EXPECT_EQ(ChangedCells(changed), market);
  EXPECT_EQ(Text(11, ckMktBidPrc), "61.5");

  changed.clear();
  auto offer = LiveOrder(501, 21, false, kOwnAccount);
  offer->OrderCurrentAmount = "10";
  c_.Added(*offer);
  const std::set<std::pair<int, int>> blotter = {
      {Cell(21, ckBltOfrPrc).Col, Cell(21, ckBltOfrPrc).Row},
      {Cell(21, ckBltOfrCancel).Col, Cell(21, ckBltOfrCancel).Row},
      {Cell(21, ckBltOfrAmt).Col, Cell(21, ckBltOfrAmt).Row}};
  EXPECT_EQ(ChangedCells(changed), blotter);
  EXPECT_EQ(Text(21, ckBltOfrPrc), "99.5");

  // Another account's order repaints nothing.
  changed.clear();
  c_.Added(*LiveOrder(502, 21, true, 8));
  EXPECT_TRUE(changed.isEmpty());
  QCoreApplication::processEvents();
  EXPECT_EQ(w.Fills(), fills);
}

TEST_F(TraderWindow, ListDrivenFillsRunOncePerPassAfterTheChange) {
  auto tab = Tab("Market only", "-1");
  tab->Filter = 1;
  TTraderClientForm& w = Open(std::move(tab));
  EXPECT_EQ(Shown(), (std::vector<uint32_t>{13, 11}));
  const int fills = w.Fills();
  for (int i = 0; i < 50; ++i) c_.Updated(*Quote(12, "70", std::to_string(i + 1), "", ""));
  EXPECT_EQ(w.Fills(), fills);
  QCoreApplication::processEvents();
  EXPECT_EQ(w.Fills(), fills + 1);
  EXPECT_EQ(Shown(), (std::vector<uint32_t>{13, 11, 12}));
}

TEST_F(TraderWindow, AFilteredTabRefillsOnlyWhenAChangeMovesASecurityInOrOut) {
  for (int filter : {1, 2}) {
    SCOPED_TRACE(filter);
    auto tab = Tab("Filtered", "-1");
    tab->Filter = filter;
    TTraderClientForm& w = Open(std::move(tab));
    const std::vector<uint32_t> before = Shown();
    QSignalSpy changed(w.sg->model(), &QAbstractItemModel::dataChanged);
    const int fills = w.Fills();
    // A new price of a security the tab shows, or of one it leaves out either way: its cells
    // repaint as on an unfiltered tab, the layout stays.
    c_.Updated(*Quote(11, "61.5", "10", "61.75", "25"));
    c_.Updated(*Quote(21, "141", "10", "150", "10"));
    QCoreApplication::processEvents();
    EXPECT_EQ(w.Fills(), fills);
    EXPECT_EQ(Shown(), before);
    if (filter == 1) {
      EXPECT_EQ(Text(11, ckMktBidPrc), "61.5");
      EXPECT_FALSE(changed.isEmpty());
      // Its market gone, the security leaves the tab in one refill.
      c_.Updated(*Quote(11, "", "", "", ""));
      QCoreApplication::processEvents();
      EXPECT_EQ(w.Fills(), fills + 1);
      EXPECT_EQ(Shown(), (std::vector<uint32_t>{13}));
    }
  }
}

TEST_F(TraderWindow, DeletingWhatTheGridShowsRefillsAfterItLeftItsList) {
  TTraderClientForm& w = Open(Tab("Credit", "-1,-2"));
  const auto paint = [&] { w.sg->viewport()->grab(); };
  struct TStep {
    const char* name;
    std::function<void()> act;
    std::vector<uint32_t> shown;
  };
  const std::vector<TStep> steps = {
      {"an order", [&] { c_.Deleted(*c_.GetOrderDList()->FindElem(500)); }, {13, 11, 12, 21}},
      {"a market view",
       [&] { c_.Deleted(*c_.GetSecurityMarketViewDList()->FindElem(11)); },
       {13, 12, 21}},
      {"a definition",
       [&] { c_.Deleted(*c_.GetSecurityDefinitionDList()->FindElem(13)); },
       {12, 21}},
      {"a group", [&] { c_.Deleted(*c_.GetInstrumentGroupDList()->FindElem(2)); }, {12}},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.name);
    paint();
    step.act();
    // Painted before the fill has run: every cell looks its records up and finds what is left.
    paint();
    QCoreApplication::processEvents();
    paint();
    EXPECT_EQ(Shown(), step.shown);
  }
  EXPECT_EQ(Text(12, ckBltBidPrc), "");
}

TEST_F(TraderWindow, TheCursorFollowsItsSecurityThroughARefill) {
  TTraderClientForm& w = Open(Tab("Credit", "-1"));
  const TGridCellPos before = Cell(11, ckMktOfrPrc);
  w.sg->setCurrentIndex(w.sg->model()->index(before.Row, before.Col));
  // A new security sorts in before it: the row under the cursor is now another security's.
  AddSecurity(14, 1, "CDX IG 1Y", Quote(14, "30", "10", "31", "10"));
  QCoreApplication::processEvents();
  const TGridCellPos after = Cell(11, ckMktOfrPrc);
  EXPECT_EQ(after.Row, before.Row + 1);
  const QModelIndex current = w.sg->currentIndex();
  EXPECT_EQ(current.row(), after.Row);
  EXPECT_EQ(current.column(), after.Col);

  // Once the security is gone, the cursor stays where it was.
  c_.Deleted(*c_.GetSecurityDefinitionDList()->FindElem(11));
  QCoreApplication::processEvents();
  EXPECT_EQ(w.sg->currentIndex().row(), after.Row);
  EXPECT_EQ(w.sg->currentIndex().column(), after.Col);
}

// Markets taken away and given back in bursts on a tab of the securities with a market, laid out
// over several blocks: each burst ends in one fill a frame after the last, told cell by cell (no
// reset; the model's signals checked by the fixture's tester) and only where a descriptor changed,
// whose rows are those of a fill from scratch.
TEST_F(TraderWindow, BurstsOfMarketsLostAndWonRefillCellByCellAsAFillFromScratch) {
  constexpr uint32_t kFirst = 100;
  constexpr uint32_t kCount = 40;
  const auto lose = [&](uint32_t id) { c_.Updated(*Quote(id, "", "", "", "")); };
  const auto win = [&](uint32_t id) { c_.Updated(*Quote(id, "50", "10", "51", "10")); };
  for (uint32_t i = 0; i < kCount; ++i) {
    AddSecurity(kFirst + i, 1 + i % 2, "NAME" + std::to_string(100 + i) + " 5Y",
                Quote(kFirst + i, "50", "10", "51", "10"));
  }
  auto tab = Tab("Market", "-1,-2");
  tab->Filter = 1;
  TTraderClientForm& w = Open(std::move(tab));
  w.MinFillInterval = std::chrono::milliseconds(16);
  // Blocks of some ten rows: the grid wraps into several.
  w.resize(1600, 420);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return w.Layout().RowCount >= 8 && w.Layout().ColCount > 3 * w.Layout().BlockWidth; }));
  std::vector<uint32_t> group2;
  for (uint32_t id = kFirst + 1; id < kFirst + kCount; id += 2) group2.push_back(id);
  struct TBurst {
    const char* name;
    std::vector<uint32_t> lost;
    std::vector<uint32_t> won;
  };
  // Securities 100 to 139, the even ones in group 1, the odd ones in group 2.
  // clang-format off
  const std::vector<TBurst> bursts = {
      {"one market lost",              {100},                          {}},
      {"it comes back",                {},                             {100}},
      {"three lost across the blocks", {103, 118, 137},                {}},
      {"one lost while two come back", {106},                          {103, 137}},
      {"lost and back in one burst",   {109},                          {109}},
      {"a whole group lost",           group2,                         {}},
      {"the group comes back",         {},                             group2},
      {"six lost, two back",           {102, 104, 108, 110, 112, 114}, {106, 118}},
  };
  // clang-format on
  QAbstractItemModel& model = *w.sg->model();
  for (const TBurst& burst : bursts) {
    SCOPED_TRACE(burst.name);
    const TGridLayout before = w.Layout();
    const int fills = w.Fills();
    for (const uint32_t id : burst.lost) lose(id);
    for (const uint32_t id : burst.won) win(id);
    // What the fill tells, apart from the cells the changes themselves repainted.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.FillPending(); }, 5000));
    EXPECT_EQ(w.Fills(), fills + 1);
    EXPECT_EQ(resets.count(), 0);
    const TGridLayout after = w.Layout();
    for (const uint32_t id : burst.won) EXPECT_TRUE(after.FindSecurityRow(id).Valid()) << id;
    for (const uint32_t id : burst.lost) {
      const bool back = std::count(burst.won.begin(), burst.won.end(), id) > 0;
      EXPECT_EQ(after.FindSecurityRow(id).Valid(), back) << id;
    }
    // Each span told begins and ends at a changed cell, and every changed cell of the part both
    // layouts hold lies in a span told.
    std::set<std::pair<int, int>> told;
    for (const QList<QVariant>& args : changed) {
      const auto topLeft = args.at(0).value<QModelIndex>();
      const auto bottomRight = args.at(1).value<QModelIndex>();
      ASSERT_EQ(topLeft.column(), bottomRight.column());
      const int col = topLeft.column();
      EXPECT_NE(before.At(col, topLeft.row()), after.At(col, topLeft.row()));
      EXPECT_NE(before.At(col, bottomRight.row()), after.At(col, bottomRight.row()));
      for (int row = topLeft.row(); row <= bottomRight.row(); ++row) told.insert({col, row});
    }
    for (int col = 0; col < std::min(before.ColCount, after.ColCount); ++col) {
      for (int row = 0; row < std::min(before.RowCount, after.RowCount); ++row) {
        if (before.At(col, row) != after.At(col, row)) {
          EXPECT_TRUE(told.contains({col, row})) << col << "," << row;
        }
      }
    }
    EXPECT_EQ(model.columnCount(), after.ColCount);
    EXPECT_EQ(model.rowCount(), after.RowCount);
    w.FillGrid(true);
    EXPECT_EQ(w.Layout().Cells, after.Cells);
    EXPECT_EQ(w.Layout().ColCount, after.ColCount);
  }
}

// Fills asked for within a frame of the last wait for it: however many changes ask meanwhile, none
// runs before the interval is over, and a fill the user asks for runs at once and takes their
// place.
TEST_F(TraderWindow, ListDrivenFillsWaitAFrameAfterTheLastFill) {
  auto tab = Tab("Market only", "-1");
  tab->Filter = 1;
  TTraderClientForm& w = Open(std::move(tab));
  // An interval no run of this test lasts: the wait is seen whatever the machine's load.
  w.MinFillInterval = std::chrono::hours(1);
  w.FillGrid(true);
  const int fills = w.Fills();
  c_.Updated(*Quote(11, "", "", "", ""));
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  c_.Updated(*Quote(12, "70", "10", "", ""));
  QCoreApplication::processEvents();
  EXPECT_EQ(w.Fills(), fills);
  EXPECT_TRUE(w.FillPending());
  EXPECT_EQ(Shown(), (std::vector<uint32_t>{13, 11}));
  w.FillGrid(true);
  EXPECT_FALSE(w.FillPending());
  EXPECT_EQ(w.Fills(), fills + 1);
  EXPECT_EQ(Shown(), (std::vector<uint32_t>{13, 12}));
}

// Group and security names, the column headers and the "Off" button show whole in their looks,
// whichever columns the tab shows: the name column is as wide as its longest name, the last one as
// wide as "Off", and no header ("Amt" above the amounts) is cut.
TEST_F(TraderWindow, NamesHeadersAndTheOffButtonFitTheirColumns) {
  AddGroup(3, "Consumer & Telecom USD");
  AddSecurity(31, 3, "ITRAXX EUROPE CROSSOVER S44 5Y", Quote(31, "310", "10", "315", "10"));
  // clang-format off
  const struct { const char* name; bool market, blotter, amounts; } rows[] = {
    {"every column",      true,  true,  true},
    {"without amounts",   true,  true,  false},
    {"the blotter alone", false, true,  false},
    {"the market alone",  true,  false, false},
    {"names alone",       false, false, false},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto tab = Tab("Credit", "-1,-2,-3");
    tab->ShowMarket = row.market;
    tab->ShowBlotter = row.blotter;
    tab->ShowAmounts = row.amounts;
    TCellLook group, name;
    SetFontFromString(&group, tab->FontGrpName);
    SetFontFromString(&name, tab->FontInstName);
    TTraderClientForm& w = Open(std::move(tab));
    const TGridLayout& layout = w.Layout();
    const int last = layout.BlockWidth - 1;
    int groups = 0;
    for (int row = 0; row < layout.RowCount; ++row) {
      const TGridCellDescriptor& d = layout.At(0, row);
      if (d.RowKind != rkGroup && d.RowKind != rkSecurity) continue;
      const QFont& font = d.RowKind == rkGroup ? group.Font() : name.Font();
      const QFontMetrics metrics(font);
      const QString text = QString::fromStdString(w.CellTextAt(0, row));
      // A name is painted laid out, which may be a fraction wider than its whole-pixel advance,
      // and whole when it fits its cell less 6 pixels of room.
      EXPECT_LE(PaintedWidth(font, text) + 6, w.sg->columnWidth(0)) << text.toStdString();
      if (!layout.At(last, row).IsOffCell) continue;
      ++groups;
      // "Off" stands between raised edges 2 pixels wide.
      EXPECT_LE(metrics.horizontalAdvance(QStringLiteral("Off")) + 4, w.sg->columnWidth(last));
    }
    EXPECT_EQ(groups, 3);
    // Headers are painted in the grid's font.
    int headers = 0;
    for (int col = 0; col < layout.ColCount; ++col) {
      ASSERT_EQ(layout.At(col, 1).RowKind, rkHeader);
      const QString text = QString::fromStdString(w.CellTextAt(col, 1));
      if (text.isEmpty()) continue;
      ++headers;
      EXPECT_LE(PaintedWidth(w.sg->font(), text) + 6, w.sg->columnWidth(col))
          << text.toStdString() << " in column " << col;
    }
    EXPECT_GE(headers, 1 + (row.market ? 2 : 0) + (row.blotter ? 2 : 0));
    if (row.name == std::string("without amounts")) SaveScreenshot(w, "TraderClientFormNames");
    if (row.name == std::string("every column")) SaveScreenshot(w, "TraderClientFormHeaders");
  }
}

TEST_F(TraderWindow, AFlashingPriceSwapsItsColoursEverySecondSecond) {
  TTraderClientForm& w = Open(Tab("Credit", "-1"));
  auto traded = Quote(11, "61.25", "10", "61.75", "25");
  traded->IsBidFlashing = true;
  c_.Updated(*traded);
  const TGridCellPos flashing = Cell(11, ckMktBidPrc);
  const TGridCellPos steady = Cell(11, ckMktOfrPrc);

  now_ = EncodeDateTime({2026, 3, 2, 10, 0, 2, 0});
  const QImage evenFlash = CellPicture(flashing);
  const QImage evenSteady = CellPicture(steady);
  now_ = EncodeDateTime({2026, 3, 2, 10, 0, 3, 0});
  const QImage oddFlash = CellPicture(flashing);
  EXPECT_NE(evenFlash, oddFlash);
  EXPECT_EQ(CellPicture(steady), evenSteady);
  // Even: green text on white; odd: white text on green.
  EXPECT_EQ(evenFlash.pixelColor(evenFlash.width() - 3, 1), QColor(Qt::white));
  EXPECT_EQ(oddFlash.pixelColor(oddFlash.width() - 3, 1), QColor(0, 0x80, 0));

  // The timer repaints the flashing cell only when the second's parity changes.
  QSignalSpy changed(w.sg->model(), &QAbstractItemModel::dataChanged);
  const int ticks[] = {3, 3, 4, 4, 5};  // seconds
  std::vector<size_t> repaints;
  for (int second : ticks) {
    now_ = EncodeDateTime({2026, 3, 2, 10, 0, second, 500});
    w.PaintTimerTimer();
    repaints.push_back(changed.size());
  }
  EXPECT_EQ(repaints, (std::vector<size_t>{1, 1, 2, 2, 3}));
  EXPECT_EQ(ChangedCells(changed), (std::set<std::pair<int, int>>{{flashing.Col, flashing.Row}}));
}

TEST_F(TraderWindow, ATabShowingAChangedGroupIsHighlightedForFiveSeconds) {
  std::vector<std::unique_ptr<TClientTabSettings>> tabs;
  tabs.push_back(Tab("Index", "-1"));
  tabs.push_back(Tab("Names", "2"));
  auto mine = Tab("Mine", "-2");
  mine->Filter = 2;  // no own order on security 21
  tabs.push_back(std::move(mine));
  TTraderClientForm& w = Open(std::move(tabs));
  ASSERT_EQ(w.TabControl1->currentIndex(), 0);
  c_.Updated(*Quote(21, "141", "10", "150", "10"));
  EXPECT_EQ(w.GetClientTabSettings(1)->HighlightTabUntil, now_ + 5.0 / 86400);
  EXPECT_EQ(w.GetClientTabSettings(2)->HighlightTabUntil, 0);
  EXPECT_EQ(w.GetClientTabSettings(0)->HighlightTabUntil, 0);

  const auto blackIn = [&](int tab) {
    const QImage picture = w.TabControl1->grab(w.TabControl1->tabRect(tab)).toImage();
    return picture.pixelColor(picture.width() - 3, picture.height() / 2) == QColor(Qt::black);
  };
  const TDateTime changedAt = now_;

  now_ = changedAt + 4.9 / 86400;
  EXPECT_TRUE(blackIn(1));
  EXPECT_FALSE(blackIn(2));
  now_ = changedAt + 5.1 / 86400;
  EXPECT_FALSE(blackIn(1));
  SaveScreenshot(*w.TabControl1, "TraderClientFormTabs");
}

TEST_F(TraderWindow, ABadGroupEntrySpoilsOnlyItselfAndIsLoggedOnce) {
  TTraderClientForm& w = Open(Tab("Credit", "-2,x,-1"));
  EXPECT_TRUE(services_.Logged("FillGrid: 'x' is not a valid integer value"));
  // The groups on either side of the entry both show.
  EXPECT_EQ(Shown(), (std::vector<uint32_t>{21, 13, 11, 12}));
  const size_t lines = services_.lines.size();
  w.FillGrid(true);
  EXPECT_EQ(services_.lines.size(), lines);
}

// What a cell paints, as its painting draws it: a name with line breaks (64 KiB of them, or one
// vertical tab) as its first line with the mark of the cut, a price wider than its cell elided at
// its end and never cut at its start, "Off" on a group's button.
TEST_F(TraderWindow, ACellPaintsItsFirstLineElidedAtItsEnd) {
  std::string big;
  while (big.size() < kMaxStringLength) big += "first line\r\nsecond line\n";
  big.resize(kMaxStringLength);
  AddSecurity(14, 1, big, Quote(14, "1e308", "4.9e-324", "-1e308", "1e308"));
  // A vertical tab breaks a line too, short as the name is.
  AddSecurity(15, 1, "NWRAIL\v5Y", Quote(15, "", "", "", ""));
  TTraderClientForm& w = Open(Tab("Credit", "-1"));
  const TGridLayout& layout = w.Layout();
  TGridCellPos off;
  for (int row = 0; row < layout.RowCount; ++row) {
    if (layout.At(layout.BlockWidth - 1, row).IsOffCell) off = {layout.BlockWidth - 1, row};
  }
  ASSERT_TRUE(off.Valid());
  // clang-format off
  const struct { const char* name; TGridCellPos cell; bool elidable; std::string shown; } rows[] = {
    {"a name of many lines", Cell(14, ckName),      false, "first line…"},
    {"a short name of two",  Cell(15, ckName),      false, "NWRAIL…"},
    {"a huge bid",           Cell(14, ckMktBidPrc), true,  Text(14, ckMktBidPrc)},
    {"a tiny bid size",      Cell(14, ckMktBidAmt), true,  "4.9e-324"},
    {"a huge offer",         Cell(14, ckMktOfrPrc), true,  Text(14, ckMktOfrPrc)},
    {"the Off button",       off,                   false, "Off"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string line =
        w.PaintedCellText(row.cell.Col, row.cell.Row, w.sg->columnWidth(row.cell.Col))
            .toStdString();
    if (!row.elidable || line == row.shown) {
      EXPECT_EQ(line, row.shown);
      continue;
    }
    // Cut: its start with the mark.
    ASSERT_TRUE(line.ends_with("…")) << line;
    EXPECT_TRUE(row.shown.starts_with(line.substr(0, line.size() - std::string("…").size())))
        << line << " of " << row.shown;
  }
}

TEST_F(TraderWindow, CustomizeViewEditsTheTabAndRefillsTheGrid) {
  TTraderClientForm& w = Open(Tab("Credit", "-1,2"));
  ASSERT_EQ(Shown(), (std::vector<uint32_t>{13, 11, 12}));
  // The real dialog: the first visible group unticked, then OK.
  WhenDialogOpens<TCusomizeViewForm>([](TCusomizeViewForm& dialog) {
    dialog.clbVisibleGroups->item(0)->setCheckState(Qt::Unchecked);
    QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
  });
  w.CustomizeViewClick();
  EXPECT_EQ(w.TabSettings->GroupIDString, "2");
  EXPECT_TRUE(Shown().empty());

  // Cancel leaves the tab as it was.
  WhenDialogOpens<TCusomizeViewForm>([](TCusomizeViewForm& dialog) {
    dialog.clbVisibleGroups->item(0)->setCheckState(Qt::Checked);
    QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton);
  });
  w.CustomizeViewClick();
  EXPECT_EQ(w.TabSettings->GroupIDString, "2");
}

TEST_F(TraderWindow, RowsExactlyFitTheWindow) {
  for (uint32_t id = 100; id < 160; ++id) {
    AddSecurity(id, 1, "NAME " + std::to_string(id), Quote(id, "1", "10", "2", "10"));
  }
  TTraderClientForm& w = Open(Tab("Credit", "-1"));
  const TGridLayout& layout = w.Layout();
  ASSERT_GT(layout.ColCount, layout.BlockWidth);
  const int height = w.sg->viewport()->height();
  EXPECT_LE(layout.RowCount * w.RowHeight(), height);
  EXPECT_GT((layout.RowCount + 1) * w.RowHeight(), height);

  // A shorter window has fewer rows, never fewer than the headers and one row of data.
  w.resize(w.width(), 260);
  QCoreApplication::processEvents();
  EXPECT_EQ(w.Layout().RowCount, std::max(w.sg->viewport()->height() / w.RowHeight(), 3));
}

TEST_F(TraderWindow, AFullGridLooksRight) {
  for (uint32_t id = 30; id < 48; ++id) {
    auto view = Quote(id, std::to_string(90 + id % 7) + ".25", id % 3 == 0 ? "5" : "10",
                      std::to_string(91 + id % 7) + ".5", "10");
    if (id % 5 == 0) view->BidAcctID = kOwnAccount;  // our own best bid: no dot
    if (id % 4 == 0) view->OfrPriceStr = view->OfrSizeStr = "";
    if (id == 33) view->IsOfrPriceHighlighted = true;
    AddSecurity(id, 2, "ACME " + std::to_string(id - 29) + "Y", std::move(view));
    if (id % 3 == 1) {
      auto order = LiveOrder(600 + id, id, id % 2 == 0, kOwnAccount);
      order->OrderCurrentAmount = id % 6 == 1 ? "10" : "3";
      c_.Added(*order);
    }
  }
  auto traded = Quote(11, "61.25", "10", "61.75", "25");
  traded->IsBidFlashing = true;
  c_.Updated(*traded);
  TTraderClientForm& w = Open(Tab("Credit", "-1,-2"));
  w.resize(1164, 520);
  QCoreApplication::processEvents();
  now_ = EncodeDateTime({2026, 3, 2, 10, 0, 3, 0});  // odd: the flashing cell inverted
  SaveScreenshot(w, "TraderClientForm");

  // The picture holds every security of both groups with its prices and own orders.
  const std::vector<uint32_t> shown = Shown();
  for (uint32_t id = 30; id < 48; ++id) {
    SCOPED_TRACE(id);
    ASSERT_NE(std::find(shown.begin(), shown.end(), id), shown.end());
    EXPECT_EQ(Text(id, ckName), "ACME " + std::to_string(id - 29) + "Y");
    EXPECT_NE(Text(id, ckMktBidPrc).find(std::to_string(90 + id % 7) + ".25"), std::string::npos)
        << Text(id, ckMktBidPrc);
    EXPECT_EQ(Text(id, ckMktOfrPrc).empty(), id % 4 == 0) << Text(id, ckMktOfrPrc);
    if (id % 3 == 1) {
      EXPECT_EQ(Text(id, id % 2 == 0 ? ckBltBidAmt : ckBltOfrAmt), id % 6 == 1 ? "10" : "3");
    }
  }
  // Two blocks of every column (name, market, blotter), the first whole in the window.
  const TGridLayout& layout = w.Layout();
  EXPECT_EQ(layout.BlockWidth, 11);
  EXPECT_EQ(layout.ColCount, 2 * layout.BlockWidth);
  const int last = layout.BlockWidth - 1;
  EXPECT_LE(w.sg->columnViewportPosition(last) + w.sg->columnWidth(last),
            w.sg->viewport()->width());
}

// ---- Against the list server ------------------------------------------------------------------

class TraderWindowOverServer : public TraderScreenTest {
 protected:
  void SetUp() override {
    TraderScreenTest::SetUp();
    const std::string folder = DataFolder();
    WriteTrader(1, "tina", "tiger", kOwnAccount);
    TInstrumentGroup group;
    group.GroupId = 1;
    group.Description = "Index CDS";
    WriteListFile(folder, {&group});
    auto def11 = Definition(11, "CDX IG 5Y", 0, 1);
    auto def12 = Definition(12, "CDX IG 7Y", 0, 1);
    WriteListFile(folder, {def11.get(), def12.get()});
    auto view11 = Quote(11, "61.25", "10", "61.75", "10");
    auto view12 = Quote(12, "70", "10", "71", "10");
    WriteListFile(folder, {view11.get(), view12.get()});
    auto order = LiveOrder(500, 12, true, kOwnAccount);
    WriteListFile(folder, {order.get()});
    StartServerOnData();
  }
  void TearDown() override {
    window_.reset();
    TraderScreenTest::TearDown();
  }

  TTraderScreen& LogOn() {
    AgreeAndLogOn("tina", "tiger");
    return RunStartup({ServerParameter()});
  }

  std::unique_ptr<TTraderClientForm> window_;
};

TEST_F(TraderWindowOverServer, ChangesFromTheServerRepaintOrRefillTheGrid) {
  TTraderScreen& screen = LogOn();
  ASSERT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran) << server_->StderrText();
  TBrokerAppClient& bc = *screen.BC;
  window_ = std::make_unique<TTraderClientForm>();
  window_->AddTab(Tab("Credit", "-1"));
  window_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  const TGridLayout& layout = window_->Layout();
  ASSERT_TRUE(layout.FindSecurityRow(11).Valid());
  ASSERT_TRUE(layout.FindSecurityRow(12).Valid());
  const TGridCellPos own = layout.FindSecurityCell(12, ckBltBidPrc);
  EXPECT_EQ(window_->CellTextAt(own.Col, own.Row), "99.5*");

  // A market view changed by another hand: its market cells repaint, nothing refills.
  QSignalSpy changed(window_->sg->model(), &QAbstractItemModel::dataChanged);
  const int fills = window_->Fills();
  auto view = Quote(11, "61.5", "10", "61.75", "10");
  bc.GetSecurityMarketViewDList()->AddOrUpdateElem(*view);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !changed.isEmpty(); }, 10000));
  std::set<std::pair<int, int>> market;
  for (TGridCellKind kind : {ckMktBidAmt, ckMktBidPrc, ckMktOfrPrc, ckMktOfrAmt}) {
    const TGridCellPos pos = layout.FindSecurityCell(11, kind);
    market.insert({pos.Col, pos.Row});
  }
  EXPECT_EQ(ChangedCells(changed), market);
  EXPECT_EQ(window_->Fills(), fills);

  // Deletions through the server: the grid drops each once it has left its list.
  bc.GetOrderDList()->DeleteElem(*bc.GetOrderDList()->FindElem(500));
  ASSERT_TRUE(QTest::qWaitFor([&] { return bc.GetOrderDList()->Count() == 0; }, 10000));
  window_->sg->viewport()->grab();
  EXPECT_EQ(window_->CellTextAt(own.Col, own.Row), "");
  bc.GetSecurityMarketViewDList()->DeleteElem(*bc.GetSecurityMarketViewDList()->FindElem(11));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !window_->Layout().FindSecurityRow(11).Valid(); }, 10000));
  bc.GetInstrumentGroupDList()->DeleteElem(*bc.GetInstrumentGroupDList()->FindElem(1));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !window_->Layout().FindSecurityRow(12).Valid(); }, 10000));
  window_->sg->viewport()->grab();
}

}  // namespace
