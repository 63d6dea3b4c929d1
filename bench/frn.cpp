// Floating-rate-note repricing: one price-to-margin and one margin-to-price call on a quarterly
// note with 7 coupons left, and a screen of 1000 notes (annual to monthly, 1 to 10 years)
// repriced both ways, as on every curve change. Target: 1000 notes in under 50 ms. Each screen
// checks its last pass through the other direction: every margin found must price back to the
// note's quoted price, every price found must be that quote.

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
};

// A deterministic screen: frequencies 4, 2, 12, 1 in turn, maturities spread over 1 to 10 years,
// prices 98 to 101.9, each with the margin of its price. A candidate whose margin lies outside
// the calculator's bracket (a short note well above par) is passed over: every note on the
// screen prices both ways.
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
    std::string error;
    if (FrnPriceToMargin(curves, q.note, q.price, q.margin, error)) screen.push_back(q);
  }
  return screen;
}

// The worked note at 99.5: its margin, and the price of that margin, which must be 99.5 again to
// a thousandth; empty when either call fails.
struct TRoundTrip {
  std::string margin;
  std::string price;
};
TRoundTrip WorkedRoundTrip(const TFrnCurves& curves, const TFrnNote& note) {
  TRoundTrip trip;
  std::string error;
  if (!FrnPriceToMargin(curves, note, "99.5", trip.margin, error) ||
      !FrnMarginToPrice(curves, note, trip.margin, trip.price, error)) {
    return {};
  }
  const std::optional<double> price = TryStrToFloat(trip.price);
  if (!price || std::abs(*price - 99.5) > 0.001) return {};
  return trip;
}

void BM_FrnPriceToMargin(benchmark::State& state) {
  const TFrnCurves curves = UsCurve();
  const TFrnNote note = WorkedNote();
  const TRoundTrip trip = WorkedRoundTrip(curves, note);
  if (trip.margin.empty()) return Fail(state, "the worked note does not price both ways");
  std::string result;
  std::string error;
  int64_t priced = 0;
  for (auto _ : state) {
    priced += FrnPriceToMargin(curves, note, "99.5", result, error) && result == trip.margin;
  }
  if (priced != state.iterations()) {
    return Fail(state, std::to_string(state.iterations() - priced) + " calls gave no margin " +
                           trip.margin + ": " + error);
  }
  state.counters["margin"] = *TryStrToFloat(trip.margin);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrnPriceToMargin)->Unit(benchmark::kMicrosecond);

void BM_FrnMarginToPrice(benchmark::State& state) {
  const TFrnCurves curves = UsCurve();
  const TFrnNote note = WorkedNote();
  const TRoundTrip trip = WorkedRoundTrip(curves, note);
  if (trip.margin.empty()) return Fail(state, "the worked note does not price both ways");
  std::string price;
  std::string error;
  int64_t priced = 0;
  for (auto _ : state) {
    price.clear();
    priced += FrnMarginToPrice(curves, note, trip.margin, price, error) && price == trip.price;
  }
  if (priced != state.iterations()) {
    return Fail(state, std::to_string(state.iterations() - priced) + " calls gave no price " +
                           trip.price + ": " + error);
  }
  state.counters["price"] = *TryStrToFloat(trip.price);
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

// Fails the run when any note's margin does not price back to its quote; true when all do.
bool CheckMargins(benchmark::State& state, const TFrnCurves& curves,
                  const std::vector<TQuotedNote>& screen, const std::vector<std::string>& margins) {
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
  // Each note's margin was taken from its quoted price: the last pass must give that price back.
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
