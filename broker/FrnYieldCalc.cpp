#include "broker/FrnYieldCalc.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "framework/text/FormatFloat.h"
#include "framework/text/NumberText.h"

using namespace FrnYieldCalc;

namespace {

constexpr std::string_view kTenors[kCurvePointCount] = {
    "O/N", "1W", "2W", "1M", "2M", "3M", "4M", "5M", "6M", "7M", "8M", "9M", "10M", "11M", "12M"};

// Bisection bracket of the margin as a fraction: -100 to 1,000,000 basis points.
constexpr double kLowestMargin = -0.01;
constexpr double kHighestMargin = 100;
constexpr int kBisectionIterations = 1000;
// Up to this many coupon periods the discounted coupons are summed one by one; beyond, the
// geometric sum is taken in closed form, which costs the same for any length.
constexpr int kSummedPeriods = 32;
// The window around a secant estimate of the margin inside which the bisection still evaluates:
// far above the rounding noise of the excess (about 1e-16 for a slope near 1), far below any
// figure shown (1e-5 bp is 1e-9).
constexpr double kWindow = 1e-14;
constexpr double kSecantSpread = 1e-4;
constexpr int kSecantIterations = 20;
// The price search walks past prices this many steps short of the target's price unevaluated.
constexpr double kSkipMargin = 2;

// The price search's passes, each a tenth of the one before.
constexpr double kSearchSteps[] = {1, 0.1, 0.01, 0.001, 0.0001, 0.00001, 0.000001};

// Settlement and maturity outside these years are no note; inside them every date the schedule
// builds (a year either side, a few days past the maturity) stays within 1 to 9999.
constexpr int kFirstNoteYear = 100;
constexpr int kLastNoteYear = 9900;

int Month(TDateTime date) { return DecodeDateTime(date).Month; }

bool IsFrequencyInSchedule(int frequency) {
  return frequency > 0 && frequency <= 12 && 12 % frequency == 0;
}

// Frequencies that have an index tenor on the curve, with that tenor's point (from 0).
std::optional<int> IndexPoint(int frequency) {
  switch (frequency) {
    case 12:
      return 3;  // 1M
    case 4:
      return 5;  // 3M
    case 2:
      return 8;  // 6M
    case 1:
      return 14;  // 12M
    default:
      return std::nullopt;
  }
}

bool IsNoteDate(TDateTime date) {
  static const TDateTime first = EncodeDateTime({kFirstNoteYear, 1, 1});
  static const TDateTime last = EncodeDateTime({kLastNoteYear, 12, 31});
  return std::isfinite(date) && date >= first && date <= last;
}

// The basis's year in days for a period starting at `start`.
double YearLength(int basis, TDateTime start) {
  switch (basis) {
    case 1:
    case 4: {
      const TDateTimeParts p = DecodeDateTime(start);
      return SafeEncodeDate(p.Year + 1, p.Month, p.Day) - std::trunc(start);
    }
    case 2:
    case 5:
      return 360;
    case 3:
    case 6:
      return 365;
    default:
      return std::nan("");
  }
}

// A coupon period is a year's fraction under the basis stretched by this factor.
double PeriodFactor(int basis) {
  return basis == 2 || basis == 5 || basis == 6 ? 365.25 / 360 : 365.25 / 365;
}

// A whole number: spaces before it, an optional sign, digits.
std::optional<int> ReadWholeNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i < text.size() && text[i] == '+') ++i;
  int value = 0;
  const char* first = text.data() + i;
  const char* last = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec != std::errc() || ptr != last || first == last) return std::nullopt;
  return value;
}

// Coupon, redemption and spread are held in single precision (about 7 digits: a coupon of 4.45
// prices as 4.44999980926513671875); prices, dates and margins stay doubles. Beyond the single
// range the value is infinite, which the calculation reports.
double Single(double value) {
  if (std::fabs(value) > std::numeric_limits<float>::max()) {
    return std::copysign(std::numeric_limits<double>::infinity(), value);
  }
  return static_cast<double>(static_cast<float>(value));
}

// What a price does not change: the schedule and the rates of one calculation.
struct TPrepared {
  int n = 0;        // coupons left
  double AI = 0;    // accrued interest per unit of par
  double C1 = 0;    // the known next coupon per unit of par
  double Y2 = 0;    // settlement to the next coupon, in years
  double I1 = 0;    // index rate to the next coupon date
  double I = 0;     // index rate of the coupon period's tenor
  double p = 0;     // coupon period in years
  double Red = 0;   // redemption per unit of par
  double Flow = 0;  // projected coupon per unit of par: (I + Spr) x p
};

std::optional<TPrepared> Prepare(const TFrnTerms& t, const TCurve& curve) {
  const std::optional<int> indexPoint = IndexPoint(t.Frequency);
  if (!indexPoint || t.Basis < 1 || t.Basis > 6) return std::nullopt;
  if (!IsNoteDate(t.Settlement) || !IsNoteDate(t.Maturity)) return std::nullopt;
  const std::optional<int> n = CouponCount(t.Frequency, t.Maturity, t.Settlement);
  // No coupon left: the settlement lies past the maturity and the margin means nothing.
  if (!n || *n == 0) return std::nullopt;
  TDateTime prev = PreviousCouponDate(t.Frequency, t.Maturity, t.Settlement);
  TDateTime next = NextCouponDate(t.Frequency, t.Maturity, t.Settlement);
  while (!IsWeekday(prev)) prev += 1;
  while (!IsWeekday(next)) next += 1;

  TPrepared s;
  s.n = *n;
  s.AI = YearFraction(t.Basis, prev, t.Settlement) * t.Cpn;
  s.C1 = YearFraction(t.Basis, prev, next) * t.Cpn;
  s.Y2 = YearFraction(t.Basis, t.Settlement, next);
  s.I1 = CurveRate(curve, next) / 100;
  s.I = curve[*indexPoint].Rate / 100;
  s.p = (1.0 / t.Frequency) * PeriodFactor(t.Basis);
  s.Red = t.Red / 100;
  s.Flow = (s.I + t.Spr) * s.p;
  for (const double v : {s.AI, s.C1, s.Y2, s.I1, s.I, s.p, s.Red, s.Flow}) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  return s;
}

// Present value at the next coupon date of what the note pays, less the dirty price carried
// there, at margin m: positive while m is below the note's margin.
double Excess(const TPrepared& s, double dirty, double m) {
  const double carried = dirty * (1 + (s.I1 + m) * s.Y2);
  if (s.n == 1) return s.Red + s.C1 - carried;
  const int periods = s.n - 1;
  const double rate = (s.I + m) * s.p;  // one period's discount rate
  double discount;                      // 1 / (1 + rate)^periods
  double annuity;                       // sum of 1 / (1 + rate)^j for j = 1 to periods
  if (periods <= kSummedPeriods) {
    const double factor = 1 / (1 + rate);
    discount = 1;
    annuity = 0;
    for (int j = 0; j < periods; ++j) {
      discount *= factor;
      annuity += discount;
    }
  } else {
    // The geometric sum in closed form; log1p and expm1 keep it exact for rates near 0.
    const double shrink = std::expm1(-periods * std::log1p(rate));
    discount = 1 + shrink;
    annuity = rate == 0 ? periods : -shrink / rate;
  }
  return s.C1 + s.Flow * annuity + s.Red * discount - carried;
}

// A root estimate by the secant method from two margins: a few evaluations, no guarantee (the
// bisection checks it).
double SecantRoot(const TPrepared& s, double dirty, double a, double b) {
  double ha = Excess(s, dirty, a);
  double hb = Excess(s, dirty, b);
  for (int i = 0; i < kSecantIterations && std::isfinite(ha) && std::isfinite(hb); ++i) {
    if (hb == ha) break;
    const double c = std::clamp(b - hb * (b - a) / (hb - ha), kLowestMargin, kHighestMargin);
    if (!std::isfinite(c) || c == b) break;
    a = b;
    ha = hb;
    b = c;
    hb = Excess(s, dirty, b);
  }
  return b;
}

// The margin of a price by bisection between kLowestMargin and kHighestMargin: -infinity when
// the root lies below the bracket, +infinity when above it (never the bound as if it were the
// margin), nullopt when the calculation gives no finite value. `guess` is a margin near the
// root, if one is known.
//
// The excess falls as the margin rises (for a positive dirty price), so once a secant estimate r
// is confirmed by Excess(r - kWindow) >= 0 > Excess(r + kWindow), every bisection midpoint
// outside that window has a known sign. The bisection takes those signs without evaluating and
// evaluates only inside the window: the same midpoints, the same result, a third of the work.
std::optional<double> Margin(const TPrepared& s, double cleanPrice,
                             std::optional<double> guess = std::nullopt) {
  const double dirty = cleanPrice / 100 + s.AI;
  double knownAbove = kLowestMargin;   // Excess is >= 0 at and below this margin
  double knownBelow = kHighestMargin;  // Excess is < 0 at and above this margin
  bool confirmed = false;
  if (dirty > 0) {
    const double start = guess && std::isfinite(*guess) ? *guess : 0;
    const double r = SecantRoot(s, dirty, start, start + kSecantSpread);
    const double below = r - kWindow;
    const double above = r + kWindow;
    if (below > kLowestMargin && above < kHighestMargin) {
      const double atBelow = Excess(s, dirty, below);
      const double atAbove = Excess(s, dirty, above);
      confirmed = std::isfinite(atBelow) && std::isfinite(atAbove) && atBelow >= 0 && atAbove < 0;
      if (confirmed) {
        knownAbove = below;
        knownBelow = above;
      }
    }
  }
  if (!confirmed) {
    const double atLower = Excess(s, dirty, kLowestMargin);
    const double atUpper = Excess(s, dirty, kHighestMargin);
    if (!std::isfinite(atLower) || !std::isfinite(atUpper)) return std::nullopt;
    if (atLower < 0) return -std::numeric_limits<double>::infinity();
    if (atUpper >= 0) return std::numeric_limits<double>::infinity();
  }
  double lower = kLowestMargin;
  double upper = kHighestMargin;
  double m = lower;
  for (int i = 0; i < kBisectionIterations; ++i) {
    m = (lower + upper) / 2;
    // Once the bounds are neighbouring doubles every further iteration gives this same m.
    if (m == lower || m == upper) break;
    bool nonNegative;
    if (m <= knownAbove) {
      nonNegative = true;
    } else if (m >= knownBelow) {
      nonNegative = false;
    } else {
      const double h = Excess(s, dirty, m);
      if (!std::isfinite(h)) return std::nullopt;
      nonNegative = h >= 0;
    }
    if (nonNegative) {
      lower = m;
    } else {
      upper = m;
    }
  }
  return m;
}

// The clean price whose margin is `margin` (a fraction), where the excess is zero; nullopt when
// it has no finite value.
std::optional<double> PriceOfMargin(const TPrepared& s, double margin) {
  const double value = Excess(s, 0, margin);  // with no price to carry, the note's value
  const double growth = 1 + (s.I1 + margin) * s.Y2;
  const double price = 100 * (value / growth - s.AI);
  if (!(growth > 0) || !std::isfinite(price)) return std::nullopt;
  return price;
}

// The price search over margins in basis points. A price whose margin lies outside the bracket
// counts as infinitely far from a target inside it, so the search stops at it as at any price
// that moved away.
std::optional<double> Search(const TPrepared& s, double startPrice, double step,
                             double targetMargin, int maxSteps) {
  // Neighbouring prices have neighbouring margins: each one seeds the next root estimate.
  std::optional<double> lastMargin;
  auto marginAt = [&](double price) -> std::optional<double> {
    const std::optional<double> m = Margin(s, price, lastMargin);
    if (!m) return std::nullopt;
    if (std::isfinite(*m)) lastMargin = *m;
    return *m * 10000;
  };
  const std::optional<double> m0 = marginAt(startPrice);
  double x = startPrice + step;
  std::optional<double> m1 = marginAt(x);
  if (!m0 || !m1) return std::nullopt;
  if (std::isinf(*m0)) {
    // Starting outside the bracket (a pass ends one step past its best price): no distance
    // tells the way, but a margin below the bracket means the price is too high, and above it
    // too low.
    step = *m0 < 0 ? -std::fabs(step) : std::fabs(step);
  } else if (std::fabs(targetMargin - *m0) < std::fabs(targetMargin - *m1)) {
    step = -step;
  }
  // The margin at x is m1 already: go straight to the next price.
  x += step;
  // Margins fall as prices rise, so every price still short of the target's price (with room
  // for rounding) is nearer the target than the one before it: the walk goes on past it, and
  // only the margin of the last price passed is needed when the walk nears the target.
  const std::optional<double> goal = PriceOfMargin(s, targetMargin / 10000);
  const double direction = step > 0 ? 1 : -1;
  bool skipped = false;
  double passed = x;
  for (int steps = 0; steps < maxSteps; ++steps) {
    if (goal && (*goal - x) * direction > kSkipMargin * std::fabs(step)) {
      passed = x;
      x += step;
      skipped = true;
      continue;
    }
    if (skipped) {
      skipped = false;
      m1 = marginAt(passed);
      if (!m1) return std::nullopt;
    }
    const std::optional<double> m = marginAt(x);
    if (!m) return std::nullopt;
    if (std::fabs(*m - targetMargin) > std::fabs(*m1 - targetMargin)) return x;
    m1 = m;
    x += step;
  }
  return std::nullopt;
}

bool IsInBracket(double marginInBasisPoints) {
  return marginInBasisPoints >= kLowestMargin * 10000 &&
         marginInBasisPoints <= kHighestMargin * 10000;
}

// Reads and checks the note's terms and finds its curve, in the order the errors are reported.
// The dates are left to the caller.
std::optional<TFrnTerms> ReadTerms(const TFrnCurves& curves, const TFrnNote& note,
                                   const TCurve*& curve, std::string& errorText) {
  const std::optional<double> redemption = TryStrToFloat(note.Redemption);
  if (!redemption) {
    errorText = "Invalid Redemption Value : " + note.Redemption;
    return std::nullopt;
  }
  const std::optional<double> coupon = TryStrToFloat(note.Coupon);
  if (!coupon) {
    errorText = "Invalid Coupon : " + note.Coupon;
    return std::nullopt;
  }
  // Only frequencies with an index tenor on the curve are priced.
  const std::optional<int> frequency = ReadWholeNumber(note.Frequency);
  if (!frequency || !IndexPoint(*frequency)) {
    errorText = "Invalid Frequency : " + note.Frequency;
    return std::nullopt;
  }
  const std::optional<double> spread = TryStrToFloat(note.Spread);
  if (!spread) {
    errorText = "Invalid Spread : " + note.Spread;
    return std::nullopt;
  }
  curve = curves.NoteCurve(note.Curve);
  bool usable = curve != nullptr;
  if (usable) {
    for (const TCurvePoint& point : *curve) usable = usable && point.Rate != 0;
  }
  if (!usable) {
    errorText = "Invalid Curve : " + note.Curve;
    return std::nullopt;
  }
  TFrnTerms terms;
  // YearCalc beyond 5 gives a basis the calculation rejects.
  terms.Basis = note.YearCalc <= 5 ? static_cast<int>(note.YearCalc) + 1 : 0;
  terms.Frequency = *frequency;
  terms.Spr = Single(*spread) / 10000;
  terms.Cpn = Single(*coupon) / 100;
  terms.Red = Single(*redemption);
  return terms;
}

// "#.##"-style pictures show a zero as nothing; a computed figure of zero is still "0".
std::string FormatFigure(std::string_view picture, double value) {
  std::string text = FormatFloat(picture, value);
  return text.empty() ? "0" : text;
}

}  // namespace

void TFrnCurves::LoadCurvePoint(std::string_view curve, std::string_view dateLabel, TDateTime dt,
                                std::string_view rate) {
  created_ = true;
  int index;
  if (curve == "US") {
    index = 0;
  } else if (curve == "EUR") {
    index = 1;
  } else if (curve == "GBP") {
    index = 2;
  } else {
    return;
  }
  for (int point = 0; point < kCurvePointCount; ++point) {
    if (kTenors[point] != dateLabel) continue;
    TCurvePoint& target = curves_[index][point];
    target.Date = dt;
    if (const std::optional<double> value = TryStrToFloat(rate)) target.Rate = *value;
    return;
  }
}

const TCurve* TFrnCurves::NoteCurve(std::string_view noteCurve) const {
  if (!created_) return nullptr;
  if (noteCurve == "USD") return &curves_[0];
  if (noteCurve == "EUR") return &curves_[1];
  if (noteCurve == "GBP") return &curves_[2];
  return nullptr;
}

bool FrnPriceToMargin(const TFrnCurves& curves, const TFrnNote& note, std::string_view cleanPrice,
                      std::string& result, std::string& errorText) {
  const std::optional<double> price = TryStrToFloat(cleanPrice);
  if (!price) {
    errorText = "Invalid Clean Price";
    return false;
  }
  const TCurve* curve = nullptr;
  std::optional<TFrnTerms> terms = ReadTerms(curves, note, curve, errorText);
  if (!terms) return false;
  terms->Settlement = std::trunc(note.SettlementDate);
  terms->Maturity = std::trunc(note.Callable ? note.CallableDate : note.MaturityDate);
  const std::optional<double> margin = FrnDiscountMargin(*terms, *curve, *price);
  if (!margin) {
    errorText = "Error in calculation of FRN Discount Margin";
    return false;
  }
  result = FormatFigure("#.#####", *margin * 10000);
  return true;
}

bool FrnMarginToPrice(const TFrnCurves& curves, const TFrnNote& note, std::string_view margin,
                      std::string& price, std::string& errorText) {
  const std::optional<double> guess = TryStrToFloat(price);
  double start = guess && *guess >= 1 ? *guess : 100;
  const std::optional<double> target = TryStrToFloat(margin);
  if (!target) {
    errorText = "Invalid Yield ";
    errorText += margin;
    return false;
  }
  const TCurve* curve = nullptr;
  std::optional<TFrnTerms> terms = ReadTerms(curves, note, curve, errorText);
  if (!terms) return false;
  // Unlike the margin, the price is searched with the dates as stored.
  terms->Settlement = note.SettlementDate;
  terms->Maturity = note.Callable ? note.CallableDate : note.MaturityDate;
  const std::optional<TPrepared> prepared = Prepare(*terms, *curve);
  // A margin the bisection cannot reach would leave the search at the bracket's edge.
  if (!prepared || !IsInBracket(*target)) {
    errorText = "Error in calculation";
    return false;
  }
  for (const double step : kSearchSteps) {
    const std::optional<double> found = Search(*prepared, start, step, *target, kMaxSearchSteps);
    if (!found) {
      errorText = "Error in calculation";
      return false;
    }
    start = *found;
  }
  price = FormatFigure("#.##", start);
  return true;
}

namespace FrnYieldCalc {

TDateTime SafeEncodeDate(int year, int month, int day) {
  if (month >= 1 && month <= 12 && day > DaysInMonth(year, month)) {
    return EncodeDateTime({year, month, day - 5}) + 5;
  }
  return EncodeDateTime({year, month, day});
}

bool IsWeekday(TDateTime date) {
  // Day 0, 30 December 1899, was a Saturday.
  const int64_t day = static_cast<int64_t>(std::trunc(date));
  const int64_t sinceSaturday = (day % 7 + 7) % 7;
  return sinceSaturday > 1;
}

int DayCount(int basis, TDateTime start, TDateTime end) {
  if (start > end) return 0;
  if (basis >= 4 && basis <= 6) {
    const TDateTimeParts a = DecodeDateTime(start);
    const TDateTimeParts b = DecodeDateTime(end);
    const int d1 = a.Day == 31 ? 30 : a.Day;
    const int d2 = b.Day == 31 ? 30 : b.Day;
    return 360 * (b.Year - a.Year) + 30 * (b.Month - a.Month) + (d2 - d1);
  }
  return static_cast<int>(std::trunc(end) - std::trunc(start));
}

double YearFraction(int basis, TDateTime start, TDateTime end) {
  return DayCount(basis, start, end) / YearLength(basis, start);
}

TDateTime NextCouponDate(int frequency, TDateTime maturity, TDateTime date) {
  if (frequency == 0) return maturity;
  if (!IsFrequencyInSchedule(frequency)) return 0;
  const TDateTimeParts m = DecodeDateTime(maturity);
  int year = DecodeDateTime(date).Year - 1;
  if (frequency == 1) {
    while (SafeEncodeDate(year, m.Month, m.Day) < date) ++year;
    return SafeEncodeDate(year, m.Month, m.Day);
  }
  const int stepMonths = 12 / frequency;
  // End of month: the maturity's day is its month's last in the year the stepping starts from.
  const bool monthEnd = Month(SafeEncodeDate(year, m.Month, m.Day) + 1) > m.Month;
  int month = m.Month;
  while (SafeEncodeDate(year, month, m.Day) < date) {
    month += stepMonths;
    if (month > 12) {
      month -= 12;
      ++year;
    }
  }
  int day = m.Day;
  // Only ever raised: a day the month lacks rolls into the next month.
  if (monthEnd) {
    while (Month(SafeEncodeDate(year, month, day + 1)) == month) ++day;
  }
  return SafeEncodeDate(year, month, day);
}

TDateTime PreviousCouponDate(int frequency, TDateTime maturity, TDateTime date) {
  if (frequency == 0) return maturity;
  if (!IsFrequencyInSchedule(frequency)) return 0;
  const TDateTimeParts m = DecodeDateTime(maturity);
  int year = m.Year;
  if (frequency == 1) {
    TDateTime candidate = maturity;
    while (candidate > date) candidate = SafeEncodeDate(--year, m.Month, m.Day);
    return candidate;
  }
  const int stepMonths = 12 / frequency;
  int month = m.Month;
  TDateTime candidate = maturity;
  while (candidate > date) {
    month -= stepMonths;
    if (month < 1) {
      month += 12;
      --year;
    }
    candidate = SafeEncodeDate(year, month, m.Day);
  }
  int day = m.Day;
  while (Month(SafeEncodeDate(year, month, day)) != month) --day;
  if (Month(std::trunc(maturity) + 1) > m.Month) {
    while (Month(SafeEncodeDate(year, month, day + 1)) == month) ++day;
  }
  return SafeEncodeDate(year, month, day);
}

std::optional<int> CouponCount(int frequency, TDateTime maturity, TDateTime date) {
  if (!IsFrequencyInSchedule(frequency)) return std::nullopt;
  int count = 0;
  // Each date found lies at least 5 days past the one before, so the walk ends.
  for (TDateTime f = NextCouponDate(frequency, maturity, date); f < maturity + 5;
       f = NextCouponDate(frequency, maturity, f + 5)) {
    if (++count > kMaxCouponCount) return std::nullopt;
  }
  return count;
}

double CurveRate(const TCurve& curve, TDateTime date) {
  if (date <= curve[0].Date) return curve[0].Rate;
  int k = 0;
  for (int i = 0; i < kCurvePointCount; ++i) {
    if (curve[i].Date < date) k = i;
  }
  if (k == kCurvePointCount - 1) k = kCurvePointCount - 2;
  const TCurvePoint& a = curve[k];
  const TCurvePoint& b = curve[k + 1];
  // Log-linear needs two positive rates at two distinct dates.
  if (!(a.Rate > 0) || !(b.Rate > 0) || a.Date == b.Date) return std::nan("");
  const double lnA = std::log(a.Rate);
  const double lnB = std::log(b.Rate);
  return std::exp(lnA + (lnB - lnA) * (date - a.Date) / (b.Date - a.Date));
}

std::optional<double> FrnDiscountMargin(const TFrnTerms& terms, const TCurve& curve,
                                        double cleanPrice) {
  const std::optional<TPrepared> prepared = Prepare(terms, curve);
  if (!prepared || !std::isfinite(cleanPrice)) return std::nullopt;
  const std::optional<double> margin = Margin(*prepared, cleanPrice);
  if (!margin || !std::isfinite(*margin)) return std::nullopt;
  return margin;
}

std::optional<double> FrnSearchPrice(const TFrnTerms& terms, const TCurve& curve, double startPrice,
                                     double step, double targetMargin, int maxSteps) {
  const std::optional<TPrepared> prepared = Prepare(terms, curve);
  if (!prepared || !IsInBracket(targetMargin)) return std::nullopt;
  return Search(*prepared, startPrice, step, targetMargin, maxSteps);
}

}  // namespace FrnYieldCalc
