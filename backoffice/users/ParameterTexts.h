#pragma once

// Readers of the system-parameter values that the configuration dialog loads into its controls:
// a record key ("Default Deal Type", "Default Currency"), a time of day ("Market Open") and a day
// number with its time ("Next End Of Day"). Nothing here reads the user's locale. Pure functions,
// callable from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Milliseconds in a day: the largest time of day is one less.
inline constexpr int kMsecsPerDay = 86400000;

// A key parameter's value as the dialog reads it: blanks, an optional sign, then decimal digits,
// or hexadecimal digits after "$" or "0x", to the end, within the signed 32-bit range; nothing
// for anything else.
std::optional<int32_t> ReadKeyParameter(std::string_view text);

// A number setting (a time in seconds, a count, days) as the server and the client read it: with
// blanks around it, an integer (ReadParameterInteger: a sign, decimal or "$"/"0x" hexadecimal
// digits) from 0 to kMaxSettingNumber. An empty text reads as 0 but says nothing, so it is no
// such number. Digits alone that only their size keeps out are too large, which a user is told
// apart from a text that is no number at all.
inline constexpr int32_t kMaxSettingNumber = INT32_MAX;
enum class TSettingNumber { kWhole, kTooLarge, kNoWholeNumber };
TSettingNumber ReadSettingNumber(std::string_view text);

// A time of day "h:n" or "h:n:s" (one or two digits each; hours 0 to 23, minutes and seconds 0
// to 59) with blanks around, in milliseconds since midnight; nothing for anything else.
std::optional<int> ReadTimeOfDay(std::string_view text);

// A date and time kept as a day number (days since 1899-12-30, the time as the fraction): the
// whole days and the time of day of the fraction (taken without its sign, as for a date before
// 1899-12-30), rounded to the millisecond and kept below a whole day. Nothing for a text that is
// no decimal number or a day outside the years 1 to 9999.
struct TDayAndTime {
  int32_t Days = 0;
  int Msecs = 0;
};
std::optional<TDayAndTime> ReadDayNumber(std::string_view text);
// The day number of a date and a time of day, in the general form (FormatFloat "").
std::string DayNumberText(int32_t days, int msecs);
