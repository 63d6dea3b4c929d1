#pragma once

// The one picture formatter of numbers, shared by every window and calculation; its reader is
// TryStrToFloat in framework/text/NumberText.h. Neither reads the user's locale: "." is always the
// decimal separator and "," the thousands separator. Pure functions, callable from any thread.
//
// A picture has up to three sections separated by ";": for positive values, for negative values
// and for zero. An empty or missing negative section means the positive one with "-" in front; an
// empty or missing zero section means the positive one. A value counts as zero when it rounds to
// zero at the shown digits, and then carries no sign. In a section:
//   0        a digit, "0" where the value has none
//   #        a digit, nothing where the value has none (so "#.##" shows 0 as an empty text)
//   .        the first one places the decimal point; it is shown only before shown decimals
//   ,        anywhere in the section: group the integer digits by three with ","
//   E+ E-    (or e+ e-) scientific notation; up to four "0" after it set the exponent's least
//            digits; "E+" always shows the exponent's sign, "E-" only a minus
//   "x" 'x'  quoted text, copied without its quotes
//   other characters are copied as they are.
// Integer digits beyond the placeholders all go to the first one. Values are taken to 15
// significant digits (what a double holds), then rounded half away from zero at the last shown
// digit, so 2.675 with "0.00" gives "2.68" as it was typed. An empty picture (or an empty positive
// section), and a value with more than 18 integer digits under a picture that is not scientific,
// give the general form: 15 significant digits, no trailing zeros, "1E20" style beyond that.
// NaN and the infinities are no figures: they give kUnshown ("??", framework/text/ShownValue.h),
// whatever the picture, so no window, document or page shows "NAN" or "INF" as a value.

#include <string>
#include <string_view>

std::string FormatFloat(std::string_view picture, double value);
