// Trading from the trader window's grid: what a typed text reads as, what each click and key
// sends or selects, a typed price kept by security and side across refills and focus changes,
// the questions asked before a hit or lift, and an order typed into the grid reaching the list
// server and coming back into the grid. The lists are fed as the server would; every message
// window is answered by a script, so no test waits on one.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <deque>
#include <optional>

#include "desktop/MainServices.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/desktop/TestMainServices.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "tests/trader/TraderScreenHarness.h"
#include "tests/trader/traderwindow/MessageFormScript.h"
#include "trader/traderwindow/MessageFm.h"
#include "trader/traderwindow/PriceInput.h"
#include "trader/traderwindow/TraderClientFm.h"

namespace {

// ---- What a typed text reads as -----------------------------------------------------------------

TEST(ParsePriceInput, ReadsPricesFractionsStarsAndTypedAmounts) {
  // A row gives the inputs and the whole expected result; no value in expected means the text is
  // refused. The row lists userAmount before defaultAmount, while ParsePriceInput takes default
  // amount, input, then userAmount, so the call below reorders them.
  struct TRow {
    const char* name;
    bool userAmount;
    const char* defaultAmount;
    const char* input;
    std::optional<TPriceInput> expected;
  };
  // Gives the refusing rows a readable word; it converts to an empty optional in the expected
  // column.
  const std::nullopt_t refused = std::nullopt;
  // clang-format off
  const TRow rows[] = {
      {"a plain price",                 false, "10", " 99.5 ",    TPriceInput{"99.5", "10"}},
      {"no default amount: 10",         false, "",   "99.5",      TPriceInput{"99.5", "10"}},
      {"a star on 10 asks for 5",       false, "10", "99.5*",     TPriceInput{"99.5", "5"}},
      {"a star on 5 asks for 10",       false, "5",  "99.5 *",    TPriceInput{"99.5", "10"}},
      {"a star without default: 5",     false, "",   "99.5*",     TPriceInput{"99.5", "5"}},
      {"two stars are no price",        false, "10", "99.5**",    refused},
      {"whole and fraction",            false, "10", "99 1/2",    TPriceInput{"99.5", "10"}},
      {"a fraction alone",              false, "10", "1/2",       TPriceInput{"0.5", "10"}},
      {"a fraction with a star",        false, "10", "99 1/4*",   TPriceInput{"99.25", "5"}},
      {"a zero denominator",            false, "10", "1/0",       refused},
      {"a negative denominator",        false, "10", "1/-2",      refused},
      {"a decimal whole part",          false, "10", "1.5 1/2",   refused},
      {"a blank after a fraction",      false, "10", "99/2 5",    refused},
      {"a comma is no decimal point",   false, "10", "99,5",      refused},
      {"beyond a double",               false, "10", "1e999",     refused},
      {"letters",                       false, "10", "abc",       refused},
      {"nothing",                       false, "10", "",          refused},
      {"amount after a blank",          true,  "10", "99 5",      TPriceInput{"99", "5"}},
      {"amount after a star",           true,  "10", "99*5",      TPriceInput{"99", "5"}},
      {"amount after a dash",           true,  "10", "99-5",      TPriceInput{"99", "5"}},
      {"amount after a comma",          true,  "10", "99,5",      TPriceInput{"99", "5"}},
      {"a price alone: the default",    true,  "3",  "99",        TPriceInput{"99", "3"}},
      {"a price alone, no default: 1",  true,  " ",  "99",        TPriceInput{"99", "1"}},
      {"an amount that is no number",   true,  "10", "99 x",      refused},
      {"an amount beyond a double",     true,  "10", "99 1e999",  refused},
      {"no fractions with amounts",     true,  "10", "1/2",       refused},
  };
  // clang-format on
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    const std::optional<TPriceInput> got =
        ParsePriceInput(row.defaultAmount, row.input, row.userAmount);
    // Must be an ASSERT: the comparisons below dereference row.expected, which is only allowed
    // once both sides are known to agree. A mismatch therefore ends the whole test, not just this
    // row.
    ASSERT_EQ(got.has_value(), row.expected.has_value());
    if (!got) continue;
    // Price and amount are compared as text, so "99 1/2" has to come back as exactly "99.5";
    // "99.50" would fail.
    EXPECT_EQ(got->Price, row.expected->Price);
    EXPECT_EQ(got->Amount, row.expected->Amount);
  }
}

// ---- The window ---------------------------------------------------------------------------------

constexpr uint32_t kEntryAccount = 7;
// Owner of the market prices. It has to differ from kEntryAccount, because a best bid of the own
// account is not hit.
constexpr uint32_t kOtherDesk = 8;

// The sign in the groups text carries the state of a group: "-1" shows group 1 open with its
// securities, "1" shows it closed. Tests that look up a security's cell therefore need the
// negative form.
std::unique_ptr<TClientTabSettings> EntryTab(const std::string& groups) {
  auto tab = std::make_unique<TClientTabSettings>();
  tab->Name = "Entry";
  tab->GroupIDString = groups;
  // The rows are ordered by this label; the refill test counts on CDX IG 1Y landing above CDX IG
  // 5Y.
  tab->Order1 = "Board Label";
  tab->ShowMarket = tab->ShowBlotter = tab->ShowAmounts = true;
  return tab;
}

// Another desk's prices, which may be hit or lifted.
std::unique_ptr<TSecurityMarketView> Prices(uint32_t id, const std::string& bid,
                                            const std::string& offer) {
  // An empty price gets an empty size, so Prices(12, "70", "") is a market with a bid of 10 and no
  // offer. The account is set on both sides even when one is empty.
  auto view = MarketView(id, bid, offer);
  view->BidSizeStr = bid.empty() ? "" : "10";
  view->OfrSizeStr = offer.empty() ? "" : "10";
  view->BidAcctID = view->OfrAcctID = kOtherDesk;
  return view;
}

// The requests a client sent, one line each: "New <security> Bid|Offer <price> x <amount>" (with
// " counter" for a hit or lift, " account <id>" when not the own account) or "Cancel <order>".
std::vector<std::string> Requests(const TTestBrokerClient& c) {
  // Lines come in the order of sending, which is how a change of an order shows as the cancel
  // before the new order. Messages of other types are passed over, so an empty result says that no
  // order and no cancel was sent, not that nothing was.
  std::vector<std::string> lines;
  for (const auto& action : c.Actions()) {
    if (const auto* order = dynamic_cast<const TBMsgNewOrder*>(action.get())) {
      std::string line = "New " + std::to_string(order->SecurityId) +
                         (order->IsBid ? " Bid " : " Offer ") + order->OrderPrice + " x " +
                         order->OrderAmount + (order->IsCounter ? " counter" : "");
      // The account is written out only when it is a different one, so an expected line without "
      // account" also asserts that the order was sent for account 7.
      if (order->OnBehalfOfAccountId != kEntryAccount) {
        line += " account " + std::to_string(order->OnBehalfOfAccountId);
      }
      lines.push_back(line);
    } else if (const auto* cancel = dynamic_cast<const TBMsgCancelOrder*>(action.get())) {
      lines.push_back("Cancel " + std::to_string(cancel->OrderId));
    }
  }
  return lines;
}

using TLines = std::vector<std::string>;

// Holds a fake client filled by hand, the services that hand it to the window, and the window
// itself. A test changes the world through c_ or SetUser, calls Open, acts through Click, Key or
// Type, and then reads Requests, messages_ and offs_. Changes to the lists may also come after
// Open, followed by Settle so the grid catches up.
class TraderEntry : public ::testing::Test {
 public:  // the table rows act on the fixture
  void SetUp() override { MakeWorld(); }
  void TearDown() override {
    // The window goes while the client and services still exist. Clearing the global pointer
    // afterwards keeps it from outliving services_, which is freed with the fixture.
    window_.reset();
    SetMainServices(nullptr);
  }

  // A trader of account 7 without questions; group 1 with CDX IG 5Y (11: another desk's 61.25 /
  // 61.75), CDX IG 7Y (12: no market, no default amount, the own bid 500 at 99.5 for 10).
  void MakeWorld() {
    // The table test calls this again for each row, so a window may still be open. It has to go
    // before the client and services it works with are replaced below.
    window_.reset();
    c_ = std::make_unique<TTestBrokerClient>();
    services_ = std::make_unique<TTestMainServices>(c_.get());
    SetMainServices(services_.get());
    c_->LogOn();
    // Marks the lists as loaded, as they would be after a log on to a server; no server fills them
    // here.
    for (int i = 0; i < kBrokerDListCount; ++i) c_->GetBrokerDList(i)->SetLoaded(1);
    c_->AllowTrading = true;
    c_->MarketState = 1;
    auto user = UserRecord(kLogOnUserId, true, false, kEntryAccount);
    user->UserName = "tina";
    c_->Added(*user);
    // Both desks exist as accounts. The rows about a missing account delete the first one again
    // before the window opens.
    c_->Added(*Account(kEntryAccount));
    c_->Added(*Account(kOtherDesk));
    TInstrumentGroup group;
    group.GroupId = 1;
    group.Description = "Index CDS";
    c_->Added(group);
    AddSecurity(11, "CDX IG 5Y", "10", Prices(11, "61.25", "61.75"));
    AddSecurity(12, "CDX IG 7Y", "", Prices(12, "", ""));
    // This order makes security 12 the one with something to cancel: its cancel cross, F8, Delete
    // and a changed bid all lead to "Cancel 500".
    auto bid = LiveOrder(500, 12, true, kEntryAccount);
    bid->OrderCurrentAmount = "10";
    c_->Added(*bid);
  }
  // Adds the definition first and its market second, with the same board name on both records. An
  // empty defaultAmount is a case of its own: orders on such a security then go out for 10.
  void AddSecurity(uint32_t id, const std::string& board, const std::string& defaultAmount,
                   std::unique_ptr<TSecurityMarketView> view) {
    auto def = Definition(id, board, 0, 1);
    def->DefaultAmount = defaultAmount;
    c_->Added(*def);
    view->BoardLabel = board;
    c_->Added(*view);
  }
  // Changes a copy and feeds it in as an update, so the list gets a new record as from the server
  // and the listed one is not edited behind its back. The user must already be in the list, since
  // the result of FindElem is used unchecked.
  void SetUser(const std::function<void(TUserInfo&)>& change) {
    auto user = std::unique_ptr<TUserInfo>(
        static_cast<TUserInfo*>(c_->GetUserInfoDList()->FindElem(kLogOnUserId)->Clone().release()));
    change(*user);
    c_->Updated(*user);
  }

  // Replaces a window that is still open: the new form is built first, then the old one is
  // destroyed. A reference returned by an earlier Open is dangling from then on.
  TTraderClientForm& Open(const std::string& groups = "-1") {
    window_ = std::make_unique<TTraderClientForm>();
    // Stopped so that its ticks do not run between the steps of a test.
    window_->PaintTimer->stop();
    // Off requests are caught here and not sent, so they appear in offs_ and never in Requests. An
    // entry is "<account> <group>": "7 1" for group 1, "7 -1" when F11 takes everything off.
    window_->ExecuteOff = [this](uint32_t account, int32_t group, QWidget*) {
      offs_.push_back(std::to_string(account) + " " + std::to_string(group));
    };
    window_->AddTab(EntryTab(groups));
    window_->move(0, 0);
    window_->show();
    // Without a window manager (a bare X server) nothing activates a new window by itself.
    window_->activateWindow();
    // Keyboard focus needs an active window, so typing would go astray without this wait. It is an
    // EXPECT because an ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    Settle();
    return *window_;
  }
  // Lets queued fills, presses and submissions run. A fill asked for by a list change runs a frame
  // after the last one at the soonest, so it is waited for, not a number of passes; what the
  // passes run may ask for the next.
  void Settle() {
    // A round waits for the pending refill, then runs the event queue, and ends the loop if that
    // asked for no further refill. The limit of 8 turns a grid that keeps asking into a failure
    // where the test would otherwise hang.
    for (int round = 0; round < 8; ++round) {
      if (window_ != nullptr) {
        // A failed ASSERT leaves Settle only; the calling test goes on with its next step.
        ASSERT_TRUE(QTest::qWaitFor([this] { return !window_->FillPending(); }, 10000))
            << "the grid's refill did not run";
      }
      // Several passes, because a handler run in one pass may queue an event for the next.
      for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
      if (window_ == nullptr || !window_->FillPending()) return;
    }
    ADD_FAILURE() << "the grid asks for a refill after every pass";
  }

  // Looks the cell up in the layout as it is now. A refill can move rows, so a position kept from
  // before one may point at another security. A cell that is not found marks the test as failed,
  // but the invalid position is still returned.
  TGridCellPos Cell(uint32_t securityId, TGridCellKind kind) const {
    const TGridCellPos pos = window_->Layout().FindSecurityCell(securityId, kind);
    EXPECT_TRUE(pos.Valid()) << securityId << " " << kind;
    return pos;
  }
  // A TGridCellPos is built column first, while the model's index takes the row first, hence the
  // swap. The rectangle is in viewport coordinates, which is why Click sends its events to the
  // viewport and not to the grid.
  QRect Rect(TGridCellPos pos) const {
    return window_->sg->visualRect(window_->sg->model()->index(pos.Row, pos.Col));
  }
  // The focus is set before the cell, so that keys sent next find the grid ready, and the events
  // this causes are run before returning.
  void Select(TGridCellPos pos) {
    window_->sg->setFocus();
    window_->sg->setCurrentIndex(window_->sg->model()->index(pos.Row, pos.Col));
    Settle();
  }
  // A left click inside a cell, dx from its left edge (negative: from its right edge).
  void Click(TGridCellPos pos, int dx) {
    const QRect rect = Rect(pos);
    // In a cell 80 pixels wide, dx 3 lands on x + 3 and dx -3 on x + 77. The price cells react on
    // a small square at one edge only, the left one for the bid and the right one for the offer,
    // so the side matters.
    const int x = dx >= 0 ? rect.x() + dx : rect.x() + rect.width() + dx;
    QTest::mouseClick(window_->sg->viewport(), Qt::LeftButton, {},
                      QPoint(x, rect.y() + rect.height() / 2));
    Settle();
  }
  // Goes to the grid even while the editor is open; the grid hands it on. That is how a Return
  // sent here submits a text begun with Type.
  void Key(int key, Qt::KeyboardModifiers modifiers = {}) {
    QTest::keyClick(window_->sg, static_cast<Qt::Key>(key), modifiers);
    Settle();
  }
  // Types text into a cell, as a trader starts typing on it.
  void Type(TGridCellPos pos, const std::string& text) {
    // Select settles first, so an earlier edit is finished before the new text starts. After the
    // typing the editor stays open and nothing is submitted; the caller ends the edit with Return,
    // Escape or by leaving the cell.
    Select(pos);
    QTest::keyClicks(window_->sg, QString::fromStdString(text));
  }
  TGridCellPos Current() const {
    const QModelIndex current = window_->sg->currentIndex();
    return {current.column(), current.row()};
  }

  // Members are destroyed in reverse order, so the window, declared after the client and the
  // services, goes before both even without TearDown.
  std::unique_ptr<TTestBrokerClient> c_;
  std::unique_ptr<TTestMainServices> services_;
  std::unique_ptr<TTraderClientForm> window_;
  // Answers the message windows from its queue Answers and records them in Shown. It is not
  // renewed by MakeWorld, so a test with several rounds clears it itself.
  TMessageScript messages_;
  std::vector<std::string> offs_;
};

TEST_F(TraderEntry, ClicksAndKeysSendSelectOrOpen) {
  // The three lists are compared whole, so an empty one asserts that nothing of that kind
  // happened. The functions take the fixture as an argument because the world and the window are
  // made anew for each row, after the table has been built.
  struct TRow {
    const char* name;
    std::function<void(TraderEntry&)> before;  // on the world, before the window opens
    std::function<void(TraderEntry&)> act;
    TLines requests;
    TLines messages;
    TLines offs;
    // The cell the cursor ends on, when the row says.
    std::optional<std::pair<uint32_t, TGridCellKind>> cursor;
  };
  const auto none = [](TraderEntry&) {};
  // A speed key's value is an id as text, and a negative one names a security: "-12" jumps to
  // security 12. Key8 answers to S and Key1 to A.
  const auto keys = [](const char* key8, const char* key1) {
    return [=](TraderEntry& t) {
      TSpeedKeys record;
      record.DLSUserID = kLogOnUserId;
      record.Key8 = key8;
      record.Key1 = key1;
      t.c_->Added(record);
    };
  };
  // The cell is looked up when the row runs; while the table is built there is no window to ask.
  const auto on = [](uint32_t id, TGridCellKind kind, int key, Qt::KeyboardModifiers mods = {}) {
    return [=](TraderEntry& t) {
      t.Select(t.Cell(id, kind));
      t.Key(key, mods);
    };
  };
  const auto type = [](uint32_t id, TGridCellKind kind, const char* text) {
    return [=](TraderEntry& t) {
      t.Type(t.Cell(id, kind), text);
      t.Key(Qt::Key_Return);
    };
  };
  // Turns on both kinds of question and queues one Yes. The loop below checks that the queue was
  // used up, so a row using this fails if no question comes. Rows that want a No replace the queue
  // in their own step.
  const auto asking = [](TraderEntry& t) {
    t.SetUser([](TUserInfo& u) { u.ConfirmBidOffer = u.ConfirmBuySell = true; });
    t.messages_.Answers = {true};
  };
  // Sets the best bid to 100 and the limit to 10 percent, which puts the two rows on either side
  // of the edge: 110 is exactly 10 percent away and goes through, 111 is 11 percent away and asks.
  const auto warning = [](TraderEntry& t) {
    t.SetUser([](TUserInfo& u) {
      u.WarnDifference = true;
      u.WarnDifferencePcnt = 10;
    });
    t.c_->Updated(*Prices(11, "100", ""));
  };
  // The same world with a Yes queued. It is kept apart from warning because the row for 110
  // expects no question, and an unused answer would fail it.
  const auto warningAnswered = [warning](TraderEntry& t) {
    warning(t);
    t.messages_.Answers = {true};
  };
  // Hitting a bid sells, so the question says Sell and the request is an Offer marked counter. The
  // script records the text with its CR separators; the form itself shows line breaks.
  const std::string hitQuestion = "Sell \rCDX IG 5Y\r10 @ 61.25";
  const std::string warningText =
      "The Bid rate is greater than 10% from the rate of reference.\rContinue?";
  // clang-format off
  const std::vector<TRow> rows = {
      {"the bid's square hits it", none,
       [](TraderEntry& t) { t.Click(t.Cell(11, ckMktBidPrc), 3); },
       {"New 11 Offer 61.25 x 10 counter"}, {}, {}, {}},
      {"a right click on the bid's square opens the menu only", none,
       [](TraderEntry& t) {
         const QRect rect = t.Rect(t.Cell(11, ckMktBidPrc));
         // Sent by hand because Click uses the left button.
         QTest::mousePress(t.window_->sg->viewport(), Qt::RightButton, {},
                           QPoint(rect.x() + 3, rect.y() + rect.height() / 2));
         t.Settle();
         // An open popup menu takes mouse and keyboard input, so it is closed before the row ends.
         t.window_->PopupMenu1->hide();
       },
       {}, {}, {}, {}},
      {"beside the bid's square nothing", none,
       [](TraderEntry& t) { t.Click(t.Cell(11, ckMktBidPrc), -3); }, {}, {}, {}, {}},
      {"the offer's square lifts it", none,
       [](TraderEntry& t) { t.Click(t.Cell(11, ckMktOfrPrc), -3); },
       {"New 11 Bid 61.75 x 10 counter"}, {}, {}, {}},
      {"beside the offer's square nothing", none,
       [](TraderEntry& t) { t.Click(t.Cell(11, ckMktOfrPrc), 3); }, {}, {}, {}, {}},
      {"the own best bid is not hit",
       [](TraderEntry& t) {
         // Only the bid becomes the own account's; price, size and the other desk's offer stay, so
         // the owner alone decides that the click sends nothing.
         auto own = Prices(11, "61.25", "61.75");
         own->BidAcctID = kEntryAccount;
         t.c_->Updated(*own);
       },
       [](TraderEntry& t) { t.Click(t.Cell(11, ckMktBidPrc), 3); }, {}, {}, {}, {}},
      {"a hit asks, and No sends nothing", asking,
       [](TraderEntry& t) {
         // Replaces the Yes that asking queued, before the click brings up the question.
         t.messages_.Answers = {false};
         t.Click(t.Cell(11, ckMktBidPrc), 3);
       },
       {}, {hitQuestion}, {}, {}},
      {"a hit without an account", [](TraderEntry& t) { t.c_->Deleted(*Account(kEntryAccount)); },
       [](TraderEntry& t) { t.Click(t.Cell(11, ckMktBidPrc), 3); },
       {}, {"error: Missing Account or Trader"}, {}, {}},
      {"the cancel cross", none,
       [](TraderEntry& t) { t.Click(t.Cell(12, ckBltBidCancel), 3); }, {"Cancel 500"}, {}, {}, {}},
      {"market state 2 leaves only Off",
       [](TraderEntry& t) { t.c_->MarketState = 2; },
       [](TraderEntry& t) {
         // Tries a hit, a cancel, Off and a typed offer in turn. The row expects only the Off
         // entry, so the other three must leave no request and no message.
         t.Click(t.Cell(11, ckMktBidPrc), 3);
         t.Click(t.Cell(12, ckBltBidCancel), 3);
         const TGridLayout& layout = t.window_->Layout();
         // The Off cell is found by its flag in the top row, so the test does not depend on the
         // column order. If there were none, offs_ would stay empty and the row would fail.
         for (int col = 0; col < layout.ColCount; ++col) {
           if (layout.At(col, 0).IsOffCell) t.Click({col, 0}, 5);
         }
         t.Type(t.Cell(11, ckBltOfrPrc), "62");
         t.Key(Qt::Key_Return);
       },
       {}, {}, {"7 1"}, {}},
      {"keypad / hits the row's bid", none, on(11, ckName, Qt::Key_Slash, Qt::KeypadModifier),
       {"New 11 Offer 61.25 x 10 counter"}, {}, {}, {}},
      {"keypad * lifts the row's offer", none,
       on(11, ckName, Qt::Key_Asterisk, Qt::KeypadModifier),
       {"New 11 Bid 61.75 x 10 counter"}, {}, {}, {}},
      {"keypad - goes to the own bid", none, on(11, ckName, Qt::Key_Minus, Qt::KeypadModifier),
       {}, {}, {}, std::pair{11u, ckBltBidPrc}},
      {"keypad + goes to the own offer", none, on(11, ckName, Qt::Key_Plus, Qt::KeypadModifier),
       {}, {}, {}, std::pair{11u, ckBltOfrPrc}},
      {"F8 cancels the row's bid", none, on(12, ckName, Qt::Key_F8), {"Cancel 500"}, {}, {}, {}},
      {"F9 without an own offer", none, on(12, ckName, Qt::Key_F9), {}, {}, {}, {}},
      {"F11 takes everything off", none, on(12, ckName, Qt::Key_F11), {}, {}, {"7 -1"}, {}},
      {"Delete on the own bid", none, on(12, ckBltBidPrc, Qt::Key_Delete),
       {"Cancel 500"}, {}, {}, {}},
      {"Delete asks first", asking, on(12, ckBltBidPrc, Qt::Key_Delete),
       {"Cancel 500"}, {"Cancel\rCDX IG 7Y\r10 @ 99.5"}, {}, {}},
      {"S runs the eighth key", keys("-12", "-11"), on(11, ckMktOfrPrc, Qt::Key_S),
       {}, {}, {}, std::pair{12u, ckName}},
      {"A runs the first key", keys("-12", "-11"), on(12, ckMktOfrPrc, Qt::Key_A),
       {}, {}, {}, std::pair{11u, ckName}},
      {"D is no speed key", keys("-12", "-11"), on(11, ckMktOfrPrc, Qt::Key_D),
       {}, {}, {}, std::pair{11u, ckMktOfrPrc}},
      {"Ctrl+S is no speed key", keys("-12", "-11"),
       on(11, ckMktOfrPrc, Qt::Key_S, Qt::ControlModifier),
       {}, {}, {}, std::pair{11u, ckMktOfrPrc}},
      {"a speed letter never starts an edit", keys("-12", "-11"), on(11, ckBltOfrPrc, Qt::Key_S),
       {}, {}, {}, std::pair{12u, ckName}},
      {"a new bid", none, type(11, ckBltBidPrc, "61"), {"New 11 Bid 61 x 10"}, {}, {}, {}},
      {"a fraction and a star", none, type(11, ckBltOfrPrc, "62 1/2*"),
       {"New 11 Offer 62.5 x 5"}, {}, {}, {}},
      {"a price of 0 is dropped", none, type(11, ckBltOfrPrc, "0"), {}, {}, {}, {}},
      {"bad input is said", none, type(11, ckBltOfrPrc, "6x"), {}, {"error: Invalid Input"}, {},
       {}},
      {"a new bid asks first", asking, type(11, ckBltBidPrc, "61"),
       {"New 11 Bid 61 x 10"}, {"Bid\rCDX IG 5Y\r10 @ 61"}, {}, {}},
      {"No sends nothing",
       [](TraderEntry& t) {
         t.SetUser([](TUserInfo& u) { u.ConfirmBidOffer = true; });
         t.messages_.Answers = {false};
       },
       type(11, ckBltBidPrc, "61"), {}, {"Bid\rCDX IG 5Y\r10 @ 61"}, {}, {}},
      {"a change cancels, then enters", asking, type(12, ckBltBidPrc, "99.25"),
       {"Cancel 500", "New 12 Bid 99.25 x 10"}, {"Update Bid\rCDX IG 7Y\r10 @ 99.25"}, {}, {}},
      {"11 % from the best bid asks", warningAnswered, type(11, ckBltBidPrc, "111"),
       {"New 11 Bid 111 x 10"}, {warningText}, {}, {}},
      {"10 % from the best bid does not", warning, type(11, ckBltBidPrc, "110"),
       {"New 11 Bid 110 x 10"}, {}, {}, {}},
      {"a reference of 0 asks",
       [](TraderEntry& t) {
         // No percentage can be worked out from a reference of 0, and the row expects the window
         // to ask in that case too. The answer is No, so the typed 1 is not sent.
         t.SetUser([](TUserInfo& u) { u.WarnDifference = true; u.WarnDifferencePcnt = 10; });
         t.c_->Updated(*Prices(11, "0", ""));
         t.messages_.Answers = {false};
       },
       type(11, ckBltBidPrc, "1"), {}, {warningText}, {}, {}},
      {"a typed price without an account",
       [](TraderEntry& t) { t.c_->Deleted(*Account(kEntryAccount)); },
       type(11, ckBltBidPrc, "61"), {}, {"error: Missing Account or Trader"}, {}, {}},
  };
  // clang-format on
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    // A new world for each row keeps orders, prices and user settings of one row out of the next.
    // offs_ and messages_ belong to the fixture, not to the world, and are cleared separately.
    MakeWorld();
    offs_.clear();
    messages_.Shown.clear();
    // Runs before Open, so the window is built on the changed world and does not have to follow
    // the change.
    row.before(*this);
    Open();
    // Drops whatever logging on and opening sent, so that Requests shows the effect of the action
    // alone.
    c_->sent.clear();
    row.act(*this);
    Settle();
    EXPECT_EQ(Requests(*c_), row.requests);
    EXPECT_EQ(messages_.Texts(), row.messages);
    EXPECT_EQ(offs_, row.offs);
    // An answer left over means a question did not come. The queue is then emptied so that one
    // failing row does not answer the questions of the next.
    EXPECT_TRUE(messages_.Answers.empty());
    messages_.Answers.clear();
    if (row.cursor) {
      EXPECT_EQ(Current(), Cell(row.cursor->first, row.cursor->second));
    }
    // Holds for all rows, also those whose input was refused or whose question got a No: the
    // editor must not stay open.
    EXPECT_FALSE(window_->sgEditor->isVisible());
  }
}

// A key the open editor does not take is dropped once: it used to travel up to the grid, which
// handed it back to the editor, until the stack overflowed. "*" typed with Shift is the keypad's.
TEST_F(TraderEntry, KeysTheEditorDoesNotTakeAreDroppedOnce) {
  // text is both what the key event carries and what the editor must gain. sent is the order that
  // Return then produces: "39" goes out for the default 10, "39*" for 5.
  struct TRow {
    const char* name;
    Qt::Key key;
    const char* text;
    Qt::KeyboardModifiers modifiers;
    const char* sent;
  };
  // Default construction means no modifier at all.
  const Qt::KeyboardModifiers none;
  // clang-format off
  const TRow rows[] = {
      {"Shift alone",      Qt::Key_Shift,    "",  none,                "New 11 Bid 39 x 10"},
      {"Ctrl alone",       Qt::Key_Control,  "",  none,                "New 11 Bid 39 x 10"},
      {"Alt alone",        Qt::Key_Alt,      "",  none,                "New 11 Bid 39 x 10"},
      {"Meta alone",       Qt::Key_Meta,     "",  none,                "New 11 Bid 39 x 10"},
      {"F11",              Qt::Key_F11,      "",  none,                "New 11 Bid 39 x 10"},
      {"F8",               Qt::Key_F8,       "",  none,                "New 11 Bid 39 x 10"},
      {"Page Down",        Qt::Key_PageDown, "",  none,                "New 11 Bid 39 x 10"},
      {"Insert",           Qt::Key_Insert,   "",  none,                "New 11 Bid 39 x 10"},
      {"Ctrl+Shift+F11",   Qt::Key_F11,      "",  Qt::ControlModifier | Qt::ShiftModifier,
                                                                       "New 11 Bid 39 x 10"},
      {"Shift+8",          Qt::Key_Asterisk, "*", Qt::ShiftModifier,   "New 11 Bid 39 x 5"},
      {"keypad *",         Qt::Key_Asterisk, "*", Qt::KeypadModifier,  "New 11 Bid 39 x 5"},
  };
  // clang-format on
  TTraderClientForm& w = Open();
  // Typed into the editor, and into the grid while the editor is open (it hands them on).
  for (const bool toGrid : {false, true}) {
    for (const TRow& row : rows) {
      SCOPED_TRACE(std::string(row.name) + (toGrid ? " to the grid" : " to the editor"));
      // All rows share one window, so an edit left open by a failed row is dropped here without
      // being sent. The records are cleared after that.
      w.CancelEdit();
      c_->sent.clear();
      offs_.clear();
      Type(Cell(11, ckBltBidPrc), "39");
      ASSERT_TRUE(w.sgEditor->isVisible());
      // The cast gives both branches of the conditional one type; the grid and the editor are
      // different widget classes.
      QWidget* to = toGrid ? static_cast<QWidget*>(w.sg) : w.sgEditor;
      // sendKeyEvent lets the row set the event's text itself, which is what puts the "*" into the
      // editor, or nothing for keys such as Shift.
      QTest::sendKeyEvent(QTest::Click, to, row.key, QString::fromLatin1(row.text), row.modifiers);
      Settle();
      EXPECT_TRUE(w.sgEditor->isVisible());
      EXPECT_EQ(w.sgEditor->text(), QString("39") + row.text);
      // On the grid F11 takes everything off; while the editor is open it must not reach that
      // action.
      EXPECT_TRUE(offs_.empty());
      QTest::keyClick(w.sgEditor, Qt::Key_Return);
      Settle();
      // Exactly one line is expected, so the key before Return must not have sent anything of its
      // own.
      EXPECT_EQ(Requests(*c_), TLines{row.sent});
      EXPECT_FALSE(w.sgEditor->isVisible());
    }
  }
}

TEST_F(TraderEntry, AGroupNameTogglesItsGroup) {
  TTraderClientForm& w = Open("-1");
  const TGridCellPos name = w.Layout().FindSecurityRow(11);
  int groupRow = -1;
  // The group's row is recognised by its kind in the column that holds the names; with one group
  // in the world there is one such row.
  for (int row = 0; row < w.Layout().RowCount; ++row) {
    if (w.Layout().At(name.Col, row).RowKind == rkGroup) groupRow = row;
  }
  ASSERT_GE(groupRow, 0);
  // Right of the "-" nothing; on it the group closes, and opens again.
  Click({name.Col, groupRow}, 60);
  EXPECT_EQ(w.TabSettings->GroupIDString, "-1");
  // The same position serves both clicks, as the group's row stays in place while the rows of its
  // securities go and come back.
  Click({name.Col, groupRow}, 2);
  EXPECT_EQ(w.TabSettings->GroupIDString, "1");
  // Closing takes the security's row out of the layout altogether; it is not merely hidden.
  EXPECT_FALSE(w.Layout().FindSecurityRow(11).Valid());
  Click({name.Col, groupRow}, 2);
  EXPECT_EQ(w.TabSettings->GroupIDString, "-1");
}

TEST_F(TraderEntry, QOpensTheAccountBoxOnlyWhereItCanBeUsed) {
  TTraderClientForm& trader = Open();
  Select(Cell(11, ckName));
  Key(Qt::Key_Q);
  EXPECT_FALSE(trader.cmbAccounts->view()->isVisible());

  SetUser([](TUserInfo& u) { u.IsBroker = true; });
  // This destroys the first window, so trader must not be used from here on.
  TTraderClientForm& broker = Open();
  ASSERT_TRUE(broker.cmbAccounts->isEnabled());
  Select(Cell(11, ckName));
  Key(Qt::Key_Q);
  EXPECT_TRUE(broker.cmbAccounts->view()->isVisible());
  // The popup would otherwise still be open when the window is torn down.
  broker.cmbAccounts->hidePopup();
}

TEST_F(TraderEntry, ATypedPriceStaysWithItsSecurityAcrossARefill) {
  TTraderClientForm& w = Open();
  const TGridCellPos typedAt = Cell(11, ckBltBidPrc);
  Type(typedAt, "61.5");
  ASSERT_TRUE(w.sgEditor->isVisible());
  EXPECT_TRUE(w.EditPending);
  // A security sorting in before it moves its row down; the refill submits nothing.
  AddSecurity(13, "CDX IG 1Y", "10", Prices(13, "30", "31"));
  Settle();
  // Looked up again because the refill has moved the row.
  const TGridCellPos now = Cell(11, ckBltBidPrc);
  // Without this shift the rest would prove nothing: an edit tied to the row number would look
  // right as well. Now the old row belongs to security 13, and such an edit would bid on the wrong
  // one.
  ASSERT_EQ(now.Row, typedAt.Row + 1);
  EXPECT_TRUE(Requests(*c_).empty());
  EXPECT_TRUE(messages_.Shown.empty());
  EXPECT_EQ(w.sgEditor->text(), "61.5");
  // The open editor has to move along with its cell, not stay above the row it was opened on.
  EXPECT_EQ(w.sgEditor->geometry(), Rect(now));
  SaveScreenshot(*w.sg, "TraderClientFormEditing");
  QTest::keyClick(w.sgEditor, Qt::Key_Return);
  Settle();
  EXPECT_EQ(Requests(*c_), TLines{"New 11 Bid 61.5 x 10"});
  EXPECT_FALSE(w.sgEditor->isVisible());

  // A typed price whose security leaves the grid is dropped, and the log says so.
  c_->sent.clear();
  // This time an offer, so the log text also shows that the side is kept with the edit.
  Type(Cell(11, ckBltOfrPrc), "62");
  c_->Deleted(*c_->GetSecurityDefinitionDList()->FindElem(11));
  Settle();
  EXPECT_FALSE(w.sgEditor->isVisible());
  EXPECT_TRUE(services_->Logged("Edit dropped: security 11 offer \"62\" left the grid"));
  // With the edit dropped, Return finds nothing to submit.
  QTest::keyClick(w.sg, Qt::Key_Return);
  Settle();
  EXPECT_TRUE(Requests(*c_).empty());
}

TEST_F(TraderEntry, OnlyLeavingTheCellSubmitsATypedPrice) {
  TTraderClientForm& w = Open();
  // A separate top level window, used to take the activation away from the trader window.
  QWidget other;
  other.resize(200, 100);
  struct TRow {
    const char* name;
    std::function<void()> leave;
    TLines requests;
  };
  // Escape and a change of window send nothing, while moving the focus or the cursor inside the
  // window submits the text. The functions hold references to w and other, which both live until
  // the end of the test.
  const std::vector<TRow> rows = {
      {"Escape drops it", [&] { QTest::keyClick(w.sgEditor, Qt::Key_Escape); }, {}},
      {"another window raised",
       [&] {
         other.show();
         other.activateWindow();
         EXPECT_TRUE(QTest::qWaitForWindowActive(&other));
       },
       {}},
      {"focus to a box of the window",
       [&] { w.cbShowMarket->setFocus(Qt::TabFocusReason); },
       {"New 11 Offer 62 x 10"}},
      {"the right arrow",
       [&] { QTest::keyClick(w.sgEditor, Qt::Key_Right); },
       {"New 11 Offer 62 x 10"}},
      {"another cell clicked", [&] { Click(Cell(12, ckName), 5); }, {"New 11 Offer 62 x 10"}},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    // The row before may have left the other window active and an edit pending. The trader window
    // is made active again and the edit cancelled before the records are cleared, so nothing
    // carries over.
    other.hide();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.CancelEdit();
    c_->sent.clear();
    Type(Cell(11, ckBltOfrPrc), "62");
    // Rows that expect no request would pass without meaning anything if the typing had not
    // started an edit.
    ASSERT_TRUE(w.EditPending);
    row.leave();
    Settle();
    EXPECT_EQ(Requests(*c_), row.requests);
  }
  // The raised window left the edit pending: back in the grid, Enter sends it.
  other.hide();
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  c_->sent.clear();
  Type(Cell(11, ckBltOfrPrc), "62");
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  Settle();
  // Losing the activation neither sent nor dropped the text, unlike a focus change inside the
  // window.
  EXPECT_TRUE(w.EditPending);
  w.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  QTest::keyClick(w.sgEditor, Qt::Key_Return);
  Settle();
  EXPECT_EQ(Requests(*c_), TLines{"New 11 Offer 62 x 10"});
}

TEST_F(TraderEntry, AHitAsksWhatItSendsAndSendsNothingOnceTheSecurityHasGone) {
  // This test works with the real message form, so the script must not answer it first.
  messages_.Stop();
  SetUser([](TUserInfo& u) { u.ConfirmBuySell = true; });
  // No default amount: the question names the 10 that is sent.
  c_->Updated(*Prices(12, "70", ""));
  TTraderClientForm& w = Open();
  const TGridCellPos bid = Cell(12, ckMktBidPrc);
  std::string asked;
  QPoint place;
  // Set up before the click, because Click does not return until the question is closed; the
  // handler runs in between. It reads text and position before pressing the button, as the press
  // closes the form.
  WhenDialogOpens<TMessageForm>([&](TMessageForm& form) {
    asked = form.Label1->text().toStdString();
    place = form.pos();
    QTest::mouseClick(form.Button1, Qt::LeftButton);
  });
  Click(bid, 3);
  // Its CRs show as line breaks.
  EXPECT_EQ(asked, "Sell \nCDX IG 7Y\n10 @ 70");
  EXPECT_EQ(Requests(*c_), TLines{"New 12 Offer 70 x 10 counter"});
  // The 10 is chosen for the order and the question only and is not written back to the
  // definition.
  EXPECT_TRUE(c_->GetSecurityDefinitionDList()->FindElem(12)->DefaultAmount.empty());
  // 50 pixels below the cell clicked.
  const QRect cell = Rect(bid);
  // Adding the height to the top gives the cell's lower edge, which is turned into screen
  // coordinates to compare with the form's position.
  EXPECT_EQ(place, w.sg->viewport()->mapToGlobal(QPoint(cell.x(), cell.y() + cell.height())) +
                       QPoint(0, 50));

  // The security goes while the question is open: Yes sends nothing.
  c_->sent.clear();
  WhenDialogOpens<TMessageForm>([&](TMessageForm& form) {
    // The definition goes after the question was built and before Yes is pressed, so a check made
    // only before asking would not notice it.
    c_->Deleted(*c_->GetSecurityDefinitionDList()->FindElem(12));
    QTest::mouseClick(form.Button1, Qt::LeftButton);
  });
  Click(bid, 3);
  EXPECT_TRUE(Requests(*c_).empty());
}

// A market whose price cannot be read is refused, saying why, before the trader is asked.
TEST_F(TraderEntry, AHitOnAPriceThatCannotBeReadIsRefusedWithItsReason) {
  // Questions are on and no answer is queued, so a question asked before the refusal would show up
  // as an additional text.
  SetUser([](TUserInfo& u) { u.ConfirmBuySell = true; });
  Open();
  // Different ways to be unusable: "nan" and "inf" are words that number parsers often accept, "="
  // is no number at all, and "1e400" is beyond the range of a double, which ends near 1.8e308.
  for (const char* price : {"nan", "inf", "=", "1e400"}) {
    SCOPED_TRACE(price);
    messages_.Shown.clear();
    c_->sent.clear();
    c_->Updated(*Prices(12, price, ""));
    // Lets the grid take up the new price before the click.
    Settle();
    Click(Cell(12, ckMktBidPrc), 3);
    EXPECT_EQ(messages_.Texts(),
              (std::vector<std::string>{"error: Invalid price - \"" + std::string(price) +
                                        "\" is not a number"}));
    EXPECT_TRUE(Requests(*c_).empty());
  }
}

TEST_F(TraderEntry, SpeedButtonsAndBoxesOfABroker) {
  SetUser([](TUserInfo& u) { u.IsBroker = true; });
  // A user of the other desk, so that choosing him changes both the active account and the active
  // trader.
  auto other = UserRecord(30, true, false, kOtherDesk);
  other->UserName = "olaf";
  c_->Added(*other);
  TSpeedKeys keys;
  keys.DLSUserID = kLogOnUserId;
  // A positive value names a user, and only a user who exists gets a button; the next two keys are
  // the cases without one.
  keys.Key1 = "30";
  keys.Key2 = "-11";  // a security: no button
  keys.Key3 = "31";   // nobody
  c_->Added(keys);
  TTraderClientForm& w = Open();
  // isVisibleTo asks about the button relative to the window, so the result does not depend on
  // whether the window itself is on screen.
  EXPECT_TRUE(w.btnSK1->isVisibleTo(&w));
  EXPECT_EQ(w.btnSK1->text(), "A8");
  EXPECT_EQ(w.btnSK1->toolTip(), "A8: olaf");
  EXPECT_FALSE(w.btnSK2->isVisibleTo(&w));
  EXPECT_FALSE(w.btnSK3->isVisibleTo(&w));

  // There is no Settle after the click: account and trader must have changed by the time it
  // returns.
  QTest::mouseClick(w.btnSK1, Qt::LeftButton);
  EXPECT_EQ(w.GetActiveAccountID(), kOtherDesk);
  EXPECT_EQ(w.GetActiveTrader()->DLSUserId, 30u);

  // A new user of the chosen account, and a new account, join the broker's boxes.
  auto newcomer = UserRecord(32, true, false, kOtherDesk);
  newcomer->UserName = "nina";
  c_->Added(*newcomer);
  // findData returns -1 for an entry that is not there, so 0 or more means the user has joined the
  // list.
  EXPECT_GE(w.cmbTrader->findData(32u), 0);
  auto desk = Account(9);
  desk->ShortName = "B9";
  c_->Added(*desk);
  EXPECT_GE(w.cmbAccounts->findData(9u), 0);

  // A changed record sets the buttons up again.
  keys.Key2 = "30";
  // Key2 changes from a security to user 30, so the second button, hidden until now, has to appear
  // without the window being opened again.
  c_->Updated(keys);
  EXPECT_TRUE(w.btnSK2->isVisibleTo(&w));
}

TEST_F(TraderEntry, ATradersBoxesOnlyRenewTheirTexts) {
  TTraderClientForm& w = Open();
  // Another user of his account and another account: never his to trade for.
  auto colleague = UserRecord(31, true, false, kEntryAccount);
  colleague->UserName = "carl";
  c_->Added(*colleague);
  auto desk = Account(9);
  c_->Added(*desk);
  // The window is already open when the two records arrive, so this checks the handling of
  // additions and not just the first fill.
  EXPECT_EQ(w.cmbTrader->count(), 1);
  EXPECT_EQ(w.cmbAccounts->count(), 1);
  SetUser([](TUserInfo& u) { u.UserName = "tina m"; });
  // The existing entry takes the new text; the boxes follow changes to the own user and account
  // although they accept no new entries.
  EXPECT_EQ(w.cmbTrader->itemText(0), "tina m");
  auto renamed = Account(kEntryAccount);
  renamed->ShortName = "Desk 7";
  c_->Updated(*renamed);
  EXPECT_EQ(w.cmbAccounts->itemText(0), "Desk 7");
}

// ---- Against the list server --------------------------------------------------------------------

class TraderEntryOverServer : public TraderScreenTest {
 protected:
  void SetUp() override {
    // Has to run first, as the data folder used below comes from the base class.
    TraderScreenTest::SetUp();
    const std::string folder = DataFolder();
    WriteTrader(1, "tina", "tiger", kEntryAccount);
    // The market state is stored as a parameter record; the test checks that it arrives at the
    // client as MarketState 1.
    auto open = Parameter(1, "Market State", "1");
    WriteListFile(folder, {open.get()});
    TInstrumentGroup group;
    group.GroupId = 1;
    group.Description = "Index CDS";
    WriteListFile(folder, {&group});
    auto def = Definition(11, "CDX IG 5Y", 0, 1);
    // This is where the 10 in the server's log line comes from, as the test types a price without
    // an amount.
    def->DefaultAmount = "10";
    WriteListFile(folder, {def.get()});
    auto view = Prices(11, "61.25", "61.75");
    view->BoardLabel = "CDX IG 5Y";
    WriteListFile(folder, {view.get()});
    // Comes last: the lists have to be on disk before the server starts on them.
    StartServerOnData();
  }
  void TearDown() override {
    // The window goes before the base class takes down the screen and the server behind it.
    window_.reset();
    TraderScreenTest::TearDown();
  }
  std::unique_ptr<TTraderClientForm> window_;
};

TEST_F(TraderEntryOverServer, ATypedBidReachesTheServerAndComesBackIntoTheGrid) {
  AgreeAndLogOn("tina", "tiger");
  TTraderScreen& screen = RunStartup({ServerParameter()});
  // Nothing below makes sense without a finished startup, so the test stops here and prints what
  // the server wrote.
  ASSERT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran) << server_->StderrText();
  ASSERT_EQ(screen.BC->MarketState, 1);
  window_ = std::make_unique<TTraderClientForm>();
  window_->AddTab(EntryTab("-1"));
  window_->show();
  window_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  // Security 11 is the only one in the data, so no other row can sort in and this position still
  // holds when the order comes back.
  const TGridCellPos bid = window_->Layout().FindSecurityCell(11, ckBltBidPrc);
  ASSERT_TRUE(bid.Valid());
  window_->sg->setFocus();
  window_->sg->setCurrentIndex(window_->sg->model()->index(bid.Row, bid.Col));
  // Typed into the grid, where the first character opens the editor; Return then goes to the
  // editor itself.
  QTest::keyClicks(window_->sg, "61.5");
  QTest::keyClick(window_->sgEditor, Qt::Key_Return);

  // The first half of the round trip: side, amount, price and account as the server understood
  // them.
  EXPECT_TRUE(server_->WaitForLog("entered: Bid CDX IG 5Y 10 @ 61.5 for account 7"))
      << server_->StderrText();
  // The second half arrives from the server at some later time, so the cell is polled for up to 10
  // seconds. Its text comes from the listed order, not from the editor.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return window_->CellTextAt(bid.Col, bid.Row) == "61.5"; }, 10000));
  SaveScreenshot(*window_, "TraderClientFormOrderEntered");
}

}  // namespace
