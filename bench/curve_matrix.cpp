// The curve matrix: a 12 x 12 period matrix and a fixing matrix of 84 forward periods built for
// one group among 5 000 security definitions and 2 000 indicatives of 25 groups (the lookups are
// scans of the lists, as the layouts find their records), and the paint plans of every cell of
// the period matrix (what one full repaint costs). Then the two streams the shown group takes: a
// burst of 500 indicative updates stored and answered by one rebuild (the window coalesces a burst
// into one), and a market-view update carried to its one cell (the cell found, its paint planned).
// Each matrix built is checked against the records TMarket wrote, cell by cell: the period matrix
// by its labels and securities, the fixing matrix against its layout worked out here; the plans
// and the burst by the prices the cells show.

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "bench/BrokerBenchMain.h"
#include "tests/broker/BrokerTestClient.h"
#include "trader/matrix/CurveMatrix.h"

namespace {

constexpr int kDefinitions = 5000;
constexpr int kIndicatives = 2000;
constexpr int kGroups = 25;
constexpr uint32_t kPeriodGroup = 7;
constexpr uint32_t kFixingGroup = 8;
const char* const kPeriods[12] = {"1M", "3M", "6M", "9M", "1Y", "2Y",
                                  "3Y", "5Y", "7Y", "10Y", "15Y", "20Y"};

// The price TMarket gives indicative key, and a burst its i-th update: three decimals, each
// its own, so that a cell showing another's price is seen, and a text the indicatives' "0.000"
// shows as it is.
std::string ThreeDecimals(int thousandths) {
  char text[16];
  std::snprintf(text, sizeof text, "%d.%03d", thousandths / 1000, thousandths % 1000);
  return text;
}
std::string IndicativePrice(uint32_t key) {
  return ThreeDecimals(1000 + static_cast<int>(key % 1000));
}
std::string BurstPrice(int i) { return ThreeDecimals(1200 + i); }

struct TMarket {
  TTestBrokerClient bc;
  TInstrumentGroup period;
  TInstrumentGroup fixing;
  TExtendedInstrumentGroup ext;

  TMarket() {
    period.GroupId = kPeriodGroup;
    period.Description = "Swaptions Live EUR";
    fixing.GroupId = kFixingGroup;
    fixing.Description = "CapsFloors Live USD";
    ext.GroupId = kPeriodGroup;
    ext.BidOfferFormatString = "0.00";
    ext.IndicativeFormatString = "0.000";
    uint32_t key = 0;
    // The two shown groups' records first, the other groups' filling the lists behind them.
    for (int r = 0; r < 12; ++r) {
      for (int c = 0; c < 12; ++c) {
        const std::string label = std::string(kPeriods[r]) + " " + kPeriods[c];
        AddIndicative(++key, kPeriodGroup, label);
        AddSecurity(++key, kPeriodGroup, label);
      }
    }
    for (int from = 1; from <= 12; ++from) {
      for (int d = 1; d <= 7; ++d) {
        const std::string label =
            std::to_string(from) + "X" + std::to_string(from + d) + " CAP 2%";
        AddIndicative(++key, kFixingGroup, label);
        AddSecurity(++key, kFixingGroup, label);
      }
    }
    const int indicatives = bc.GetIndicativeDList()->Count();
    for (int i = indicatives; i < kIndicatives; ++i) {
      AddIndicative(++key, 10 + i % kGroups, "1Y " + std::to_string(i) + "Y");
    }
    const int definitions = bc.GetSecurityDefinitionDList()->Count();
    for (int i = definitions; i < kDefinitions; ++i) {
      AddSecurity(++key, 10 + i % kGroups, "1Y " + std::to_string(i) + "Y");
    }
  }
  void AddIndicative(uint32_t key, uint32_t group, const std::string& label) {
    TIndicative ind;
    ind.SecurityId = key;
    ind.InstrumentGroupId = group;
    ind.BoardLabel = label;
    ind.PriceStr = IndicativePrice(key);
    bc.Put(*bc.GetIndicativeDList(), ind);
  }
  void AddSecurity(uint32_t key, uint32_t group, const std::string& label) {
    TSecurityDefinition def;
    def.SecurityId = key;
    def.InstrumentGroupId = group;
    def.BoardLabel = label;
    bc.Put(*bc.GetSecurityDefinitionDList(), def);
    TSecurityMarketView view;
    view.SecurityId = key;
    if (key % 3 == 0) {
      view.BidPriceStr = "1.21";
      view.BidSizeStr = "10";
      view.OfrPriceStr = "1.25";
      view.OfrSizeStr = "10";
    }
    bc.Put(*bc.GetSecurityMarketViewDList(), view);
  }
};

TMarket& Market() {
  static TMarket market;
  return market;
}

// The key TMarket gave the security of the period group's cell of row r and column c, and of
// the fixing group's label from + d: each label takes an indicative's key, then a definition's.
uint32_t PeriodSecurity(int r, int c) { return static_cast<uint32_t>(2 * (r * 12 + c) + 2); }
uint32_t FixingSecurity(int from, int d) {
  return static_cast<uint32_t>(2 * 144 + 2 * ((from - 1) * 7 + (d - 1)) + 2);
}

// What is wrong with the period matrix, or nothing: "Period" in the corner, the twelve periods
// down the first column and along the first row in month order, and under row r and column c
// the security whose label is those two periods.
std::string PeriodMatrixFault(const TCurveMatrix& matrix) {
  if (matrix.RowCount < 14 || matrix.ColCount < 14) {
    return std::to_string(matrix.ColCount) + " x " + std::to_string(matrix.RowCount) + " cells";
  }
  if (matrix.At(0, 0).Text != "Period") return "the corner reads \"" + matrix.At(0, 0).Text + "\"";
  for (int i = 0; i < 12; ++i) {
    if (matrix.At(0, i + 1).Text != kPeriods[i] || matrix.At(i + 1, 0).Text != kPeriods[i]) {
      return std::string("period ") + kPeriods[i] + " is not in row and column " +
             std::to_string(i + 1);
    }
  }
  for (int r = 0; r < 12; ++r) {
    for (int c = 0; c < 12; ++c) {
      const TMatrixCell& cell = matrix.At(c + 1, r + 1);
      if (!cell.Info || cell.Info->SecurityId != PeriodSecurity(r, c)) {
        return std::string("the cell of ") + kPeriods[r] + " " + kPeriods[c] + " shows security " +
               (cell.Info ? std::to_string(cell.Info->SecurityId) : "none");
      }
    }
  }
  return {};
}

// The fixing matrix worked out from the group's labels "<from>X<to> CAP 2%": the forward periods
// of distance 1 to 5 in blocks 1 to 5, longer ones in block 6, each block in the string order of
// its labels with a "0" before a one-digit start, filled from the top; block b takes columns 3b
// (the first word), 3b + 1 (the rest of the label) and 3b + 2 (the security). By cell: the text,
// or the security.
std::map<std::pair<int, int>, std::string> FixingLayoutTexts(
    std::map<std::pair<int, int>, uint32_t>& securities) {
  std::map<int, std::vector<std::pair<std::string, std::pair<int, int>>>> blocks;
  for (int from = 1; from <= 12; ++from) {
    for (int d = 1; d <= 7; ++d) {
      const std::string sortText =
          (from < 10 ? "0" : "") + std::to_string(from) + "X" + std::to_string(from + d);
      blocks[std::min(d, 6)].push_back({sortText, {from, d}});
    }
  }
  std::map<std::pair<int, int>, std::string> texts;
  for (auto& [block, entries] : blocks) {
    std::sort(entries.begin(), entries.end());
    for (size_t row = 0; row < entries.size(); ++row) {
      const auto [from, d] = entries[row].second;
      const int r = static_cast<int>(row);
      texts[{3 * block, r}] = std::to_string(from) + "X" + std::to_string(from + d);
      texts[{3 * block + 1, r}] = "CAP 2%";
      securities[{3 * block + 2, r}] = FixingSecurity(from, d);
    }
  }
  return texts;
}

// What is wrong with the fixing matrix, or nothing: every cell as the layout worked out here
// has it, every other cell empty.
std::string FixingMatrixFault(const TCurveMatrix& matrix) {
  std::map<std::pair<int, int>, uint32_t> securities;
  const std::map<std::pair<int, int>, std::string> texts = FixingLayoutTexts(securities);
  for (int row = 0; row < std::max(matrix.RowCount, 24); ++row) {
    for (int col = 0; col < std::max(matrix.ColCount, 21); ++col) {
      const TMatrixCell& cell = matrix.At(col, row);
      const auto text = texts.find({col, row});
      const auto security = securities.find({col, row});
      const uint32_t shown = cell.Info ? cell.Info->SecurityId : 0;
      const std::string where =
          "the cell of column " + std::to_string(col) + ", row " + std::to_string(row);
      if (security != securities.end() ? shown != security->second : cell.Info.has_value()) {
        return where + " shows security " + std::to_string(shown) + ", not " +
               (security != securities.end() ? std::to_string(security->second) : "none");
      }
      const std::string expected = text != texts.end() ? text->second : std::string();
      if (cell.Text != expected) {
        return where + " reads \"" + cell.Text + "\", not \"" + expected + "\"";
      }
    }
  }
  return {};
}

void BM_BuildPeriodMatrix(benchmark::State& state) {
  TMarket& m = Market();
  for (auto _ : state) {
    const TCurveMatrix matrix = BuildPeriodMatrix(m.bc, m.period);
    if (const std::string fault = PeriodMatrixFault(matrix); !fault.empty()) {
      return Fail(state, fault);
    }
  }
  state.counters["definitions"] = m.bc.GetSecurityDefinitionDList()->Count();
  state.counters["indicatives"] = m.bc.GetIndicativeDList()->Count();
}

void BM_BuildFixingMatrix(benchmark::State& state) {
  TMarket& m = Market();
  for (auto _ : state) {
    const TCurveMatrix matrix = BuildFixingMatrix(m.bc, m.fixing);
    if (const std::string fault = FixingMatrixFault(matrix); !fault.empty()) {
      return Fail(state, fault);
    }
  }
}

// The securities the matrix shows, row by row.
std::vector<uint32_t> ShownSecurities(const TCurveMatrix& matrix) {
  std::vector<uint32_t> shown;
  for (int row = 0; row < matrix.RowCount; ++row) {
    for (int col = 0; col < matrix.ColCount; ++col) {
      const TMatrixCell& cell = matrix.At(col, row);
      if (cell.Info && cell.Info->SecurityId != 0) shown.push_back(cell.Info->SecurityId);
    }
  }
  return shown;
}

// What is wrong with the prices the plans of the period matrix's cells show, or nothing: every
// third security (key a multiple of 3) has a live bid of 1.21 and offer of 1.25 in the group's
// "0.00"; the others no live side, and so their indicative's price, bold and centred. indicative
// gives the price of the indicative of the cell of row r and column c.
template <class TIndicativePrice>
std::string PlannedPriceFault(TBrokerAppClient& bc, const TCurveMatrix& matrix,
                              const TMarket& market, TIndicativePrice indicative) {
  for (int r = 0; r < 12; ++r) {
    for (int c = 0; c < 12; ++c) {
      const TMatrixCellPlan plan =
          PlanMatrixCell(bc, matrix, c + 1, r + 1, market.period.Description, &market.ext);
      const bool live = PeriodSecurity(r, c) % 3 == 0;
      const std::string bid = live ? " 1.21" : " ";
      const std::string offer = live ? "1.25 " : " ";
      const std::string centred = live ? "" : indicative(r, c);
      if (!plan.HasMarketView || plan.BidText != bid || plan.OfferText != offer ||
          plan.CentredText != centred) {
        return std::string("the cell of ") + kPeriods[r] + " " + kPeriods[c] + " shows \"" +
               plan.BidText + "\" \"" + plan.OfferText + "\" \"" + plan.CentredText + "\", not \"" +
               bid + "\" \"" + offer + "\" \"" + centred + "\"";
      }
    }
  }
  return {};
}

// Every cell planned; the last pass's plans show the prices TMarket gave.
void BM_PlanEveryCell(benchmark::State& state) {
  TMarket& m = Market();
  const TCurveMatrix matrix = BuildPeriodMatrix(m.bc, m.period);
  if (ShownSecurities(matrix).empty()) return Fail(state, "no security in the matrix");
  for (auto _ : state) {
    for (int row = 0; row < matrix.RowCount; ++row) {
      for (int col = 0; col < matrix.ColCount; ++col) {
        TMatrixCellPlan plan = PlanMatrixCell(m.bc, matrix, col, row, m.period.Description, &m.ext);
        benchmark::DoNotOptimize(plan);
      }
    }
  }
  const std::string fault = PlannedPriceFault(
      m.bc, matrix, m, [](int r, int c) { return IndicativePrice(PeriodSecurity(r, c) - 1); });
  if (!fault.empty()) return Fail(state, fault);
  state.counters["cells"] = matrix.RowCount * matrix.ColCount;
}

// 500 indicatives of the shown group replaced in the list, then the one rebuild they cause.
void BM_IndicativeBurst(benchmark::State& state) {
  TMarket& m = Market();
  constexpr int kBurst = 500;
  std::vector<std::unique_ptr<TSerializable>> updates;
  TIndicativeClientDList& list = *m.bc.GetIndicativeDList();
  for (int i = 0; static_cast<int>(updates.size()) < kBurst; ++i) {
    const TIndicative* shown = list.Item(i % 144);  // the period group's, first in the list
    auto update = shown->Clone();
    static_cast<TIndicative&>(*update).PriceStr = BurstPrice(i);
    updates.push_back(std::move(update));
  }
  TCurveMatrix matrix;
  for (auto _ : state) {
    // As the client applies an update: the element found by key takes the new content.
    for (const auto& update : updates) {
      list.FindByKey(update->GetPrimaryKeyValue())->AssignFrom(*update);
    }
    matrix = BuildPeriodMatrix(m.bc, m.period);
    if (const std::string fault = PeriodMatrixFault(matrix); !fault.empty()) {
      return Fail(state, fault);
    }
  }
  // Cell k of the 144 (row by row) took updates k, k + 144, ...: it shows the last of them.
  const std::string fault = PlannedPriceFault(m.bc, matrix, m, [&](int r, int c) {
    const int k = r * 12 + c;
    return BurstPrice(k + (kBurst - 1 - k) / 144 * 144);
  });
  // The indicatives as TMarket made them, for the benchmarks after this one.
  for (int k = 0; k < 144; ++k) {
    auto& indicative = *list.FindByKey(static_cast<uint32_t>(2 * k + 1));
    static_cast<TIndicative&>(indicative).PriceStr = IndicativePrice(2 * k + 1);
  }
  if (!fault.empty()) return Fail(state, fault);
  state.counters["updates"] = kBurst;
}

// One market-view update of the shown group: the view replaced, its definition and cell found,
// the cell's paint planned. At 1 000 updates a second the share of one core is 1 000 times this.
void BM_MarketViewUpdate(benchmark::State& state) {
  TMarket& m = Market();
  const TCurveMatrix matrix = BuildPeriodMatrix(m.bc, m.period);
  TSecurityMarketViewClientDList& views = *m.bc.GetSecurityMarketViewDList();
  const std::vector<uint32_t> shown = ShownSecurities(matrix);
  if (shown.empty()) return Fail(state, "no security in the matrix");
  size_t next = 0;
  int64_t price = 0;
  int64_t planned = 0;
  TSecurityMarketView update;
  for (auto _ : state) {
    const uint32_t securityId = shown[next++ % shown.size()];
    const int hundredths = 120 + static_cast<int>(++price % 100);
    update.SecurityId = securityId;
    update.BidPriceStr = std::to_string(hundredths / 100) + (hundredths % 100 < 10 ? ".0" : ".") +
                         std::to_string(hundredths % 100);
    update.BidSizeStr = "10";
    views.FindByKey(securityId)->AssignFrom(update);
    const TSecurityDefinition* def = m.bc.GetSecurityDefinitionDList()->FindElem(securityId);
    benchmark::DoNotOptimize(def);
    const auto [col, row] = matrix.FindSecurityCell(securityId);
    TMatrixCellPlan plan = PlanMatrixCell(m.bc, matrix, col, row, m.period.Description, &m.ext);
    // The cell shows the new bid in the group's "0.00".
    planned += plan.HasMarketView && plan.BidText == " " + update.BidPriceStr;
    benchmark::DoNotOptimize(plan);
  }
  if (planned != state.iterations()) {
    return Fail(state, std::to_string(state.iterations() - planned) + " of " +
                           std::to_string(state.iterations()) + " updates not shown in their cell");
  }
  state.counters["cells"] = static_cast<double>(shown.size());
}

}  // namespace

BENCHMARK(BM_BuildPeriodMatrix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildFixingMatrix)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanEveryCell)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IndicativeBurst)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarketViewUpdate)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return RunBrokerBenchmarks(argc, argv); }
