/*
 * Converts Boolean and date members to and from text in one fixed form. Reading a date moves a
 * shared index through the trimmed text with ReadNumber and ReadChar, each starting where the last
 * one stopped, and leaves it to EncodeDateTime to decide whether the date exists.
 */
#include "framework/text/TextConvert.h"

#include "framework/errors/Exceptions.h"

namespace {

bool IsDecimalDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

[[noreturn]] void RaiseNotValid(std::string_view s, const char* what) {
  throw EConvertError("'" + std::string(s) + "' is not a valid " + what);
}

// One or two (or exactly four) digits at s[i], advancing i.
bool ReadNumber(std::string_view s, size_t& i, size_t minDigits, size_t maxDigits, int& out) {
  size_t count = 0;
  out = 0;
  // Digits past maxDigits stay unread for the next step to refuse: in "123/1/2024" the day reads
  // as 12, then ReadChar finds '3' instead of '/'.
  while (i < s.size() && IsDecimalDigit(s[i]) && count < maxDigits) {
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
  // Text left after the year must be a complete time: "1/2/2024 10:20" fails for want of seconds.
  if (ok && i < text.size()) {
    ok = ReadChar(text, i, ' ') && ReadNumber(text, i, 1, 2, parts.Hour) &&
         ReadChar(text, i, ':') && ReadNumber(text, i, 1, 2, parts.Minute) &&
         ReadChar(text, i, ':') && ReadNumber(text, i, 1, 2, parts.Second);
  }
  // The index must have reached the end: "1/2/2024 10:20:30x" reads well up to the 'x' and is
  // refused for it. The message quotes s untrimmed, as the caller passed it.
  if (!ok || i != text.size()) RaiseNotValid(s, "date and time");
  try {
    return EncodeDateTime(parts);
  } catch (const EConvertError&) {
    // A day, month or time that does not exist: name the text rather than the parts.
    RaiseNotValid(s, "date and time");
  }
}
