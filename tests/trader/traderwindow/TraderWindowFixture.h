#pragma once

// What the trader window's tests share: the own user and account, cell looks and a tab with
// every column, quotes, the cells a model spy saw, and a fixture that feeds a test client's lists
// as the server would (two groups, four securities, one own bid) and opens a window on tabs.
// GUI thread only.

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "desktop/MainServices.h"
#include "framework/text/DateTime.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/desktop/TestMainServices.h"
#include "trader/traderwindow/TraderClientFm.h"

// The main window's services over the test's client: a trader's default account comes from the
// client's user list, as the main window answers it.
class TTraderWindowServices : public TTestMainServices {
 public:
  uint32_t AccountIDFromUserID(uint32_t userId) override {
    const TUserInfo* user =
        client != nullptr ? client->GetUserInfoDList()->FindElem(userId) : nullptr;
    return user != nullptr ? user->DefaultAccountId : 0;
  }
};

inline constexpr uint32_t kOwnUser = 5;  // TTestBrokerClient::LogOn's user
inline constexpr uint32_t kOwnAccount = 7;

// Colours as cell-format strings keep them: 0x00BBGGRR.
inline constexpr int kCream = 0xF0FBFF;  // red 255, green 251, blue 240
inline constexpr int kPaleYellow = 0xE0FFFF;
inline constexpr int kGreen = 0x008000;
inline constexpr int kNavy = 0x800000;
inline constexpr int kMaroon = 0x000080;
inline constexpr int kGrey = 0x808080;
inline constexpr int kSilver = 0xC0C0C0;
inline constexpr int kRed = 0x0000FF;
inline constexpr int kWhite = 0xFFFFFF;

inline std::string Look(bool bold, bool flash, int fontColor, int background) {
  return "DejaVu Sans,9," + std::string(bold ? "1" : "0") + ",0," + (flash ? "1" : "0") + "," +
         std::to_string(fontColor) + "," + std::to_string(background);
}

// A tab with every column and switch, looks for every state.
inline std::unique_ptr<TClientTabSettings> Tab(const std::string& name, const std::string& groups) {
  auto tab = std::make_unique<TClientTabSettings>();
  tab->Name = name;
  tab->GroupIDString = groups;
  tab->Order1 = "Board Label";
  tab->ShowMarket = tab->ShowBlotter = tab->ShowAmounts = true;
  tab->ShowHeaders = tab->Stripe = true;
  tab->FontGrpName = Look(true, false, 0, kSilver);
  tab->FontInstName = Look(false, false, 0, kCream);
  tab->FontOldMktAmt = tab->FontOldMktPrc = Look(false, false, kGrey, kCream);
  tab->FontNewMktAmt = tab->FontNewMktPrc = Look(true, false, kRed, kCream);
  tab->FontDflMktAmt = Look(false, false, 0, kCream);
  tab->FontDflMktPrc = Look(true, false, kNavy, kCream);
  tab->FontTrdMktAmt = tab->FontTrdMktPrc = Look(true, true, kWhite, kGreen);
  tab->FontOldBltAmt = tab->FontOldBltPrc = Look(false, false, kGrey, kPaleYellow);
  tab->FontDflBltAmt = tab->FontDflBltPrc = Look(true, false, kMaroon, kPaleYellow);
  tab->FontNewBltAmt = tab->FontNewBltPrc = tab->FontDflBltPrc;
  tab->FontTrdBltAmt = tab->FontTrdBltPrc = tab->FontDflBltPrc;
  return tab;
}

inline std::unique_ptr<TSecurityMarketView> Quote(uint32_t id, const std::string& bid,
                                                  const std::string& bidSize,
                                                  const std::string& offer,
                                                  const std::string& offerSize) {
  auto view = MarketView(id, bid, offer);
  view->BidSizeStr = bidSize;
  view->OfrSizeStr = offerSize;
  view->BidAcctID = view->OfrAcctID = 8;  // another desk's prices: they may be hit or lifted
  return view;
}

// The cells a dataChanged spy saw, each a single cell.
inline std::set<std::pair<int, int>> ChangedCells(const QSignalSpy& spy) {
  std::set<std::pair<int, int>> cells;
  for (const QList<QVariant>& args : spy) {
    const auto topLeft = args.at(0).value<QModelIndex>();
    const auto bottomRight = args.at(1).value<QModelIndex>();
    EXPECT_EQ(topLeft, bottomRight);
    cells.insert({topLeft.column(), topLeft.row()});
  }
  return cells;
}

class TraderWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    services_.client = &c_;
    SetMainServices(&services_);
    c_.LogOn();
    // The lists exist before their notices come, as after the start-up's download.
    for (int i = 0; i < kBrokerDListCount; ++i) c_.GetBrokerDList(i)->SetLoaded(1);
    c_.AllowTrading = true;
    c_.MarketState = 1;
    c_.Added(*UserRecord(kOwnUser, true, false, kOwnAccount));
    c_.Added(*Account(kOwnAccount));
    c_.Added(*Account(8));
    AddGroup(1, "Index CDS");
    AddGroup(2, "Single names");
    AddSecurity(11, 1, "CDX IG 5Y", Quote(11, "61.25", "10", "61.75", "25"));
    AddSecurity(12, 1, "CDX IG 7Y", Quote(12, "", "", "", ""));
    AddSecurity(13, 1, "CDX IG 10Y", Quote(13, "88.5", "5", "", ""));
    AddSecurity(21, 2, "ACME 5Y", Quote(21, "140", "10", "150", "10"));
    auto bid = LiveOrder(500, 12, true, kOwnAccount);
    bid->OrderCurrentAmount = "10";
    c_.Added(*bid);
  }
  void TearDown() override {
    window_.reset();
    SetMainServices(nullptr);
  }

  void AddGroup(uint32_t id, const std::string& description) {
    TInstrumentGroup group;
    group.GroupId = id;
    group.Description = description;
    c_.Added(group);
  }
  void AddSecurity(uint32_t id, uint32_t group, const std::string& board,
                   std::unique_ptr<TSecurityMarketView> view) {
    auto def = Definition(id, board, 0, group);
    def->Term = board.substr(board.rfind(' ') + 1);
    c_.Added(*def);
    view->BoardLabel = board;
    c_.Added(*view);
  }

  TTraderClientForm& Open(std::vector<std::unique_ptr<TClientTabSettings>> tabs) {
    window_ = std::make_unique<TTraderClientForm>();
    window_->PaintTimer->stop();
    window_->Timer1->stop();
    window_->Clock = [this] { return now_; };
    // A fill asked for runs at the next pass, as each step's single pass below expects; the
    // frame between fills has tests of its own.
    window_->MinFillInterval = std::chrono::milliseconds(0);
    tester_ = std::make_unique<QAbstractItemModelTester>(
        window_->sg->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (auto& tab : tabs) window_->AddTab(std::move(tab));
    // As the restore of a saved screen shows a window's tabs.
    window_->TabControl1->setCurrentIndex(0);
    window_->TabControl1Change();
    window_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    QCoreApplication::processEvents();
    return *window_;
  }
  TTraderClientForm& Open(std::unique_ptr<TClientTabSettings> tab) {
    std::vector<std::unique_ptr<TClientTabSettings>> tabs;
    tabs.push_back(std::move(tab));
    return Open(std::move(tabs));
  }

  // The first row's cell of a security's kind, which must be there.
  TGridCellPos Cell(uint32_t securityId, TGridCellKind kind) const {
    const TGridCellPos pos = window_->Layout().FindSecurityCell(securityId, kind);
    EXPECT_TRUE(pos.Valid()) << securityId << " " << kind;
    return pos;
  }
  std::string Text(uint32_t securityId, TGridCellKind kind) {
    const TGridCellPos pos = Cell(securityId, kind);
    return window_->CellTextAt(pos.Col, pos.Row);
  }
  QImage CellPicture(TGridCellPos pos) {
    const QRect rect = window_->sg->visualRect(window_->sg->model()->index(pos.Row, pos.Col));
    return window_->sg->viewport()->grab(rect).toImage();
  }
  // The securities the grid shows, in layout order.
  std::vector<uint32_t> Shown() const {
    std::vector<uint32_t> ids;
    const TGridLayout& layout = window_->Layout();
    for (int start = 0; start < layout.ColCount; start += layout.BlockWidth) {
      for (int row = 0; row < layout.RowCount; ++row) {
        const TGridCellDescriptor& d = layout.At(start, row);
        if (d.RowKind == rkSecurity) ids.push_back(d.SecurityId);
      }
    }
    return ids;
  }

  TTestBrokerClient c_;
  TTraderWindowServices services_;
  TDateTime now_ = EncodeDateTime({2026, 3, 2, 10, 0, 0, 0});
  std::unique_ptr<TTraderClientForm> window_;
  std::unique_ptr<QAbstractItemModelTester> tester_;
};
