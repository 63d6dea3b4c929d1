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

// FormatFloat's text, which is kUnshown for NaN and the infinities.
std::string ShownFloat(std::string_view picture, double value);

// A number the server sends as text (a price, an amount, a rate), as shown: kUnshown for a text
// that names a value that is no finite number ("nan", "inf", "-Infinity", "NAN(1)", "1.#INF",
// blanks around, any case), else the text as it stands. Any other text, a number or not, is the
// server's own and shows as sent.
std::string ShownNumberText(std::string_view text);
// Whether text names a value that is no finite number, as ShownNumberText reads it.
bool NamesNonFinite(std::string_view text);

// A date member for which 0 means "none": empty for 0, kUnshown for a value that is no date in
// years 1 to 9999 (NaN, infinities, -693594, 2958466, 1e10), else FormatDateTime's text.
std::string ShownDate(std::string_view picture, TDateTime value);
