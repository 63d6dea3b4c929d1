#pragma once

// Text conversions of member values in records' XML form (and wherever a member is read from
// text). Numbers are decimal with "." as the decimal separator whatever the user's locale; nothing
// here reads the locale. Failures raise EConvertError. Pure functions, callable from any thread.

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/DateTime.h"

// A text that is empty once blanks (bytes up to ' ') are trimmed gives 0. Otherwise leading ' '
// blanks, an optional sign and decimal digits filling the rest of the text, within the signed
// 64-bit range.
int64_t TextToInt64(std::string_view s);

// Empty after trimming gives 0. Otherwise TextToInt64 kept to its low 32 bits ("-1" gives
// 4294967295). A text that is no integer is read as a decimal floating-point number (blanks
// around it, sign, fraction and exponent allowed) and rounded to the nearest integer, halves to
// the even neighbour ("12.5" gives 12, "4.6" gives 5); the result must lie in the signed 64-bit
// range and is kept to its low 32 bits likewise. Anything else raises EConvertError.
uint32_t TextToULong(std::string_view s);
int32_t TextToLong(std::string_view s);

// Strict: leading ' ' blanks, an optional sign and decimal digits within the signed 32-bit range,
// kept to the low 16 bits ("70000" gives 4464). Empty or anything else raises EConvertError.
uint16_t TextToUShort(std::string_view s);

// True when the text contains "T" or "t" anywhere ("TRUE", "t", "Total"); "1" and "Y" are false.
bool TextToBool(std::string_view s);
// "TRUE" or "FALSE".
std::string BoolToText(bool value);

// "d/m/yyyy", then " hh:nn:ss" (24-hour) unless hours, minutes and seconds are all zero;
// milliseconds are never written. A value outside the years 1 to 9999 raises EConvertError.
std::string DateTimeToXMLText(TDateTime value);
// Reads what DateTimeToXMLText writes: "d/m/yyyy" (day and month of one or two digits, a year of
// four) with an optional " h:n:s" (one or two digits each), blanks around the whole allowed.
// Anything else, or a date that does not exist, raises EConvertError.
TDateTime XMLTextToDateTime(std::string_view s);
