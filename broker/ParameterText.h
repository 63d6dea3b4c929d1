#pragma once

// How the text of a system parameter reads as an integer: the broker client reads its settings
// this way, and the list server reads the same parameters the same way. Pure; any thread.

#include <cstdint>
#include <string_view>

// An integer system parameter's text as it reads: blanks, an optional sign, then decimal digits,
// or hexadecimal digits after "$" or "0x". Value holds the digits read before the first
// character that does not belong (0 when there are none); Valid says the whole text was read
// and fits 32 bits.
struct TParameterInteger {
  int32_t Value = 0;
  bool Valid = false;
};
TParameterInteger ReadParameterInteger(std::string_view text);
