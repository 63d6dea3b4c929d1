// The curve matrix entry's checks of its rate and amount: what may go, and why the rest may not.
#include "trader/matrix/MatrixEntryCheck.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs each row's rate and amount texts through MatrixEntryRefusal and compares the answer with
// the expected sentence, where an empty one means the entry may go. The rate is judged first, so
// "-0" with "nan" reports only the rate. 1e308 is a finite double and fails the upper bound, while
// 1e400 overflows and counts as no number. The last row's 41 characters are quoted as the first 40
// and "...".
TEST(MatrixEntryCheck, TakesFiniteRatesAndAmountsAboveZeroAndBelowABillion) {
  // clang-format off
  const struct { const char* rate; const char* amount; const char* refusal; } rows[] = {
    {"21.5",        "1",           ""},
    {" 0.0001 ",    "999999999",   ""},
    {"-0",          "1",           "The rate must be above 0"},
    {"0",           "1",           "The rate must be above 0"},
    {"-5",          "1",           "The rate must be above 0"},
    {"1e308",       "1",           "The rate must be below 1000000000"},
    {"1000000000",  "1",           "The rate must be below 1000000000"},
    {"nan",         "1",           "The rate \"nan\" is not a number"},
    {"inf",         "1",           "The rate \"inf\" is not a number"},
    {"1e400",       "1",           "The rate \"1e400\" is not a number"},
    {"",            "1",           "The rate \"\" is not a number"},
    {"21.5",        "-0",          "The amount must be above 0"},
    {"21.5",        "99999999999", "The amount must be below 1000000000"},
    {"21.5",        "nan",         "The amount \"nan\" is not a number"},
    {"-0",          "nan",         "The rate must be above 0"},
    {"1234567890123456789012345678901234567890x", "1",
     "The rate \"1234567890123456789012345678901234567890...\" is not a number"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.rate) + " @ " + row.amount);
    // A failed row does not end the loop, so one run reports every row that is wrong.
    EXPECT_EQ(MatrixEntryRefusal(row.rate, row.amount), row.refusal);
  }
}

}  // namespace
