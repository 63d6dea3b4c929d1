// The market-data look-ups against the lookup stand-in on loopback: the curve identifiers in
// order, rates read as fractions, the bond's fields with the callable date only for "Y", and
// every way a lookup fails (unknown identifier, no server, a silent server, no address or port)
// ending in false with the reason, never in a hang. Also the reading of the server's dates.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "backoffice/instruments/bb_lookup.h"
#include "framework/errors/Exceptions.h"
#include "tests/backoffice/LookupStandIn.h"
#include "tests/desktop/TestMainServices.h"

namespace {

std::vector<TLookupRow> CurveRows(const std::string& prefix, const std::string& first) {
  std::vector<TLookupRow> rows;
  int k = 0;
  for (const std::string& identifier : CurveIdentifiers(prefix)) {
    rows.push_back({identifier, "1", k == 0 ? first : std::to_string(4 + k) + ".5"});
    ++k;
  }
  return rows;
}

class BbLookupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<TLookupRow> rows = CurveRows("US0", "5.25");
    for (const auto& row : CurveRows("EUR", "3.1")) rows.push_back(row);
    // The first BP0 quote is deliberately no number: the curve must still succeed and read it as
    // "0".
    for (const auto& row : CurveRows("BP0", "abc")) rows.push_back(row);
    // The second bond has a date under 1470 although its 3003 is "N", so an empty callable date
    // there must come from the flag and not from missing data. It also has no IssueDate row.
    const std::vector<TLookupRow> bonds = {
        {"XS0000000001", "Name", "ACME 5 1/4 03/15/30"},
        {"XS0000000001", "IssueDate", "03/15/2020"},
        {"XS0000000001", "FirstCouponDate", "09/15/2020"},
        {"XS0000000001", "MaturityDate", "03/15/2030"},
        {"XS0000000001", "Coupon", "5.25"},
        {"XS0000000001", "Frequency", "2"},
        {"XS0000000001", "DayCount", "ACT/365"},
        {"XS0000000001", "SettlementDate", "03/18/2020"},
        {"XS0000000001", "1559", "125"},
        {"XS0000000001", "3003", "Y"},
        {"XS0000000001", "1470", "03/15/2028"},
        {"XS0000000001", "4979", "100"},
        {"XS0000000002", "Name", "BETA FRN 2031"},
        {"XS0000000002", "3003", "N"},
        {"XS0000000002", "1470", "01/01/2029"},
        {"XS0000000002", "4979", "101"},
    };
    rows.insert(rows.end(), bonds.begin(), bonds.end());
    lookup_ = std::make_unique<TLookupStandIn>(rows);
    server_ = &lookup_->Server();
    SetMainServices(&services_);
  }
  void TearDown() override {
    SetMainServices(nullptr);
    // The timeout outlives the fixture. A failed ASSERT in the silent-server case leaves the test
    // before its own reset, and the 300 ms would then apply to later tests.
    SetLookupTimeout(kDefaultLookupTimeout);
  }

  std::unique_ptr<TLookupStandIn> lookup_;
  // Borrowed from lookup_, so valid only while that lives.
  TLookupServerProcess* server_ = nullptr;
  TTestMainServices services_;
};

TEST_F(BbLookupTest, CurvesAskTheirFifteenIdentifiersInOrderAndReadFractions) {
  // clang-format off
  const struct { const char* prefix; const char* identifiers; const char* first; } rows[] = {
    {"US0", "US00O/N,US0001W,US0002W,US0001M,US0002M,US0003M,US0004M,US0005M,US0006M,US0007M,"
            "US0008M,US0009M,US0010M,US0011M,US0012M", "0.0525"},
    {"EUR", "EONIA,EUR001W,EUR002W,EUR001M,EUR002M,EUR003M,EUR004M,EUR005M,EUR006M,EUR007M,"
            "EUR008M,EUR009M,EUR010M,EUR011M,EUR012M", "0.031"},
    {"BP0", "BP00O/N,BP0001W,BP0002W,BP0001M,BP0002M,BP0003M,BP0004M,BP0005M,BP0006M,BP0007M,"
            "BP0008M,BP0009M,BP0010M,BP0011M,BP0012M", "0"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.prefix);
    std::vector<std::string> rates;
    // Filled beforehand to prove that a successful lookup clears the error text.
    std::string error = "left over";
    ASSERT_TRUE(BloombergCurveLookup("127.0.0.1", row.prefix, rates, error)) << error;
    EXPECT_EQ(error, "");
    ASSERT_EQ(rates.size(), 15u);
    EXPECT_EQ(rates[0], row.first);
    // Quotes are percentages: row 1 holds "5.5", hence 0.055, and row 14 holds "18.5", hence
    // 0.185.
    EXPECT_EQ(rates[1], "0.055");
    EXPECT_EQ(rates[14], "0.185");
    // The rates alone cannot show what was asked. The server's log lists the identifiers as
    // requested, so this checks both their number and their order.
    EXPECT_TRUE(server_->WaitForLog(std::string("15 securities (") + row.identifiers + ")"))
        << server_->StderrText();
  }
}

// A quote is divided by 100 after blanks around it are dropped. Text that is no number gives "0"
// instead of an error, and so does a decimal comma; an exponent is accepted, so "1e2" is 100 and
// reads as "1".
TEST_F(BbLookupTest, RateFractions) {
  // clang-format off
  const struct { const char* quoted; const char* expected; } rows[] = {
    {"5.25",  "0.0525"},
    {"abc",   "0"},
    {"",      "0"},
    {" 4.5 ", "0.045"},
    {"5,25",  "0"},
    {"1e2",   "1"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.quoted);
    EXPECT_EQ(RateFraction(row.quoted), row.expected);
  }
}

TEST_F(BbLookupTest, ABondReadsItsCallableDateOnlyWhenCallable) {
  TBondLookup bond;
  ASSERT_TRUE(BloombergBondLookup("127.0.0.1", "XS0000000001", bond)) << services_.lines.back();
  EXPECT_EQ(bond.Name, "ACME 5 1/4 03/15/30");
  EXPECT_EQ(bond.IssueDate, "03/15/2020");
  EXPECT_EQ(bond.FirstCouponDate, "09/15/2020");
  EXPECT_EQ(bond.MaturityDate, "03/15/2030");
  EXPECT_EQ(bond.SettlementDate, "03/18/2020");
  EXPECT_EQ(bond.Coupon, "5.25");
  EXPECT_EQ(bond.Frequency, "2");
  EXPECT_EQ(bond.DayCount, "ACT/365");
  EXPECT_EQ(bond.Spread, "125");
  EXPECT_EQ(bond.CallableFlag, "Y");
  EXPECT_EQ(bond.CallableDate, "03/15/2028");
  EXPECT_EQ(bond.Redemption, "100");
  // This request counts four fields, fewer than the twelve values checked above, so they cannot
  // all have come from it.
  EXPECT_TRUE(server_->WaitForLog("1 securities (XS0000000001), 4 fields: answered"));

  TBondLookup notCallable;
  // A value left from before must be emptied, not merely left unset, when the bond is not
  // callable.
  notCallable.CallableDate = "stale";
  ASSERT_TRUE(BloombergBondLookup("127.0.0.1", "XS0000000002", notCallable));
  EXPECT_EQ(notCallable.CallableFlag, "N");
  EXPECT_EQ(notCallable.CallableDate, "");
  EXPECT_EQ(notCallable.Redemption, "101");
  // A field the server has no row for stays empty and does not fail the lookup.
  EXPECT_EQ(notCallable.IssueDate, "");
}

// Both lookups run against each failure. The bond lookup reports its reason as a line to the main
// services, the curve lookup through its error argument. The stopped server must remain the last
// row, because nothing starts it again.
TEST_F(BbLookupTest, FailuresAnswerFalseWithTheReasonAndNeverHang) {
  enum TCase { kUnknown, kNoAddress, kNoPort, kSilent, kStopped };
  // clang-format off
  const struct { const char* name; TCase what; const char* reason; } rows[] = {
    {"unknown identifier", kUnknown,   "Unknown security "},
    {"no address",         kNoAddress, "\"Bloomberg Address\" is empty"},
    {"no port",            kNoPort,    "Config.Ini has no valid BloombergPort"},
    {"silent server",      kSilent,    "no answer within 300 ms"},
    {"stopped server",     kStopped,   "Connection refused"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::string host = "127.0.0.1";
    if (row.what == kNoAddress) host = "";
    // The lookups take only a host as argument; the port is read from the configuration, which is
    // blanked here and written back at the end of the row.
    if (row.what == kNoPort) lookup_->WritePort("");
    if (row.what == kSilent) {
      SetLookupTimeout(std::chrono::milliseconds(300));
      server_->Signal(SIGUSR1);
      // The signal is handled asynchronously, so without this wait the lookup could still be
      // answered.
      ASSERT_TRUE(server_->WaitForLog("muting on"));
    }
    if (row.what == kStopped) {
      EXPECT_EQ(server_->Stop(), 0);
    }
    const std::string isin = row.what == kUnknown ? "XS9999999999" : "XS0000000001";
    const std::string prefix = row.what == kUnknown ? "ZZ0" : "US0";

    // Cleared for each row, so the count below proves that one failed bond lookup writes exactly
    // one line.
    services_.lines.clear();
    TBondLookup bond;
    EXPECT_FALSE(BloombergBondLookup(host, isin, bond));
    EXPECT_EQ(bond.Name, "");
    ASSERT_EQ(services_.lines.size(), 1u);
    EXPECT_NE(services_.lines[0].find(row.reason), std::string::npos) << services_.lines[0];
    EXPECT_NE(services_.lines[0].find("Bloomberg bond lookup of " + isin + " failed"),
              std::string::npos);

    // A failed curve lookup must leave the caller's rates as they were, neither emptied nor partly
    // filled.
    std::vector<std::string> rates = {"kept"};
    std::string error;
    EXPECT_FALSE(BloombergCurveLookup(host, prefix, rates, error));
    EXPECT_NE(error.find(row.reason), std::string::npos) << error;
    EXPECT_EQ(rates, std::vector<std::string>{"kept"});
    if (row.what == kNoPort) lookup_->WritePort(std::to_string(server_->Port()));
    if (row.what == kSilent) {
      // The same signal toggles muting, so a second one turns it off; the next row needs the
      // server responsive again.
      server_->Signal(SIGUSR1);
      ASSERT_TRUE(server_->WaitForLog("muting off"));
      SetLookupTimeout(kDefaultLookupTimeout);
    }
  }
}

// Dates become day counts from 30 December 1899, which makes 12/31/2024 day 45657. Month and day
// need two digits, the day must exist in that year (29 February passes for 2024, not for 2023),
// and a stray letter as in "3a" is refused rather than read as 3.
TEST(ParseBloombergDateTest, ReadsMonthDayYearAndRefusesTheRest) {
  EXPECT_DOUBLE_EQ(ParseBloombergDate("12/31/2024"), 45657);
  EXPECT_DOUBLE_EQ(ParseBloombergDate("02/29/2024"), EncodeDateTime({2024, 2, 29}));
  for (const char* text :
       {"02/29/2023", "1/5/2024", "", "13/01/2024", "ab/cd/efgh", "12/3a/2024"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(ParseBloombergDate(text), EConvertError);
  }
}

}  // namespace
