#pragma once

// TDateTime: days since 1899-12-30 00:00 as a double, the time of day as the fraction (so 1.5 is
// 1899-12-31 12:00). The one set of helpers to and from clock time and text; nothing here reads
// the user's locale. Pure functions, callable from any thread, except that Now() reads the clock
// that SetClock installed.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

using TDateTime = double;

struct TDateTimeParts {
  int Year = 1899;
  int Month = 12;
  int Day = 30;
  int Hour = 0;
  int Minute = 0;
  int Second = 0;
  int Millisecond = 0;
};

// Years 1 to 9999 only: outside them these raise EConvertError.
TDateTime EncodeDateTime(const TDateTimeParts& parts);
TDateTimeParts DecodeDateTime(TDateTime value);
// DecodeDateTime's parts, or nothing for a value that is no date in years 1 to 9999.
std::optional<TDateTimeParts> TryDecodeDateTime(TDateTime value);
// The days of a month (1 to 12) of a year by the Gregorian rule, February 29 in a leap year.
int DaysInMonth(int year, int month);

// The time now: the local wall-clock time, or what the installed clock says. Every reader of the
// current time goes through here, so a test that sets the clock sets it for all of them.
TDateTime Now();

// The local wall-clock time to the microsecond, whatever clock is installed: for stamps that time
// intervals shorter than Now()'s millisecond (a server's order entry, a benchmark's latency).
TDateTime PreciseNow();

// What Now() reads. SetClock installs clock (an empty function: the local wall clock again) and
// returns the one it replaces, which the caller puts back when done (tests: TFakeClock). A clock
// may be called from any thread that calls Now(), also while it is being replaced.
using TDateTimeClock = std::function<TDateTime()>;
TDateTimeClock SetClock(TDateTimeClock clock);

// Formats with a picture of these tokens; any other character is copied:
//   yyyy, yy           year, four or two digits
//   mmmm, mmm, mm, m   month: English name (January), its first three letters (Jan), number
//   dddd, ddd, dd, d   day: English weekday name (Monday), its first three letters (Mon), number
//   hh, h              hour; 1 to 12 when the next "a"/"A" or "h"/"H" after it begins an am/pm
//                      token, else 0 to 23
//   nn, n, ss, s, zzz  minute, second, millisecond
//   am/pm, a/p         "am"/"pm" or "a"/"p" in the letter case the picture writes them (AM/PM,
//                      Am/Pm, A/P), as the hour is before or after noon
// Tokens are read in either letter case ("DD/MM/YYYY" as "dd/mm/yyyy"), as the layouts the server
// sends may write them. "mm" after "h"/"hh" still means the month: pictures here use "nn" for
// minutes, as the system's pictures do. Names are always English, whatever the user's locale.
// A value that is no date in years 1 to 9999 raises EConvertError; TryFormatDateTime gives nothing
// for it instead.
std::string FormatDateTime(std::string_view picture, TDateTime value);
std::optional<std::string> TryFormatDateTime(std::string_view picture, TDateTime value);
