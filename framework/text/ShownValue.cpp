/*
 * Turns numbers, number texts and dates into display text, with kUnshown for what cannot be shown.
 * Doubles go to FormatFloat and dates to FormatDateTimeOr. Number texts are matched against
 * non-finite spellings and otherwise pass through unchanged.
 */
#include "framework/text/ShownValue.h"

#include <cctype>

#include "framework/text/FormatFloat.h"

std::string ShownFloat(std::string_view picture, double value) {
  return FormatFloat(picture, value);
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool StartsWithNoCase(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    // Only text is lowered, so word must be given in lower case.
    if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
  }
  return true;
}

}  // namespace

bool NamesNonFinite(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  // The forms C, C++ and Windows' runtimes write: "nan", "nan(payload)", "inf", "infinity",
  // "1.#INF", "1.#QNAN", "1.#IND" (any case).
  for (const std::string_view word :
       {"infinity", "inf", "1.#inf", "1.#qnan", "1.#snan", "1.#ind"}) {
    // Equal sizes make this a whole match, so "info" is not taken for "inf".
    if (text.size() == word.size() && StartsWithNoCase(text, word)) return true;
  }
  if (!StartsWithNoCase(text, "nan")) return false;
  text.remove_prefix(3);
  return text.empty() || (text.front() == '(' && text.back() == ')');
}

std::string ShownNumberText(std::string_view text) {
  return NamesNonFinite(text) ? std::string(kUnshown) : std::string(text);
}

std::string ShownDate(std::string_view picture, TDateTime value) {
  // Must come before formatting, which would treat 0 as a date; NaN is not equal to 0 and goes on
  // to the fallback.
  if (value == 0) return std::string();
  return FormatDateTimeOr(picture, value, kUnshown);
}
