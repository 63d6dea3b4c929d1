// The broker client against the list server on a loopback port: logon, the download of the 31
// broker lists, the system parameters, own user record, security index and yield curves read
// from what the server holds; requests checked against them and carried to the server inside the
// action list; a dropped connection that comes back without doubling the client's views; and a
// snapshot of everything written and loaded into a fresh server without replaying the actions it
// holds. Trading itself, the server's answers included, is BrokerTradingEndToEndTest's.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <csignal>
#include <filesystem>

#include "broker/LocalSnapshots.h"
#include "framework/text/DateTime.h"
#include "tests/broker/BrokerEndToEnd.h"
#include "tests/testsupport/ListDataFolder.h"

namespace {

namespace fs = std::filesystem;

// Two users who may log on (alice 1, bob 2), their records and alice's account 7; with market,
// the rest: four parameters, the "2Y" (half steps, 99.5 / 100.5) and "FRN 27" entered as a price,
// with the US curve it is priced from.
void WriteDataFolder(const std::string& folder, bool market) {
  WriteLogons(folder, {{1, "alice", "secret"}, {2, "bob", "hunter2"}});
  auto aliceUser = UserRecord(1, true, false, 7);
  auto bobUser = UserRecord(2, true, true, 0);
  WriteListFile(folder, {aliceUser.get(), bobUser.get()});
  if (!market) return;
  auto account = Account(7);
  WriteListFile(folder, {account.get()});
  const auto state = Parameter(1, "Market State", "1");
  const auto stale = Parameter(2, "client stale", "30");
  const auto reconnect = Parameter(3, "Client Reconnect", "TRUE");
  const auto title = Parameter(4, "Application Title", "Vantric Demo");
  WriteListFile(folder, {state.get(), stale.get(), reconnect.get(), title.get()});
  auto twoYear = Definition(1, "2Y", 5);
  auto note = FrnNote(4);
  WriteListFile(folder, {twoYear.get(), note.get()});
  auto twoYearView = MarketView(1, "99.5", "100.5");
  auto noteView = MarketView(4, "", "");
  WriteListFile(folder, {twoYearView.get(), noteView.get()});
  WriteListFile(folder, UsCurve());
}

// A server on its own data folder.
struct TServer {
  explicit TServer(bool market) {
    WriteDataFolder(dir.path().toStdString(), market);
    process = StartListServer(dir.path().toStdString());
  }
  QTemporaryDir dir;
  std::unique_ptr<TListServerProcess> process;
};

void Prepare(TTestBrokerClient& client, const TServer& server, const std::string& user,
             const std::string& password) {
  Prepare(client, *server.process, user, password);
}
::testing::AssertionResult LogOnAndDownload(TTestBrokerClient& client, const TServer& server) {
  return LogOnAndDownload(client, *server.process);
}
void Stop(TServer& server, std::initializer_list<TTestBrokerClient*> clients) {
  Stop(*server.process, clients);
}

class BrokerEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { Prepare(client_, server_, "alice", "secret"); }
  void TearDown() override { Stop(server_, {&client_}); }

  TServer server_{true};
  TTestBrokerClient client_;
};

TEST_F(BrokerEndToEnd, TheDownloadedListsSetTheClientUpAndOrdersGoOutChecked) {
  ASSERT_TRUE(LogOnAndDownload(client_, server_));
  EXPECT_EQ(client_.DomainName, "US Treasuries");
  EXPECT_EQ(client_.MarketState, 1);
  EXPECT_EQ(client_.StaleTimeoutInSeconds, 30);
  EXPECT_TRUE(client_.AutoReconnect);
  EXPECT_EQ(client_.ApplicationTitle, "Vantric Demo");
  ASSERT_NE(client_.LocalUserInfo(), nullptr);
  EXPECT_TRUE(client_.LocalUserInfo()->CanExecuteTrades);
  TSecurity* twoYear = client_.FindSecurity(1);
  ASSERT_NE(twoYear, nullptr);
  ASSERT_NE(twoYear->MarketView, nullptr);
  EXPECT_EQ(twoYear->MarketView->OfrPriceStr, "100.5");
  ASSERT_NE(client_.FrnCurves.NoteCurve("USD"), nullptr);

  // Checked against the downloaded lists, priced from the downloaded curve, and sent.
  std::string error;
  const uint32_t number = client_.CreateNewOrder(
      client_.GetSecurityDefinitionDList()->FindElem(4), true, false, false,
      client_.GetTradingAccountDList()->FindElem(7), nullptr, "99.5", "10", error, false);
  EXPECT_EQ(error, "");
  EXPECT_NE(number, 0u);
  std::string refused;
  client_.CreateNewOrder(client_.GetSecurityDefinitionDList()->FindElem(1), true, false, false,
                         nullptr, nullptr, "101", "10", refused, false);
  EXPECT_EQ(refused, "Invalid price - Inverted");
  client_.UpdateFlash(3, true, "20");

  // The server holds the requests in its action list and tells them back, in order, with its
  // acknowledgement of the order among them.
  TAppServerActionMsgWrapperClientDList& actions = *client_.AppServerActionMsgWrapperDList();
  ASSERT_TRUE(WaitFor([&] { return actions.Count() == 3; })) << server_.process->StderrText();
  std::vector<std::unique_ptr<TSerializable>> held;
  for (int i = 0; i < actions.Count(); ++i) {
    if (actions.Item(i)->OriginalClientSessionId == 0) continue;
    TMemoryStream bytes = actions.Item(i)->ActionMS.As()->Stream;
    bytes.Seek(0);
    held.push_back(DeSerializeFromStream(bytes));
    EXPECT_EQ(actions.Item(i)->OriginalClientSessionId, client_.SessionId);
    EXPECT_EQ(actions.Item(i)->TargetSessionId, 0u);
  }
  ASSERT_EQ(held.size(), 2u);
  const auto* order = dynamic_cast<const TBMsgNewOrder*>(held[0].get());
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->TransactionNumber, number);
  EXPECT_EQ(order->OrderYield, "75.6605");
  EXPECT_EQ(order->OnBehalfOfAccountId, 7u);
  EXPECT_EQ(order->TraderDLSUserId, 1u);
  const auto* flash = dynamic_cast<const TBMsgUpdateFlash*>(held[1].get());
  ASSERT_NE(flash, nullptr);
  EXPECT_EQ(flash->MoreAmount, "20");
}

TEST_F(BrokerEndToEnd, AReconnectedSessionKeepsOneViewPerListAndItsSettings) {
  ASSERT_TRUE(LogOnAndDownload(client_, server_));
  const uint32_t firstSession = client_.SessionId;
  server_.process->Signal(SIGUSR2);
  ASSERT_TRUE(WaitFor([&] { return client_.SessionId != firstSession && client_.IsLoggedOn; }))
      << server_.process->StderrText();
  // The lists come back whole from the re-subscription.
  ASSERT_TRUE(WaitFor([&] { return client_.GetSystemParameterDList()->Count() == 4; }));
  EXPECT_EQ(client_.GetSecurityDefinitionDList()->Views().size(), 1u);
  EXPECT_EQ(client_.GetSecurityMarketViewDList()->Views().size(), 1u);
  EXPECT_EQ(client_.GetSystemParameterDList()->Views().size(), 1u);
  EXPECT_EQ(client_.GetYieldCurveDList()->Views().size(), 1u);
  EXPECT_EQ(client_.MarketState, 1);
  ASSERT_NE(client_.FindSecurity(4), nullptr);
  EXPECT_EQ(client_.FindSecurity(4)->Definition->BoardLabel, "FRN 27");
}

TEST_F(BrokerEndToEnd, ASnapshotLoadsIntoAFreshServerWithoutReplayingItsActions) {
  ASSERT_TRUE(LogOnAndDownload(client_, server_));
  // An action in the list that the snapshot will hold.
  std::string error;
  client_.CreateNewOrder(client_.GetSecurityDefinitionDList()->FindElem(1), true, false, false,
                         client_.GetTradingAccountDList()->FindElem(7), nullptr, "99.5", "10",
                         error, false);
  // The order and the server's acknowledgement of it; the market view changes last.
  ASSERT_TRUE(WaitFor([&] {
    return client_.AppServerActionMsgWrapperDList()->Count() == 2 &&
           client_.GetSecurityMarketViewDList()->FindElem(1)->BidPriceStr == "99.5";
  })) << server_.process->StderrText();
  QTemporaryDir data;
  client_.LocalRoot = fs::path(data.path().toStdString()) / "250701093000123";
  client_.DumpAllDListsToDisk();
  const fs::path root = client_.LocalRoot;
  ASSERT_TRUE(fs::exists(root / "TSecurityDefinition" / "00000004"));
  ASSERT_TRUE(fs::exists(root / "TYieldCurve" / "00000015"));
  ASSERT_TRUE(fs::exists(root / "TAppServerActionMsgWrapper"));
  // Loaded back where everything is held already, nothing is sent.
  client_.LoadFromLocal(root);
  EXPECT_EQ(client_.Count(kMsgAddDListElem), 1u);  // the order alone
  EXPECT_EQ(client_.Count(kMsgUpdateDListElems), 0u);

  // A fresh server with only the users: the snapshot publishes the market into it.
  TServer fresh(false);
  TTestBrokerClient loader;
  Prepare(loader, fresh, "alice", "secret");
  ASSERT_TRUE(LogOnAndDownload(loader, fresh));
  ASSERT_EQ(loader.GetSecurityDefinitionDList()->Count(), 0);
  loader.LoadFromLocal(root);
  ASSERT_TRUE(WaitFor([&] { return loader.GetYieldCurveDList()->Count() == 15; }))
      << fresh.process->StderrText();
  ASSERT_TRUE(WaitFor([&] { return loader.GetSecurityDefinitionDList()->Count() == 2; }));
  // The same record, but for the stamps the fresh server gives every change.
  const TSecurityDefinition* loaded = loader.GetSecurityDefinitionDList()->FindElem(4);
  auto expected = client_.GetSecurityDefinitionDList()->FindElem(4)->Clone();
  expected->SetSystemStamp(loaded->SYSTEM_UserID, loaded->SYSTEM_DateTime);
  EXPECT_TRUE(loaded->SerializedEquals(expected.get()));
  EXPECT_EQ(loader.MarketState, 1);
  EXPECT_TRUE(loader.Logged("Skipping TAppServerActionMsgWrapper"));
  // The old order is not sent again: the fresh server's action list stays empty.
  ASSERT_TRUE(RoundTrip(loader)) << fresh.process->StderrText();
  EXPECT_EQ(loader.AppServerActionMsgWrapperDList()->Count(), 0);
  EXPECT_EQ(fresh.process->StderrText().find("TBMsgNewOrder"), std::string::npos);
  Stop(fresh, {&loader});
}

}  // namespace
