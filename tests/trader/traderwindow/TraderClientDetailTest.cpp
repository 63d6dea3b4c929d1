// The trader window's detail area and clock: the stack's levels, order and colours (inverted
// prices, prices that are no numbers), a broker's crosses, the history's order and looks, the
// day's trades on each trades tab and their copy, the labels following the selected security
// through changes and deletions, and the trading clock on the fake clock: no duration, colours,
// one warning, the withdrawal in the last second or on a late tick, a long period, closed windows.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "backoffice/deals/DealBlotterFm.h"
#include "framework/text/FormatFloat.h"
#include "platform/MessageBox.h"
#include "tests/testsupport/FakeClock.h"
#include "tests/testsupport/ScopedEnv.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "tests/trader/traderwindow/MessageFormScript.h"
#include "tests/trader/traderwindow/TraderWindowFixture.h"
#include "trader/traderwindow/TraderClientFm.h"

namespace {

constexpr uint32_t kOtherTrader = 30;  // account 8's trader
constexpr uint32_t kNoAccountTrader = 31;
const QColor kYellowLevel(0xFF, 0xFF, 0x00);
const QColor kLimeLevel(0x00, 0xFF, 0x00);
const QColor kAquaLevel(0x00, 0xFF, 0xFF);
// White stands for a side with no order in that row, next to order id 0.
const QColor kNoLevel(0xFF, 0xFF, 0xFF);

// Gives an order an amount of "10" and, unless told otherwise, to account 8, which is not the own
// one. A test that needs the clock to withdraw it must still set OperatorDLSUserId.
std::unique_ptr<TOrder> StackOrder(uint32_t id, uint32_t security, bool isBid,
                                   const std::string& price, uint32_t account = 8) {
  auto order = LiveOrder(id, security, isBid, account);
  order->OrderPrice = price;
  order->OrderCurrentAmount = "10";
  return order;
}

// Neither an order event nor a trade yet: OrderEvent and Trade below each set the flag that makes
// it one.
std::unique_ptr<TTradeEvent> Event(uint32_t id, uint32_t security, TDateTime time) {
  auto e = std::make_unique<TTradeEvent>();
  e->EventID = id;
  e->SecurityId = security;
  e->EventTime = time;
  return e;
}

// New, cancelled and deleted are left unset; callers set the one they need before handing the
// event over.
std::unique_ptr<TTradeEvent> OrderEvent(uint32_t id, uint32_t security, TDateTime time, bool isBid,
                                        const std::string& price, uint32_t trader) {
  auto e = Event(id, security, time);
  e->BidOffer = true;
  e->IsBid = isBid;
  e->Price = price;
  e->TraderDLSUserId = trader;
  return e;
}

// IsBid starts as true, which the "All" tab shows as H; a test that wants T sets it to false.
// Amount is "5", shown as 5M in the list.
std::unique_ptr<TTradeEvent> Trade(uint32_t id, uint32_t security, TDateTime time, uint32_t buyer,
                                   uint32_t seller, const std::string& price) {
  auto e = Event(id, security, time);
  e->BuySell = true;
  e->BuyerTraderDLSUserId = buyer;
  e->SellerTraderDLSUserId = seller;
  e->Amount = "5";
  e->Price = price;
  e->IsBid = true;
  return e;
}

template <class T>
std::unique_ptr<T> Copy(const T& record) {
  // Clone returns an owning pointer to a more general type, so the object is released from it,
  // cast back to T and taken into a new owner. The caller gets a record of its own to change.
  return std::unique_ptr<T>(dynamic_cast<T*>(record.Clone().release()));
}

class TraderDetail : public TraderWindow {
 protected:
  void SetUp() override {
    TraderWindow::SetUp();
    // The user names matter later: the third trades tab takes its title from "tina".
    auto own = UserRecord(kOwnUser, true, false, kOwnAccount);
    own->UserName = "tina";
    c_.Updated(*own);
    auto other = UserRecord(kOtherTrader, true, false, 8);
    other->UserName = "otto";
    c_.Added(*other);
    // A trader whose default account the account list lacks.
    c_.Added(*UserRecord(kNoAccountTrader, true, false, 55));
    // The descriptions are set to the board labels so that the trade lines can be checked against
    // short known names, such as "CDX IG 5Y" for 11, "CDX IG 10Y" for 13 and "ACME 5Y" for 21.
    for (uint32_t id : {11, 12, 13, 21}) {
      Change(*c_.GetSecurityDefinitionDList(), id,
             [](TSecurityDefinition& d) { d.Description = d.BoardLabel; });
    }
  }

  // The fixed day is the one clock_ starts on, so an event made with At counts as today's, while
  // the tests write older days out in full.
  TDateTime At(int hour, int minute, int second, int ms = 0) const {
    return EncodeDateTime({2026, 3, 2, hour, minute, second, ms});
  }
  TTraderClientForm& OpenAndSelect(uint32_t securityId) {
    TTraderClientForm& w = Open(Tab("Credit", "-1,-2"));
    Select(securityId);
    return w;
  }
  // The grid's cursor on the security's name, and its detail area.
  void Select(uint32_t securityId) {
    const TGridCellPos name = Cell(securityId, ckName);
    // Two separate steps: the first moves the grid's cursor, the second fills the labels, stack,
    // history and trades. Mind the order of arguments: the model wants row then column,
    // SetDetailArea column then row.
    window_->sg->setCurrentIndex(window_->sg->model()->index(name.Row, name.Col));
    window_->SetDetailArea(name.Col, name.Row);
  }
  // The server's update of a list's record, changed from what the list holds.
  template <class TList, class TChange>
  void Change(TList& list, uint32_t key, const TChange& change) {
    // Works on a copy, so the held record changes through Updated alone, the way a server message
    // would do it. The key must be in the list, as the found element is used without a check.
    auto record = Copy(*list.FindElem(key));
    change(*record);
    c_.Updated(*record);
  }
  void SetUser(const std::function<void(TUserInfo&)>& change) {
    Change(*c_.GetUserInfoDList(), kOwnUser, change);
  }
  std::vector<uint32_t> Cancelled() const {
    // The list is named so that it stays alive while the loop walks the messages picked out of it.
    // Plain ids are returned, and they cover what was sent since c_.sent was last cleared.
    const auto all = c_.Actions();
    std::vector<uint32_t> ids;
    for (const TBMsgCancelOrder* m : c_.ActionsOf<TBMsgCancelOrder>(all)) ids.push_back(m->OrderId);
    return ids;
  }
  std::vector<std::string> Items(const QListWidget& list) const {
    std::vector<std::string> items;
    for (int i = 0; i < list.count(); ++i) items.push_back(list.item(i)->text().toStdString());
    return items;
  }
  QColor TimerColour() const { return window_->lblTimer->palette().color(QPalette::WindowText); }

  // Time stands still at 10:00 until a test moves it, so the expected expiry times can be computed
  // exactly. As a member it is in place before SetUp runs.
  TFakeClock clock_{EncodeDateTime({2026, 3, 2, 10, 0, 0, 0})};
};

// ---- Stack -------------------------------------------------------------------------------------

TEST_F(TraderDetail, TheStackRunsFromTheBestPriceWithOneColourPerLevel) {
  // Inverted prices turn the ranking round: the lowest bid and the highest offer come first. In
  // the case for security 21, bids 101, 101 and 100 must list as 100 and then the two 101s, and
  // offer 103 comes before 102.
  auto inverted = std::make_unique<TExtendedInstrumentGroup>();
  inverted->GroupId = 2;
  inverted->InvertedPrices = true;
  c_.Added(*inverted);
  struct TOrderRow {
    uint32_t id;
    bool isBid;
    std::string price;
  };
  struct TCase {
    const char* name;
    uint32_t security;
    std::vector<TOrderRow> orders;
    // Both sides have the same length here, that of the longer side, with 0 filling up the shorter
    // one.
    std::vector<uint32_t> bids, offers;  // OrderIds by row, 0 for none
    std::vector<QColor> bidColours, offerColours;
  };
  // Short names keep the colour columns of the table readable. A colour belongs to a price level,
  // not to a row: two bids at 101 are both yellow, and the next one at 100 is lime.
  const QColor Y = kYellowLevel, L = kLimeLevel, A = kAquaLevel, W = kNoLevel;
  // clang-format off
  const std::vector<TCase> cases = {
      {"equal prices by OrderId", 11,
       {{7, true, "101"}, {5, true, "101"}, {9, true, "100"}, {20, false, "103"}, {21, false, "102"}},
       {5, 7, 9}, {21, 20, 0}, {Y, Y, L}, {Y, L, W}},
      {"inverted prices", 21,
       {{17, true, "101"}, {15, true, "101"}, {19, true, "100"}, {22, false, "103"}, {23, false, "102"}},
       {19, 15, 17}, {22, 23, 0}, {Y, L, L}, {Y, L, W}},
      {"four bids and one offer", 13,
       {{30, true, "88"}, {31, true, "87"}, {32, true, "86"}, {33, true, "85"}, {34, false, "89"}},
       {30, 31, 32, 33}, {34, 0, 0, 0}, {Y, L, A, QColor(0xFF, 0x00, 0xFF)}, {Y, W, W, W}},
      // The own bid 500 at 99.5 is on this security too.
      {"texts after numbers", 12,
       {{41, true, "n/a"}, {40, true, "101"}, {42, true, "abc"}, {43, false, "x"}, {44, false, "98"}},
       {40, 500, 42, 41}, {44, 43, 0, 0}, {Y, L, A, QColor(0xFF, 0x00, 0xFF)}, {Y, L, W, W}},
  };
  // clang-format on
  TTraderClientForm& w = Open(Tab("Credit", "-1,-2"));
  // The cases add up in one window without disturbing each other, because each uses another
  // security. In the last one the numbers come first, 101 and then 99.5, followed by "abc" and
  // "n/a", each text a level of its own.
  for (const TCase& row : cases) {
    SCOPED_TRACE(row.name);
    for (const TOrderRow& o : row.orders)
      c_.Added(*StackOrder(o.id, row.security, o.isBid, o.price));
    Select(row.security);
    const auto& rows = w.StackRows();
    // One more than the orders' rows: row 0 is the heading, which is why the checks below read
    // rows[i + 1].
    ASSERT_EQ(rows.size(), row.bids.size() + 1);
    ASSERT_EQ(w.lbStack->count(), static_cast<int>(rows.size()));
    EXPECT_EQ(w.lbStack->item(0)->text(), "BID | OFFER");
    for (size_t i = 0; i < row.bids.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(rows[i + 1].BidOrderId, row.bids[i]);
      EXPECT_EQ(rows[i + 1].OfferOrderId, row.offers[i]);
      EXPECT_EQ(rows[i + 1].BidColour, row.bidColours[i]);
      EXPECT_EQ(rows[i + 1].OfferColour, row.offerColours[i]);
    }
  }
  // The texts: amount @ price on each side.
  Select(13);
  EXPECT_EQ(w.lbStack->item(1)->text(), "10 @ 88 | 10 @ 89");
  // An empty side keeps the separator, so the text still ends in "| " and the two halves stay
  // apart.
  EXPECT_EQ(w.lbStack->item(2)->text(), "10 @ 87 | ");
  // Drawing every row finds its orders by key.
  w.lbStack->viewport()->grab();
}

TEST_F(TraderDetail, TheDetailAreaFollowsItsSecurityThroughChangesAndDeletions) {
  Change(*c_.GetSecurityDefinitionDList(), 11, [](TSecurityDefinition& d) {
    d.Description = "CDX IG 5Y Index";
    d.RefEntity = "CDX.NA.IG";
    d.ISIN = "US12345";
  });
  Change(*c_.GetSecurityMarketViewDList(), 11, [](TSecurityMarketView& v) {
    v.LastBidPrice = "61";
    v.LastBidYield = "0.5";
  });
  TTraderClientForm& w = OpenAndSelect(11);
  EXPECT_EQ(w.TabSettings->SelectedSecID, 11u);
  EXPECT_EQ(w.lblInstName->text(), "CDX IG 5Y Index");
  EXPECT_EQ(w.lblRefEnt->text(), "CDX.NA.IG");
  EXPECT_EQ(w.lblISIN->text(), "US12345");
  // Price and yield are joined by two spaces whether or not they are filled. With both missing
  // just the two spaces remain, as in the next check.
  EXPECT_EQ(w.lblLastBid->text(), "61  0.5");
  EXPECT_EQ(w.lblLastTrade->text(), "  ");

  // A market change of the selected security renews its labels.
  Change(*c_.GetSecurityMarketViewDList(), 11,
         [](TSecurityMarketView& v) { v.LastTradePrice = "61.5"; });
  EXPECT_EQ(w.lblLastTrade->text(), "61.5  ");

  // An order on it joins the stack at once; its deletion leaves the stack once it has gone.
  c_.Added(*StackOrder(70, 11, true, "61"));
  // No events are processed between adding the order and this check, so the new row must be there
  // at once: the heading plus one order.
  ASSERT_EQ(w.StackRows().size(), 2u);
  c_.Deleted(*c_.GetOrderDList()->FindElem(70));
  // The order has left the list but its row is still in the stack, as the refill waits for the
  // event loop. Painting in that gap must cope with an id that leads to no order.
  w.lbStack->viewport()->grab();  // painted before the refill: the row finds no order
  QCoreApplication::processEvents();
  EXPECT_EQ(w.StackRows().size(), 1u);

  // An event of it joins the history at once.
  c_.Added(*OrderEvent(1, 11, At(9, 0, 0), true, "61", kOtherTrader));
  // The first item of the history is an empty heading, so one event makes two items.
  EXPECT_EQ(w.lbHistory->count(), 2);

  // The market view leaves: the last prices go with it; the security leaves: every label.
  c_.Deleted(*c_.GetSecurityMarketViewDList()->FindElem(11));
  QCoreApplication::processEvents();
  EXPECT_NE(w.lblLastTrade->text(), "61.5  ");
  // Either outcome for the selection is accepted once the market view is gone. If 11 is still
  // selected, its prices must be blank while the name stays, since that comes from the security's
  // definition.
  if (w.TabSettings->SelectedSecID == 11) {
    EXPECT_EQ(w.lblLastTrade->text(), "");
    EXPECT_EQ(w.lblInstName->text(), "CDX IG 5Y Index");
  }
  c_.Deleted(*c_.GetSecurityDefinitionDList()->FindElem(11));
  QCoreApplication::processEvents();
  EXPECT_NE(w.lblInstName->text(), "CDX IG 5Y Index");

  // A cell that is no security's clears the area.
  w.SetDetailArea(-1, -1);
  // Id 0 means that nothing is selected. The history then loses even its heading, while the stack
  // keeps its own, hence 0 items in one and 1 row in the other.
  EXPECT_EQ(w.TabSettings->SelectedSecID, 0u);
  EXPECT_EQ(w.lbHistory->count(), 0);
  EXPECT_EQ(w.StackRows().size(), 1u);
}

TEST_F(TraderDetail, ABrokersCrossWithdrawsThatOrderOnce) {
  SetUser([](TUserInfo& u) { u.IsBroker = true; });
  c_.Added(*StackOrder(70, 11, true, "61"));
  // The own account's order sits on the other side of the same row, so one row offers both
  // crosses, and a broker may withdraw either.
  c_.Added(*StackOrder(71, 11, false, "62", kOwnAccount));
  TTraderClientForm& w = OpenAndSelect(11);
  QWidget* list = w.lbStack->viewport();
  // Item 0 is the heading, so item 1 is the first row with orders: the bid at 61 on the left and
  // the offer at 62 on the right.
  const QRect row = w.lbStack->visualItemRect(w.lbStack->item(1));
  const int y = row.center().y();
  const int width = list->width();
  struct TClick {
    const char* name;
    // The crosses lie at the outer edges: 5 pixels from the left for the bid, 5 from the right for
    // the offer. The middle of the row belongs to neither.
    int x;
    bool confirm;
    std::optional<bool> answer;  // the question's answer, none: no question
    std::vector<uint32_t> cancelled;
  };
  // clang-format off
  const TClick clicks[] = {
      {"between the squares",   width / 2, false, std::nullopt, {}},
      {"the bid's cross",       5,         false, std::nullopt, {70}},
      {"the offer's cross, No", width - 5, true,  false,        {}},
      {"the offer's cross, Yes", width - 5, true, true,         {71}},
  };
  // clang-format on
  for (const TClick& click : clicks) {
    SCOPED_TRACE(click.name);
    SetUser([&](TUserInfo& u) { u.ConfirmOffAll = click.confirm; });
    c_.sent.clear();
    // The question is the message window beside the grid's cell, as the grid's own.
    TMessageScript boxes;
    // The script must exist before the click: the question is modal, and the click does not return
    // until it is answered. Without a queued answer the script would say No.
    if (click.answer) boxes.Answers = {*click.answer};
    QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(click.x, y));
    EXPECT_EQ(Cancelled(), click.cancelled);
    ASSERT_EQ(boxes.Shown.size(), click.answer ? 1u : 0u);
    if (click.answer) {
      // The script turns the label's line breaks back into CR, so the comparison is with the text
      // as it was passed to the window.
      EXPECT_EQ(boxes.Shown[0].Text, "Cancel\r10 @ 62");
    }
  }
  // The header row and a trader who is no broker: nothing.
  SetUser([](TUserInfo& u) { u.IsBroker = false; });
  c_.Added(*StackOrder(72, 11, true, "60"));
  c_.sent.clear();
  QTest::mouseClick(list, Qt::LeftButton, {}, QPoint(5, y));
  EXPECT_TRUE(Cancelled().empty());
  SaveScreenshot(*w.lbStack, "TraderClientFormStack");
}

// ---- History -----------------------------------------------------------------------------------

TEST_F(TraderDetail, TheHistoryListsTheSecuritysEventsNewestFirst) {
  // The quarter of a second shows in the item texts below as .250 and makes sure that milliseconds
  // take part in the order.
  const TDateTime nine = At(9, 0, 0, 250);
  auto cancelled = OrderEvent(9, 11, nine, true, "61", kOwnUser);
  cancelled->IsCancel = true;
  c_.Added(*cancelled);
  auto entered = OrderEvent(10, 11, nine, false, "62", kOtherTrader);  // same millisecond
  entered->IsNew = true;
  c_.Added(*entered);
  // The price is a blank, not an empty string. The line for this trade must still fall back to its
  // yield, "0.61".
  auto trade = Trade(3, 11, At(9, 30, 0), kOtherTrader, kOwnUser, " ");
  trade->Yield = "0.61";
  c_.Added(*trade);
  c_.Added(*OrderEvent(4, 11, EncodeDateTime({2026, 2, 27, 16, 0, 0, 0}), true, "60", 30));
  auto deleted = OrderEvent(5, 11, At(9, 45, 0), true, "60", kOwnUser);
  // A deleted event must not be listed at all, unlike a cancelled one, which stays and is struck
  // through.
  deleted->IsDeleted = true;
  c_.Added(*deleted);
  auto started = Trade(6, 11, At(9, 50, 0), kOtherTrader, kOwnUser, "61");
  started->IsNew = true;  // a trade begun, not done
  c_.Added(*started);
  c_.Added(*OrderEvent(7, 12, At(9, 55, 0), true, "70", kOwnUser));  // another security

  TTraderClientForm& w = OpenAndSelect(11);
  // The item text is a sort key: the time to the millisecond followed by the event id padded to
  // ten digits, sorted downwards. The padding matters for equal times: 0000000010 ranks above
  // 0000000009, while a plain "9" would rank above "10".
  EXPECT_EQ(Items(*w.lbHistory),
            (std::vector<std::string>{
                "", "2026-03-02 09:30:00.0000000000003", "2026-03-02 09:00:00.2500000000010",
                "2026-03-02 09:00:00.2500000000009", "2026-02-27 16:00:00.0000000000004"}));
  struct TLine {
    const char* name;
    std::string time;
    // Bids stand in column 0, offers in 1 and trades in 2.
    int column;
    std::string text;
    bool bold, struck;
    QColor colour;
  };
  // clang-format off
  const TLine lines[] = {
      {"a trade with the own account, its yield", "09:30:00", 2, "0.61", true,  false, Qt::black},
      {"a new offer of another desk",             "09:00:00", 1, "62",   false, false, QColor(0, 0x80, 0)},
      {"the own bid withdrawn",                   "09:00:00", 0, "61C",  true,  true,  QColor(0xFF, 0, 0)},
      {"an older day's bid",                      "27-Feb-26", 0, "60",  false, false, Qt::black},
  };
  // clang-format on
  for (size_t i = 0; i < std::size(lines); ++i) {
    SCOPED_TRACE(lines[i].name);
    const std::optional<TTraderClientForm::THistoryLine> line =
        w.HistoryLine(static_cast<int>(i) + 1);
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(line->Time, lines[i].time);
    EXPECT_EQ(line->Column, lines[i].column);
    EXPECT_EQ(line->Text, lines[i].text);
    EXPECT_EQ(line->Bold, lines[i].bold);
    EXPECT_EQ(line->Struck, lines[i].struck);
    EXPECT_EQ(line->Colour, lines[i].colour);
  }
  // The withdrawn bid in the picture: red on cream.
  const QRect rect = w.lbHistory->visualItemRect(w.lbHistory->item(3));
  // Item 3 is the cancelled bid: the trade is 1 and the new offer 2. The viewport is really
  // painted here, while the checks above just read the computed line.
  const QImage picture = w.lbHistory->viewport()->grab(rect).toImage();
  bool red = false;
  for (int x = 0; x < picture.width() && !red; ++x) {
    for (int y = 0; y < picture.height() && !red; ++y) {
      const QColor c = picture.pixelColor(x, y);
      // The limits are loose because smoothed edges mix the red of the text with the cream behind
      // it.
      red = c.red() > 200 && c.green() < 80 && c.blue() < 80;
    }
  }
  EXPECT_TRUE(red);
  // A pixel in the corner lies outside the text, so it shows the plain background.
  EXPECT_EQ(picture.pixelColor(1, 1), QColor(0xFF, 0xFB, 0xF0));
}

// ---- Trades ------------------------------------------------------------------------------------

TEST_F(TraderDetail, TheTradesListShowsTodaysTradesOfTheTab) {
  c_.Added(*Trade(1, 11, At(9, 0, 1), kOwnUser, kOtherTrader, "61.5"));
  c_.Added(*Trade(2, 21, At(9, 0, 2), kOtherTrader, kOtherTrader, "140"));
  auto sold = Trade(3, 13, At(9, 0, 3), kOtherTrader, kOwnUser, "");
  // This trade has a yield but no price. The list shows the yield in the price's place, "5M @
  // 0.88", while the copied text leaves the price field empty.
  sold->Yield = "0.88";
  sold->IsBid = false;
  c_.Added(*sold);
  // TDateTime counts in days, so taking off 1 gives the same time on the day before.
  c_.Added(*Trade(4, 11, At(9, 0, 4) - 1, kOwnUser, kOtherTrader, "61"));  // yesterday
  auto started = Trade(5, 11, At(9, 0, 5), kOwnUser, kOtherTrader, "61");
  started->IsNew = true;
  c_.Added(*started);
  // User 99 is not in the user list. The trade must be missing from every tab, even though the
  // seller is the own user.
  c_.Added(*Trade(6, 11, At(9, 0, 6), 99, kOwnUser, "61"));  // an unknown buyer

  TTraderClientForm& w = OpenAndSelect(11);
  ASSERT_EQ(w.TradesTab->count(), 3);
  EXPECT_EQ(w.TradesTab->tabText(0), "All");
  EXPECT_EQ(w.TradesTab->tabText(1), "A7");
  EXPECT_EQ(w.TradesTab->tabText(2), "tina");
  struct TTab {
    int tab;
    std::vector<std::string> items;
    std::vector<std::string> lines;  // Left | Amount | Party of each item
    std::string copy;
  };
  // The views differ in more than their filter. "All" marks a trade with H or T and names no
  // party; the account tab says Buy or Sell from that account's side and names the other account.
  // Trade 2, between two traders of account 8, therefore appears under "All" alone.
  const std::vector<TTab> tabs = {
      {0,
       {"09:00:03", "09:00:02", "09:00:01"},
       {"09:00:03  CDX IG 10Y| 5M @ 0.88 T|", "09:00:02  ACME 5Y| 5M @ 140 H|",
        "09:00:01  CDX IG 5Y| 5M @ 61.5 H|"},
       "All\r09:00:03\tCDX IG 10Y\t5\t\tT\r09:00:02\tACME 5Y\t5\t140\tH\r"
       "09:00:01\tCDX IG 5Y\t5\t61.5\tH\r"},
      {1,
       {"09:00:03", "09:00:01"},
       {"09:00:03  Sell CDX IG 10Y| 5M @ 0.88|A8", "09:00:01  Buy CDX IG 5Y| 5M @ 61.5|A8"},
       "A7\r09:00:03\tSell\tCDX IG 10Y\t5M\t\tA8\r09:00:01\tBuy\tCDX IG 5Y\t5M\t61.5\tA8\r"},
      {2, {"09:00:03", "09:00:01"}, {}, {}},
  };
  for (const TTab& tab : tabs) {
    SCOPED_TRACE(tab.tab);
    w.TradesTab->setCurrentIndex(tab.tab);
    EXPECT_EQ(Items(*w.TradesLB), tab.items);
    // The third tab gives no lines and no copy to compare, so just its items are checked: it lists
    // the same trades as the account tab.
    for (size_t i = 0; i < tab.lines.size(); ++i) {
      const auto line = w.TradeLine(static_cast<int>(i));
      ASSERT_TRUE(line.has_value());
      EXPECT_EQ(line->Left + "|" + line->Amount + "|" + line->Party, tab.lines[i]);
    }
    if (!tab.copy.empty()) {
      w.Copy2Click();
      EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), tab.copy);
    }
  }
  w.TradesTab->setCurrentIndex(0);
  SaveScreenshot(*w.TradesLB, "TraderClientFormTrades");

  // A finished trade joins the list as it comes; a trade with a party whose account is unknown
  // ends the copy and leaves the clipboard as it was.
  c_.Added(*Trade(7, 11, At(9, 0, 7), kNoAccountTrader, kOwnUser, "61.25"));
  // The list can show this trade although account 55 is unknown, as the "All" tab names no
  // accounts.
  ASSERT_EQ(w.TradesLB->count(), 4);
  EXPECT_EQ(w.TradesLB->item(0)->text(), "09:00:07");
  // A marker text: had the copy written even a part of the rows before it stopped, the marker
  // would be gone.
  QGuiApplication::clipboard()->setText("kept");
  w.Copy2Click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
  // On the account tab it is not the chosen account's: the list stays as it was.
  w.TradesTab->setCurrentIndex(1);
  // Trade 7 was sold by the own user, so it belongs on this tab even with an unknown buyer
  // account. Trade 8 below has no side of the own account and must not change the count.
  ASSERT_EQ(w.TradesLB->count(), 3);
  c_.Added(*Trade(8, 11, At(9, 0, 8), kNoAccountTrader, kOtherTrader, "61.25"));
  EXPECT_EQ(w.TradesLB->count(), 3);
}

TEST_F(TraderDetail, ADoubleClickOnATradeOpensTheDealBlotterOnItsDeal) {
  // The blotter reads its layout from the settings: the test's own folder.
  QTemporaryDir home;
  TScopedEnv env;
  env.Set("XDG_CONFIG_HOME", home.path().toUtf8().constData());
  // The second deal gives the blotter a wrong one to stand on, so finding 40 as the current deal
  // shows that the trade's DealRecordId was used.
  for (uint32_t id : {40, 41}) {
    TMatchedDealRecord deal;
    deal.DealRecordId = id;
    deal.BuyerAccountId = kOwnAccount;
    c_.Added(deal);
  }
  auto trade = Trade(1, 11, At(9, 0, 1), kOwnUser, kOtherTrader, "61.5");
  trade->DealRecordId = 40;
  c_.Added(*trade);
  TTraderClientForm& w = OpenAndSelect(11);
  ASSERT_EQ(w.TradesLB->count(), 1);
  const QRect item = w.TradesLB->visualItemRect(w.TradesLB->item(0));
  QTest::mouseClick(w.TradesLB->viewport(), Qt::LeftButton, {}, item.center());
  QTest::mouseDClick(w.TradesLB->viewport(), Qt::LeftButton, {}, item.center());
  // The blotters are found as children of the trader window, which therefore owns and destroys
  // them, yet each is a window of its own, as isWindow confirms.
  const QList<TDealBlotterForm*> blotters = w.findChildren<TDealBlotterForm*>();
  ASSERT_EQ(blotters.size(), 1);
  EXPECT_TRUE(blotters[0]->isVisible());
  EXPECT_TRUE(blotters[0]->isWindow());
  ASSERT_NE(blotters[0]->CurrentDeal(), nullptr);
  EXPECT_EQ(blotters[0]->CurrentDeal()->DealRecordId, 40u);
  // Every double click opens another window.
  QTest::mouseDClick(w.TradesLB->viewport(), Qt::LeftButton, {}, item.center());
  EXPECT_EQ(w.findChildren<TDealBlotterForm*>().size(), 2);
  // The settings are written while their folder is there.
  c_.GetRegistry().CloseKey();
}

// ---- Clock -------------------------------------------------------------------------------------

TEST_F(TraderDetail, WithoutADurationTheClockNeverCounts) {
  // A live order of the own user is needed: it is what an expiring clock would withdraw, so the
  // empty result at the end means something.
  c_.Added(*[] {
    auto o = StackOrder(80, 11, true, "61", kOwnAccount);
    o->OperatorDLSUserId = kOwnUser;
    return o;
  }());
  TTraderClientForm& w = Open(Tab("Credit", "-1"));
  // Ticks an hour apart would pass the end of a period had one been started by mistake.
  for (int i = 0; i < 3; ++i) {
    w.Timer1Timer();
    clock_.Advance(kFakeClockSecond * 3600);
  }
  QTest::mouseClick(w.btnReset, Qt::LeftButton);
  // An expiry of 0 means that no period is running. The label then keeps its resting text with a
  // single hour digit, unlike the "00:10:00" form of a running clock.
  EXPECT_EQ(c_.ClockExpiry, 0);
  EXPECT_EQ(w.lblTimer->text(), "0:00:00");
  EXPECT_TRUE(Cancelled().empty());
}

TEST_F(TraderDetail, TheClockCountsDownInColour) {
  SetUser([](TUserInfo& u) { u.ClockDurationMinutes = 10; });
  TTraderClientForm& w = Open(Tab("Credit", "-1"));
  // The first tick finds no period and starts one.
  w.Timer1Timer();
  const TDateTime expiry = c_.ClockExpiry;
  // Times are in days, so ten minutes are 10 / 1440. The expiry is an absolute moment kept in c_,
  // not a count kept by the window, so several windows can follow the same one.
  EXPECT_EQ(expiry, clock_.Time() + 10.0 / (24 * 60));
  EXPECT_EQ(w.lblTimer->text(), "00:10:00");
  struct TTick {
    int left;
    const char* text;
    QColor colour;
  };
  // clang-format off
  const TTick ticks[] = {
      {300, "00:05:00", Qt::black},
      {299, "00:04:59", QColor(0xFF, 0xFF, 0x00)},
      {30,  "00:00:30", QColor(0xFF, 0xFF, 0x00)},
      {29,  "00:00:29", QColor(Qt::red)},
  };
  // clang-format on
  for (const TTick& tick : ticks) {
    SCOPED_TRACE(tick.left);
    // Each step is measured back from the saved expiry, so rounding in one step does not carry
    // over into the next.
    clock_.Set(expiry - tick.left * kFakeClockSecond);
    w.Timer1Timer();
    EXPECT_EQ(w.lblTimer->text(), tick.text);
    EXPECT_EQ(TimerColour(), tick.colour);
  }
  // "Reset" starts the period again from now.
  QTest::mouseClick(w.btnReset, Qt::LeftButton);
  EXPECT_EQ(c_.ClockExpiry, clock_.Time() + 10.0 / (24 * 60));
  EXPECT_EQ(w.lblTimer->text(), "00:10:00");
}

TEST_F(TraderDetail, TheClockWarnsOncePerPeriodOnlyWithALiveOwnOrder) {
  SetUser([](TUserInfo& u) {
    u.ClockDurationMinutes = 10;
    u.WarnExpiration = true;
    // Five minutes are the 300 seconds that the checks below close in on from both sides.
    u.WarnExpirationMinutes = 5;
  });
  TTraderClientForm& w = Open(Tab("Credit", "-1"));
  TMessageBoxScript boxes;
  // The expiry is read again at each call, so after a reset the same numbers refer to the new
  // period. Processing events gives a box that opens after the tick its chance, so a count of 0
  // means that none came.
  const auto tickAt = [&](int left) {
    clock_.Set(c_.ClockExpiry - left * kFakeClockSecond);
    w.Timer1Timer();
    QCoreApplication::processEvents();
  };
  w.Timer1Timer();
  // No live order of this user (500 was entered by nobody here): no box, and none later.
  tickAt(299);
  // The moment for this period's warning has passed without a box. Adding an order afterwards does
  // not bring it back: at 200 seconds there is still none.
  EXPECT_EQ(boxes.Count(), 0u);
  auto own = StackOrder(80, 11, true, "61", kOwnAccount);
  own->OperatorDLSUserId = kOwnUser;
  c_.Added(*own);
  tickAt(200);
  EXPECT_EQ(boxes.Count(), 0u);

  // The next period: one box when fewer than 300 seconds are left.
  w.btnResetClick();
  tickAt(301);
  // Exactly 300 seconds left is not yet under the limit of five minutes, so this must stay quiet
  // and 299 must not.
  tickAt(300);
  EXPECT_EQ(boxes.Count(), 0u);
  tickAt(299);
  tickAt(100);
  // The tick at 100 seconds is also under the limit and with a live order, yet the count stays at
  // one for the period.
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Text, "Clock will expire soon");
  EXPECT_EQ(CaptionOf(boxes.Shown()[0]), "Warning");
}

TEST_F(TraderDetail, TheClockWithdrawsEachLiveOwnOrderOncePerPeriod) {
  SetUser([](TUserInfo& u) { u.ClockDurationMinutes = 10; });
  // Added, or made live again by the server's update.
  const auto ownOrders = [&](bool update) {
    // Two orders qualify, 81 and 82. Order 83 was entered by another user for the same account and
    // 84 is no longer live, so neither may be withdrawn.
    const std::tuple<uint32_t, uint32_t, bool> orders[] = {{81, kOwnUser, true},
                                                           {82, kOwnUser, true},
                                                           {83, kOtherTrader, true},
                                                           {84, kOwnUser, false}};
    for (const auto& [id, operatorId, live] : orders) {
      auto o = StackOrder(id, 11, id % 2 == 0, "61", kOwnAccount);
      o->OperatorDLSUserId = operatorId;
      o->IsLive = live;
      // The update matters for the second half: it puts the orders back as live, so that a
      // repeated withdrawal would find something to send.
      update ? c_.Updated(*o) : c_.Added(*o);
    }
  };
  ownOrders(false);
  TTraderClientForm& w = Open(Tab("Credit", "-1"));
  TTraderClientForm& second = *new TTraderClientForm();
  std::unique_ptr<TTraderClientForm> owned(&second);
  // Its own timer is stopped so that this window ticks just where the test calls it.
  second.Timer1->stop();
  w.Timer1Timer();

  // A tick in the period's last second withdraws, newest first; the next tick only starts a new
  // period.
  const TDateTime first = c_.ClockExpiry;
  // With 0.4 seconds left, no whole second remains, so the label reads zero and the withdrawal
  // happens now, before the expiry itself.
  clock_.Set(first - 0.4 * kFakeClockSecond);
  w.Timer1Timer();
  EXPECT_EQ(w.lblTimer->text(), "00:00:00");
  EXPECT_EQ(Cancelled(), (std::vector<uint32_t>{82, 81}));
  // The expiry has passed, but this period's withdrawal is done. Without a memory of that, the
  // same orders would be withdrawn a second time here.
  clock_.Set(first + 0.6 * kFakeClockSecond);
  ownOrders(true);
  c_.sent.clear();
  w.Timer1Timer();
  second.Timer1Timer();
  EXPECT_TRUE(Cancelled().empty());
  EXPECT_GT(c_.ClockExpiry, first);

  // Ticks that miss the last second: the first after the expiry withdraws, once for all windows.
  const TDateTime next = c_.ClockExpiry;
  // 1.2 seconds left still holds one whole second, so nothing may be sent yet. The next tick then
  // comes 0.3 seconds after the expiry and has skipped the last second altogether.
  clock_.Set(next - 1.2 * kFakeClockSecond);
  w.Timer1Timer();
  EXPECT_TRUE(Cancelled().empty());
  clock_.Set(next + 0.3 * kFakeClockSecond);
  // The other window ticks first and withdraws. By the time w ticks, a new period is running, so
  // the orders appear once in the result and not twice.
  second.Timer1Timer();
  w.Timer1Timer();
  EXPECT_EQ(Cancelled(), (std::vector<uint32_t>{82, 81}));
  // The new period counts from the late tick, not from the old expiry, so the 0.3 seconds are not
  // taken off it.
  EXPECT_EQ(c_.ClockExpiry, clock_.Time() + 10.0 / (24 * 60));
}

TEST_F(TraderDetail, APeriodOfMoreThan18HoursRunsItsFullLength) {
  // 1100 minutes are 66000 seconds, or 18 hours 20 minutes, just above the 65535 that 16 bits can
  // hold.
  SetUser([](TUserInfo& u) { u.ClockDurationMinutes = 1100; });
  auto own = StackOrder(80, 11, true, "61", kOwnAccount);
  own->OperatorDLSUserId = kOwnUser;
  c_.Added(*own);
  TTraderClientForm& w = Open(Tab("Credit", "-1"));
  w.Timer1Timer();
  EXPECT_EQ(w.lblTimer->text(), "18:20:00");
  // 65536 seconds left: a 16-bit count would read 0 here and withdraw.
  clock_.Set(c_.ClockExpiry - 65536 * kFakeClockSecond);
  w.Timer1Timer();
  // 65536 seconds are 18 hours (64800) and 736 more, which make 12 minutes 16.
  EXPECT_EQ(w.lblTimer->text(), "18:12:16");
  EXPECT_TRUE(Cancelled().empty());
}

// A period no clock shows falls back to the default, no clock, and says so once.
TEST_F(TraderDetail, AClockPeriodOutOfRangeLeavesTheClockOffAndIsLoggedOnce) {
  SetUser([](TUserInfo& u) {
    // The largest value 32 bits can hold. Turning it into seconds in the same width would
    // overflow, so the limit has to be checked on the minutes. The 5940 named in the log line are
    // 99 hours.
    u.ClockDurationMinutes = 4294967295u;
    u.WarnExpiration = true;
    u.WarnExpirationMinutes = 4294967295u;
  });
  TTraderClientForm& w = Open(Tab("Credit", "-1"));
  w.Timer1Timer();
  // Both ways of starting a period, the tick and the button, meet the bad value, yet the line may
  // be logged just once.
  QTest::mouseClick(w.btnReset, Qt::LeftButton);
  EXPECT_EQ(c_.ClockExpiry, 0);
  const std::string said =
      "ClockDurationMinutes 4294967295 is out of range (at most 5940): the clock stays off";
  // Counts equal lines instead of looking for one, so a second report would fail the test as well
  // as a missing one.
  EXPECT_EQ(std::count(services_.lines.begin(), services_.lines.end(), said), 1);
  EXPECT_TRUE(Cancelled().empty());
}

TEST_F(TraderDetail, AClosedWindowsClockKeepsTicking) {
  SetUser([](TUserInfo& u) { u.ClockDurationMinutes = 1; });
  auto own = StackOrder(80, 11, true, "61", kOwnAccount);
  own->OperatorDLSUserId = kOwnUser;
  c_.Added(*own);
  TTraderClientForm& w = Open(Tab("Credit", "-1"));
  // Starts the period while the window is still open. From here on the real timer has to deliver
  // the ticks.
  w.Timer1Timer();
  w.close();
  ASSERT_FALSE(w.isVisible());
  // The short interval replaces the normal one so that a tick comes within milliseconds of real
  // time, while the fake clock alone decides what time it finds.
  w.Timer1->setInterval(5);
  w.Timer1->start();
  // One second more than the period of one minute, so the first tick after this is a late one and
  // must withdraw.
  clock_.Advance(61 * kFakeClockSecond);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !Cancelled().empty(); }, 5000));
  EXPECT_EQ(Cancelled(), std::vector<uint32_t>{80});
}

// ---- Whole texts -------------------------------------------------------------------------------

// In a window of 1000 by 520 the detail area's texts show whole: the history's bold times stay in
// their column, every trades tab shows, and a trade line has room for its time and its amount.
TEST_F(TraderDetail, InASmallWindowTheHistoryAndTradesShowWhole) {
  // The own user takes part in all three entries, so each is drawn bold, the widest case. This one
  // lies on an older day and shows a date in place of a time.
  c_.Added(*OrderEvent(1, 11, EncodeDateTime({2026, 2, 11, 16, 0, 0, 0}), true, "452", kOwnUser));
  auto cancelled = OrderEvent(2, 11, At(3, 51, 40), true, "71", kOwnUser);
  cancelled->IsCancel = true;
  c_.Added(*cancelled);
  auto trade = Trade(3, 11, At(9, 40, 2), kOwnUser, kOtherTrader, "161");
  trade->Amount = "10";
  c_.Added(*trade);
  TTraderClientForm& w = OpenAndSelect(11);
  w.resize(1000, 520);
  // Lets the new size reach the layout before anything is measured.
  QCoreApplication::processEvents();

  QFont bold = w.lbHistory->font();
  bold.setBold(true);
  // The bold font has its own metrics: measuring with the plain one would give narrower texts and
  // hide an overlap.
  const QFontMetrics boldMetrics(bold);
  ASSERT_EQ(w.lbHistory->count(), 4);
  for (int i = 1; i < w.lbHistory->count(); ++i) {
    const std::optional<TTraderClientForm::THistoryLine> line = w.HistoryLine(i);
    ASSERT_TRUE(line.has_value());
    SCOPED_TRACE(line->Time);
    EXPECT_TRUE(line->Bold);
    const QRect rect = w.lbHistory->visualItemRect(w.lbHistory->item(i));
    const THistoryColumns columns = HistoryColumnsOf(rect, w.lbHistory->font());
    // The time starts at the item's indent and has to end by the left edge of the bid column,
    // where the first price may stand.
    EXPECT_LE(rect.x() + kHistoryItemIndent +
                  boldMetrics.horizontalAdvance(QString::fromStdString(line->Time)),
              columns.Bid);
  }

  ASSERT_EQ(w.TradesTab->count(), 3);
  for (int tab = 0; tab < w.TradesTab->count(); ++tab) {
    SCOPED_TRACE(tab);
    // A tab bar that is too narrow lets its tabs run past its own edge, so each tab's right end
    // must lie inside the width.
    EXPECT_LT(w.TradesTab->tabRect(tab).right(), w.TradesTab->width());
  }
  ASSERT_EQ(w.TradesLB->count(), 1);
  const std::optional<TTraderClientForm::TTradeLine> line = w.TradeLine(0);
  ASSERT_TRUE(line.has_value());
  // The text begins with a space, which is part of the width measured below.
  EXPECT_EQ(line->Amount, " 10M @ 161 H");
  const QFontMetrics metrics(w.TradesLB->font());
  // The time 2 pixels in, 4 pixels before the amount, which ends 2 pixels before the edge.
  EXPECT_LE(2 + metrics.horizontalAdvance("09:40:02") + 4 +
                metrics.horizontalAdvance(QString::fromStdString(line->Amount)) + 2,
            w.TradesLB->viewport()->width());
  SaveScreenshot(w, "TraderClientFormSmall");
}

// ---- Picture -----------------------------------------------------------------------------------

TEST_F(TraderDetail, AFilledDetailAreaLooksRight) {
  SetUser([](TUserInfo& u) { u.ClockDurationMinutes = 15; });
  Change(*c_.GetSecurityDefinitionDList(), 11, [](TSecurityDefinition& d) {
    d.Description = "CDX North America IG 5Y";
    d.RefObligation = "CDX.NA.IG.45";
    d.RefEntity = "Markit CDX IG";
    d.ISIN = "2I65BYEU2";
    d.DefaultAmount = "10";
  });
  Change(*c_.GetSecurityMarketViewDList(), 11, [](TSecurityMarketView& v) {
    v.LastBidPrice = "61.25";
    v.LastBidYield = "0.61";
    v.LastOfrPrice = "61.75";
    v.LastOfrYield = "0.62";
    v.LastTradePrice = "61.5";
    v.LastTradeYield = "0.615";
  });
  const std::tuple<uint32_t, bool, const char*, const char*, uint32_t> orders[] = {
      {90, true, "61.25", "10", 8},  {91, true, "61.25", "5", kOwnAccount},
      {92, true, "61", "10", 8},     {93, true, "60.75", "10", 8},
      {94, false, "61.75", "25", 8}, {95, false, "62", "10", kOwnAccount}};
  for (const auto& [id, bid, price, amount, account] : orders) {
    auto o = StackOrder(id, 11, bid, price, account);
    o->OrderCurrentAmount = amount;
    c_.Added(*o);
  }
  auto cancelled = OrderEvent(1, 11, At(9, 12, 5), true, "61", kOwnUser);
  cancelled->IsCancel = true;
  c_.Added(*cancelled);
  auto entered = OrderEvent(2, 11, At(9, 20, 0), false, "61.75", kOtherTrader);
  entered->IsNew = true;
  c_.Added(*entered);
  c_.Added(*OrderEvent(3, 11, At(9, 31, 40), true, "61.25", kOwnUser));
  c_.Added(*Trade(4, 11, At(9, 40, 2), kOwnUser, kOtherTrader, "61.5"));
  c_.Added(*Trade(5, 21, At(9, 48, 30), kOtherTrader, kOtherTrader, "140"));
  c_.Added(*Trade(6, 13, At(9, 55, 11), kOtherTrader, kOwnUser, "88.5"));

  TTraderClientForm& w = OpenAndSelect(11);
  w.resize(1164, 520);
  clock_.Advance(kFakeClockSecond * 2);
  w.Timer1Timer();
  // The tick before this one has started the period, which gives an expiry to count back from. 250
  // seconds are 4:10, under the five minutes at which the clock turns yellow.
  clock_.Set(c_.ClockExpiry - 250 * kFakeClockSecond);
  w.Timer1Timer();
  QCoreApplication::processEvents();
  EXPECT_EQ(w.lblTimer->text(), "00:04:10");
  SaveScreenshot(w, "TraderClientFormDetail");
}

// A stack side's account name and price share its half: the price whole where it fits, the name
// in what is left; neither runs into the other, and a cut text ends in the mark.
TEST(StackSide, TheNameAndThePriceNeverOverlapAndACutTextEndsInTheMark) {
  const QFontMetrics metrics(QGuiApplication::font());
  const QString name = QStringLiteral("ALDER");
  const QString price = QStringLiteral("* 123456789.123456");
  const int nameWidth = metrics.horizontalAdvance(name);
  const int priceWidth = metrics.horizontalAdvance(price);
  // The ellipsis, one character that marks a shortened text. Its width is part of the room worked
  // out for the case where the name is cut.
  const QChar mark(0x2026);
  // clang-format off
  const struct { const char* name; int room; bool nameWhole; bool nameShown; bool priceWhole; } rows[] = {
    {"room for both",         nameWidth + priceWidth + 10, true,  true,  true},
    {"the name cut",          priceWidth + 4 + nameWidth / 2 + metrics.horizontalAdvance(mark), false, true, true},
    {"no room for the name",  priceWidth + 2,              false, false, true},
    {"the price cut",         priceWidth / 2,              false, false, false},
    {"no room at all",        0,                           false, false, false},
  };
  // clang-format on
  for (const auto& row : rows) {
    // Both sides are tried with the same room, because the name and the price change places
    // between them while the rules for cutting stay the same.
    for (const bool isBid : {true, false}) {
      SCOPED_TRACE(std::string(row.name) + (isBid ? ", bid" : ", offer"));
      const int from = 20;
      // The rooms are built from measured widths, so they fit whatever font is in use. A room of
      // the price plus 2 is enough for the price but not for the gap of 4 pixels before a name, so
      // the name must go.
      const int to = from + row.room;
      const TStackSideTexts texts = PlaceStackSide(metrics, name, price, from, to, isBid);
      const int shownName = metrics.horizontalAdvance(texts.Name);
      const int shownPrice = metrics.horizontalAdvance(texts.Price);
      EXPECT_EQ(texts.Name == name, row.nameWhole);
      EXPECT_EQ(!texts.Name.isEmpty(), row.nameShown);
      EXPECT_EQ(texts.Price == price, row.priceWhole);
      // An empty text is the case with no room and needs no mark. A text that is shown but differs
      // from the original has been cut and must say so.
      if (!texts.Name.isEmpty() && texts.Name != name) {
        EXPECT_TRUE(texts.Name.endsWith(mark));
      }
      if (!texts.Price.isEmpty() && texts.Price != price) {
        EXPECT_TRUE(texts.Price.endsWith(mark));
      }
      // Both positions are checked even if a text is empty, so no side may report a place left of
      // its own half.
      EXPECT_GE(std::min(texts.NameX, texts.PriceX), from);
      EXPECT_LE(texts.PriceX + shownPrice, std::max(to, from));
      if (texts.Name.isEmpty()) continue;
      EXPECT_LE(texts.NameX + shownName, to);
      // The two sides mirror each other: a bid has its name on the left and the price on the
      // right, an offer the price first and then the name. In both, at least 4 pixels lie between
      // them.
      if (isBid) {
        EXPECT_LE(texts.NameX + shownName + 4, texts.PriceX);
      } else {
        EXPECT_LE(texts.PriceX + shownPrice + 4, texts.NameX);
      }
    }
  }
  // A row of the stack as drawn, both sides with a cross, a long price and a name, to look at.
  TOrder bid;
  bid.OrderPrice = "123456789.123456";
  bid.OrderCurrentAmount = "10";
  TOrder offer;
  offer.OrderPrice = "987654321.654321";
  offer.OrderCurrentAmount = "5";
  TTradingAccount alder;
  alder.ShortName = "ALDER";
  TStackRow row;
  // The row holds plain pointers to the orders and the account, so these locals must live until
  // the drawing is done. The two sides differ in one flag and in colour, and both have the long
  // price.
  row.Bid = {&bid, Qt::yellow, true, &alder, true};
  row.Offer = {&offer, Qt::cyan, false, &alder, true};
  row.DefaultAmount = "10";
  // Room for two strips of 16 pixels, drawn below each other from the same row under index 0 and
  // index 1.
  QImage image(230, 2 * 16, QImage::Format_RGB32);
  QPainter painter(&image);
  DrawStackItem(painter, QRect(0, 0, 230, 16), 0, row, QGuiApplication::font(), 2);
  DrawStackItem(painter, QRect(0, 16, 230, 16), 1, row, QGuiApplication::font(), 2);
  // The painter has to let go of the image before it is saved, as it may still be at work on the
  // pixels until then.
  painter.end();
  SaveScreenshot(image, "StackLongPrices");
}

}  // namespace
