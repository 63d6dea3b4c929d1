#pragma once

// The checks the curve matrix's order entry makes on its rate and amount before anything is sent:
// before a market is created for an indicative-only cell, too, so that no market is opened for an
// order the client itself would refuse. Pure; callable from any thread.

#include <string>

// Neither a rate nor an amount of this market comes near a billion; a larger one is a slip (an
// exponent typed, a key held down) that the server refuses or shows in exponent form ("1E308").
inline constexpr double kLargestMatrixEntry = 1e9;

// Why the order rate @ amount cannot go, as said to the user; empty when it can. Both texts read
// with "." as the decimal point and must be finite numbers above 0 (as the trader grid takes a
// price: "-0" and "0" are not) and below kLargestMatrixEntry.
std::string MatrixEntryRefusal(const std::string& rate, const std::string& amount);
