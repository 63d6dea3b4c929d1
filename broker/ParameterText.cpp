/*
 * Reads the text once from left to right: blanks, sign, base prefix, digits. The first byte that
 * does not fit ends the reading, but the digits before it count: "12ab" gives 12 with Valid false,
 * and so does "12 " with its trailing blank.
 */
#include "broker/ParameterText.h"

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

TParameterInteger ReadParameterInteger(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    negative = text[pos] == '-';
    ++pos;
  }
  int base = 10;
  if (pos < text.size() && text[pos] == '$') {
    base = 16;
    ++pos;
  } else if (pos + 1 < text.size() && text[pos] == '0' &&
             (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
    base = 16;
    pos += 2;
  }
  // The magnitude a 32-bit signed value can take with this sign.
  const int64_t limit = negative ? int64_t{1} << 31 : (int64_t{1} << 31) - 1;
  int64_t magnitude = 0;
  bool digits = false;
  bool whole = true;
  for (; pos < text.size(); ++pos) {
    const int digit = HexDigit(text[pos]);
    // Tested before the digit is taken, so magnitude stays within limit: 2147483648 stops at
    // 214748364, while -2147483648 is read whole.
    if (digit < 0 || digit >= base || magnitude * base + digit > limit) {
      whole = false;
      break;
    }
    magnitude = magnitude * base + digit;
    digits = true;
  }
  TParameterInteger result;
  result.Value = static_cast<int32_t>(negative ? -magnitude : magnitude);
  // "", "-" and "$" meet no wrong character, so whole stays true; only digits tells that no number
  // was there.
  result.Valid = digits && whole;
  return result;
}
