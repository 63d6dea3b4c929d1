/*
 * Turns parameter texts into typed values and a date with its time back into text. The readers
 * answer nothing for a text they refuse, except the number-setting reader, which sorts its text
 * into three outcomes so that a caller can word the refusal. They share no state.
 */
#include "backoffice/users/ParameterTexts.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "framework/errors/Exceptions.h"
#include "framework/text/FormatFloat.h"
#include "framework/text/NumberText.h"
#include "framework/text/TextConvert.h"

namespace {

// The day numbers of 0001-01-01 and 9999-12-31.
constexpr double kFirstDay = -693593;
constexpr double kLastDay = 2958465;

// Reads one or two decimal digits at text[pos], moving pos past them.
std::optional<int> TwoDigits(std::string_view text, size_t& pos) {
  int value = 0;
  size_t digits = 0;
  // Stops after two digits: of "123:00" it reads 12 and leaves "3:00", so the caller finds no
  // colon and refuses the text.
  while (pos < text.size() && digits < 2 && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + (text[pos] - '0');
    ++pos;
    ++digits;
  }
  if (digits == 0) return std::nullopt;
  return value;
}

}  // namespace

std::optional<int32_t> ReadKeyParameter(std::string_view text) {
  constexpr TIntegerForm kKey{TBlanks::Spaces, true, true, INT32_MIN, INT32_MAX};
  const std::optional<int64_t> value = ReadInteger(text, kKey).Whole();
  if (!value) return std::nullopt;
  return static_cast<int32_t>(*value);
}

std::optional<int> ReadTimeOfDay(std::string_view text) {
  const std::string trimmed = Trim(text);
  const std::string_view t = trimmed;
  size_t pos = 0;
  const std::optional<int> hour = TwoDigits(t, pos);
  if (!hour || pos >= t.size() || t[pos] != ':') return std::nullopt;
  ++pos;
  const std::optional<int> minute = TwoDigits(t, pos);
  if (!minute) return std::nullopt;
  int second = 0;
  if (pos < t.size()) {
    if (t[pos] != ':') return std::nullopt;
    ++pos;
    const std::optional<int> s = TwoDigits(t, pos);
    // A second colon demands seconds, so "9:30:" is refused, while "9:30" gives (9 * 60 + 30) * 60
    // * 1000 = 34200000.
    if (!s || pos != t.size()) return std::nullopt;
    second = *s;
  }
  if (*hour > 23 || *minute > 59 || second > 59) return std::nullopt;
  return ((*hour * 60 + *minute) * 60 + second) * 1000;
}

std::optional<TDayAndTime> ReadDayNumber(std::string_view text) {
  const std::optional<double> value = TryStrToFloat(text);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  const double days = std::trunc(*value);
  if (days < kFirstDay || days > kLastDay) return std::nullopt;
  const double msecs = std::round(std::fabs(*value - days) * kMsecsPerDay);
  TDayAndTime result;
  result.Days = static_cast<int32_t>(days);
  // A fraction just below one can round up to a full day: 1.9999999999 gives 86400000, which is
  // held at 86399999 so the time stays within day 1.
  result.Msecs = msecs >= kMsecsPerDay ? kMsecsPerDay - 1 : static_cast<int>(msecs);
  return result;
}

std::string DayNumberText(int32_t days, int msecs) {
  return FormatFloat("", days + static_cast<double>(msecs) / kMsecsPerDay);
}

TSettingNumber ReadSettingNumber(std::string_view text) {
  const std::string trimmed = Trim(text);
  const TParameterInteger read = ReadParameterInteger(trimmed);
  if (!trimmed.empty() && read.Valid && read.Value >= 0) return TSettingNumber::kWhole;
  // Only the reason for the refusal is left to find. A minus sign is not stripped, so "-5" counts
  // as no whole number rather than too large.
  std::string_view digits = trimmed;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  bool hex = false;
  if (digits.starts_with('$')) {
    hex = true;
    digits.remove_prefix(1);
  } else if (digits.starts_with("0x") || digits.starts_with("0X")) {
    hex = true;
    digits.remove_prefix(2);
  }
  // The emptiness test matters because all_of holds for an empty range: "$" alone would otherwise
  // pass as too large.
  const bool onlyDigits =
      !digits.empty() && std::all_of(digits.begin(), digits.end(), [hex](char c) {
        return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0
                   : std::isdigit(static_cast<unsigned char>(c)) != 0;
      });
  return onlyDigits ? TSettingNumber::kTooLarge : TSettingNumber::kNoWholeNumber;
}
