#pragma once

// Dates of records as windows show them. A record's TDateTime comes from the server, which may
// send any double (1e10, NaN, infinities); a window shows what it can of such a record rather
// than failing on one value. Pure functions, callable from any thread.

#include <string>
#include <string_view>

#include "framework/text/DateTime.h"

// FormatDateTime's text, or unshown for a value that is no date in years 1 to 9999.
std::string FormatDateTimeOr(std::string_view picture, TDateTime value, std::string_view unshown);
