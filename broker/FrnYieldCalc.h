#pragma once

// Floating-rate-note maths: the discount margin of a clean price (FrnPriceToMargin) and the clean
// price of a discount margin (FrnMarginToPrice), by the standard discount-margin method. The known
// next coupon and the dirty price are carried to the next coupon date at the index rate to that
// date plus the margin, with simple interest; later coupons are projected at a constant index
// rate plus the quoted spread and discounted at that index rate plus the margin, compounded once
// a coupon period. Rates come from one of three money-market curves (US, EUR, GBP) that the
// yield-curve list feeds point by point into a TFrnCurves.
//
// The calculations work on plain terms (TFrnNote), so they do not depend on the record classes;
// FrnYieldCalcRecords.h fills them from a security definition. Failures come back as the
// system's texts through errorText and a false result, never as exceptions. TFrnCurves belongs
// to the client object that feeds it (GUI thread); the functions are pure and read the curves
// they are given.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/text/DateTime.h"

// Tenors "O/N", "1W", "2W", "1M" ... "12M", in that order.
constexpr int kCurvePointCount = 15;

struct TCurvePoint {
  TDateTime Date = 0;
  double Rate = 0;  // percent as entered: 5.25
};

// The 15 points of one money-market curve in tenor order.
using TCurve = std::array<TCurvePoint, kCurvePointCount>;

// The US, EUR and GBP curves. None exists until the first point arrives; then all three exist
// (their points zero until filled) for the rest of the run. Deleted points are not observed.
class TFrnCurves {
 public:
  // Stores one yield-curve point: curve "US", "EUR" or "GBP" and tenor "O/N", "1W", "2W", "1M"
  // ... "12M", both compared exactly; any other curve or tenor is ignored. The point takes `dt`;
  // a rate that is not a number leaves the point's rate as it was.
  void LoadCurvePoint(std::string_view curve, std::string_view dateLabel, TDateTime dt,
                      std::string_view rate);

  // The curve a note names: "USD" (the US curve), "EUR" or "GBP", compared exactly; nullptr for
  // any other name and while no point has arrived.
  const TCurve* NoteCurve(std::string_view noteCurve) const;

 private:
  bool created_ = false;
  std::array<TCurve, 3> curves_{};  // US, EUR, GBP
};

// A note's terms as its security definition holds them.
struct TFrnNote {
  bool Callable = false;  // priced to CallableDate instead of MaturityDate
  TDateTime MaturityDate = 0;
  TDateTime CallableDate = 0;
  TDateTime SettlementDate = 0;
  std::string Coupon;      // percent a year, text
  std::string Redemption;  // per 100, text
  std::string Frequency;   // coupons a year, text: 1, 2, 4 or 12
  std::string Spread;      // quoted margin in basis points, text
  uint32_t YearCalc = 0;   // day count: 0 A/A, 1 A/360, 2 A/365, 3 30/A, 4 30/360, 5 30/365
  std::string Curve;       // "USD", "EUR" or "GBP"
};

// The discount margin of `cleanPrice`, in basis points formatted "#.#####" into `result`.
// Settlement and maturity are taken as whole days. Errors, checked in this order:
// "Invalid Clean Price", "Invalid Redemption Value : " + Redemption, "Invalid Coupon : " +
// Coupon, "Invalid Frequency : " + Frequency (only 1, 2, 4 and 12 are priced), "Invalid Spread : "
// + Spread, "Invalid Curve : " + Curve (an unknown name, a curve not received yet, or a point of
// rate 0), then "Error in calculation of FRN Discount Margin" for a note that cannot be priced: a
// settlement past the last coupon, a non-finite value on the curve segment used, a margin outside
// -100 to 1,000,000 basis points.
bool FrnPriceToMargin(const TFrnCurves& curves, const TFrnNote& note, std::string_view cleanPrice,
                      std::string& result, std::string& errorText);

// The clean price of `margin` (basis points), formatted "#.##" into `price`. On entry `price` may
// hold a starting guess for the search (100 when empty, not a number or below 1). Errors:
// "Invalid Yield " + margin, then the term and curve texts of FrnPriceToMargin, then "Error in
// calculation" for a note that cannot be priced, a margin outside -100 to 1,000,000 basis points
// or a search that finds no price.
bool FrnMarginToPrice(const TFrnCurves& curves, const TFrnNote& note, std::string_view margin,
                      std::string& price, std::string& errorText);

// The building blocks, exposed for their own tests. Dates must lie in the years 1 to 9999
// (EConvertError otherwise); the pricing functions above check their dates first.
namespace FrnYieldCalc {

// The calculation's terms in numbers. Basis is YearCalc + 1 (1 to 6).
struct TFrnTerms {
  int Basis = 1;
  int Frequency = 1;
  double Spr = 0;  // quoted margin as a fraction: 50 bp is 0.005
  double Cpn = 0;  // coupon as a fraction: 4.5 percent is 0.045
  double Red = 100;
  TDateTime Settlement = 0;
  TDateTime Maturity = 0;
};

// One margin-to-price search pass takes at most this many steps: with the first pass's step of 1
// that spans prices far beyond any a note trades at, and a margin that never worsens (one
// outside the curve's reach) ends as an error instead of a loop.
constexpr int kMaxSearchSteps = 1000;
// More coupons than 100 years paid monthly is no note; counting stops there.
constexpr int kMaxCouponCount = 1200;

// The date when it exists; otherwise the date 5 days earlier plus 5 days, so a day beyond the
// month's end rolls into the next month (31 April is 1 May). Days 1 to 36.
TDateTime SafeEncodeDate(int year, int month, int day);
// False on Saturday and Sunday.
bool IsWeekday(TDateTime date);

// Days from start to end under the basis: actual whole days (1 to 3) or 30E/360 (4 to 6); 0 when
// start lies after end.
int DayCount(int basis, TDateTime start, TDateTime end);
// DayCount over the basis's year: the actual days from start to the same day a year later (1, 4),
// 360 (2, 5) or 365 (3, 6). NaN for another basis.
double YearFraction(int basis, TDateTime start, TDateTime end);

// The coupon schedule carries the maturity's month and day, stepped by 12 / frequency months
// (frequency 1, 2, 3, 4, 6 or 12). Both give the maturity for frequency 0 and 0 for any other.
// The first coupon date on or after `date` (a maturity on the last day of its month keeps to
// month ends).
TDateTime NextCouponDate(int frequency, TDateTime maturity, TDateTime date);
// The last coupon date on or before `date`.
TDateTime PreviousCouponDate(int frequency, TDateTime maturity, TDateTime date);
// Coupon dates from `date` up to the maturity, the maturity's own included, with 5 days of
// tolerance; nullopt for a frequency the schedule does not know or beyond kMaxCouponCount.
std::optional<int> CouponCount(int frequency, TDateTime maturity, TDateTime date);

// The curve's rate (percent) at `date`, log-linear in time between the points around it; on or
// before the first point its rate; after the last point extrapolated along the last segment. Not
// finite when the segment used has a rate of 0 or below or two equal dates.
double CurveRate(const TCurve& curve, TDateTime date);

// The discount margin (a fraction) of a clean price per 100, found by bisection between -0.01 and
// 100; nullopt when the note cannot be priced (see FrnPriceToMargin).
std::optional<double> FrnDiscountMargin(const TFrnTerms& terms, const TCurve& curve,
                                        double cleanPrice);
// From `startPrice`, steps by `step` (reversed when the first step moves away from the target)
// while the margin (basis points) comes closer to `targetMargin`, and returns the first price
// whose margin is further off than the one before. A price whose margin lies outside the
// bisection's bracket counts as infinitely far off; from a start there the search heads for the
// bracket (down from a margin below it). nullopt for a target outside the bracket, when a margin
// fails, or after `maxSteps` steps.
std::optional<double> FrnSearchPrice(const TFrnTerms& terms, const TCurve& curve, double startPrice,
                                     double step, double targetMargin,
                                     int maxSteps = kMaxSearchSteps);

}  // namespace FrnYieldCalc
