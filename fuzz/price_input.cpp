// What a trader types into a price cell, and a security's default amount from its record: any
// bytes, in both modes, must be read or refused, never giving a price or amount that is no
// finite number. The first byte picks the mode; the rest is the default amount and the typed text,
// split at the first newline.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "framework/text/NumberText.h"
#include "trader/traderwindow/PriceInput.h"

namespace {

void CheckFinite(const std::string& text) {
  const std::optional<double> value = TryStrToFloat(text);
  if (!value || !std::isfinite(*value)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool userSpecifiedAmount = (data[0] & 1) != 0;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t newline = rest.find('\n');
  const std::string defaultAmount = newline == std::string::npos ? "" : rest.substr(0, newline);
  const std::string input = newline == std::string::npos ? rest : rest.substr(newline + 1);
  for (const bool mode : {userSpecifiedAmount, !userSpecifiedAmount}) {
    const std::optional<TPriceInput> entry = ParsePriceInput(defaultAmount, input, mode);
    if (!entry) continue;
    CheckFinite(entry->Price);
    if (mode) CheckFinite(entry->Amount);
  }
  return 0;
}
