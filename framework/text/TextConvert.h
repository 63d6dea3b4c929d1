#pragma once

// Text conversions of Boolean and date members in records' XML form (and wherever a member is read
// from text); the integer members' readers are in framework/text/NumberText.h. Nothing here reads
// the user's locale. Blanks and ASCII case are framework/text/TextCase.h's, included here for
// the callers that take both. Failures raise EConvertError. Pure functions, callable from any thread.

#include <string>
#include <string_view>

#include "framework/text/DateTime.h"
#include "framework/text/TextCase.h"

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
