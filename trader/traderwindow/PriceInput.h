#pragma once

// What a trader types into an own-order price cell of the trader grid, read into the price and
// amount of an order. Pure; callable from any thread.
//
// Without a user-specified amount the text is a price: "99.5"; with a trailing "*" for the other
// usual amount ("10", or "5" when the security's default is already "10"); or a fraction,
// alone or after a whole number and one blank ("1/2", "99 1/2"). With a user-specified amount the
// text is a price, then optionally a blank, "*", "-" or "," and an amount ("99 5", "99*5").
// Numbers are read with "." as the decimal point and must be finite (TryStrToFloat); the locale
// plays no part.

#include <optional>
#include <string>

struct TPriceInput {
  // Both texts read as numbers (the amount only where the user may type it).
  std::string Price;
  std::string Amount;
};

// The price and amount of input, or nothing when it is no valid entry. defaultAmount is the
// security's DefaultAmount; empty, it counts as "10" ("1" with a user-specified amount).
std::optional<TPriceInput> ParsePriceInput(const std::string& defaultAmount,
                                           const std::string& input, bool userSpecifiedAmount);
