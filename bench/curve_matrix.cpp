// The curve matrix: a 12 x 12 period matrix and a fixing matrix of 84 forward periods built for
// one group among 5 000 security definitions and 2 000 indicatives of 25 groups (the lookups are
// scans of the lists, as the layouts find their records), and the paint plans of every cell of
// the period matrix (what one full repaint costs). Then the two streams the shown group takes: a
// burst of 500 indicative updates stored and answered by one rebuild (the window coalesces a burst
// into one), and a market-view update carried to its one cell (the cell found, its paint planned).
// Each matrix built is checked against the records TMarket wrote: the period matrix cell by cell,
// the fixing matrix by the securities it shows.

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
    ind.PriceStr = "1.2345";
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

// What is wrong with the fixing matrix, or nothing: every one of its group's 84 securities
// shown, each in one cell, and no other.
std::string FixingMatrixFault(const TCurveMatrix& matrix) {
  std::multiset<uint32_t> shown;
  for (const TMatrixCell& cell : matrix.Cells) {
    if (cell.Info && cell.Info->SecurityId != 0) shown.insert(cell.Info->SecurityId);
  }
  std::multiset<uint32_t> expected;
  for (int from = 1; from <= 12; ++from) {
    for (int d = 1; d <= 7; ++d) expected.insert(FixingSecurity(from, d));
  }
  if (shown != expected) {
    return std::to_string(shown.size()) + " securities shown, not each of the group's " +
           std::to_string(expected.size()) + " once";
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

// Every cell planned; every security shown has its market view, so as many plans show one.
void BM_PlanEveryCell(benchmark::State& state) {
  TMarket& m = Market();
  const TCurveMatrix matrix = BuildPeriodMatrix(m.bc, m.period);
  const auto shown = static_cast<int64_t>(ShownSecurities(matrix).size());
  if (shown == 0) return Fail(state, "no security in the matrix");
  for (auto _ : state) {
    int64_t withView = 0;
    for (int row = 0; row < matrix.RowCount; ++row) {
      for (int col = 0; col < matrix.ColCount; ++col) {
        TMatrixCellPlan plan = PlanMatrixCell(m.bc, matrix, col, row, m.period.Description, &m.ext);
        withView += plan.HasMarketView;
        benchmark::DoNotOptimize(plan);
      }
    }
    if (withView != shown) {
      return Fail(state, std::to_string(withView) + " cells planned with a market view of " +
                             std::to_string(shown));
    }
  }
  state.counters["cells"] = matrix.RowCount * matrix.ColCount;
  state.counters["with_view"] = static_cast<double>(shown);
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
    static_cast<TIndicative&>(*update).PriceStr = std::to_string(1.2 + i * 0.001);
    updates.push_back(std::move(update));
  }
  for (auto _ : state) {
    // As the client applies an update: the element found by key takes the new content.
    for (const auto& update : updates) {
      list.FindByKey(update->GetPrimaryKeyValue())->AssignFrom(*update);
    }
    const TCurveMatrix matrix = BuildPeriodMatrix(m.bc, m.period);
    if (const std::string fault = PeriodMatrixFault(matrix); !fault.empty()) {
      return Fail(state, fault);
    }
  }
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
