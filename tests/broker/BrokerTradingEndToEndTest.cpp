// The broker client trading against the list server program on a loopback port: two traders,
// each with a client of their own, enter, change and withdraw orders through the client's checked
// operations, hit and lift each other's orders, answer the flash that follows and check the deal
// out; what the server decides comes back as the acknowledgement (a refusal in the scripted
// message box) and as changes of the orders, market views, trade events, deals and flashes that
// both clients hold, and as rows of the history the queries read.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/MessageBox.h"
#include "tests/broker/BrokerEndToEnd.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/QueryDatabase.h"

namespace {

constexpr uint32_t kAlice = 1;
constexpr uint32_t kBob = 2;
constexpr uint32_t kAliceAccount = 7;
constexpr uint32_t kBobAccount = 8;
constexpr uint32_t kTwoYear = 1;

// Alice (account 7) and Bob (account 8) may trade "2Y" (half steps, maturing on 20 June 2028) in
// an open market whose orders may be for 50 at most; a flash offers its upsize for a minute; the
// history table is there to be written.
void WriteTradingDataFolder(const std::string& folder) {
  WriteLogons(folder, {{kAlice, "alice", "secret"}, {kBob, "bob", "hunter2"}});
  auto aliceUser = UserRecord(kAlice, true, false, kAliceAccount);
  auto bobUser = UserRecord(kBob, true, false, kBobAccount);
  WriteListFile(folder, {aliceUser.get(), bobUser.get()});
  auto aliceAccount = Account(kAliceAccount);
  auto bobAccount = Account(kBobAccount);
  WriteListFile(folder, {aliceAccount.get(), bobAccount.get()});
  const auto state = Parameter(1, "Market State", "1");
  const auto upsize = Parameter(2, "Upsize Time", "60");
  const auto largest = Parameter(3, "Max Order Amount", "50");
  WriteListFile(folder, {state.get(), upsize.get(), largest.get()});
  auto twoYear = Definition(kTwoYear, "2Y", 5);
  twoYear->MaturityDate = EncodeDateTime({2028, 6, 20});
  WriteListFile(folder, {twoYear.get()});
  auto view = MarketView(kTwoYear, "", "");
  WriteListFile(folder, {view.get()});
  WriteQueryDatabase(folder,
                     "create table historicalorder (OrderId integer primary key, IsBid integer,"
                     "  IsLive integer, OrderPrice text, OrderInitialAmount text,"
                     "  SubmitTime text collate DATETEXT, CancelTime text collate DATETEXT)");
}

class BrokerTradingEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteTradingDataFolder(dir_.path().toStdString());
    // Booked flashes go at the next scan, every 10 ms.
    server_ = StartListServer(dir_.path().toStdString(),
                              {"--flash-scan", "10", "--flash-delete-delay", "0"});
    Prepare(alice_, *server_, "alice", "secret");
    Prepare(bob_, *server_, "bob", "hunter2");
    ASSERT_TRUE(LogOnAndDownload(alice_, *server_));
    ASSERT_TRUE(LogOnAndDownload(bob_, *server_));
  }
  void TearDown() override { Stop(*server_, {&alice_, &bob_}); }

  // Enters an order through the client's checks; the transaction number it went out under.
  uint32_t Enter(TTestBrokerClient& client, uint32_t account, bool isBid, const std::string& price,
                 const std::string& amount, bool counter = false) {
    std::string error;
    const uint32_t number = client.CreateNewOrder(
        client.GetSecurityDefinitionDList()->FindElem(kTwoYear), isBid, true, counter,
        client.GetTradingAccountDList()->FindElem(account), nullptr, price, amount, error, false);
    EXPECT_EQ(error, "");
    EXPECT_NE(number, 0u);
    return number;
  }
  // The live order of the client's own account on that side, once the server's change is in.
  TOrder* WaitForLiveOrder(TTestBrokerClient& client, uint32_t account, bool isBid,
                           const std::string& price) {
    TOrder* found = nullptr;
    const bool arrived = WaitFor([&] {
      found = client.FindOrder(kTwoYear, isBid, account);
      return found != nullptr && found->OrderPrice == price;
    });
    EXPECT_TRUE(arrived) << server_->StderrText();
    return arrived ? found : nullptr;
  }
  TSecurityMarketView* View(TTestBrokerClient& client) {
    return client.GetSecurityMarketViewDList()->FindElem(kTwoYear);
  }
  // The acknowledgements the application server addressed to the client's session.
  std::vector<std::unique_ptr<TBMsgNewOrderAck>> Acks(TTestBrokerClient& client) {
    std::vector<std::unique_ptr<TBMsgNewOrderAck>> acks;
    TAppServerActionMsgWrapperClientDList& actions = *client.AppServerActionMsgWrapperDList();
    for (int i = 0; i < actions.Count(); ++i) {
      const TAppServerActionMsgWrapper& wrapper = *actions.Item(i);
      if (wrapper.OriginalClientSessionId != 0 || wrapper.TargetSessionId != client.SessionId) {
        continue;
      }
      TMemoryStream bytes = wrapper.ActionMS.As()->Stream;
      bytes.Seek(0);
      std::unique_ptr<TSerializable> action = DeSerializeFromStream(bytes);
      if (dynamic_cast<TBMsgNewOrderAck*>(action.get()) != nullptr) {
        acks.emplace_back(static_cast<TBMsgNewOrderAck*>(action.release()));
      }
    }
    return acks;
  }
  // Bob's offer of 10 at 100.5 lifted by Alice: the flash, once both clients hold the deal and
  // the flash.
  TFlash* Lift() {
    Enter(bob_, kBobAccount, false, "100.5", "10");
    if (WaitForLiveOrder(bob_, kBobAccount, false, "100.5") == nullptr) return nullptr;
    if (!WaitFor([&] { return View(alice_)->OfrPriceStr == "100.5"; })) return nullptr;
    Enter(alice_, kAliceAccount, true, "100.5", "10", true);
    const bool traded = WaitFor([&] {
      for (TTestBrokerClient* client : {&alice_, &bob_}) {
        if (client->GetMatchedDealRecordDList()->Count() != 1) return false;
        if (client->GetFlashDList()->Count() != 1) return false;
      }
      return true;
    });
    EXPECT_TRUE(traded) << server_->StderrText();
    return traded ? alice_.GetFlashDList()->Item(0) : nullptr;
  }

  QTemporaryDir dir_;
  std::unique_ptr<TListServerProcess> server_;
  TTestBrokerClient alice_;
  TTestBrokerClient bob_;
};

TEST_F(BrokerTradingEndToEnd, ANewOrderIsAcknowledgedAndShowsAsOrderMarketEventAndHistory) {
  TMessageBoxScript boxes;
  const uint32_t number = Enter(alice_, kAliceAccount, true, "99.5", "10");
  TOrder* order = WaitForLiveOrder(alice_, kAliceAccount, true, "99.5");
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->OrderCurrentAmount, "10");
  EXPECT_EQ(order->OperatorDLSUserId, kAlice);
  EXPECT_EQ(order->TraderDLSUserId, kAlice);
  EXPECT_EQ(order->OriginatingSessionId, alice_.SessionId);
  EXPECT_NE(order->SubmitTime, 0.0);
  const uint32_t orderId = order->OrderId;

  const auto acks = Acks(alice_);
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_TRUE(acks[0]->Success);
  EXPECT_EQ(acks[0]->TransactionNumber, number);
  EXPECT_EQ(acks[0]->FailureReason, "");
  EXPECT_TRUE(Acks(bob_).empty());

  // Both traders see the market move and the event.
  for (TTestBrokerClient* client : {&alice_, &bob_}) {
    ASSERT_TRUE(WaitFor([&] {
      const TSecurityMarketView* view = View(*client);
      return view->BidPriceStr == "99.5" && client->GetTradeEventDList()->Count() == 1;
    })) << server_->StderrText();
    EXPECT_EQ(View(*client)->BidSizeStr, "10");
    EXPECT_EQ(View(*client)->BidAcctID, kAliceAccount);
    EXPECT_EQ(client->FindSecurity(kTwoYear)->MarketView->BidPriceStr, "99.5");
    const TTradeEvent& event = *client->GetTradeEventDList()->Item(0);
    EXPECT_TRUE(event.BidOffer);
    EXPECT_TRUE(event.IsNew);
    EXPECT_EQ(event.OrderId, orderId);
    EXPECT_EQ(event.Price, "99.5");
  }
  // The client's own duplicate check now holds the second bid back.
  std::string error;
  alice_.CreateNewOrder(alice_.GetSecurityDefinitionDList()->FindElem(kTwoYear), true, true, false,
                        alice_.GetTradingAccountDList()->FindElem(kAliceAccount), nullptr, "99",
                        "10", error, false);
  EXPECT_EQ(error, "A Bid already exists for 2Y");

  // The history the order window queries holds the order.
  std::unique_ptr<TQueryResultsFromDB> answer;
  alice_.OnQueryResults = [&](TQueryResultsFromDB& msg) {
    answer.reset(static_cast<TQueryResultsFromDB*>(msg.Clone().release()));
  };
  TQueryDB query;
  query.QuerySQL = "select * from [historicalorder] where OrderId = " + std::to_string(orderId);
  query.TableName = "[historicalorder]";
  query.LocalClassID = THistoricalOrder::kClassId;
  query.LocalClassName = "THistoricalOrder";
  alice_.SendQueryDB(query);
  alice_.OnQueryResults = nullptr;
  ASSERT_TRUE(WaitFor([&] { return answer != nullptr; })) << server_->StderrText();
  ASSERT_EQ(answer->StatusCode, 0u) << answer->StatusDescription;
  ASSERT_EQ(answer->ObjList.As()->Count(), 1);
  const auto& row = dynamic_cast<const THistoricalOrder&>(*answer->ObjList.As()->Items(0));
  EXPECT_EQ(row.OrderPrice, "99.5");
  EXPECT_EQ(row.OrderInitialAmount, "10");
  EXPECT_TRUE(row.IsLive);
  EXPECT_NEAR(row.SubmitTime, order->SubmitTime, 0.001 / 86400);

  // An accepted order shows no box.
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(boxes.Count(), 0u);
}

TEST_F(BrokerTradingEndToEnd, ARefusedOrdersReasonIsShownOnceInABox) {
  TMessageBoxScript boxes;
  // Past every check of the client; the server takes no order above 50.
  const uint32_t refused = Enter(alice_, kAliceAccount, true, "99.5", "60");
  const uint32_t accepted = Enter(alice_, kAliceAccount, true, "99", "10");
  ASSERT_NE(WaitForLiveOrder(alice_, kAliceAccount, true, "99"), nullptr);
  // The refusal's box was posted while its acknowledgement, which came before the accepted
  // order, was handled: it has been shown once the posted events have run.
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(CaptionOf(boxes.Shown()[0]), "Error");
  EXPECT_EQ(boxes.Shown()[0].Text, "Orders above 50 are not accepted");
  const auto acks = Acks(alice_);
  ASSERT_EQ(acks.size(), 2u);
  EXPECT_EQ(acks[0]->TransactionNumber, refused);
  EXPECT_FALSE(acks[0]->Success);
  EXPECT_EQ(acks[1]->TransactionNumber, accepted);
  EXPECT_TRUE(acks[1]->Success);
  // Nothing of the refused order reached the lists; Bob, not addressed, showed no box (the
  // script counts every client's).
  EXPECT_EQ(alice_.GetOrderDList()->Count(), 1);
  EXPECT_TRUE(WaitFor([&] { return bob_.GetOrderDList()->Count() == 1; }));
  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(boxes.Count(), 1u);
}

TEST_F(BrokerTradingEndToEnd, ARefusalQueuedFromASocketThatAReconnectReplacedIsShownOnce) {
  TMessageBoxScript boxes;
  const int32_t oldId = alice_.Socket->ConnectionId;
  const size_t logons = alice_.Count(kMsgLogon);
  // The old socket had taken in the refusal, which waits in the event queue, when the reconnect
  // replaced the socket.
  TBMsgNewOrderAck ack;
  ack.TransactionNumber = 1;
  ack.FailureReason = "Orders above 50 are not accepted";
  auto wrapper = std::make_unique<TAppServerActionMsgWrapper>();
  wrapper->ActionID = 900;
  wrapper->DomainId = alice_.DomainId;
  wrapper->TargetSessionId = alice_.SessionId;
  ack.SerializeToStream(wrapper->ActionMS.As()->Stream);
  TDLSMsgDListElemAdded added;
  added.ListId = TAppServerActionMsgWrapper::kClassId;
  added.Elem.Reset(std::move(wrapper));
  alice_.Connect();
  auto carrier = std::make_unique<QMTCPSerializableMessage>();
  carrier->Obj = added.Clone();
  carrier->MsgId = kMsgDListElemAdded;
  carrier->ConnectionId = oldId;
  alice_.WindowHandle()->Post(WM_TCPSOCKETMESSAGE, std::move(carrier));

  // Logged on again over the new socket, with every list subscribed again and answered.
  ASSERT_TRUE(WaitFor([&] { return alice_.Count(kMsgLogon) > logons && alice_.IsLoggedOn; }))
      << server_->StderrText();
  ASSERT_NE(alice_.Socket->ConnectionId, oldId);
  ASSERT_TRUE(RoundTrip(alice_)) << server_->StderrText();
  QCoreApplication::sendPostedEvents();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Text, "Orders above 50 are not accepted");
}

TEST_F(BrokerTradingEndToEnd, ACancelWithdrawsTheOrderFromTheMarket) {
  Enter(alice_, kAliceAccount, false, "101", "10");
  TOrder* order = WaitForLiveOrder(alice_, kAliceAccount, false, "101");
  ASSERT_NE(order, nullptr);
  const uint32_t orderId = order->OrderId;
  ASSERT_TRUE(WaitFor([&] { return View(bob_)->OfrPriceStr == "101"; }));
  alice_.CancelOrder(order);
  // Marked at once, then overwritten by the server's own update.
  EXPECT_EQ(order->CancelTime, TBrokerAppClient::kCancelMark);
  ASSERT_TRUE(WaitFor([&] {
    const TOrder* held = alice_.GetOrderDList()->FindElem(orderId);
    return held != nullptr && held->WasCanceled;
  })) << server_->StderrText();
  const TOrder& cancelled = *alice_.GetOrderDList()->FindElem(orderId);
  EXPECT_FALSE(cancelled.IsLive);
  EXPECT_GT(cancelled.CancelTime, cancelled.SubmitTime);
  for (TTestBrokerClient* client : {&alice_, &bob_}) {
    ASSERT_TRUE(WaitFor([&] { return View(*client)->OfrPriceStr.empty(); }));
    EXPECT_EQ(View(*client)->LastOfrPrice, "101");
    ASSERT_TRUE(WaitFor([&] { return client->GetTradeEventDList()->Count() == 2; }));
    const TTradeEvent& event = *client->GetTradeEventDList()->Item(1);
    EXPECT_TRUE(event.IsCancel);
    EXPECT_EQ(event.OrderId, orderId);
  }
  EXPECT_EQ(alice_.FindOrder(kTwoYear, false, kAliceAccount), nullptr);
}

TEST_F(BrokerTradingEndToEnd, ARefusedCancelLeavesTheOrderLiveInTheClient) {
  Enter(alice_, kAliceAccount, false, "101", "10");
  ASSERT_NE(WaitForLiveOrder(alice_, kAliceAccount, false, "101"), nullptr);
  // Bob sees Alice's offer but may not withdraw it: his client marks it, the server refuses and
  // sends the order again.
  TOrder* seen = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    seen = bob_.FindOrder(kTwoYear, false, kAliceAccount);
    return seen != nullptr;
  }));
  const uint32_t orderId = seen->OrderId;
  bob_.CancelOrder(seen);
  EXPECT_EQ(bob_.GetOrderDList()->FindElem(orderId)->CancelTime, TBrokerAppClient::kCancelMark);
  EXPECT_FALSE(bob_.GetOrderDList()->FindElem(orderId)->IsLive);
  ASSERT_TRUE(WaitFor([&] {
    const TOrder* held = bob_.GetOrderDList()->FindElem(orderId);
    return held != nullptr && held->IsLive && held->CancelTime == 0;
  })) << server_->StderrText();
  EXPECT_TRUE(server_->WaitForLog("may not cancel it; the order is sent again"));
  EXPECT_FALSE(bob_.GetOrderDList()->FindElem(orderId)->WasCanceled);
  EXPECT_EQ(View(bob_)->OfrPriceStr, "101");
}

TEST_F(BrokerTradingEndToEnd, AnOrderChangeIsACancelAndANewOrder) {
  Enter(alice_, kAliceAccount, true, "99.5", "10");
  TOrder* order = WaitForLiveOrder(alice_, kAliceAccount, true, "99.5");
  ASSERT_NE(order, nullptr);
  const uint32_t oldId = order->OrderId;
  const uint32_t before = alice_.LastTransactionNumber;
  std::string error;
  alice_.UpdateOrder(order, "99", "15", alice_.LocalUserInfo(), error, false);
  EXPECT_EQ(error, "");
  EXPECT_EQ(alice_.LastTransactionNumber, before + 2);
  // The new order stands for the trader's default account; the old one is withdrawn.
  TOrder* replacement = WaitForLiveOrder(alice_, kAliceAccount, true, "99");
  ASSERT_NE(replacement, nullptr);
  EXPECT_NE(replacement->OrderId, oldId);
  EXPECT_EQ(replacement->OrderCurrentAmount, "15");
  EXPECT_TRUE(replacement->WorkMissedAmount);
  ASSERT_TRUE(WaitFor([&] { return alice_.GetOrderDList()->FindElem(oldId)->WasCanceled; }));
  ASSERT_TRUE(WaitFor([&] {
    return View(bob_)->BidPriceStr == "99" && View(bob_)->BidSizeStr == "15";
  })) << server_->StderrText();
  // One acknowledgement for each new order, none for the cancel.
  const auto acks = Acks(alice_);
  ASSERT_EQ(acks.size(), 2u);
  EXPECT_EQ(acks[1]->TransactionNumber, before + 2);
  EXPECT_TRUE(acks[1]->Success);
}

TEST_F(BrokerTradingEndToEnd, ALiftMakesADealAndAFlash) {
  const TFlash* flash = Lift();
  ASSERT_NE(flash, nullptr);
  for (TTestBrokerClient* client : {&alice_, &bob_}) {
    const TMatchedDealRecord& deal = *client->GetMatchedDealRecordDList()->Item(0);
    EXPECT_EQ(deal.Rate, "100.5");
    EXPECT_EQ(deal.Amount, "10");
    EXPECT_EQ(deal.BuyerUserId, kAlice);
    EXPECT_EQ(deal.BuyerAccountId, kAliceAccount);
    EXPECT_EQ(deal.SellerUserId, kBob);
    EXPECT_EQ(deal.SellerAccountId, kBobAccount);
    // The terms its confirmation prints: the instrument's maturity, the amount in units, the
    // brokerage, and the first payment date of its CDS terms.
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd", deal.EndDate), "2028-06-20");
    EXPECT_EQ(deal.StartDate, std::floor(deal.DealTime) + 1);
    EXPECT_EQ(deal.ConfirmAmount, "10,000,000.00");
    EXPECT_EQ(deal.ConfirmBuyerBrokerage, ".5 bp = 500.00");
    EXPECT_EQ(deal.ConfirmSellerBrokerage, ".5 bp = 500.00");
    ASSERT_TRUE(WaitFor(
        [&] { return client->GetCDSConfirmationDList()->FindElem(deal.DealRecordId) != nullptr; }));
    const TDateTime firstPayment =
        client->GetCDSConfirmationDList()->FindElem(deal.DealRecordId)->FirstPaymentDate;
    EXPECT_GE(firstPayment, std::floor(deal.DealTime) + 30);
    EXPECT_EQ(DecodeDateTime(firstPayment).Month % 3, 0);
    const TFlash& seen = *client->GetFlashDList()->Item(0);
    EXPECT_TRUE(seen.IsActive);
    EXPECT_TRUE(seen.BuyActive);
    EXPECT_TRUE(seen.SellActive);
    EXPECT_EQ(seen.BuyOperatorDLSUserId, kAlice);
    EXPECT_EQ(seen.SellOperatorDLSUserId, kBob);
    EXPECT_EQ(seen.Price, "100.5");
    EXPECT_EQ(seen.Amount, "10");
    // A minute of upsize time from its start.
    EXPECT_NEAR(seen.FlashExpireTime - seen.StartFlash, 60.0 / 86400, 0.001 / 86400);
    // Bob's offer is done: the market has no offer left and shows the trade.
    ASSERT_TRUE(WaitFor([&] {
      return View(*client)->OfrPriceStr.empty() && View(*client)->LastTradePrice == "100.5";
    })) << server_->StderrText();
    ASSERT_TRUE(WaitFor([&] {
      const TTradeEventClientDList& events = *client->GetTradeEventDList();
      return events.Count() == 2 && events.Item(1)->BuySell;
    }));
    EXPECT_TRUE(client->GetTradeEventDList()->Item(1)->IsNew);
  }
  EXPECT_EQ(bob_.FindOrder(kTwoYear, false, kBobAccount), nullptr);
}

TEST_F(BrokerTradingEndToEnd, AFlashUpsizeIsBookedIntoTheDeal) {
  const TFlash* flash = Lift();
  ASSERT_NE(flash, nullptr);
  const uint32_t flashId = flash->FlashID;
  // What Bob's client hears of the flash, as his upsize prompt and work-the-balance offer would.
  std::vector<std::unique_ptr<TSerializable>> updates;
  std::unique_ptr<TDListView> view = bob_.GetFlashDList()->CreateView();
  view->OnElemUpdated = [&](TDListView*, TSerializable* elem) { updates.push_back(elem->Clone()); };
  alice_.UpdateFlash(flashId, true, "20");
  bob_.UpdateFlash(flashId, false, "15");
  // Booked at the smaller total, then deleted.
  ASSERT_TRUE(WaitFor([&] {
    return alice_.GetMatchedDealRecordDList()->Item(0)->Amount == "15" &&
           bob_.GetFlashDList()->Count() == 0 && alice_.GetFlashDList()->Count() == 0;
  })) << server_->StderrText();
  ASSERT_FALSE(updates.empty());
  const auto& last = dynamic_cast<const TFlash&>(*updates.back());
  EXPECT_FALSE(last.IsActive);
  EXPECT_FALSE(last.BuyActive);
  EXPECT_FALSE(last.SellActive);
  EXPECT_EQ(last.NewBuyAmount, "20");
  EXPECT_EQ(last.NewSellAmount, "15");
  ASSERT_TRUE(WaitFor([&] {
    const TTradeEventClientDList& events = *bob_.GetTradeEventDList();
    return events.Count() == 3 && events.Item(2)->IsUpdate;
  }));
  EXPECT_EQ(bob_.GetTradeEventDList()->Item(2)->Amount, "15");
}

TEST_F(BrokerTradingEndToEnd, ACheckOutMarksTheDeal) {
  ASSERT_NE(Lift(), nullptr);
  const uint32_t dealId = alice_.GetMatchedDealRecordDList()->Item(0)->DealRecordId;
  TBMsgCheckOut checkOut;
  checkOut.DealRecordId = dealId;
  checkOut.BuySide = true;
  checkOut.UserID = kAlice;
  alice_.SendAppServerAction(0, checkOut);
  ASSERT_TRUE(WaitFor([&] {
    const TMatchedDealRecord* deal = bob_.GetMatchedDealRecordDList()->FindElem(dealId);
    return deal != nullptr && deal->BuyerTraderCheckedOut;
  })) << server_->StderrText();
  const TMatchedDealRecord& deal = *bob_.GetMatchedDealRecordDList()->FindElem(dealId);
  EXPECT_EQ(deal.BuyerTraderCheckoutUserID, kAlice);
  EXPECT_NE(deal.BuyerTraderCheckoutTime, 0.0);
  EXPECT_FALSE(deal.SellerTraderCheckedOut);
  EXPECT_FALSE(deal.BuyerBrokerCheckedOut);
}

}  // namespace
