#include "framework/TextConvert.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <system_error>

#include "framework/Exceptions.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Empty once bytes up to and including ' ' are trimmed from both ends.
bool IsBlankText(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) > ' ') return false;
  }
  return true;
}

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

[[noreturn]] void RaiseInvalid(std::string_view s, const char* what) {
  std::string text = "'";
  text.append(s);
  text += "' is not a valid ";
  text += what;
  throw EConvertError(std::move(text));
}

// Leading ' ' blanks, an optional sign, then decimal digits to the end of the text; nullopt when
// the text is anything else or the value leaves the signed 64-bit range.
std::optional<int64_t> ParseInteger(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return std::nullopt;
  // The magnitude may reach 2^63 for a negative value.
  const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + negative;
  uint64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    if (!IsDigit(s[i])) return std::nullopt;
    const unsigned digit = static_cast<unsigned>(s[i] - '0');
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

// A decimal floating-point text: blanks around it, optional sign, digits with an optional "."
// (at least one digit in all), optional exponent. No "inf", "nan" or hexadecimal; finite only.
std::optional<double> ParseFloat(std::string_view s) {
  s = TrimSpaces(s);
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t exponentDigits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++exponentDigits;
    if (exponentDigits == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  // from_chars takes no leading "+"; it is locale-independent.
  if (s.front() == '+') s.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

double RoundHalfEven(double x) {
  const double floor = std::floor(x);
  const double fraction = x - floor;
  if (fraction < 0.5) return floor;
  if (fraction > 0.5) return floor + 1;
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

// The shared path of the 32-bit readers: the 64-bit integer, else the rounded floating-point
// value within the signed 64-bit range, kept to the low 32 bits.
uint32_t TextToLow32(std::string_view s) {
  if (IsBlankText(s)) return 0;
  if (const auto integer = ParseInteger(s)) return static_cast<uint32_t>(*integer);
  const auto real = ParseFloat(s);
  if (!real) RaiseInvalid(s, "floating point value");
  const double rounded = RoundHalfEven(*real);
  // -2^63 <= rounded < 2^63, both bounds exact in a double.
  if (!(rounded >= -0x1p63 && rounded < 0x1p63)) RaiseInvalid(s, "integer value");
  return static_cast<uint32_t>(static_cast<int64_t>(rounded));
}

// One or two (or exactly four) digits at s[i], advancing i.
bool ReadNumber(std::string_view s, size_t& i, size_t minDigits, size_t maxDigits, int& out) {
  size_t count = 0;
  out = 0;
  while (i < s.size() && IsDigit(s[i]) && count < maxDigits) {
    out = out * 10 + (s[i] - '0');
    ++i;
    ++count;
  }
  return count >= minDigits;
}

bool ReadChar(std::string_view s, size_t& i, char c) {
  if (i >= s.size() || s[i] != c) return false;
  ++i;
  return true;
}

}  // namespace

int64_t TextToInt64(std::string_view s) {
  if (IsBlankText(s)) return 0;
  const auto integer = ParseInteger(s);
  if (!integer) RaiseInvalid(s, "integer value");
  return *integer;
}

uint32_t TextToULong(std::string_view s) { return TextToLow32(s); }

int32_t TextToLong(std::string_view s) { return static_cast<int32_t>(TextToLow32(s)); }

uint16_t TextToUShort(std::string_view s) {
  const auto integer = ParseInteger(s);
  if (!integer || *integer < std::numeric_limits<int32_t>::min() ||
      *integer > std::numeric_limits<int32_t>::max()) {
    RaiseInvalid(s, "integer value");
  }
  return static_cast<uint16_t>(*integer);
}

bool TextToBool(std::string_view s) {
  return s.find('T') != std::string_view::npos || s.find('t') != std::string_view::npos;
}

std::string BoolToText(bool value) { return value ? "TRUE" : "FALSE"; }

std::string DateTimeToXMLText(TDateTime value) {
  const TDateTimeParts parts = DecodeDateTime(value);
  if (parts.Year < 1 || parts.Year > 9999) {
    throw EConvertError("Date outside the years 1 to 9999");
  }
  const bool midnight = parts.Hour == 0 && parts.Minute == 0 && parts.Second == 0;
  return FormatDateTime(midnight ? "d/m/yyyy" : "d/m/yyyy hh:nn:ss", value);
}

TDateTime XMLTextToDateTime(std::string_view s) {
  const std::string_view text = TrimSpaces(s);
  TDateTimeParts parts;
  size_t i = 0;
  bool ok = ReadNumber(text, i, 1, 2, parts.Day) && ReadChar(text, i, '/') &&
            ReadNumber(text, i, 1, 2, parts.Month) && ReadChar(text, i, '/') &&
            ReadNumber(text, i, 4, 4, parts.Year);
  if (ok && i < text.size()) {
    ok = ReadChar(text, i, ' ') && ReadNumber(text, i, 1, 2, parts.Hour) &&
         ReadChar(text, i, ':') && ReadNumber(text, i, 1, 2, parts.Minute) &&
         ReadChar(text, i, ':') && ReadNumber(text, i, 1, 2, parts.Second);
  }
  if (!ok || i != text.size()) RaiseInvalid(s, "date and time");
  try {
    return EncodeDateTime(parts);
  } catch (const EConvertError&) {
    // A day, month or time that does not exist: name the text rather than the parts.
    RaiseInvalid(s, "date and time");
  }
}
