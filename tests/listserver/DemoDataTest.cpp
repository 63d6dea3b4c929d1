// The demo: the list server starts on tools/listserver/demo with certificates from
// scripts/demo-certs, and the broker client logs on over verified TLS as the README's demo
// trader, downloads the broker lists, finds them filled and consistent (every reference lands,
// every best price is a live order), and may trade. The README's other logons work too.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "framework/text/DateTime.h"
#include "tests/broker/BrokerEndToEnd.h"
#include "tests/testsupport/Folders.h"
#include "tests/testsupport/ListServerProcess.h"

namespace {

std::string DemoFolder() { return SourceFolder() + "/tools/listserver/demo"; }

TEST(DemoData, TheDemoTraderLogsOnOverVerifiedTlsAndFindsAMarketToTrade) {
  ASSERT_TRUE(std::filesystem::is_directory(DemoFolder())) << DemoFolder();
  QTemporaryDir certs;
  const std::string folder = certs.path().toStdString();
  ASSERT_EQ(QProcess::execute(QString::fromStdString(SourceFolder() + "/scripts/demo-certs"),
                              {certs.path()}),
            0);
  const auto server = StartListServer(DemoFolder(), {"--tls-cert", folder + "/server.pem",
                                                     "--tls-key", folder + "/server-key.pem"});
  TTestBrokerClient client;
  Prepare(client, *server, "demo", "demo1");
  client.PrimaryConnectionMethod = 1;
  client.CAFile = folder + "/ca.pem";
  ASSERT_TRUE(LogOnAndDownload(client, *server));

  // The parameters open the market; the trader may trade and his password does not expire.
  EXPECT_EQ(client.ApplicationTitle, "Vantric Demo");
  EXPECT_EQ(client.MarketState, 1);
  EXPECT_TRUE(client.AllowTrading);
  const TUserInfo* me = client.LocalUserInfo();
  ASSERT_NE(me, nullptr);
  EXPECT_EQ(me->UserName, "demo");
  EXPECT_TRUE(me->CanExecuteTrades);
  EXPECT_FALSE(me->IsBroker);
  EXPECT_GT(me->PasswordExpiration, Now() + 365);
  const uint32_t myAccount = me->DefaultAccountId;
  ASSERT_NE(client.GetTradingAccountDList()->FindElem(myAccount), nullptr);

  // clang-format off
  const struct { const char* name; TClientDList* list; } filled[] = {
    {"SecurityDefinition",  client.GetSecurityDefinitionDList()},
    {"SecurityMarketView",  client.GetSecurityMarketViewDList()},
    {"InstrumentGroup",     client.GetInstrumentGroupDList()},
    {"TradingAccount",      client.GetTradingAccountDList()},
    {"InstitutionRecord",   client.GetInstitutionRecordDList()},
    {"UserInfo",            client.GetUserInfoDList()},
    {"SystemParameter",     client.GetSystemParameterDList()},
    {"Order",               client.GetOrderDList()},
    {"MatchedDealRecord",   client.GetMatchedDealRecordDList()},
    {"TradeEvent",          client.GetTradeEventDList()},
  };
  // clang-format on
  for (const auto& row : filled) {
    SCOPED_TRACE(row.name);
    EXPECT_GT(row.list->Count(), 0);
  }

  // Every instrument is in a group and has its market view.
  TSecurityDefinitionClientDList& definitions = *client.GetSecurityDefinitionDList();
  for (int i = 0; i < definitions.Count(); ++i) {
    const TSecurityDefinition& d = *definitions.Item(i);
    SCOPED_TRACE(d.BoardLabel);
    EXPECT_NE(client.GetInstrumentGroupDList()->FindElem(d.InstrumentGroupId), nullptr);
    const TSecurity* security = client.FindSecurity(d.SecurityId);
    ASSERT_NE(security, nullptr);
    EXPECT_NE(security->MarketView, nullptr);
  }
  // Orders name known instruments, accounts and users; each best price is a live order of the
  // account the view names.
  TOrderClientDList& orders = *client.GetOrderDList();
  std::map<std::tuple<uint32_t, bool, uint32_t, std::string>, int> live;
  for (int i = 0; i < orders.Count(); ++i) {
    const TOrder& o = *orders.Item(i);
    SCOPED_TRACE("order " + std::to_string(o.OrderId));
    EXPECT_NE(definitions.FindElem(o.SecurityId), nullptr);
    EXPECT_NE(client.GetTradingAccountDList()->FindElem(o.OnBehalfOfAccountId), nullptr);
    EXPECT_NE(client.GetUserInfoDList()->FindElem(o.TraderDLSUserId), nullptr);
    if (o.IsLive) ++live[{o.SecurityId, o.IsBid, o.OnBehalfOfAccountId, o.OrderPrice}];
  }
  TSecurityMarketViewClientDList& views = *client.GetSecurityMarketViewDList();
  for (int i = 0; i < views.Count(); ++i) {
    const TSecurityMarketView& v = *views.Item(i);
    SCOPED_TRACE(v.BoardLabel);
    if (!v.BidPriceStr.empty()) {
      EXPECT_TRUE(live.count({v.SecurityId, true, v.BidAcctID, v.BidPriceStr}));
    }
    if (!v.OfrPriceStr.empty()) {
      EXPECT_TRUE(live.count({v.SecurityId, false, v.OfrAcctID, v.OfrPriceStr}));
    }
  }
  TMatchedDealRecordClientDList& deals = *client.GetMatchedDealRecordDList();
  for (int i = 0; i < deals.Count(); ++i) {
    const TMatchedDealRecord& d = *deals.Item(i);
    SCOPED_TRACE("deal " + std::to_string(d.DealRecordId));
    EXPECT_NE(definitions.FindElem(d.SecurityId), nullptr);
    EXPECT_NE(orders.FindElem(d.BuyerOrderId), nullptr);
    EXPECT_NE(orders.FindElem(d.SellerOrderId), nullptr);
    EXPECT_NE(client.GetTradingAccountDList()->FindElem(d.BuyerAccountId), nullptr);
    EXPECT_NE(client.GetTradingAccountDList()->FindElem(d.SellerAccountId), nullptr);
    EXPECT_NE(client.GetCurrenciesDList()->FindElem(d.AmountCcyID), nullptr);
  }

  // A bid inside the spread of an instrument where the trader has no bid passes every check of
  // the client and reaches the server.
  const TSecurityDefinition* pellmoor = nullptr;
  for (int i = 0; i < definitions.Count(); ++i) {
    if (definitions.Item(i)->BoardLabel == "PELLFD 5Y") pellmoor = definitions.Item(i);
  }
  ASSERT_NE(pellmoor, nullptr);
  EXPECT_EQ(client.FindOrder(pellmoor->SecurityId, true, myAccount), nullptr);
  std::string error;
  EXPECT_NE(client.CreateNewOrder(pellmoor, true, false, false,
                                  client.GetTradingAccountDList()->FindElem(myAccount), nullptr,
                                  "65.5", "10", error, false),
            0u);
  EXPECT_EQ(error, "");
  EXPECT_TRUE(server->WaitForLog("TBMsgNewOrder"));
  Stop(*server, {&client});
}

// The best live order of a side in the client's list: the highest bid, the lowest offer, the
// earlier among equals.
const TOrder* BestOrder(TTestBrokerClient& client, uint32_t security, bool isBid) {
  TOrderClientDList& orders = *client.GetOrderDList();
  const TOrder* best = nullptr;
  for (int i = 0; i < orders.Count(); ++i) {
    const TOrder* o = orders.Item(i);
    if (!o->IsLive || o->SecurityId != security || o->IsBid != isBid) continue;
    const double price = std::stod(o->OrderPrice);
    const double held = best != nullptr ? std::stod(best->OrderPrice) : 0;
    if (best == nullptr || (isBid ? price > held : price < held) ||
        (price == held && o->OrderId < best->OrderId)) {
      best = o;
    }
  }
  return best;
}

// Runs the event loop until the client's lists have stopped changing for a while.
void Settle(TTestBrokerClient& client) {
  const auto fingerprint = [&] {
    return std::to_string(client.GetOrderDList()->Count()) + "/" +
           std::to_string(client.GetTradeEventDList()->Count()) + "/" +
           std::to_string(client.GetMatchedDealRecordDList()->Count());
  };
  std::string last;
  int calm = 0;
  for (int round = 0; round < 30 && calm < 2; ++round) {
    WaitFor([] { return false; }, std::chrono::milliseconds(100));
    const std::string now = fingerprint();
    calm = now == last ? calm + 1 : 0;
    last = now;
  }
}

// The trading ticker at a high rate: what the client holds after the market stops (the server
// muted) is a book whose best orders are the market views' prices, never crossed, every price on
// its increment as the client checks it.
TEST(DemoData, TheTradingTickerMovesTheMarketThroughValidOrders) {
  const auto server = StartListServer(DemoFolder(), {"--ticker", "1000", "--seed", "3"});
  ASSERT_TRUE(server->WaitForLog("through the orders of 5 market makers"));
  TTestBrokerClient client;
  Prepare(client, *server, "demo", "demo1");
  ASSERT_TRUE(LogOnAndDownload(client, *server));
  WaitFor([] { return false; }, std::chrono::milliseconds(3000));
  server->Signal(SIGUSR1);
  ASSERT_TRUE(server->WaitForLog("listserver: muted"));
  Settle(client);
  // Still the session of the download: nothing was missed.
  ASSERT_TRUE(client.IsLoggedOn);
  EXPECT_GT(client.GetOrderDList()->Count(), 300);
  EXPECT_GT(client.GetMatchedDealRecordDList()->Count(), 3);

  TSecurityMarketViewClientDList& views = *client.GetSecurityMarketViewDList();
  for (int i = 0; i < views.Count(); ++i) {
    const TSecurityMarketView& v = *views.Item(i);
    SCOPED_TRACE(v.BoardLabel);
    const TOrder* bid = BestOrder(client, v.SecurityId, true);
    const TOrder* offer = BestOrder(client, v.SecurityId, false);
    EXPECT_EQ(v.BidPriceStr, bid != nullptr ? bid->OrderPrice : "");
    EXPECT_EQ(v.BidAcctID, bid != nullptr ? bid->OnBehalfOfAccountId : 0u);
    EXPECT_EQ(v.OfrPriceStr, offer != nullptr ? offer->OrderPrice : "");
    EXPECT_EQ(v.OfrAcctID, offer != nullptr ? offer->OnBehalfOfAccountId : 0u);
    if (bid != nullptr && offer != nullptr) {
      EXPECT_LT(std::stod(bid->OrderPrice), std::stod(offer->OrderPrice));
    }
  }
  TOrderClientDList& orders = *client.GetOrderDList();
  for (int i = 0; i < orders.Count(); ++i) {
    const TOrder& o = *orders.Item(i);
    std::string error;
    EXPECT_TRUE(client.CheckRateIncrement(
        client.GetSecurityDefinitionDList()->FindElem(o.SecurityId), o.OrderPrice, error))
        << o.OrderId << " @ " << o.OrderPrice;
  }
  server->Signal(SIGUSR1);
  Stop(*server, {&client});
}

// At the demo's rate the trader hits a shown bid and lifts a shown offer of the makers: both
// trade at once, pass every check of the client, and the deals carry their confirmation terms.
TEST(DemoData, AHitAndALiftOfTheMakersPricesTrade) {
  const auto server = StartListServer(DemoFolder(), {"--ticker", "5"});
  TTestBrokerClient client;
  Prepare(client, *server, "demo", "demo1");
  ASSERT_TRUE(LogOnAndDownload(client, *server));
  const uint32_t myAccount = client.LocalUserInfo()->DefaultAccountId;
  TSecurityMarketViewClientDList& views = *client.GetSecurityMarketViewDList();
  for (const bool hit : {true, false}) {
    SCOPED_TRACE(hit ? "hit" : "lift");
    // A price of another account shown on that side.
    const TSecurityMarketView* shown = nullptr;
    ASSERT_TRUE(WaitFor([&] {
      for (int i = 0; i < views.Count() && shown == nullptr; ++i) {
        const TSecurityMarketView* v = views.Item(i);
        const uint32_t account = hit ? v->BidAcctID : v->OfrAcctID;
        if (!(hit ? v->BidPriceStr : v->OfrPriceStr).empty() && account != myAccount) shown = v;
      }
      return shown != nullptr;
    }));
    const TSecurityDefinition* definition =
        client.GetSecurityDefinitionDList()->FindElem(shown->SecurityId);
    const std::string price = hit ? shown->BidPriceStr : shown->OfrPriceStr;
    const int deals = client.GetMatchedDealRecordDList()->Count();
    std::string error;
    EXPECT_NE(client.CreateNewOrder(definition, !hit, false, true,
                                    client.GetTradingAccountDList()->FindElem(myAccount), nullptr,
                                    price, "10", error, false),
              0u);
    EXPECT_EQ(error, "");
    const TMatchedDealRecord* deal = nullptr;
    ASSERT_TRUE(WaitFor([&] {
      TMatchedDealRecordClientDList& list = *client.GetMatchedDealRecordDList();
      for (int i = deals; i < list.Count(); ++i) {
        const TMatchedDealRecord* d = list.Item(i);
        if ((hit ? d->SellerAccountId : d->BuyerAccountId) == myAccount) deal = d;
      }
      return deal != nullptr;
    })) << server->StderrText();
    SCOPED_TRACE("deal " + std::to_string(deal->DealRecordId));
    EXPECT_EQ(deal->Rate, price);
    EXPECT_EQ(deal->SecurityId, definition->SecurityId);
    // Its confirmation prints no zero date and no blank term.
    EXPECT_EQ(deal->EndDate, definition->MaturityDate);
    EXPECT_GT(deal->StartDate, deal->DealTime);
    EXPECT_FALSE(deal->ConfirmAmount.empty());
    EXPECT_FALSE(deal->ConfirmBuyerBrokerage.empty());
    EXPECT_FALSE(deal->ConfirmSellerBrokerage.empty());
    for (const uint32_t account : {deal->BuyerAccountId, deal->SellerAccountId}) {
      const TTradingAccount* a = client.GetTradingAccountDList()->FindElem(account);
      ASSERT_NE(a, nullptr);
      EXPECT_FALSE(a->Description.empty());
    }
    const uint32_t dealId = deal->DealRecordId;
    ASSERT_TRUE(
        WaitFor([&] { return client.GetCDSConfirmationDList()->FindElem(dealId) != nullptr; }));
    EXPECT_GT(client.GetCDSConfirmationDList()->FindElem(dealId)->FirstPaymentDate,
              deal->DealTime + 30);
  }
  EXPECT_EQ(server->StderrText().find("refused"), std::string::npos) << server->StderrText();
  Stop(*server, {&client});
}

TEST(DemoData, TheOtherReadmeLogonsWork) {
  ASSERT_TRUE(std::filesystem::is_directory(DemoFolder())) << DemoFolder();
  // clang-format off
  const struct { const char* user; const char* password; bool broker; } rows[] = {
    {"demo2",  "demo2",   false},
    {"broker", "broker1", true},
    {"sysadmin", "sysadmin1", true},
  };
  // clang-format on
  const auto server = StartListServer(DemoFolder());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.user);
    TTestBrokerClient client;
    Prepare(client, *server, row.user, row.password);
    ASSERT_TRUE(LogOnAndDownload(client, *server));
    const TUserInfo* me = client.LocalUserInfo();
    ASSERT_NE(me, nullptr);
    EXPECT_EQ(me->UserName, row.user);
    EXPECT_TRUE(me->CanExecuteTrades);
    EXPECT_EQ(me->IsBroker, row.broker);
    EXPECT_EQ(me->CanPerformAdminFunctions, row.broker);
    EXPECT_GT(me->PasswordExpiration, Now() + 365);
    client.AutoReconnect = false;
    client.SessionTimer().stop();
    client.Disconnect();
    EXPECT_TRUE(WaitFor([&] { return !client.IsConnected; }));
  }
}

TEST(DemoData, TheBackOfficeFindsCurvesHolidaysAndGroupExtensions) {
  const auto server = StartListServer(DemoFolder());
  TTestBrokerClient client;
  Prepare(client, *server, "broker", "broker1");
  ASSERT_TRUE(LogOnAndDownload(client, *server));
  // Every curve has its fifteen tenors, dates rising.
  std::map<std::string, std::vector<TDateTime>> curves;
  TYieldCurveClientDList& points = *client.GetYieldCurveDList();
  for (int i = 0; i < points.Count(); ++i) {
    curves[points.Item(i)->Curve].push_back(points.Item(i)->dt);
  }
  for (const char* code : {"US", "EUR", "GBP"}) {
    SCOPED_TRACE(code);
    ASSERT_EQ(curves[code].size(), 15u);
    EXPECT_TRUE(std::is_sorted(curves[code].begin(), curves[code].end()));
  }
  EXPECT_EQ(client.BloombergAddress, "127.0.0.1");
  EXPECT_GT(client.GetHolidayRecordDList()->Count(), 0);
  // Every group has its extension; one group is named with the euro sign (Windows-1252 0x80).
  TInstrumentGroupClientDList& groups = *client.GetInstrumentGroupDList();
  bool euro = false;
  for (int i = 0; i < groups.Count(); ++i) {
    const TInstrumentGroup& group = *groups.Item(i);
    EXPECT_NE(client.GetExtendedInstrumentGroupDList()->FindElem(group.GroupId), nullptr);
    euro = euro || group.Description.find('\x80') != std::string::npos;
  }
  EXPECT_TRUE(euro);
  Stop(*server, {&client});
}

}  // namespace
