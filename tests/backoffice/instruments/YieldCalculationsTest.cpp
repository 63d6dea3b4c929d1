// The business-day calendar: the standard curve dates for a fixed "now" and holiday list, the
// month stepping with its clamp, rolling to a business day, and the bound on a run of holidays.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "backoffice/instruments/YieldCalculations.h"

namespace {

TDateTime Day(int year, int month, int day) { return EncodeDateTime({year, month, day}); }

// Fri 6 Mar 2026, 10:30.
constexpr TDateTime kFriday = 46087.4375;

struct THolidays {
  std::vector<std::unique_ptr<THolidayRecord>> records;
  THolidays& Add(TDateTime day, bool eur, bool gbp, bool usd) {
    auto record = std::make_unique<THolidayRecord>();
    record->HolidayDate = day;
    record->EUR = eur;
    record->GBP = gbp;
    record->USD = usd;
    records.push_back(std::move(record));
    return *this;
  }
  std::vector<const THolidayRecord*> List() const {
    std::vector<const THolidayRecord*> list;
    for (const auto& record : records) list.push_back(record.get());
    return list;
  }
};

TEST(YieldCalculationsTest, StandardCurveDates) {
  const std::vector<TDateTime> plain = {46092, 46094.4375, 46101.4375, 46119, 46149,
                                        46182, 46210,      46241,      46273, 46302,
                                        46335, 46364,      46394,      46427, 46455};
  std::vector<TDateTime> eurMonday = plain;
  eurMonday[0] = 46093;
  const TDateTime monday = Day(2026, 3, 9);
  // A record of the same day without the flag is passed over: the flagged one still decides.
  THolidays none, eur, gbp, all, usdNewYear;
  eur.Add(monday, false, true, false).Add(monday + 0.75, true, false, false);
  gbp.Add(monday, false, true, false);
  all.Add(monday, true, true, true);
  usdNewYear.Add(Day(2026, 1, 1), false, false, true);
  // Only some positions are given for the last two rows; 0 leaves a position unchecked.
  std::vector<TDateTime> endOfJanuary(15, 0);
  endOfJanuary[3] = Day(2026, 3, 3);
  endOfJanuary[4] = Day(2026, 3, 31);
  endOfJanuary[8] = Day(2026, 7, 31);
  endOfJanuary[13] = Day(2026, 12, 31);
  endOfJanuary[14] = Day(2027, 2, 2);
  std::vector<TDateTime> newYear(15, 0);
  newYear[0] = Day(2026, 1, 6);
  newYear[1] = Day(2026, 1, 7);
  newYear[3] = Day(2026, 2, 3);
  newYear[14] = Day(2027, 1, 1);
  // clang-format off
  const struct { const char* name; TDateTime now; const THolidays& holidays; const char* code; const std::vector<TDateTime>& expected; } rows[] = {
    {"no holidays",                kFriday,                  none,       "EUR", plain},
    {"EUR Monday",                 kFriday,                  eur,        "EUR", eurMonday},
    {"GBP Monday, EUR curve",      kFriday,                  gbp,        "EUR", plain},
    {"every flag, code USD",       kFriday,                  all,        "USD", plain},
    {"end of January",             Day(2026, 1, 30),         none,       "US",  endOfJanuary},
    {"New Year's Eve, US holiday", Day(2025, 12, 31),        usdNewYear, "US",  newYear},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto dates = StandardCurveDates(row.holidays.List(), row.code, row.now);
    for (size_t k = 0; k < dates.size(); ++k) {
      if (row.expected[k] == 0) continue;
      EXPECT_DOUBLE_EQ(dates[k], row.expected[k]) << "position " << k + 1;
    }
  }
}

TEST(YieldCalculationsTest, IncMonthClampedKeepsTheDayTheMonthHas) {
  // clang-format off
  const struct { int n; TDateTime date; TDateTime expected; } rows[] = {
    {6,  Day(2025, 8, 31) + 0.5, Day(2026, 2, 28)},
    {6,  Day(2027, 8, 31),       Day(2028, 2, 29)},
    {12, Day(2025, 8, 31),       Day(2026, 8, 31)},
    {1,  Day(2025, 12, 15),      Day(2026, 1, 15)},
    {0,  Day(2025, 4, 30) + 0.3, Day(2025, 4, 30)},
    // Within half a millisecond of midnight: still 31 January.
    {1,  Day(2025, 1, 31) + 1 - 0.4 / 86400000, Day(2025, 2, 28)},
    // The last month the calendar holds has no month after it to measure it by.
    {0,  Day(9999, 12, 15),      2958449},
    {12, Day(9998, 12, 15),      Day(9999, 12, 15)},
    {1,  Day(9999, 11, 1),       Day(9999, 12, 1)},
    {1,  Day(9999, 11, 30) + 0.9, Day(9999, 12, 30)},
    {2,  Day(9999, 10, 31),      Day(9999, 12, 31)},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(FormatDateTime("dd-mmm-yyyy", row.date) + " + " + std::to_string(row.n));
    EXPECT_DOUBLE_EQ(IncMonthClamped(row.n, row.date), row.expected);
  }
}

TEST(YieldCalculationsTest, December9999IsACalendarMonthLikeAnyOther) {
  // The twelfth month's tenor lands in December 9999; the dates after it are still counted.
  const std::array<TDateTime, kCurveTenorCount> dates =
      StandardCurveDates({}, "EUR", Day(9998, 12, 15) + 0.25);
  EXPECT_DOUBLE_EQ(dates[14], Day(9999, 12, 16));
  EXPECT_DOUBLE_EQ(dates[0], Day(9998, 12, 18));
  // A month past December 9999 is no date: a clear error, not a wrong one.
  EXPECT_THROW(IncMonthClamped(1, Day(9999, 12, 15)), EConvertError);
}

TEST(YieldCalculationsTest, AWholeDayIsReadAsDecodeDateTimeReadsIt) {
  // clang-format off
  const struct { TDateTime date; int64_t day; } rows[] = {
    {45000.75, 45000}, {45000.0, 45000}, {0.5, 0}, {-0.5, 0}, {-1.25, -1}, {-1.0, -1},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.date);
    EXPECT_EQ(WholeDay(row.date), row.day);
    const TDateTimeParts parts = DecodeDateTime(row.date);
    EXPECT_EQ(EncodeDateTime({parts.Year, parts.Month, parts.Day}),
              static_cast<TDateTime>(row.day));
  }
}

TEST(YieldCalculationsTest, NextBusinessDayKeepsTheTimeOfDay) {
  const TDateTime saturday = Day(2026, 3, 7) + 10.0 / 24;
  THolidays eurMonday;
  eurMonday.Add(Day(2026, 3, 9), true, false, false);
  const TBusinessCalendar plain({}, "EUR");
  const TBusinessCalendar eur(eurMonday.List(), "EUR");
  EXPECT_DOUBLE_EQ(plain.NextBusinessDay(saturday), saturday + 2);
  EXPECT_DOUBLE_EQ(eur.NextBusinessDay(saturday), saturday + 3);
  const TDateTime wednesday = Day(2026, 3, 11) + 0.25;
  EXPECT_DOUBLE_EQ(plain.NextBusinessDay(wednesday), wednesday);
  EXPECT_DOUBLE_EQ(plain.AddBusinessDays(0, wednesday), Day(2026, 3, 11));
}

TEST(YieldCalculationsTest, TwentyFlaggedYearsGiveAClearError) {
  THolidays years;
  for (TDateTime day = Day(2026, 3, 7); day < Day(2046, 3, 7); day += 1) {
    if (DayOfWeek(day) != 0 && DayOfWeek(day) != 6) years.Add(day, true, false, false);
  }
  try {
    StandardCurveDates(years.List(), "EUR", kFriday);
    FAIL() << "no error";
  } catch (const EHolidayRunTooLong& e) {
    EXPECT_NE(e.Message().find("More than 3660 holidays in a row"), std::string::npos)
        << e.Message();
  }
  // Another currency's calendar is not held up by them.
  EXPECT_DOUBLE_EQ(StandardCurveDates(years.List(), "GBP", kFriday)[0], 46092);
}

}  // namespace
