/*
 * Falls back to a copy of unshown when TryFormatDateTime yields nothing.
 */
#include "framework/text/ShownDateTime.h"

std::string FormatDateTimeOr(std::string_view picture, TDateTime value, std::string_view unshown) {
  return TryFormatDateTime(picture, value).value_or(std::string(unshown));
}
