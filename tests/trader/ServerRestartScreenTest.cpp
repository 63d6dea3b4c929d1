// The list server stopped and started again on the same port with other data, twenty times in a
// row, under the real main window logged on as the demo trader: once the client holds the new
// server's lists, every view shows them within a second. The trader's own bid, entered before the
// restart, is gone; an order of the new server takes its key on another security; another order is
// new; a demo order is gone and a market's bid has moved. The grid's cells in sight as last
// painted, the selected security's stack and the main window's event rows equal what the lists give
// now.
#include <gtest/gtest.h>

#include <QFile>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/testsupport/Folders.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/trader/MainWindowControls.h"
#include "tests/trader/TraderScreenHarness.h"
#include "tests/trader/matrix/MatrixPanelControls.h"
#include "trader/mainwindow/EventList.h"
#include "trader/matrix/CurveMatrix.h"
#include "trader/matrix/CurveMatrixPanel.h"
#include "trader/traderwindow/SecurityDetail.h"
#include "trader/traderwindow/StackAndHistory.h"
#include "trader/traderwindow/TraderClientFm.h"

namespace {

// How long the client may take to reconnect, log on and download again on a loaded machine; the
// views then have a second.
constexpr int kResyncWaitMs = 30000;
constexpr int kViewsWaitMs = 1000;

// Paints through the grid's own delegate and keeps, per cell, the text it showed when it was
// last painted.
class TPaintRecorder : public QStyledItemDelegate {
 public:
  explicit TPaintRecorder(TTraderClientForm& window)
      : QStyledItemDelegate(&window), window_(window), inner_(window.sg->itemDelegate()) {
    window.sg->setItemDelegate(this);
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    inner_->paint(painter, option, index);
    painted_[{index.column(), index.row()}] = window_.CellTextAt(index.column(), index.row());
  }

  // The cells in sight whose last painting is not what they show now, as "col,row: painted /
  // now".
  std::vector<std::string> Stale() const {
    std::vector<std::string> stale;
    const TGridLayout& layout = window_.Layout();
    const QRect sight = window_.sg->viewport()->rect();
    for (int col = 0; col < layout.ColCount; ++col) {
      for (int row = 0; row < layout.RowCount; ++row) {
        const QModelIndex index = window_.sg->model()->index(row, col);
        if (!window_.sg->visualRect(index).intersects(sight)) continue;
        const std::string now = window_.CellTextAt(col, row);
        const auto found = painted_.find({col, row});
        if (found != painted_.end() && found->second == now) continue;
        stale.push_back(std::to_string(col) + "," + std::to_string(row) + ": " +
                        (found == painted_.end() ? "(never)" : "'" + found->second + "'") + " / '" +
                        now + "'");
      }
    }
    return stale;
  }

 private:
  TTraderClientForm& window_;
  QAbstractItemDelegate* inner_;
  mutable std::map<std::pair<int, int>, std::string> painted_;
};

// What a matrix cell paints, in short: its two prices, the centred text, the yellow sides.
std::string MatrixPlanText(const TMatrixCellPlan& plan) {
  return plan.BidText + "|" + plan.OfferText + "|" + plan.CentredText + "|" +
         (plan.BidYellow ? "Y" : "-") + (plan.OfferYellow ? "Y" : "-");
}

// Paints through the curve matrix's own delegate and keeps, per cell, what it painted last.
class TMatrixPaintRecorder : public QStyledItemDelegate {
 public:
  TMatrixPaintRecorder(const TMatrixPanelControls& panel, TBrokerAppClient& bc)
      : QStyledItemDelegate(panel.panel), panel_(panel), bc_(bc), inner_(panel.sg->itemDelegate()) {
    panel.sg->setItemDelegate(this);
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    inner_->paint(painter, option, index);
    painted_[{index.column(), index.row()}] = PlanNow(index.column(), index.row());
  }
  std::string PlanNow(int col, int row) const {
    const TInstrumentGroup* group = panel_->ShownGroup();
    if (group == nullptr) return "(no group)";
    return MatrixPlanText(PlanMatrixCell(bc_, panel_->Matrix(), col, row, group->Description,
                                         panel_->CurrentExtGroup()));
  }
  std::string Painted(int col, int row) const {
    const auto found = painted_.find({col, row});
    return found == painted_.end() ? "(never)" : found->second;
  }
  // The cells in sight whose last painting is not what they show now.
  std::vector<std::string> Stale() const {
    std::vector<std::string> stale;
    const QRect sight = panel_.sg->viewport()->rect();
    for (int col = 0; col < panel_->Matrix().ColCount; ++col) {
      for (int row = 0; row < panel_->Matrix().RowCount; ++row) {
        if (!panel_.sg->visualRect(panel_.sg->model()->index(row, col)).intersects(sight)) {
          continue;
        }
        const std::string now = PlanNow(col, row);
        if (Painted(col, row) == now) continue;
        stale.push_back(std::to_string(col) + "," + std::to_string(row) + ": '" +
                        Painted(col, row) + "' / '" + now + "'");
      }
    }
    return stale;
  }

 private:
  const TMatrixPanelControls panel_;
  TBrokerAppClient& bc_;
  QAbstractItemDelegate* inner_;
  mutable std::map<std::pair<int, int>, std::string> painted_;
};

// A price as the demo writes them: "72", "117.5".
std::string PriceText(double value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

// The first of lines, or "none".
std::string FirstOf(const std::vector<std::string>& lines) {
  return lines.empty() ? "none" : lines.front();
}

template <class T>
std::unique_ptr<T> RecordCopy(const T& record) {
  return std::unique_ptr<T>(static_cast<T*>(record.Clone().release()));
}

// A record's compact form, as text.
std::string CompactText(const TSerializable& record) {
  TMemoryStream bytes;
  record.SerializeToStream(bytes);
  return std::string(bytes.Bytes().begin(), bytes.Bytes().end());
}

// What a list's records say, by key, in their compact form.
template <class TList>
std::map<uint32_t, std::string> Contents(const TList& list) {
  std::map<uint32_t, std::string> contents;
  for (int i = 0; i < list.Count(); ++i) {
    contents[list.GetElemId(*list.Items(i))] = CompactText(*list.Items(i));
  }
  return contents;
}
template <class T>
std::map<uint32_t, std::string> Contents(const std::vector<std::unique_ptr<T>>& records) {
  std::map<uint32_t, std::string> contents;
  for (const auto& record : records) contents[record->GetPrimaryKeyValue()] = CompactText(*record);
  return contents;
}

// The order ids of a stack's rows.
std::vector<std::pair<uint32_t, uint32_t>> StackIds(const std::vector<TStackLevel>& rows) {
  std::vector<std::pair<uint32_t, uint32_t>> ids;
  for (const auto& row : rows) ids.emplace_back(row.BidOrderId, row.OfferOrderId);
  return ids;
}
std::vector<std::pair<uint32_t, uint32_t>> StackIds(const TTraderClientForm& window) {
  return StackIds(window.StackRows());
}

// The order ids of the rows the lists give securityId's stack now, the header's included.
std::vector<std::pair<uint32_t, uint32_t>> PlannedStackIds(TBrokerAppClient& bc,
                                                           uint32_t securityId) {
  const TSecurityDefinition* def = bc.GetSecurityDefinitionDList()->FindElem(securityId);
  const TExtendedInstrumentGroup* extended =
      def != nullptr ? bc.GetExtendedInstrumentGroupDList()->FindElem(def->InstrumentGroupId)
                     : nullptr;
  std::vector<std::pair<uint32_t, uint32_t>> ids{{0, 0}};
  const std::vector<std::pair<uint32_t, uint32_t>> levels =
      StackIds(PlanOrderStack(bc, securityId, extended != nullptr && extended->InvertedPrices,
                              [](const QColor& colour) { return colour; }));
  ids.insert(ids.end(), levels.begin(), levels.end());
  return ids;
}

bool StackHolds(const std::vector<std::pair<uint32_t, uint32_t>>& stack, uint32_t orderId) {
  return std::any_of(stack.begin(), stack.end(), [&](const auto& row) {
    return row.first == orderId || row.second == orderId;
  });
}

// Copies of every record a list holds, in its order.
template <class TList>
auto Copies(TList& list) {
  std::vector<decltype(RecordCopy(*list.Item(0)))> copies;
  for (int i = 0; i < list.Count(); ++i) copies.push_back(RecordCopy(*list.Item(i)));
  return copies;
}

// Whether the panel's matrix is the one the lists lay out now.
bool MatrixAsLaidOut(const TMatrixPanelControls& panel, TBrokerAppClient& bc) {
  const TInstrumentGroup* group = panel->ShownGroup();
  const TExtendedInstrumentGroup* ext = panel->CurrentExtGroup();
  if (group == nullptr || ext == nullptr) return false;
  const TCurveMatrix built = BuildGroupMatrix(bc, *group, *ext);
  return panel->Matrix().RowCount == built.RowCount &&
         panel->Matrix().ColCount == built.ColCount && panel->Matrix().Cells == built.Cells;
}

class ServerRestart : public TraderScreenTest {
 protected:
  // The server started on folder and the main window through its start-up as user.
  TTraderScreen& Open(const std::string& folder, const std::string& user,
                      const std::string& password) {
    StartServerOnData(folder);
    AgreeAndLogOn(user, password);
    TTraderScreen& screen = RunStartup({ServerParameter()});
    EXPECT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran) << server_->StderrText();
    return screen;
  }
  // A copy of the demo's data folder.
  std::string DemoCopy(const QTemporaryDir& dir) const {
    std::filesystem::copy(SourceFolder() + "/tools/listserver/demo", dir.path().toStdString(),
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    return dir.path().toStdString();
  }
  // The demo's data with the curve matrix's groups, securities, markets and orders in place of the
  // CDS market's, and the main window showing the matrix.
  std::string MatrixDemoCopy(const QTemporaryDir& dir) const {
    const std::string folder = DemoCopy(dir);
    std::filesystem::copy(SourceFolder() + "/tools/listserver/demo-matrix", folder,
                          std::filesystem::copy_options::recursive |
                              std::filesystem::copy_options::overwrite_existing);
    QFile file(QString::fromStdString(folder + "/SystemParameter.xml"));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray text = file.readAll();
    file.close();
    const QByteArray curve = "<Name>Show Curve On Main Screen</Name><Value>";
    EXPECT_TRUE(text.contains(curve + "FALSE<"));
    text.replace(curve + "FALSE<", curve + "TRUE<");
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    return folder;
  }
  // Writes orders and market views into folder, stops the server and starts it again on the same
  // port on folder, and waits until the client holds exactly those orders and market views.
  void RestartWithBook(const std::string& folder,
                       const std::vector<std::unique_ptr<TOrder>>& newOrders,
                       const std::vector<std::unique_ptr<TSecurityMarketView>>& newViews) {
    WriteListFile(folder, newOrders);
    WriteListFile(folder, newViews);
    const uint16_t port = server_->Port();
    ASSERT_EQ(server_->Stop(), 0);
    StartServerOnData(folder, {}, port);
    TOrderClientDList& orders = *screen_->BC->GetOrderDList();
    TSecurityMarketViewClientDList& views = *screen_->BC->GetSecurityMarketViewDList();
    const std::map<uint32_t, std::string> wantOrders = Contents(newOrders);
    const std::map<uint32_t, std::string> wantViews = Contents(newViews);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Contents(orders) == wantOrders && Contents(views) == wantViews; },
        kResyncWaitMs))
        << "orders " << orders.Count() << " of " << wantOrders.size() << "\n"
        << server_->StderrText();
  }
};

TEST_F(ServerRestart, EveryViewShowsTheNewServersListsWithinASecond) {
  constexpr int kRestarts = 20;
  QTemporaryDir first;
  TTraderScreen& screen = Open(DemoCopy(first), "demo", "demo1");
  const TMainWindowControls controls = MainWindow(screen);
  ASSERT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
  ASSERT_FALSE(screen.TraderWindows.empty());
  TTraderClientForm& window = *screen.TraderWindows.front();
  ASSERT_TRUE(window.isVisible());
  TBrokerAppClient& bc = *screen.BC;
  const uint32_t me = bc.LocalUserInfo()->DefaultAccountId;
  TOrderClientDList& orders = *bc.GetOrderDList();
  TSecurityMarketViewClientDList& views = *bc.GetSecurityMarketViewDList();

  // The demo's orders and markets as the first server loaded them.
  const std::vector<std::unique_ptr<TOrder>> demoOrders = Copies(orders);
  const std::vector<std::unique_ptr<TSecurityMarketView>> demoViews = Copies(views);

  // The securities the grid shows with a two-sided market, and which of them hold an own order.
  std::vector<uint32_t> shown;
  for (const auto& [securityId, cell] : window.Layout().FirstRows) {
    const TSecurityMarketView* view = views.FindElem(securityId);
    if (view != nullptr && !view->BidPriceStr.empty() && !view->OfrPriceStr.empty()) {
      shown.push_back(securityId);
    }
  }
  std::sort(shown.begin(), shown.end());
  ASSERT_GE(shown.size(), 4u);
  const auto ownOrder = [&](uint32_t securityId, bool isBid) {
    return window.FindMyOrder(securityId, isBid, me) != nullptr;
  };
  std::vector<uint32_t> free;
  for (uint32_t id : shown) {
    if (!ownOrder(id, true) && !ownOrder(id, false)) free.push_back(id);
  }
  ASSERT_GE(free.size(), 3u);
  const uint32_t entered = free[0];  // the own bid entered before each restart
  const uint32_t reused = free[1];   // the new server's order that takes its key
  const uint32_t moved = free[2];    // a market whose bid moves
  // One live order of a shown security that no new server has.
  const auto goneOrder = std::find_if(demoOrders.begin(), demoOrders.end(), [&](const auto& order) {
    return order->IsLive && order->SecurityId != entered &&
           window.Layout().FirstRows.contains(order->SecurityId);
  });
  ASSERT_NE(goneOrder, demoOrders.end());
  const uint32_t goneKey = (*goneOrder)->OrderId;

  const TPaintRecorder recorder(window);
  window.sg->viewport()->update();
  // Each server's folder stays while the test runs.
  std::vector<std::unique_ptr<QTemporaryDir>> folders;
  for (int run = 1; run <= kRestarts; ++run) {
    SCOPED_TRACE("restart " + std::to_string(run));
    // The own bid, a step above the best bid while below the offer.
    const TSecurityMarketView& market = *views.FindElem(entered);
    const double bid = std::stod(market.BidPriceStr);
    const double offer = std::stod(market.OfrPriceStr);
    const std::string price = PriceText(bid + 0.5 < offer ? bid + 0.5 : bid);
    std::string error;
    const uint32_t transaction = bc.CreateNewOrder(
        bc.GetSecurityDefinitionDList()->FindElem(entered), true, false, false,
        bc.GetTradingAccountDList()->FindElem(me), nullptr, price, "10", error, false);
    ASSERT_NE(transaction, 0u) << error;
    ASSERT_TRUE(QTest::qWaitFor([&] { return ownOrder(entered, true); }, kServerWaitMs));
    const uint32_t mineKey = window.FindMyOrder(entered, true, me)->OrderId;
    // Looked up once the order is in: a refill while it was on its way may have moved the cell.
    const TGridCellPos ownBid = window.Layout().FindSecurityCell(entered, ckBltBidPrc);
    ASSERT_TRUE(ownBid.Valid());
    // The stack shows the entered security, the bid in it once its refresh has run. The cursor
    // goes on the bid, as a click puts it: the detail area follows the cursor, which a refill
    // keeps on its security.
    window.sg->setCurrentIndex(window.sg->model()->index(ownBid.Row, ownBid.Col));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return recorder.Stale().empty() && StackHolds(StackIds(window), mineKey); },
        kServerWaitMs))
        << FirstOf(recorder.Stale());
    ASSERT_FALSE(window.CellTextAt(ownBid.Col, ownBid.Row).empty());

    // The next server's data: the demo's, less one live order of a shown security, another
    // order new, the entered bid's key taken by an own offer on another security, a bid moved.
    std::vector<std::unique_ptr<TOrder>> newOrders;
    for (const auto& order : demoOrders) {
      if (order->OrderId != goneKey) newOrders.push_back(RecordCopy(*order));
    }
    const TSecurityMarketView& reusedMarket = *views.FindElem(reused);
    auto taker = LiveOrder(mineKey, reused, false, me);
    taker->OrderPrice = PriceText(std::stod(reusedMarket.OfrPriceStr) + 1);
    taker->OrderInitialAmount = taker->OrderCurrentAmount = "10";
    taker->TraderDLSUserId = taker->OperatorDLSUserId = bc.DLSUserId;
    auto another = RecordCopy(*taker);
    another->OrderId = mineKey + 7;
    another->IsBid = true;
    another->OrderPrice = PriceText(std::stod(reusedMarket.BidPriceStr) - 1);
    newOrders.push_back(std::move(taker));
    newOrders.push_back(std::move(another));
    std::vector<std::unique_ptr<TSecurityMarketView>> newViews;
    for (const auto& view : demoViews) {
      newViews.push_back(RecordCopy(*view));
      if (view->SecurityId == moved) {
        newViews.back()->BidPriceStr = PriceText(std::stod(view->BidPriceStr) - run);
      }
    }
    // The client holds the new lists: then each view shows them within a second.
    folders.push_back(std::make_unique<QTemporaryDir>());
    ASSERT_NO_FATAL_FAILURE(RestartWithBook(DemoCopy(*folders.back()), newOrders, newViews));
    // The grid's cells in sight as last painted, the selected security's stack and the event
    // tab's rows: each equal to what the lists give now.
    const uint32_t selected = window.TabSettings->SelectedSecID;
    const auto plannedStack = [&] { return PlannedStackIds(bc, selected); };
    const auto eventRows = [&] {
      std::vector<uint32_t> rows;
      TEventContext context = screen.EventContext();
      const int tab = controls.TabControl1->currentIndex();
      FillEventRows(context, tab < 0 ? "" : ToCp1252(controls.TabControl1->tabText(tab)), rows);
      return rows;
    };
    const auto shownRight = [&] {
      return recorder.Stale().empty() && StackIds(window) == plannedStack() &&
             controls.EventRows->Keys() == eventRows();
    };
    EXPECT_TRUE(QTest::qWaitFor(shownRight, kViewsWaitMs))
        << recorder.Stale().size() << " cells painted stale, first " << FirstOf(recorder.Stale())
        << "; stack as planned: " << (StackIds(window) == plannedStack())
        << "; event rows as filled: " << (controls.EventRows->Keys() == eventRows());

    // What the cells show now is the new server's book.
    EXPECT_EQ(window.CellTextAt(ownBid.Col, ownBid.Row), "") << "the entered bid is gone";
    const TGridCellPos takerCell = window.Layout().FindSecurityCell(reused, ckBltOfrPrc);
    ASSERT_TRUE(takerCell.Valid());
    EXPECT_NE(window.CellTextAt(takerCell.Col, takerCell.Row), "") << "the reused key's offer";
    const TGridCellPos movedCell = window.Layout().FindSecurityCell(moved, ckMktBidPrc);
    ASSERT_TRUE(movedCell.Valid());
    EXPECT_NE(
        window.CellTextAt(movedCell.Col, movedCell.Row).find(views.FindElem(moved)->BidPriceStr),
        std::string::npos);
    EXPECT_EQ(orders.FindByKey(goneKey), nullptr);
    EXPECT_FALSE(StackHolds(StackIds(window), mineKey));
    if (HasFailure()) break;
  }
}

// The broker's curve matrix across a restart whose data differs: in the shown group an offer of
// the selected market is gone, a bid's price and size changed, an offer is new and a market is
// gone altogether. Within a second the cells in sight are painted as the new lists give them,
// the matrix is the one the new lists lay out, and the panel's stack holds the selected market's
// levels with each side's cross as the new server's orders give them.
TEST_F(ServerRestart, TheCurveMatrixShowsTheNewServersListsWithinASecond) {
  QTemporaryDir first, second;
  TTraderScreen& screen = Open(MatrixDemoCopy(first), "broker", "broker1");
  ASSERT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
  const TMatrixPanelControls panel = MatrixPanel(screen);
  ASSERT_TRUE(panel->isVisible());
  TBrokerAppClient& bc = *screen.BC;
  ASSERT_NE(panel->ShownGroup(), nullptr);
  ASSERT_EQ(panel->ShownGroup()->Description, "Swaptions Live EUR");
  TOrderClientDList& orders = *bc.GetOrderDList();
  TSecurityMarketViewClientDList& views = *bc.GetSecurityMarketViewDList();

  // 1Y 5Y (1001) selected: its stack shows.
  constexpr uint32_t kSelected = 1001, kChanged = 1002, kNewOffer = 1003, kGone = 1004;
  std::map<uint32_t, std::pair<int, int>> cells;
  for (uint32_t id : {kSelected, kChanged, kNewOffer, kGone}) {
    cells[id] = panel->Matrix().FindSecurityCell(id);
    ASSERT_GE(cells[id].first, 0) << id;
  }
  const TMatrixPaintRecorder recorder(panel, bc);
  panel.sg->setCurrentIndex(
      panel.sg->model()->index(cells[kSelected].second, cells[kSelected].first));
  panel.sg->viewport()->update();
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.Stale().empty(); }, kServerWaitMs))
      << FirstOf(recorder.Stale());
  ASSERT_EQ(ToCp1252(panel.lblSecID->text()), std::to_string(kSelected));
  ASSERT_EQ(panel->StackLists().Rows().size(), 1u + 4);

  // The second server's data.
  std::vector<std::unique_ptr<TOrder>> newOrders;
  for (int i = 0; i < orders.Count(); ++i) {
    const TOrder& order = *orders.Item(i);
    if (order.OrderId == 9005 || order.OrderId == 9011) continue;  // 1Y 5Y's 21.45, 2Y 10Y's
    newOrders.push_back(RecordCopy(order));
    if (order.OrderId == 9008) {  // 1Y 10Y's bid: 23.05 for 25 becomes 23.10 for 30
      newOrders.back()->OrderPrice = "23.10";
      newOrders.back()->OrderInitialAmount = newOrders.back()->OrderCurrentAmount = "30";
    }
  }
  auto offer = RecordCopy(*orders.FindElem(9010));  // 5Y 5Y's bid, now an offer beside it
  offer->OrderId = 9101;
  offer->IsBid = false;
  offer->OrderPrice = "24.40";
  newOrders.push_back(std::move(offer));
  std::vector<std::unique_ptr<TSecurityMarketView>> newViews;
  for (int i = 0; i < views.Count(); ++i) {
    if (views.Item(i)->SecurityId == kGone) continue;
    newViews.push_back(RecordCopy(*views.Item(i)));
    TSecurityMarketView& view = *newViews.back();
    if (view.SecurityId == kSelected) view.OfrPriceStr = "21.50";
    if (view.SecurityId == kChanged) {
      view.BidPriceStr = "23.10";
      view.BidSizeStr = "30";
    }
    if (view.SecurityId == kNewOffer) {
      view.OfrPriceStr = "24.40";
      view.OfrSizeStr = "10";
    }
  }
  ASSERT_NO_FATAL_FAILURE(RestartWithBook(MatrixDemoCopy(second), newOrders, newViews));
  const auto stackIds = [&] { return StackIds(panel->StackLists().Rows()); };
  const auto plannedStack = [&] { return PlannedStackIds(bc, kSelected); };
  const auto matrixNow = [&] { return MatrixAsLaidOut(panel, bc); };
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return matrixNow() && recorder.Stale().empty() && stackIds() == plannedStack(); },
      kViewsWaitMs))
      << "matrix as laid out: " << matrixNow() << "; " << recorder.Stale().size()
      << " cells painted stale, first " << FirstOf(recorder.Stale())
      << "; stack as planned: " << (stackIds() == plannedStack());

  // What the cells painted: bid | offer | centred | yellow sides (none: no cell is highlighted).
  const struct {
    uint32_t security;
    const char* painted;
  } shown[] = {
      {kSelected, " 21.20|21.50 ||--"},
      {kChanged, " 23.10|23.40 ||--"},
      {kNewOffer, " 24.10|24.40 ||--"},
      {kGone, "||26.65|--"},  // no market: its indicative
  };
  for (const auto& cell : shown) {
    SCOPED_TRACE(cell.security);
    EXPECT_EQ(recorder.Painted(cells[cell.security].first, cells[cell.security].second),
              cell.painted);
  }

  // The stack: each level's prices and crosses as drawn.
  const struct {
    const char* bid;
    bool bidCross;
    const char* offer;
    bool offerCross;
  } levels[] = {
      {"21.20", true, "21.50", true},
      {"21.15", true, "21.60", true},
      {"21.10", true, "", false},
      {"21.00", true, "", false},
  };
  ASSERT_EQ(panel->StackLists().Rows().size(), 1u + std::size(levels));
  for (size_t i = 0; i < std::size(levels); ++i) {
    SCOPED_TRACE(i);
    const std::optional<TStackRow> row = panel->StackLists().StackRowAt(static_cast<int>(i + 1));
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(row->Bid.Order != nullptr ? row->Bid.Order->OrderPrice : "", levels[i].bid);
    EXPECT_EQ(row->Bid.Cross, levels[i].bidCross);
    EXPECT_EQ(row->Offer.Order != nullptr ? row->Offer.Order->OrderPrice : "", levels[i].offer);
    EXPECT_EQ(row->Offer.Cross, levels[i].offerCross);
  }
}

// A bid on an indicative-only cell makes its market (security, market view, order) on the server.
// A restarted server that never had that market drops all three, whichever of its lists answers
// first: within a second every cell in sight is painted as the new lists give them, the bid's
// cell showing its indicative again. Twenty restarts in a row, each checked.
TEST_F(ServerRestart, AMarketABidCreatedGoesWithTheServerEveryTime) {
  constexpr int kRestarts = 20;
  QTemporaryDir first;
  TTraderScreen& screen = Open(MatrixDemoCopy(first), "broker", "broker1");
  ASSERT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
  const TMatrixPanelControls panel = MatrixPanel(screen);
  TBrokerAppClient& bc = *screen.BC;
  ASSERT_NE(panel->ShownGroup(), nullptr);
  TOrderClientDList& orders = *bc.GetOrderDList();
  TSecurityMarketViewClientDList& views = *bc.GetSecurityMarketViewDList();
  const std::vector<std::unique_ptr<TOrder>> demoOrders = Copies(orders);
  const std::vector<std::unique_ptr<TSecurityMarketView>> demoViews = Copies(views);
  const int securities = bc.GetSecurityDefinitionDList()->Count();

  // "5Y 10Y": an indicative and no market.
  const auto bidCell = [&]() -> std::pair<int, int> {
    const TCurveMatrix& matrix = panel->Matrix();
    for (int row = 0; row < matrix.RowCount; ++row) {
      for (int col = 0; col < matrix.ColCount; ++col) {
        const TMatrixCell& cell = matrix.At(col, row);
        if (cell.Info && cell.Info->IndicativeLabel == "5Y 10Y") return {col, row};
      }
    }
    return {-1, -1};
  };
  const auto [col, row] = bidCell();
  ASSERT_GE(col, 0);
  ASSERT_EQ(panel->Matrix().At(col, row).Info->SecurityId, 0u);
  const TMatrixPaintRecorder recorder(panel, bc);
  const auto matrixNow = [&] { return MatrixAsLaidOut(panel, bc); };
  const auto paintedRight = [&] { return matrixNow() && recorder.Stale().empty(); };
  panel.sg->viewport()->update();
  ASSERT_TRUE(QTest::qWaitFor(paintedRight, kServerWaitMs)) << FirstOf(recorder.Stale());
  const std::string indicative = recorder.Painted(col, row);
  ASSERT_EQ(indicative.find("24.50"), std::string::npos) << indicative;

  TMessageBoxScript boxes;
  std::vector<std::unique_ptr<QTemporaryDir>> folders;
  for (int run = 1; run <= kRestarts; ++run) {
    SCOPED_TRACE("restart " + std::to_string(run));
    // The bid, confirmed; the server opens the market and the order follows it.
    boxes.AnswerYes();
    panel.sg->setCurrentIndex(panel.sg->model()->index(row, col));
    panel.edtRate->setText("24.50");
    ASSERT_TRUE(panel.btnBid->isEnabled());
    panel.btnBid->click();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return orders.Count() == static_cast<int>(demoOrders.size()) + 1 && paintedRight() &&
                 recorder.Painted(col, row).find("24.50") != std::string::npos;
        },
        kServerWaitMs))
        << "painted '" << recorder.Painted(col, row) << "'\n"
        << server_->StderrText();
    ASSERT_EQ(bc.GetSecurityDefinitionDList()->Count(), securities + 1);

    // A new server on the demo's data: the market is gone from every list. Each server's folder
    // stays while the test runs.
    folders.push_back(std::make_unique<QTemporaryDir>());
    ASSERT_NO_FATAL_FAILURE(
        RestartWithBook(MatrixDemoCopy(*folders.back()), demoOrders, demoViews));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return bc.GetSecurityDefinitionDList()->Count() == securities; }, kResyncWaitMs));
    EXPECT_TRUE(QTest::qWaitFor(paintedRight, kViewsWaitMs))
        << "matrix as laid out: " << matrixNow() << "; " << recorder.Stale().size()
        << " cells painted stale, first " << FirstOf(recorder.Stale());
    EXPECT_EQ(recorder.Painted(col, row), indicative);
    if (HasFailure()) break;
  }
}

}  // namespace
