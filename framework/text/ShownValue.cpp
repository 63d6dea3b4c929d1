#include "framework/text/ShownValue.h"

#include <cmath>

#include "framework/text/FormatFloat.h"

std::string ShownFloat(std::string_view picture, double value) {
  if (!std::isfinite(value)) return std::string(kUnshown);
  return FormatFloat(picture, value);
}

std::string ShownDate(std::string_view picture, TDateTime value) {
  if (value == 0) return std::string();
  return FormatDateTimeOr(picture, value, kUnshown);
}
