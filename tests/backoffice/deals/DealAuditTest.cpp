// The audit history's logic without a server: the three queries, the entries made of consecutive
// versions and of override rows, the foreign key texts, and the report's order.
#include <gtest/gtest.h>

#include <string>

#include "backoffice/deals/ConfirmationPaths.h"
#include "backoffice/deals/DealAudit.h"
#include "framework/protocol/DListDefsQuery.h"
#include "tests/backoffice/ConfirmationFixture.h"
#include "tests/testsupport/TestTimes.h"

namespace {

// 7 December 2026, 14:30:00 and one second.
constexpr double kAt = 46363.0 + 14.5 / 24;

// Runs without a server: the constructor puts the records straight into the client's lists, where
// the inspector looks up names, labels and formats. The foreign key entries differ on purpose, so
// that each way of turning a key into text has one.
class DealAuditTest : public ::testing::Test {
 protected:
  DealAuditTest() {
    PutFixture(client);
    client.Put(*client.GetUserInfoDList(), *FixtureUser(3, "BROKER3", 0));
    auto& keys = *client.GetForeignKeyInformationDList();
    client.Put(keys,
               *ForeignKey(1, "BuyerAccountId", "Buyer Account", "TradingAccount", "Description"));
    // With the "[bs]" mark a single entry answers for the buyer's and the seller's member, while
    // the two account entries name their members in full.
    client.Put(keys, *ForeignKey(2, "[bs]BrokerUserId", "[BS] Broker", "UserInfo", "UserName"));
    // No list is named here, only a Format, so the value itself is formatted: 1250 becomes
    // "1,250.00".
    client.Put(keys, *ForeignKey(3, "[bs]BrokerageAmt", "[bs] brokerage", "", "", "#,##0.00"));
    client.Put(keys, *ForeignKey(4, "StartDate", "Start", "", "", "dd mmm yyyy"));
    client.Put(
        keys, *ForeignKey(5, "SellerAccountId", "Seller Account", "TradingAccount", "Description"));
    client.Put(keys,
               *ForeignKey(6, "AmountCcyID", "Currency", "Currencies", "Abbreviation", "odd"));
  }

  // Each version starts from the same fixture deal, so two versions differ only in what a test
  // sets, apart from the time and user that head the entry.
  std::unique_ptr<TMatchedDealRecord> Version(double at, uint32_t userId) {
    std::unique_ptr<TMatchedDealRecord> deal = FixtureDeal();
    deal->SYSTEM_DateTime = at;
    deal->SYSTEM_UserID = userId;
    return deal;
  }

  TTestBrokerClient client;
  TObjectInspector inspector{client};
  TDealAuditHistory history{inspector};
};

// The SQL is compared letter for letter. Its order by system_datetime matters because entries come
// from comparing each row with the one before it.
TEST(DealAuditQueries, TheThreeQueriesOfOneDeal) {
  // clang-format off
  const struct { std::unique_ptr<TQueryDB> query; const char* sql; const char* table; const TSerializableClass& rows; } rows[] = {
    {DealAuditQuery(42, 9),     "select * from [a_matcheddealrecord] where dealrecordid = 42 order by system_datetime",
     "[a_matcheddealrecord]",     TMatchedDealRecord::StaticClass()},
    {CDSAuditQuery(42, 9),      "select * from [a_CDSConfirmation] where dealrecordid = 42 order by system_datetime",
     "[a_CDSConfirmation]",       TCDSConfirmation::StaticClass()},
    {OverrideAuditQuery(42, 9), "select * from [a_ConfirmationOverRide] where dealrecordid = 42 order by system_datetime",
     "[a_ConfirmationOverRide]",  TConfirmationOverRide::StaticClass()},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.table);
    EXPECT_EQ(row.query->QuerySQL, row.sql);
    EXPECT_EQ(row.query->TableName, row.table);
    EXPECT_EQ(row.query->OriginatingSessionID, 9u);
    // Class name and id must both belong to the record type whose audit table is read.
    EXPECT_EQ(row.query->LocalClassName, row.rows.ClassName);
    EXPECT_EQ(row.query->LocalClassID, row.rows.ClassId);
    EXPECT_EQ(row.query->QueryID, 0u);
    EXPECT_FALSE(row.query->IsArchived);
  }
}

TEST_F(DealAuditTest, ChangedMembersInDeclarationOrderWithoutConfirmAndSystemMembers) {
  std::unique_ptr<TMatchedDealRecord> first = Version(kAt, 11);
  std::unique_ptr<TMatchedDealRecord> second = Version(kAt + kOneSecond, 3);
  second->Rate = "3";
  second->BuyerAccountId = 2;
  second->SellerAccountId = 1;
  // Times are day counts with the time of day as the fraction: .25 is 06:00, and the old value's
  // .5 is 12:00.
  second->DealTime = 45124.25;
  // The old start date shows as empty text, so the line has no "from" part and reads only: Start
  // to "01 Oct 2023".
  second->StartDate = 45200;
  // This and the next member are changed so that the test can show that Confirm members get no
  // line.
  second->ConfirmAmount = "5,000,000.00 EUR";
  second->ConfirmBuyerBrokerage = "x";
  second->BuyerBrokerUserId = 3;
  second->BuyerBrokerageAmt = "1500";
  second->AmountCcyID = 5;
  // Unlike the SYSTEM members, IsDeleted is reported, with its label split before the capitals.
  second->IsDeleted = true;

  // Without an earlier version the entry is "Created", and two null rows add nothing, so three
  // calls leave two entries.
  history.DiffAuditRows(nullptr, first.get());
  history.DiffAuditRows(first.get(), second.get());
  history.DiffAuditRows(nullptr, nullptr);
  ASSERT_EQ(history.Entries().size(), 2u);
  EXPECT_EQ(history.Entries()[0], "2026-12-07 14:30:00 TRADER11 Created\r\n");
  // The lines follow the record's declaration and not the assignments above: Deal Time comes first
  // although Rate was set first.
  EXPECT_EQ(history.Entries()[1],
            "2026-12-07 14:30:01 BROKER3 Changed:\r\n"
            "   Deal Time from \"16-Jul-23 12:00:00\" to \"17-Jul-23 06:00:00\"\r\n"
            "   Start to \"01 Oct 2023\"\r\n"
            "   Rate from \"2\" to \"3\"\r\n"
            "   Currency from \"4\" to \"5\"\r\n"
            "   Buyer Account from \"Alpha Capital\" to \"Beta Partners\"\r\n"
            "   Buyer Broker to \"BROKER3\"\r\n"
            "   Seller Account from \"Beta Partners\" to \"Alpha Capital\"\r\n"
            "   Buyer brokerage from \"1,250.00\" to \"1,500.00\"\r\n"
            "   Is Deleted from \"False\" to \"True\"\r\n");
}

// An entry for the member decides label and value; without one, the member's name does. "EndDate"
// shows the day alone and "ThingDateTime" day and time, where 2 is 1 January 1900 because days
// count from 30 December 1899. Account 9 does not exist and becomes empty text.
TEST_F(DealAuditTest, FormatHistoryChangeLabelsAndValues) {
  // clang-format off
  const struct { const char* label; const char* oldText; const char* newText; const char* wantLabel; const char* wantOld; const char* wantNew; } rows[] = {
    // An entry found by the name itself, in any case.
    {"buyeraccountid",      "1",    "2",      "Buyer Account",     "Alpha Capital", "Beta Partners"},
    // A key that is no number, or outside 32 bits, stays as it is.
    {"BuyerAccountId",      "ALP",  "-1",     "Buyer Account",     "ALP",           "-1"},
    {"BuyerAccountId",      "",     "9",      "Buyer Account",     "",              ""},
    // One "[bs]" entry serves both sides.
    {"SellerBrokerUserId",  "11",   "3",      "Seller Broker",     "TRADER11",      "BROKER3"},
    {"BuyerBrokerUserId",   "0",    "3",      "Buyer Broker",      "",              "BROKER3"},
    // A Format alone: numbers through it, other texts as they are.
    {"SellerBrokerageAmt",  "1250", "n/a",    "Seller brokerage",  "1,250.00",      "n/a"},
    {"StartDate",           "0",    "45200",  "Start",             "",              "01 Oct 2023"},
    // A list with a Format that is neither number nor date keeps the key.
    {"AmountCcyID",         "4",    "5",      "Currency",          "4",             "5"},
    // No entry: dates and times by the name, then the name split before its capitals.
    {"DealTime",            "45123.5", "0",   "Deal Time",         "16-Jul-23 12:00:00", ""},
    {"EndDate",             "45123.5", "x",   "End Date",          "16-Jul-23",     "x"},
    {"ThingDateTime",       "1e300",   "2",   "Thing Date Time",   "1e300",         "01-Jan-00 00:00:00"},
    {"Rate",                "2",    "3",      "Rate",              "2",             "3"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    // FormatHistoryChange rewrites label and both texts in place, so each row is copied into
    // strings first.
    std::string label = row.label;
    std::string oldText = row.oldText;
    std::string newText = row.newText;
    FormatHistoryChange(inspector, label, oldText, newText);
    EXPECT_EQ(label, row.wantLabel);
    EXPECT_EQ(oldText, row.wantOld);
    EXPECT_EQ(newText, row.wantNew);
  }
}

// The deleted flag alone turns the entry from "Set override" into "Removed override". The value
// stays in the row, but the removal does not print it.
std::unique_ptr<TConfirmationOverRide> OverrideRow(double at, uint32_t userId, bool deleted) {
  auto row = std::make_unique<TConfirmationOverRide>();
  row->ConfirmationOverRideID = 5;
  row->DealRecordId = kFixtureDealId;
  row->FieldName = "BuyerAccountId";
  row->Value = "Alpha";
  row->SYSTEM_DateTime = at;
  row->SYSTEM_UserID = userId;
  row->SYSTEM_IsDeleted = deleted;
  return row;
}

// The answers of the three tables, as the chain hands them over.
TEST_F(DealAuditTest, TheReportInterleavesTheTablesByTimeStampKeepingOrderWithinASecond) {
  TQueryResultsFromDB deals;
  // 0.4 of a second later still prints as 14:30:00, so the report shows two entries with the same
  // stamp and must keep the creation first.
  std::unique_ptr<TMatchedDealRecord> changed = Version(kAt + 0.4 * kOneSecond, 3);
  changed->Rate = "3";
  // Five seconds on, this version falls after the confirmation and override entries, which proves
  // that the tables are merged and not listed one after another.
  std::unique_ptr<TMatchedDealRecord> later = Version(kAt + 5 * kOneSecond, 3);
  later->Rate = "4";
  deals.ObjList.As()->Add(Version(kAt, 11));
  deals.ObjList.As()->Add(std::move(changed));
  deals.ObjList.As()->Add(std::move(later));

  TQueryResultsFromDB cds;
  auto cds1 = std::make_unique<TCDSConfirmation>();
  cds1->DealRecordId = kFixtureDealId;
  // The first confirmation row produces no entry, so nothing stands at 14:30:01 in the report.
  cds1->SYSTEM_DateTime = kAt + kOneSecond;
  auto cds2 = std::make_unique<TCDSConfirmation>();
  cds2->DealRecordId = kFixtureDealId;
  cds2->Restructuring = true;
  cds2->SYSTEM_DateTime = kAt + 2 * kOneSecond;
  cds2->SYSTEM_UserID = 3;
  cds.ObjList.As()->Add(std::move(cds1));
  cds.ObjList.As()->Add(std::move(cds2));

  TQueryResultsFromDB overrides;
  overrides.ObjList.As()->Add(OverrideRow(kAt + 3 * kOneSecond, 3, false));
  // No user 99 exists, so the entry goes from the time stamp straight to the line break, without a
  // name or a blank.
  overrides.ObjList.As()->Add(OverrideRow(kAt + 4 * kOneSecond, 99, true));

  TQueryResultsFromDB failed;
  failed.StatusCode = 4;
  // The failed answer carries a row as well, and that row must not become a second "Created"
  // entry.
  failed.ObjList.As()->Add(Version(kAt, 11));

  // The answers go in out of time order, with the failure first. The report must sort the entries
  // by time itself and still put the failure at its end.
  history.AddDealAnswer(failed);
  history.AddOverrideAnswer(overrides);
  history.AddCDSAnswer(cds);
  history.AddDealAnswer(deals);
  EXPECT_EQ(
      history.Text(),
      "2026-12-07 14:30:00 TRADER11 Created\r\n\r\n"
      "2026-12-07 14:30:00 BROKER3 Changed:\r\n   Rate from \"2\" to \"3\"\r\n\r\n"
      "2026-12-07 14:30:02 BROKER3 Changed:\r\n   Restructuring from \"False\" to \"True\"\r\n"
      "\r\n"
      "2026-12-07 14:30:03 BROKER3\n\r   Set override for BuyerAccountId to \"Alpha\"\n\r\r\n"
      "2026-12-07 14:30:04\n\r   Removed override for BuyerAccountId\n\r\r\n"
      "2026-12-07 14:30:05 BROKER3 Changed:\r\n   Rate from \"3\" to \"4\"\r\n\r\n"
      // A failed answer adds no entry but says so after them.
      "The deal's history could not be read: the server answered status 4\r\n");
  // Clear drops failures as well as entries; if either were left, the text for an empty history
  // would not appear.
  history.Clear();
  EXPECT_EQ(history.Text(), "No history of this deal");
}

// A reason made only of blanks counts as none, and the status number is given instead. A reason of
// 600 characters is cut to its first 500 and followed by "...".
TEST_F(DealAuditTest, AFailedAnswerSaysWhichTableAndTheServersReason) {
  // clang-format off
  const struct { const char* name; uint32_t status; std::string reason; std::string text; } rows[] = {
    {"the server's reason",  2, "'garbage' is not a date",
     "The deal's history could not be read: 'garbage' is not a date"},
    {"only a status",        7, "  ",
     "The deal's history could not be read: the server answered status 7"},
    {"a long reason is cut", 2, std::string(600, 'x'),
     "The deal's history could not be read: " + std::string(500, 'x') + "..."},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TQueryResultsFromDB failed;
    failed.StatusCode = row.status;
    failed.StatusDescription = row.reason;
    // Failures add up over calls, so without this the second row would find two.
    history.Clear();
    history.AddDealAnswer(failed);
    EXPECT_TRUE(history.Entries().empty());
    ASSERT_EQ(history.Failures().size(), 1u);
    EXPECT_EQ(history.Failures()[0], row.text);
  }
  TQueryResultsFromDB failed;
  failed.StatusCode = 2;
  failed.StatusDescription = "no such table";
  history.Clear();
  // The same answer goes to both methods, so the table named in each line can come only from the
  // method called. In the report a failure ends with a single line break, with no blank line after
  // it.
  history.AddCDSAnswer(failed);
  history.AddOverrideAnswer(failed);
  EXPECT_EQ(history.Text(),
            "The CDS confirmation's history could not be read: no such table\r\n"
            "The overrides' history could not be read: no such table\r\n");
}

}  // namespace
