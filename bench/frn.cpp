// Floating-rate-note repricing: one price-to-margin and one margin-to-price call on a quarterly
// note with 7 coupons left, and a screen of 1000 notes (annual to monthly, 1 to 10 years)
// repriced both ways, as on every curve change. Target: 1000 notes in under 50 ms. Each run
// checks its work against margins worked out apart from the calculator, by the discount-margin
// method on the same curve and terms: the worked note's, and those of the screen's first sixteen
// candidates (each frequency under each day count). Beside them every margin found must price
// back to the note's quoted price, every price found must be that quote.

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "broker/FrnYieldCalc.h"
#include "framework/text/FormatFloat.h"
#include "framework/text/NumberText.h"

namespace {

constexpr int kNotes = 1000;

TDateTime Date(int year, int month, int day) { return EncodeDateTime({year, month, day}); }

TFrnCurves UsCurve() {
  struct Point {
    const char* label;
    int year, month, day;
    const char* rate;
  };
  const Point points[] = {
      {"O/N", 2025, 7, 2, "4.30"}, {"1W", 2025, 7, 8, "4.31"},  {"2W", 2025, 7, 15, "4.32"},
      {"1M", 2025, 8, 1, "4.33"},  {"2M", 2025, 9, 1, "4.35"},  {"3M", 2025, 10, 1, "4.37"},
      {"4M", 2025, 11, 3, "4.38"}, {"5M", 2025, 12, 1, "4.40"}, {"6M", 2026, 1, 2, "4.41"},
      {"7M", 2026, 2, 2, "4.42"},  {"8M", 2026, 3, 2, "4.43"},  {"9M", 2026, 4, 1, "4.45"},
      {"10M", 2026, 5, 1, "4.46"}, {"11M", 2026, 6, 1, "4.47"}, {"12M", 2026, 7, 1, "4.48"},
  };
  TFrnCurves curves;
  for (const Point& p : points) {
    curves.LoadCurvePoint("US", p.label, Date(p.year, p.month, p.day), p.rate);
  }
  return curves;
}

TFrnNote WorkedNote() {
  TFrnNote note;
  note.Frequency = "4";
  note.Coupon = "4.5";
  note.Redemption = "100";
  note.Spread = "50";
  note.YearCalc = 1;
  note.Curve = "USD";
  note.MaturityDate = Date(2027, 3, 15);
  note.SettlementDate = Date(2025, 7, 1);
  return note;
}

struct TQuotedNote {
  TFrnNote note;
  std::string price;
  std::string margin;
  // Which candidate of the screen's sequence the note is.
  int candidate = 0;
};

// Margins in basis points worked out apart from the calculator, by the discount-margin method
// (1000 halvings between -100 and 1 000 000 bp) on UsCurve with the worked note's coupon, spread
// and redemption, settling on 1 July 2025: a margin the calculator gives must lie within
// kMarginTolerance of them, far below the hundredth of a basis point a quote shows.
constexpr double kMarginTolerance = 0.0001;
// The worked note at 99.5: 7 coupons left, the next on 15 September 2025.
constexpr const char* kWorkedMargin = "75.66050";
struct TKnownMargin {
  int candidate;
  const char* margin;
};
// clang-format off
// Candidate i: frequency {4, 2, 12, 1}[i % 4], YearCalc i % 6, maturity (2026 + i % 10,
// 1 + i % 12, 1 + i % 28), price 98 + (i % 40) / 10.
constexpr TKnownMargin kKnownMargins[] = {
    {0,  "463.28055"}, {1,  "172.44952"}, {2,  "122.52326"}, {3,  "90.04007"},
    {4,  "86.33353"},  {5,  "75.91022"},  {6,  "73.64769"},  {7,  "68.94198"},
    {8,  "65.41571"},  {9,  "62.41453"},  {10, "124.74047"}, {11, "79.60964"},
    {12, "83.30373"},  {13, "69.57908"},  {14, "64.01819"},  {15, "52.50800"},
};
// clang-format on

// The known margin of a candidate; nullptr for one not in the table.
const char* KnownMargin(int candidate) {
  for (const TKnownMargin& known : kKnownMargins) {
    if (known.candidate == candidate) return known.margin;
  }
  return nullptr;
}

// Whether margin reads as a number within kMarginTolerance of known.
bool NearMargin(const std::string& margin, const char* known) {
  const std::optional<double> value = TryStrToFloat(margin);
  return value && std::abs(*value - *TryStrToFloat(known)) <= kMarginTolerance;
}

// A deterministic screen: frequencies 4, 2, 12, 1 in turn, maturities spread over 1 to 10 years,
// prices 98 to 101.9, each with the margin of its price: the known margin for a candidate in
// kKnownMargins, else the calculator's. A candidate whose margin lies outside the calculator's
// bracket (a short note well above par) is passed over: every note on the screen prices both ways.
std::vector<TQuotedNote> Screen(const TFrnCurves& curves) {
  static const char* const kFrequencies[] = {"4", "2", "12", "1"};
  std::vector<TQuotedNote> screen;
  screen.reserve(kNotes);
  for (int i = 0; static_cast<int>(screen.size()) < kNotes; ++i) {
    TQuotedNote q;
    q.note = WorkedNote();
    q.note.Frequency = kFrequencies[i % 4];
    q.note.YearCalc = i % 6;
    q.note.MaturityDate = Date(2026 + i % 10, 1 + i % 12, 1 + i % 28);
    q.price = FormatFloat("0.0", 98 + (i % 40) * 0.1);
    q.candidate = i;
    std::string error;
    if (const char* known = KnownMargin(i)) {
      q.margin = known;
      screen.push_back(q);
    } else if (FrnPriceToMargin(curves, q.note, q.price, q.margin, error)) {
      screen.push_back(q);
    }
  }
  return screen;
}

void BM_FrnPriceToMargin(benchmark::State& state) {
  const TFrnCurves curves = UsCurve();
  const TFrnNote note = WorkedNote();
  std::string result;
  std::string error;
  int64_t priced = 0;
  for (auto _ : state) {
    priced +=
        FrnPriceToMargin(curves, note, "99.5", result, error) && NearMargin(result, kWorkedMargin);
  }
  if (priced != state.iterations()) {
    return Fail(state, std::to_string(state.iterations() - priced) + " calls gave " + result +
                           " where the margin is " + kWorkedMargin + error);
  }
  state.counters["margin"] = *TryStrToFloat(result);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrnPriceToMargin)->Unit(benchmark::kMicrosecond);

void BM_FrnMarginToPrice(benchmark::State& state) {
  const TFrnCurves curves = UsCurve();
  const TFrnNote note = WorkedNote();
  std::string price;
  std::string error;
  int64_t priced = 0;
  for (auto _ : state) {
    price.clear();
    priced += FrnMarginToPrice(curves, note, kWorkedMargin, price, error) && price == "99.5";
  }
  if (priced != state.iterations()) {
    return Fail(state, std::to_string(state.iterations() - priced) + " calls gave " + price +
                           " where the margin " + kWorkedMargin + " prices at 99.5" + error);
  }
  state.counters["price"] = *TryStrToFloat(price);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrnMarginToPrice)->Unit(benchmark::kMicrosecond);

// The notes whose margin does not price back to the note's own quoted price (to a thousandth),
// each described; the screen's prices are the known values, margins are checked through the
// other direction of the calculation.
std::vector<std::string> MarginsOffTheirPrice(const TFrnCurves& curves,
                                              const std::vector<TQuotedNote>& screen,
                                              const std::vector<std::string>& margins) {
  std::vector<std::string> off;
  for (size_t i = 0; i < screen.size(); ++i) {
    std::string price;
    std::string error;
    const bool priced = FrnMarginToPrice(curves, screen[i].note, margins[i], price, error);
    const std::optional<double> value = TryStrToFloat(price);
    const std::optional<double> quoted = TryStrToFloat(screen[i].price);
    if (!priced || !value || !quoted || std::abs(*value - *quoted) > 0.001) {
      off.push_back("note " + std::to_string(i) + ": margin " + margins[i] + " prices at " + price +
                    ", not " + screen[i].price + error);
    }
  }
  return off;
}

// Fails the run when a known margin was not found or any note's margin does not price back to its
// quote; true when all hold.
bool CheckMargins(benchmark::State& state, const TFrnCurves& curves,
                  const std::vector<TQuotedNote>& screen, const std::vector<std::string>& margins) {
  size_t known = 0;
  for (size_t i = 0; i < screen.size(); ++i) {
    const char* margin = KnownMargin(screen[i].candidate);
    if (margin == nullptr) continue;
    ++known;
    if (!NearMargin(margins[i], margin)) {
      Fail(state, "note " + std::to_string(i) + " at " + screen[i].price + " has a margin of " +
                      margins[i] + ", not " + margin);
      return false;
    }
  }
  if (known != std::size(kKnownMargins)) {
    Fail(state, std::to_string(known) + " of the " + std::to_string(std::size(kKnownMargins)) +
                    " notes of known margin on the screen");
    return false;
  }
  const std::vector<std::string> off = MarginsOffTheirPrice(curves, screen, margins);
  if (off.empty()) return true;
  Fail(state, std::to_string(off.size()) + " of " + std::to_string(screen.size()) +
                  " notes repriced wrong, first " + off.front());
  return false;
}

void BM_Reprice1000NotesPriceToMargin(benchmark::State& state) {
  const TFrnCurves curves = UsCurve();
  const std::vector<TQuotedNote> screen = Screen(curves);
  std::vector<std::string> margins(screen.size());
  std::string error;
  int priced = 0;
  for (auto _ : state) {
    priced = 0;
    for (size_t i = 0; i < screen.size(); ++i) {
      priced += FrnPriceToMargin(curves, screen[i].note, screen[i].price, margins[i], error);
    }
    if (priced != kNotes) {
      return Fail(state, std::to_string(priced) + " of " + std::to_string(kNotes) +
                             " notes priced: " + error);
    }
  }
  // The last pass's margins, each priced back to its note's quoted price.
  if (!CheckMargins(state, curves, screen, margins)) return;
  state.counters["priced"] = priced;
  state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK(BM_Reprice1000NotesPriceToMargin)->Unit(benchmark::kMillisecond);

void BM_Reprice1000NotesMarginToPrice(benchmark::State& state) {
  const TFrnCurves curves = UsCurve();
  const std::vector<TQuotedNote> screen = Screen(curves);
  std::vector<std::string> prices(screen.size());
  std::string error;
  int priced = 0;
  for (auto _ : state) {
    priced = 0;
    for (size_t i = 0; i < screen.size(); ++i) {
      prices[i].clear();
      priced += FrnMarginToPrice(curves, screen[i].note, screen[i].margin, prices[i], error);
    }
    if (priced != kNotes) {
      return Fail(state, std::to_string(priced) + " of " + std::to_string(kNotes) +
                             " notes priced: " + error);
    }
  }
  // Each note's margin is its quoted price's, known or the calculator's: the last pass must give
  // that price back.
  int wrong = 0;
  std::string first;
  for (size_t i = 0; i < screen.size(); ++i) {
    const std::optional<double> value = TryStrToFloat(prices[i]);
    const std::optional<double> quoted = TryStrToFloat(screen[i].price);
    if (value && quoted && std::abs(*value - *quoted) <= 0.001) continue;
    if (wrong++ == 0) {
      first = "note " + std::to_string(i) + " at " + prices[i] + ", not " + screen[i].price;
    }
  }
  if (wrong > 0) {
    return Fail(state, std::to_string(wrong) + " of " + std::to_string(screen.size()) +
                           " notes priced wrong, first " + first);
  }
  state.counters["priced"] = priced;
  state.SetItemsProcessed(state.iterations() * kNotes);
}
BENCHMARK(BM_Reprice1000NotesMarginToPrice)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
