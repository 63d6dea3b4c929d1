/*
 * Checks the two typed texts of an order in turn, the rate first, and answers with the first
 * refusal found, so the amount is looked at only once the rate has passed.
 */
#include "trader/matrix/MatrixEntryCheck.h"

#include <optional>

#include "framework/text/FormatFloat.h"
#include "framework/text/NumberText.h"
#include "framework/text/TextCase.h"

namespace {

// A text of a page's length is named by its start.
constexpr size_t kNamedBytes = 40;

std::string NumberRefusal(const char* what, const std::string& typed) {
  const std::string text = Trim(typed);
  const std::optional<double> value = TryStrToFloat(text);
  if (!value) {
    const std::string named =
        text.size() > kNamedBytes ? text.substr(0, kNamedBytes) + "..." : text;
    return std::string("The ") + what + " \"" + named + "\" is not a number";
  }
  // Both bounds are negated comparisons so that a NaN, which compares false with everything, is
  // refused too. The upper bound itself is refused: 999999999 passes, 1e9 does not.
  if (!(*value > 0)) return std::string("The ") + what + " must be above 0";
  if (!(*value < kLargestMatrixEntry)) {
    return std::string("The ") + what + " must be below " +
           FormatFloat("0", kLargestMatrixEntry);
  }
  return {};
}

}  // namespace

std::string MatrixEntryRefusal(const std::string& rate, const std::string& amount) {
  std::string refusal = NumberRefusal("rate", rate);
  if (refusal.empty()) refusal = NumberRefusal("amount", amount);
  return refusal;
}
