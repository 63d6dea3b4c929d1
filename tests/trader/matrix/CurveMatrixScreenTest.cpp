// The main window as a curve matrix against the list server on a loopback port: the family and
// currency tabs, the shown group's matrix and how list changes reach it (one cell repainted or
// the grid rebuilt once), the panel under it, and a market creation that gets no market view.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <limits>
#include <memory>
#include <regex>
#include <tuple>
#include <vector>

#include "backoffice/links/DDELinkGridFm.h"
#include "desktop/ShownText.h"
#include "framework/protocol/PasswordDigest.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "tests/backoffice/LinkTestSupport.h"
#include "tests/broker/BrokerEndToEnd.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "tests/trader/MainWindowControls.h"
#include "tests/trader/TraderScreenHarness.h"
#include "tests/trader/matrix/MatrixPanelControls.h"
#include "tests/trader/sweeps/SweepSupport.h"
#include "trader/mainwindow/BrokerAppClientMainFm.h"
#include "trader/matrix/CurveMatrixPanel.h"

namespace {

template <class T>
std::unique_ptr<T> CloneAs(const T& record) {
  return std::unique_ptr<T>(dynamic_cast<T*>(record.Clone().release()));
}

constexpr uint32_t kMatrixUser = 1;
constexpr uint32_t kAccount = 5;
constexpr uint32_t kEur = 7;
constexpr uint32_t kUsd = 8;
constexpr uint32_t kCaps = 9;

class CurveMatrixScreen : public TraderScreenTest {
 protected:
  struct TSetup {
    // Extra arguments of the server and of the program.
    std::vector<std::string> serverArgs = {};
    std::vector<std::string> programArgs = {};
    // Further system parameters ("Show Curve On Main Screen" and "Market State" are always set).
    std::vector<std::pair<std::string, std::string>> parameters = {};
    // Account 3's short name and the name of a trader of it (none when empty).
    std::string otherAccount = {};
    std::string otherTrader = {};
    // The main window's stored place: left, top, width, height (none when empty).
    std::vector<int32_t> mainWindow = {};
    // The price of the first indicative (1Y 5Y) and the label of "SPOT" when not empty.
    std::string firstPrice = {};
    std::string spotLabel = {};
  };

  // A broker trader of account 5 who confirms his bids and offers; "Swaptions Live EUR" (7) and
  // "USD" (8), "CapsFloors Vol USD" (9); indicatives 1Y 5Y, 1Y 10Y, 6M 5Y twice of group 7 and a
  // security "1Y 10Y" (11, curve EUR) with a market view and a stack of bids and an offer, a
  // one-word security "SPOT" (12, no curve).
  TTraderScreen& Start() { return Start(TSetup()); }
  TTraderScreen& Start(const TSetup& setup) {
    const std::string folder = DataFolder();
    TDLSUserInfo login;
    login.DLSUserId = kMatrixUser;
    login.UserName = "tina";
    login.Password = PasswordDigest(kPassword);
    WriteListFile(folder, {&login});
    auto user = UserRecord(kMatrixUser, true, true, kAccount);
    user->UserName = "tina";
    user->ConfirmBidOffer = true;
    auto other = UserRecord(kMatrixUser + 1, true, true, 3);
    other->UserName = setup.otherTrader;
    if (setup.otherTrader.empty()) {
      WriteListFile(folder, {user.get()});
    } else {
      WriteListFile(folder, {user.get(), other.get()});
    }
    auto otherAccount = Account(3);
    if (!setup.otherAccount.empty()) otherAccount->ShortName = setup.otherAccount;
    WriteListFile(folder, {Account(kAccount).get(), otherAccount.get()});
    std::vector<std::unique_ptr<TSystemParameter>> parameters;
    auto parameterList = setup.parameters;
    parameterList.insert(parameterList.begin(),
                         {{"Show Curve On Main Screen", "TRUE"}, {"Market State", "1"}});
    for (const auto& [name, value] : parameterList) {
      auto p = std::make_unique<TSystemParameter>();
      p->ParameterId = static_cast<uint32_t>(parameters.size() + 1);
      p->Name = name;
      p->Value = value;
      parameters.push_back(std::move(p));
    }
    WriteListFile(folder, parameters);
    std::vector<std::unique_ptr<TInstrumentGroup>> groups;
    std::vector<std::unique_ptr<TExtendedInstrumentGroup>> extended;
    for (auto [id, description] : {std::pair{kEur, "Swaptions Live EUR"},
                                   {kUsd, "Swaptions Live USD"},
                                   {kCaps, "CapsFloors Vol USD"}}) {
      auto g = std::make_unique<TInstrumentGroup>();
      g->GroupId = id;
      g->Description = description;
      groups.push_back(std::move(g));
      auto x = std::make_unique<TExtendedInstrumentGroup>();
      x->GroupId = id;
      x->HighlightColor = 0xC0FFFF;
      x->BackgroundColor = 0xE0E0E0;
      x->BidOfferFormatString = "0.00";
      extended.push_back(std::move(x));
    }
    WriteListFile(folder, groups);
    WriteListFile(folder, extended);
    std::vector<std::unique_ptr<TIndicative>> indicatives;
    uint32_t key = 100;
    for (const char* label : {"1Y 5Y", "1Y 10Y", "6M 5Y", "6M 5Y"}) {
      auto i = std::make_unique<TIndicative>();
      i->SecurityId = ++key;
      i->InstrumentGroupId = kEur;
      i->BoardLabel = label;
      i->PriceStr = indicatives.empty() && !setup.firstPrice.empty() ? setup.firstPrice : "21.5";
      indicatives.push_back(std::move(i));
    }
    WriteListFile(folder, indicatives);
    std::vector<std::unique_ptr<TSecurityDefinition>> defs;
    std::vector<std::unique_ptr<TSecurityMarketView>> views;
    const std::string spot = setup.spotLabel.empty() ? "SPOT" : setup.spotLabel;
    for (auto [id, label, curve] :
         {std::tuple<uint32_t, std::string, std::string>{11u, "1Y 10Y", "EUR"}, {12u, spot, ""}}) {
      auto d = std::make_unique<TSecurityDefinition>();
      d->SecurityId = id;
      d->InstrumentGroupId = kEur;
      d->BoardLabel = label;
      d->Description = label;
      d->DefaultAmount = "10";
      d->Curve = curve;
      defs.push_back(std::move(d));
      auto v = std::make_unique<TSecurityMarketView>();
      v->SecurityId = id;
      v->BoardLabel = label;
      views.push_back(std::move(v));
    }
    WriteListFile(folder, defs);
    WriteListFile(folder, views);
    // Seven bid levels, one of them twice, and an offer away from the default amount.
    std::vector<std::unique_ptr<TOrder>> orders;
    uint32_t orderId = 200;
    for (const char* price : {"10.5", "10.5", "10.25", "10.2", "10.1", "10", "9.9"}) {
      auto o = LiveOrder(++orderId, 11, true, kAccount);
      o->OrderPrice = price;
      o->OrderCurrentAmount = "10";
      orders.push_back(std::move(o));
    }
    auto offer = LiveOrder(++orderId, 11, false, 3);
    offer->OrderPrice = "11";
    offer->OrderCurrentAmount = "25";
    orders.push_back(std::move(offer));
    WriteListFile(folder, orders);
    if (setup.mainWindow.size() == 4) {
      TClientWindowSettings place;
      place.ID = 1;
      place.DLSUserId = kMatrixUser;
      place.WindowID = 1;
      place.IsMainWindow = true;
      place.Left = setup.mainWindow[0];
      place.Top = setup.mainWindow[1];
      place.Width = setup.mainWindow[2];
      place.Height = setup.mainWindow[3];
      WriteListFile(folder, {&place});
    }
    StartServerOnData({}, setup.serverArgs);
    AgreeAndLogOn("tina", kPassword);
    std::vector<std::string> args{ServerParameter()};
    args.insert(args.end(), setup.programArgs.begin(), setup.programArgs.end());
    return RunStartup(args);
  }

  // The server's log lines matching pattern, each as its captures joined by blanks.
  std::vector<std::string> LogMatches(const std::string& pattern) const {
    std::vector<std::string> found;
    const std::string log = server_->StderrText();
    const std::regex re(pattern);
    for (auto it = std::sregex_iterator(log.begin(), log.end(), re); it != std::sregex_iterator();
         ++it) {
      std::string joined;
      for (size_t i = 1; i < it->size(); ++i) joined += (i > 1 ? " " : "") + (*it)[i].str();
      found.push_back(joined);
    }
    return found;
  }

  static std::vector<std::string> Tabs(const QTabBar& bar) {
    std::vector<std::string> tabs;
    for (int i = 0; i < bar.count(); ++i) tabs.push_back(ToCp1252(bar.tabText(i)));
    return tabs;
  }
};

TEST_F(CurveMatrixScreen, TheStartUpLaysTheMainWindowOutAsTheFirstGroupsMatrix) {
  TTraderScreen& screen = Start();
  const TMainWindowControls controls = MainWindow(screen);
  EXPECT_FALSE(controls.New1->menuAction()->isVisible());
  EXPECT_FALSE(controls.SpeedKeys1->isVisible());
  EXPECT_TRUE(MatrixPanel(screen)->isVisible());
  EXPECT_FALSE(controls.lbEvents->isVisible());
  EXPECT_EQ(Tabs(*MatrixPanel(screen).tcInstGroups),
            (std::vector<std::string>{"Swaptions Live", "CapsFloors Vol"}));
  EXPECT_EQ(Tabs(*MatrixPanel(screen).tcSubInsts), (std::vector<std::string>{"EUR", "USD"}));
  EXPECT_EQ(MatrixPanel(screen)->Matrix().RowCount, 4 + 2);
  EXPECT_EQ(MatrixPanel(screen)->Matrix().At(2, 2).Info->SecurityId, 11u);
  EXPECT_EQ(MatrixPanel(screen)->Matrix().At(1, 5).Text, "SPOT");
  EXPECT_TRUE(MatrixPanel(screen).lblUpdates->text().isEmpty());  // a live group
  // Columns sized to their texts: the label columns wider than the default.
  EXPECT_GT(MatrixPanel(screen).sg->columnWidth(0), 4);
  EXPECT_TRUE(MatrixPanel(screen).pnlBottom->isVisible());
  EXPECT_TRUE(MatrixPanel(screen).PanelTrading->isVisible());
  EXPECT_EQ(MatrixPanel(screen).cmbAccts->currentData().toUInt(), kAccount);
  EXPECT_EQ(MatrixPanel(screen).cmbTraders->currentData().toUInt(), kMatrixUser);
  EXPECT_FALSE(screen.HtmlQueue);  // no group pages without "/GENHTML"

  // The group without any indicative: an empty period matrix; the other family's tab.
  MatrixPanel(screen).tcSubInsts->setCurrentIndex(1);
  EXPECT_EQ(MatrixPanel(screen)->Matrix().RowCount, 2);
  MatrixPanel(screen).tcInstGroups->setCurrentIndex(1);
  EXPECT_EQ(Tabs(*MatrixPanel(screen).tcSubInsts), (std::vector<std::string>{"USD"}));

  MatrixPanel(screen).tcInstGroups->setCurrentIndex(0);
  MatrixPanel(screen).sg->setCurrentIndex(MatrixPanel(screen).sg->model()->index(2, 2));
  SaveScreenshot(screen, "CurveMatrixScreen");
}

// An account and a trader named by a page with line breaks: the boxes show the first line marked
// as cut, ask for no more room than with ordinary names, and the window keeps to its screen.
TEST_F(CurveMatrixScreen, PageLongAccountAndTraderNamesNeitherWidenTheBoxesNorTheWindow) {
  TSetup setup;
  setup.otherAccount = "Acct\r\n" + std::string(65536, 'a');
  setup.otherTrader = "Trader\n" + std::string(65536, 't');
  TTraderScreen& screen = Start(setup);
  QComboBox plain;
  HoldComboWidth(plain, 20);
  plain.addItem(QStringLiteral("A7"));
  const int index = MatrixPanel(screen).cmbAccts->findData(3u);
  ASSERT_GE(index, 0);
  EXPECT_EQ(MatrixPanel(screen).cmbAccts->itemText(index), "Acct...");
  MatrixPanel(screen).cmbAccts->setCurrentIndex(index);
  ASSERT_EQ(MatrixPanel(screen).cmbTraders->count(), 1);
  EXPECT_EQ(MatrixPanel(screen).cmbTraders->itemText(0), "Trader...");
  EXPECT_FALSE(MatrixPanel(screen).cmbTraders->itemData(0, Qt::ToolTipRole).toString().isEmpty());
  for (const QComboBox* box : {MatrixPanel(screen).cmbAccts, MatrixPanel(screen).cmbTraders}) {
    EXPECT_EQ(box->sizeHint().width(), plain.sizeHint().width()) << box->objectName().toStdString();
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(OffScreenFault(screen), "");
  SaveScreenshot(screen, "CurveMatrixScreenLongNames");
}

// Texts of 64 KiB with line breaks, control bytes and bytes Windows-1252 leaves undefined, as a
// row label and as a price: each cell paints its first line without them, marked where cut, and
// the whole text, escaped, is the cell's tooltip.
TEST_F(CurveMatrixScreen, CutCellsShowTheirFirstLineAndTellTheWholeTextInTheirTooltip) {
  std::string page;
  while (page.size() < 65535) page += "64 KiB of text \x01\x81\r\n";
  page.resize(65535);
  TSetup setup;
  setup.spotLabel = "Label " + page;
  setup.firstPrice = "Price " + page;
  TTraderScreen& screen = Start(setup);
  const TMatrixPanelControls panel = MatrixPanel(screen);
  const QAbstractItemModel& model = *panel.sg->model();
  const auto* painted = dynamic_cast<const TPaintedCells*>(panel.sg->itemDelegate());
  ASSERT_NE(painted, nullptr);
  // clang-format off
  const struct { const char* name; int col; int row; QString start; } cells[] = {
    {"the row label", 1, 5, "Label 64 KiB of text"},
    {"the price",     1, 2, "Price 64 KiB of text"},
  };
  // clang-format on
  for (const auto& cell : cells) {
    SCOPED_TRACE(cell.name);
    const QModelIndex index = model.index(cell.row, cell.col);
    const QString shown = painted->PaintedText(index, panel.sg->visualRect(index));
    EXPECT_TRUE(shown.startsWith(cell.start.left(5))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(IsDrawableLine(shown)) << shown.toStdString();
    const QString tip = model.data(index, Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.startsWith(cell.start + " \\x01\\x81\\r\\n64 KiB"))
        << tip.left(80).toStdString();
  }
  // An ordinary cell cuts nothing and has no tooltip.
  EXPECT_FALSE(model.data(model.index(2, 2), Qt::ToolTipRole).isValid());
  EXPECT_EQ(FindingsText(ShownTextFaults(screen)), "");
  SaveScreenshot(screen, "CurveMatrixScreenPageLongTexts");
}

// A stored place of the main window, hostile or written on a larger desktop, with the matrix laid
// out in it: the whole window stays on its screen. The place is left, top, width, height; a top
// of -1 stands for a short window whose bottom lies below the screen's.
struct TStoredPlace {
  const char* name;
  std::vector<int32_t> place;
};
class CurveMatrixStoredPlace : public CurveMatrixScreen,
                               public ::testing::WithParamInterface<TStoredPlace> {};

TEST_P(CurveMatrixStoredPlace, KeepsTheWholeWindowOnItsScreen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  TSetup setup;
  setup.mainWindow = GetParam().place;
  if (setup.mainWindow[1] == -1) setup.mainWindow[1] = area.bottom() - 125;
  TTraderScreen& screen = Start(setup);
  QCoreApplication::processEvents();
  EXPECT_TRUE(MatrixPanel(screen).panel->isVisible());
  EXPECT_EQ(OffScreenFault(screen), "");
  SaveScreenshot(screen, QString::fromLatin1("CurveMatrixStoredPlace_") +
                             QString::fromLatin1(GetParam().name));
}

constexpr int32_t kMinInt = std::numeric_limits<int32_t>::min();
constexpr int32_t kMaxInt = std::numeric_limits<int32_t>::max();
// clang-format off
INSTANTIATE_TEST_SUITE_P(Places, CurveMatrixStoredPlace, ::testing::Values(
    TStoredPlace{"ShortNearTheBottom", {0,       -1,      1600,    177}},
    TStoredPlace{"AllSmallest",        {kMinInt, kMinInt, kMinInt, kMinInt}},
    TStoredPlace{"AllLargest",         {kMaxInt, kMaxInt, kMaxInt, kMaxInt}},
    TStoredPlace{"FarRightAndBelow",   {kMaxInt, kMaxInt, 1,       1}},
    TStoredPlace{"HugeAtTheOrigin",    {0,       0,       kMaxInt, kMaxInt}},
    TStoredPlace{"NegativeSize",       {10,      10,      -5,      kMinInt}}),
    [](const ::testing::TestParamInfo<TStoredPlace>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(CurveMatrixScreen, AMarketViewUpdateRepaintsItsCellAndADeletedIndicativeRebuilds) {
  TTraderScreen& screen = Start();
  MatrixPanel(screen).sg->setCurrentIndex(
      MatrixPanel(screen).sg->model()->index(2, 2));  // "1Y 10Y"
  EXPECT_EQ(ToCp1252(MatrixPanel(screen).Label2->text()), "1Y 10Y");
  EXPECT_EQ(ToCp1252(MatrixPanel(screen).Label1->text()), "Swaptions Live EUR");
  const int rebuilds = MatrixPanel(screen)->MatrixRebuilds;
  const int width = MatrixPanel(screen).sg->columnWidth(2);

  auto view = CloneAs<TSecurityMarketView>(*screen.BC->GetSecurityMarketViewDList()->FindElem(11));
  view->BidPriceStr = "1234567.125";
  view->BidSizeStr = "10";
  screen.BC->GetSecurityMarketViewDList()->AddOrUpdateElem(*view);
  // The cell repainted and its column grown to the new price; nothing rebuilt.
  ASSERT_TRUE(QTest::qWaitFor([&] { return MatrixPanel(screen).sg->columnWidth(2) > width; },
                              kServerWaitMs));
  QCoreApplication::processEvents();
  EXPECT_EQ(MatrixPanel(screen)->MatrixRebuilds, rebuilds);

  for (int i : {3, 2}) {  // both "6M 5Y"
    auto gone = CloneAs<TIndicative>(*screen.BC->GetIndicativeDList()->Item(i));
    screen.BC->GetIndicativeDList()->DeleteElem(*gone);
  }
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return MatrixPanel(screen)->Matrix().RowCount == 5; }, kServerWaitMs));
  EXPECT_GE(MatrixPanel(screen)->MatrixRebuilds, rebuilds + 1);

  // A burst of changes within one pass of the event loop costs one rebuild: the list tells its
  // views of the same change 50 times, as it does for 50 notices read in one go.
  const int before = MatrixPanel(screen)->MatrixRebuilds;
  TIndicativeClientDList& indicatives = *screen.BC->GetIndicativeDList();
  TSerializable* changed = indicatives.Item(0);
  for (int i = 0; i < 50; ++i) {
    indicatives.ForEachView([&](TDListView& view) {
      if (view.OnElemUpdated) view.OnElemUpdated(&view, changed);
    });
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(MatrixPanel(screen)->MatrixRebuilds, before + 1);
}

TEST_F(CurveMatrixScreen, EntryStaysOffForVolGroupsAndAMarketCreationWithoutAnAnswerGivesUp) {
  TTraderScreen& screen = Start({.serverArgs = {"--no-market-views"}});
  MatrixPanel(screen)->MarketCreationTimeoutMs = 200;
  MatrixPanel(screen).sg->setCurrentIndex(
      MatrixPanel(screen).sg->model()->index(1, 1));  // "6M 5Y": an indicative only
  MatrixPanel(screen).edtRate->setText("21.5");
  EXPECT_EQ(ToCp1252(MatrixPanel(screen).edtAmt->text()), "1");
  EXPECT_TRUE(MatrixPanel(screen).btnBid->isEnabled());
  EXPECT_EQ(ToCp1252(MatrixPanel(screen).Label2->text()), "6M 5Y");

  const int definitions = screen.BC->GetSecurityDefinitionDList()->Count();
  const int orders = screen.BC->GetOrderDList()->Count();
  MatrixPanel(screen).btnBid->click();
  EXPECT_TRUE(MatrixPanel(screen).pnlWait->isVisible());
  EXPECT_EQ(ToCp1252(MatrixPanel(screen).lblIsBid->text()), "T");
  // The server adds the definition but no market view: the wait ends, nothing more is sent.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return screen.BC->GetSecurityDefinitionDList()->Count() == definitions + 1; },
      kServerWaitMs));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !MatrixPanel(screen).pnlWait->isVisible(); }, kServerWaitMs));
  EXPECT_EQ(screen.BC->GetOrderDList()->Count(), orders);

  MatrixPanel(screen).tcInstGroups->setCurrentIndex(1);  // "CapsFloors Vol USD"
  MatrixPanel(screen).edtRate->setText("2");
  EXPECT_FALSE(MatrixPanel(screen).btnBid->isEnabled());
  EXPECT_FALSE(MatrixPanel(screen).btnOfr->isEnabled());
  // The cell kept by the new grid shows no price: the panel names no security either.
  EXPECT_EQ(ToCp1252(MatrixPanel(screen).Label1->text()), "");
  EXPECT_EQ(ToCp1252(MatrixPanel(screen).Label2->text()), "");
  EXPECT_EQ(MatrixPanel(screen).lbStack->count(), 1);
}

// On a cell with an indicative only, an order the client would refuse keeps Bid and Offer off and
// says why beside them; nothing goes, so no market is opened for it.
TEST_F(CurveMatrixScreen, AnEntryTheClientWouldRefuseSaysWhyAndOpensNoMarket) {
  TTraderScreen& screen = Start();
  TMatrixPanelControls panel = MatrixPanel(screen);
  panel.sg->setCurrentIndex(panel.sg->model()->index(1, 1));  // "6M 5Y": indicatives only
  // clang-format off
  const struct { const char* rate; const char* amount; const char* refusal; } rows[] = {
    {"-0",    "1",           "The rate must be above 0"},
    {"1e308", "1",           "The rate must be below 1000000000"},
    {"nan",   "1",           "The rate \"nan\" is not a number"},
    {"inf",   "1",           "The rate \"inf\" is not a number"},
    {"1e400", "1",           "The rate \"1e400\" is not a number"},
    {"21.5",  "-0",          "The amount must be above 0"},
    {"21.5",  "99999999999", "The amount must be below 1000000000"},
    {"",      "1",           ""},
    {"21.5",  "2",           ""},
  };
  // clang-format on
  const int definitions = screen.BC->GetSecurityDefinitionDList()->Count();
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.rate) + " @ " + row.amount);
    panel.edtAmt->setText(QString::fromLatin1(row.amount));
    panel.edtRate->setText(QString::fromLatin1(row.rate));
    EXPECT_EQ(ToCp1252(panel.lblEntryRefusal->text()), row.refusal);
    const bool goes = *row.rate != '\0' && *row.refusal == '\0';
    EXPECT_EQ(panel.btnBid->isEnabled(), goes);
    EXPECT_EQ(panel.btnOfr->isEnabled(), goes);
    if (goes) continue;
    QTest::mouseClick(panel.btnBid, Qt::LeftButton);
    EXPECT_FALSE(panel.pnlWait->isVisible());
    if (std::string(row.rate) == "1e308") SaveScreenshot(screen, "CurveMatrixEntryRefused");
  }
  ASSERT_TRUE(RoundTrip(*screen.BC));
  EXPECT_EQ(screen.BC->GetSecurityDefinitionDList()->Count(), definitions);
  EXPECT_TRUE(LogMatches("trading: market opened for security (\\d+)").empty());
}

TEST_F(CurveMatrixScreen, AMarketCreationSendsOneOrderOnceTheServerHasOpenedTheMarket) {
  TTraderScreen& screen = Start();
  TMessageBoxScript boxes;
  boxes.AnswerYes();
  MatrixPanel(screen).sg->setCurrentIndex(
      MatrixPanel(screen).sg->model()->index(1, 1));  // "6M 5Y": two indicatives
  MatrixPanel(screen).edtRate->setText("21.5");
  const int orders = screen.BC->GetOrderDList()->Count();
  MatrixPanel(screen).btnBid->click();
  EXPECT_TRUE(MatrixPanel(screen).pnlWait->isVisible());
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return screen.BC->GetOrderDList()->Count() > orders; }, kServerWaitMs))
      << server_->StderrText();
  QCoreApplication::processEvents();

  EXPECT_EQ(LogMatches("trading: market opened for security (\\d+) \"([^\"]*)\"").size(), 1u);
  EXPECT_EQ(LogMatches("trading: order (\\d+) entered").size(), 1u) << server_->StderrText();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Text, "Bid 1 @ 21.5 for Swaptions Live EUR 6M 5Y?");
  EXPECT_FALSE(MatrixPanel(screen).pnlWait->isVisible());
  const TOrder& order = *screen.BC->GetOrderDList()->Item(orders);
  const TSecurityDefinition* created =
      screen.BC->GetSecurityDefinitionDList()->FindElem(order.SecurityId);
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->BoardLabel, "6M 5Y");
  EXPECT_EQ(created->DefaultAmount, "1");
  EXPECT_TRUE(order.IsBid);
  EXPECT_EQ(order.OrderPrice, "21.5");
  EXPECT_EQ(order.OnBehalfOfAccountId, kAccount);
  // The cell now shows the new market, and the panel follows it.
  EXPECT_EQ(ToCp1252(MatrixPanel(screen).lblSecID->text()), std::to_string(order.SecurityId));
}

TEST_F(CurveMatrixScreen, ThePanelStackColoursEachPriceLevelDownTheSide) {
  TTraderScreen& screen = Start();
  MatrixPanel(screen).sg->setCurrentIndex(
      MatrixPanel(screen).sg->model()->index(2, 2));  // "1Y 10Y"
  ASSERT_EQ(MatrixPanel(screen).lbStack->count(), 1 + 7);
  EXPECT_EQ(ToCp1252(MatrixPanel(screen).lbStack->item(0)->text()), "BID | OFFER");
  const QImage image = screen.grab().toImage();
  // The share of a half row in exactly that colour: most of it, around the texts.
  const auto share = [&](int row, bool bidSide, const QColor& colour) {
    const QRect item =
        MatrixPanel(screen).lbStack->visualItemRect(MatrixPanel(screen).lbStack->item(row));
    const QRect r(MatrixPanel(screen).lbStack->viewport()->mapTo(&screen, item.topLeft()),
                  item.size());
    const int half = r.width() / 2;
    const int from = bidSide ? r.left() : r.left() + half;
    int hits = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
      for (int x = from; x < from + half; ++x) hits += image.pixelColor(x, y) == colour;
    }
    return static_cast<double>(hits) / (half * r.height());
  };
  const QColor yellow(0xFF, 0xFF, 0x00), lime(0x00, 0xFF, 0x00), aqua(0x00, 0xFF, 0xFF),
      red(0xFF, 0x00, 0x00), blue(0x00, 0x00, 0xFF), grey(0x80, 0x80, 0x80);
  // 10.5 twice, 10.25, 10.2, 10.1, 10, 9.9.
  const QColor bids[] = {yellow, yellow, lime, aqua, red, blue, grey};
  for (int row = 1; row <= 7; ++row) {
    SCOPED_TRACE(row);
    EXPECT_GT(share(row, true, bids[row - 1]), 0.5);
  }
  EXPECT_GT(share(1, false, yellow), 0.5);
  EXPECT_GT(share(2, false, QColor(Qt::white)), 0.5);
  SaveScreenshot(screen, "CurveMatrixScreenStack");
}

TEST_F(CurveMatrixScreen, ThePopUpImportsEachGroupInTurnAndShowsEachFailure) {
  TTraderScreen& screen = Start();
  QTemporaryDir files;
  TDDELinkGridForm::Options.DataFile = (files.path() + "/DDEData.dat").toStdString();
  TDDELinkGridForm::Options.Pause = std::chrono::milliseconds(0);
  TTestSheetService sheet;
  sheet.topicName = "no sheet of ours";
  RegisterLinkService("excel", &sheet);
  TMessageBoxScript boxes;
  EXPECT_EQ(MatrixPanel(screen).sg->contextMenuPolicy(), Qt::CustomContextMenu);

  MatrixPanel(screen).UpdateAllLiveIndicatives1->trigger();  // Swaptions Live EUR and USD
  EXPECT_EQ(boxes.Count(), 2u);
  MatrixPanel(screen).UpdateAllFixingIndicatives1->trigger();  // CapsFloors Vol USD
  EXPECT_EQ(boxes.Count(), 3u);
  MatrixPanel(screen).UpdateSelectedIndicatives1->trigger();  // the shown group
  ASSERT_EQ(boxes.Count(), 4u);
  ASSERT_NE(MatrixPanel(screen)->ShownGroup(), nullptr);
  const std::string shown = MatrixPanel(screen)->ShownGroup()->Description;
  // Each box names its group: the groups fail alike.
  const char* const groups[] = {"Swaptions Live EUR", "Swaptions Live USD", "CapsFloors Vol USD",
                                shown.c_str()};
  for (size_t k = 0; k < 4; ++k) {
    const TMessageBoxRequest& box = boxes.Shown()[k];
    EXPECT_EQ(CaptionOf(box), "Error");
    EXPECT_EQ(box.Text.rfind(std::string(groups[k]) + ": Could not open Link: ", 0), 0u)
        << box.Text;
  }
  // A group whose import fails without a text still says so.
  TExtendedInstrumentGroupClientDList& extended = *screen.BC->GetExtendedInstrumentGroupDList();
  TExtendedInstrumentGroup* ext = extended.FindElem(MatrixPanel(screen)->ShownGroup()->GroupId);
  ASSERT_NE(ext, nullptr);
  extended.RemoveElem(ext);
  const std::unique_ptr<TSerializable> removed(ext);
  MatrixPanel(screen).UpdateSelectedIndicatives1->trigger();
  ASSERT_EQ(boxes.Count(), 5u);
  EXPECT_EQ(boxes.Shown()[4].Text, shown + ": The indicative import failed");
  UnregisterLinkService("excel");
  TDDELinkGridForm::Options = {};
}

TEST_F(CurveMatrixScreen, LoadFromFileAddsFiftyGroupsEachWithItsExtendedGroup) {
  TTraderScreen& screen = Start();
  const TMainWindowControls controls = MainWindow(screen);
  screen.SeedPauseMs = 10;
  bool disabledWhileRunning = false;
  QTimer::singleShot(0, &screen,
                     [&] { disabledWhileRunning = !controls.LoadFromFile1->isEnabled(); });
  controls.LoadFromFile1->trigger();
  EXPECT_TRUE(disabledWhileRunning);
  EXPECT_TRUE(controls.LoadFromFile1->isEnabled());
  TExtendedInstrumentGroupClientDList& ext = *screen.BC->GetExtendedInstrumentGroupDList();
  ASSERT_TRUE(QTest::qWaitFor([&] { return ext.FindElem(50) != nullptr; }, kServerWaitMs));

  // The server received each group, then its extended group, from 1 to 50.
  std::vector<std::string> expected;
  for (int id = 1; id <= 50; ++id) {
    expected.push_back("14007 " + std::to_string(id));
    expected.push_back("14026 " + std::to_string(id));
  }
  EXPECT_EQ(LogMatches("class (14007|14026): key (\\d+) (?:added|replaced)"), expected);
  // clang-format off
  const struct { uint32_t id; const char* description; const char* range; } rows[] = {
    {1,  "Swaptions Live EUR",    "OrvoPDSwaptions_EUR"},
    {15, "Swaptions Fixing YEN",  "OrvoPDSwaptions_YEN"},
    {23, "Swaptions Vol CHF",     "OrvoPDSWAPSVOLB_CHF"},
    {34, "CapsFloors Live STG",   "STGfix!C6:BI18"},
    {50, "CapsFloors Fixing CZK", "XInterface!R73:Y48"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    const TInstrumentGroup* group = screen.BC->GetInstrumentGroupDList()->FindElem(row.id);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->Description, row.description);
    EXPECT_EQ(ext.FindElem(row.id)->ExcelRange, row.range);
    EXPECT_EQ(ext.FindElem(row.id)->BackgroundColor, 16777215u);
    EXPECT_EQ(ext.FindElem(row.id)->HighlightColor, 16777215u);
  }
}

TEST_F(CurveMatrixScreen, LookupAllAssetsNeedsItsExactParameterAndSendsOnlyChangedCurves) {
  TTraderScreen& screen = Start({.parameters = {{"bloomberg address", "bb.local"}}});
  const TMainWindowControls controls = MainWindow(screen);
  screen.LookupPauseMs = 1;
  const QString title = screen.windowTitle();
  controls.LookupAllAssets1->trigger();  // the name differs in case: nothing happens
  EXPECT_EQ(screen.windowTitle(), title);

  TSystemParameter address;
  address.Name = "Bloomberg Address";
  address.Value = "bb.local";
  TSystemParameterClientDList& parameters = *screen.BC->GetSystemParameterDList();
  const int count = parameters.Count();
  parameters.AddElem(address);
  ASSERT_TRUE(QTest::qWaitFor([&] { return parameters.Count() > count; }, kServerWaitMs));
  controls.LookupAllAssets1->trigger();
  EXPECT_EQ(ToCp1252(screen.windowTitle()), "Done updated : 1");
  ASSERT_TRUE(server_->WaitForLog("class 14006: key 12 updated"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return screen.BC->GetSecurityDefinitionDList()->FindElem(12)->Curve == "EUR"; },
      kServerWaitMs));
  // "1Y 10Y" had its curve already.
  EXPECT_EQ(LogMatches("class 14006: key (\\d+) updated"), std::vector<std::string>{"12"});
}

TEST_F(CurveMatrixScreen, LookupAllAssetsSkipsASecurityDeletedDuringItsPause) {
  TTraderScreen& screen = Start({.parameters = {{"Bloomberg Address", "bb.local"}}});
  // Long enough for the deletion's round trip to the server on a loaded machine.
  screen.LookupPauseMs = 2000;
  TSecurityDefinitionClientDList& defs = *screen.BC->GetSecurityDefinitionDList();
  // "SPOT" goes while the command pauses after "1Y 10Y".
  QTimer::singleShot(0, &screen, [&] { defs.DeleteElem(*CloneAs(*defs.FindElem(12))); });
  MainWindow(screen).LookupAllAssets1->trigger();
  ASSERT_EQ(defs.FindElem(12), nullptr) << "deleted too late for the test";
  EXPECT_EQ(ToCp1252(screen.windowTitle()), "Done updated : 0");
  EXPECT_TRUE(LogMatches("class 14006: key (\\d+) updated").empty());
}

TEST_F(CurveMatrixScreen, GroupPagesAreWrittenWithTheSwitchAndNamedInsideTheFolder) {
  QTemporaryDir pages;
  const QString previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(pages.path()));
  struct TRestore {
    QString path;
    ~TRestore() { QDir::setCurrent(path); }
  } restore{previous};
  TTraderScreen& screen = Start({.programArgs = {"/GENHTML"}});
  ASSERT_TRUE(screen.HtmlQueue);
  screen.WriteQueuedGroupPages();
  const auto read = [&](const char* name) {
    QFile file(pages.filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
  };
  const std::string eur = read("Swaptions_Live_EUR.htm");
  EXPECT_EQ(eur.rfind("<TABLE border=\"1\" cellspacing=\"0\">\r\n", 0), 0u) << eur;
  EXPECT_NE(eur.find("<b>21.5</b>"), std::string::npos) << eur;
  EXPECT_NE(read("Swaptions_Live_USD.htm"), "");
  EXPECT_NE(read("CapsFloors_Vol_USD.htm"), "");

  // A group arriving later, with a slash in its Description, and its security "A&B": the market
  // the server opens for it queues the group's page.
  TInstrumentGroup group;
  group.GroupId = 20;
  group.Description = "Swaptions Live A/B";
  screen.BC->GetInstrumentGroupDList()->AddElem(group);
  TExtendedInstrumentGroup ext;
  ext.GroupId = 20;
  screen.BC->GetExtendedInstrumentGroupDList()->AddElem(ext);
  TSecurityDefinition def;
  def.InstrumentGroupId = 20;
  def.BoardLabel = "A&B";
  screen.BC->GetSecurityDefinitionDList()->AddElem(def);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return read("Swaptions_Live_A_B.htm").find("<b>A&amp;B</b>") != std::string::npos; },
      kServerWaitMs))
      << read("Swaptions_Live_A_B.htm");
  EXPECT_FALSE(QDir(pages.filePath("Swaptions_Live_A")).exists());
}

}  // namespace

namespace {

// An extended group whose last indicative update is no date (as a faulty server could send):
// the queued rebuild after its change and the tab handlers lay the group out with "??" as its
// update line, raise nothing and open no box; the window runs on.
TEST_F(CurveMatrixScreen, AnUpdateTimeThatIsNoDateShowsAsUnknownInTheRebuildAndTheTabChange) {
  TTraderScreen& screen = Start();
  TMessageBoxScript boxes;
  MatrixPanel(screen).tcInstGroups->setCurrentIndex(1);  // CapsFloors Vol USD, not a live group
  ASSERT_EQ(Tabs(*MatrixPanel(screen).tcSubInsts), (std::vector<std::string>{"USD"}));
  TExtendedInstrumentGroupClientDList& extended = *screen.BC->GetExtendedInstrumentGroupDList();
  const double times[] = {1e10, -1e10, std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(), 0};
  for (double time : times) {
    SCOPED_TRACE(time);
    auto changed = CloneAs(*extended.FindElem(kCaps));
    changed->LastIndicativeUpdate = time;
    // Through the server: the change comes back as a list change and rebuilds the matrix.
    const int rebuilds = MatrixPanel(screen)->MatrixRebuilds;
    extended.AddOrUpdateElem(*changed);
    ASSERT_TRUE(QTest::qWaitFor([&] { return MatrixPanel(screen)->MatrixRebuilds > rebuilds; },
                                kServerWaitMs));
    // Day 0 says the group was never updated: no line, not 30 December 1899.
    const auto shown = [&] {
      const std::string text = ToCp1252(MatrixPanel(screen).lblUpdates->text());
      return time == 0 ? text.empty() : text == "??";
    };
    EXPECT_TRUE(shown()) << MatrixPanel(screen).lblUpdates->text().toStdString();
    // Away and back through the tab handlers.
    MatrixPanel(screen).tcInstGroups->setCurrentIndex(0);
    MatrixPanel(screen).tcInstGroups->setCurrentIndex(1);
    EXPECT_TRUE(shown()) << MatrixPanel(screen).lblUpdates->text().toStdString();
    MatrixPanel(screen).sg->viewport()->repaint();
  }
  EXPECT_EQ(boxes.Count(), 0u);
  EXPECT_EQ(screen.LastError.find("Exception in"), std::string::npos) << screen.LastError;
  EXPECT_TRUE(screen.isVisible());
}

}  // namespace
