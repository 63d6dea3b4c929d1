/*
 * Checks FormatFloat by table: rows of picture, value and expected text go through one shared
 * loop, ExpectRows, which formats each value and compares the whole text. The tables cover the
 * pictures the program uses, rounding, literals, sections, scientific notation and the general
 * form. NaN and the infinities are checked in a loop of their own, because a single expected text
 * holds for several kinds of picture. No state passes from one row to the next, so rows can be
 * added or moved freely.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "framework/text/FormatFloat.h"

namespace {

// One table row, filled by position, so the tables depend on the order of the fields. The pointers
// refer to string literals; a row owns nothing.
struct FormatRow {
  // Must not be null, since ExpectRows joins it to a std::string. Empty is a valid picture and
  // asks for the general form.
  const char* picture;
  // Whole numbers in the tables convert to double inside braces, which compiles only for constants
  // a double holds exactly. 1234567890123456 is below 2^53 and passes; 123456789012345678 is not
  // exact, so its row has to be written with ".0".
  double value;
  // An empty string is a real expectation, not a missing one: "#.##" with 0 shows no digits and no
  // point.
  const char* expected;
};

// Takes a pointer and a count so that tables of different lengths share one loop; callers pass
// std::size(rows), which keeps the count in step when rows are added.
void ExpectRows(const FormatRow* rows, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    const FormatRow& row = rows[i];
    // A failure is reported at the same source line for every row, so the trace has to name the
    // row. std::to_string gives six decimals, so 0.0000004 and 5e-324 both appear as 0.000000; go
    // by the picture and the expected text to find such a row.
    SCOPED_TRACE(std::string("picture \"") + row.picture + "\" value " + std::to_string(row.value));
    // A mismatch does not stop the loop, so one run lists all the rows that differ.
    EXPECT_EQ(FormatFloat(row.picture, row.value), row.expected);
  }
}

// Every picture the windows and calculations use, with the values each one meets.
TEST(FormatFloatTest, PicturesInUse) {
  // clang-format off
  const FormatRow rows[] = {
      // Prices from the price search, two decimals at most; zero shows nothing.
      {"#.##",            99.5,                 "99.5"},
      {"#.##",            99.499999,            "99.5"},
      {"#.##",            100,                  "100"},
      {"#.##",            99.999,               "100"},
      {"#.##",            0,                    ""},
      {"#.##",            0.5,                  ".5"},
      {"#.##",            0.004,                ""},
      {"#.##",            -0.004,               ""},
      {"#.##",            0.005,                ".01"},
      {"#.##",            1.005,                "1.01"},
      {"#.##",            2.675,                "2.68"},
      {"#.##",            -2.675,               "-2.68"},
      {"#.##",            1234567.891,          "1234567.89"},
      // Discount margins in basis points.
      {"#.#####",         75.66049858971715,    "75.6605"},
      {"#.#####",         45.343285492373646,   "45.34329"},
      {"#.#####",         -14.762791533275387,  "-14.76279"},
      {"#.#####",         0.000004,             ""},
      {"#.#####",         0.000005,             ".00001"},
      // Rate increments.
      {".###",            0.5,                  ".5"},
      {".###",            0.0005,               ".001"},
      {".###",            0.0004,               ""},
      {".###",            5,                    "5"},
      {".###",            2.5,                  "2.5"},
      {".###",            -0.25,                "-.25"},
      {".###",            0,                    ""},
      // Typed fractions.
      {"0.######",        99.5,                 "99.5"},
      {"0.######",        0.25,                 "0.25"},
      {"0.######",        1.0 / 3,              "0.333333"},
      {"0.######",        2.0 / 3,              "0.666667"},
      {"0.######",        100.125,              "100.125"},
      {"0.######",        0.0000005,            "0.000001"},
      {"0.######",        0.0000004,            "0"},
      {"0.######",        0,                    "0"},
      {"0.######",        -0.5,                 "-0.5"},
      // Confirmation amounts and brokerage.
      {"#,###.00",        1250,                 "1,250.00"},
      {"#,###.00",        123,                  "123.00"},
      {"#,###.00",        1500000,              "1,500,000.00"},
      {"#,###.00",        1234567890123.45,     "1,234,567,890,123.45"},
      {"#,###.00",        999.995,              "1,000.00"},
      {"#,###.00",        0.125,                ".13"},
      {"#,###.00",        0.5,                  ".50"},
      {"#,###.00",        0,                    ".00"},
      {"#,###.00",        -1234.5,              "-1,234.50"},
      {".########",       2.5,                  "2.5"},
      {".########",       0.125,                ".125"},
      {".########",       0.00000001,           ".00000001"},
      {".########",       0.000000005,          ".00000001"},
      {".########",       0.000000004,          ""},
      // Deal numbers and sort keys.
      {"0000000",         123,                  "0000123"},
      {"0000000",         0,                    "0000000"},
      {"0000000",         41.5,                 "0000042"},
      {"0000000",         12345678,             "12345678"},
      {"0000000",         -5,                   "-0000005"},
      {"00000000",        123,                  "00000123"},
      {"00000",           7,                    "00007"},
      {"000",             12,                   "012"},
      {"000",             144,                  "144"},
      {"00",              5,                    "05"},
      {"00",              0,                    "00"},
      {"00",              59.5,                 "60"},
      {"#######.#######", 1234567.1234567,      "1234567.1234567"},
      {"#######.#######", 12345,                "12345"},
      {"#######.#######", 0.5,                  ".5"},
      {"#######.#######", 0.00000001,           ""},
      {"###.00",          99.5,                 "99.50"},
      {"###.00",          1234.5,               "1234.50"},
      {"###.00",          0.5,                  ".50"},
  };
  // clang-format on
  ExpectRows(rows, std::size(rows));
}

// Halves round away from zero at the last shown digit, on the value as typed.
TEST(FormatFloatTest, RoundsHalvesAwayFromZero) {
  // clang-format off
  const FormatRow rows[] = {
      {"0",    0.5,    "1"},
      {"0",    1.5,    "2"},
      {"0",    2.5,    "3"},
      {"0",    -2.5,   "-3"},
      {"0",    0.49,   "0"},
      {"0.00", 0.125,  "0.13"},
      {"0.00", 0.375,  "0.38"},
      {"0.00", 1.005,  "1.01"},
      {"0.00", 2.675,  "2.68"},
      {"0.00", -0.001, "0.00"},
      {"0.0",  9.95,   "10.0"},
      {"0.00", 1e-300, "0.00"},
      {"#.##", 5e-324, ""},
  };
  // clang-format on
  ExpectRows(rows, std::size(rows));
}

// Digits fill the placeholders from the right, around any literal: 12 in "0-000" gives "0-012".
// Padding zeros are grouped as well, so 5 in "0,000" gives "0,005". Quoted text, in either kind of
// quote, is copied, which is why '#' is no placeholder there. A second point is dropped but the
// placeholder after it still counts, so "0.0.0" shows two decimals. The minus sign goes before the
// whole picture, hence "--5".
TEST(FormatFloatTest, PlaceholdersAndLiterals) {
  // clang-format off
  const FormatRow rows[] = {
      {"0-000",         1234, "1-234"},
      {"0-000",         12,   "0-012"},
      {"#,##0",         5,    "5"},
      {"0,000",         5,    "0,005"},
      {"#,##0",         1234567, "1,234,567"},
      {"0.00 \"bp\"",   2.5,  "2.50 bp"},
      {"'#'0",          5,    "#5"},
      {"0.0.0",         1.25, "1.25"},
      {"x",             5,    "x"},
      {"-0",            -5,   "--5"},
  };
  // clang-format on
  ExpectRows(rows, std::size(rows));
}

// Positive; negative; zero. An empty or missing section falls back to the positive one.
TEST(FormatFloatTest, Sections) {
  // clang-format off
  const FormatRow rows[] = {
      {"#,##0.00;(#,##0.00)", 1234,   "1,234.00"},
      {"#,##0.00;(#,##0.00)", -1234,  "(1,234.00)"},
      {"#,##0.00;(#,##0.00)", 0,      "0.00"},
      {"#,##0.00;(#,##0.00)", -0.001, "0.00"},
      {"#,##0.00;;Zero",      0,      "Zero"},
      {"#,##0.00;;Zero",      0.001,  "Zero"},
      {"#,##0.00;;Zero",      -1234,  "-1,234.00"},
      {"0;neg;zero;extra",    -3,     "neg"},
      {"0;neg;zero;extra",    0,      "zero"},
      {"0;\"a;b\"",           -3,     "a;b"},
  };
  // clang-format on
  ExpectRows(rows, std::size(rows));
}

// The zeros after E set the least number of exponent digits; "E+" writes a sign for positive
// exponents too, "E-" only for negative ones. Rounding can carry into the exponent: 99999 is
// 9.9999E4, which at three decimals becomes 10.000 and so "1.000E+05". Zero keeps a digit even
// under "#", giving "0E0", unlike the fixed "#.##", which shows nothing.
TEST(FormatFloatTest, Scientific) {
  // clang-format off
  const FormatRow rows[] = {
      {"0.000E+00", 1234,     "1.234E+03"},
      {"0.000E+00", -1234,    "-1.234E+03"},
      {"0.000E+00", 0.5,      "5.000E-01"},
      {"0.000E+00", 0,        "0.000E+00"},
      {"0.000E+00", 99999,    "1.000E+05"},
      {"#.###E-0",  1234,     "1.234E3"},
      {"#.###E-0",  0.5,      "5E-1"},
      {"#.###E-0",  0,        "0E0"},
      {"0E+0000",   1.5e100,  "2E+0100"},
  };
  // clang-format on
  ExpectRows(rows, std::size(rows));
}

// An empty picture and values too large for a fixed picture take the general form.
TEST(FormatFloatTest, GeneralForm) {
  // clang-format off
  const FormatRow rows[] = {
      {"",         1234.5,                 "1234.5"},
      {"",         -0.5,                   "-0.5"},
      {"",         0,                      "0"},
      {"",         1.0 / 3,                "0.333333333333333"},
      {"",         0.0001,                 "0.0001"},
      {"",         0.00001,                "1E-5"},
      {"",         1e20,                   "1E20"},
      {"",         123456789012345,        "123456789012345"},
      {"",         1234567890123456,       "1.23456789012346E15"},
      {";0",       5,                      "5"},
      {"0",        1e20,                   "1E20"},
      {"#,###.00", 1e18,                   "1E18"},
      {"0",        123456789012345678.0,   "123456789012346000"},
  };
  // clang-format on
  ExpectRows(rows, std::size(rows));
  // The pictures here are fixed, empty, grouped, scientific and one with three sections and
  // literals. NaN compares false with everything, so choosing a section by sign has no meaning for
  // it; the last picture shows that no section's literal text reaches the result.
  for (const char* picture : {"0.00", "", "#,###.00", "0.0E+00", "\"x\"0;\"y\"0;\"zero\""}) {
    SCOPED_TRACE(picture);
    EXPECT_EQ(FormatFloat(picture, std::numeric_limits<double>::quiet_NaN()), "??");
    EXPECT_EQ(FormatFloat(picture, std::numeric_limits<double>::infinity()), "??");
    EXPECT_EQ(FormatFloat(picture, -std::numeric_limits<double>::infinity()), "??");
  }
}

}  // namespace
