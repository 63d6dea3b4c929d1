#include "backoffice/YieldCalculations.h"

#include <algorithm>
#include <cmath>

namespace {

bool FlagFor(const THolidayRecord& record, std::string_view code) {
  if (code == "EUR") return record.EUR;
  if (code == "GBP") return record.GBP;
  if (code == "US") return record.USD;
  return false;
}

}  // namespace

// Toward zero, as DecodeDateTime reads a day: before 1899-12-30 the time counts back from it.
int64_t WholeDay(TDateTime date) { return static_cast<int64_t>(std::trunc(date)); }

int DayOfWeek(TDateTime date) {
  // Day 0, 30 December 1899, was a Saturday.
  const int64_t day = (WholeDay(date) + 6) % 7;
  return static_cast<int>(day < 0 ? day + 7 : day);
}

TBusinessCalendar::TBusinessCalendar(const std::vector<const THolidayRecord*>& holidays,
                                     std::string_view code) {
  for (const THolidayRecord* record : holidays) {
    if (record != nullptr && FlagFor(*record, code)) flagged_.insert(WholeDay(record->HolidayDate));
  }
}

bool TBusinessCalendar::IsHoliday(TDateTime date) const {
  const int weekday = DayOfWeek(date);
  if (weekday == 0 || weekday == 6) return true;
  return flagged_.count(WholeDay(date)) != 0;
}

void TBusinessCalendar::CheckRun(int run, TDateTime from) const {
  if (run > kMaxHolidayRun) {
    throw EHolidayRunTooLong("More than " + std::to_string(kMaxHolidayRun) +
                             " holidays in a row after " + FormatDateTime("dd-mmm-yyyy", from) +
                             ": no business day to be found");
  }
}

TDateTime TBusinessCalendar::AddBusinessDays(int n, TDateTime date) const {
  const TDateTime from = date;
  int run = 0;
  while (n > 0) {
    date += 1;
    if (IsHoliday(date)) {
      CheckRun(++run, from);
    } else {
      run = 0;
      --n;
    }
  }
  return static_cast<TDateTime>(WholeDay(date));
}

TDateTime TBusinessCalendar::NextBusinessDay(TDateTime date) const {
  const TDateTime from = date;
  int run = 0;
  while (IsHoliday(date)) {
    CheckRun(++run, from);
    date += 1;
  }
  return date;
}

TDateTime IncMonthClamped(int n, TDateTime date) {
  // The day alone: decoding the time could round the last half millisecond into the next day.
  TDateTimeParts parts = DecodeDateTime(static_cast<TDateTime>(WholeDay(date)));
  for (int k = 0; k < n; ++k) {
    if (++parts.Month > 12) {
      parts.Month = 1;
      ++parts.Year;
    }
  }
  // The month's length from the calendar's rule, never from the first day of the month after:
  // December 9999 has no month after it.
  parts.Day = std::min(parts.Day, DaysInMonth(parts.Year, parts.Month));
  return EncodeDateTime({parts.Year, parts.Month, parts.Day});
}

std::array<TDateTime, kCurveTenorCount> StandardCurveDates(
    const std::vector<const THolidayRecord*>& holidays, std::string_view code, TDateTime now) {
  const TBusinessCalendar calendar(holidays, code);
  std::array<TDateTime, kCurveTenorCount> dates{};
  dates[0] = calendar.AddBusinessDays(3, now);
  dates[1] = calendar.NextBusinessDay(now + 7);
  dates[2] = calendar.NextBusinessDay(now + 14);
  for (int n = 1; n <= 12; ++n) {
    dates[2 + n] =
        calendar.NextBusinessDay(calendar.AddBusinessDays(2, IncMonthClamped(n, now) - 1));
  }
  return dates;
}
