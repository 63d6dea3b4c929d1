// The confirmation language as the deal blotter uses it, over 10 000 deals with their accounts,
// users and CDS terms: one evaluation of each form of expression (a deal member, a literal, one
// and two keys followed, a date format, an "=IF(" with "OR(", a concatenation); the order of all
// deals by each of the eight default columns (keys and sort, as every refill and header click of
// the list makes it); and the 320 cells of one screen (40 rows of 8 columns), which every paint
// evaluates afresh.

#include <QCoreApplication>
#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "backoffice/deals/ConfirmationLanguage.h"
#include "backoffice/deals/ConfirmationPaths.h"
#include "backoffice/deals/DealBlotterFm.h"
#include "bench/BenchMain.h"
#include "broker/Registration.h"
#include "framework/protocol/Registration.h"
#include "framework/text/DateTime.h"
#include "framework/text/TextConvert.h"
#include "tests/broker/BrokerTestClient.h"

namespace {

constexpr int kDeals = 10000;
constexpr int kAccounts = 50;
constexpr int kUsers = 200;
constexpr int kScreenRows = 40;

struct TColumn {
  const char* Expression;
  const char* Format;
};
// The blotter's eight default columns.
const TColumn kColumns[] = {
    {"DealRecordId", ""},
    {"DealTime", "dd-mmm-yyyy hh:nn"},
    {"SecurityDefinition(SecurityId).BoardLabel", ""},
    {"Rate", "0.00"},
    {"Amount", "#,##0.###"},
    {"TradingAccount(BuyerAccountId).ShortName", ""},
    {"TradingAccount(SellerAccountId).ShortName", ""},
    {"=IF(IsSellerMaker=True;\"Seller\",\"Buyer\")", ""},
};

TTestBrokerClient* client = nullptr;

void Fill(TTestBrokerClient& c) {
  for (uint32_t id = 1; id <= kAccounts; ++id) {
    TTradingAccount account;
    account.AccountId = id;
    account.ShortName = "ACC" + std::to_string(id);
    account.Description = "Account " + std::to_string(id);
    c.Put(*c.GetTradingAccountDList(), account);
  }
  for (uint32_t id = 1; id <= kUsers; ++id) {
    TUserInfo user;
    user.DLSUserId = id;
    user.UserName = "USER" + std::to_string(id);
    user.DefaultAccountId = 1 + id % kAccounts;
    c.Put(*c.GetUserInfoDList(), user);
  }
  for (uint32_t id = 1; id <= 100; ++id) {
    TSecurityDefinition definition;
    definition.SecurityId = id;
    definition.BoardLabel = "CDS" + std::to_string(id);
    c.Put(*c.GetSecurityDefinitionDList(), definition);
  }
  for (uint32_t id = 1; id <= kDeals; ++id) {
    TMatchedDealRecord deal;
    deal.DealRecordId = id;
    deal.DealTime = 45123.5 + id / 100.0;
    deal.SecurityId = 1 + id % 100;
    deal.Rate = std::to_string(100 + id % 50);
    deal.Amount = std::to_string(1 + id % 25);
    deal.IsSellerMaker = id % 2 == 0;
    deal.BuyerUserId = 1 + id % kUsers;
    deal.BuyerAccountId = 1 + id % kAccounts;
    deal.SellerAccountId = 1 + (id + 7) % kAccounts;
    deal.BuyerBrokerageBP = "0.5";
    deal.BuyerBrokerageAmt = "250";
    c.Put(*c.GetMatchedDealRecordDList(), deal);
    TCDSConfirmation cds;
    cds.DealRecordId = id;
    cds.FirstPaymentDate = 46103;
    c.Put(*c.GetCDSConfirmationDList(), cds);
  }
}

// What each expression gives for a deal, from the records Fill wrote.
using TExpected = std::string (*)(uint32_t deal);
std::string AccountName(uint32_t account) { return "ACC" + std::to_string(account); }
uint32_t BuyerAccount(uint32_t deal) { return 1 + deal % kAccounts; }

// Evaluates the expression for one deal after another; every value must be the one the records
// give.
void BM_Expression(benchmark::State& state, const char* expression, const char* format,
                   TExpected expected) {
  TObjectInspector inspector(*client);
  uint32_t deal = 1;
  int64_t right = 0;
  std::string wrong;
  for (auto _ : state) {
    const std::string value = EvaluateExpression(inspector, expression, deal, "Buyer", format);
    if (value == expected(deal)) {
      ++right;
    } else if (wrong.empty()) {
      wrong = "deal " + std::to_string(deal) + " gave \"" + value + "\", not \"" +
              expected(deal) + "\"";
    }
    deal = deal % kDeals + 1;
  }
  if (right != state.iterations()) return Fail(state, wrong);
}
BENCHMARK_CAPTURE(BM_Expression, deal_member, "Rate", "",
                  [](uint32_t deal) { return std::to_string(100 + deal % 50); });
BENCHMARK_CAPTURE(BM_Expression, literal, "\"Applicable\"", "",
                  [](uint32_t) { return std::string("Applicable"); });
BENCHMARK_CAPTURE(BM_Expression, one_key, "TradingAccount(BuyerAccountId).ShortName", "",
                  [](uint32_t deal) { return AccountName(BuyerAccount(deal)); });
BENCHMARK_CAPTURE(BM_Expression, two_keys,
                  "TradingAccount(UserInfo(BuyerUserID).DefaultAccountId).ShortName", "",
                  [](uint32_t deal) {
                    const uint32_t user = 1 + deal % kUsers;
                    return AccountName(1 + user % kAccounts);
                  });
BENCHMARK_CAPTURE(BM_Expression, side_and_key, "TradingAccount([side]AccountId).Description", "",
                  [](uint32_t deal) { return "Account " + std::to_string(BuyerAccount(deal)); });
BENCHMARK_CAPTURE(BM_Expression, cds_date, "CDSConfirmation(DealRecordID).FirstPaymentDate",
                  "dd-mmm-yyyy", [](uint32_t) { return FormatDateTime("dd-mmm-yyyy", 46103); });
BENCHMARK_CAPTURE(BM_Expression, if_or, "=IF(OR(Rate=100,Rate=101);\"Y\",\"N\")", "",
                  [](uint32_t deal) { return std::string(deal % 50 < 2 ? "Y" : "N"); });
BENCHMARK_CAPTURE(BM_Expression, concatenation,
                  "BuyerBrokerageBP+\" bp \"+BuyerBrokerageAmt+\"  \"+BuyerBrokerageCcy", "",
                  // The deal has no member of the last name: the name stands as text.
                  [](uint32_t) { return std::string("0.5 bp 250  BuyerBrokerageCcy"); });

// The deals in the order a column must give, worked out from the records Fill wrote rather than
// through the blotter's keys: numbers (ids, times, rates, amounts) by value, names by their
// text, ties in the list's order of ids.
std::vector<uint32_t> ExpectedOrder(int column) {
  struct TValue {
    double number = 0;
    std::string text;
    uint32_t id = 0;
  };
  std::vector<TValue> values;
  for (uint32_t id = 1; id <= kDeals; ++id) {
    TValue v;
    v.id = id;
    switch (column) {
      case 0:
        v.number = id;
        break;
      case 1:
        v.number = 45123.5 + id / 100.0;
        break;
      case 2:
        v.text = "CDS" + std::to_string(1 + id % 100);
        break;
      case 3:
        v.number = 100 + id % 50;
        break;
      case 4:
        v.number = 1 + id % 25;
        break;
      case 5:
        v.text = AccountName(BuyerAccount(id));
        break;
      case 6:
        v.text = AccountName(1 + (id + 7) % kAccounts);
        break;
      default:
        v.text = id % 2 == 0 ? "Seller" : "Buyer";
        break;
    }
    values.push_back(std::move(v));
  }
  std::sort(values.begin(), values.end(), [](const TValue& a, const TValue& b) {
    return std::tie(a.number, a.text, a.id) < std::tie(b.number, b.text, b.id);
  });
  std::vector<uint32_t> ids;
  for (const TValue& v : values) ids.push_back(v.id);
  return ids;
}

// Every refill, and every click on a column's header, orders all deals by that column: one key per
// deal (keys taken after the deals are listed, as the blotter does: a key search sorts the list
// it searches), rewritten for a number, then the sort. Each round checks its order against the
// one the records give.
void BM_SortAllDeals(benchmark::State& state) {
  TObjectInspector inspector(*client);
  TMatchedDealRecordClientDList& deals = *client->GetMatchedDealRecordDList();
  const TColumn& column = kColumns[state.range(0)];
  const std::vector<uint32_t> expected = ExpectedOrder(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::vector<uint32_t> ids;
    ids.reserve(static_cast<size_t>(deals.Count()));
    for (int i = 0; i < deals.Count(); ++i) ids.push_back(deals.Item(i)->DealRecordId);
    std::vector<std::pair<std::string, uint32_t>> pairs;
    pairs.reserve(ids.size());
    for (const uint32_t id : ids) {
      const TMatchedDealRecord* deal = deals.FindElem(id);
      if (deal == nullptr) continue;
      std::string key = EvaluateExpression(inspector, column.Expression, id, "Buyer", "");
      pairs.emplace_back(DealSortKey(std::move(key), column.Format), id);
    }
    SortDealKeys(pairs, true);

    state.PauseTiming();
    size_t first = 0;
    while (first < pairs.size() && first < expected.size() &&
           pairs[first].second == expected[first])
      ++first;
    if (pairs.size() != expected.size() || first != expected.size()) {
      return Fail(state, std::to_string(pairs.size()) +
                             " deals sorted, the first out of place at " + std::to_string(first) +
                             " of " + std::to_string(expected.size()));
    }
    state.ResumeTiming();
  }
  state.counters["deals"] = kDeals;
  state.SetItemsProcessed(state.iterations() * kDeals);
  state.SetLabel(column.Expression);
}
BENCHMARK(BM_SortAllDeals)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// Every cell of the screen has a value, and the first column names its deal.
void BM_OneScreenOfCells(benchmark::State& state) {
  TObjectInspector inspector(*client);
  uint32_t first = 1;
  int64_t shown = 0;
  for (auto _ : state) {
    for (uint32_t row = 0; row < kScreenRows; ++row) {
      for (const TColumn& column : kColumns) {
        const std::string value =
            EvaluateExpression(inspector, column.Expression, first + row, "Buyer", column.Format);
        shown += &column == kColumns ? value == std::to_string(first + row) : !value.empty();
      }
    }
    first = first % (kDeals - kScreenRows) + 1;
  }
  const int64_t cells = state.iterations() * kScreenRows * std::size(kColumns);
  if (shown != cells) {
    return Fail(state, std::to_string(cells - shown) + " of " + std::to_string(cells) +
                           " cells without their value");
  }
  state.counters["cells_per_screen"] = kScreenRows * std::size(kColumns);
}
BENCHMARK(BM_OneScreenOfCells)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  RegisterFrameworkClasses();
  RegisterBrokerClasses();
  TTestBrokerClient c;
  client = &c;
  Fill(c);
  return RunBenchmarks(argc, argv);
}
