#include "framework/text/DateTime.h"

#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>
#include <utility>

#include "framework/errors/Exceptions.h"
#include "framework/text/TextCase.h"

namespace {

constexpr int64_t kMsPerDay = 86400000;

// Days from 1970-01-01 for a proleptic Gregorian date (Howard Hinnant's days_from_civil).
constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(y + (month <= 2));
}

// 1899-12-30 counted from 1970-01-01.
// A constant expression, so it is right even for callers in other files' static initialisers.
constexpr int64_t kEpochOffsetDays = DaysFromCivil(1899, 12, 30);

constexpr std::array<const char*, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
// Sunday first, as the weekday counts from it below.
constexpr std::array<const char*, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};

// 0 for Sunday to 6 for Saturday; 1970-01-01 was a Thursday.
int DayOfWeek(const TDateTimeParts& p) {
  const int64_t days =
      DaysFromCivil(p.Year, static_cast<unsigned>(p.Month), static_cast<unsigned>(p.Day));
  return static_cast<int>(((days + 4) % 7 + 7) % 7);
}

bool StartsNoCase(std::string_view text, size_t at, std::string_view token) {
  return text.size() - at >= token.size() && SameText(text.substr(at, token.size()), token);
}

// Whether the hour token ending at `from` is on the 12-hour clock: the first "a"/"A" or "h"/"H"
// after it decides, and only an "a" that begins "am/pm" or "a/p" turns it on.
bool TwelveHourAfter(std::string_view picture, size_t from) {
  for (size_t k = from; k < picture.size(); ++k) {
    const char c = picture[k];
    if (c == 'h' || c == 'H') return false;
    if (c == 'a' || c == 'A') {
      return StartsNoCase(picture, k, "am/pm") || StartsNoCase(picture, k, "a/p");
    }
  }
  return false;
}

void AppendNumber(std::string& out, int value, int width) {
  std::string digits = std::to_string(value);
  if (static_cast<int>(digits.size()) < width) out.append(width - digits.size(), '0');
  out += digits;
}

}  // namespace

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

TDateTime EncodeDateTime(const TDateTimeParts& p) {
  if (p.Year < 1 || p.Year > 9999 || p.Month < 1 || p.Month > 12 || p.Day < 1 ||
      p.Day > DaysInMonth(p.Year, p.Month) || p.Hour < 0 || p.Hour > 23 || p.Minute < 0 ||
      p.Minute > 59 || p.Second < 0 || p.Second > 59 || p.Millisecond < 0 || p.Millisecond > 999) {
    throw EConvertError("Invalid date or time");
  }
  const double days = static_cast<double>(DaysFromCivil(p.Year, p.Month, p.Day) - kEpochOffsetDays);
  const double fraction =
      ((p.Hour * 60.0 + p.Minute) * 60.0 + p.Second + p.Millisecond / 1000.0) / 86400.0;
  // Before the epoch the day is negative but the time still counts forwards from midnight.
  return days >= 0 ? days + fraction : days - fraction;
}

std::optional<TDateTimeParts> TryDecodeDateTime(TDateTime value) {
  // -693593 is 0001-01-01, 2958465 is 9999-12-31.
  if (!std::isfinite(value) || value <= -693594.0 || value >= 2958466.0) return std::nullopt;
  double whole = std::trunc(value);
  int64_t ms = std::llround(std::fabs(value - whole) * kMsPerDay);
  if (ms >= kMsPerDay) {
    ms -= kMsPerDay;
    whole += value >= 0 ? 1 : -1;
    // Rounding up the last millisecond of 9999-12-31 (or down before 0001-01-01) leaves the range.
    if (whole >= 2958466.0 || whole <= -693594.0) return std::nullopt;
  }
  TDateTimeParts p;
  CivilFromDays(static_cast<int64_t>(whole) + kEpochOffsetDays, p.Year, p.Month, p.Day);
  p.Millisecond = static_cast<int>(ms % 1000);
  p.Second = static_cast<int>(ms / 1000 % 60);
  p.Minute = static_cast<int>(ms / 60000 % 60);
  p.Hour = static_cast<int>(ms / 3600000);
  return p;
}

TDateTimeParts DecodeDateTime(TDateTime value) {
  const std::optional<TDateTimeParts> parts = TryDecodeDateTime(value);
  if (!parts) throw EConvertError("Invalid date or time");
  return *parts;
}

namespace {

// The local time of one reading of the system clock, to the millisecond; with fine, to the
// microsecond.
TDateTime LocalTime(bool fine) {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const int64_t us =
      std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() %
      1000000;
  std::tm local{};
  localtime_r(&seconds, &local);
  const TDateTime ms =
      EncodeDateTime({local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                      local.tm_min, local.tm_sec, static_cast<int>(us / 1000)});
  return fine ? ms + static_cast<double>(us % 1000) / (24.0 * 60 * 60 * 1000 * 1000) : ms;
}

TDateTime SystemNow() { return LocalTime(false); }

// Guards installedClock. Now() copies the pointer under it and calls the clock after letting go,
// so a clock is never called with the lock held and a replaced one lives until its last call ends.
std::mutex clockMutex;
std::shared_ptr<const TDateTimeClock> installedClock;

}  // namespace

TDateTime Now() {
  std::shared_ptr<const TDateTimeClock> clock;
  {
    std::lock_guard<std::mutex> lock(clockMutex);
    clock = installedClock;
  }
  return clock ? (*clock)() : SystemNow();
}

TDateTime PreciseNow() { return LocalTime(true); }

TDateTimeClock SetClock(TDateTimeClock clock) {
  std::shared_ptr<const TDateTimeClock> replaced;
  {
    std::lock_guard<std::mutex> lock(clockMutex);
    replaced = std::exchange(
        installedClock, clock ? std::make_shared<const TDateTimeClock>(std::move(clock)) : nullptr);
  }
  return replaced ? *replaced : TDateTimeClock();
}

std::string FormatDateTime(std::string_view picture, TDateTime value) {
  std::optional<std::string> text = TryFormatDateTime(picture, value);
  if (!text) throw EConvertError("Invalid date or time");
  return std::move(*text);
}

std::optional<std::string> TryFormatDateTime(std::string_view picture, TDateTime value) {
  const std::optional<TDateTimeParts> parts = TryDecodeDateTime(value);
  if (!parts) return std::nullopt;
  const TDateTimeParts& p = *parts;
  std::string out;
  size_t i = 0;
  auto starts = [&](std::string_view token) { return StartsNoCase(picture, i, token); };
  const size_t pm = p.Hour >= 12 ? 1 : 0;
  // The hour of a token ending at `end`: midnight and noon read 12 on the 12-hour clock.
  auto HourOf = [&](size_t end) {
    if (!TwelveHourAfter(picture, end)) return p.Hour;
    return p.Hour % 12 == 0 ? 12 : p.Hour % 12;
  };
  // One token a line reads best as a table.
  // clang-format off
  while (i < picture.size()) {
    if (starts("yyyy")) { AppendNumber(out, p.Year, 4); i += 4; }
    else if (starts("yy")) { AppendNumber(out, p.Year % 100, 2); i += 2; }
    else if (starts("mmmm")) { out += kMonthNames[p.Month - 1]; i = picture.find_first_not_of("mM", i); }
    else if (starts("mmm")) { out.append(kMonthNames[p.Month - 1], 3); i += 3; }
    else if (starts("mm")) { AppendNumber(out, p.Month, 2); i += 2; }
    else if (starts("m")) { AppendNumber(out, p.Month, 1); i += 1; }
    else if (starts("dddd")) { out += kDayNames[DayOfWeek(p)]; i += 4; }
    else if (starts("ddd")) { out.append(kDayNames[DayOfWeek(p)], 3); i += 3; }
    else if (starts("dd")) { AppendNumber(out, p.Day, 2); i += 2; }
    else if (starts("d")) { AppendNumber(out, p.Day, 1); i += 1; }
    else if (starts("hh")) { AppendNumber(out, HourOf(i + 2), 2); i += 2; }
    else if (starts("h")) { AppendNumber(out, HourOf(i + 1), 1); i += 1; }
    else if (starts("nn")) { AppendNumber(out, p.Minute, 2); i += 2; }
    else if (starts("n")) { AppendNumber(out, p.Minute, 1); i += 1; }
    else if (starts("ss")) { AppendNumber(out, p.Second, 2); i += 2; }
    else if (starts("s")) { AppendNumber(out, p.Second, 1); i += 1; }
    else if (starts("zzz")) { AppendNumber(out, p.Millisecond, 3); i += 3; }
    // The picture's own letters are written, so its letter case is the output's.
    else if (starts("am/pm")) { out += picture.substr(i + 3 * pm, 2); i += 5; }
    else if (starts("a/p")) { out += picture[i + 2 * pm]; i += 3; }
    else { out += picture[i]; i += 1; }
  }
  // clang-format on
  return out;
}
