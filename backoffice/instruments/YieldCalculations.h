#pragma once

// The business-day calendar behind the curve editor's proposed dates: a holiday test per
// currency code over the holiday records, stepping by business days, rolling a date forward to a
// business day, stepping by calendar months with the day clamped, and the 15 standard tenor
// dates of a money-market curve (O/N, 1W, 2W, 1M ... 12M) for a given "now".
//
// Codes: "EUR", "GBP" and "US" select the record's EUR, GBP and USD flag; any other code makes
// only Saturdays and Sundays holidays. Only the whole-day part of a date counts as its day.
//
// Pure: the records are read while the calendar is made and not kept; any thread.

#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "broker/BrokerRecordsMarket.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/DateTime.h"

// Stepping gives up after this many holidays in a row (ten years of days): no calendar the
// staff keep has such a run, so a longer one is a mistake in the list, not a date to find.
inline constexpr int kMaxHolidayRun = 3660;

class EHolidayRunTooLong : public Exception {
 public:
  using Exception::Exception;
};

class TBusinessCalendar {
 public:
  // Gathers, once, the whole days that the records flag for code.
  TBusinessCalendar(const std::vector<const THolidayRecord*>& holidays, std::string_view code);

  // Saturday, Sunday, or a day flagged for the code.
  bool IsHoliday(TDateTime date) const;
  // The n-th business day after date, as a whole day; n = 0 gives date's whole day.
  TDateTime AddBusinessDays(int n, TDateTime date) const;
  // The first business day on or after date, its time of day kept.
  TDateTime NextBusinessDay(TDateTime date) const;

 private:
  // Raises EHolidayRunTooLong once a step has passed more than kMaxHolidayRun holidays in a row.
  void CheckRun(int run, TDateTime from) const;
  std::unordered_set<int64_t> flagged_;
};

// The whole day of date: days since 1899-12-30.
int64_t WholeDay(TDateTime date);
// 0 Sunday ... 6 Saturday.
int DayOfWeek(TDateTime date);

// date n calendar months later, as a whole day; a day the month lacks is lowered to its last day
// (31 August plus 6 months is 28 February, or 29 in a leap year). Every month up to December 9999
// is reached; only a month past it, which no date can hold, raises EConvertError.
TDateTime IncMonthClamped(int n, TDateTime date);

inline constexpr int kCurveTenorCount = 15;
// The tenor dates in row order for the running time now: O/N three business days on; 1W and 2W
// seven and fourteen days on, rolled to a business day with the time of day kept; n months the
// second business day after the day before the clamped date, rolled to a business day.
std::array<TDateTime, kCurveTenorCount> StandardCurveDates(
    const std::vector<const THolidayRecord*>& holidays, std::string_view code, TDateTime now);
