#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "framework/text/NumberText.h"
#include "framework/text/ShownValue.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Dates are counts of days from 30 December 1899, with limits of -693593 and 2958465. Exactly zero
// means no date, so 0 gives "" while 4.9e-324, the smallest double above it, still reads as day 0,
// "30 December 1899". A check for "nearly zero" would break that row.
TEST(ShownValue, DatesThatMeanNoneAreBlankAndDatesOutOfTheCalendarReadUnshown) {
  // clang-format off
  const struct { const char* name; double value; const char* text; } rows[] = {
    {"zero means none",        0,                   ""},
    {"a day",                  46368,               "12 December 2026"},
    {"first day",              -693593,             "1 January 0001"},
    {"last day",               2958465,             "31 December 9999"},
    {"the day before the first", -693594,           "??"},
    {"the day after the last", 2958466,             "??"},
    {"far future",             1e10,                "??"},
    {"far past",               -1e10,               "??"},
    {"NaN",                    kNaN,                "??"},
    {"infinity",               kInf,                "??"},
    {"minus infinity",         -kInf,               "??"},
    {"smallest denormal",      4.9e-324,            "30 December 1899"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ShownDate("d mmmm yyyy", row.value), row.text);
  }
}

// An empty picture selects the general form, and non-finite values are caught with or without a
// picture. Negative zero loses its sign, and "0.##" leaves no dangling point behind it.
TEST(ShownValue, NumbersThatAreNoNumbersReadUnshown) {
  // clang-format off
  const struct { const char* name; double value; const char* picture; const char* text; } rows[] = {
    {"a number",       1234.5,   "#,##0.00", "1,234.50"},
    {"general form",   1e308,    "",         "1E308"},
    {"negative zero",  -0.0,     "0.##",     "0"},
    {"denormal",       4.9e-324, "0.00",     "0.00"},
    {"NaN",            kNaN,     "0.00",     "??"},
    {"infinity",       kInf,     "0.00",     "??"},
    {"minus infinity", -kInf,    "",         "??"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ShownFloat(row.picture, row.value), row.text);
  }
}

TEST(ShownValue, NumberTextsNamingNoFiniteNumberReadUnshownAndOthersShowAsSent) {
  // clang-format off
  const struct { const char* name; const char* text; const char* shown; } rows[] = {
    {"a price",              "101.25",     "101.25"},
    {"empty means none",     "",           ""},
    {"blank means none",     "  ",         "  "},
    {"nan",                  "nan",        "??"},
    {"NaN",                  "NaN",        "??"},
    {"signed nan",           "-nan",       "??"},
    {"nan with payload",     "nan(0x8)",   "??"},
    {"inf",                  "inf",        "??"},
    {"minus inf",            "-inf",       "??"},
    {"plus INF",             "+INF",       "??"},
    {"infinity",             "Infinity",   "??"},
    {"blanks around",        " \t-inf ",   "??"},
    {"runtime infinity",     "1.#INF",     "??"},
    {"runtime nan",          "-1.#IND",    "??"},
    {"huge but a number",    "1e308",      "1e308"},
    {"beyond a double",      "1e400",      "1e400"},
    {"a word beginning nan", "nanny",      "nanny"},
    {"a word beginning inf", "info",       "info"},
    {"unclosed payload",     "nan(",       "nan("},
    {"two signs",            "--inf",      "--inf"},
    {"a number then nan",    "5 nan",      "5 nan"},
    {"not a number at all",  "x",          "x"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ShownNumberText(row.text), row.shown);
  }
}

// An entry lands in Ids or in Bad, and both keep the order of the text. "1,,2," splits into 1, "",
// 2 and "", giving ids 1 and 2 and two empty bad entries, yet a wholly empty text has no entries.
// 4294967296 is refused although the ids are compared as int64_t: the range is that of 32 bits.
TEST(ShownValue, OneBadIdSpoilsOnlyItself) {
  // clang-format off
  const struct { const char* name; std::string text; std::vector<int64_t> ids;
                 std::vector<std::string> bad; } rows[] = {
    {"empty",                 "",                      {},           {}},
    {"all good",              "4,-7,12",               {4, -7, 12},  {}},
    {"a formula first",       "=IF(,-0,nan,4294967296,3", {0, 3},    {"=IF(", "nan", "4294967296"}},
    {"empty entries",         "1,,2,",                 {1, 2},       {"", ""}},
    {"blanks are no digits",  " 5,6 ",                 {},           {" 5", "6 "}},
    {"32-bit extremes",       "-2147483648,2147483647", {INT32_MIN, INT32_MAX}, {}},
    {"a decimal",             "2.5,8",                 {8},          {"2.5"}},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const TIdListRead read = ReadIdList(row.text, ',');
    EXPECT_EQ(read.Ids, row.ids);
    EXPECT_EQ(read.Bad, row.bad);
  }
}

}  // namespace
