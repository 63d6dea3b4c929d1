/*
 * Formats a date, or returns the caller's substitute text when formatting raises EConvertError.
 */
#include "framework/ShownDateTime.h"

#include "framework/Exceptions.h"

std::string FormatDateTimeOr(std::string_view picture, TDateTime value, std::string_view unshown) {
  try {
    return FormatDateTime(picture, value);
  } catch (const EConvertError&) {
    return std::string(unshown);
  }
}
