// The rows of "Resubmit Orders" without the window: which finished orders the filter selects from
// the three sources and how they pair into rows, the "Copy" text and the sorts, the saved
// criteria's texts, the periods of "Time", and the order history's query text and answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/broker/BrokerTestClient.h"
#include "tests/testsupport/TestTimes.h"
#include "trader/orders/ResubmitOrders.h"

namespace {

const TDateTime kServerTime = EncodeDateTime({2026, 12, 7, 12, 0, 0});

// An order of account 7 (trader 5) on asset 1 ("NW 5Y", group 10) unless changed.
struct TOrderFields {
  uint32_t id;
  uint32_t security = 1;
  bool isBid = true;
  const char* price = "100";
  TDateTime submit = kServerTime - 0.5;
  TDateTime cancel = kServerTime - 10 * kOneSecond;
  uint32_t account = 7;
  uint32_t trader = 5;
  bool live = false;
  TDateTime changed = 0;  // SYSTEM_DateTime
};

template <class TRecordClass>
std::unique_ptr<TRecordClass> Make(const TOrderFields& s) {
  auto o = std::make_unique<TRecordClass>();
  o->OrderId = s.id;
  o->SecurityId = s.security;
  o->IsBid = s.isBid;
  o->OrderPrice = s.price;
  o->OrderCurrentAmount = "10";
  o->SubmitTime = s.submit;
  o->CancelTime = s.cancel;
  o->OnBehalfOfAccountId = s.account;
  o->TraderDLSUserId = s.trader;
  o->OperatorDLSUserId = s.trader;
  o->IsLive = s.live;
  o->SYSTEM_DateTime = s.changed;
  return o;
}

// Two accounts (7 "A7", 8 "A8") and their traders 5 and 6; group 10 with assets 1 "NW 5Y" and
// 2 "NW 7Y"; asset 3 "ORPHAN" in group 99, which the list lacks.
class ResubmitFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    TInstrumentGroup group;
    group.GroupId = 10;
    c_.Put(*c_.GetInstrumentGroupDList(), group);
    for (const auto& d :
         {Definition(1, "NW 5Y"), Definition(2, "NW 7Y"), Definition(3, "ORPHAN", 0, 99)}) {
      c_.Put(*c_.GetSecurityDefinitionDList(), *d);
    }
    for (const uint32_t a : {7u, 8u}) c_.Put(*c_.GetTradingAccountDList(), *Account(a));
    c_.Put(*c_.GetUserInfoDList(), *UserRecord(5, true, false, 7));
    c_.Put(*c_.GetUserInfoDList(), *UserRecord(6, true, false, 8));
    // A trader of account 8 whom no criteria tick.
    c_.Put(*c_.GetUserInfoDList(), *UserRecord(9, true, false, 8));
    criteria_.Seconds = 60;
    criteria_.ServerTime = kServerTime;
    criteria_.Assets = {1, 2, 3};
    criteria_.Traders = {5, 6};
    criteria_.LastOrderOnly = false;
  }

  void Live(const TOrderFields& s) { c_.Put(*c_.GetOrderDList(), *Make<TOrder>(s)); }
  // Takes an order out of the list and frees it.
  void RemoveOrder(uint32_t id) {
    TSerializable* order = c_.GetOrderDList()->FindElem(id);
    c_.GetOrderDList()->RemoveElem(order);
    delete order;
  }
  void Historical(const TOrderFields& s) {
    c_.Put(*c_.GetHistoricalOrderDList(), *Make<THistoricalOrder>(s));
  }
  // A history answer as the main window appends it.
  void Downloaded(const std::vector<TOrderFields>& orders) {
    TQueryResultsFromDB results;
    for (const TOrderFields& s : orders) results.ObjList.As()->Add(Make<THistoricalOrder>(s));
    AppendHistoryAnswer(history_, results);
  }

  // Empties the order list, the historical-order list and the downloaded history (its fields
  // stay).
  void ClearOrders() {
    for (TClientDList* list :
         std::initializer_list<TClientDList*>{c_.GetOrderDList(), c_.GetHistoricalOrderDList()}) {
      while (list->Count() > 0) {
        TSerializable* elem = list->Items(0);
        list->RemoveElem(elem);
        delete elem;
      }
    }
    while (history_.RecordCount() > 0) {
      history_.First();
      history_.Delete();
    }
  }

  // Each row as "account asset | bid bidAmt | offer offerAmt".
  std::vector<std::string> Rows() {
    rows_ = FilterResubmitOrders(c_, &history_, criteria_);
    std::vector<std::string> lines;
    for (const TResubmitRow& r : rows_.Rows) {
      lines.push_back(r.Cells[kColAccount] + " " + r.Cells[kColAsset] + " | " + r.Cells[kColBid] +
                      " " + r.Cells[kColBidAmt] + " | " + r.Cells[kColOffer] + " " +
                      r.Cells[kColOfferAmt]);
    }
    return lines;
  }

  TTestBrokerClient c_;
  TDataSet history_;
  TResubmitCriteria criteria_;
  TResubmitRows rows_;
};

using TLines = std::vector<std::string>;

TEST_F(ResubmitFilter, OrdersPassByTheirTimeAndWhatTheyName) {
  const TDateTime start = EncodeDateTime({2026, 12, 1});
  const TDateTime end = EncodeDateTime({2026, 12, 5});
  struct Row {
    const char* name;
    int seconds;
    TOrderFields order;
    bool passes;
  };
  // clang-format off
  const Row rows[] = {
    {"cancelled 59 s before",     60, {1, 1, true, "1", 0, kServerTime - 59 * kOneSecond},  true},
    {"cancelled 61 s before",     60, {1, 1, true, "1", 0, kServerTime - 61 * kOneSecond},  false},
    {"still live",                60, {1, 1, true, "1", 0, kServerTime, 7, 5, true},     false},
    {"submitted at the start",     0, {1, 1, true, "1", start},                           true},
    {"a second before the start",  0, {1, 1, true, "1", start - kOneSecond},                 false},
    {"at the end's midnight",      0, {1, 1, true, "1", end + 1},                         true},
    {"a second after it",          0, {1, 1, true, "1", end + 1 + kOneSecond},               false},
    {"asset not ticked",          60, {1, 4},                                            false},
    {"trader not ticked",         60, {1, 1, true, "1", 0, kServerTime, 8, 9},           false},
    {"unknown account",           60, {1, 1, true, "1", 0, kServerTime, 9, 5},           false},
    {"group unknown",             60, {1, 3},                                            false},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TOrderFields order = row.order;
    if (order.submit == 0) order.submit = start + 1;
    criteria_.Seconds = row.seconds;
    criteria_.Start = start;
    criteria_.End = end;
    Live(order);
    EXPECT_EQ(Rows().size(), row.passes ? 1u : 0u);
    EXPECT_EQ(rows_.Orders, row.passes ? 1 : 0);
    RemoveOrder(order.id);
  }
}

TEST_F(ResubmitFilter, BidsAndOffersShareRowsOfOneAccountAndAsset) {
  // In list order; the live list is read from its last element.
  Live({1, 1, true, "101"});
  Live({2, 1, false, "102"});
  Live({3, 1, true, "103"});
  Live({4, 2, false, "104"});
  Live({5, 1, false, "105", 0, kServerTime, 8, 6});
  // Without "last only": the second bid opens a row, which the first offer met then fills.
  EXPECT_EQ(Rows(), (TLines{"A8 NW 5Y |   | 105 10", "A7 NW 7Y |   | 104 10",
                            "A7 NW 5Y | 103 10 | 102 10", "A7 NW 5Y | 101 10 |  "}));
  // With it, the bid met first (the later element) is kept.
  criteria_.LastOrderOnly = true;
  EXPECT_EQ(Rows(), (TLines{"A8 NW 5Y |   | 105 10", "A7 NW 7Y |   | 104 10",
                            "A7 NW 5Y | 103 10 | 102 10"}));
  // Rows own copies: the list's elements may go.
  RemoveOrder(3);
  EXPECT_EQ(rows_.Rows[2].Orders[kSideBid]->OrderPrice, "103");
}

TEST_F(ResubmitFilter, TheThreeSourcesAreReadInTurnAndTheHistoryListed) {
  Live({1, 1, true, "live"});
  Historical({20, 1, true, "list old"});
  Historical({21, 1, false, "list new"});
  Downloaded({{30, 2, true, "first row"}, {31, 1, true, "second row"}, {32, 2, false, "third"}});
  criteria_.LastOrderOnly = true;
  EXPECT_EQ(Rows(),
            (TLines{"A7 NW 5Y | live 10 | list new 10", "A7 NW 7Y | first row 10 | third 10"}));
  // The historical-order list by "-" and key, the data set by record number, as met and kept.
  EXPECT_EQ(rows_.HistoryEntries, (TLines{"-21", "1", "3"}));
  criteria_.LastOrderOnly = false;
  Rows();
  EXPECT_EQ(rows_.HistoryEntries, (TLines{"-21", "-20", "1", "2", "3"}));
  EXPECT_EQ(rows_.Orders, 6);
}

// Resubmit ("Today") and History... read the same order from the order list, the
// historical-order list and the downloaded history: it stands once, in its latest state.
TEST_F(ResubmitFilter, EachOrderStandsOnceInItsLatestState) {
  const TDateTime older = kServerTime - 0.1;
  struct Row {
    const char* name;
    std::vector<TOrderFields> live, listed, downloaded;
    TLines rows;
    TLines history;
  };
  // clang-format off
  const Row rows[] = {
    {"finished, in the order list and downloaded",
     {{1, 1, true, "96"}}, {}, {{1, 1, true, "96"}},
     {"A7 NW 5Y | 96 10 |  "}, {}},
    {"the order list's state wins over the download's",
     {{1, 1, true, "97"}}, {}, {{1, 1, true, "96", older, older}},
     {"A7 NW 5Y | 97 10 |  "}, {}},
    {"live now, finished in an old download",
     {{1, 1, true, "97", older, kServerTime, 7, 5, true}}, {}, {{1, 1, true, "96"}},
     {}, {}},
    {"a cancel too old for the period, more recent in the download",
     {{1, 1, true, "97", older, older}}, {}, {{1, 1, true, "96"}},
     {}, {}},
    {"in the historical-order list and downloaded",
     {}, {{20, 1, false, "98"}}, {{20, 1, false, "98"}},
     {"A7 NW 5Y |   | 98 10"}, {"-20"}},
    {"downloaded twice: the later change",
     {}, {}, {{30, 1, true, "old", older, kServerTime - kOneSecond, 7, 5, false, older},
              {30, 1, true, "new", older, kServerTime - kOneSecond, 7, 5, false, kServerTime},
              {30, 1, true, "same", older, kServerTime - kOneSecond, 7, 5, false, kServerTime}},
     {"A7 NW 5Y | new 10 |  "}, {"2"}},
    {"other orders of one account and asset each stand",
     {{1, 1, true, "96"}}, {{20, 1, true, "97"}}, {{30, 1, true, "98"}},
     {"A7 NW 5Y | 96 10 |  ", "A7 NW 5Y | 97 10 |  ", "A7 NW 5Y | 98 10 |  "}, {"-20", "1"}},
    {"rows without an order id each stand",
     {}, {}, {{0, 1, true, "1"}, {0, 1, true, "2"}},
     {"A7 NW 5Y | 1 10 |  ", "A7 NW 5Y | 2 10 |  "}, {"1", "2"}},
  };
  // clang-format on
  // The download's fields come from a first answer; the rows of each case follow them.
  Downloaded({{99}});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    ClearOrders();
    for (const TOrderFields& o : row.live) Live(o);
    for (const TOrderFields& o : row.listed) Historical(o);
    Downloaded(row.downloaded);
    EXPECT_EQ(Rows(), row.rows);
    EXPECT_EQ(rows_.HistoryEntries, row.history);
    EXPECT_EQ(rows_.Orders, static_cast<int>(row.rows.size()));
  }
}

TEST_F(ResubmitFilter, AHistoryTextThatDoesNotReadLeavesItsMemberEmpty) {
  Downloaded({{30, 1, true, "99.5"}});
  history_.First();
  history_.Edit();
  history_.FieldByName("CancelTime")->SetAsString("soon");
  history_.FieldByName("IsBid")->SetAsString("perhaps");
  history_.Post();
  criteria_.Seconds = 0;
  criteria_.Start = kServerTime - 1;
  criteria_.End = kServerTime;
  EXPECT_EQ(Rows(), (TLines{"A7 NW 5Y |   | 99.5 10"}));
  EXPECT_EQ(rows_.Rows[0].Orders[kSideOffer]->CancelTime, 0);
}

TEST_F(ResubmitFilter, CopyLinesAndSortsReadTheCells) {
  Live({1, 2, true, "99.125"});
  Live({2, 1, false, "98", 0, kServerTime, 8, 6});
  Live({3, 1, true, "1234567890123"});
  TResubmitRows found = FilterResubmitOrders(c_, &history_, criteria_);
  EXPECT_EQ(CopyLines(found.Rows), (TLines{"NW 5Y                    1234567890123 /            ",
                                           "NW 5Y                                /          98",
                                           "NW 7Y                         99.125 /            "}));
  SortResubmitRows(found.Rows, TResubmitSort::ByAssetAccount);
  EXPECT_EQ(found.Rows[0].Cells[kColAccount] + found.Rows[1].Cells[kColAccount], "A7A8");
  SortResubmitRows(found.Rows, TResubmitSort::ByAccountAsset);
  EXPECT_EQ(CopyLines(found.Rows)[2], "NW 5Y                                /          98");
}

TEST(ResubmitCriteria, SavedListsAndTheirTicks) {
  // Nine accounts, 3 and 7 ticked, 7 listed below 3: from the last entry to the first.
  std::vector<std::pair<uint32_t, bool>> accounts;
  for (uint32_t key = 1; key <= 9; ++key) accounts.emplace_back(key, key == 3 || key == 7);
  EXPECT_EQ(CriteriaText(accounts), ",7,3,");
  for (auto& entry : accounts) entry.second = true;
  EXPECT_EQ(CriteriaText(accounts), "*");
  EXPECT_EQ(CriteriaText({}), "*");
  for (auto& entry : accounts) entry.second = false;
  EXPECT_EQ(CriteriaText(accounts), "");

  EXPECT_TRUE(CriteriaTicks(",7,3,", 3));
  EXPECT_TRUE(CriteriaTicks("7,3", 7));
  EXPECT_FALSE(CriteriaTicks(",7,3,", 73));
  EXPECT_TRUE(CriteriaTicks("*", 12345));
  EXPECT_FALSE(CriteriaTicks("**", 1));
}

TEST(ResubmitTime, PeriodsOfTheTimeList) {
  EXPECT_EQ(TimeChoiceSeconds(kTimeChoices[8], EncodeDateTime({2026, 12, 7, 10, 0, 0})), 36000);
  EXPECT_EQ(TimeChoiceSeconds(kTimeChoices[1], 0), 60);
  struct Row {
    TDateTimeParts today, start;
  };
  // clang-format off
  const Row rows[] = {
    {{2026, 3, 31, 9}, {2026, 2, 28}},
    {{2028, 3, 31},    {2028, 2, 29}},
    {{2026, 1, 15},    {2025, 12, 15}},
    {{2026, 5, 31},    {2026, 4, 30}},
  };
  // clang-format on
  for (const Row& row : rows) {
    EXPECT_EQ(MonthBefore(EncodeDateTime(row.today)), EncodeDateTime(row.start));
  }
}

// The example's answer: 1 to 7 December 2026 with the 2nd and the 3rd held already.
TEST(OrderHistory, TheQueryLeavesOutTheDaysHeld) {
  const TDateTime start = EncodeDateTime({2026, 12, 1});
  const TDateTime end = EncodeDateTime({2026, 12, 7});
  EXPECT_EQ(HistorySql(start, end, {}),
            "select * from [historicalorder] where [submittime] < '12/8/2026' and "
            "[submittime] >= '12/1/2026' order by SubmitTime desc, orderId desc");

  TDataSet history;
  TQueryResultsFromDB results;
  for (const TDateTimeParts& submit :
       {TDateTimeParts{2026, 12, 3, 23, 59}, TDateTimeParts{2026, 11, 30, 10},
        TDateTimeParts{2026, 12, 2, 0, 0, 1}, TDateTimeParts{2026, 12, 3, 8},
        TDateTimeParts{2026, 12, 8, 9}}) {
    TOrderFields fields{1};
    fields.submit = EncodeDateTime(submit);
    results.ObjList.As()->Add(Make<THistoricalOrder>(fields));
  }
  AppendHistoryAnswer(history, results);
  const TDateTime today = EncodeDateTime({2026, 12, 10});
  const std::vector<std::string> held = HeldHistoryDays(&history, start, end, today);
  EXPECT_EQ(held, (TLines{"12/02/2026", "12/03/2026"}));
  EXPECT_EQ(HistorySql(start, end, held),
            "select * from [historicalorder] where [submittime] < '12/8/2026' and [submittime] "
            ">= '12/1/2026' and convert(char(10), [SubmitTime], 101) not in "
            "('12/02/2026','12/03/2026')  order by SubmitTime desc, orderId desc");
  // An end beyond today holds only the days before today.
  EXPECT_EQ(HeldHistoryDays(&history, start, today + 3, EncodeDateTime({2026, 12, 3})),
            (TLines{"12/02/2026"}));
}

TEST(OrderHistory, AnswersAppendRowsUnderTheFirstAnswersFields) {
  TDataSet history;
  const auto answer = [](std::vector<uint32_t> ids, uint32_t status) {
    auto results = std::make_unique<TQueryResultsFromDB>();
    results->StatusCode = status;
    for (const uint32_t id : ids) {
      TOrderFields fields{id};
      fields.price = "99.12345678901234567890";
      results->ObjList.As()->Add(Make<THistoricalOrder>(fields));
    }
    return results;
  };
  EXPECT_TRUE(AppendHistoryAnswer(history, *answer({1, 2}, 0)).empty());
  const int fields = history.FieldCount();
  EXPECT_EQ(history.FieldByName("SubmitTime")->Size(), 20);
  EXPECT_TRUE(AppendHistoryAnswer(history, *answer({3}, 0)).empty());
  EXPECT_TRUE(AppendHistoryAnswer(history, *answer({4}, 5)).empty());
  EXPECT_TRUE(AppendHistoryAnswer(history, *answer({}, 0)).empty());
  EXPECT_EQ(history.FieldCount(), fields);
  ASSERT_EQ(history.RecordCount(), 3);
  // Read back as written: whole texts, XML dates.
  history.SetRecNo(3);
  const std::unique_ptr<TOrder> order = OrderFromHistoryRow(history);
  EXPECT_EQ(order->OrderPrice, "99.12345678901234567890");
  EXPECT_EQ(order->SubmitTime, kServerTime - 0.5);
  EXPECT_EQ(history.FieldByName("OrderId")->AsString(), "3");

  // Fields made by another answer: what has no field is left out of the rows, the rows kept.
  TDataSet narrow;
  narrow.AddField("OrderId", TFieldType::String, 20);
  narrow.AddField("OrderPrice", TFieldType::String, 20);
  const std::vector<std::string> skipped = AppendHistoryAnswer(narrow, *answer({5, 6}, 0));
  EXPECT_EQ(narrow.RecordCount(), 2);
  EXPECT_EQ(narrow.FieldCount(), 2);
  ASSERT_FALSE(skipped.empty());
  EXPECT_EQ(skipped.front(), "SecurityId");
  EXPECT_EQ(std::count(skipped.begin(), skipped.end(), "SubmitTime"), 1);
}

}  // namespace
