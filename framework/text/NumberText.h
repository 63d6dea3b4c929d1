#pragma once

// Every reader of a number written as text. Two scanners, one for integers and one for decimal
// numbers, do the reading; the named readers below them keep the exact forms their callers have
// always taken: which blanks may stand before or around the number, a sign, "$" and "0x"
// hexadecimal, where reading stops and what a value beyond the range gives. A new reader is a
// form of a scanner, not a loop of its own. Nothing here reads the user's locale: digits are ASCII
// and "." is the decimal point. Pure functions, callable from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// ---- Scanners ----------------------------------------------------------------------------------

// The bytes that may stand before an integer, or around a decimal number.
enum class TBlanks {
  None,
  Spaces,         // ' '
  SpacesAndTabs,  // ' ', '\t'
  Whitespace,     // ' ', '\t', '\n', '\v', '\f', '\r'
};

// What an integer text may hold besides its decimal digits, and the range of its value
// (Min <= 0 <= Max). The default is a plain signed 32-bit integer with nothing around it.
struct TIntegerForm {
  TBlanks LeadingBlanks = TBlanks::None;
  bool Sign = true;          // "+" or "-" before the digits
  bool Hexadecimal = false;  // "$", "0x" or "0X" after the sign: hexadecimal digits follow
  int64_t Min = INT32_MIN;
  int64_t Max = INT32_MAX;
};

// What ReadInteger found. Reading stops at the end of the text, at the first byte that does not
// belong to the form, or at a digit that would take the value outside the form's range.
struct TIntegerRead {
  // The digits read before reading stopped, with their sign; 0 when there were none.
  int64_t Value = 0;
  bool Digits = false;      // at least one digit was read
  bool OutOfRange = false;  // reading stopped at a digit that would leave the range
  bool AtEnd = false;       // reading stopped at the end of the text

  // The value when the whole text is one integer of the form; nothing otherwise.
  std::optional<int64_t> Whole() const;
  // The integer the text begins with ("12x" gives 12); nothing when it has no digits or they
  // leave the range.
  std::optional<int64_t> Leading() const;
};
TIntegerRead ReadInteger(std::string_view text, const TIntegerForm& form = {});

// What ReadDecimal found. A decimal number is an optional sign, digits with at most one "." (at
// least one digit in all), then an optional exponent ("e" or "E", an optional sign, digits).
// Thousands separators, "inf", "nan" and hexadecimal are not numbers.
struct TDecimalRead {
  // The whole text, less the blanks allowed around it, is one decimal number.
  bool Number = false;
  // A digit before the exponent is not "0" ("0e9" is zero, "1e-400" is not); read from the
  // digits, so it holds for numbers that Value cannot.
  bool NonZero = false;
  // The number's value; nothing when it is none or lies beyond what a double holds.
  std::optional<double> Value;
};
TDecimalRead ReadDecimal(std::string_view text, TBlanks blanksAround = TBlanks::None);

// What ReadIdList found: the entries that are integers of the form, in order, and the text of
// each entry that is none (an empty entry too).
struct TIdListRead {
  std::vector<int64_t> Ids;
  std::vector<std::string> Bad;
};
// The entries of a list of ids joined by separator ("4,-7,12"), each read as ReadInteger(entry,
// form).Whole(). One bad entry spoils only itself: it is named in Bad and the others are kept. An
// empty text has no entries.
TIdListRead ReadIdList(std::string_view text, char separator, const TIntegerForm& form = {});

// ---- Named readers ------------------------------------------------------------------------------

// Whether text names a port the client can connect to: one to five decimal digits, no sign and
// no blanks, 1 to 65535 ("00080" is port 80).
bool IsValidPort(std::string_view text);

// The server settings as the client reads them from the registry (name is the value's name, for
// the error): whitespace before the number, an optional sign, then decimal digits to the end.
// A port lies from 1 to 65535 ("+00080" is 80); anything else raises EConvertError.
uint16_t RegistryPort(std::string_view name, std::string_view text);
// A connection method is any 32-bit integer. 1 is TLS and every other number plain TCP, so one
// beyond 0 to 65535 reads as 0 ("-1" is what a set-up dialog with no method chosen writes); text
// that is no such integer raises EConvertError.
uint16_t RegistryConnectionMethod(std::string_view name, std::string_view text);

// An integer system parameter's text as it reads: spaces and tabs, an optional sign, then decimal
// digits, or hexadecimal digits after "$" or "0x". Value holds the digits read before the first
// character that does not belong or would leave the 32-bit range (0 when there are none); Valid
// says the whole text was read.
struct TParameterInteger {
  int32_t Value = 0;
  bool Valid = false;
};
TParameterInteger ReadParameterInteger(std::string_view text);

// The integer members of records read from their text forms (XML, the tagged form, data sets,
// database columns). Failures raise EConvertError naming the text.
//
// A text that is empty once blanks (bytes up to ' ') are trimmed gives 0. Otherwise leading ' '
// blanks, an optional sign and decimal digits filling the rest of the text, within the signed
// 64-bit range.
int64_t TextToInt64(std::string_view s);
// Empty after trimming gives 0. Otherwise TextToInt64 kept to its low 32 bits ("-1" gives
// 4294967295). A text that is no integer is read as a decimal number (TryStrToFloat) and rounded
// to the nearest integer, halves to the even neighbour ("12.5" gives 12, "4.6" gives 5); the
// result must lie in the signed 64-bit range and is kept to its low 32 bits likewise.
uint32_t TextToULong(std::string_view s);
int32_t TextToLong(std::string_view s);
// Strict: leading ' ' blanks, an optional sign and decimal digits within the signed 32-bit range,
// kept to the low 16 bits ("70000" gives 4464). Empty or anything else raises EConvertError.
uint16_t TextToUShort(std::string_view s);

// A decimal number (see TDecimalRead) with spaces around it allowed, within the double range;
// nothing for anything else.
std::optional<double> TryStrToFloat(std::string_view text);
