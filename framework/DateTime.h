#pragma once

// TDateTime: days since 1899-12-30 00:00 as a double, the time of day as the fraction (so 1.5 is
// 1899-12-31 12:00). The one set of helpers to and from clock time and text; nothing here reads
// the user's locale. Pure functions, callable from any thread.

#include <cstdint>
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

// The local wall-clock time now.
TDateTime Now();

// Formats with a picture of the tokens yyyy, yy, mm, m, dd, d, hh, h, nn, n, ss, s, zzz; any
// other character is copied. "mm" after "h"/"hh" still means the month: pictures here use "nn"
// for minutes, as the system's pictures do.
std::string FormatDateTime(std::string_view picture, TDateTime value);
