// The audit history against the list server program: a deal whose first version the data
// folder's History.sql gives, edited by a broker in the run, its CDS confirmation added and
// changed, an override set and removed; the three queries of the history bring back every
// version, and the report tells them in time order.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "backoffice/deals/ConfirmationPaths.h"
#include "backoffice/deals/DealAudit.h"
#include "framework/protocol/DListDefsQuery.h"
#include "tests/backoffice/ConfirmationFixture.h"
#include "tests/broker/BrokerEndToEnd.h"
#include "tests/testsupport/Folders.h"
#include "tests/testsupport/ListDataFolder.h"

namespace {

// This id joins three things: the logon "broker", the user record named BROKER3, and the user id
// the run's changes are expected to carry. The history prints the record's name, so the entries
// read BROKER3 and not "broker".
constexpr uint32_t kStaffUser = 3;
constexpr uint32_t kDeal = 42;

// Has to run before the server starts on the folder. The SQL row repeats values set here: deal 42
// must equal kDeal, buyer account 1 is Alpha Capital, and user 11 is TRADER11, whom the first
// entry names as creator.
void WriteDataFolder(const std::string& folder) {
  WriteLogons(folder, {{kStaffUser, "broker", "broker1"}});
  auto broker = UserRecord(kStaffUser, false, true);
  broker->UserName = "BROKER3";
  auto trader = FixtureUser(11, "TRADER11", 1);
  WriteListFile(folder, {broker.get(), trader.get()});
  auto alpha = FixtureAccount(1, "ALP", "Alpha Capital");
  auto beta = FixtureAccount(2, "BET", "Beta Partners");
  WriteListFile(folder, {alpha.get(), beta.get()});
  auto deal = FixtureDeal();
  deal->DealRecordId = kDeal;
  WriteListFile(folder, {deal.get()});
  // One "[bs]" entry covers BuyerAccountId and SellerAccountId. The side replaces the mark in the
  // label, which gives "Buyer account", and the account number is shown as the Description of its
  // TradingAccount.
  auto account = ForeignKey(1, "[bs]AccountId", "[bs] account", "TradingAccount", "Description");
  WriteListFile(folder, {account.get()});
  // The version the deal had before the run, as SQL text.
  std::ofstream(folder + "/History.sql")
      << "create table a_matcheddealrecord (DealRecordId integer, Rate text,"
         "  BuyerAccountId integer, SYSTEM_DateTime text collate DATETEXT, SYSTEM_UserID "
         "integer);\n"
         "insert into a_matcheddealrecord values (42, '2', 1, '2026-12-01 09:00:00.000', 11);\n";
}

// Each test gets its own folder, server and logged-on client. Ask sends one audit query and passes
// the answer to the given Add method of history_, which gathers the entries of all three tables.
class DealAuditEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteDataFolder(dir_.path().toStdString());
    server_ = StartListServer(dir_.path().toStdString());
    Prepare(client_, *server_, "broker", "broker1");
    // A fatal failure here makes the framework skip the test body, but TearDown still runs and
    // stops the server.
    ASSERT_TRUE(LogOnAndDownload(client_, *server_));
  }
  void TearDown() override { Stop(*server_, {&client_}); }

  // Sends the query and hands its answer to add once it is in.
  void Ask(std::unique_ptr<TQueryDB> query,
           void (TDealAuditHistory::*add)(const TQueryResultsFromDB&)) {
    // The handler holds this local by reference, so Ask has to stay in scope while it waits for
    // the answer.
    bool answered = false;
    client_.OnQueryResults = [&](TQueryResultsFromDB& answer) {
      EXPECT_EQ(answer.StatusCode, 0u) << answer.StatusDescription;
      (history_.*add)(answer);
      answered = true;
    };
    client_.SendQueryDB(*query);
    // Cleared before the wait, so the test passes only if the answer reaches the handler that was
    // set when the query was sent.
    client_.OnQueryResults = nullptr;
    // A fatal assertion leaves only Ask, not the test that called it; the server's error output is
    // added to the message.
    ASSERT_TRUE(WaitFor([&] { return answered; })) << server_->StderrText();
  }

  QTemporaryDir dir_;
  std::unique_ptr<TListServerProcess> server_;
  TTestBrokerClient client_;
  // Members are built in the order they are declared: the inspector needs client_, and history_
  // needs the inspector, so these three lines must keep their order.
  TObjectInspector inspector_{client_};
  TDealAuditHistory history_{inspector_};
};

TEST_F(DealAuditEndToEnd, EveryVersionOfTheRunComesBackAndReadsInTimeOrder) {
  // A reference to the element in the client's own list, so the edits below change it in place
  // before it is handed back to the list.
  TMatchedDealRecord& deal = *client_.GetMatchedDealRecordDList()->FindElem(kDeal);
  deal.Rate = "3";
  deal.BuyerAccountId = 2;
  client_.GetMatchedDealRecordDList()->AddOrUpdateElem(deal);
  TCDSConfirmation cds;
  cds.DealRecordId = kDeal;
  // This first version of the confirmation yields no entry of its own. It is the state that the
  // later change of Restructuring is compared with.
  client_.GetCDSConfirmationDList()->AddElem(cds);
  ASSERT_TRUE(RoundTrip(client_));
  cds.Restructuring = true;
  client_.GetCDSConfirmationDList()->AddOrUpdateElem(cds);
  TConfirmationOverRide set;
  set.DealRecordId = kDeal;
  set.BuySide = true;
  set.SellSide = true;
  set.FieldName = "BuyerAccountId";
  set.Value = "Alpha";
  client_.GetConfirmationOverRideDList()->AddElem(set);
  ASSERT_TRUE(RoundTrip(client_));
  // Stops the test before Item(0) is taken from an empty list.
  ASSERT_EQ(client_.GetConfirmationOverRideDList()->Count(), 1);
  // The element comes from the list because the local one was never given a ConfirmationOverRideID
  // here.
  client_.GetConfirmationOverRideDList()->DeleteElem(
      *client_.GetConfirmationOverRideDList()->Item(0));
  ASSERT_TRUE(RoundTrip(client_));

  // The expected entries follow the order of these calls: two from the deal, one from the
  // confirmation, two from the overrides.
  Ask(DealAuditQuery(kDeal, client_.SessionId), &TDealAuditHistory::AddDealAnswer);
  Ask(CDSAuditQuery(kDeal, client_.SessionId), &TDealAuditHistory::AddCDSAnswer);
  Ask(OverrideAuditQuery(kDeal, client_.SessionId), &TDealAuditHistory::AddOverrideAnswer);

  // The run's entries carry the server's time; the rest of each entry is fixed.
  const std::vector<std::string> expected = {
      " TRADER11 Created\r\n",
      " BROKER3 Changed:\r\n   Rate from \"2\" to \"3\"\r\n"
      "   Buyer account from \"Alpha Capital\" to \"Beta Partners\"\r\n",
      " BROKER3 Changed:\r\n   Restructuring from \"False\" to \"True\"\r\n",
      " BROKER3\n\r   Set override for BuyerAccountId to \"Alpha\"\n\r",
      " BROKER3\n\r   Removed override for BuyerAccountId\n\r",
  };
  std::vector<std::string> entries;
  std::string inTimeOrder;
  for (const std::string& entry : history_.Entries()) {
    // The time stamp "yyyy-mm-dd hh:mm:ss" is 19 characters long. Cutting it off leaves the blank
    // or line break that follows it.
    entries.push_back(entry.substr(19));
    // The report puts one more line break after each entry, whatever break the entry itself ends
    // with.
    inTimeOrder += entry + "\r\n";
  }
  EXPECT_EQ(entries, expected);
  EXPECT_EQ(history_.Entries().front().substr(0, 19), "2026-12-01 09:00:00");
  EXPECT_EQ(history_.Text(), inTimeOrder);
}

// The demo's past versions of deal 3, as a broker reads its history in scripts/run.
TEST(DealAuditDemo, TheDemoDealsCarryAHistory) {
  const auto server = StartListServer(SourceFolder() + "/tools/listserver/demo");
  TTestBrokerClient client;
  Prepare(client, *server, "broker", "broker1");
  ASSERT_TRUE(LogOnAndDownload(client, *server));
  EXPECT_EQ(client.GetConfirmationOverRideDList()->Count(), 2);
  TObjectInspector inspector(client);
  TDealAuditHistory history(inspector);
  const std::pair<std::unique_ptr<TQueryDB>,
                  void (TDealAuditHistory::*)(const TQueryResultsFromDB&)>
      queries[] = {
          {DealAuditQuery(3, client.SessionId), &TDealAuditHistory::AddDealAnswer},
          {CDSAuditQuery(3, client.SessionId), &TDealAuditHistory::AddCDSAnswer},
          {OverrideAuditQuery(3, client.SessionId), &TDealAuditHistory::AddOverrideAnswer}};
  for (const auto& [query, add] : queries) {
    bool answered = false;
    // add is a structured binding, so it gets a capture of its own instead of relying on the
    // default capture by reference.
    client.OnQueryResults = [&, add = add](TQueryResultsFromDB& answer) {
      EXPECT_EQ(answer.StatusCode, 0u) << answer.StatusDescription;
      (history.*add)(answer);
      answered = true;
    };
    client.SendQueryDB(*query);
    client.OnQueryResults = nullptr;
    ASSERT_TRUE(WaitFor([&] { return answered; })) << server->StderrText();
  }
  // Change entries end in CR LF and override entries in LF CR. With the report's own CR LF after
  // each, the first kind closes with a blank line and the second with LF CR CR LF.
  EXPECT_EQ(history.Text(),
            "2026-12-11 15:05:36 cindermoor.desk Created\r\n\r\n"
            "2026-12-11 15:20:00 broker Changed:\r\n"
            "   Seller account from \"Dunhallow Credit Fund\" to \"Briskwater Partners\"\r\n\r\n"
            "2026-12-11 15:30:00 broker Changed:\r\n"
            "   Restructuring from \"False\" to \"True\"\r\n\r\n"
            "2026-12-11 15:40:00 broker\n\r"
            "   Set override for ConfirmAmount to \"25,000,000.00 USD (two legs)\"\n\r\r\n"
            "2026-12-11 15:45:00 broker\n\r   Removed override for ConfirmAmount\n\r\r\n"
            "2026-12-11 16:20:00 broker\n\r   Set override for ConfirmBuyerBrokerage to "
            "\"0.25 bp = 625.00 USD (agreed by phone)\"\n\r\r\n");
  Stop(*server, {&client});
}

}  // namespace
