/*
 * Reads integers and decimal numbers through two scanners, ReadInteger and ReadDecimal, which
 * report what they found and do not throw. The named readers pass a fixed form to a scanner, then
 * decide what a failed read means: false, an empty optional, a partial value marked invalid, or
 * EConvertError from RaiseInvalid. Blank text is tested before scanning where it has to give 0,
 * since a scanner finds no digits in it. No state is kept between calls.
 */
#include "framework/text/NumberText.h"

#include <cassert>
#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

#include "framework/errors/Exceptions.h"

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsBlank(char c, TBlanks blanks) {
  switch (blanks) {
    case TBlanks::None:
      return false;
    case TBlanks::Spaces:
      return c == ' ';
    case TBlanks::SpacesAndTabs:
      return c == ' ' || c == '\t';
    case TBlanks::Whitespace:
      // '\t' to '\r' is the unbroken ASCII run 9 to 13, so it takes in '\n', '\v' and '\f' too.
      return c == ' ' || (c >= '\t' && c <= '\r');
  }
  return false;
}

// The value of a digit in base 16 or below; -1 for a byte that is no digit.
int DigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Empty once bytes up to and including ' ' are trimmed from both ends.
bool IsBlankText(std::string_view s) {
  for (char c : s) {
    // Without the cast, a signed char from 0x80 up would be negative and pass as a blank, so
    // non-ASCII text would read as 0.
    if (static_cast<unsigned char>(c) > ' ') return false;
  }
  return true;
}

[[noreturn]] void RaiseInvalid(std::string_view s, std::string_view what) {
  throw EConvertError("'" + std::string(s) + "' is not a valid " + std::string(what));
}

// The integer members' forms: ' ' blanks before an optional sign and decimal digits.
constexpr TIntegerForm kMemberInt64{TBlanks::Spaces, true, false, INT64_MIN, INT64_MAX};
constexpr TIntegerForm kMemberInt32{TBlanks::Spaces, true, false, INT32_MIN, INT32_MAX};

// Flooring first makes the fraction non-negative for negative input too: -2.5 has floor -3 and
// fraction 0.5, and as -3 is odd the result is -2.
double RoundHalfEven(double x) {
  const double floor = std::floor(x);
  const double fraction = x - floor;
  if (fraction < 0.5) return floor;
  if (fraction > 0.5) return floor + 1;
  return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

// The shared path of the 32-bit member readers: the 64-bit integer, else the rounded decimal
// number within the signed 64-bit range, kept to the low 32 bits.
uint32_t TextToLow32(std::string_view s) {
  if (IsBlankText(s)) return 0;
  // Trying the integer first keeps all 64 bits: 9007199254740993 has no exact double, and rounding
  // it to ...992 would change the low 32 bits from 1 to 0.
  const std::optional<int64_t> integer = ReadInteger(s, kMemberInt64).Whole();
  if (integer) return static_cast<uint32_t>(*integer);
  const std::optional<double> real = TryStrToFloat(s);
  if (!real) RaiseInvalid(s, "floating point value");
  const double rounded = RoundHalfEven(*real);
  // -2^63 <= rounded < 2^63, both bounds exact in a double.
  if (!(rounded >= -0x1p63 && rounded < 0x1p63)) RaiseInvalid(s, "integer value");
  // The step through int64_t matters for negatives, as converting a negative double straight to an
  // unsigned type is undefined: "-1.6" rounds to -2 and gives 4294967294.
  return static_cast<uint32_t>(static_cast<int64_t>(rounded));
}

}  // namespace

// ---- Scanners ----------------------------------------------------------------------------------

std::optional<int64_t> TIntegerRead::Whole() const {
  // A read stopped by the range did not reach the end.
  if (!Digits || !AtEnd) return std::nullopt;
  return Value;
}

std::optional<int64_t> TIntegerRead::Leading() const {
  // OutOfRange must be tested here because Value then holds just a prefix of the number.
  if (!Digits || OutOfRange) return std::nullopt;
  return Value;
}

TIntegerRead ReadInteger(std::string_view text, const TIntegerForm& form) {
  // The limit below relies on this: a positive Min or a negative Max would wrap to a huge unsigned
  // limit.
  assert(form.Min <= 0 && form.Max >= 0);
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i], form.LeadingBlanks)) ++i;
  bool negative = false;
  if (form.Sign && i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i++] == '-';
  }
  unsigned base = 10;
  if (form.Hexadecimal && i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  } else if (form.Hexadecimal && text.size() - i >= 2 && text[i] == '0' &&
             (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    // The prefix is consumed even when no hexadecimal digit follows, so "0x" alone ends with
    // Digits false and is no integer.
    base = 16;
    i += 2;
  }
  // The magnitude the value may reach with its sign; for a negative one that may be 2^63.
  const uint64_t limit =
      negative ? 0 - static_cast<uint64_t>(form.Min) : static_cast<uint64_t>(form.Max);
  uint64_t magnitude = 0;
  TIntegerRead read;
  for (; i < text.size(); ++i) {
    const int value = DigitValue(text[i]);
    if (value < 0 || static_cast<unsigned>(value) >= base) break;
    const uint64_t digit = static_cast<uint64_t>(value);
    // Tests before multiplying, so magnitude cannot overflow, and digit > limit goes first to keep
    // the subtraction from wrapping. With limit 65535 and magnitude 6553, digit 5 passes (6553 <=
    // 6553) but digit 6 stops (6553 > 6552), leaving 6553.
    if (digit > limit || magnitude > (limit - digit) / base) {
      read.OutOfRange = true;
      break;
    }
    magnitude = magnitude * base + digit;
    read.Digits = true;
  }
  read.AtEnd = i == text.size();
  // Negating while unsigned lets a magnitude of 2^63 become INT64_MIN without signed overflow.
  read.Value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return read;
}

// Checks the whole grammar by hand before converting, since from_chars alone would accept "inf"
// and stop quietly at trailing bytes. An early return leaves Number false and Value empty.
TDecimalRead ReadDecimal(std::string_view text, TBlanks blanksAround) {
  while (!text.empty() && IsBlank(text.front(), blanksAround)) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back(), blanksAround)) text.remove_suffix(1);
  TDecimalRead read;
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t unsignedStart = i;
  // Counts digits on both sides of the point together, so "5." and ".5" are numbers and "." is
  // not.
  size_t digits = 0;
  bool nonZero = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (IsDigit(text[i])) {
      ++digits;
      nonZero = nonZero || text[i] != '0';
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (digits == 0) return read;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    size_t exponentDigits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) ++exponentDigits;
    // Rejects "1e" and "1e+", which from_chars would read as 1 with bytes left over.
    if (exponentDigits == 0) return read;
  }
  if (i != text.size()) return read;
  // Set before the conversion, so "1e400" is still a Number and NonZero although Value stays
  // empty.
  read.Number = true;
  read.NonZero = nonZero;
  // from_chars is locale-independent; it takes no "+", and the sign was read above.
  double value = 0;
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data() + unsignedStart, last, value);
  if (error == std::errc() && end == last && std::isfinite(value)) {
    read.Value = negative ? -value : value;
  }
  return read;
}

// ---- Named readers ------------------------------------------------------------------------------

bool IsValidPort(std::string_view text) {
  constexpr TIntegerForm kForm{TBlanks::None, false, false, 0, 65535};
  const std::optional<int64_t> port = ReadInteger(text, kForm).Whole();
  // The length test is needed because leading zeros do not count against the range: "000080" reads
  // as 80 but has six characters.
  return text.size() <= 5 && port && *port >= 1;
}

uint16_t RegistryPort(std::string_view name, std::string_view text) {
  constexpr TIntegerForm kForm{TBlanks::Whitespace, true, false, 0, 65535};
  const std::optional<int64_t> port = ReadInteger(text, kForm).Whole();
  // The form allows a sign with Min 0, so "-0" scans as 0 and is refused here along with "0".
  if (!port || *port == 0) RaiseInvalid(text, "value for " + std::string(name));
  return static_cast<uint16_t>(*port);
}

uint16_t RegistryConnectionMethod(std::string_view name, std::string_view text) {
  constexpr TIntegerForm kForm{TBlanks::Whitespace, true, false, INT32_MIN, INT32_MAX};
  const std::optional<int64_t> method = ReadInteger(text, kForm).Whole();
  if (!method) RaiseInvalid(text, "value for " + std::string(name));
  // Two ranges apply: "70000" fits 32 bits and gives 0, while "3000000000" has already raised.
  return *method >= 0 && *method <= 65535 ? static_cast<uint16_t>(*method) : 0;
}

TParameterInteger ReadParameterInteger(std::string_view text) {
  constexpr TIntegerForm kForm{TBlanks::SpacesAndTabs, true, true, INT32_MIN, INT32_MAX};
  const TIntegerRead read = ReadInteger(text, kForm);
  // Value is kept even when the read fails: "12x" gives 12 with Valid false. The form's range
  // makes the narrowing lossless.
  return {static_cast<int32_t>(read.Value), read.Whole().has_value()};
}

int64_t TextToInt64(std::string_view s) {
  // Blank here is wider than the form's leading blanks: a lone tab gives 0, but a tab before "5"
  // raises.
  if (IsBlankText(s)) return 0;
  const std::optional<int64_t> value = ReadInteger(s, kMemberInt64).Whole();
  if (!value) RaiseInvalid(s, "integer value");
  return *value;
}

uint32_t TextToULong(std::string_view s) { return TextToLow32(s); }

// The same 32 bits seen as signed, so "4294967295" gives -1.
int32_t TextToLong(std::string_view s) { return static_cast<int32_t>(TextToLow32(s)); }

uint16_t TextToUShort(std::string_view s) {
  const std::optional<int64_t> value = ReadInteger(s, kMemberInt32).Whole();
  if (!value) RaiseInvalid(s, "integer value");
  // Keeps the low 16 bits, so "-1" gives 65535.
  return static_cast<uint16_t>(*value);
}

std::optional<double> TryStrToFloat(std::string_view text) {
  return ReadDecimal(text, TBlanks::Spaces).Value;
}

TIdListRead ReadIdList(std::string_view text, char separator, const TIntegerForm& form) {
  TIdListRead read;
  // Without this the loop would report one empty entry in Bad.
  if (text.empty()) return read;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    const std::string_view entry =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (const std::optional<int64_t> id = ReadInteger(entry, form).Whole()) {
      read.Ids.push_back(*id);
    } else {
      read.Bad.emplace_back(entry);
    }
    if (end == std::string_view::npos) return read;
    // After a trailing separator start equals text.size(), which substr allows, so "4," yields 4
    // and one empty bad entry.
    start = end + 1;
  }
}
