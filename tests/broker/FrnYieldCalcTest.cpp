#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>

#include "broker/FrnYieldCalc.h"
#include "broker/FrnYieldCalcRecords.h"

namespace {

using namespace FrnYieldCalc;

TDateTime Date(int year, int month, int day) { return EncodeDateTime({year, month, day}); }

struct CurveRow {
  const char* label;
  int year;
  int month;
  int day;
  const char* rate;

  TDateTime DateValue() const { return Date(year, month, day); }
};

// The US money-market curve as of Tuesday 1 July 2025.
// clang-format off
const CurveRow kUsCurve[] = {
    {"O/N",  2025,  7,  2, "4.30"},
    {"1W",   2025,  7,  8, "4.31"},
    {"2W",   2025,  7, 15, "4.32"},
    {"1M",   2025,  8,  1, "4.33"},
    {"2M",   2025,  9,  1, "4.35"},
    {"3M",   2025, 10,  1, "4.37"},
    {"4M",   2025, 11,  3, "4.38"},
    {"5M",   2025, 12,  1, "4.40"},
    {"6M",   2026,  1,  2, "4.41"},
    {"7M",   2026,  2,  2, "4.42"},
    {"8M",   2026,  3,  2, "4.43"},
    {"9M",   2026,  4,  1, "4.45"},
    {"10M",  2026,  5,  1, "4.46"},
    {"11M",  2026,  6,  1, "4.47"},
    {"12M",  2026,  7,  1, "4.48"},
};
// clang-format on

// A quarterly note paying 4.5 on actual/360, quoted at 50 bp over the US curve, maturing 15 March
// 2027 and settling 1 July 2025: 7 coupons left, the last one paid 15 June 2025 (a Sunday, so
// accrual runs from Monday 16 June), the next one due 15 September 2025.
class FrnWorkedCaseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadCurve(curves_, "US");
    note_.Callable = false;
    note_.Frequency = "4";
    note_.Coupon = "4.5";
    note_.Redemption = "100";
    note_.Spread = "50";
    note_.YearCalc = 1;
    note_.Curve = "USD";
    note_.MaturityDate = Date(2027, 3, 15);
    note_.SettlementDate = Date(2025, 7, 1);
  }

  static void LoadCurve(TFrnCurves& curves, const char* name) {
    for (const CurveRow& row : kUsCurve)
      curves.LoadCurvePoint(name, row.label, row.DateValue(), row.rate);
  }

  // The margin text of a clean price, or the error text prefixed with "error: ".
  std::string Margin(std::string_view cleanPrice) const {
    std::string result;
    std::string error;
    if (!FrnPriceToMargin(curves_, note_, cleanPrice, result, error))
      return std::string("error: ") + error;
    EXPECT_TRUE(error.empty());
    return result;
  }

  std::string Price(std::string_view margin, std::string start = "") const {
    std::string error;
    if (!FrnMarginToPrice(curves_, note_, margin, start, error))
      return std::string("error: ") + error;
    EXPECT_TRUE(error.empty());
    return start;
  }

  TFrnTerms Terms() const {
    TFrnTerms terms;
    terms.Basis = 2;
    terms.Frequency = 4;
    terms.Spr = 0.005;
    terms.Cpn = 0.045;
    terms.Red = 100;
    terms.Settlement = note_.SettlementDate;
    terms.Maturity = note_.MaturityDate;
    return terms;
  }

  const TCurve& Us() const { return *curves_.NoteCurve("USD"); }

  TFrnCurves curves_;
  TFrnNote note_;
};

TEST_F(FrnWorkedCaseTest, PriceToMargin) {
  struct Row {
    const char* cleanPrice;
    const char* margin;
  };
  // clang-format off
  const Row rows[] = {
      {"99.5",     "75.6605"},
      {"100",      "45.34329"},
      {"99",       "106.15641"},
      {"101",      "-14.76279"},
      {" 99.5 ",   "75.6605"},
      {"9.95E1",   "75.6605"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.cleanPrice);
    EXPECT_EQ(Margin(row.cleanPrice), row.margin);
  }
}

TEST_F(FrnWorkedCaseTest, MarginToPrice) {
  struct Row {
    const char* margin;
    const char* start;
    const char* price;
  };
  // clang-format off
  const Row rows[] = {
      {"75.6605",   "",      "99.5"},
      {"45.34329",  "",      "100"},
      {"106.15641", "",      "99"},
      {"-14.76279", "",      "101"},
      // The start guess only moves where the search begins.
      {"75.6605",   "98",    "99.5"},
      {"75.6605",   "abc",   "99.5"},
      {"75.6605",   "0.5",   "99.5"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.margin) + " from \"" + row.start + "\"");
    EXPECT_EQ(Price(row.margin, row.start), row.price);
  }
}

// A callable note is priced to its call date.
TEST_F(FrnWorkedCaseTest, CallableNoteIsPricedToItsCallDate) {
  note_.MaturityDate = Date(2030, 3, 15);
  note_.Callable = true;
  note_.CallableDate = Date(2027, 3, 15);
  EXPECT_EQ(Margin("99.5"), "75.6605");
}

// With one coupon left the margin solves D x (1 + (I1 + m) x Y2) = 1 + C1: settling Monday 1 March
// 2027, accrued from Tuesday 15 December 2026 over 76 days, the coupon of 90 days, 14 days to the
// maturity, I1 extrapolated from the 11M-12M segment to 15 March 2027.
TEST_F(FrnWorkedCaseTest, LastCouponPeriodUsesSimpleInterest) {
  note_.SettlementDate = Date(2027, 3, 1);
  EXPECT_EQ(Margin("99.9"), "244.52395");
  TFrnTerms terms = Terms();
  terms.Settlement = note_.SettlementDate;
  const std::optional<double> margin = FrnDiscountMargin(terms, Us(), 99.9);
  ASSERT_TRUE(margin.has_value());
  EXPECT_NEAR(*margin, 0.024452394584313385, 1e-13);
}

TEST_F(FrnWorkedCaseTest, TermErrorsInTheirOrder) {
  struct Row {
    const char* name;
    std::function<void(TFrnNote&)> change;
    const char* error;
  };
  // clang-format off
  const Row rows[] = {
      {"redemption",           [](TFrnNote& n) { n.Redemption = "par"; },              "Invalid Redemption Value : par"},
      {"redemption first",     [](TFrnNote& n) { n.Redemption = ""; n.Coupon = "x"; }, "Invalid Redemption Value : "},
      {"coupon",               [](TFrnNote& n) { n.Coupon = "4,5"; },                  "Invalid Coupon : 4,5"},
      {"empty frequency",      [](TFrnNote& n) { n.Frequency = ""; },                  "Invalid Frequency : "},
      {"fractional frequency", [](TFrnNote& n) { n.Frequency = "4.0"; },               "Invalid Frequency : 4.0"},
      {"frequency 0",          [](TFrnNote& n) { n.Frequency = "0"; },                 "Invalid Frequency : 0"},
      {"frequency 3",          [](TFrnNote& n) { n.Frequency = "3"; },                 "Invalid Frequency : 3"},
      {"frequency 5",          [](TFrnNote& n) { n.Frequency = "5"; },                 "Invalid Frequency : 5"},
      {"frequency 6",          [](TFrnNote& n) { n.Frequency = "6"; },                 "Invalid Frequency : 6"},
      {"frequency 24",         [](TFrnNote& n) { n.Frequency = "24"; },                "Invalid Frequency : 24"},
      {"frequency -4",         [](TFrnNote& n) { n.Frequency = "-4"; },                "Invalid Frequency : -4"},
      {"spread",               [](TFrnNote& n) { n.Spread = "5O"; },                   "Invalid Spread : 5O"},
      {"curve of the list",    [](TFrnNote& n) { n.Curve = "US"; },                    "Invalid Curve : US"},
      {"curve in lower case",  [](TFrnNote& n) { n.Curve = "usd"; },                   "Invalid Curve : usd"},
      {"curve never received", [](TFrnNote& n) { n.Curve = "EUR"; },                   "Invalid Curve : EUR"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const TFrnNote saved = note_;
    row.change(note_);
    EXPECT_EQ(Margin("99.5"), std::string("error: ") + row.error);
    EXPECT_EQ(Price("75.6605"), std::string("error: ") + row.error);
    note_ = saved;
  }
}

TEST_F(FrnWorkedCaseTest, NumberErrorsComeFirst) {
  note_.Redemption = "par";
  EXPECT_EQ(Margin("99,5"), "error: Invalid Clean Price");
  EXPECT_EQ(Margin(""), "error: Invalid Clean Price");
  EXPECT_EQ(Price("75,6605"), "error: Invalid Yield 75,6605");
  EXPECT_EQ(Price(""), "error: Invalid Yield ");
}

TEST_F(FrnWorkedCaseTest, OtherFrequenciesWithAnIndexTenorArePriced) {
  for (const char* frequency : {"1", "2", "12"}) {
    SCOPED_TRACE(frequency);
    note_.Frequency = frequency;
    const std::string margin = Margin("99.5");
    EXPECT_EQ(margin.find("error"), std::string::npos) << margin;
    EXPECT_EQ(Price(margin), "99.5");
  }
}

TEST_F(FrnWorkedCaseTest, MissingOrZeroCurveIsInvalid) {
  curves_ = TFrnCurves();
  EXPECT_EQ(Margin("99.5"), "error: Invalid Curve : USD");
  // A record naming "USD" is no US point: the curves exist but stay empty.
  LoadCurve(curves_, "USD");
  EXPECT_EQ(Margin("99.5"), "error: Invalid Curve : USD");
  LoadCurve(curves_, "US");
  EXPECT_EQ(Margin("99.5"), "75.6605");
  // One point of rate 0 anywhere spoils the whole curve.
  curves_.LoadCurvePoint("US", "10M", Date(2026, 5, 1), "0");
  EXPECT_EQ(Margin("99.5"), "error: Invalid Curve : USD");
  EXPECT_EQ(Price("75.6605"), "error: Invalid Curve : USD");
}

TEST_F(FrnWorkedCaseTest, NotesThatCannotBePricedAreCalculationErrors) {
  struct Row {
    const char* name;
    std::function<void(TFrnCurves&, TFrnNote&)> change;
  };
  // clang-format off
  const Row rows[] = {
      // The next coupon date (15 September) falls in the 2M-3M segment.
      {"negative rate on the segment used", [](TFrnCurves& c, TFrnNote&) { c.LoadCurvePoint("US", "2M", Date(2025, 9, 1), "-0.10"); }},
      // Both last points before it: the 11M-12M segment is extrapolated, over no time at all.
      {"equal dates on the segment used",   [](TFrnCurves& c, TFrnNote&) { c.LoadCurvePoint("US", "11M", Date(2025, 8, 20), "4.47");
                                                                          c.LoadCurvePoint("US", "12M", Date(2025, 8, 20), "4.48"); }},
      {"settlement past the last coupon",   [](TFrnCurves&, TFrnNote& n) { n.SettlementDate = Date(2027, 3, 21); }},
      {"maturity not a date",               [](TFrnCurves&, TFrnNote& n) { n.MaturityDate = std::nan(""); }},
      {"day count beyond the six",          [](TFrnCurves&, TFrnNote& n) { n.YearCalc = 6; }},
      {"coupon beyond single precision",    [](TFrnCurves&, TFrnNote& n) { n.Coupon = "1e39"; }},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    curves_ = TFrnCurves();
    SetUp();
    row.change(curves_, note_);
    EXPECT_EQ(Margin("99.5"), "error: Error in calculation of FRN Discount Margin");
    EXPECT_EQ(Price("75.6605"), "error: Error in calculation");
  }
}

// Negative rates and odd dates away from the segments used do not matter.
TEST_F(FrnWorkedCaseTest, CurveIsCheckedOnlyWhereItIsUsed) {
  curves_.LoadCurvePoint("US", "9M", Date(2026, 4, 1), "-0.25");
  curves_.LoadCurvePoint("US", "7M", Date(2026, 3, 2), "4.42");
  EXPECT_EQ(Margin("99.5"), "75.6605");
  EXPECT_EQ(Price("75.6605"), "99.5");
}

// A margin outside -100 to 1,000,000 bp has no root in the bisection's bracket: an error, never
// the bound as if it were the margin.
TEST_F(FrnWorkedCaseTest, RootOutsideTheBracketIsAnError) {
  EXPECT_EQ(Margin("150"), "error: Error in calculation of FRN Discount Margin");
  EXPECT_EQ(Margin("-5"), "error: Error in calculation of FRN Discount Margin");
  EXPECT_FALSE(FrnDiscountMargin(Terms(), Us(), 150).has_value());
  // Searching towards -500 bp walks up the prices until the margin leaves the bracket.
  EXPECT_EQ(Price("-500"), "error: Error in calculation");
}

// Short notes move far in margin per price point: the first pass's one-point steps overshoot
// beyond -100 bp, and the next pass starts from a price whose margin the bisection cannot reach.
TEST_F(FrnWorkedCaseTest, SearchComesBackFromBeyondTheBracket) {
  struct Row {
    int frequency;
    uint32_t yearCalc;
    TDateTime maturity;
    const char* cleanPrice;
  };
  // clang-format off
  const Row rows[] = {
      {12, 0, Date(2026, 7, 3),   "101"},
      {12, 2, Date(2026, 3, 27),  "101"},
      {4,  0, Date(2026, 1, 1),   "98"},
      {4,  1, Date(2027, 3, 15),  "101.25"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.cleanPrice);
    note_.Frequency = std::to_string(row.frequency);
    note_.YearCalc = row.yearCalc;
    note_.MaturityDate = row.maturity;
    const std::string margin = Margin(row.cleanPrice);
    ASSERT_EQ(margin.find("error"), std::string::npos) << margin;
    EXPECT_EQ(Price(margin), row.cleanPrice);
  }
}

TEST_F(FrnWorkedCaseTest, PriceSearchStopsAtItsStepCap) {
  // From 100 in steps of 0.1 towards 106.15641 bp takes ten steps to reach 99.
  const std::optional<double> capped = FrnSearchPrice(Terms(), Us(), 100, 0.1, 106.15641, 5);
  EXPECT_FALSE(capped.has_value());
  const std::optional<double> found = FrnSearchPrice(Terms(), Us(), 100, 0.1, 106.15641);
  ASSERT_TRUE(found.has_value());
  // The search ends one step past the best price, 99.
  EXPECT_NEAR(*found, 98.9, 1e-9);
}

TEST(FrnCurvesTest, LoadCurvePoint) {
  TFrnCurves curves;
  EXPECT_EQ(curves.NoteCurve("USD"), nullptr);
  curves.LoadCurvePoint("GBP", "1W", Date(2025, 7, 8), "4.75");
  ASSERT_NE(curves.NoteCurve("USD"), nullptr);
  ASSERT_NE(curves.NoteCurve("EUR"), nullptr);
  EXPECT_EQ(curves.NoteCurve("US"), nullptr);
  EXPECT_EQ(curves.NoteCurve("gbp"), nullptr);
  const TCurve& gbp = *curves.NoteCurve("GBP");
  EXPECT_EQ(gbp[1].Date, Date(2025, 7, 8));
  EXPECT_EQ(gbp[1].Rate, 4.75);
  // A rate that is no number keeps the old rate but takes the new date.
  curves.LoadCurvePoint("GBP", "1W", Date(2025, 7, 9), "n/a");
  EXPECT_EQ(gbp[1].Date, Date(2025, 7, 9));
  EXPECT_EQ(gbp[1].Rate, 4.75);
  // Unknown tenors and curves, and tenors in another case, change nothing.
  curves.LoadCurvePoint("GBP", "1w", Date(2025, 7, 10), "1");
  curves.LoadCurvePoint("GBP", "13M", Date(2025, 7, 10), "1");
  curves.LoadCurvePoint("CHF", "1W", Date(2025, 7, 10), "1");
  EXPECT_EQ(gbp[1].Rate, 4.75);
  for (const TCurve* curve : {curves.NoteCurve("USD"), curves.NoteCurve("EUR")}) {
    for (const TCurvePoint& point : *curve) EXPECT_EQ(point.Rate, 0);
  }
  curves.LoadCurvePoint("GBP", "12M", Date(2026, 7, 1), "4.9");
  EXPECT_EQ(gbp[14].Rate, 4.9);
}

TEST(FrnScheduleTest, SafeEncodeDateRollsIntoTheNextMonth) {
  EXPECT_EQ(SafeEncodeDate(2025, 1, 15), Date(2025, 1, 15));
  EXPECT_EQ(SafeEncodeDate(2025, 4, 31), Date(2025, 5, 1));
  EXPECT_EQ(SafeEncodeDate(2025, 2, 30), Date(2025, 3, 2));
  EXPECT_EQ(SafeEncodeDate(2024, 2, 30), Date(2024, 3, 1));
  EXPECT_EQ(SafeEncodeDate(2025, 2, 29), Date(2025, 3, 1));
}

TEST(FrnScheduleTest, IsWeekday) {
  EXPECT_FALSE(IsWeekday(Date(2025, 6, 14)));  // Saturday
  EXPECT_FALSE(IsWeekday(Date(2025, 6, 15)));
  EXPECT_TRUE(IsWeekday(Date(2025, 6, 16)));
  EXPECT_TRUE(IsWeekday(Date(2025, 7, 1) + 0.75));
  EXPECT_TRUE(IsWeekday(Date(2025, 7, 4)));  // Friday
  EXPECT_FALSE(IsWeekday(0));                // Saturday 30 December 1899
  EXPECT_TRUE(IsWeekday(-1.5));              // Friday 29 December 1899, 12:00
}

TEST(FrnScheduleTest, CouponDates) {
  struct Row {
    const char* name;
    int frequency;
    TDateTime maturity;
    TDateTime date;
    TDateTime next;
    TDateTime previous;
  };
  // clang-format off
  const Row rows[] = {
      {"quarterly",                   4,  Date(2027, 3, 15),  Date(2025, 7, 1),  Date(2025, 9, 15), Date(2025, 6, 15)},
      {"on a coupon date",            4,  Date(2027, 3, 15),  Date(2025, 6, 15), Date(2025, 6, 15), Date(2025, 6, 15)},
      {"monthly",                     12, Date(2027, 3, 15),  Date(2025, 7, 1),  Date(2025, 7, 15), Date(2025, 6, 15)},
      {"annual",                      1,  Date(2027, 3, 15),  Date(2025, 7, 1),  Date(2026, 3, 15), Date(2025, 3, 15)},
      // 31 October half-yearly: the next date in spring rolls to 1 May, the previous one in May
      // is clamped to 30 April.
      {"31 Oct next in spring",       2,  Date(2030, 10, 31), Date(2025, 3, 1),  Date(2025, 5, 1),  Date(2024, 10, 31)},
      {"31 Oct previous in May",      2,  Date(2030, 10, 31), Date(2025, 5, 15), Date(2025, 10, 31), Date(2025, 4, 30)},
      // 30 April is a month end: the quarterly dates keep to month ends.
      {"30 Apr month ends",           4,  Date(2030, 4, 30),  Date(2025, 6, 1),  Date(2025, 7, 31), Date(2025, 4, 30)},
      {"30 Apr previous in August",   4,  Date(2030, 4, 30),  Date(2025, 9, 1),  Date(2025, 10, 31), Date(2025, 7, 31)},
      // 31 December never counts as a month end.
      {"31 Dec half-yearly",          2,  Date(2030, 12, 31), Date(2025, 3, 1),  Date(2025, 7, 1),  Date(2024, 12, 31)},
      // 29 February: annual dates in other years fall on 1 March.
      {"29 Feb annual",               1,  Date(2028, 2, 29),  Date(2025, 6, 1),  Date(2026, 3, 1),  Date(2025, 3, 1)},
      {"frequency 0",                 0,  Date(2027, 3, 15),  Date(2025, 7, 1),  Date(2027, 3, 15), Date(2027, 3, 15)},
      {"frequency 5",                 5,  Date(2027, 3, 15),  Date(2025, 7, 1),  0,                 0},
      {"frequency 13",                13, Date(2027, 3, 15),  Date(2025, 7, 1),  0,                 0},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(NextCouponDate(row.frequency, row.maturity, row.date), row.next);
    EXPECT_EQ(PreviousCouponDate(row.frequency, row.maturity, row.date), row.previous);
  }
}

TEST(FrnScheduleTest, CouponCount) {
  const TDateTime maturity = Date(2027, 3, 15);
  EXPECT_EQ(CouponCount(4, maturity, Date(2025, 7, 1)), 7);
  EXPECT_EQ(CouponCount(12, maturity, Date(2025, 7, 1)), 21);
  EXPECT_EQ(CouponCount(1, maturity, Date(2025, 7, 1)), 2);
  EXPECT_EQ(CouponCount(4, maturity, Date(2027, 3, 1)), 1);
  EXPECT_EQ(CouponCount(4, maturity, Date(2027, 3, 15)), 1);
  EXPECT_EQ(CouponCount(4, maturity, Date(2027, 3, 16)), 0);
  // Frequencies the schedule cannot step would never end.
  EXPECT_EQ(CouponCount(0, maturity, Date(2025, 7, 1)), std::nullopt);
  EXPECT_EQ(CouponCount(5, maturity, Date(2025, 7, 1)), std::nullopt);
  EXPECT_EQ(CouponCount(12, Date(2126, 3, 15), Date(2025, 7, 1)), std::nullopt);
  EXPECT_EQ(CouponCount(12, Date(2125, 3, 15), Date(2025, 3, 16)), kMaxCouponCount);
}

TEST(FrnDayCountTest, DayCountsAndYearFractions) {
  struct Row {
    int basis;
    TDateTime start;
    TDateTime end;
    int days;
    double fraction;
  };
  // clang-format off
  const Row rows[] = {
      {1, Date(2025, 6, 16),  Date(2025, 7, 1),        15,  15.0 / 365},
      {1, Date(2024, 3, 1),   Date(2025, 3, 1),        365, 1},
      {1, Date(2023, 3, 1),   Date(2024, 3, 1),        366, 1},
      {2, Date(2025, 6, 15),  Date(2025, 9, 15),       92,  92.0 / 360},
      {3, Date(2025, 6, 15),  Date(2025, 9, 15),       92,  92.0 / 365},
      {2, Date(2025, 7, 1) + 0.75, Date(2025, 7, 2) + 0.25, 1, 1.0 / 360},
      {2, Date(2025, 7, 2),   Date(2025, 7, 1),        0,   0},
      {4, Date(2025, 6, 15),  Date(2025, 9, 15),       90,  90.0 / 365},
      {5, Date(2025, 1, 31),  Date(2025, 2, 28),       28,  28.0 / 360},
      {5, Date(2025, 3, 31),  Date(2025, 5, 31),       60,  60.0 / 360},
      {6, Date(2025, 1, 15),  Date(2026, 1, 15),       360, 360.0 / 365},
      {4, Date(2024, 3, 1),   Date(2025, 3, 1),        360, 360.0 / 365},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "basis " << row.basis << " days " << row.days);
    EXPECT_EQ(DayCount(row.basis, row.start, row.end), row.days);
    EXPECT_DOUBLE_EQ(YearFraction(row.basis, row.start, row.end), row.fraction);
  }
  EXPECT_TRUE(std::isnan(YearFraction(7, Date(2025, 1, 1), Date(2025, 2, 1))));
}

TEST_F(FrnWorkedCaseTest, CurveRateIsLogLinearInTime) {
  const TCurve& us = Us();
  EXPECT_EQ(CurveRate(us, Date(2025, 7, 1)), 4.30);
  EXPECT_EQ(CurveRate(us, Date(2025, 7, 2)), 4.30);
  EXPECT_NEAR(CurveRate(us, Date(2025, 10, 1)), 4.37, 1e-12);
  // 14 of the 30 days from 1 September (4.35) to 1 October (4.37).
  EXPECT_NEAR(CurveRate(us, Date(2025, 9, 15)), 4.359321916978692, 1e-12);
  // Past the last point, along the 11M-12M segment: 61 days after 1 June 2026.
  EXPECT_NEAR(CurveRate(us, Date(2026, 8, 1)), 4.490356836278642, 1e-12);
}

TEST_F(FrnWorkedCaseTest, RecordsFillTheCalculation) {
  TFrnCurves fromRecords;
  for (const CurveRow& row : kUsCurve) {
    TYieldCurve point;
    point.Curve = "US";
    point.DateLabel = row.label;
    point.dt = row.DateValue();
    point.Rate = row.rate;
    LoadCurvePoint(fromRecords, point);
  }
  TSecurityDefinition definition;
  definition.Frequency = "4";
  definition.Coupon = "4.5";
  definition.Redemption = "100";
  definition.Spread = "50";
  definition.YearCalc = 1;
  definition.Curve = "USD";
  definition.MaturityDate = Date(2030, 3, 15);
  definition.Callable = true;
  definition.CallableDate = Date(2027, 3, 15);
  definition.SettlementDate = Date(2025, 7, 1);
  std::string margin;
  std::string price;
  std::string error;
  ASSERT_TRUE(FrnPriceToMargin(fromRecords, definition, "99.5", margin, error)) << error;
  EXPECT_EQ(margin, "75.6605");
  ASSERT_TRUE(FrnMarginToPrice(fromRecords, definition, "75.6605", price, error)) << error;
  EXPECT_EQ(price, "99.5");
}

}  // namespace
