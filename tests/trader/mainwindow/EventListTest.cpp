// The event list's rules without a screen: which events a filter selects, the rows of a tab, how
// an event reads on the screen and in the copy, and the rows' model.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <memory>

#include "tests/broker/BrokerTestClient.h"
#include "tests/testsupport/FakeClock.h"
#include "trader/mainwindow/EventList.h"

namespace {

constexpr uint32_t kColleague = 6;     // same account as kLogOnUserId
constexpr uint32_t kOtherAccount = 7;  // another account
constexpr uint32_t kNoAccount = 8;     // a user without an account
constexpr uint32_t kUnknownUser = 99;

// 2024-01-02 10:00:00, and times around it.
const TDateTime kNow = EncodeDateTime({2024, 1, 2, 10, 0, 0, 0});
// This time and kYesterday lie two seconds apart on either side of midnight. An event ten hours
// old passes while one two seconds older is rejected, so the limit is the calendar day of kNow and
// not an age in hours.
const TDateTime kEarlierToday = EncodeDateTime({2024, 1, 2, 0, 0, 1, 0});
const TDateTime kYesterday = EncodeDateTime({2024, 1, 1, 23, 59, 59, 0});
// The day rule has only a lower bound: the "tomorrow passes" row expects an event dated after kNow
// to be listed.
const TDateTime kTomorrow = EncodeDateTime({2024, 1, 3, 8, 0, 0, 0});

// Gives the rules a small world without a server: users, accounts and securities are put straight
// into the client's lists. The ids and values are picked so that a near match (group 2 against 12,
// term 15 against 5) would show up as a wrong result.
class EventRules : public ::testing::Test {
 protected:
  void SetUp() override {
    // User 9's account has no record.
    const struct {
      uint32_t id;
      const char* name;
      // 0 means the user has no account. Users 5 to 9 are spread so that one shares the logged-on
      // user's account, one has another account, one has none and one names an account that is not
      // in the list.
      uint32_t account;
    } users[] = {{kLogOnUserId, "me", 1},
                 {kColleague, "colleague", 1},
                 {kOtherAccount, "other", 2},
                 {kNoAccount, "loner", 0},
                 {9, "lost", 3}};
    for (const auto& u : users) {
      auto user = UserRecord(u.id, true, false, u.account);
      user->UserName = u.name;
      client_.Put(*client_.GetUserInfoDList(), *user);
    }
    client_.Put(*client_.GetTradingAccountDList(), *Account(1));
    client_.Put(*client_.GetTradingAccountDList(), *Account(2));
    // Group 12 contains the digits of groups 1 and 2, and term 5 is part of term 15 below. A
    // search by substring would therefore let security 20 (group 2, term 15) through the lists
    // "1,12" and "5,10", which the filter rows forbid.
    Security(17, 12, "5", "SNR", "NWRAIL 3Y");
    Security(20, 2, "15", "SUB", "NWRAIL 15Y");
    Security(21, 1, "Other", "other", "ODD");
  }

  void Security(uint32_t id, uint32_t group, const char* term, const char* bondClass,
                const char* board) {
    // The board label given here is the name by which the event texts show the security, such as
    // "NWRAIL 3Y". Term and class are set afterwards because only the filter's lists need them.
    auto d = Definition(id, board, 0, group);
    d->Term = term;
    d->BondClass = bondClass;
    client_.Put(*client_.GetSecurityDefinitionDList(), *d);
  }

  // Pins the present to kNow, so that what counts as today does not depend on the machine's clock.
  // The table tests build a new context for each row, so nothing left in one can affect the next.
  TEventContext Context(uint32_t me = kLogOnUserId) { return TEventContext{client_, me, kNow, {}}; }

  // The test framework builds a new fixture for each test, so filters and events that one test
  // puts in here are not seen by another.
  TTestBrokerClient client_;
};

// Filters and events by what they say; the rest stays empty.
struct TFilterFields {
  // Whose events are wanted. At least one of these must be set besides a kind from the next line:
  // a filter with BidOffer and Trade but no user choice takes nothing, not even the user's own
  // bid.
  bool my = false, myAcct = false, any = false;
  bool bidOffer = false, bettered = false, trade = false;
  // This and the next two are comma lists that must all hold the security's value; an empty one
  // does not restrict. A security missing from the client's list fails even when all three are
  // empty.
  const char* groups = "";
  const char* terms = "";
  const char* classes = "";
  // When filled, this list decides alone and the three above are ignored: "1,17" takes security 17
  // although Groups is "99". It compares ids only, so it also takes security 55, which has no
  // record.
  const char* instruments = "";
};
std::unique_ptr<TEventFilter> Filter(const TFilterFields& fields) {
  auto f = std::make_unique<TEventFilter>();
  f->My = fields.my;
  f->MyAcct = fields.myAcct;
  f->Any = fields.any;
  f->BidOffer = fields.bidOffer;
  f->Bettered = fields.bettered;
  f->Trade = fields.trade;
  f->Groups = fields.groups;
  f->Terms = fields.terms;
  f->Classes = fields.classes;
  f->Instrumnets = fields.instruments;
  return f;
}

// The defaults describe a bid or offer event of today, not deleted, in a known security. A table
// row thus names only the fields its rule depends on, and a rejection has one cause.
struct TEventFields {
  bool trade = false;   // else a bid or offer event
  uint32_t trader = 0;  // a bid's or offer's trader, a trade's buyer
  uint32_t seller = 0;
  uint32_t bettered = 0;
  uint32_t security = 17;
  TDateTime time = kNow;
  bool deleted = false;
};
// Builds the event from the fields, filling the user ids that belong to its kind. IsBid, Amount
// and Price keep their defaults, which is why such an event later reads as an offer with empty
// amount and price.
std::unique_ptr<TTradeEvent> Event(const TEventFields& fields) {
  auto e = std::make_unique<TTradeEvent>();
  // The two kind flags are set as opposites, so an event is a trade or a bid/offer event but not
  // both.
  e->BidOffer = !fields.trade;
  e->BuySell = fields.trade;
  // Set for both kinds: in the text it becomes "New" for a bid or offer and "Start Trade" for a
  // trade.
  e->IsNew = true;
  if (fields.trade) {
    e->BuyerTraderDLSUserId = fields.trader;
    e->SellerTraderDLSUserId = fields.seller;
  } else {
    e->TraderDLSUserId = fields.trader;
  }
  // Filled for trades too, so that the "Bettered takes no trade" row is rejected for its kind and
  // not for want of a bettered trader.
  e->BetteredTraderDLSUserId = fields.bettered;
  e->SecurityId = fields.security;
  e->EventTime = fields.time;
  e->IsDeleted = fields.deleted;
  return e;
}

// Each row is one filter, one event and the verdict. Rows mostly come in pairs that differ in a
// single field, one passing and one rejected, so a failure points at the rule that changed. The
// last column replaces the logged-on user for the rows about a user without an account.
TEST_F(EventRules, PassesFilter) {
  // With Any set, the traders cannot cause a rejection, so rows using this filter test only the
  // date, deletion, kind or security.
  const TFilterFields anyTrade{.any = true, .trade = true};
  const TFilterFields anyBid{.any = true, .bidOffer = true};
  // clang-format off
  const struct { const char* name; TFilterFields filter; TEventFields event; bool passes; uint32_t me = kLogOnUserId; } rows[] = {
    {"yesterday rejected",             anyTrade, {.trade = true, .time = kYesterday},          false},
    {"earlier today passes",           anyTrade, {.trade = true, .time = kEarlierToday},       true},
    {"tomorrow passes",                anyTrade, {.trade = true, .time = kTomorrow},           true},
    {"deleted rejected",               anyTrade, {.trade = true, .deleted = true},             false},
    {"Any + Trade takes every trade",  anyTrade, {.trade = true, .trader = kOtherAccount, .seller = kNoAccount}, true},
    {"Trade alone takes no bid",       anyTrade, {.trader = kOtherAccount},                           false},
    {"BidOffer takes no trade",        anyBid,   {.trade = true, .trader = kOtherAccount},            false},
    {"Any + BidOffer takes every bid", anyBid,   {.trader = kOtherAccount},                           true},
    {"no user choice, nothing",        {.bidOffer = true, .trade = true}, {.trader = kLogOnUserId},     false},
    {"Instrumnets 17 overrides lists", {.any = true, .trade = true, .groups = "99", .terms = "x", .instruments = "1,17"},
                                       {.trade = true, .security = 17},                        true},
    {"Instrumnets 17, security 20",    {.any = true, .trade = true, .groups = "2", .instruments = "17"},
                                       {.trade = true, .security = 20},                        false},
    {"Instrumnets 117 is not 17",      {.any = true, .trade = true, .instruments = "117,170"}, {.trade = true}, false},
    {"Instrumnets, unknown security",  {.any = true, .trade = true, .instruments = "55"},
                                       {.trade = true, .security = 55},                        true},
    {"Groups 1,12 takes group 12",     {.any = true, .trade = true, .groups = "1,12"},          {.trade = true, .security = 17}, true},
    {"Groups 1,12 not group 2",        {.any = true, .trade = true, .groups = "1,12"},          {.trade = true, .security = 20}, false},
    {"Terms 5,10 takes 5",             {.any = true, .trade = true, .terms = "5,10"},           {.trade = true, .security = 17}, true},
    {"Terms 5,10 not 15",              {.any = true, .trade = true, .terms = "5,10"},           {.trade = true, .security = 20}, false},
    {"Terms Other takes Other",        {.any = true, .trade = true, .terms = "Other"},          {.trade = true, .security = 21}, true},
    {"Terms Other not 15",             {.any = true, .trade = true, .terms = "Other"},          {.trade = true, .security = 20}, false},
    {"Classes SNR, SUB security",      {.any = true, .trade = true, .classes = "SNR"},          {.trade = true, .security = 20}, false},
    {"all three lists hold it",        {.any = true, .trade = true, .groups = "12", .terms = "5", .classes = "SUB,SNR"},
                                       {.trade = true, .security = 17},                        true},
    {"unknown security, no lists",     anyTrade, {.trade = true, .security = 55},              false},
    {"Bettered + Any, no bettered",    {.any = true, .bettered = true}, {.trader = kOtherAccount},    false},
    {"Bettered + Any, bettered",       {.any = true, .bettered = true}, {.trader = kOtherAccount, .bettered = kOtherAccount}, true},
    {"Bettered takes no trade",        {.any = true, .bettered = true}, {.trade = true, .trader = kOtherAccount, .bettered = kOtherAccount}, false},
    {"My trade, buyer me",             {.my = true, .trade = true}, {.trade = true, .trader = kLogOnUserId, .seller = kOtherAccount},        true},
    {"My trade, seller me",            {.my = true, .trade = true}, {.trade = true, .trader = kOtherAccount, .seller = kLogOnUserId},        true},
    {"My trade, colleague",            {.my = true, .trade = true}, {.trade = true, .trader = kColleague, .seller = kOtherAccount}, false},
    {"MyAcct trade, colleague sells",  {.myAcct = true, .trade = true}, {.trade = true, .trader = kOtherAccount, .seller = kColleague}, true},
    {"MyAcct trade, other accounts",   {.myAcct = true, .trade = true}, {.trade = true, .trader = kOtherAccount, .seller = kNoAccount}, false},
    {"My bid, mine",                   {.my = true, .bidOffer = true}, {.trader = kLogOnUserId},        true},
    {"My bid, colleague's",            {.my = true, .bidOffer = true}, {.trader = kColleague}, false},
    {"MyAcct bid, colleague's",        {.myAcct = true, .bidOffer = true}, {.trader = kColleague}, true},
    {"MyAcct bid, other account",      {.myAcct = true, .bidOffer = true}, {.trader = kOtherAccount}, false},
    {"My bettered, me",                {.my = true, .bettered = true}, {.trader = kOtherAccount, .bettered = kLogOnUserId}, true},
    {"My bettered, colleague",         {.my = true, .bettered = true}, {.trader = kOtherAccount, .bettered = kColleague}, false},
    {"MyAcct bettered, colleague",     {.myAcct = true, .bettered = true}, {.trader = kOtherAccount, .bettered = kColleague}, true},
    {"MyAcct bettered, other account", {.myAcct = true, .bettered = true}, {.trader = kLogOnUserId, .bettered = kOtherAccount}, false},
    // Accounts compare by plain equality: a user without an account shares "no account" with
    // every other such user and with unknown users.
    {"no account: MyAcct, unknown",    {.myAcct = true, .trade = true}, {.trade = true, .trader = kOtherAccount, .seller = kUnknownUser}, true, kNoAccount},
    {"no account: MyAcct, accounts",   {.myAcct = true, .trade = true}, {.trade = true, .trader = kOtherAccount, .seller = kLogOnUserId}, false, kNoAccount},
    {"no account: My still works",     {.my = true, .bidOffer = true}, {.trader = kNoAccount}, true, kNoAccount},
  };
  // clang-format on
  for (const auto& row : rows) {
    // All rows share one expectation below; the trace adds the row's name to a failure message.
    SCOPED_TRACE(row.name);
    TEventContext context = Context(row.me);
    // The filter and the event are temporaries that live until the end of this statement, long
    // enough for the call.
    EXPECT_EQ(PassesFilter(*Filter(row.filter), *Event(row.event), context), row.passes);
  }
}

// The results are those of looking for ",item," inside ",list,". So ",1,12," holds ",12," but not
// ",2,"; an item with a comma of its own, "5,10", is found; an empty item needs an empty place, as
// in "a,,b"; and case counts.
TEST(EventRulesLists, WholeItemsOnly) {
  // clang-format off
  const struct { const char* list; const char* item; bool holds; } rows[] = {
    {"1,12", "12", true}, {"1,12", "2", false}, {"1,12", "1", true}, {"12", "1", false},
    {"5,10", "5,10", true}, {"a,,b", "", true}, {"ab", "", false}, {"Other", "other", false},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.list) + " / " + row.item);
    EXPECT_EQ(CommaListHolds(row.list, row.item), row.holds);
  }
}

// Covers both layouts: the screen line with the time alone and spaces, and the copy with the full
// date and tabs. Traders are named only when one of them belongs to the user's own account; a
// trade then names both sides, buyer first, and otherwise the place stays empty.
TEST_F(EventRules, TradeEventText) {
  // Hour, minute, second and day have one digit each, so the expected "09:05:07" and "02" prove
  // the zero padding. The time also differs from the context's kNow, so the text must take it from
  // the event.
  const TDateTime at = EncodeDateTime({2024, 1, 2, 9, 5, 7, 0});
  const auto order = [&](uint32_t trader, bool isBid, const char* action, uint32_t security = 17) {
    auto owned = std::make_unique<TTradeEvent>();
    TTradeEvent& e = *owned;
    e.EventTime = at;
    e.BidOffer = true;
    e.IsBid = isBid;
    // The view compares characters; comparing the bare pointers would compare addresses. An action
    // that matches none of the four, such as "", leaves all flags off, and the text then has
    // nothing before "Bid".
    e.IsNew = std::string_view(action) == "new";
    e.IsUpdate = std::string_view(action) == "update";
    e.IsActivated = std::string_view(action) == "activated";
    e.IsCancel = std::string_view(action) == "cancel";
    e.TraderDLSUserId = trader;
    e.SecurityId = security;
    e.Amount = "10";
    e.Price = "72";
    return owned;
  };
  const auto trade = [&](uint32_t buyer, uint32_t seller, bool started) {
    auto owned = std::make_unique<TTradeEvent>();
    TTradeEvent& e = *owned;
    e.EventTime = at;
    e.BuySell = true;
    // For a trade the same two flags mean its stages: IsNew reads "Start Trade" and IsUpdate reads
    // "Complete Trade".
    e.IsNew = started;
    e.IsUpdate = !started;
    e.BuyerTraderDLSUserId = buyer;
    e.SellerTraderDLSUserId = seller;
    // Another security than the orders' default 17, so the name must come from the event's own id.
    e.SecurityId = 20;
    e.Amount = "5";
    e.Price = "101.5";
    return owned;
  };
  // clang-format off
  const struct { const char* name; std::unique_ptr<TTradeEvent> event; bool forCopy; const char* text; } rows[] = {
    {"new bid, own account",     order(kColleague, true, "new"),   false, "09:05:07   New Bid 10 @ 72  NWRAIL 3Y A1-colleague"},
    {"new bid, copy",            order(kColleague, true, "new"),   true,  "2024-Jan-02 09:05:07\tNew\t Bid \t10\t72\t  NWRAIL 3Y \tA1-colleague"},
    {"update offer, other acct", order(kOtherAccount, false, "update"),   false, "09:05:07   Update Offer 10 @ 72  NWRAIL 3Y "},
    {"activated",                order(kLogOnUserId, true, "activated"),    false, "09:05:07   Activated Bid 10 @ 72  NWRAIL 3Y A1-me"},
    {"cancel, copy",             order(kOtherAccount, false, "cancel"),   true,  "2024-Jan-02 09:05:07\tCancel\t Offer \t10\t72\t  NWRAIL 3Y \t"},
    {"no action",                order(kOtherAccount, true, ""),          false, "09:05:07    Bid 10 @ 72  NWRAIL 3Y "},
    {"unknown security",         order(kOtherAccount, true, "new", 55),   false, "09:05:07   New Bid 10 @ 72  ?? "},
    {"trade start, own seller",  trade(kOtherAccount, kLogOnUserId, true),         false, "09:05:07   Start Trade 5 @ 101.5  NWRAIL 15Y A2-other / A1-me"},
    {"trade start, copy",        trade(kOtherAccount, kLogOnUserId, true),         true,  "2024-Jan-02 09:05:07\tStart Trade 5\t101.5\t  NWRAIL 15Y \tA2-other / A1-me"},
    {"trade complete, others",   trade(kOtherAccount, kNoAccount, false), false, "09:05:07   Complete Trade 5 @ 101.5  NWRAIL 15Y "},
    {"unknown user",               trade(kUnknownUser, kColleague, false), false, "09:05:07   Complete Trade 5 @ 101.5  NWRAIL 15Y ?? / A1-colleague"},
    {"user of an unknown account", trade(9, kLogOnUserId, false),           false, "09:05:07   Complete Trade 5 @ 101.5  NWRAIL 15Y ?? / A1-me"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TEventContext context = Context();
    EXPECT_EQ(TradeEventText(*row.event, row.forCopy, context), row.text);
  }
}

// Runs the rules together over stored filters and events: which filters count for a tab, the order
// of the rows they produce, and the copy made from such rows.
TEST_F(EventRules, TheLastPassingEventStandsOnTopAndTwoFiltersListItTwice) {
  const auto filter = [&](uint32_t id, const char* tab, TFilterFields fields,
                          uint32_t owner = kLogOnUserId, bool deleted = false) {
    const std::unique_ptr<TEventFilter> f = Filter(fields);
    f->EventFilterID = id;
    f->TabDisplay = tab;
    f->DLSUserId = owner;
    f->IsDeleted = deleted;
    client_.Put(*client_.GetEventFilterDList(), *f);
  };
  filter(1, "Main", {.any = true, .trade = true});
  filter(2, "Other", {.any = true, .bidOffer = true});
  filter(3, "Main", {.my = true, .bidOffer = true});
  // This filter and the next two must not count for "Main": one belongs to another user, one is
  // deleted, and one has a tab name with a trailing space. Each would take any bid, so event 3,
  // another user's bid, would appear among the rows if one of them did.
  filter(4, "Main", {.any = true, .bidOffer = true}, kOtherAccount);
  filter(5, "Main", {.any = true, .bidOffer = true}, kLogOnUserId, true);
  filter(6, "Main ", {.any = true, .bidOffer = true});
  const auto event = [&](uint32_t id, TEventFields fields) {
    const std::unique_ptr<TTradeEvent> e = Event(fields);
    e->EventID = id;
    client_.Put(*client_.GetTradeEventDList(), *e);
  };
  event(1, {.trader = kLogOnUserId});
  event(2, {.trade = true, .trader = kLogOnUserId, .seller = kOtherAccount});
  event(3, {.trader = kOtherAccount});
  // The same trade as event 5 but dated yesterday. Filter 1 would take it otherwise, so its
  // absence shows that the day rule holds when rows are filled too.
  event(4, {.trade = true, .trader = kOtherAccount, .seller = kColleague, .time = kYesterday});
  event(5, {.trade = true, .trader = kOtherAccount, .seller = kColleague});
  event(6, {.trader = kLogOnUserId});

  TEventContext context = Context();
  std::vector<uint32_t> rows{42};
  // The vector starts with 42, which is no event's id: the fill must replace what was there, not
  // add to it.
  FillEventRows(context, "Main", rows);
  // Filter 1 takes the trades 2 and 5, then filter 3 my bids 1 and 6, each on top.
  EXPECT_EQ(rows, (std::vector<uint32_t>{6, 1, 5, 2}));
  // Filter 2 takes the bids 1, 3 and 6 in that order and each goes on top, giving 6, 3, 1. The
  // rows of "Main" from the call before must be gone.
  FillEventRows(context, "Other", rows);
  EXPECT_EQ(rows, (std::vector<uint32_t>{6, 3, 1}));
  // No filter has an empty tab name, so the rows are emptied rather than left as they were.
  FillEventRows(context, "", rows);
  EXPECT_TRUE(rows.empty());

  // Copy: each line ended by a CR alone; a row whose event is gone is left out.
  std::vector<uint32_t> copied{6, 77, 2};
  // Row 77 has no event and leaves no blank line. The events carry no amount or price, yet their
  // tabs remain, so the columns keep their places. The last line ends in a CR as well.
  EXPECT_EQ(EventRowsCopyText(copied, context),
            "2024-Jan-02 10:00:00\tNew\t Offer \t\t\t  NWRAIL 3Y \tA1-me\r"
            "2024-Jan-02 10:00:00\tStart Trade \t\t  NWRAIL 3Y \tA1-me / A2-other\r");
  // With no rows there is not even a line end.
  EXPECT_EQ(EventRowsCopyText({}, context), "");
}

TEST(EventRowsModel, RowsAreKeysSetAsAWhole) {
  TEventRows rows;
  // Watches the model from before the first change and checks it against Qt's rules at each
  // signal; in Fatal mode a breach ends the test program at once.
  QAbstractItemModelTester tester(&rows, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
  // Key 9 stands twice, as an event may when two filters take it: the model must keep both rows
  // and their order.
  std::vector<uint32_t> keys{9, 4, 9};
  rows.SetKeys(keys);
  // A whole new set of keys is announced as a single reset, not as separate row insertions.
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(rows.rowCount(), 3);
  EXPECT_EQ(rows.KeyOfRow(0), 9u);
  EXPECT_EQ(rows.KeyOfRow(2), 9u);
  // A row past either end gives 0 instead of reading outside the keys, so callers can take 0 as
  // "no row".
  EXPECT_EQ(rows.KeyOfRow(3), 0u);
  EXPECT_EQ(rows.KeyOfRow(-1), 0u);
  // The model holds only keys: even for a valid row it gives no display text.
  EXPECT_FALSE(rows.data(rows.index(1, 0)).isValid());
  keys.clear();
  rows.SetKeys(keys);
  EXPECT_EQ(rows.rowCount(), 0);
  // Setting an empty list is a reset like any other, so the spy has now counted one for each
  // SetKeys.
  EXPECT_EQ(resets.count(), 2);
}

}  // namespace
