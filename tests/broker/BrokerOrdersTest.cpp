// Order and flash requests: the checks of a new order in their order and with their texts, the
// request records as they go out, the change of an order as a cancel and a new order, cancels,
// flash answers, and the FRN prices and yields an order carries.
#include <gtest/gtest.h>

#include <functional>

#include "framework/records/MemoryStream.h"
#include "framework/text/DateTime.h"
#include "platform/MessageBox.h"
#include "tests/broker/BrokerTestClient.h"

namespace {

// The market of every test: user 5 trades for account 7, user 6 for account 8. Security 1 ("2Y",
// half steps) has bid 99.5 / offer 100.5 and account 7's live bid; security 2 ("5Y") is in a
// group with inverted prices, bid 100.5 / offer 99.5, and has account 7's live offer; security 3
// ("10Y") has no prices.
class TMarket {
 public:
  // The records go straight into the client's lists, with no server behind them. User 6's default
  // account is 8, which has no orders here, so tests use account 8 when the duplicate check must
  // stay out of the way and account 7 when it must strike.
  TMarket() {
    c.DLSUserId = kLogOnUserId;
    c.DomainId = 3;
    // State 1 is the one in which requests pass; the tables below show 0 and 2 refused as not
    // open.
    c.MarketState = 1;
    c.Put(*c.GetUserInfoDList(), *UserRecord(kLogOnUserId, true, false, 7));
    c.Put(*c.GetUserInfoDList(), *UserRecord(6, true, false, 8));
    c.Put(*c.GetTradingAccountDList(), *Account(7));
    c.Put(*c.GetTradingAccountDList(), *Account(8));
    c.Put(*c.GetSecurityDefinitionDList(), *Definition(1, "2Y", 5, 10));
    c.Put(*c.GetSecurityDefinitionDList(), *Definition(2, "5Y", 0, 11));
    c.Put(*c.GetSecurityDefinitionDList(), *Definition(3, "10Y", 0, 10));
    TExtendedInstrumentGroup inverted;
    inverted.GroupId = 11;
    inverted.InvertedPrices = true;
    c.Put(*c.GetExtendedInstrumentGroupDList(), inverted);
    c.Put(*c.GetSecurityMarketViewDList(), *MarketView(1, "99.5", "100.5"));
    // Bid above offer is the normal way round for this security, because its group 11 has inverted
    // prices.
    c.Put(*c.GetSecurityMarketViewDList(), *MarketView(2, "100.5", "99.5"));
    // One side is a space and the other empty: both must count as no price, so a bid or an offer
    // on security 3 has nothing to cross.
    c.Put(*c.GetSecurityMarketViewDList(), *MarketView(3, " ", ""));
    auto bid = LiveOrder(100, 1, true, 7);
    // The flag is set so that a change of this order can show that it is carried over to the
    // replacement.
    bid->WorkMissedAmount = true;
    bid->TraderDLSUserId = kLogOnUserId;
    c.Put(*c.GetOrderDList(), *bid);
    // An offer that is no longer live, on the same security and account as the live bid. The
    // duplicate check and FindOrder must both pass over it.
    auto cancelled = LiveOrder(101, 1, false, 7);
    cancelled->IsLive = false;
    c.Put(*c.GetOrderDList(), *cancelled);
    c.Put(*c.GetOrderDList(), *LiveOrder(102, 2, false, 7));
  }

  const TSecurityDefinition* Def(uint32_t id) {
    return c.GetSecurityDefinitionDList()->FindElem(id);
  }
  const TTradingAccount* Acct(uint32_t id) { return c.GetTradingAccountDList()->FindElem(id); }
  const TUserInfo* User(uint32_t id) { return c.GetUserInfoDList()->FindElem(id); }
  // Points at the record the client itself holds, so a test that writes through it changes what
  // the next request sees, and marks set by the client can be read back through it.
  TOrder* Order(uint32_t id) { return c.GetOrderDList()->FindElem(id); }

  TTestBrokerClient c;
};

class OrderTest : public ::testing::Test {
 protected:
  const TSecurityDefinition* Def(uint32_t id) { return market_.Def(id); }
  const TTradingAccount* Acct(uint32_t id) { return market_.Acct(id); }
  const TUserInfo* User(uint32_t id) { return market_.User(id); }
  TOrder* Order(uint32_t id) { return market_.Order(id); }

  // Each test gets a market of its own, so changes to rights, orders or prices do not reach the
  // next test. c_ is only a short name for the client inside it.
  TMarket market_;
  TTestBrokerClient& c_ = market_.c;
};

// A row breaks one check, or two to show which is reported. The order is market state, definition,
// readable price, duplicate, step, inversion and, last, the right to trade. A counter order skips
// the duplicate check, and so does AllowLocked.
TEST_F(OrderTest, ANewOrderPassesTheChecksInTheirOrderOrNamesTheFirstThatFails) {
  // account 0 stands for none, security 0 for a missing definition.
  // clang-format off
  const struct {
    // A null setup leaves the market as TMarket builds it.
    const char* name; std::function<void(TTestBrokerClient&)> setup;
    // On security 1 a bid of 100.5 meets the offer of 100.5 and passes, while 101 is above it and
    // is refused. In the inverted group the comparison turns round: with the offer at 99.5, a bid
    // of 99 is refused and 101 passes. "nan" needs its own check because it compares false with
    // every number, and "inf" is tried on security 3, where no opposite price could stop it.
    uint32_t security; bool isBid; bool isCounter; uint32_t account; const char* price;
    // An empty error does not mean the order went out: a user without the right to trade, or
    // without a record, is refused silently. That is why sent is a column of its own.
    const char* error; bool sent;
  } rows[] = {
    {"market closed",           [](auto& c) { c.MarketState = 0; }, 1, true,  false, 8, "99.5",  "The market is not open", false},
    {"market state 2",          [](auto& c) { c.MarketState = 2; }, 1, true,  false, 8, "99.5",  "The market is not open", false},
    {"closed beats the rest",   [](auto& c) { c.MarketState = 0; }, 1, true,  false, 7, "101",   "The market is not open", false},
    {"no definition",           nullptr,                            0, true,  false, 8, "99.5",  "Unknown security", false},
    {"a market's nan",          nullptr,                            1, true,  true,  8, "nan",   "Invalid price - \"nan\" is not a number", false},
    {"infinity",                nullptr,                            3, false, false, 8, "inf",   "Invalid price - \"inf\" is not a number", false},
    {"beyond a double",         nullptr,                            3, true,  false, 8, "1e400", "Invalid price - \"1e400\" is not a number", false},
    {"no price",                nullptr,                            3, true,  false, 8, "",      "Invalid price - \"\" is not a number", false},
    {"unreadable before dupe",  nullptr,                            1, true,  false, 7, "=",     "Invalid price - \"=\" is not a number", false},
    {"second bid",              nullptr,                            1, true,  false, 7, "99.5",  "A Bid already exists for 2Y", false},
    {"second bid, locked",      [](auto& c) { c.AllowLocked = true; }, 1, true, false, 7, "99.5", "", true},
    {"a hit is no duplicate",   nullptr,                            1, true,  true,  7, "99.5",  "", true},
    {"bid for another account", nullptr,                            1, true,  false, 8, "99.5",  "", true},
    {"bid for no account",      nullptr,                            1, true,  false, 0, "99.5",  "", true},
    {"offer beside cancelled",  nullptr,                            1, false, false, 7, "100.5", "", true},
    {"second offer",            nullptr,                            2, false, false, 7, "99.5",  "An Offer already exists for 5Y", false},
    {"duplicate before step",   nullptr,                            1, true,  false, 7, "99.25", "A Bid already exists for 2Y", false},
    {"off the half step",       nullptr,                            1, true,  false, 8, "99.25", "Rates must be in .5 incriments", false},
    {"step before inversion",   nullptr,                            1, true,  false, 8, "101.25", "Rates must be in .5 incriments", false},
    {"bid at the best offer",   nullptr,                            1, true,  false, 8, "100.5", "", true},
    {"bid above the offer",     nullptr,                            1, true,  false, 8, "101",   "Invalid price - Inverted", false},
    {"offer at the best bid",   nullptr,                            1, false, false, 8, "99.5",  "", true},
    {"offer below the bid",     nullptr,                            1, false, false, 8, "99",    "Invalid price - Inverted", false},
    {"inverted: bid below",     nullptr,                            2, true,  false, 8, "99",    "Invalid price - Inverted", false},
    {"inverted: bid above",     nullptr,                            2, true,  false, 8, "101",   "", true},
    {"inverted: offer above",   nullptr,                            2, false, false, 8, "101",   "Invalid price - Inverted", false},
    {"inverted: offer below",   nullptr,                            2, false, false, 8, "100",   "", true},
    {"no opposite price",       nullptr,                            3, true,  false, 8, "500",   "", true},
    {"no right to trade",       [](auto& c) { c.GetUserInfoDList()->FindElem(kLogOnUserId)->CanExecuteTrades = false; }, 1, true, false, 8, "99.5", "", false},
    {"no own record",           [](auto& c) { c.DLSUserId = 99; },  1, true,  false, 8, "99.5",  "", false},
    {"rights come last",        [](auto& c) { c.DLSUserId = 99; },  1, true,  false, 8, "101",   "Invalid price - Inverted", false},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A new market for each row, since the setups change rights, state and user id and would
    // otherwise carry over to the rows after them.
    TMarket m;
    if (row.setup) row.setup(m.c);
    // Text left from an earlier call must be replaced, with an empty string when there is nothing
    // to report.
    std::string error = "stale text";
    const uint32_t number = m.c.CreateNewOrder(
        row.security ? m.Def(row.security) : nullptr, row.isBid, true, row.isCounter,
        row.account ? m.Acct(row.account) : nullptr, nullptr, row.price, "10", error, false);
    EXPECT_EQ(error, row.error);
    const auto actions = m.c.Actions();
    // The assertion ends the test when the count is wrong, so actions[0] below is read only when
    // it exists.
    ASSERT_EQ(actions.size(), row.sent ? 1u : 0u);
    // The returned transaction number doubles as the result: 0 means that nothing was sent.
    EXPECT_EQ(number != 0, row.sent);
    if (!row.sent) continue;
    const auto* order = dynamic_cast<const TBMsgNewOrder*>(actions[0].get());
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->TransactionNumber, number);
    EXPECT_EQ(order->SecurityId, row.security);
    EXPECT_EQ(order->IsBid, row.isBid);
    EXPECT_EQ(order->IsCounter, row.isCounter);
    EXPECT_EQ(order->OnBehalfOfAccountId, row.account);
    EXPECT_EQ(order->OrderPrice, row.price);
    // These securities are not priced from a curve, so the yield stays blank; the FRN tests below
    // cover the orders that carry one.
    EXPECT_EQ(order->OrderYield, "");
    EXPECT_EQ(order->OrderAmount, "10");
  }
}

TEST_F(OrderTest, ErrorsAreShownOnceWhenAskedAndNeverOtherwise) {
  TMessageBoxScript boxes;
  std::string error;
  c_.CreateNewOrder(Def(1), true, false, false, Acct(8), nullptr, "101", "10", error, false);
  EXPECT_EQ(boxes.Count(), 0u);
  // The same refused bid as before, with only the last argument changed: that flag alone decides
  // whether the error is also shown in a box.
  c_.CreateNewOrder(Def(1), true, false, false, Acct(8), nullptr, "101", "10", error, true);
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(CaptionOf(boxes.Shown()[0]), "Error");
  EXPECT_EQ(boxes.Shown()[0].Text, "Invalid price - Inverted");
  // Missing rights never say anything.
  c_.DLSUserId = 99;
  // No record exists for user 99, and 99.5 for account 8 passes the checks that come earlier, so
  // the refusal can only come from the missing rights. The box count stays at 1 although boxes
  // were asked for.
  c_.CreateNewOrder(Def(1), true, false, false, Acct(8), nullptr, "99.5", "10", error, true);
  EXPECT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(error, "");
}

// The role comes from the logged-on user's own record. A trader is always named as the trader,
// even when another is passed in, and no broker is named. A broker names himself as broker and the
// given trader, or 0 if there is none. The operator is the logged-on user in both cases.
TEST_F(OrderTest, TheRequestNamesTraderBrokerAndOperatorByTheUsersRole) {
  // clang-format off
  const struct { const char* name; bool broker; uint32_t trader; uint32_t expectTrader; uint32_t expectBroker; } rows[] = {
    {"trader, no trader given",  false, 0, kLogOnUserId, 0},
    {"trader naming another",    false, 6, kLogOnUserId, 0},
    {"broker for a trader",      true,  6, 6,      kLogOnUserId},
    {"broker, no trader given",  true,  0, 0,      kLogOnUserId},
  };
  // clang-format on
  uint32_t last = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    c_.GetUserInfoDList()->FindElem(kLogOnUserId)->IsBroker = row.broker;
    // The rows share one client, so the requests of the row before must go or the count of one
    // below would fail from the second row on. The transaction counter is left alone and runs on.
    c_.sent.clear();
    std::string error;
    // Security 3 has no bid to cross and no rate step, so 7.25 passes, and account 8 has no offer
    // that would make it a duplicate.
    const uint32_t number =
        c_.CreateNewOrder(Def(3), false, true, false, Acct(8),
                          row.trader ? User(row.trader) : nullptr, "7.25", "15", error, false);
    // One counter, incremented before use: 1, 2, 3 ...
    EXPECT_EQ(number, last + 1);
    last = number;
    const auto actions = c_.Actions();
    ASSERT_EQ(actions.size(), 1u);
    const auto& order = dynamic_cast<const TBMsgNewOrder&>(*actions[0]);
    EXPECT_EQ(order.TraderDLSUserId, row.expectTrader);
    EXPECT_EQ(order.BrokerDLSUserId, row.expectBroker);
    EXPECT_EQ(order.OperatorDLSUserId, kLogOnUserId);
    EXPECT_TRUE(order.WorkMissedAmount);
    EXPECT_FALSE(order.IsBid);
    EXPECT_EQ(order.OrderAmount, "15");
  }
}

TEST_F(OrderTest, AnActivationChecksDuplicatesEvenForAHitAndGoesOutAsItsOwnRequest) {
  std::string error;
  c_.ActivateOrder(Def(1), true, false, Acct(7), nullptr, "99.5", "5", error, false);
  EXPECT_EQ(error, "A Bid already exists for 2Y");
  EXPECT_TRUE(c_.Actions().empty());
  // The same bid for account 8 finds no live order and goes out, as a TBMsgActivateOrder instead
  // of a TBMsgNewOrder. User 6 is passed as trader, but the logged-on user is no broker, so the
  // request still names user 5.
  c_.ActivateOrder(Def(1), true, false, Acct(8), User(6), "99.5", "5", error, false);
  EXPECT_EQ(error, "");
  const auto actions = c_.Actions();
  ASSERT_EQ(actions.size(), 1u);
  const auto* activation = dynamic_cast<const TBMsgActivateOrder*>(actions[0].get());
  ASSERT_NE(activation, nullptr);
  EXPECT_EQ(activation->OnBehalfOfAccountId, 8u);
  EXPECT_EQ(activation->TraderDLSUserId, kLogOnUserId);
  EXPECT_EQ(activation->OrderAmount, "5");
}

TEST_F(OrderTest, ChangingAnOrderCancelsItThenEntersTheNewPriceForTheTradersAccount) {
  std::string error = "stale";
  TOrder* old = Order(100);
  // The result is false here although both requests go out. Whether the change was accepted is
  // read from error, which is emptied.
  EXPECT_FALSE(c_.UpdateOrder(old, "99.0", "20", User(6), error, false));
  EXPECT_EQ(error, "");
  const auto actions = c_.Actions();
  ASSERT_EQ(actions.size(), 2u);
  const auto* cancel = dynamic_cast<const TBMsgCancelOrder*>(actions[0].get());
  const auto* order = dynamic_cast<const TBMsgNewOrder*>(actions[1].get());
  ASSERT_NE(cancel, nullptr);
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(cancel->OrderId, 100u);
  // The cancel takes its number first and the new order the next one, so the numbers follow the
  // order of sending.
  EXPECT_EQ(order->TransactionNumber, cancel->TransactionNumber + 1);
  // The trader's default account, not the old order's; the old order's side and flag.
  EXPECT_EQ(order->OnBehalfOfAccountId, 8u);
  EXPECT_TRUE(order->IsBid);
  EXPECT_TRUE(order->WorkMissedAmount);
  EXPECT_FALSE(order->IsCounter);
  EXPECT_EQ(order->OrderPrice, "99.0");
  EXPECT_EQ(order->OrderAmount, "20");
  // Marked at once, so a second change before the server's answer is refused.
  EXPECT_FALSE(old->IsLive);
  EXPECT_EQ(old->CancelTime, 1.0);
  c_.sent.clear();
  // The price of 98.5 is acceptable in itself; it is the cleared IsLive that stops the change.
  // Without that mark a second change would send another cancel and another new order for the same
  // old order.
  c_.UpdateOrder(old, "98.5", "20", User(6), error, false);
  EXPECT_EQ(error, "Order is Canceled");
  EXPECT_TRUE(c_.Actions().empty());
}

// The checks run before the cancel is sent, because a cancel followed by a refused new order would
// leave the user with no order at all. Missing rights leave the error text untouched here, whereas
// CreateNewOrder empties it.
TEST_F(OrderTest, AChangeThatFailsItsChecksSendsNoCancel) {
  // An order for a security the list does not hold.
  c_.Put(*c_.GetOrderDList(), *LiveOrder(105, 42, true, 7));
  // clang-format off
  const struct { const char* name; std::function<void(TTestBrokerClient&)> setup; uint32_t order; const char* price; const char* error; } rows[] = {
    {"market closed",  [](auto& c) { c.MarketState = 0; }, 100, "99.0",  "The market is not open"},
    {"no rights",      [](auto& c) { c.DLSUserId = 99; },  100, "99.0",  "stale"},  // silent
    {"not live",       nullptr,                            101, "99.0",  "Order is Canceled"},
    {"unknown order",  nullptr,                            0,   "99.0",  "Order is Canceled"},
    {"no definition",  nullptr,                            105, "99.0",  "Unknown security"},
    {"off the step",   nullptr,                            100, "99.25", "Rates must be in .5 incriments"},
    {"crossing",       nullptr,                            100, "101",   "Invalid price - Inverted"},
  };
  // clang-format on
  TMessageBoxScript boxes;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one market here, so state and user id are saved, changed by the setup and put
    // back at the end of the row.
    const int market = c_.MarketState;
    const uint32_t user = c_.DLSUserId;
    if (row.setup) row.setup(c_);
    std::string error = "stale";
    // Order number 0 passes a null pointer, which gets the same answer as an order that is no
    // longer live.
    c_.UpdateOrder(row.order ? Order(row.order) : nullptr, row.price, "10", User(6), error, false);
    EXPECT_EQ(error, row.error);
    EXPECT_TRUE(c_.Actions().empty());
    // Order 100 must stay live through each refusal; the later rows change it again and would
    // otherwise fail with "Order is Canceled" in place of their own error.
    EXPECT_TRUE(Order(100)->IsLive);
    c_.MarketState = market;
    c_.DLSUserId = user;
  }
  EXPECT_EQ(boxes.Count(), 0u);
}

// The replacement's account comes from the trader passed in, not from the old order. With none
// passed the account is 0 even though order 100 belongs to account 7, while the trader falls back
// to the logged-on user.
TEST_F(OrderTest, WithoutATraderTheReplacementGoesToAccountZero) {
  std::string error;
  c_.UpdateOrder(Order(100), "99.0", "20", nullptr, error, false);
  const auto actions = c_.Actions();
  ASSERT_EQ(actions.size(), 2u);
  const auto& order = dynamic_cast<const TBMsgNewOrder&>(*actions[1]);
  EXPECT_EQ(order.OnBehalfOfAccountId, 0u);
  EXPECT_EQ(order.TraderDLSUserId, kLogOnUserId);
}

// The trader is copied from the order, here 6, not taken from the logged-on user 5. The order's
// broker 9 is passed on only when the user is a broker; a trader's cancel carries 0. The operator
// shows who really pressed cancel.
TEST_F(OrderTest, ACancelCopiesTheOrdersTraderAndForABrokerItsBroker) {
  TOrder* order = Order(100);
  order->BrokerDLSUserId = 9;
  order->TraderDLSUserId = 6;
  c_.CancelOrder(order);
  c_.GetUserInfoDList()->FindElem(kLogOnUserId)->IsBroker = true;
  c_.CancelOrder(order);  // goes out whether or not the order is still live
  const auto actions = c_.Actions();
  ASSERT_EQ(actions.size(), 2u);
  const auto& byTrader = dynamic_cast<const TBMsgCancelOrder&>(*actions[0]);
  const auto& byBroker = dynamic_cast<const TBMsgCancelOrder&>(*actions[1]);
  EXPECT_EQ(byTrader.BrokerDLSUserId, 0u);
  EXPECT_EQ(byTrader.TraderDLSUserId, 6u);
  EXPECT_EQ(byTrader.OperatorDLSUserId, kLogOnUserId);
  EXPECT_EQ(byBroker.BrokerDLSUserId, 9u);
  EXPECT_EQ(byBroker.TransactionNumber, byTrader.TransactionNumber + 1);

  // The cancel as it travels: no bit byte, five numbers, the system members; 36 bytes.
  TMemoryStream stream;
  byTrader.SerializeToStream(stream);
  // Numbers travel with the low byte first: 14004 is 0x36B4 and is written B4 36. The length is 2
  // for the class id, 5 times 4 for the numbers, then 8, 4 and 2 for the system members, 36 in
  // all. A member added, dropped or moved in the record changes these bytes, and both ends must
  // agree on them.
  const std::vector<uint8_t> expected = {0xB4, 0x36,                          // class id 14004
                                         0x64, 0x00, 0x00, 0x00,              // OrderId 100
                                         0x05, 0x00, 0x00, 0x00,              // OperatorDLSUserId 5
                                         0x01, 0x00, 0x00, 0x00,              // TransactionNumber 1
                                         0x06, 0x00, 0x00, 0x00,              // TraderDLSUserId 6
                                         0x00, 0x00, 0x00, 0x00,              // BrokerDLSUserId 0
                                         0,    0,    0,    0,    0, 0, 0, 0,  // SYSTEM_DateTime
                                         0,    0,    0,    0,                 // SYSTEM_UserID
                                         0,    0};  // SYSTEM_IsArchived, SYSTEM_IsDeleted
  EXPECT_EQ(stream.Bytes(), expected);
}

// A refused cancel must leave the record alone. If IsLive were cleared without a request going
// out, UpdateOrder would answer "Order is Canceled" for an order that was never cancelled.
TEST_F(OrderTest, ACancelWithoutRightsSendsAndMarksNothing) {
  c_.GetUserInfoDList()->FindElem(kLogOnUserId)->CanExecuteTrades = false;
  c_.CancelOrder(Order(100));
  c_.CancelOrder(nullptr);
  EXPECT_TRUE(c_.Actions().empty());
  EXPECT_TRUE(Order(100)->IsLive);
  EXPECT_EQ(Order(100)->CancelTime, 0.0);
}

TEST_F(OrderTest, FlashAnswersNeedNoRightsAndTakeNoTransactionNumber) {
  // Both conditions that stop an order are set, a user without a record and a closed market, and
  // the two answers still go out.
  c_.DLSUserId = 99;
  c_.MarketState = 0;
  c_.UpdateFlash(7, true, "25");
  c_.CancelFlash(8, false);
  EXPECT_EQ(c_.LastTransactionNumber, 0u);
  const auto actions = c_.Actions();
  ASSERT_EQ(actions.size(), 2u);
  const auto& upsize = dynamic_cast<const TBMsgUpdateFlash&>(*actions[0]);
  // There is no separate cancel record for a flash: the refusal is the same TBMsgUpdateFlash with
  // an empty amount, and that is what tells it from an upsize.
  const auto& refusal = dynamic_cast<const TBMsgUpdateFlash&>(*actions[1]);
  EXPECT_EQ(upsize.FlashID, 7u);
  EXPECT_TRUE(upsize.IsBuy);
  EXPECT_EQ(upsize.MoreAmount, "25");
  EXPECT_EQ(refusal.FlashID, 8u);
  EXPECT_FALSE(refusal.IsBuy);
  EXPECT_EQ(refusal.MoreAmount, "");
}

TEST_F(OrderTest, FindOrderAnswersTheNewestLiveOrderOfSideAndAccount) {
  // Order 106 matches order 100 in security, side and account, and both are live, so the search
  // has to choose; the later one wins. The comparison is of pointers: the answer is the record in
  // the list, not a copy.
  c_.Put(*c_.GetOrderDList(), *LiveOrder(106, 1, true, 7));
  EXPECT_EQ(c_.FindOrder(1, true, 7), Order(106));
  EXPECT_EQ(c_.FindOrder(1, false, 7), nullptr);  // only the cancelled offer
  EXPECT_EQ(c_.FindOrder(1, true, 8), nullptr);
  EXPECT_EQ(c_.FindOrder(2, false, 7), Order(102));
}

// IsPriceValid logs the text it could not read and lets the exception through, so its callers must
// expect EConvertError as well as true or false.
TEST_F(OrderTest, APriceThatIsNoNumberRaisesAndIsLogged) {
  EXPECT_THROW(c_.IsPriceValid(1, true, "abc"), EConvertError);
  EXPECT_TRUE(c_.LoggedStartingWith("Exception in IsPriceValid 'abc'"));
  // A blank opposite price never reads the price.
  EXPECT_TRUE(c_.IsPriceValid(3, true, "abc"));
  // A security that is not in the lists is answered with false, not with an exception.
  EXPECT_FALSE(c_.IsPriceValid(42, true, "1"));
  // Here the market's price is unreadable and the typed one is fine. CreateNewOrder reports a bad
  // typed price through error, but a bad market price raises, and the log quotes the market's
  // text.
  c_.GetSecurityMarketViewDList()->FindElem(1)->OfrPriceStr = "1,5";
  std::string error;
  EXPECT_THROW(
      c_.CreateNewOrder(Def(1), true, false, false, Acct(8), nullptr, "99.5", "10", error, false),
      EConvertError);
  EXPECT_TRUE(c_.LoggedStartingWith("Exception in CreateNewOrder '1,5'"));
  EXPECT_TRUE(c_.Actions().empty());
}

// The increment is given in tenths, so 5 means steps of .5 and 25 steps of 2.5. An increment of 0
// allows any fraction. The text must be a plain decimal number: a trailing space or a bare point
// is accepted, a letter or an exponent is not.
TEST(RateIncrement, TheFractionMustBeAWholeNumberOfTenthsOfThePipsIncrement) {
  TTestBrokerClient client;
  // clang-format off
  const struct { int32_t pips; bool calcPrice; const char* price; bool ok; const char* error; } rows[] = {
    {5,  false, "99.5",      true,  ""},
    {5,  false, "99.25",     false, "Rates must be in .5 incriments"},
    {5,  false, "99",        true,  ""},
    {5,  false, "99.",       true,  ""},
    {5,  false, "99.000",    true,  ""},
    {5,  false, "99.5 ",     true,  ""},
    {5,  false, "99.5001",   true,  ""},   // thousandths are truncated
    {5,  false, "99.4999",   false, "Rates must be in .5 incriments"},
    {5,  false, "-1.5",      true,  ""},
    {5,  false, "99.5x",     false, "Rates must be in .5 incriments"},
    {5,  false, "99.5e0",    false, "Rates must be in .5 incriments"},
    {5,  true,  "99.25",     true,  ""},   // the typed text is a margin
    {0,  false, "99.123",    true,  ""},
    {1,  false, "99.1",      true,  ""},
    {1,  false, "99.15",     false, "Rates must be in .1 incriments"},
    {25, false, "99.5",      false, "Rates must be in 2.5 incriments"},
    {10, false, "99.5",      false, "Rates must be in 1 incriments"},
    {-5, false, "99.5",      true,  ""},
    {2147483647, false, "99.5", false, "Rates must be in 214748364.7 incriments"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.pips) + " " + row.price);
    const auto definition = Definition(1, "2Y", row.pips);
    definition->CalcPrice = row.calcPrice;
    std::string error = "stale";
    // Counted in thousandths, an increment of 5 is a step of 500. 99.25 leaves 250 and fails;
    // 99.5001 is cut to 500 and passes; 99.4999 is cut to 499 and fails. With 25 the step is 2500,
    // so the 500 of 99.5 is no whole step. The largest increment must not overflow on the way to
    // its message.
    EXPECT_EQ(client.CheckRateIncrement(definition.get(), row.price, error), row.ok);
    EXPECT_EQ(error, row.error);
  }
  std::string error;
  EXPECT_FALSE(client.CheckRateIncrement(nullptr, "99.5", error));
  EXPECT_EQ(error, "Unknown security");
}

// "FRN 27" twice: 4 entered as a price, 5 as a margin.
class FrnOrderTest : public OrderTest {
 protected:
  // The market is already built when this runs, so the notes join its lists. Their prices are
  // blank, so the inversion check has nothing to compare until a test fills them in.
  void SetUp() override {
    c_.Put(*c_.GetSecurityDefinitionDList(), *FrnNote(4));
    c_.Put(*c_.GetSecurityDefinitionDList(), *FrnNote(5, true));
    c_.Put(*c_.GetSecurityMarketViewDList(), *MarketView(4, "", ""));
    c_.Put(*c_.GetSecurityMarketViewDList(), *MarketView(5, "", ""));
  }
  // Kept out of SetUp so that tests can also run without a curve. The points are handed over one
  // by one through the change handler, and the curve is complete only after the last.
  void LoadCurve() {
    for (const auto& point : UsCurve()) c_.YieldCurveChanged(*point);
  }
};

// The two notes mirror each other: on this curve a price of 99.5 comes to a margin of 75.6605 and
// back. Whichever of the two was typed, the request carries both, with the price in OrderPrice and
// the margin in OrderYield.
TEST_F(FrnOrderTest, APricedNoteCarriesItsMarginAndAMarginNoteItsPrice) {
  LoadCurve();
  std::string error;
  c_.CreateNewOrder(Def(4), true, false, false, Acct(8), nullptr, "99.5", "10", error, false);
  c_.CreateNewOrder(Def(5), true, false, false, Acct(8), nullptr, "75.6605", "10", error, false);
  EXPECT_EQ(error, "");
  const auto actions = c_.Actions();
  ASSERT_EQ(actions.size(), 2u);
  const auto& byYield = dynamic_cast<const TBMsgNewOrder&>(*actions[0]);
  EXPECT_EQ(byYield.OrderPrice, "99.5");
  EXPECT_EQ(byYield.OrderYield, "75.6605");
  const auto& byPrice = dynamic_cast<const TBMsgNewOrder&>(*actions[1]);
  EXPECT_EQ(byPrice.OrderPrice, "99.5");
  EXPECT_EQ(byPrice.OrderYield, "75.6605");
}

// A note quoted by margin crosses the market by the price its margin comes to (75.6605 bp is
// 99.5 on this curve; a higher margin is a lower price), never by the margin's own number: read
// as a price, 75.6605 lies below every best bid and offer here, so every offer would be refused
// and every bid pass.
TEST_F(FrnOrderTest, AMarginIsCheckedByThePriceItComesTo) {
  LoadCurve();
  // The three ways a price reaches the checks: CreateNewOrder, ActivateOrder and UpdateOrder. They
  // must agree, so each is tried on both sides of the market.
  enum TKind { kNew, kActivation, kChange };
  // clang-format off
  const struct {
    // The margin of 75.6605 counts as 99.5. A bid therefore passes against an offer of 99.5 or 100
    // and is refused against 99.25; an offer passes against a bid of 99 and is refused against
    // 99.75. In the inverted group the same bid is refused against an offer of 100, because it
    // lies below it.
    const char* name; TKind kind; bool isBid; bool invertedGroup; const char* bid; const char* offer;
    const char* margin; const char* error;
  } rows[] = {
    {"new bid at the offer",            kNew,        true,  false, "98",    "99.5",  "75.6605", ""},
    {"new bid below the offer",         kNew,        true,  false, "98",    "100",   "75.6605", ""},
    {"new bid above the offer",         kNew,        true,  false, "98",    "99.25", "75.6605", "Invalid price - Inverted"},
    {"new offer at the bid",            kNew,        false, false, "99.5",  "101",   "75.6605", ""},
    {"new offer above the bid",         kNew,        false, false, "99",    "101",   "75.6605", ""},
    {"new offer below the bid",         kNew,        false, false, "99.75", "101",   "75.6605", "Invalid price - Inverted"},
    {"inverted group: bid below",       kNew,        true,  true,  "101",   "100",   "75.6605", "Invalid price - Inverted"},
    {"inverted group: offer below",     kNew,        false, true,  "100",   "99",    "75.6605", ""},
    {"activated bid above the offer",   kActivation, true,  false, "98",    "99.25", "75.6605", "Invalid price - Inverted"},
    {"activated offer above the bid",   kActivation, false, false, "99",    "101",   "75.6605", ""},
    {"changed bid below the offer",     kChange,     true,  false, "98",    "100",   "75.6605", ""},
    {"changed bid above the offer",     kChange,     true,  false, "98",    "99.25", "75.6605", "Invalid price - Inverted"},
    {"changed offer above the bid",     kChange,     false, false, "99",    "101",   "75.6605", ""},
    {"changed offer below the bid",     kChange,     false, false, "99.75", "101",   "75.6605", "Invalid price - Inverted"},
    {"a margin that is no number",      kNew,        true,  false, "98",    "100",   "abc",     "Could not calculate price; Invalid Yield abc"},
  };
  // clang-format on
  TMessageBoxScript boxes;
  // Change rows count up from here, clear of the orders already in the market. Each needs a live
  // order of its own, because an accepted change marks the old one as cancelled.
  uint32_t orderId = 200;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    c_.sent.clear();
    // Group 11 is the one with inverted prices; group 10 has no record in the list and counts as
    // normal. It is set in every row, so a row does not inherit the group of the one before.
    c_.GetSecurityDefinitionDList()->FindElem(5)->InstrumentGroupId = row.invertedGroup ? 11 : 10;
    TSecurityMarketView* view = c_.GetSecurityMarketViewDList()->FindElem(5);
    view->BidPriceStr = row.bid;
    view->OfrPriceStr = row.offer;
    std::string error = "stale";
    if (row.kind == kNew) {
      c_.CreateNewOrder(Def(5), row.isBid, false, false, Acct(8), nullptr, row.margin, "10", error,
                        false);
    } else if (row.kind == kActivation) {
      c_.ActivateOrder(Def(5), row.isBid, false, Acct(8), nullptr, row.margin, "10", error, false);
    } else {
      c_.Put(*c_.GetOrderDList(), *LiveOrder(++orderId, 5, row.isBid, 7));
      // The old order is account 7's and the trader is user 6, so the replacement goes to account
      // 8 and the duplicate check does not interfere.
      c_.UpdateOrder(Order(orderId), row.margin, "10", User(6), error, false);
    }
    EXPECT_EQ(error, row.error);
    const auto actions = c_.Actions();
    // For a change this also shows that no cancel went out: the margin is turned into a price and
    // checked before the old order is touched.
    if (*row.error != '\0') {
      EXPECT_TRUE(actions.empty());
      continue;
    }
    // A change is a cancel, then the new order.
    ASSERT_EQ(actions.size(), row.kind == kChange ? 2u : 1u);
    // The last request is the one that carries the price in all three kinds: it is the only one
    // for a new order or an activation, and the second, after the cancel, for a change.
    const TSerializable& request = *actions.back();
    const auto* entered = dynamic_cast<const TBMsgNewOrder*>(&request);
    const auto* activated = dynamic_cast<const TBMsgActivateOrder*>(&request);
    // Exactly one of the two pointers may be set, and it must fit the kind; the conditional
    // expressions below follow whichever it is.
    ASSERT_TRUE(row.kind == kActivation ? activated != nullptr : entered != nullptr);
    EXPECT_EQ(entered ? entered->OrderPrice : activated->OrderPrice, "99.5");
    EXPECT_EQ(entered ? entered->OrderYield : activated->OrderYield, "75.6605");
    EXPECT_EQ(entered ? entered->IsBid : activated->IsBid, row.isBid);
  }
  // Not even a change's replacement refused anything.
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(FrnOrderTest, WithoutACurveANewOrderGoesWithoutItsYieldAndNothingElseGoes) {
  TMessageBoxScript boxes;
  std::string error;
  // For a note entered by price the yield is only extra information, so the order goes out without
  // it. The error is filled although the number is not 0: here the text is a warning, and the
  // number tells that the order was sent.
  const uint32_t number =
      c_.CreateNewOrder(Def(4), true, false, false, Acct(8), nullptr, "99.5", "10", error, true);
  EXPECT_NE(number, 0u);
  EXPECT_EQ(error, "Could not calculate yield; Invalid Curve : USD");
  // An activation is stricter than a new order: the same note at the same price is refused when
  // its yield cannot be worked out, and the message comes without the introduction.
  c_.ActivateOrder(Def(4), true, false, Acct(8), nullptr, "99.5", "10", error, false);
  EXPECT_EQ(error, "Invalid Curve : USD");
  // For a note entered by margin the missing curve leaves no price at all, so neither a new order
  // nor an activation can go.
  c_.CreateNewOrder(Def(5), true, false, false, Acct(8), nullptr, "75", "10", error, false);
  EXPECT_EQ(error, "Could not calculate price; Invalid Curve : USD");
  c_.ActivateOrder(Def(5), true, false, Acct(8), nullptr, "75", "10", error, false);
  EXPECT_EQ(error, "Invalid Curve : USD");
  const auto actions = c_.Actions();
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(dynamic_cast<const TBMsgNewOrder&>(*actions[0]).OrderYield, "");
  // Only the first of the four calls asked for a box; the refusals after it are reported through
  // error alone.
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Text, "Could not calculate yield; Invalid Curve : USD");
}

// Security 5 has no market prices here, so the inversion check has nothing to compare and lets the
// change through to the cancel. Only then does the replacement need the price, and without a curve
// it fails. The old order is gone and nothing has taken its place.
TEST_F(FrnOrderTest, AChangeWhoseReplacementFailsLeavesOnlyTheCancelAndAlwaysSaysWhy) {
  c_.Put(*c_.GetOrderDList(), *LiveOrder(107, 5, true, 7));
  TMessageBoxScript boxes;
  std::string error;
  c_.UpdateOrder(Order(107), "75", "10", User(6), error, false);
  const auto actions = c_.Actions();
  ASSERT_EQ(actions.size(), 1u);
  EXPECT_EQ(dynamic_cast<const TBMsgCancelOrder&>(*actions[0]).OrderId, 107u);
  EXPECT_FALSE(Order(107)->IsLive);
  EXPECT_EQ(error, "Could not calculate price; Invalid Curve : USD");
  // The call passed false for showing errors, and the box appears all the same: once the cancel is
  // out, the user has to learn that no new order followed it.
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Text, error);
}

}  // namespace
