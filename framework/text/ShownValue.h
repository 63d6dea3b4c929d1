#pragma once

// Values of records as windows, documents, copies and reports show them. The server may send any
// double as a date or a number (1e10, NaN, infinities) and any text; whatever it sends, what is
// shown is the value or kUnshown, never a plausible wrong value (a raw day number, "NAN", a date
// in 1899 for "none"). The record keeps what was sent: only the shown text falls back. Pure
// functions, callable from any thread.

#include <string>
#include <string_view>

#include "framework/text/ShownDateTime.h"

// The one mark for a value that cannot be shown as its kind.
inline constexpr std::string_view kUnshown = "??";

// FormatFloat's text, or kUnshown for NaN and the infinities.
std::string ShownFloat(std::string_view picture, double value);

// A date member for which 0 means "none": empty for 0, kUnshown for a value that is no date in
// years 1 to 9999 (NaN, infinities, -693594, 2958466, 1e10), else FormatDateTime's text.
std::string ShownDate(std::string_view picture, TDateTime value);
