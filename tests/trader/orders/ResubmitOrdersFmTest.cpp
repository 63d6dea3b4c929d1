// "Resubmit Orders" over a test client's lists: the criteria a trader and a broker start with,
// dependent lists, saved criteria and window settings through the registry, marking and editing,
// "Submit" (duplicates, skipped sides, the requests in row order, closing refused while it runs),
// history mode's query and its answer, time-out and late answer, the history list's drawing, and
// pictures of both pages. Then the real main window against the list server: the history answered
// from SQLite, a held answer after the time-out, an answer with an error status. Last, the trader
// window's "History..." and "Resubmit" entries.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "desktop/MainServices.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "platform/WinText.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/desktop/TestMainServices.h"
#include "tests/testsupport/FakeClock.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/QueryDatabase.h"
#include "tests/testsupport/ScopedEnv.h"
#include "tests/testsupport/TestTimes.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "tests/trader/TraderScreenHarness.h"
#include "tests/trader/traderwindow/TraderWindowFixture.h"
#include "trader/orders/ResubmitOrdersFm.h"

namespace {

// The own account of the logged-on user, in SetUp as in SetBroker. Its number also closes the
// lines Sent() returns, such as "12 Bid 70 x 10 7".
constexpr uint32_t kMyAccount = 7;
// A TDateTime counts days, so the tests step back from here in fractions: minus 0.1 is 2 hours 24
// minutes earlier, 07:36 of the same day, and its floor is the date alone.
const TDateTime kResubmitNow = EncodeDateTime({2026, 12, 7, 10, 0, 0});

using TLines = std::vector<std::string>;

// A finished order of kLogOnUserId's account.
std::unique_ptr<TOrder> Finished(uint32_t id, uint32_t security, bool isBid, const char* price,
                                 uint32_t account = kMyAccount, uint32_t trader = kLogOnUserId) {
  auto o = LiveOrder(id, security, isBid, account);
  o->IsLive = false;
  o->OrderPrice = price;
  o->OrderCurrentAmount = "10";
  // Submission lies 2 h 24 min back, far outside the "30 Seconds" a form starts with, while the
  // cancel below lies 10 seconds back, inside it. Moving the cancel further back would take these
  // orders out of reach of the tests that keep the starting period. All orders made here share one
  // submit time, which leaves the order id to decide their row order.
  o->SubmitTime = kResubmitNow - 0.1;
  o->CancelTime = kResubmitNow - 10 * kOneSecond;
  // The trader is what the trader list filters by; passing 6 gives an order of the own account
  // that belongs to a colleague.
  o->TraderDLSUserId = o->OperatorDLSUserId = trader;
  return o;
}

// Accounts 3 "Alpha", 7 "Mine" (the own), 8 "Other"; traders 5 (me, of 7), 6 "olga" (of 7),
// 9 "zed" (of 8); groups 10 "Index" with 11 "CDX IG 5Y" and 12 "CDX IG 7Y", 20 "Names" with 21
// "ACME 5Y"; every security quoted, none crossing. The market is open; the clock at kResubmitNow.
class ResubmitWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The configuration goes to a temporary folder of this test, so criteria saved by one test
    // cannot be what the next one starts with. It has to be set before a form is loaded.
    env_.Set("XDG_CONFIG_HOME", home_.path().toStdString() + "/config");
    SetMainServices(&services_);
    c_.LogOn();
    // Marks the client's lists as loaded, as they would be after a real log-on, before the records
    // are added one by one below.
    for (int i = 0; i < kBrokerDListCount; ++i) c_.GetBrokerDList(i)->SetLoaded(1);
    c_.AllowTrading = true;
    c_.MarketState = 1;
    c_.ServerTime = kResubmitNow;
    for (const auto& [id, description] :
         {std::pair{3u, "Alpha"}, std::pair{kMyAccount, "Mine"}, std::pair{8u, "Other"}}) {
      auto account = Account(id);
      account->Description = description;
      c_.Added(*account);
    }
    for (const auto& [id, name, account] :
         {std::tuple{kLogOnUserId, "me", kMyAccount}, std::tuple{6u, "olga", kMyAccount},
          std::tuple{9u, "zed", 8u}}) {
      // The second argument is the right to trade and the third makes the user a broker; here
      // everyone trades and nobody is a broker until SetBroker runs.
      auto user = UserRecord(id, true, false, account);
      user->UserName = name;
      c_.Added(*user);
    }
    for (const auto& [id, description] : {std::pair{10u, "Index"}, std::pair{20u, "Names"}}) {
      TInstrumentGroup group;
      group.GroupId = id;
      group.Description = description;
      c_.Added(group);
    }
    for (const auto& [id, board, group] :
         {std::tuple{11u, "CDX IG 5Y", 10u}, std::tuple{12u, "CDX IG 7Y", 10u},
          std::tuple{21u, "ACME 5Y", 20u}}) {
      c_.Added(*Definition(id, board, 0, group));
      c_.Added(*MarketView(id, "", ""));
    }
  }
  // The form goes first because its end writes window settings to the registry, as
  // SavedCriteriaComeBackForABroker checks after its own reset, and the services should still be
  // there for that.
  void TearDown() override {
    form_.reset();
    SetMainServices(nullptr);
  }

  // Replaces the own user's record with a broker's. Call it before Open, since the form picks its
  // starting lists and ticks while it loads.
  void SetBroker() {
    auto user = UserRecord(kLogOnUserId, true, true, kMyAccount);
    user->UserName = "me";
    c_.Updated(*user);
  }
  TResubmitOrdersForm& Open(int64_t security = TResubmitOrdersForm::kResubmitMode) {
    // The new form is built before the assignment destroys a previous one. A test that needs the
    // old form's settings saved first must reset form_ itself.
    form_ = std::make_unique<TResubmitOrdersForm>();
    // The data set is handed over before Load, because in history mode Load already works out
    // which days are held and sends its query. The 1 ms pause keeps "Submit" quick;
    // ClosingIsRefusedWhileSubmitRuns raises it.
    form_->HistoricalOrders = &history_;
    form_->SubmitPauseMs = 1;
    form_->Load(security);
    return *form_;
  }
  // The entries of a check list: "+" ticked or "-", and the text.
  static TLines Entries(const QListWidget* list) {
    TLines lines;
    for (int i = 0; i < list->count(); ++i) {
      const QListWidgetItem& item = *list->item(i);
      lines.push_back((item.checkState() == Qt::Checked ? "+" : "-") + ToCp1252(item.text()));
    }
    return lines;
  }
  // Finds the entry by its exact text each time, because a tick in one list can refill another and
  // leave old item pointers dangling. A failed assertion ends just this helper, not the calling
  // test.
  static void Tick(QListWidget* list, const QString& text, bool ticked = true) {
    const auto found = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    // Changing the state makes the list emit itemChanged, so the form reacts as it would to a
    // user's tick. An entry already in that state emits nothing.
    found.front()->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
  }
  // Each grid row: asset, bid, bid mark, offer, offer mark.
  TLines Grid() const {
    // Reads the form's rows, not the grid's cells, so the blank row of an empty grid does not show
    // up. An empty side leaves its spaces: an offer of 70 marked "Y" without a bid reads "CDX IG
    // 7Y  / 70Y", with two spaces before the slash.
    TLines lines;
    for (const TResubmitRow& r : form_->Rows()) {
      lines.push_back(r.Cells[kColAsset] + " " + r.Cells[kColBid] + r.Cells[kColBidSubmit] + " / " +
                      r.Cells[kColOffer] + r.Cells[kColOfferSubmit]);
    }
    return lines;
  }
  // The new orders sent: "security Bid|Offer price x amount account".
  TLines Sent() const {
    TLines lines;
    for (const auto& action : c_.Actions()) {
      // Other kinds of action are passed over, so a test comparing the whole result sees new
      // orders in the order they were sent and nothing else.
      if (const auto* o = dynamic_cast<const TBMsgNewOrder*>(action.get())) {
        lines.push_back(std::to_string(o->SecurityId) + (o->IsBid ? " Bid " : " Offer ") +
                        o->OrderPrice + " x " + o->OrderAmount + " " +
                        std::to_string(o->OnBehalfOfAccountId));
      }
    }
    return lines;
  }
  std::vector<const TQueryDB*> Queries() const {
    std::vector<const TQueryDB*> queries;
    for (const auto& s : c_.sent) {
      // The pointers belong to the messages in c_.sent and hold as long as those do; clearing that
      // list would leave them dangling.
      if (const auto* q = dynamic_cast<const TQueryDB*>(s.msg.get())) queries.push_back(q);
    }
    return queries;
  }
  void SetCell(int row, int column, const char* text) {
    // Writes to the grid's item, as an edit by the user does. The form must carry the text over
    // into its row, which is where "Submit" reads prices and amounts.
    form_->sgOrders->item(row, column)->setText(QString::fromLatin1(text));
  }

  // Members are destroyed in reverse order, so the form goes before the data set, services and
  // client it uses, and the temporary folder goes last. Keep form_ at the end and services_ after
  // c_, whose address it takes.
  QTemporaryDir home_;
  TScopedEnv env_;
  TFakeClock clock_{kResubmitNow};
  TTestBrokerClient c_;
  TTestMainServices services_{&c_};
  TDataSet history_;
  std::unique_ptr<TResubmitOrdersForm> form_;
};

TEST_F(ResubmitWindow, ATraderStartsWithTheOwnAccountAndEverything) {
  c_.Added(*Finished(100, 11, true, "61"));
  c_.Added(*Finished(101, 21, false, "150", kMyAccount, 6));  // olga's: not ticked
  TResubmitOrdersForm& form = Open();
  EXPECT_EQ(Entries(form.clbAccount), (TLines{"+Mine"}));
  // Without saved criteria a trader's own name is the one ticked, though olga trades for the same
  // account and is offered.
  EXPECT_EQ(Entries(form.clbTrader), (TLines{"+me", "-olga"}));
  EXPECT_EQ(Entries(form.clbGroup), (TLines{"+Index", "+Names"}));
  EXPECT_EQ(Entries(form.clbAsset), (TLines{"+ACME 5Y", "+CDX IG 5Y", "+CDX IG 7Y"}));
  EXPECT_EQ(form.cbTime->currentText(), "30 Seconds");
  EXPECT_FALSE(form.dtStart->isVisibleTo(&form));
  EXPECT_TRUE(form.btnSubmit->isEnabled());
  EXPECT_EQ(form.pcOrders->currentWidget(), form.sgOrders);
  // Runs the filter at once instead of waiting for Timer1, which the form starts after a change of
  // criteria.
  form.Timer1Timer();
  // Order 101 is missing because its trader, olga, is not ticked; its account, group and asset all
  // are.
  EXPECT_EQ(Grid(), (TLines{"CDX IG 5Y 61 / "}));
  EXPECT_FALSE(form.lblNoDataFound->isVisibleTo(&form));
  EXPECT_EQ(form.sgOrders->rowCount(), 1);
  EXPECT_EQ(form.sgOrders->item(0, kColBidTime)->text(), "07-Dec-26 07:36");
  // The copy page pads with spaces: the asset is filled to 25 characters (9 + 16), the bid is
  // right-aligned in 11 (9 + 2), and the empty offer still takes its 11 after the slash.
  EXPECT_EQ(form.txtOrders->toPlainText().toStdString(),
            "CDX IG 5Y" + std::string(16 + 9, ' ') + "61 / " + std::string(11, ' ') + "\n");
}

TEST_F(ResubmitWindow, ABrokerTicksAccountsAndGroupsAndTheirListsFollow) {
  SetBroker();
  c_.Added(*Finished(100, 11, true, "61"));
  TResubmitOrdersForm& form = Open();
  // A broker starts with nothing ticked, unlike a trader. Traders depend on the ticked accounts
  // and assets on the ticked groups, so both of those lists start empty.
  EXPECT_EQ(Entries(form.clbAccount), (TLines{"-Alpha", "-Mine", "-Other"}));
  EXPECT_TRUE(Entries(form.clbTrader).empty());
  EXPECT_TRUE(Entries(form.clbAsset).empty());
  form.Timer1Timer();
  EXPECT_TRUE(form.Rows().empty());
  // The row count of the grid cannot tell no data from one order, as both give 1; Rows() and the
  // label can.
  EXPECT_EQ(form.sgOrders->rowCount(), 1);  // the one empty data row
  EXPECT_TRUE(form.lblNoDataFound->isVisibleTo(&form));

  Tick(form.clbAccount, "Mine");
  EXPECT_EQ(Entries(form.clbTrader), (TLines{"-me", "-olga"}));
  EXPECT_TRUE(form.Timer1->isActive());
  Tick(form.clbTrader, "me");
  // Another account refills the traders: the tick is gone.
  Tick(form.clbAccount, "Other");
  // Traders of both ticked accounts are listed now: me and olga of 7, zed of 8. Since a refill
  // drops the ticks, accounts must be chosen before traders, and groups before assets.
  EXPECT_EQ(Entries(form.clbTrader), (TLines{"-me", "-olga", "-zed"}));
  Tick(form.clbTrader, "me");
  Tick(form.clbGroup, "Index");
  EXPECT_EQ(Entries(form.clbAsset), (TLines{"-CDX IG 5Y", "-CDX IG 7Y"}));
  form.btnAssetAll->click();
  EXPECT_EQ(Entries(form.clbAsset), (TLines{"+CDX IG 5Y", "+CDX IG 7Y"}));
  // The burst of changes refilters once, when Timer1 runs out.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.Rows().empty(); }, 5000));
  EXPECT_EQ(Grid(), (TLines{"CDX IG 5Y 61 / "}));
}

TEST_F(ResubmitWindow, SavedCriteriaComeBackForABroker) {
  SetBroker();
  {
    // The first form lives in its own scope and is destroyed inside it, so the second one can take
    // its state from the registry alone.
    TResubmitOrdersForm& form = Open();
    Tick(form.clbAccount, "Alpha");
    Tick(form.clbAccount, "Mine");
    Tick(form.clbTrader, "olga");
    form.btnGroupAll->click();
    Tick(form.clbAsset, "ACME 5Y");
    form.cbTime->setCurrentIndex(form.cbTime->findText("2 Weeks"));
    // Setting the index in code does not emit activated, the signal of a user's pick, so the
    // handler is called directly to apply the period.
    form.cbTimeChange();
    form.cbLastOrderOnly->setChecked(false);
    form.rgSortButtons->button(1)->setChecked(true);
    form.btnSaveCriteriaClick();
    TRegistry& registry = c_.GetRegistry();
    // Ids are saved with a comma on both sides, so a search for ",7," cannot hit 17 or 70. They
    // stand in the reverse of the list's order: Mine, 7, before Alpha, 3.
    EXPECT_EQ(registry.ReadString("Criteria-Accounts"), ",7,3,");
    EXPECT_EQ(registry.ReadString("Criteria-Traders"), ",6,");
    // All groups are ticked, which is saved as a star in place of the ids.
    EXPECT_EQ(registry.ReadString("Criteria-Groups"), "*");
    EXPECT_EQ(registry.ReadString("Criteria-Assets"), ",21,");
    EXPECT_EQ(registry.ReadString("Criteria-LastTimePeriod"), "2 Weeks");
    EXPECT_EQ(registry.ReadString("Criteria-ShowLastOnly"), "F");
    // The start date is saved as a whole day number: two weeks before 7 December 2026 is 23
    // November, with the time of day cut off by floor.
    EXPECT_EQ(registry.ReadString("Criteria-StartDate"),
              std::to_string(static_cast<int64_t>(std::floor(kResubmitNow) - 14)));
    form_.reset();
    // These two are window settings under the form's own name, apart from the "Criteria-" values
    // of the save button, and are in the registry once the form is gone.
    EXPECT_EQ(registry.ReadString("ResubmitOrdersForm-cbLastOrderOnly"), "FALSE");
    EXPECT_EQ(registry.ReadString("ResubmitOrdersForm-rgSort"), "1");
  }
  TResubmitOrdersForm& form = Open();
  EXPECT_EQ(Entries(form.clbAccount), (TLines{"+Alpha", "+Mine", "-Other"}));
  // The trader's tick survives although ticking accounts refills this list, so loading has to
  // restore the accounts first. The assets depend on the groups in the same way.
  EXPECT_EQ(Entries(form.clbTrader), (TLines{"-me", "+olga"}));
  EXPECT_EQ(Entries(form.clbGroup), (TLines{"+Index", "+Names"}));
  EXPECT_EQ(Entries(form.clbAsset), (TLines{"+ACME 5Y", "-CDX IG 5Y", "-CDX IG 7Y"}));
  EXPECT_EQ(form.cbTime->currentText(), "2 Weeks");
  EXPECT_EQ(form.StartDate(), std::floor(kResubmitNow) - 14);
  EXPECT_FALSE(form.cbLastOrderOnly->isChecked());
  EXPECT_EQ(form.rgSortButtons->checkedId(), 1);
}

TEST_F(ResubmitWindow, MarksFollowPricesAndOnlyOccupiedPricesAndAmountsTakeTyping) {
  c_.Added(*Finished(100, 11, true, "61"));
  c_.Added(*Finished(101, 12, false, "70"));
  TResubmitOrdersForm& form = Open();
  form.Timer1Timer();
  // Both orders have the same submit time, and then the higher id comes first: 101 is row 0 and
  // 100 is row 1. The row numbers below rest on this.
  ASSERT_EQ(Grid(), (TLines{"CDX IG 7Y  / 70", "CDX IG 5Y 61 / "}));
  // Row 0 holds only an offer, row 1 only a bid.
  for (int column = 0; column < kResubmitColumns; ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(form.CellEditable(0, column), column == kColOffer || column == kColOfferAmt);
    EXPECT_EQ(form.CellEditable(1, column), column == kColBid || column == kColBidAmt);
    // The grid's own flags must agree with CellEditable, because the flags are what lets the user
    // open an editor in a cell.
    EXPECT_EQ(form.sgOrders->item(0, column)->flags().testFlag(Qt::ItemIsEditable),
              form.CellEditable(0, column));
  }
  form.sgOrdersClick(0, kColBidSubmit);  // no bid price: nothing
  form.sgOrdersClick(0, kColOfferSubmit);
  EXPECT_EQ(Grid(), (TLines{"CDX IG 7Y  / 70Y", "CDX IG 5Y 61 / "}));
  // A second click on a mark takes it away again. The title click after it marks the whole bid
  // column, which here means row 1, since row 0 has no bid price.
  form.sgOrdersClick(0, kColOfferSubmit);
  form.sgOrdersTitleClick(kColBidSubmit);
  EXPECT_EQ(Grid(), (TLines{"CDX IG 7Y  / 70", "CDX IG 5Y 61Y / "}));
  form.sgOrdersSpace(1, kColBidSubmit);
  form.sgOrdersSpace(0, kColBidSubmit);  // no bid order
  EXPECT_EQ(Grid(), (TLines{"CDX IG 7Y  / 70", "CDX IG 5Y 61 / "}));
  form.btnAllClick();
  EXPECT_EQ(Grid(), (TLines{"CDX IG 7Y  / 70Y", "CDX IG 5Y 61Y / "}));
  // Clears one side and leaves the other: the bid of row 1 keeps the "Y" that "All" gave it.
  form.SetSideMarks(kSideOffer, false);
  EXPECT_EQ(Grid(), (TLines{"CDX IG 7Y  / 70", "CDX IG 5Y 61Y / "}));
  form.btnNoneClick();
  EXPECT_EQ(Grid(), (TLines{"CDX IG 7Y  / 70", "CDX IG 5Y 61 / "}));
  // An edit of a price reaches the row, which "Submit" reads.
  SetCell(1, kColBid, "60.5");
  EXPECT_EQ(form.Rows()[1].Cells[kColBid], "60.5");
}

TEST_F(ResubmitWindow, SubmitSendsMarkedSidesInRowOrderBidFirst) {
  c_.Added(*Finished(100, 11, true, "61"));
  c_.Added(*Finished(101, 11, false, "62"));
  c_.Added(*Finished(102, 12, false, "70"));
  c_.Added(*Finished(103, 21, true, "140"));
  TResubmitOrdersForm& form = Open();
  form.cbLastOrderOnly->setChecked(false);
  form.Timer1Timer();
  // Rows follow falling ids: 103, then 102, then 101. Bid 100 is for the same asset as offer 101
  // and fills the free bid side of that row instead of opening a fourth.
  ASSERT_EQ(Grid(), (TLines{"ACME 5Y 140 / ", "CDX IG 7Y  / 70", "CDX IG 5Y 61 / 62"}));
  form.btnAllClick();
  SetCell(0, kColBid, "140.5");
  SetCell(2, kColOfferAmt, "15");
  // Collects message boxes while it lives, so that one shown by "Submit" can be checked and does
  // not wait for a user.
  TMessageBoxScript boxes;
  form.btnSubmitClick();
  // The edited price 140.5 and amount 15 are sent in place of the finished orders' values. Row 2
  // holds both sides and its bid goes first.
  EXPECT_EQ(Sent(), (TLines{"21 Bid 140.5 x 10 7", "12 Offer 70 x 10 7", "11 Bid 61 x 10 7",
                            "11 Offer 62 x 15 7"}));
  EXPECT_TRUE(boxes.Shown().empty());
  EXPECT_FALSE(TResubmitOrdersForm::Busy());
  EXPECT_TRUE(form.btnSubmit->isEnabled());
}

TEST_F(ResubmitWindow, SidesThatCannotGoAreSkippedOrRefused) {
  c_.Added(*Finished(100, 11, true, "61"));
  c_.Added(*Finished(101, 12, true, "70"));
  c_.Added(*Finished(102, 21, true, "140"));
  c_.Added(*Finished(104, 11, false, "62"));
  // It is a twin by security, side and account but not by price: offer 104 asks 62. Being live, it
  // is not listed itself, yet it keeps offer 104 from going out.
  auto live = LiveOrder(105, 11, false, kMyAccount);  // a live twin of the offer
  c_.Added(*live);
  TResubmitOrdersForm& form = Open();
  form.Timer1Timer();
  ASSERT_EQ(Grid(), (TLines{"CDX IG 5Y 61 / 62", "ACME 5Y 140 / ", "CDX IG 7Y 70 / "}));
  form.btnAllClick();
  SetCell(0, kColBidAmt, "0");       // not above 0: skipped
  SetCell(1, kColBid, "one-forty");  // no number: an error of that side
  TMessageBoxScript boxes;
  form.btnSubmitClick();
  // Of the four marked sides one is left: the bid of row 0 has amount 0, its offer has the live
  // twin, and the bid of row 1 has no numeric price. None of these stops the rows after it or
  // shows a box.
  EXPECT_EQ(Sent(), (TLines{"12 Bid 70 x 10 7"}));
  EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(ResubmitWindow, DuplicateSidesAreRefusedWithOneMessage) {
  c_.Added(*Finished(100, 11, true, "61"));
  c_.Added(*Finished(101, 11, true, "60"));
  c_.Added(*Finished(102, 21, false, "150"));
  TResubmitOrdersForm& form = Open();
  // Unticked so that both bids for CDX IG 5Y are listed and can clash. A row has one bid cell, so
  // each takes a row of its own.
  form.cbLastOrderOnly->setChecked(false);
  form.Timer1Timer();
  ASSERT_EQ(Grid(), (TLines{"ACME 5Y  / 150", "CDX IG 5Y 60 / ", "CDX IG 5Y 61 / "}));
  form.btnAllClick();
  TMessageBoxScript boxes;
  form.btnSubmitClick();
  // Two rows clash but the user is told once for the pair, by side, asset and account.
  ASSERT_EQ(boxes.Shown().size(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Caption, "Duplicate Error");
  EXPECT_EQ(boxes.Shown()[0].Text,
            "You have selected more than one bid\r for CDX IG 5Y\r for Mine");
  // Neither of the two bids goes out, not even the first, while the offer for another asset is
  // still sent.
  EXPECT_EQ(Sent(), (TLines{"21 Offer 150 x 10 7"}));
}

TEST_F(ResubmitWindow, ClosingIsRefusedWhileSubmitRuns) {
  c_.Added(*Finished(100, 11, true, "61"));
  c_.Added(*Finished(101, 12, true, "70"));
  TResubmitOrdersForm& form = Open();
  // Long enough for the timer below, due after 50 ms, to fire within the pause of a run that sends
  // two orders.
  form.SubmitPauseMs = 200;
  form.Timer1Timer();
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.btnAllClick();
  bool triedWhileBusy = false;
  bool stayedOpen = false;
  // btnSubmitClick returns only when the run is over, so the attempts to close are scheduled
  // beforehand. They run inside it because its pauses let events through.
  QTimer::singleShot(50, &form, [&] {
    triedWhileBusy = TResubmitOrdersForm::Busy();
    QTest::keyClick(&form, Qt::Key_Escape);
    form.close();
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    // A close event starts out accepted, so finding it not accepted proves that the form refused
    // it and did not merely stay visible.
    QCloseEvent close;
    QApplication::sendEvent(&form, &close);
    stayedOpen = form.isVisible() && !close.isAccepted();
  });
  TMessageBoxScript boxes;
  form.btnSubmitClick();
  EXPECT_TRUE(triedWhileBusy);
  EXPECT_TRUE(stayedOpen);
  // Both orders are out, so the attempts to close did not cut the run short. The Escape that
  // follows closes the window, as Busy() has ended.
  EXPECT_EQ(Sent().size(), 2u);
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
}

TEST_F(ResubmitWindow, HistoryModeAsksForTheWeekOfOneAsset) {
  // A finished order for another asset of the same group. It must stay out of the grid below,
  // since asset 11 alone is ticked.
  c_.Added(*Finished(100, 12, true, "70"));
  TResubmitOrdersForm& form = Open(11);
  EXPECT_EQ(Entries(form.clbAccount), (TLines{"+Mine"}));
  // History mode ticks all traders of the account, where resubmit mode ticks just the user.
  EXPECT_EQ(Entries(form.clbTrader), (TLines{"+me", "+olga"}));
  EXPECT_EQ(Entries(form.clbGroup), (TLines{"+Index", "-Names"}));
  EXPECT_EQ(Entries(form.clbAsset), (TLines{"+CDX IG 5Y", "-CDX IG 7Y"}));
  EXPECT_EQ(form.pcOrders->currentWidget(), form.lbHistoricalOrders);
  EXPECT_FALSE(form.cbLastOrderOnly->isChecked());
  EXPECT_EQ(form.cbTime->currentText(), "1 Week");
  EXPECT_TRUE(form.btnHistory->isVisibleTo(&form));
  EXPECT_FALSE(form.dtStart->isEnabled());
  // Timer2 limits the wait for the answer and is running as soon as Load has sent the query.
  EXPECT_TRUE(form.Timer2->isActive());
  const auto queries = Queries();
  ASSERT_EQ(queries.size(), 1u);
  // Nothing held yet: no clause on held days.
  EXPECT_EQ(queries[0]->QuerySQL,
            "select * from [historicalorder] where [submittime] < '12/8/2026' and "
            "[submittime] >= '11/30/2026' order by SubmitTime desc, orderId desc");
  EXPECT_EQ(queries[0]->TableName, "[historicalorder]");
  EXPECT_EQ(queries[0]->LocalClassName, "THistoricalOrder");
  EXPECT_EQ(queries[0]->LocalClassID, 14010u);
  EXPECT_EQ(queries[0]->OriginatingSessionID, 4u);

  // The time-out: "No Data Found"; an answer afterwards is still filtered in.
  form.Timer2Timer();
  EXPECT_TRUE(form.lblNoDataFound->isVisibleTo(&form));
  EXPECT_FALSE(form.Timer2->isActive());
  TQueryResultsFromDB answer;
  auto row = std::make_unique<THistoricalOrder>();
  row->OrderId = 900;
  row->SecurityId = 11;
  row->IsBid = false;
  row->OrderPrice = "66";
  row->OrderInitialAmount = "20";
  row->SubmitTime = kResubmitNow - 2;
  row->CancelTime = kResubmitNow - 1.9;
  row->OnBehalfOfAccountId = kMyAccount;
  row->TraderDLSUserId = row->OperatorDLSUserId = kLogOnUserId;
  answer.ObjList.As()->Add(std::move(row));
  // The rows go into the shared data set first; HistoryLoaded then has the open form filter again.
  // The other way round the form would filter without them.
  AppendHistoryAnswer(history_, answer);
  TResubmitOrdersForm::HistoryLoaded();
  EXPECT_FALSE(form.lblNoDataFound->isVisibleTo(&form));
  EXPECT_EQ(Grid(), (TLines{"CDX IG 5Y  / 66"}));
  ASSERT_EQ(form.lbHistoricalOrders->count(), 1);
  // The entry's text is the record's number in the data set, counted from 1. Drawing looks the
  // order up by that number.
  EXPECT_EQ(form.lbHistoricalOrders->item(0)->text(), "1");
}

TEST_F(ResubmitWindow, GetHistoryLeavesOutTheDaysHeld) {
  TQueryResultsFromDB answer;
  // Two days that count as held because the data set has a row for each; their dates must turn up
  // in the query's "not in" clause.
  for (const int day : {2, 3}) {
    auto row = std::make_unique<THistoricalOrder>();
    row->OrderId = static_cast<uint32_t>(day);
    row->SubmitTime = EncodeDateTime({2026, 12, day, 9});
    answer.ObjList.As()->Add(std::move(row));
  }
  AppendHistoryAnswer(history_, answer);
  TResubmitOrdersForm& form = Open();
  form.cbTime->setCurrentIndex(form.cbTime->findText("Date Range"));
  form.cbTimeChange();
  EXPECT_TRUE(form.dtStart->isEnabled());
  form.dtStart->setDate(QDate(2026, 12, 1));
  form.dtEnd->setDate(QDate(2026, 12, 7));
  // A date alone does not refilter.
  form.Timer1->stop();
  // Setting the date already shown emits no signal, so the date is moved to the 6th and back to
  // make sure a change really takes place.
  form.dtEnd->setDate(QDate(2026, 12, 6));
  form.dtEnd->setDate(QDate(2026, 12, 7));
  EXPECT_FALSE(form.Timer1->isActive());
  form.btnHistoryClick();
  const auto queries = Queries();
  // A form in resubmit mode sends no query when it loads, so the single one is the button's.
  ASSERT_EQ(queries.size(), 1u);
  // The held days are padded to two digits because they are compared as text with the result of
  // convert, whose style 101 writes mm/dd/yyyy. An unpadded '12/2/2026' would match nothing and
  // the day would be fetched again.
  EXPECT_EQ(queries[0]->QuerySQL,
            "select * from [historicalorder] where [submittime] < '12/8/2026' and [submittime] "
            ">= '12/1/2026' and convert(char(10), [SubmitTime], 101) not in "
            "('12/02/2026','12/03/2026')  order by SubmitTime desc, orderId desc");
  // An answer with an error status adds nothing, refilters and ends the time-out.
  TQueryResultsFromDB failed;
  failed.StatusCode = 5;
  AppendHistoryAnswer(history_, failed);
  TResubmitOrdersForm::HistoryLoaded();
  EXPECT_FALSE(form.Timer2->isActive());
  EXPECT_EQ(history_.RecordCount(), 2);
  form_.reset();
  // No window open: nothing happens.
  EXPECT_EQ(TResubmitOrdersForm::OpenForm(), nullptr);
  // An answer may come after the window was closed, so this static call has to cope with there
  // being no form.
  TResubmitOrdersForm::HistoryLoaded();
}

TEST_F(ResubmitWindow, HistoryEntriesAreStripedAndAnUnknownOneStaysEmpty) {
  c_.Put(
      *c_.GetHistoricalOrderDList(), *[] {
        // The lambda's result is a temporary that lives to the end of the full Put call, so
        // dereferencing it there is valid.
        auto h = std::make_unique<THistoricalOrder>();
        h->OrderId = 77;
        h->SecurityId = 21;
        h->IsBid = true;
        h->OrderPrice = "140";
        h->OrderInitialAmount = "10";
        h->SubmitTime = kResubmitNow - 3;
        h->OnBehalfOfAccountId = kMyAccount;
        h->TraderDLSUserId = kLogOnUserId;
        return h;
      }());
  TResubmitOrdersForm& form = Open();
  // A negative entry names an order of the client's historical-order list by its id, a positive
  // one a record of the data set by its number. The four entries cover a hit in the list, a
  // missing record, a missing id and text that is no number.
  for (const char* entry : {"-77", "5", "-78", "x"}) form.lbHistoricalOrders->addItem(entry);
  const QRect rect(0, 0, 400, TResubmitOrdersForm::kHistoryRowHeight);
  const auto draw = [&](int index) {
    QImage image(rect.size(), QImage::Format_RGB32);
    // Red is neither of the stripe colours, so a pixel the drawing leaves out makes the comparison
    // fail.
    image.fill(Qt::red);
    QPainter painter(&image);
    form.lbHistoricalOrdersDrawItem(painter, index, rect);
    return image;
  };
  const auto plain = [](const QImage& image, QRgb colour) {
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (image.pixel(x, y) != colour) return false;
      }
    }
    return true;
  };
  const QRgb cream = qRgb(255, 251, 240);
  const QRgb white = qRgb(255, 255, 255);
  // Even entries have a white ground and odd ones cream. Not being plain white therefore means
  // that entry 0 has something drawn on it, whereas the others must show the bare stripe.
  EXPECT_FALSE(plain(draw(0), white));  // the historical-order list's 77: drawn
  EXPECT_TRUE(plain(draw(1), cream));   // record 5 of an empty data set
  EXPECT_TRUE(plain(draw(2), white));   // no order 78
  EXPECT_TRUE(plain(draw(3), cream));   // not a number: record 0
}

TEST_F(ResubmitWindow, PicturesOfBothPages) {
  c_.Added(*Finished(100, 11, true, "61.25"));
  c_.Added(*Finished(101, 11, false, "61.75"));
  c_.Added(*Finished(102, 12, false, "70"));
  // An order of another account and trader, neither of them ticked; its price of 140 must not
  // appear among the rows.
  c_.Added(*Finished(103, 21, true, "140", 8, 9));
  TQueryResultsFromDB answer;
  for (uint32_t i = 0; i < 6; ++i) {
    auto row = std::make_unique<THistoricalOrder>();
    row->OrderId = 900 + i;
    // The six records alternate between the assets 11 and 21, with bids at i = 0 and 3 and prices
    // from 60 to 65. Submit times run from 1 to 2.5 days back, within the week chosen below, and a
    // higher i is older.
    row->SecurityId = i % 2 == 0 ? 11 : 21;
    row->IsBid = i % 3 == 0;
    row->OrderPrice = std::to_string(60 + i);
    row->OrderInitialAmount = row->OrderCurrentAmount = "10";
    row->SubmitTime = kResubmitNow - 1 - i * 0.3;
    row->CancelTime = row->SubmitTime + 0.01;
    row->OnBehalfOfAccountId = kMyAccount;
    row->TraderDLSUserId = row->OperatorDLSUserId = kLogOnUserId;
    answer.ObjList.As()->Add(std::move(row));
  }
  AppendHistoryAnswer(history_, answer);
  TResubmitOrdersForm& form = Open();
  form.cbLastOrderOnly->setChecked(false);
  form.cbTime->setCurrentIndex(form.cbTime->findText("1 Week"));
  form.cbTimeChange();
  form.Timer1Timer();
  // Marks all bids first, then the single offer of row 2, so the picture shows marked and unmarked
  // sides next to each other.
  form.SetSideMarks(kSideBid, true);
  form.sgOrdersClick(2, kColOfferSubmit);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  SaveScreenshot(form, "ResubmitOrdersGrid");
  form.pcOrders->setCurrentWidget(form.txtOrders);
  // Lets the change of page be laid out and painted before the picture is taken.
  QCoreApplication::processEvents();
  SaveScreenshot(form, "ResubmitOrdersCopy");
  form.pcOrders->setCurrentWidget(form.lbHistoricalOrders);
  QCoreApplication::processEvents();
  SaveScreenshot(form, "ResubmitOrdersHistory");
  // The page lists the records of the data set; the three finished orders shown in the grid are
  // not among them.
  EXPECT_EQ(form.lbHistoricalOrders->count(), 6);

  // The grid's rows with their prices and the marks set, each as the copy page lists it.
  // clang-format off
  const struct { const char* asset; const char* bid; bool bidMarked; const char* offer; bool offerMarked; } rows[] = {
    {"CDX IG 7Y", "",      false, "70",    false},
    {"CDX IG 5Y", "61.25", true,  "61.75", false},
    {"CDX IG 5Y", "60",    true,  "62",    true},
    {"ACME 5Y",   "63",    true,  "61",    false},
    {"CDX IG 5Y", "",      false, "64",    false},
    {"ACME 5Y",   "",      false, "65",    false},
  };
  // clang-format on
  const std::vector<TResubmitRow>& shown = form.Rows();
  // Sides of one asset pair up from the newest on. Bid 60 (i = 0) takes offer 62 (i = 2), and
  // offer 61 (i = 1) takes bid 63 (i = 3). Offers 64 and 65 find those offer cells taken and get
  // rows of their own. An assertion, because the loop indexes both lists by the same count.
  ASSERT_EQ(shown.size(), std::size(rows));
  const QStringList lines = form.txtOrders->toPlainText().split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), static_cast<qsizetype>(std::size(rows)));
  for (size_t k = 0; k < std::size(rows); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(shown[k].Cells[kColAsset], rows[k].asset);
    EXPECT_EQ(shown[k].Cells[kColBid], rows[k].bid);
    EXPECT_EQ(shown[k].Marked(kSideBid), rows[k].bidMarked);
    EXPECT_EQ(shown[k].Cells[kColOffer], rows[k].offer);
    EXPECT_EQ(shown[k].Marked(kSideOffer), rows[k].offerMarked);
    const std::string line = lines[k].toStdString();
    EXPECT_EQ(line.rfind(rows[k].asset, 0), 0u) << line;
    // The offer is right-aligned in 11 characters and ends the line, so a mark is not copied: row
    // 2 is marked on its offer and still ends in "62".
    EXPECT_TRUE(lines[k].endsWith(QString(" / %1").arg(rows[k].offer, 11))) << line;
  }
  // Every column of the grid is in view.
  const int last = form.sgOrders->columnCount() - 1;
  // Compares the right edge of the last column with the visible width; with a wider grid the
  // picture would cut columns off.
  EXPECT_LE(form.sgOrders->columnViewportPosition(last) + form.sgOrders->columnWidth(last),
            form.sgOrders->viewport()->width());
}

// ---- The main window against the list server -------------------------------------------------

class ResubmitHistory : public TraderScreenTest {
 protected:
  // Trader 1 "tina" of account 1; group 3 with securities 31 "NW 5Y" and 32 "NW 7Y"; the market
  // open. The history: three orders of tina's on 31 in the days before today.
  void WriteData(bool withHistory) {
    WriteTrader(1, "tina", "tina1", 1);
    const std::string folder = DataFolder();
    TSystemParameter open;
    open.ParameterId = 1;
    open.Name = "Market State";
    open.Value = "1";
    WriteListFile(folder, {&open});
    TInstrumentGroup group;
    group.GroupId = 3;
    group.Description = "Northwind";
    WriteListFile(folder, {&group});
    const auto first = Definition(31, "NW 5Y", 0, 3);
    const auto second = Definition(32, "NW 7Y", 0, 3);
    WriteListFile(folder, {first.get(), second.get()});
    // Without the history database the server still starts and logs the user on, but answers a
    // history query with an error status.
    if (!withHistory) return;
    std::string sql =
        "create table historicalorder (OrderId integer, SecurityId integer, IsBid integer, "
        "IsLive integer, OrderPrice text, OrderInitialAmount text, OrderCurrentAmount text, "
        "SubmitTime text collate DATETEXT, CancelTime text collate DATETEXT, "
        "OnBehalfOfAccountId integer, OperatorDLSUserId integer, TraderDLSUserId integer);";
    // Days are counted back from the current date, so the rows stay within the week the form asks
    // for whenever the test runs.
    const TDateTime today = std::floor(Now());
    // This gives a bid at 61 one day back, an offer at 62 two days back and a bid at 63 three days
    // back, all on security 31.
    for (int day = 1; day <= 3; ++day) {
      const std::string when = FormatDateTime("yyyy-mm-dd 09:30:00", today - day);
      sql += "insert into historicalorder values (" + std::to_string(day) + ", 31, " +
             std::to_string(day % 2) + ", 0, '" + std::to_string(60 + day) + "', '10', '10', '" +
             when + "', '" + when + "', 1, 1, 1);";
    }
    WriteQueryDatabase(folder, sql);
  }
  TTraderScreen& LogOn() {
    AgreeAndLogOn("tina", "tina1");
    TTraderScreen& screen = RunStartup({ServerParameter()});
    EXPECT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
    // Answers to queries reach the data set and the open form through this handler, so it must be
    // set before a form sends its query.
    EXPECT_TRUE(screen.BC->OnQueryResults);
    return screen;
  }
  std::unique_ptr<TResubmitOrdersForm> History(TTraderScreen& screen, int timeoutMs = 60000) {
    auto form = std::make_unique<TResubmitOrdersForm>();
    form->HistoricalOrders = &screen.HistoricalOrders;
    // Set before Load, which starts the timer. The default of 60 s is longer than the tests' waits
    // of 20 s, so a timer found stopped within them was stopped by an answer or an error and did
    // not run out.
    form->Timer2->setInterval(timeoutMs);
    form->Load(31);
    return form;
  }
};

TEST_F(ResubmitHistory, TheWeekComesFromTheServersHistoryOnce) {
  WriteData(true);
  StartServerOnData();
  TTraderScreen& screen = LogOn();
  auto form = History(screen);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Timer2->isActive(); }, 20000));
  EXPECT_EQ(screen.HistoricalOrders.RecordCount(), 3);
  EXPECT_EQ(form->lbHistoricalOrders->count(), 3);
  // The offer at 62 joins the row of the newest bid, 61, and the bid at 63 needs a second row.
  EXPECT_EQ(form->Rows().size(), 2u);  // two bids share no row; the offer joins the first
  EXPECT_FALSE(form->lblNoDataFound->isVisibleTo(form.get()));
  // Again: every day held is left out, and the answer adds nothing.
  form->btnHistoryClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Timer2->isActive(); }, 20000));
  // The first answer had three rows, so this log line can only come from the second query, whose
  // "not in" clause names all three days.
  EXPECT_TRUE(server_->WaitForLog("of THistoricalOrder: 0 rows"));
  EXPECT_EQ(screen.HistoricalOrders.RecordCount(), 3);
  EXPECT_EQ(form->lbHistoricalOrders->count(), 3);
}

TEST_F(ResubmitHistory, AnAnswerAfterTheTimeOutIsStillFilteredIn) {
  WriteData(true);
  // Started here and not through StartServerOnData, in order to pass the delay that holds each
  // query's answer back for 5 seconds.
  server_ = StartListServer(DataFolder(), {"--tls-cert", cert_.certFile, "--tls-key", cert_.keyFile,
                                           "--query-delay", "5000"});
  TTraderScreen& screen = LogOn();
  // The form gives up after 100 ms, far ahead of the answer even on a loaded machine.
  auto form = History(screen, 100);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->lblNoDataFound->isVisibleTo(form.get()); }, 5000));
  EXPECT_EQ(form->lbHistoricalOrders->count(), 0);
  // The window has already reported no data, and the late answer still fills the list and takes
  // the label away.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->lbHistoricalOrders->count() == 3; }, 30000));
  EXPECT_FALSE(form->lblNoDataFound->isVisibleTo(form.get()));
}

// A server that answers nothing: the query's time-out ends the wait with an error box, well before
// the window's own.
TEST_F(ResubmitHistory, AnUnansweredQuerySaysSo) {
  WriteData(true);
  StartServerOnData();
  TTraderScreen& screen = LogOn();
  // The limit is static and so shared by all clients in the process; the old value is kept and put
  // back at the end. It is lowered after the log-on, which keeps the normal limit.
  const int timeout = TDListClient::QueryAnswerTimeoutMs;
  TDListClient::QueryAnswerTimeoutMs = 300;
  TMessageBoxScript boxes;
  server_->Signal(SIGUSR1);
  // The query must not go out before the server has fallen silent, or it might still be answered;
  // the log line confirms that.
  ASSERT_TRUE(server_->WaitForLog("listserver: muted"));
  auto form = History(screen);
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.Count() == 1; }, 20000));
  EXPECT_EQ(boxes.Shown()[0].Kind, TMessageBoxKind::Error);
  EXPECT_EQ(boxes.Shown()[0].Text,
            "The order history could not be read: no answer came within 300 ms");
  // The window's own limit is 60 s and cannot have run out yet, so the failed query itself ended
  // the wait.
  EXPECT_FALSE(form->Timer2->isActive());
  EXPECT_TRUE(form->lblNoDataFound->isVisibleTo(form.get()));
  server_->Signal(SIGUSR1);
  TDListClient::QueryAnswerTimeoutMs = timeout;
}

TEST_F(ResubmitHistory, AnAnswerWithAnErrorStatusAddsNothing) {
  WriteData(false);  // no History.sqlite: status 5
  StartServerOnData();
  TTraderScreen& screen = LogOn();
  auto form = History(screen);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Timer2->isActive(); }, 20000));
  EXPECT_TRUE(server_->WaitForLog("status 5"));
  // An answer with an error status does not even create the data set's fields, so a later good
  // answer can still define them.
  EXPECT_EQ(screen.HistoricalOrders.FieldCount(), 0);
  EXPECT_TRUE(form->lblNoDataFound->isVisibleTo(form.get()));

  // A later answer with members the first one's fields lack: one log line, the row kept.
  screen.HistoricalOrders.AddField("OrderId", TFieldType::String, 20);
  screen.HistoricalOrders.AddField("SecurityId", TFieldType::String, 20);
  TQueryResultsFromDB answer;
  auto row = std::make_unique<THistoricalOrder>();
  row->OrderId = 12;
  row->SecurityId = 31;
  answer.ObjList.As()->Add(std::move(row));
  screen.OnQueryResults(answer);
  EXPECT_EQ(screen.HistoricalOrders.RecordCount(), 1);
  EXPECT_TRUE(screen.LastError.starts_with("Order history: no field for IsBid, WorkMissedAmount,"))
      << screen.LastError;
}

}  // namespace

// ---- The trader window's entries -------------------------------------------------------------

TEST_F(TraderWindow, HistoryAndResubmitOpenForAUserWhoMayTrade) {
  TTraderClientForm& window = Open(Tab("Main", "-1"));
  std::vector<int64_t> opened;
  // Stands in for the dialog and records which security each entry would open it with, so nothing
  // modal appears.
  window.ExecuteResubmit = [&](int64_t security, QWidget*) { opened.push_back(security); };
  const TGridCellPos cell = Cell(11, ckMktBidPrc);
  // The history entry works on the current cell: security 11 gives the menu text its label, and
  // the click passes on its id.
  window.sg->setCurrentIndex(window.sg->model()->index(cell.Row, cell.Col));
  // Filling the menu decides which entries show, so it has to run again after the user's rights
  // change below.
  window.PopupMenu1Popup();
  EXPECT_TRUE(window.History1->isVisible());
  EXPECT_EQ(window.History1->text(), "CDX IG 5Y History...");
  window.History1Click();
  window.btnResubmitClick();
  // "History..." passes the security of the cell, while the "Resubmit" button passes -1 whatever
  // cell is current.
  EXPECT_EQ(opened, (std::vector<int64_t>{11, -1}));

  // Without the right to trade: neither.
  auto user = UserRecord(kOwnUser, false, false, kOwnAccount);
  c_.Updated(*user);
  window.PopupMenu1Popup();
  EXPECT_FALSE(window.History1->isVisible());
  // Called although the entry is hidden: the handlers check the right to trade themselves, so the
  // count stays at 2.
  window.History1Click();
  window.btnResubmitClick();
  EXPECT_EQ(opened.size(), 2u);
}
