// The readers of the values the configuration dialog loads: keys, times of day and day numbers,
// what they accept and what they refuse.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "backoffice/users/ParameterTexts.h"
#include "framework/errors/Exceptions.h"

namespace {

// Runs each reader over a table of texts, so a new case is one more row. A reader answers with an
// optional value or, for setting numbers, with a kind; a refused text must give no value rather
// than zero. The tests share no state and can run in any order. Day numbers are also written back
// to text at the end, from the same day and milliseconds the reader yields.
TEST(ParameterTexts, Keys) {
  // clang-format off
  const struct { const char* text; std::optional<int32_t> key; } rows[] = {
    {"12",          12},
    {"  -3",        -3},
    {"$1F",         31},
    {"0x10",        16},
    {"2147483647",  2147483647},
    {"2147483648",  std::nullopt},
    {"12 ",         std::nullopt},
    {"1.5",         std::nullopt},
    {"",            std::nullopt},
    {"one",         std::nullopt},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // An empty optional equals only another empty one, so this checks both acceptance and value.
    EXPECT_EQ(ReadKeyParameter(row.text), row.key);
  }
}

// A number setting is whole, too large (digits alone past the largest) or no whole number.
TEST(ParameterTexts, SettingNumbers) {
  using N = TSettingNumber;
  // clang-format off
  const struct { const char* text; TSettingNumber read; } rows[] = {
    {"0",            N::kWhole},
    {" 15 ",         N::kWhole},
    {"+7",           N::kWhole},
    {"$1F",          N::kWhole},
    {"2147483647",   N::kWhole},
    {"2147483648",   N::kTooLarge},
    {"99999999999",  N::kTooLarge},
    {" +99999999999", N::kTooLarge},
    {"$FFFFFFFF",    N::kTooLarge},
    {"0x100000000",  N::kTooLarge},
    {"-5",           N::kNoWholeNumber},
    {"-99999999999", N::kNoWholeNumber},
    {"1.5",          N::kNoWholeNumber},
    {"1e3",          N::kNoWholeNumber},
    {"99999999999s", N::kNoWholeNumber},
    {"$",            N::kNoWholeNumber},
    {"+",            N::kNoWholeNumber},
    {"",             N::kNoWholeNumber},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // $FFFFFFFF is 4294967295, past 2147483647, and must read as too large rather than wrap to -1.
    EXPECT_EQ(ReadSettingNumber(row.text), row.read);
  }
}

// Seconds may be left out, minutes may not. Fields past their range are refused, not carried over:
// 9:60 does not become 10:00.
TEST(ParameterTexts, TimesOfDay) {
  // clang-format off
  const struct { const char* text; std::optional<int> msecs; } rows[] = {
    {"9:00",      9 * 3600000},
    {" 09:30:15 ", (9 * 3600 + 30 * 60 + 15) * 1000},
    {"23:59:59",  86399000},
    {"0:0",       0},
    {"24:00",     std::nullopt},
    {"9:60",      std::nullopt},
    {"9:00:60",   std::nullopt},
    {"9",         std::nullopt},
    {"9:00:",     std::nullopt},
    {"9:00 PM",   std::nullopt},
    {"123:00",    std::nullopt},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ReadTimeOfDay(row.text), row.msecs);
  }
}

// The fraction counts forward within the day even below zero: -1.5 is day -1 plus 43200000 ms. A
// fraction just short of 1 stays at 86399999, so Msecs never reaches a full day of 86400000.
TEST(ParameterTexts, DayNumbers) {
  // clang-format off
  const struct { const char* text; bool read; int32_t days; int msecs; } rows[] = {
    {"46000.75",           true,  46000,   64800000},
    {"46000",              true,  46000,   0},
    {"-1.5",               true,  -1,      43200000},
    {"46000.99999999999",  true,  46000,   86399999},
    {"-693593",            true,  -693593, 0},
    {"2958466",            false, 0,       0},
    {"1e308",              false, 0,       0},
    {"soon",               false, 0,       0},
    {"",                   false, 0,       0},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const std::optional<TDayAndTime> day = ReadDayNumber(row.text);
    // ASSERT leaves the test on a mismatch, so an empty result is not dereferenced below.
    ASSERT_EQ(day.has_value(), row.read);
    if (!day) continue;
    EXPECT_EQ(day->Days, row.days);
    EXPECT_EQ(day->Msecs, row.msecs);
  }
  // The way back: 64800000 / 86400000 is 0.75, and a whole day is written without a decimal point.
  EXPECT_EQ(DayNumberText(46000, 64800000), "46000.75");
  EXPECT_EQ(DayNumberText(46000, 0), "46000");
}

}  // namespace
