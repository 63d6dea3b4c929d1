// Queries through the listserver program: the front end's statements answered from the data
// folder's SQLite database as records mapped by column name, each answer echoing its request;
// anything but a single read-only SELECT refused unrun; runaway statements stopped.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "broker/BrokerRecordsTrading.h"
#include "framework/protocol/DListDefs.h"
#include "framework/protocol/MessageIds.h"
#include "framework/protocol/PasswordDigest.h"
#include "framework/text/DateTime.h"
#include "tests/listserver/DLSPeer.h"
#include "tests/listserver/TestPeer.h"
#include "tests/testsupport/Folders.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/ListServerProcess.h"
#include "tests/testsupport/QueryDatabase.h"
#include "tools/listserver/services/QueryService.h"

namespace {

// Six orders around the first week of December 2026, two days of which a client already holds.
// SubmitTime is ISO text under the date collation; Trader matches no member of THistoricalOrder.
constexpr const char* kHistorySql = R"(
create table historicalorder (
  OrderId integer primary key, SecurityId integer, IsBid integer, OrderPrice text,
  SubmitTime text collate DATETEXT, CancelTime text collate DATETEXT, Trader text);
insert into historicalorder values
  (1, 500, 1, '99.5',  '2026-11-30 23:59:59', null, 'x'),
  (2, 500, 0, '99.25', '2026-12-01 00:00:00', '2026-12-01 08:30:00.250', 'x'),
  (3, 501, 1, '98',    '2026-12-02 09:00:00', null, 'y'),
  (4, 501, 0, '97.75', '2026-12-03 17:00:00', null, 'y'),
  (5, 502, 1, '96',    '2026-12-07 23:59:59', null, 'z'),
  (6, 502, 0, '95',    '2026-12-08 00:00:00', null, 'z');
create table a_matcheddealrecord (
  DealRecordId integer, Rate text, SYSTEM_DateTime text collate DATETEXT, SYSTEM_UserID integer);
insert into a_matcheddealrecord values
  (5, 'second', '2026-12-01 09:00:00', 11),
  (5, 'third',  '2026-12-02 10:00:00', 12),
  (5, 'first',  '12/1/2026 08:00', 11),
  (6, 'other',  '2026-11-01 00:00:00', 11);
)";

// The order-history statement as the front end writes it (two blanks before the order clause).
constexpr const char* kOrderHistorySql =
    "select * from [historicalorder] where [submittime] < '12/8/2026' and [submittime] >= "
    "'12/1/2026' and convert(char(10), [SubmitTime], 101) not in ('12/02/2026','12/03/2026')  "
    "order by SubmitTime desc, orderId desc";

std::unique_ptr<TQueryDB> Query(uint32_t id, const std::string& sql,
                                const TSerializableClass& cls = THistoricalOrder::StaticClass()) {
  auto query = std::make_unique<TQueryDB>();
  query->QueryID = id;
  query->QuerySQL = sql;
  query->OriginatingSessionID = 1;
  query->TableName = "[historicalorder]";
  query->LocalClassID = cls.ClassId;
  query->LocalClassName = cls.ClassName;
  return query;
}

// The OrderIds of an answer's rows, in order.
std::vector<uint32_t> OrderIds(const TQueryResultsFromDB& answer) {
  std::vector<uint32_t> ids;
  const TQueryResultsList* rows = answer.ObjList.As();
  for (int i = 0; rows != nullptr && i < rows->Count(); ++i) {
    const auto* order = dynamic_cast<const THistoricalOrder*>(rows->Items(i));
    ids.push_back(order != nullptr ? order->OrderId : 0);
  }
  return ids;
}

class QueryServiceTest : public ::testing::Test {
 protected:
  QueryServiceTest() { WriteLogons(data_.Path(), {{11, "alice", "secret"}}); }

  void Start(const std::vector<std::string>& more = {}) {
    server_ = StartListServer(data_.Path(), more);
    peer_ = LoggedOnPeer(server_->Port(), "alice", "secret");
  }

  std::unique_ptr<TQueryResultsFromDB> Ask(const TQueryDB& query) {
    EXPECT_TRUE(peer_->Send(kMsgQueryDBToServer, query));
    return peer_->Expect<TQueryResultsFromDB>(kMsgQueryResultsToClient);
  }

  TTempFolder data_;
  std::unique_ptr<TListServerProcess> server_;
  std::unique_ptr<TDLSPeer> peer_;
};

TEST_F(QueryServiceTest, TheFrontEndsStatementsAreAnsweredWithRecords) {
  WriteQueryDatabase(data_.Path(), kHistorySql);
  Start();
  // The database is named once at start, though it is opened again once trading has begun.
  const std::string named = "listserver: query database ";
  ASSERT_TRUE(server_->WaitForLog(named));
  const std::string log = server_->StderrText();
  const size_t at = log.find(named);
  EXPECT_NE(log.find("(read-only)", at), std::string::npos) << log;
  EXPECT_EQ(log.find(named, at + 1), std::string::npos) << log;
  struct Row {
    const char* name;
    std::string sql;
    std::vector<uint32_t> orderIds;
  };
  // clang-format off
  const Row rows[] = {
      // m/d/yyyy literals compare as dates with ISO text; convert() gives mm/dd/yyyy.
      {"order history",          kOrderHistorySql,                                        {5, 2}},
      {"whole days by convert",  "select * from historicalorder where convert(char(10), SubmitTime, 101) = '12/01/2026'",
                                                                                         {2}},
      {"a date with its time",   "select * from historicalorder where SubmitTime >= '12/7/2026 23:59:59'",
                                                                                         {5, 6}},
      {"one statement, a tail",  "select * from historicalorder where OrderId = 3; -- the third\n ;",
                                                                                         {3}},
      {"comments around",        "/* first */ select * from historicalorder where OrderId = 4 /* and */;;",
                                                                                         {4}},
      {"nothing found",          "select * from historicalorder where OrderId > 6",       {}},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto answer = Ask(*Query(40, row.sql));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->StatusCode, kQueryOk) << answer->StatusDescription;
    EXPECT_FALSE(answer->IsWrappedList);
    EXPECT_EQ(OrderIds(*answer), row.orderIds);
  }

  // Columns fill the members of their name in any case; others are left out.
  const auto answer =
      Ask(*Query(41,
                 "select OrderId as ORDERID, isbid, OrderPrice, SubmitTime, "
                 "CancelTime, Trader from historicalorder where OrderId in (1, 2)"));
  ASSERT_NE(answer, nullptr);
  ASSERT_EQ(OrderIds(*answer), (std::vector<uint32_t>{1, 2}));
  const auto& first = static_cast<const THistoricalOrder&>(*answer->ObjList.As()->Items(0));
  const auto& second = static_cast<const THistoricalOrder&>(*answer->ObjList.As()->Items(1));
  EXPECT_TRUE(first.IsBid);
  EXPECT_FALSE(second.IsBid);
  EXPECT_EQ(second.OrderPrice, "99.25");
  EXPECT_EQ(second.SecurityId, 0u);  // not selected
  EXPECT_EQ(first.SubmitTime, EncodeDateTime({2026, 11, 30, 23, 59, 59, 0}));
  EXPECT_EQ(first.CancelTime, 0);  // NULL
  EXPECT_EQ(second.CancelTime, EncodeDateTime({2026, 12, 1, 8, 30, 0, 250}));
  EXPECT_TRUE(answer->OriginatingQueryRequest.Get()->IsEqual(
      *Query(41,
             "select OrderId as ORDERID, isbid, OrderPrice, SubmitTime, CancelTime, Trader from "
             "historicalorder where OrderId in (1, 2)")));
}

// The history keeps a date out of the calendar as its day number; it is read back as sent.
TEST_F(QueryServiceTest, DatesKeptAsDayNumbersAreReadBackAsSent) {
  WriteQueryDatabase(data_.Path(),
                     "create table historicalorder (OrderId integer primary key,"
                     "  SubmitTime text collate DATETEXT);"
                     "insert into historicalorder values (1, '1e+10'), (2, '-693594'), (3, 'nan'),"
                     "  (4, '-inf'), (5, '2958466');");
  Start();
  const auto answer = Ask(*Query(9, "select * from historicalorder order by OrderId"));
  ASSERT_NE(answer, nullptr);
  ASSERT_EQ(answer->StatusCode, kQueryOk) << answer->StatusDescription;
  const TQueryResultsList& rows = *answer->ObjList.As();
  ASSERT_EQ(rows.Count(), 5);
  const auto submitted = [&](int i) {
    return static_cast<const THistoricalOrder&>(*rows.Items(i)).SubmitTime;
  };
  EXPECT_EQ(submitted(0), 1e10);
  EXPECT_EQ(submitted(1), -693594);
  EXPECT_TRUE(std::isnan(submitted(2)));
  EXPECT_EQ(submitted(3), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(submitted(4), 2958466);
}

TEST_F(QueryServiceTest, TheDealHistoryComesInTimeOrder) {
  WriteQueryDatabase(data_.Path(), kHistorySql);
  Start();
  const auto answer = Ask(*Query(
      7, "select * from [a_matcheddealrecord] where dealrecordid = 5 order by system_datetime",
      TMatchedDealRecord::StaticClass()));
  ASSERT_NE(answer, nullptr);
  ASSERT_EQ(answer->StatusCode, kQueryOk) << answer->StatusDescription;
  const TQueryResultsList& rows = *answer->ObjList.As();
  const char* const rates[] = {"first", "second", "third"};
  ASSERT_EQ(rows.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    const auto* deal = dynamic_cast<const TMatchedDealRecord*>(rows.Items(i));
    ASSERT_NE(deal, nullptr);
    EXPECT_EQ(deal->Rate, rates[i]);
    EXPECT_EQ(deal->DealRecordId, 5u);
  }
  EXPECT_EQ(static_cast<const TMatchedDealRecord&>(*rows.Items(2)).SYSTEM_UserID, 12u);
}

TEST_F(QueryServiceTest, ConcurrentQueriesAreAnsweredEachWithItsOwnId) {
  WriteQueryDatabase(data_.Path(), kHistorySql);
  Start();
  ASSERT_TRUE(peer_->Send(kMsgQueryDBToServer,
                          *Query(101, "select * from historicalorder where OrderId = 1")));
  ASSERT_TRUE(peer_->Send(kMsgQueryDBToServer,
                          *Query(102, "select * from historicalorder where OrderId in (2, 3)")));
  const std::vector<uint32_t> expected[] = {{1}, {2, 3}};
  for (uint32_t n = 0; n < 2; ++n) {
    const auto answer = peer_->Expect<TQueryResultsFromDB>(kMsgQueryResultsToClient);
    ASSERT_NE(answer, nullptr);
    const auto* request = dynamic_cast<const TQueryDB*>(answer->OriginatingQueryRequest.Get());
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->QueryID, 101 + n);
    EXPECT_EQ(OrderIds(*answer), expected[n]);
  }
}

TEST_F(QueryServiceTest, HeldAnswersComeAfterLaterMessagesAndInOrder) {
  WriteQueryDatabase(data_.Path(), kHistorySql);
  // Held far longer than the test takes to send the heartbeat, even on a loaded machine.
  Start({"--query-delay", "3000"});
  ASSERT_TRUE(peer_->Send(kMsgQueryDBToServer,
                          *Query(201, "select * from historicalorder where OrderId = 1")));
  ASSERT_TRUE(peer_->Send(kMsgQueryDBToServer,
                          *Query(202, "select * from historicalorder where OrderId = 2")));
  // The heartbeat sent after both queries is answered first: the answers are held.
  EXPECT_TRUE(peer_->NothingElseArrived());
  for (const uint32_t id : {201u, 202u}) {
    const auto answer = peer_->Expect<TQueryResultsFromDB>(kMsgQueryResultsToClient);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(static_cast<const TQueryDB&>(*answer->OriginatingQueryRequest).QueryID, id);
    EXPECT_EQ(OrderIds(*answer), std::vector<uint32_t>{id - 200});
  }
}

// The demo's history text makes a database whose last week the front end's statement finds:
// finished orders only, every one of them submitted within that week.
TEST_F(QueryServiceTest, TheDemoHistoryHoldsTwoWeeksBeforeToday) {
  std::ifstream in(SourceFolder() + "/tools/listserver/demo/History.sql");
  std::ostringstream text;
  text << in.rdbuf();
  ASSERT_FALSE(text.str().empty());
  WriteQueryDatabase(data_.Path(), text.str());
  Start();
  const TDateTime today = std::floor(Now());
  const std::string sql = "select * from [historicalorder] where [submittime] < '" +
                          FormatDateTime("m/d/yyyy", today + 1) + "' and [submittime] >= '" +
                          FormatDateTime("m/d/yyyy", today - 7) + "' order by SubmitTime desc";
  const auto answer = Ask(*Query(9, sql));
  ASSERT_NE(answer, nullptr);
  ASSERT_EQ(answer->StatusCode, kQueryOk) << answer->StatusDescription;
  const TQueryResultsList& rows = *answer->ObjList.As();
  EXPECT_GE(rows.Count(), 50);
  for (int i = 0; i < rows.Count(); ++i) {
    const auto& order = static_cast<const THistoricalOrder&>(*rows.Items(i));
    EXPECT_FALSE(order.IsLive);
    EXPECT_GE(order.SubmitTime, today - 7);
    EXPECT_LT(order.SubmitTime, today);
    EXPECT_GT(order.CancelTime, order.SubmitTime);
    EXPECT_NE(order.TraderDLSUserId, 0u);
  }
}

TEST_F(QueryServiceTest, OnlyASingleReadOnlySelectRuns) {
  WriteQueryDatabase(data_.Path(), kHistorySql);
  Start();
  struct Row {
    const char* sql;
    const char* reason;
  };
  constexpr const char* kWrites = "the statement does more than read";
  constexpr const char* kTwo = "only one statement may be sent";
  // clang-format off
  const Row rows[] = {
      {"insert into historicalorder (OrderId) values (9)",          kWrites},
      {"update historicalorder set IsBid = 1",                       kWrites},
      {"delete from historicalorder",                                kWrites},
      {"drop table historicalorder",                                 kWrites},
      {"pragma user_version = 3",                                    kWrites},
      {"pragma user_version",                                        kWrites},
      {"attach database ':memory:' as other",                        kWrites},
      {"create temp table t (x)",                                    kWrites},
      {"begin",                                                      kWrites},
      {"select 1 as OrderId; select 2 as OrderId",                   kTwo},
      {"select * from historicalorder; delete from historicalorder", kTwo},
      {"select * from historicalorder where OrderId = 1; x",         kTwo},
      {"vacuum",                                                     "the statement is not read-only"},
      {"explain select * from historicalorder",                      "EXPLAIN is not a query"},
      {"select hex(fts3_tokenizer('simple')) as OrderId",
           "the function fts3_tokenizer reaches beyond the query's data"},
      {"select load_extension('libc.so.6') as OrderId",
           "the function load_extension reaches beyond the query's data"},
      {"select OrderId from historicalorder where FTS3_Tokenizer('simple') is not null",
           "the function fts3_tokenizer reaches beyond the query's data"},
      {"select * from nosuchtable",                                  "no such table: nosuchtable"},
      {"",                                                           "the text holds no statement"},
      {" ; -- nothing",                                              "the text holds no statement"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.sql);
    const auto answer = Ask(*Query(3, row.sql));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->StatusCode, kQueryRefused);
    EXPECT_EQ(answer->StatusDescription, row.reason);
    EXPECT_EQ(answer->ObjList.As()->Count(), 0);
    EXPECT_EQ(static_cast<const TQueryDB&>(*answer->OriginatingQueryRequest).QuerySQL, row.sql);
  }
  // Nothing ran: every order is still there.
  const auto all = Ask(*Query(4, "select * from historicalorder order by OrderId"));
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(OrderIds(*all), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(QueryServiceTest, QueriesThatCannotBeAnsweredSayWhy) {
  WriteQueryDatabase(data_.Path(), kHistorySql);
  // Long enough for 65535 rows under the sanitizers on a loaded machine, short enough to wait
  // out.
  Start({"--query-time-limit", "8000"});
  auto wrongName = Query(6, "select * from historicalorder");
  wrongName->LocalClassName = "TOrder";
  auto unknownClass = Query(6, "select * from historicalorder");
  unknownClass->LocalClassID = 999;
  struct Row {
    const char* name;
    std::unique_ptr<TQueryDB> query;
    uint32_t status;
    const char* description;
  };
  // clang-format off
  Row rows[] = {
      {"runaway",          Query(5, "with recursive c(x) as (select 1 union all select x + 1 from c) "
                                    "select max(x) as OrderId from c"),
                                                kQueryTimedOut,     "the statement ran longer than 8000 ms"},
      {"too many rows",    Query(5, "with recursive c(x) as (select 1 union all select x + 1 from c "
                                    "limit 70000) select x as OrderId from c"),
                                                kQueryTooLarge,     "more than 65535 rows"},
      {"not a number",     Query(5, "select 'abc' as OrderId"),
                                                kQueryFailed,       "row 1, column OrderId: "},
      {"not a date",       Query(5, "select 'soon' as SubmitTime"),
                                                kQueryFailed,       "row 1, column SubmitTime: 'soon' is not a date"},
      {"convert of text",  Query(5, "select convert(char(10), 'soon', 101) as OrderPrice"),
                                                kQueryFailed,       "convert: 'soon' is not a date"},
      // No single call of a function outlives the limit: what one may build and match is bounded.
      {"a value too long", Query(5, "select length(hex(zeroblob(40000))) as OrderId"),
                                                kQueryFailed,       "string or blob too big"},
      {"a pattern too long", Query(5, "select 'a' like printf('%.*c', 2000, '%') as OrderId"),
                                                kQueryFailed,       "LIKE or GLOB pattern too complex"},
      {"a long instr",     Query(5, "select instr(a || a || a || a, a || a) as OrderId from "
                                    "(select printf('%.*c', 1048576, 'a') as a)"),
                                                kQueryFailed,       "printf: a width or precision above 65536"},
      {"class misnamed",   std::move(wrongName), kQueryUnknownClass, "LocalClassID 14010 names THistoricalOrder, not TOrder"},
      {"class unknown",    std::move(unknownClass), kQueryUnknownClass, "LocalClassID 999 names no record class"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const auto answer = Ask(*row.query);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->StatusCode, row.status);
    EXPECT_NE(answer->StatusDescription.find(row.description), std::string::npos)
        << answer->StatusDescription;
    EXPECT_EQ(answer->ObjList.As()->Count(), 0);
  }
  // The server serves on after a stopped statement.
  const auto answer = Ask(*Query(8, "select * from historicalorder where OrderId = 6"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(OrderIds(*answer), (std::vector<uint32_t>{6}));
}

// Slow functions: a printf padding to a billion characters (which the engine would refuse at its
// length limit one character at a time, for seconds) is refused at once; a statement of nothing
// but long printf calls, with hardly a step the engine counts between them, is answered "timed
// out" at the limit, and another session's heartbeat is answered while it runs; the server goes
// on to the next statement.
TEST_F(QueryServiceTest, ASlowFunctionIsStoppedAtTheLimitWhileOthersAreAnswered) {
  WriteQueryDatabase(data_.Path(), kHistorySql);
  Start({"--query-time-limit", "1500"});
  const auto wide = Ask(*Query(8, "select length(printf('%.*c', 1000000000, 'x')) as OrderId"));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->StatusCode, kQueryFailed);
  EXPECT_EQ(wide->StatusDescription, "printf: a width or precision above 65536");

  TDLSPeer other(server_->Port());
  ASSERT_TRUE(other.Logon("alice", PasswordDigest("secret"))->Success);
  // Some 1500 calls of the widest printf in each row (a text of a query holds 65535 bytes), row
  // after row: seconds of work, with few steps the engine counts between the calls.
  std::string sql = "select length(printf('%.*c',65536,'x'))OrderId";
  for (int column = 1; column < 1500; ++column) {
    sql += ",length(printf('%.*c',65536,'x'))c" + std::to_string(column);
  }
  sql += " from (with recursive c(x) as (select 1 union all select x + 1 from c) select x from c)";
  ASSERT_LT(sql.size(), 65536u);
  ASSERT_TRUE(peer_->Send(kMsgQueryDBToServer, *Query(9, sql)));
  // The second query's arrival: the heartbeat goes while it runs.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const std::string log = server_->StderrText();
        const size_t first = log.find("client 1: received msg 27 TQueryDB");
        return first != std::string::npos &&
               log.find("client 1: received msg 27 TQueryDB", first + 1) != std::string::npos;
      },
      60000));
  ASSERT_TRUE(other.Send(kMsgHeartbeat, TDLSMsgHeartbeat()));
  EXPECT_NE(other.Expect<TDLSMsgHeartbeatAck>(kMsgHeartbeatAck), nullptr);
  // The heartbeat came back before the statement's answer.
  EXPECT_EQ(server_->StderrText().find("client 1: query 9"), std::string::npos)
      << server_->StderrText();
  const auto answer = peer_->Expect<TQueryResultsFromDB>(kMsgQueryResultsToClient);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->StatusCode, kQueryTimedOut);
  EXPECT_EQ(answer->StatusDescription, "the statement ran longer than 1500 ms");
  EXPECT_EQ(answer->ObjList.As()->Count(), 0);
  // The next statement is answered.
  const auto next = Ask(*Query(10, "select * from historicalorder where OrderId = 6"));
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(OrderIds(*next), std::vector<uint32_t>{6});
}

TEST(PrintfFieldTest, TheLargestWidthOrPrecisionIsFound) {
  struct Row {
    const char* format;
    int64_t expected;
  };
  // Arguments: 1 is 7, 2 is 1000000000, 3 is -5000, 4 is the smallest 64-bit number.
  const auto argument = [](int n) -> int64_t {
    switch (n) {
      case 1:
        return 7;
      case 2:
        return 1000000000;
      case 3:
        return -5000;
      case 4:
        return INT64_MIN;
      default:
        return 0;
    }
  };
  // clang-format off
  const Row rows[] = {
      {"plain text",             0},
      {"%d %s",                  0},
      {"%12d",                   12},
      {"%-30.4f",                30},
      {"%.99999999999999999999999c", INT64_MAX / 10},
      {"%.*c",                   7},
      {"%s%.*c",                 1000000000},
      {"%d%d%*d",                5000},
      {"%%%.*c",                 7},
      {"%n%.*c",                 7},
      {"%d%d%d%*d",              INT64_MAX},
      {"%lld%!,.*f",             1000000000},
      {"%",                      0},
      {"%*",                     7},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.format);
    EXPECT_EQ(LargestPrintfField(row.format, argument), row.expected);
  }
}

TEST_F(QueryServiceTest, AFolderWithoutADatabaseAnswersSo) {
  Start();
  const auto answer = Ask(*Query(9, "select 1 as OrderId"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->StatusCode, kQueryNoDatabase);
  EXPECT_EQ(answer->StatusDescription, "the data folder has no History.sqlite");
}

}  // namespace
