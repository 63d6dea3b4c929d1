#include "trader/traderwindow/PriceInput.h"

#include <algorithm>

#include "framework/text/FormatFloat.h"
#include "framework/text/NumberText.h"
#include "framework/text/TextConvert.h"

namespace {

std::optional<int64_t> WholeValue(const std::string& text) { return ReadInteger(text).Whole(); }

// "n/d" or "w n/d" (w, n and d 32-bit integers, d above 0) as a decimal text. Anything else comes
// back as it was, so that it reads as no number: "99/2 5" must not become the price 5.
std::string FractionToDecimal(const std::string& price) {
  std::string whole = "0";
  std::string fraction = price;
  const size_t blank = price.find(' ');
  if (blank != std::string::npos) {
    whole = Trim(price.substr(0, blank));
    fraction = Trim(price.substr(blank + 1));
  }
  const size_t slash = fraction.find('/');
  if (slash == std::string::npos) return price;
  const std::optional<int64_t> w = WholeValue(whole);
  const std::optional<int64_t> n = WholeValue(Trim(fraction.substr(0, slash)));
  const std::optional<int64_t> d = WholeValue(Trim(fraction.substr(slash + 1)));
  if (!w || !n || !d || *d <= 0) return price;
  return FormatFloat("0.######",
                     static_cast<double>(*n) / static_cast<double>(*d) + static_cast<double>(*w));
}

}  // namespace

std::optional<TPriceInput> ParsePriceInput(const std::string& defaultAmount,
                                           const std::string& input, bool userSpecifiedAmount) {
  const std::string text = Trim(input);
  if (userSpecifiedAmount) {
    TPriceInput entry{text, Trim(defaultAmount).empty() ? "1" : defaultAmount};
    std::string separated = text;
    std::replace_if(
        separated.begin(), separated.end(), [](char c) { return c == ' ' || c == '*' || c == '-'; },
        ',');
    const size_t comma = separated.find(',');
    if (comma != std::string::npos) {
      entry.Price = Trim(separated.substr(0, comma));
      entry.Amount = Trim(separated.substr(comma + 1));
    }
    if (!TryStrToFloat(entry.Price) || !TryStrToFloat(entry.Amount)) return std::nullopt;
    return entry;
  }

  const std::string def = Trim(defaultAmount).empty() ? "10" : defaultAmount;
  TPriceInput entry{text, def};
  // A single trailing star asks for the other usual amount.
  if (!text.empty() && text.find('*') == text.size() - 1) {
    entry.Amount = def != "10" ? "10" : "5";
    entry.Price = Trim(text.substr(0, text.size() - 1));
  }
  if (entry.Price.find('/') != std::string::npos) entry.Price = FractionToDecimal(entry.Price);
  if (!TryStrToFloat(entry.Price)) return std::nullopt;
  return entry;
}
