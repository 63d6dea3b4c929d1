// The trading service's rules, driven in the test's own thread against a store it fills: a new
// order checked (market state, rights, the instrument, price and amount, the largest amount,
// duplicate side, crossing) and acknowledged to its sender; the market view's best prices, mirrored
// in an inverted group; a hit or a lift trading with the best opposite order into a deal, trade
// events and a flash; flash answers booked into the deal, expiry declining the open sides, the
// flash deleted after its delay; cancels, activations and check-outs with their rights; history
// rows in the query database; the intervals on the command line. Time moves by hand.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "broker/BrokerRecordsConfirmations.h"
#include "framework/protocol/DListDefs.h"
#include "framework/text/TextConvert.h"
#include "tests/listserver/ChangeRequests.h"
#include "tests/listserver/TestPeer.h"
#include "tests/listserver/market/StoredMarket.h"
#include "tests/testsupport/QueryDatabase.h"
#include "tests/testsupport/TestTimes.h"
#include "tools/listserver/CommandLine.h"
#include "tools/listserver/market/TradingService.h"
#include "tools/listserver/network/LogText.h"

namespace {

// The domain of the store's keys, of KeyOf and of the requests Send builds. They have to agree: a
// request or a change made under another number would concern lists that Find and All do not read.
constexpr uint32_t kMarketDomain = 1;
// Alice and Bob trade for accounts 7 and 8; Carol may not trade; Bert is a broker.
constexpr uint32_t kAlice = 1;
constexpr uint32_t kBob = 2;
constexpr uint32_t kCarol = 3;
// Bert gets default account 0 in the TMarket constructor, so he has no account of his own. What he
// enters, cancels or answers is for somebody else, which is what the broker rows need.
constexpr uint32_t kBert = 4;
constexpr uint32_t kAliceAccount = 7;
constexpr uint32_t kBobAccount = 8;
// "2Y" in group 10; "5Y" is suspended.
constexpr uint32_t kTwoYear = 1;
constexpr uint32_t kFiveYear = 2;
constexpr uint32_t kGroup = 10;

// The same key as TStoredMarket::Key, which is protected. Tests that talk to the change service
// directly, outside the class, build their keys here, so what they add is found again by Find and
// All.
template <class T>
TListKey KeyOf() {
  return TListKey::Wrapped(kMarketDomain, T::kClassId);
}

// The trading service on a market of its own, on a clock the test turns.
class TMarket : public TStoredMarket {
 public:
  // Fills the store with users, accounts, instruments and parameters and builds the service last,
  // on lists that are already there. The options come by value because the constructor sets their
  // clock before handing them on; a clock set by the caller is overwritten.
  explicit TMarket(TTradingOptions options = {})
      : TStoredMarket(kMarketDomain, EncodeDateTime({2026, 1, 5, 10, 0, 0})) {
    // Carol shares Alice's account and differs in CanExecuteTrades, so when she is refused where
    // Alice is accepted, the right to trade is the reason and not the account.
    User(kAlice, "alice", true, false, kAliceAccount);
    User(kBob, "bob", true, false, kBobAccount);
    User(kCarol, "carol", false, false, kAliceAccount);
    User(kBert, "bert", true, true, 0);
    // The short names follow from the ids, "A7" and "A8". The market view's BidAcct is checked
    // against "A7", so a change here shows up there.
    for (const uint32_t id : {kAliceAccount, kBobAccount}) {
      auto account = std::make_unique<TTradingAccount>();
      account->AccountId = id;
      account->ShortName = "A" + std::to_string(id);
      Put(std::move(account));
    }
    Instrument(kTwoYear, "2Y", false);
    Instrument(kFiveYear, "5Y", true);
    // "1" is the open state; the rows of the first test show "0" and "2" refusing orders. The
    // upsize time of "30" is in seconds and sets how long a flash waits for its answers; a test
    // that wants other values calls SetParameter again.
    SetParameter(TTradingService::kMarketState, "1");
    SetParameter(TTradingService::kUpsizeTime, "30");
    // The lambda reads now at each call, so a test that adds to now moves the service's time as
    // well. It holds this, which stays valid because the base class forbids copying and the
    // service is destroyed before the rest of the market.
    options.Clock = [this] { return now; };
    service_ = std::make_unique<TTradingService>(server_, changes_, actions_, std::move(options));
  }

  // Opens the protected change service to tests that add, change or remove records as some other
  // part of the server would, without a trading request.
  TChangeService& Changes() { return changes_; }

  void User(uint32_t id, const std::string& name, bool canTrade, bool isBroker, uint32_t account) {
    auto user = std::make_unique<TUserInfo>();
    user->DLSUserId = id;
    user->UserName = name;
    user->CanExecuteTrades = canTrade;
    user->IsBroker = isBroker;
    user->DefaultAccountId = account;
    Put(std::move(user));
  }
  // Called again with an id that is already there, it changes that instrument: the label test
  // renames "2Y" this way. The group is the same for both instruments, so SetInverted turns the
  // direction of the two together.
  void Instrument(uint32_t id, const std::string& label, bool inactive) {
    auto definition = std::make_unique<TSecurityDefinition>();
    definition->SecurityId = id;
    definition->BoardLabel = label;
    definition->InstrumentGroupId = kGroup;
    definition->Inactive = inactive;
    Put(std::move(definition));
  }
  // Adds the parameter, or changes the one of that name.
  void SetParameter(const std::string& name, const std::string& value) {
    // Ends as the id of the parameter with that name, or else as one past the last id, since All
    // goes in key order. In the constructor the first call finds an empty list and keeps 1; the
    // second passes parameter 1 without a match and gets 2. Finding the held name matters because
    // a second record of the same name would leave it open which value counts.
    uint32_t id = 1;
    for (const TSystemParameter* held : All<TSystemParameter>()) {
      if (SameText(held->Name, name)) {
        id = held->ParameterId;
        break;
      }
      id = held->ParameterId + 1;
    }
    auto parameter = std::make_unique<TSystemParameter>();
    parameter->ParameterId = id;
    parameter->Name = name;
    parameter->Value = value;
    Put(std::move(parameter));
  }
  // Without a call the market has no record for the group at all, and prices run the ordinary way,
  // highest bid and lowest offer first. Putting a record with false must give the same result,
  // which the best-price test covers.
  void SetInverted(bool inverted) {
    auto group = std::make_unique<TExtendedInstrumentGroup>();
    group->GroupId = kGroup;
    group->InvertedPrices = inverted;
    Put(std::move(group));
  }

  // The request as the action service hands it over: from the user's session 10 + user.
  void Send(uint32_t user, const TSerializable& action) {
    // Handle runs in the test's thread, so when Send returns the store, the log and the answers
    // already show the outcome and no test has to wait. The user is the request's sender; the
    // message itself carries its own operator and trader ids, which the callers fill in to match.
    TAppServerActionMsgWrapper request;
    request.DomainId = kMarketDomain;
    request.OriginalClientSessionId = 10 + user;
    request.DLSUserId = user;
    service_->Handle(request, action);
  }
  // A new order as the user's client builds it; the acknowledgement the server answered it
  // with, or nullptr when none came.
  std::unique_ptr<TBMsgNewOrderAck> Enter(uint32_t user, bool isBid, const std::string& price,
                                          const std::string& amount, uint32_t account,
                                          bool counter = false, uint32_t security = kTwoYear) {
    TBMsgNewOrder order;
    order.SecurityId = security;
    order.IsBid = isBid;
    order.IsCounter = counter;
    // Counted up before use, so the first order carries 1. The acknowledgement must bring the same
    // number back, which ties it to this order and not to an earlier one.
    order.TransactionNumber = ++transactions_;
    order.OnBehalfOfAccountId = account;
    order.OperatorDLSUserId = user;
    order.TraderDLSUserId = user;
    order.OrderPrice = price;
    order.OrderAmount = amount;
    // The action list keeps its earlier answers, so a new one is recognised by the count growing.
    // Exactly one more is accepted: no answer and two answers both give nullptr.
    const size_t before = Answers().size();
    Send(user, order);
    std::vector<TAnswer> answers = Answers();
    if (answers.size() != before + 1) return nullptr;
    TAnswer& answer = answers.back();
    // The session derived in Send, 10 + user, must come back as the target. For Bob, user 2, that
    // is 12; an answer to another session would tell the wrong client.
    EXPECT_EQ(answer.TargetSessionId, 10 + user);
    auto* ack = dynamic_cast<TBMsgNewOrderAck*>(answer.Action.get());
    if (ack == nullptr) return nullptr;
    EXPECT_EQ(ack->TransactionNumber, transactions_);
    // Ownership passes from the answer to the returned pointer. Without the release the vector
    // would delete the acknowledgement on return and the caller would hold a dangling pointer.
    // When the cast above fails nothing has been released, and the vector frees the action.
    answer.Action.release();
    return std::unique_ptr<TBMsgNewOrderAck>(ack);
  }
  // The id of the order an accepted entry made.
  uint32_t Rest(uint32_t user, bool isBid, const std::string& price, const std::string& amount,
                uint32_t account) {
    // Takes the last order in key order as the new one, which holds as long as order ids rise. A
    // refused entry is reported as a test failure but does not stop the test: the id returned is
    // then that of an older order, or 0 when there is none.
    const auto ack = Enter(user, isBid, price, amount, account);
    EXPECT_TRUE(ack != nullptr && ack->Success) << (ack ? ack->FailureReason : "no answer");
    return All<TOrder>().empty() ? 0 : All<TOrder>().back()->OrderId;
  }
  // The user is both the sender and the named operator, so the rights checked are those of the one
  // who asks, whoever entered the order.
  void Cancel(uint32_t user, uint32_t orderId) {
    TBMsgCancelOrder cancel;
    cancel.OrderId = orderId;
    cancel.OperatorDLSUserId = user;
    Send(user, cancel);
  }
  // isBuy names the side being answered and says nothing about the user. The two are kept apart so
  // that a test can let a user answer for a side he did not trade, or a broker for either.
  void AnswerFlash(uint32_t user, uint32_t flashId, bool isBuy, const std::string& amount) {
    TBMsgUpdateFlash answer;
    answer.FlashID = flashId;
    answer.IsBuy = isBuy;
    answer.MoreAmount = amount;
    Send(user, answer);
  }

  // One entry of the action list with its action unwrapped. The action belongs to this struct,
  // apart from the wrapper in the store, so Enter can take it out without touching the list.
  struct TAnswer {
    uint32_t TargetSessionId;
    std::unique_ptr<TSerializable> Action;
  };
  // Everything the application server added to the action list, in order.
  std::vector<TAnswer> Answers() const {
    // The action list is a plain list, not one wrapped in a domain, so Find and All cannot reach
    // it. Before the first answer the list may not exist, and the result is then empty. Each call
    // unwraps the whole list afresh.
    std::vector<TAnswer> answers;
    if (const TStoredList* list =
            store_.Find(TListKey::Plain(TAppServerActionMsgWrapper::kClassId))) {
      for (const auto& [key, elem] : list->Elems) {
        const auto& wrapper = static_cast<const TAppServerActionMsgWrapper&>(*elem.Record);
        answers.push_back({wrapper.TargetSessionId, ActionOf(wrapper)});
      }
    }
    return answers;
  }

  TTradingService& Service() { return *service_; }

 private:
  // A member of the derived class, so it is destroyed before the base's store, server, change and
  // action services, on which it was built.
  std::unique_ptr<TTradingService> service_;
  // One count for the whole market, shared by its users, so no two orders of a test carry the same
  // transaction number.
  uint32_t transactions_ = 0;
};

// Each row gets a market of its own, is set up, and enters one order. The accepted rows stand next
// to the refused ones they differ from by one thing, such as an amount of 25 against 26 under a
// largest amount of 25, so that each limit is held from both sides.
TEST(TradingServiceTest, ANewOrderIsCheckedAndAnsweredToItsSender) {
  struct Row {
    const char* name;
    // Set up before the order: a parameter, or standing orders.
    std::function<void(TMarket&)> before;
    uint32_t user;
    bool isBid;
    const char* price;
    const char* amount;
    uint32_t account;
    bool counter;
    uint32_t security;
    const char* refusal;  // empty: accepted
  };
  // Returns the set-up step for a row instead of running it, as the row's market does not exist
  // yet. The inner lambda copies the two pointers; they point to string literals, which outlive
  // the table.
  const auto param = [](const char* name, const char* value) {
    return [=](TMarket& m) { m.SetParameter(name, value); };
  };
  // Like param, but for a standing order of 10. It goes in through Rest, so a set-up order that is
  // itself refused is reported and does not pass for an empty book.
  const auto standing = [](uint32_t user, bool isBid, const char* price, uint32_t account) {
    return [=](TMarket& m) { m.Rest(user, isBid, price, "10", account); };
  };
  const auto nothing = [](TMarket&) {};
  // clang-format off
  const Row rows[] = {
    {"accepted",                    nothing,                                   kAlice, true,  "99.5",  "10", kAliceAccount, false, kTwoYear,  ""},
    {"market closed",               param("Market State", "0"),                kAlice, true,  "99.5",  "10", kAliceAccount, false, kTwoYear,  "The market is not open"},
    {"market held",                 param("market state", "2"),                kAlice, true,  "99.5",  "10", kAliceAccount, false, kTwoYear,  "The market is not open"},
    {"market open, in hexadecimal", param("Market State", "0x1"),              kAlice, true,  "99.5",  "10", kAliceAccount, false, kTwoYear,  ""},
    {"market open, hex after $",    param("Market State", "$1"),               kAlice, true,  "99.5",  "10", kAliceAccount, false, kTwoYear,  ""},
    {"no rights",                   nothing,                                   kCarol, true,  "99.5",  "10", kAliceAccount, false, kTwoYear,  "You may not execute trades"},
    {"no user record",              nothing,                                   99,     true,  "99.5",  "10", kAliceAccount, false, kTwoYear,  "You may not execute trades"},
    {"unknown instrument",          nothing,                                   kAlice, true,  "99.5",  "10", kAliceAccount, false, 77,        "Unknown security"},
    {"suspended instrument",        nothing,                                   kAlice, true,  "99.5",  "10", kAliceAccount, false, kFiveYear, "Unknown security"},
    {"price no number",             nothing,                                   kAlice, true,  "99,5",  "10", kAliceAccount, false, kTwoYear,  "Invalid price"},
    {"amount no number",            nothing,                                   kAlice, true,  "99.5",  "ten",kAliceAccount, false, kTwoYear,  "Invalid amount"},
    {"amount zero",                 nothing,                                   kAlice, true,  "99.5",  "0",  kAliceAccount, false, kTwoYear,  "Invalid amount"},
    {"above the largest amount",    param("Max Order Amount", "25"),           kAlice, true,  "99.5",  "26", kAliceAccount, false, kTwoYear,  "Orders above 25 are not accepted"},
    {"at the largest amount",       param("max order amount", "25"),           kAlice, true,  "99.5",  "25", kAliceAccount, false, kTwoYear,  ""},
    {"second bid of the account",   standing(kAlice, true, "99", kAliceAccount),  kAlice, true,  "99.5", "10", kAliceAccount, false, kTwoYear, "A Bid already exists for 2Y"},
    {"second offer of the account", standing(kAlice, false, "101", kAliceAccount), kAlice, false, "100.5", "10", kAliceAccount, false, kTwoYear, "An Offer already exists for 2Y"},
    {"second bid by a broker",      standing(kAlice, true, "99", kAliceAccount),  kBert,  true,  "99.5", "10", kAliceAccount, false, kTwoYear, "A Bid already exists for 2Y"},
    {"bid of another account",      standing(kAlice, true, "99", kAliceAccount),  kBob,   true,  "99.5", "10", kBobAccount,   false, kTwoYear, ""},
    {"second bid, locked allowed",  [](TMarket& m) { m.SetParameter("Allow Locked", "TRUE"); m.Rest(kAlice, true, "99", "10", kAliceAccount); },
                                                                               kAlice, true,  "99.5",  "10", kAliceAccount, false, kTwoYear,  ""},
    {"bid crossing the offer",      standing(kBob, false, "100", kBobAccount), kAlice, true,  "100.25","10", kAliceAccount, false, kTwoYear,  "Invalid price - Inverted"},
    {"bid meeting the offer",       standing(kBob, false, "100", kBobAccount), kAlice, true,  "100",   "10", kAliceAccount, false, kTwoYear,  ""},
    {"offer crossing the bid",      standing(kBob, true, "100", kBobAccount),  kAlice, false, "99.75", "10", kAliceAccount, false, kTwoYear,  "Invalid price - Inverted"},
    {"lift of the offer",           standing(kBob, false, "100", kBobAccount), kAlice, true,  "100",   "10", kAliceAccount, true,  kTwoYear,  ""},
    {"lift while holding a bid",    [](TMarket& m) { m.Rest(kAlice, true, "99", "10", kAliceAccount); m.Rest(kBob, false, "100", "10", kBobAccount); },
                                                                               kAlice, true,  "100",   "10", kAliceAccount, true,  kTwoYear,  ""},
    {"lift with no offer",          standing(kBob, true, "99", kBobAccount),   kAlice, true,  "100",   "10", kAliceAccount, true,  kTwoYear,  "No Offer to lift for 2Y"},
    {"hit with no bid",             nothing,                                   kAlice, false, "99",    "10", kAliceAccount, true,  kTwoYear,  "No Bid to hit for 2Y"},
    {"lift of the own offer",       standing(kAlice, false, "100", kAliceAccount), kAlice, true, "100", "10", kAliceAccount, true,  kTwoYear,  "No Offer to lift for 2Y"},
    {"lift below the offer",        standing(kBob, false, "100", kBobAccount), kAlice, true,  "99.75", "10", kAliceAccount, true,  kTwoYear,  "No Offer to lift for 2Y"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TMarket market;
    row.before(market);
    // Counted after the set-up, so standing orders and their events are not taken for effects of
    // the order under test.
    const size_t ordersBefore = market.All<TOrder>().size();
    const size_t eventsBefore = market.All<TTradeEvent>().size();
    const auto ack = market.Enter(row.user, row.isBid, row.price, row.amount, row.account,
                                  row.counter, row.security);
    // A refusal is answered just like an acceptance. Rows that break a rule must still give an
    // acknowledgement, because the client waits for the one with its transaction number.
    ASSERT_NE(ack, nullptr);
    EXPECT_EQ(ack->Success, std::string(row.refusal).empty());
    EXPECT_EQ(ack->FailureReason, row.refusal);
    if (!ack->Success) {
      // Nothing changes for a refused order.
      EXPECT_EQ(market.All<TOrder>().size(), ordersBefore);
      EXPECT_EQ(market.All<TTradeEvent>().size(), eventsBefore);
      // The log must carry the same words the sender gets, so the reason can be found on the
      // server as well.
      EXPECT_NE(market.Log().find(std::string("refused: ") + row.refusal), std::string::npos);
      continue;
    }
    ASSERT_EQ(market.All<TOrder>().size(), ordersBefore + 1);
    // The newest order is the last in key order. A hit or a lift is kept as an order too, so the
    // list grows by one for those rows as well.
    const TOrder& order = *market.All<TOrder>().back();
    EXPECT_EQ(order.SecurityId, row.security);
    EXPECT_EQ(order.IsBid, row.isBid);
    // Price and amount are compared as text: the order keeps the characters the client sent, with
    // no rounding or reformatting through a number.
    EXPECT_EQ(order.OrderPrice, row.price);
    EXPECT_EQ(order.OrderInitialAmount, row.amount);
    EXPECT_EQ(order.OnBehalfOfAccountId, row.account);
    EXPECT_EQ(order.OperatorDLSUserId, row.user);
    EXPECT_EQ(order.OriginatingSessionId, 10 + row.user);
    EXPECT_EQ(order.SubmitTime, market.now);
    // A hit or a lift never stands in the book.
    EXPECT_EQ(order.IsLive, !row.counter);
  }
}

// Follows one accepted bid through the three places it must appear, the order list, the market
// view and the trade events, then lets a better bid of another account take its place at the top.
TEST(TradingServiceTest, AnEnteredOrderShowsInTheMarketViewAndAsAnEvent) {
  TMarket market;
  const uint32_t bid = market.Rest(kAlice, true, "99.5", "10", kAliceAccount);
  const TOrder* order = market.Find<TOrder>(bid);
  ASSERT_NE(order, nullptr);
  EXPECT_TRUE(order->IsLive);
  EXPECT_EQ(order->OrderCurrentAmount, "10");
  // The set-up puts no market view, only the instrument's definition. The view found under the
  // security's id is the service's own work, including the label it took from the definition.
  const TSecurityMarketView* view = market.Find<TSecurityMarketView>(kTwoYear);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->BoardLabel, "2Y");
  EXPECT_EQ(view->BidPriceStr, "99.5");
  EXPECT_EQ(view->BidSizeStr, "10");
  EXPECT_EQ(view->BidSize, 10);
  EXPECT_EQ(view->BidAcctID, kAliceAccount);
  EXPECT_EQ(view->BidAcct, "A7");
  EXPECT_EQ(view->OfrPriceStr, "");
  ASSERT_EQ(market.All<TTradeEvent>().size(), 1u);
  const TTradeEvent& event = *market.All<TTradeEvent>()[0];
  EXPECT_TRUE(event.BidOffer);
  EXPECT_TRUE(event.IsNew);
  EXPECT_EQ(event.OrderId, bid);
  EXPECT_EQ(event.Price, "99.5");
  EXPECT_EQ(event.Amount, "10");
  EXPECT_EQ(event.TraderDLSUserId, kAlice);
  EXPECT_EQ(event.EventTime, market.now);
  // Nobody stood at the top before, so nobody is bettered. The field is filled for the next bid,
  // at 99.75, which pushes Alice's 99.5 from the top.
  EXPECT_EQ(event.BetteredTraderDLSUserId, 0u);
  // A better bid of Bob's betters Alice's.
  market.Rest(kBob, true, "99.75", "5", kBobAccount);
  EXPECT_EQ(market.All<TTradeEvent>().back()->BetteredTraderDLSUserId, kAlice);
  EXPECT_EQ(market.Find<TSecurityMarketView>(kTwoYear)->BidPriceStr, "99.75");
  EXPECT_EQ(market.Find<TSecurityMarketView>(kTwoYear)->BidAcctID, kBobAccount);
}

// The same steps run for an ordinary group, an inverted one and two bids of equal price. In each
// row the best bid is neither the first nor the last entered, so a view that simply showed either
// of those would fail.
TEST(TradingServiceTest, TheBestPricesFollowTheGroupsDirection) {
  struct Row {
    const char* name;
    bool inverted;
    std::vector<const char*> bids;
    std::vector<const char*> offers;
    const char* bestBid;
    uint32_t bestBidAccount;
    const char* bestOffer;
    // After the best bid is cancelled.
    const char* nextBid;
  };
  // Orders alternate between Alice's and Bob's accounts, Alice's first; Allow Locked lets one
  // account hold several.
  // clang-format off
  const Row rows[] = {
    {"highest bid, lowest offer",   false, {"99", "101", "100"},   {"103", "102"}, "101",   kBobAccount,   "102", "100"},
    {"inverted: lowest bid",        true,  {"101", "99", "100"},   {"97", "98"},   "99",    kBobAccount,   "98",  "100"},
    {"equal bids: the earlier",     false, {"99", "100", "100.0"}, {"101"},        "100",   kBobAccount,   "101", "100.0"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TMarket market;
    // Set before the first order, as the direction decides which orders cross: in the inverted row
    // the bids of 99 to 101 stand above the offers of 97 and 98, which an ordinary group would
    // refuse.
    market.SetInverted(row.inverted);
    market.SetParameter("Allow Locked", "1");
    std::vector<uint32_t> bidIds;
    for (size_t i = 0; i < row.bids.size(); ++i) {
      // Even places are Alice's and odd ones Bob's. With bids of 99, 101 and 100 the best, 101, is
      // at place 1 and so Bob's, which is the account the row expects.
      const bool alice = i % 2 == 0;
      bidIds.push_back(market.Rest(alice ? kAlice : kBob, true, row.bids[i], "10",
                                   alice ? kAliceAccount : kBobAccount));
    }
    for (size_t i = 0; i < row.offers.size(); ++i) {
      const bool alice = i % 2 == 0;
      market.Rest(alice ? kAlice : kBob, false, row.offers[i], "5",
                  alice ? kAliceAccount : kBobAccount);
    }
    const TSecurityMarketView* view = market.Find<TSecurityMarketView>(kTwoYear);
    ASSERT_NE(view, nullptr);
    // The text of the price tells equal bids apart. In the last row Bob's "100" and Alice's
    // "100.0" have the same value; the view must show "100" because it came first, and "100.0"
    // after that one is cancelled.
    EXPECT_EQ(view->BidPriceStr, row.bestBid);
    EXPECT_EQ(view->BidAcctID, row.bestBidAccount);
    EXPECT_EQ(view->OfrPriceStr, row.bestOffer);
    EXPECT_EQ(view->OfrSizeStr, "5");
    // The best bid's cancel shows the next and leaves the cancelled one as the last bid.
    const TOrder* best = nullptr;
    for (const uint32_t id : bidIds) {
      const TOrder* order = market.Find<TOrder>(id);
      // Looks for the order by the text of its price and by its account, so "100.0" is not
      // mistaken for "100".
      if (order->OrderPrice == row.bestBid && order->OnBehalfOfAccountId == row.bestBidAccount) {
        best = order;
      }
    }
    ASSERT_NE(best, nullptr);
    // Bert cancels because a broker may withdraw anybody's order; the row then need not know whose
    // the best bid is. The view is looked up again afterwards, since a change can put a new record
    // in the old one's place.
    market.Cancel(kBert, best->OrderId);
    view = market.Find<TSecurityMarketView>(kTwoYear);
    EXPECT_EQ(view->BidPriceStr, row.nextBid);
    EXPECT_EQ(view->LastBidPrice, row.bestBid);
    EXPECT_EQ(view->LastBidDate, market.now);
  }
}

// In an inverted group a lower price is better for a bid and a higher one for an offer, so each
// comparison turns round. The rows take one price on either side of the limit: against the offer
// at 99, a bid of 98.5 crosses and one of 99.5 stands.
TEST(TradingServiceTest, AnInvertedGroupMirrorsTheCrossingAndTheCounterChecks) {
  struct Row {
    const char* name;
    bool isBid;
    const char* price;
    bool counter;
    const char* refusal;
  };
  // Bob's bid at 100 and offer at 99: inverted, neither crosses the other.
  // clang-format off
  const Row rows[] = {
    {"bid below the offer crosses",  true,  "98.5",  false, "Invalid price - Inverted"},
    {"bid above the offer stands",   true,  "99.5",  false, ""},
    {"offer above the bid crosses",  false, "100.5", false, "Invalid price - Inverted"},
    {"lift at a higher price fails", true,  "99.5",  true,  "No Offer to lift for 2Y"},
    {"lift at a lower price trades", true,  "98",    true,  ""},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TMarket market;
    market.SetInverted(true);
    // In an ordinary group the second of these two orders would be refused, since a bid at 100
    // lies above an offer at 99. Rest reports a failure if the direction of the group is not taken
    // into account.
    market.Rest(kBob, true, "100", "10", kBobAccount);
    market.Rest(kBob, false, "99", "10", kBobAccount);
    const auto ack = market.Enter(kAlice, row.isBid, row.price, "10", kAliceAccount, row.counter);
    ASSERT_NE(ack, nullptr);
    EXPECT_EQ(ack->FailureReason, row.refusal);
    if (row.counter && ack->Success) {
      // The lift was willing to go to 98, yet the deal is made at 99, the price of the order that
      // stood in the book.
      ASSERT_EQ(market.All<TMatchedDealRecord>().size(), 1u);
      EXPECT_EQ(market.All<TMatchedDealRecord>()[0]->Rate, "99");
    }
  }
}

// One hit or lift is checked in all its traces: both orders, the deal, its event, the market view
// and the flash. The roles swap between the two cases, so buyer, seller and maker are derived from
// row.lift at each check.
TEST(TradingServiceTest, AHitOrALiftTradesWithTheBestOpposingOrder) {
  struct Row {
    const char* name;
    bool lift;
    const char* amount;
    const char* traded;
    bool targetLive;
    const char* targetLeft;
    bool aggressorCut;
  };
  // Bob's orders of 10: bids at 99 and 99.25, offers at 100.5 and 100.25; Alice hits or lifts
  // the best of them at its price.
  // clang-format off
  const Row rows[] = {
    {"lift all of it",     true,  "10", "10", false, "0",  false},
    {"lift part of it",    true,  "4",  "4",  true,  "6",  false},
    {"lift more than it",  true,  "15", "10", false, "0",  true},
    {"hit all of it",      false, "10", "10", false, "0",  false},
    {"hit part of it",     false, "2.5","2.5",true,  "7.5",false},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TMarket market;
    // Bob needs two bids and two offers on one account, which the check for a second order on the
    // same side would otherwise refuse.
    market.SetParameter("Allow Locked", "TRUE");
    // Neither the orders nor the hit name a currency or a deal type. The deal must take both from
    // these parameters, as 3 and 2.
    market.SetParameter("Default Currency", "3");
    market.SetParameter("Default Deal Type", "2");
    market.Rest(kBob, true, "99", "10", kBobAccount);
    const uint32_t bestBid = market.Rest(kBob, true, "99.25", "10", kBobAccount);
    market.Rest(kBob, false, "100.5", "10", kBobAccount);
    const uint32_t bestOffer = market.Rest(kBob, false, "100.25", "10", kBobAccount);
    // The better order of each pair is entered second, so trading with the oldest order and not
    // the best one would give another target id and another price.
    const uint32_t targetId = row.lift ? bestOffer : bestBid;
    const char* price = row.lift ? "100.25" : "99.25";
    const auto ack = market.Enter(kAlice, row.lift, price, row.amount, kAliceAccount, true);
    ASSERT_TRUE(ack != nullptr && ack->Success) << (ack ? ack->FailureReason : "no answer");

    // The hit or lift has the highest order id, because it was entered last. It is kept with what
    // it traded but is not live.
    const TOrder& aggressor = *market.All<TOrder>().back();
    EXPECT_FALSE(aggressor.IsLive);
    EXPECT_EQ(aggressor.OrderCompletedAmount, row.traded);
    EXPECT_EQ(aggressor.OrderCurrentAmount, "0");
    // What a hit or a lift cannot trade does not stay in the book. A lift of 15 against an offer
    // of 10 trades 10; the other 5 are dropped, so the current amount is "0" and the order is
    // marked cancelled. With 4 or 10 nothing is left over and the mark stays off.
    EXPECT_EQ(aggressor.WasCanceled, row.aggressorCut);
    const TOrder& target = *market.Find<TOrder>(targetId);
    EXPECT_EQ(target.IsLive, row.targetLive);
    // The standing order keeps the rest: 10 less 4 leaves "6", 10 less 2.5 leaves "7.5". At "0" it
    // is no longer live.
    EXPECT_EQ(target.OrderCurrentAmount, row.targetLeft);
    EXPECT_EQ(target.OrderCompletedAmount, row.traded);

    ASSERT_EQ(market.All<TMatchedDealRecord>().size(), 1u);
    const TMatchedDealRecord& deal = *market.All<TMatchedDealRecord>()[0];
    EXPECT_EQ(deal.Rate, price);
    EXPECT_EQ(deal.Amount, row.traded);
    EXPECT_EQ(deal.SecurityId, kTwoYear);
    EXPECT_EQ(deal.DealTime, market.now);
    EXPECT_EQ(deal.BuyerOrderId, row.lift ? aggressor.OrderId : targetId);
    EXPECT_EQ(deal.SellerOrderId, row.lift ? targetId : aggressor.OrderId);
    EXPECT_EQ(deal.BuyerUserId, row.lift ? kAlice : kBob);
    EXPECT_EQ(deal.SellerUserId, row.lift ? kBob : kAlice);
    EXPECT_EQ(deal.BuyerAccountId, row.lift ? kAliceAccount : kBobAccount);
    EXPECT_EQ(deal.SellerAccountId, row.lift ? kBobAccount : kAliceAccount);
    // The maker is the one whose order stood in the book: the seller for a lift, the buyer for a
    // hit.
    EXPECT_EQ(deal.IsSellerMaker, row.lift);
    EXPECT_EQ(deal.AmountCcyID, 3u);
    EXPECT_EQ(deal.DealTypeID, 2u);

    const TTradeEvent& event = *market.All<TTradeEvent>().back();
    EXPECT_TRUE(event.BuySell);
    EXPECT_TRUE(event.IsNew);
    EXPECT_EQ(event.DealRecordId, deal.DealRecordId);
    // The event's side is that of the standing order, so it is a bid for a hit and an offer for a
    // lift. The flash's IsBuy below goes by the aggressor and has the opposite value.
    EXPECT_EQ(event.IsBid, !row.lift);
    EXPECT_EQ(event.Amount, row.traded);
    EXPECT_EQ(event.BuyerTraderDLSUserId, deal.BuyerUserId);
    EXPECT_EQ(event.SellerTraderDLSUserId, deal.SellerUserId);

    const TSecurityMarketView& view = *market.Find<TSecurityMarketView>(kTwoYear);
    EXPECT_EQ(view.LastTradePrice, price);
    EXPECT_EQ(view.LastTradeDate, market.now);
    // After a partial trade the same order is still the best, at 100.25 or 99.25. Once it is used
    // up the next one moves to the top, at 100.5 or 99.
    const char* nextBest =
        row.lift ? (row.targetLive ? "100.25" : "100.5") : (row.targetLive ? "99.25" : "99");
    EXPECT_EQ(row.lift ? view.OfrPriceStr : view.BidPriceStr, nextBest);

    ASSERT_EQ(market.All<TFlash>().size(), 1u);
    const TFlash& flash = *market.All<TFlash>()[0];
    EXPECT_TRUE(flash.IsActive);
    EXPECT_TRUE(flash.BuyActive);
    EXPECT_TRUE(flash.SellActive);
    EXPECT_EQ(flash.IsBuy, row.lift);
    EXPECT_EQ(flash.Price, price);
    EXPECT_EQ(flash.Amount, row.traded);
    EXPECT_EQ(flash.BuyOperatorDLSUserId, row.lift ? kAlice : kBob);
    EXPECT_EQ(flash.SellOperatorDLSUserId, row.lift ? kBob : kAlice);
    EXPECT_EQ(flash.StartFlash, market.now);
    // The 30 seconds come from the upsize time set in the constructor. Times are day numbers in a
    // double, so the sum is compared with a tolerance: 1e-9 of a day is less than a tenth of a
    // millisecond.
    EXPECT_NEAR(flash.FlashExpireTime, market.now + 30 * kOneSecond, 1e-9);
  }
}

// A market where Alice lifted Bob's offer of 10 at 100: flash 1 of deal 1.
struct TLifted {
  // Starts from a new market, which is why the tests can name the flash and the deal by the id 1.
  // Both sides of the flash are still open when the constructor ends, Alice's for the buy and
  // Bob's for the sell.
  TLifted() : market(Options()) {
    market.Rest(kBob, false, "100", "10", kBobAccount);
    const auto ack = market.Enter(kAlice, true, "100", "10", kAliceAccount, true);
    EXPECT_TRUE(ack != nullptr && ack->Success);
  }
  static TTradingOptions Options() {
    TTradingOptions options;
    // Two seconds in place of the default three. The tests step their clock around this value, so
    // they have to change with it.
    options.FlashDeleteDelay = std::chrono::milliseconds(2000);
    return options;
  }
  // Looks the flash up anew each time, and gives nullptr once it has been deleted. Tests call it
  // again after an answer or a scan and do not keep an older pointer.
  const TFlash* Flash() const { return market.Find<TFlash>(1); }
  // Dereferences without a check: the constructor has made deal 1, and none of the tests on this
  // struct removes it.
  const TMatchedDealRecord& Deal() const { return *market.Find<TMatchedDealRecord>(1); }
  TMarket market;
};

// Bob answers first and Alice second, so the deal can be seen unchanged while one side is open and
// booked when the second closes. With 20 and 15 both are willing to trade 15, so the deal goes to
// 15; when one side declines, the other's 25 counts for nothing and the deal stays at 10.
TEST(TradingServiceTest, BothAnswersBookTheUpsizeIntoTheDeal) {
  struct Row {
    const char* name;
    const char* buy;
    const char* sell;
    const char* dealAmount;
  };
  // MoreAmount is the total a side will trade; empty declines.
  // clang-format off
  const Row rows[] = {
    {"both more, the smaller", "20", "15", "15"},
    {"both the same",          "30", "30", "30"},
    {"buyer declines",         "",   "25", "10"},
    {"both decline",           "",   "",   "10"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TLifted lifted;
    lifted.market.AnswerFlash(kBob, 1, false, row.sell);
    const TFlash* flash = lifted.Flash();
    ASSERT_NE(flash, nullptr);
    EXPECT_TRUE(flash->IsActive);
    EXPECT_TRUE(flash->BuyActive);
    EXPECT_FALSE(flash->SellActive);
    EXPECT_EQ(flash->NewSellAmount, row.sell);
    // One answer books nothing, whatever its amount; the deal waits for the other side.
    EXPECT_EQ(lifted.Deal().Amount, "10");

    lifted.market.AnswerFlash(kAlice, 1, true, row.buy);
    flash = lifted.Flash();
    EXPECT_FALSE(flash->IsActive);
    EXPECT_FALSE(flash->BuyActive);
    EXPECT_EQ(flash->NewBuyAmount, row.buy);
    EXPECT_EQ(lifted.Deal().Amount, row.dealAmount);
    // The event comes even when the amount did not change, so clients learn from it that the flash
    // is over and not just that the deal grew.
    const TTradeEvent& complete = *lifted.market.All<TTradeEvent>().back();
    EXPECT_TRUE(complete.BuySell);
    EXPECT_TRUE(complete.IsUpdate);
    EXPECT_EQ(complete.DealRecordId, 1u);
    EXPECT_EQ(complete.Amount, row.dealAmount);

    // The booked flash stays for its delay, then goes.
    lifted.market.now += 1.999 * kOneSecond;
    lifted.market.Service().ScanFlashes();
    EXPECT_NE(lifted.Flash(), nullptr);
    lifted.market.now += 0.002 * kOneSecond;
    lifted.market.Service().ScanFlashes();
    EXPECT_EQ(lifted.Flash(), nullptr);
    EXPECT_NE(lifted.market.Log().find("trading: flash 1 deleted"), std::string::npos);
  }
}

// Each row sends one answer that must have no effect. An unusable amount does not count as
// declining: the side stays open and can still be answered properly.
TEST(TradingServiceTest, AnAnswerIsIgnoredUnlessItsSideIsOpenAndItsOwn) {
  struct Row {
    const char* name;
    uint32_t user;
    uint32_t flashId;
    bool isBuy;
    const char* amount;
    const char* reason;
  };
  // Bob has answered for the sell side already.
  // clang-format off
  const Row rows[] = {
    {"no such flash",         kAlice, 9, true,  "20", "no such flash"},
    {"side answered already", kBob,   1, false, "20", "that side has answered"},
    {"another user's side",   kBob,   1, true,  "20", "user 2 does not trade that side"},
    {"not above the amount",  kAlice, 1, true,  "10", "\"10\" is not above the traded amount"},
    {"no number",             kAlice, 1, true,  "2O", "\"2O\" is not above the traded amount"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TLifted lifted;
    // Closes the sell side first, which gives the second row its case and leaves the buy side as
    // the one open side to watch. The amounts in the last two rows fail for different causes: "10"
    // equals the traded amount, and "2O" ends in a letter.
    lifted.market.AnswerFlash(kBob, 1, false, "20");
    lifted.market.AnswerFlash(row.user, row.flashId, row.isBuy, row.amount);
    EXPECT_TRUE(lifted.Flash()->BuyActive);
    EXPECT_EQ(lifted.Flash()->NewSellAmount, "20");
    EXPECT_NE(lifted.market.Log().find(std::string("ignored: ") + row.reason), std::string::npos)
        << lifted.market.Log();
  }
  // A broker answers for either side.
  TLifted lifted;
  // Bert took no part in the deal, so here it is his being a broker that lets him close Alice's
  // side. Bob, a trader, is refused for the same side in the rows above.
  lifted.market.AnswerFlash(kBert, 1, true, "20");
  EXPECT_FALSE(lifted.Flash()->BuyActive);
}

// One side has answered and the other lets the time run out. The scan must close the open side as
// declined, keep the answer already given, and book the flash as if both had answered.
TEST(TradingServiceTest, ExpiryDeclinesTheOpenSidesAndBooksTheFlash) {
  TLifted lifted;
  // Alice's 25 is kept in the flash but does not reach the deal: the expired side counts as
  // declined, so the amount stays at 10.
  lifted.market.AnswerFlash(kAlice, 1, true, "25");
  // Not before the upsize time.
  lifted.market.now += 29.9 * kOneSecond;
  lifted.market.Service().ScanFlashes();
  EXPECT_TRUE(lifted.Flash()->IsActive);
  // Brings the clock from 29.9 to 30.1 seconds, past the upsize time of 30. As with the deletion,
  // the expiry takes effect when the flashes are scanned.
  lifted.market.now += 0.2 * kOneSecond;
  lifted.market.Service().ScanFlashes();
  const TFlash* flash = lifted.Flash();
  ASSERT_NE(flash, nullptr);
  EXPECT_FALSE(flash->IsActive);
  EXPECT_FALSE(flash->SellActive);
  EXPECT_EQ(flash->NewBuyAmount, "25");
  EXPECT_EQ(flash->NewSellAmount, "");
  EXPECT_EQ(lifted.Deal().Amount, "10");
  EXPECT_NE(lifted.market.Log().find("trading: flash 1 expired"), std::string::npos);
  // The late answer of the seller's prompt changes nothing.
  lifted.market.AnswerFlash(kBob, 1, false, "");
  EXPECT_NE(lifted.market.Log().find("ignored: that side has answered"), std::string::npos);
  // The flash now has to wait out its delay of 2 seconds like one that was answered; the late
  // answer neither reopened it nor removed it.
  lifted.market.now += 2 * kOneSecond;
  lifted.market.Service().ScanFlashes();
  EXPECT_EQ(lifted.Flash(), nullptr);
}

// With an upsize time of 0 there is no span in which to answer. The flash is still made, so
// clients see the trade, but with both sides closed and an expiry time of 0, which here means
// none.
TEST(TradingServiceTest, WithoutAnUpsizeTimeTheFlashIsBookedAtOnce) {
  TMarket market;
  market.SetParameter("Upsize Time", "0");
  market.Rest(kBob, true, "99", "10", kBobAccount);
  ASSERT_TRUE(market.Enter(kAlice, false, "99", "10", kAliceAccount, true)->Success);
  const TFlash* flash = market.Find<TFlash>(1);
  ASSERT_NE(flash, nullptr);
  EXPECT_EQ(flash->FlashExpireTime, 0.0);
  EXPECT_FALSE(flash->IsActive);
  EXPECT_FALSE(flash->BuyActive);
  EXPECT_FALSE(flash->SellActive);
  // The same completing event as after two answers, so a client need not treat this case apart.
  EXPECT_TRUE(market.All<TTradeEvent>().back()->IsUpdate);
  // This market uses the default options, so the delay is the 3 seconds that the command line test
  // also expects, and not the 2 of TLifted.
  market.now += 3 * kOneSecond;
  market.Service().ScanFlashes();
  EXPECT_EQ(market.Find<TFlash>(1), nullptr);
}

// Who may cancel depends on the user's rights and not only on the account: Carol has Alice's
// account and is refused, Bert has none and is accepted. A closed market stops new orders but not
// the withdrawal of old ones.
TEST(TradingServiceTest, ACancelNeedsALiveOrderAndTheRightToWithdrawIt) {
  struct Row {
    const char* name;
    uint32_t user;
    bool marketOpen;
    bool cancelledBefore;
    const char* refusal;  // empty: cancelled
  };
  // Alice's bid; Carol shares her account but may not trade.
  // clang-format off
  const Row rows[] = {
    {"by its trader",            kAlice, true,  false, ""},
    {"by a broker",              kBert,  true,  false, ""},
    {"with the market closed",   kAlice, false, false, ""},
    {"by another trader",        kBob,   true,  false, "user 2 may not cancel it"},
    {"by a user without rights", kCarol, true,  false, "user 3 may not cancel it"},
    {"twice",                    kAlice, true,  true,  "the order is not live"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TMarket market;
    const uint32_t bid = market.Rest(kAlice, true, "99.5", "10", kAliceAccount);
    if (row.cancelledBefore) market.Cancel(kAlice, bid);
    if (!row.marketOpen) market.SetParameter("Market State", "0");
    // Counted after the set-up, so in the "twice" row the event of the first cancel is already
    // included and a second one would show.
    const size_t events = market.All<TTradeEvent>().size();
    // Moves the clock off the time of entry; otherwise a cancel time copied from the submit time
    // would pass.
    market.now += kOneSecond;
    market.Cancel(row.user, bid);
    const TOrder& order = *market.Find<TOrder>(bid);
    if (*row.refusal != '\0') {
      // A cancel's refusal is looked for in the log, and the number of events must stay as it was,
      // so other clients hear nothing of the attempt.
      EXPECT_NE(market.Log().find(std::string("refused: ") + row.refusal), std::string::npos);
      EXPECT_EQ(market.All<TTradeEvent>().size(), events);
      continue;
    }
    EXPECT_FALSE(order.IsLive);
    EXPECT_TRUE(order.WasCanceled);
    EXPECT_EQ(order.CancelTime, market.now);
    // The amount that was open stays on the cancelled order. That sets it apart from one that was
    // traded in full, whose current amount is "0".
    EXPECT_EQ(order.OrderCurrentAmount, "10");
    const TSecurityMarketView& view = *market.Find<TSecurityMarketView>(kTwoYear);
    // It was the one bid in the book, so price, size and account are emptied together, and the
    // price moves on to LastBidPrice.
    EXPECT_EQ(view.BidPriceStr, "");
    EXPECT_EQ(view.BidSizeStr, "");
    EXPECT_EQ(view.BidAcctID, 0u);
    EXPECT_EQ(view.LastBidPrice, "99.5");
    const TTradeEvent& event = *market.All<TTradeEvent>().back();
    EXPECT_TRUE(event.IsCancel);
    EXPECT_EQ(event.OrderId, bid);
    // The event names the one who cancelled. In Bert's row that is the broker, not Alice, whose
    // order it was.
    EXPECT_EQ(event.OperatorDLSUserId, row.user);
  }
}

// An activation goes through the same checks as a new order but is not acknowledged. The duplicate
// bid shows it: the refusal reaches the log, and the action list does not grow.
TEST(TradingServiceTest, AnActivationEntersAnOrderWithoutAnAnswer) {
  struct Row {
    const char* name;
    bool standingBid;
    bool accepted;
  };
  // clang-format off
  const Row rows[] = {
    {"activated",                   false, true},
    {"refused: a bid stands",       true,  false},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TMarket market;
    if (row.standingBid) market.Rest(kAlice, true, "99", "10", kAliceAccount);
    // Taken after the set-up, because a standing bid entered through Rest has already been
    // acknowledged once.
    const size_t answers = market.Answers().size();
    const size_t orders = market.All<TOrder>().size();
    TBMsgActivateOrder activation;
    activation.SecurityId = kTwoYear;
    activation.IsBid = true;
    activation.OnBehalfOfAccountId = kAliceAccount;
    activation.TraderDLSUserId = kAlice;
    activation.OrderPrice = "99.5";
    activation.OrderAmount = "5";
    market.Send(kAlice, activation);
    EXPECT_EQ(market.Answers().size(), answers);
    EXPECT_EQ(market.All<TOrder>().size(), orders + (row.accepted ? 1 : 0));
    if (row.accepted) {
      EXPECT_TRUE(market.All<TOrder>().back()->IsLive);
      EXPECT_TRUE(market.All<TTradeEvent>().back()->IsActivated);
      EXPECT_EQ(market.Find<TSecurityMarketView>(kTwoYear)->BidSizeStr, "5");
    } else {
      EXPECT_NE(market.Log().find("refused: A Bid already exists for 2Y"), std::string::npos);
    }
  }
}

// An instrument's label is a client's text: the lines of entries, refusals and trades that name
// it write it escaped and cut, so that its quotes, a right-to-left override and a byte order mark
// reach the log as \xNN and a label of thousands of bytes as its first 200 and its length.
TEST(TradingServiceTest, TheLinesThatNameAnInstrumentWriteItsLabelEscapedAndCut) {
  // The literal is split before "5Y" on purpose. A hexadecimal escape takes in every hexadecimal
  // digit that follows, so without the split the 5 would be read as part of \xae.
  const std::string label =
      "2Y\" \\ \xe2\x80\xae"
      "5Y \xef\xbb\xbf" +
      std::string(3000, 'L');
  // The expected text comes from the server's own ClientText, so this test checks that the lines
  // use it. The three searches at the end check its effect on their own, by looking for the raw
  // bytes and for too long a run of the letter.
  const std::string logged = ClientText(label);
  TMarket market;
  market.Instrument(kTwoYear, label, false);
  // The four entries bring out one line each, in this order: a lift with nothing to lift, an
  // accepted bid, a second bid on the same account, and a trade. The order matters, since the lift
  // must find no offer and the second bid needs the first one standing.
  ASSERT_FALSE(market.Enter(kAlice, true, "100", "10", kAliceAccount, true)->Success);
  market.Rest(kAlice, true, "99", "10", kAliceAccount);
  ASSERT_FALSE(market.Enter(kAlice, true, "99.5", "10", kAliceAccount)->Success);
  market.Rest(kBob, false, "101", "10", kBobAccount);
  ASSERT_TRUE(market.Enter(kAlice, true, "101", "10", kAliceAccount, true)->Success);
  const std::string log = market.Log();
  for (const std::string& line :
       {"refused: No Offer to lift for " + logged, "entered: Bid " + logged + " 10 @ 99 ",
        "refused: A Bid already exists for " + logged, ": deal 1, " + logged + " 10 @ 101, "}) {
    SCOPED_TRACE(line);
    EXPECT_NE(log.find(line), std::string::npos) << log;
  }
  EXPECT_EQ(log.find("\xe2\x80\xae"), std::string::npos) << log;
  EXPECT_EQ(log.find("\xef\xbb\xbf"), std::string::npos) << log;
  // The cut keeps 200 bytes, some of them taken by the text before the run, so 201 of the letter
  // in a row can only come from a label written in full.
  EXPECT_EQ(log.find(std::string(201, 'L')), std::string::npos) << log;
}

// A deal has four separate check-outs, for the broker and the trader of each side. Each row marks
// one, and the other three must stay untouched, so a mix-up of side or role shows as a change in
// the wrong group.
TEST(TradingServiceTest, ACheckOutMarksItsGroupOfTheDeal) {
  struct Row {
    const char* name;
    uint32_t user;
    bool broker;
    bool buySide;
    bool cancel;
    const char* reason;
    const char* refusal;  // empty: done
  };
  // Deal 1: Alice bought from Bob; Bert is a broker.
  // clang-format off
  const Row rows[] = {
    {"buyer's broker",                kBert,  true,  true,  false, "",       ""},
    {"seller's broker",               kBert,  true,  false, false, "",       ""},
    {"buyer's trader",                kAlice, false, true,  false, "",       ""},
    {"seller's trader by a broker",   kBert,  false, false, false, "",       ""},
    {"cancelled",                     kBert,  true,  true,  true,  "",       ""},
    {"rejected",                      kBert,  true,  false, true,  "wrong amount", ""},
    {"the other side's trader",       kAlice, false, false, false, "",       "the user does not act for that side"},
    {"a trader as broker",            kAlice, true,  true,  false, "",       "the user does not act for that side"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TLifted lifted;
    TMarket& market = lifted.market;
    // Moves the clock past the deal's own time, so the check-out's stamp cannot be confused with
    // it.
    market.now += kOneSecond;
    TBMsgCheckOut checkOut;
    checkOut.DealRecordId = 1;
    checkOut.Broker = row.broker;
    checkOut.BuySide = row.buySide;
    checkOut.UserID = row.user;
    // A cancel or rejection follows a check-out.
    if (row.cancel) market.Send(row.user, checkOut);
    checkOut.CancelCheckout = row.cancel;
    checkOut.Reason = row.reason;
    market.Send(row.user, checkOut);
    // A copy of the deal to read from, independent of the record in the store.
    auto deal = lifted.Deal().Clone();
    auto& d = static_cast<TMatchedDealRecord&>(*deal);
    const bool flags[] = {d.BuyerBrokerCheckedOut, d.SellerBrokerCheckedOut,
                          d.BuyerTraderCheckedOut, d.SellerTraderCheckedOut};
    // The index into the four arrays below and above, which share one order: buyer's broker,
    // seller's broker, buyer's trader, seller's trader. A trader's check-out on the sell side
    // gives 2 + 1 = 3.
    const int group = (row.broker ? 0 : 2) + (row.buySide ? 0 : 1);
    const uint32_t users[] = {d.BuyerBrokerCheckoutUserID, d.SellerBrokerCheckoutUserID,
                              d.BuyerTraderCheckoutUserID, d.SellerTraderCheckoutUserID};
    const std::string reasons[] = {d.BuyerBrokerCheckoutReason, d.SellerBrokerCheckoutReason,
                                   d.BuyerTraderCheckoutReason, d.SellerTraderCheckoutReason};
    const TDateTime times[] = {d.BuyerBrokerCheckoutTime, d.SellerBrokerCheckoutTime,
                               d.BuyerTraderCheckoutTime, d.SellerTraderCheckoutTime};
    if (*row.refusal != '\0') {
      EXPECT_NE(market.Log().find(std::string("refused: ") + row.refusal), std::string::npos);
      // No user id may be left behind by a refused check-out; in these rows nobody has checked out
      // before.
      for (int k = 0; k < 4; ++k) EXPECT_EQ(users[k], 0u);
      continue;
    }
    for (int k = 0; k < 4; ++k) {
      // A cancel takes the flag back, but the user, the time and the reason stay filled with those
      // of the cancel, so the deal still tells who withdrew the check-out and why.
      EXPECT_EQ(flags[k], k == group && !row.cancel) << k;
      EXPECT_EQ(users[k], k == group ? row.user : 0u) << k;
      EXPECT_EQ(times[k], k == group ? market.now : 0.0) << k;
      EXPECT_EQ(reasons[k], k == group ? row.reason : "") << k;
    }
  }
}

// The query database as the rows land in it.
class THistoryFile {
 public:
  // Without SQL of its own the file gets "select 1", a statement that makes no table. The database
  // then exists but is empty, and the tables the tests read must have been made by the service.
  explicit THistoryFile(const std::string& sql = "") {
    WriteQueryDatabase(folder_.Path(), sql.empty() ? "select 1" : sql);
  }
  std::string Path() const { return folder_.Path() + "/History.sqlite"; }
  // The first column of every row of the statement, as text.
  std::vector<std::string> Column(const std::string& sql) const {
    // Opens a connection of its own for each call, read-only and apart from the service's, so it
    // sees what has been committed and not what is still pending.
    sqlite3* db = nullptr;
    std::vector<std::string> values;
    EXPECT_EQ(sqlite3_open_v2(Path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    // The statement stays null when it could not be prepared. The loop is then skipped, the
    // failure has been reported, and finalizing a null statement does nothing.
    while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
      // SQLite gives a null pointer for an SQL NULL, which is turned into the word "NULL". The
      // text belongs to the statement and lasts until its next step, so it is copied at once.
      const unsigned char* text = sqlite3_column_text(stmt, 0);
      values.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return values;
  }

 private:
  // Holds the database for as long as this object lives. The tests declare it before the market,
  // so the service is destroyed first and does not lose the folder under it.
  TTempFolder folder_;
};

// The two tables keep history differently: an order has one row that is overwritten, a deal gets a
// row for each version. The second row of the table gives the service a file with few columns and
// other spellings, and the same results must come out.
TEST(TradingServiceTest, OrdersAndDealsLeaveTheirRowsInTheHistory) {
  struct Row {
    const char* name;
    const char* schema;  // empty: the service makes the tables
  };
  // clang-format off
  const Row rows[] = {
    {"tables made by the service", ""},
    {"the file's own tables",      "create table historicalorder (orderid integer primary key, IsLive integer,"
                                   "  OrderPrice text, CancelTime text collate DATETEXT, Remark text);"
                                   "create table a_matcheddealrecord (DealRecordId integer, Amount text)"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    THistoryFile file(row.schema);
    TTradingOptions options;
    options.HistoryFile = file.Path();
    TMarket market(options);
    const uint32_t bid = market.Rest(kAlice, true, "99.5", "10", kAliceAccount);
    EXPECT_EQ(file.Column("select OrderPrice || ' ' || IsLive from historicalorder"),
              std::vector<std::string>{"99.5 1"});
    market.Cancel(kAlice, bid);
    // One row per order, as it last stood.
    EXPECT_EQ(file.Column("select IsLive || ' ' || CancelTime from historicalorder"),
              std::vector<std::string>{"0 2026-01-05 10:00:00.000"});
    market.Rest(kBob, false, "100", "10", kBobAccount);
    ASSERT_TRUE(market.Enter(kAlice, true, "100", "10", kAliceAccount, true)->Success);
    // The first answer leaves the deal as it is and adds no row; the second books 20. That is why
    // the deal has two rows and not three.
    market.AnswerFlash(kAlice, 1, true, "20");
    market.AnswerFlash(kBob, 1, false, "20");
    // Every version of the deal: made, then upsized.
    EXPECT_EQ(file.Column("select Amount from a_matcheddealrecord"),
              (std::vector<std::string>{"10", "20"}));
    // The cancelled bid, Bob's offer and Alice's lift. The cancel and the trade changed orders
    // that were already there, so they added none.
    EXPECT_EQ(file.Column("select count(*) from historicalorder"), std::vector<std::string>{"3"});
  }
}

// Queries read the history on a thread of their own: an order's row goes in while a statement is
// part-way through its rows, and the statement goes on.
TEST(TradingServiceTest, AnOrdersRowGoesInWhileAQueryReads) {
  // Two rows, so that after the first step the statement is still open and holds its read on the
  // file. With a single row it would be nearly done and the test would show little.
  THistoryFile file("create table t (x); insert into t values (1), (2)");
  TTradingOptions options;
  options.HistoryFile = file.Path();
  TMarket market(options);
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.Path().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr),
            SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(reader, "select x from t", -1, &stmt, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  // Entered while the other connection is reading. The service has to commit the row without
  // waiting for that reader to finish, because in this single thread the reader cannot go on until
  // the call returns.
  market.Rest(kAlice, true, "99.5", "10", kAliceAccount);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
  sqlite3_finalize(stmt);
  sqlite3_close(reader);
  EXPECT_EQ(file.Column("select OrderPrice from historicalorder"),
            std::vector<std::string>{"99.5"});
}

// Whoever changes them, CDS terms and overrides leave a row per version; a record that leaves
// its list leaves the version it went with, marked deleted or archived, stamped with the user.
TEST(TradingServiceTest, ConfirmationTermsAndOverridesLeaveARowPerVersion) {
  THistoryFile file;
  TTradingOptions options;
  options.HistoryFile = file.Path();
  TMarket market(options);
  // The records go through the change service directly, with no trading request. The history rows
  // must therefore come from the change itself, whoever made it.
  TChangeService& changes = market.Changes();
  auto cds = std::make_unique<TCDSConfirmation>();
  cds->DealRecordId = 5;
  // A copy is added because the same object is changed and put again below. The first version is
  // Alice's with Restructuring 0, the second Bert's with 1, hence "5 0 1" and "5 1 4".
  changes.Add(KeyOf<TCDSConfirmation>(), cds->Clone(), kAlice);
  cds->Restructuring = true;
  changes.Put(KeyOf<TCDSConfirmation>(), std::move(cds), kBert);
  for (const char* field : {"Rate", "ConfirmAmount", "DealTime"}) {
    auto set = std::make_unique<TConfirmationOverRide>();
    set->DealRecordId = 5;
    set->FieldName = field;
    changes.Add(KeyOf<TConfirmationOverRide>(), std::move(set), kBert);
  }
  // The three overrides were added in turn and are addressed by the keys 1, 2 and 3. The third
  // argument chooses how a record leaves: false marks its last row deleted, true marks it
  // archived.
  EXPECT_TRUE(changes.Remove(KeyOf<TConfirmationOverRide>(), 1, false, kBert));
  EXPECT_TRUE(changes.Remove(KeyOf<TConfirmationOverRide>(), 2, true, kAlice));
  // The range from 3 to 9 covers one record that is still there, so the count returned is 1. A
  // removal by range must leave the same kind of row as a removal by key.
  EXPECT_EQ(changes.RemoveRanges(KeyOf<TConfirmationOverRide>(), {{3, 9}}, false, kAlice), 1u);
  EXPECT_EQ(file.Column("select DealRecordId || ' ' || Restructuring || ' ' || SYSTEM_UserID"
                        " from a_CDSConfirmation"),
            (std::vector<std::string>{"5 0 1", "5 1 4"}));
  // FieldName, deleted, archived, user.
  EXPECT_EQ(file.Column("select FieldName || ' ' || SYSTEM_IsDeleted || ' ' || SYSTEM_IsArchived"
                        " || ' ' || SYSTEM_UserID from a_ConfirmationOverRide"),
            (std::vector<std::string>{"Rate 0 0 4", "ConfirmAmount 0 0 4", "DealTime 0 0 4",
                                      "Rate 1 0 4", "ConfirmAmount 0 1 1", "DealTime 1 0 1"}));
}

// An order or deal whose dates are out of the calendar still leaves its rows when it is cancelled
// or deleted: each date as it was sent (a day number), a NaN date as no date.
TEST(TradingServiceTest, OutOfRangeDatesAreKeptInTheHistory) {
  struct Row {
    const char* name;
    double date;
    const char* stored;  // the stored column, quoted
  };
  // Used with both signs in the rows, as infinity passes through comparisons with the calendar's
  // limits on different sides.
  const double inf = std::numeric_limits<double>::infinity();
  // clang-format off
  const Row rows[] = {
    {"far future",      1e10,     "'1e+10'"},
    {"far past",        -1e10,    "'-1e+10'"},
    {"after year 9999", 2958466,  "'2958466'"},
    {"before year 1",   -693594,  "'-693594'"},
    {"infinity",        inf,      "'inf'"},
    {"minus infinity",  -inf,     "'-inf'"},
    {"not a number",    std::numeric_limits<double>::quiet_NaN(), "'nan'"},
    {"a calendar date", 46000.5,  "'2025-12-09 12:00:00.000'"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    THistoryFile file;
    TTradingOptions options;
    options.HistoryFile = file.Path();
    TMarket market(options);
    const uint32_t bid = market.Rest(kAlice, true, "99.5", "10", kAliceAccount);
    // The order is entered properly, and a copy with the odd date is then put straight into the
    // store. The cancel that follows makes the service write a row from that record.
    std::unique_ptr<TSerializable> hostile = market.Find<TOrder>(bid)->Clone();
    static_cast<TOrder&>(*hostile).SubmitTime = row.date;
    // Hands the object from the general pointer to one of its real type. Release and wrapping
    // stand in one expression, so it has one owner throughout.
    market.Put(std::unique_ptr<TOrder>(static_cast<TOrder*>(hostile.release())));
    market.Cancel(kAlice, bid);
    EXPECT_FALSE(market.Find<TOrder>(bid)->IsLive);
    // quote() puts text in quotes and leaves numbers bare, so the expected '2958466' also checks
    // that the date was stored as text, like an ordinary one.
    EXPECT_EQ(file.Column("select quote(SubmitTime) || ' ' || IsLive"
                          " from historicalorder"),
              std::vector<std::string>{std::string(row.stored) + " 0"});

    // The same dates on a deal that comes in through the change service. Adding and deleting it
    // must leave two rows, with the deleted mark 0 and then 1, and both dates as they were in
    // each.
    TChangeService& changes = market.Changes();
    auto deal = std::make_unique<TMatchedDealRecord>();
    deal->DealRecordId = 7;
    deal->DealTime = row.date;
    deal->StartDate = row.date;
    changes.Add(KeyOf<TMatchedDealRecord>(), std::move(deal), kBert);
    EXPECT_TRUE(changes.Remove(KeyOf<TMatchedDealRecord>(), 7, false, kBert));
    EXPECT_EQ(file.Column("select quote(DealTime) || ' ' || quote(StartDate) || ' ' ||"
                          " SYSTEM_IsDeleted from a_matcheddealrecord"),
              (std::vector<std::string>{std::string(row.stored) + " " + row.stored + " 0",
                                        std::string(row.stored) + " " + row.stored + " 1"}));
    // The service must not have given up on a row and gone on quietly; the log would say so.
    EXPECT_EQ(market.Log().find("no history row"), std::string::npos) << market.Log();
  }
}

// The bounds are tried at their edges: a scan of 0 is refused while a deletion delay of 0 is
// accepted, and 600001 is one above the largest value for either.
TEST(TradingServiceTest, TheTradingOptionsComeFromTheCommandLine) {
  TTempFolder data;
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int scanMs;
    int deleteMs;
    const char* error;
  };
  // clang-format off
  const Row rows[] = {
    {"defaults",            {},                                      250, 3000, ""},
    {"both set",            {"--flash-scan", "5", "--flash-delete-delay", "0"}, 5, 0, ""},
    {"scan of 0",           {"--flash-scan", "0"},                   0,   0,    "--flash-scan needs a number from 1 to 600000"},
    {"delay too long",      {"--flash-delete-delay", "600001"},      0,   0,    "--flash-delete-delay needs a number from 0 to 600000"},
    {"delay not a number",  {"--flash-delete-delay", "1s"},          0,   0,    "--flash-delete-delay needs a number"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> args = {"--data", data.Path(), "--port", "0"};
    args.insert(args.end(), row.args.begin(), row.args.end());
    if (*row.error != '\0') {
      try {
        ParseCommandLine(args);
        // Reached when the arguments were accepted against expectation. Only a usage error is
        // caught here; an exception of another type leaves the test and fails it.
        ADD_FAILURE() << "accepted";
      } catch (const EUsageError& e) {
        EXPECT_NE(std::string(e.what()).find(row.error), std::string::npos) << e.what();
      }
      continue;
    }
    const TListServerCommand command = ParseCommandLine(args);
    // With no options given these are 250 and 3000 milliseconds; tests that build a plain
    // TTradingOptions and step the clock by hand lean on the second.
    EXPECT_EQ(command.Trading.FlashScanInterval.count(), row.scanMs);
    EXPECT_EQ(command.Trading.FlashDeleteDelay.count(), row.deleteMs);
  }
  std::vector<std::string> args = {"--data", data.Path(), "--port", "0"};
  // The switch works by its absence: market views for new definitions are on unless the option
  // turns them off, so both states are parsed from otherwise equal arguments.
  EXPECT_TRUE(ParseCommandLine(args).Trading.MarketViewForNewDefinition);
  args.push_back("--no-market-views");
  EXPECT_FALSE(ParseCommandLine(args).Trading.MarketViewForNewDefinition);
}

}  // namespace
