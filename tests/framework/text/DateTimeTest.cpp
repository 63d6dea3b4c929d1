// The picture formatter's tokens, English names and 12-hour clock whatever the locale, and the
// settable clock behind Now().
#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <limits>
#include <thread>

#include "framework/text/DateTime.h"
#include "framework/text/ShownDateTime.h"
#include "tests/testsupport/FakeClock.h"

namespace {

TEST(DateTimeTest, FormatsEveryToken) {
  // clang-format off
  const struct {
    const char* name;
    TDateTimeParts when;
    const char* picture;
    const char* text;
  } rows[] = {
    // Pictures the program writes with: their output stays as it was.
    {"log",      {2024, 1, 2, 9, 5, 7, 42},   "yyyy-mm-dd hh:nn:ss.zzz", "2024-01-02 09:05:07.042"},
    {"rotation", {2024, 1, 2, 9, 5, 7, 42},   "yyyymmddhhnnsszzz",       "20240102090507042"},
    {"snapshot", {2024, 11, 22, 23, 9, 8, 7}, "yymmddhhnnsszzz",         "241122230908007"},
    {"daily",    {2009, 3, 4},                "yymmdd",                  "090304"},
    {"date",     {2004, 6, 1},                "d/m/yyyy",                "1/6/2004"},
    {"status",   {2024, 1, 2, 0, 0, 9},       "hh:nn:ss",                "00:00:09"},
    {"digits",   {2024, 1, 2, 3, 4, 5},       "d m h n s",               "2 1 3 4 5"},
    {"hh:mm",    {2024, 7, 2, 13, 45},        "hh:mm",                   "13:07"},
    {"lone z",   {2024, 1, 2},                "z y",                     "z y"},
    // Month and day names.
    {"build",    {2024, 5, 1, 14, 3, 9},      "dd-mmm-yy hh:nn:ss",      "01-May-24 14:03:09"},
    {"long",     {2024, 12, 25},              "dddd d mmmm",             "Wednesday 25 December"},
    {"short",    {2023, 9, 17},               "ddd, d mmm",              "Sun, 17 Sep"},
    {"leap",     {2000, 2, 29},               "ddd mmm",                 "Tue Feb"},
    {"epoch",    {1899, 12, 30},              "dddd mmmm",               "Saturday December"},
    {"1850",     {1850, 3, 4, 17, 45},        "ddd hh:nn",               "Mon 17:45"},
    {"day 1",    {1, 1, 1},                   "dddd mmm yyyy",           "Monday Jan 0001"},
    {"last",     {9999, 12, 31, 23, 59},      "dddd mmmm",               "Friday December"},
    {"mmmmm",    {2026, 12, 12, 21, 5, 9},    "dddd, mmmmm dd, yyyy hh:nn:ss AM/PM", "Saturday, December 12, 2026 09:05:09 PM"},
    // Tokens in either letter case.
    {"upper",    {2024, 5, 1, 14, 3, 9},      "DD-MMM-YYYY HH:NN:SS.ZZZ", "01-May-2024 14:03:09.000"},
    {"mixed",    {2024, 12, 25},              "Dddd d MMMMm, yY",        "Wednesday 25 December, 24"},
    // 12-hour clock.
    {"am/pm am", {2024, 1, 2, 9, 5},          "h:nn am/pm",              "9:05 am"},
    {"AM/PM pm", {2024, 1, 2, 21, 5},         "hh:nn AM/PM",             "09:05 PM"},
    {"Am/Pm",    {2024, 1, 2, 21, 5},         "h Am/Pm",                 "9 Pm"},
    {"midnight", {2024, 1, 2, 0, 30},         "h:nn a/p",                "12:30 a"},
    {"noon",     {2024, 1, 2, 12, 0},         "hh:nn A/P",               "12:00 P"},
    {"1 pm",     {2024, 1, 2, 13, 0},         "h a/p",                   "1 p"},
    {"no hour",  {2024, 1, 2, 11, 59},        "a/p AM/PM",               "a AM"},
    // Only the first "a" or "h" after the hour decides.
    {"h first",  {2024, 1, 2, 21, 0},         "hh h am/pm",              "21 9 pm"},
    {"a first",  {2024, 1, 2, 21, 0},         "hh at am/pm",             "21 at pm"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FormatDateTime(row.picture, EncodeDateTime(row.when)), row.text);
  }
}

TEST(DateTimeTest, NamesStayEnglishUnderAnotherLocale) {
  // A locale that names months otherwise, when the machine has one; the C locale otherwise.
  const char* old = std::setlocale(LC_ALL, nullptr);
  const std::string saved = old != nullptr ? old : "C";
  std::setlocale(LC_ALL, "de_DE.UTF-8");
  EXPECT_EQ(FormatDateTime("dddd d mmmm", EncodeDateTime({2024, 3, 4})), "Monday 4 March");
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(DateTimeTest, NowReadsTheInstalledClock) {
  const TDateTime before = Now();
  {
    TFakeClock clock(EncodeDateTime({2024, 1, 2, 10, 0, 0, 0}));
    EXPECT_EQ(Now(), EncodeDateTime({2024, 1, 2, 10, 0, 0, 0}));
    clock.Advance(kFakeClockSecond * 90);
    EXPECT_EQ(FormatDateTime("hh:nn:ss", Now()), "10:01:30");
    clock.Advance(kFakeClockMillisecond * 250);
    EXPECT_EQ(FormatDateTime("ss.zzz", Now()), "30.250");
    {
      // A nested clock wins while it lives and hands back to the outer one.
      TFakeClock inner(EncodeDateTime({1999, 12, 31, 23, 59, 59, 0}));
      EXPECT_EQ(FormatDateTime("yyyy", Now()), "1999");
    }
    EXPECT_EQ(FormatDateTime("yyyy hh:nn:ss", Now()), "2024 10:01:30");
    // Other threads read the same clock.
    clock.Set(EncodeDateTime({2030, 6, 7}));
    TDateTime fromThread = 0;
    std::thread([&] { fromThread = Now(); }).join();
    EXPECT_EQ(fromThread, EncodeDateTime({2030, 6, 7}));
  }
  // The wall clock is back: within a minute of where it was, and moving forwards.
  const TDateTime after = Now();
  EXPECT_GE(after, before);
  EXPECT_LT(after - before, 60 * kFakeClockSecond);
}

// PreciseNow reads the wall clock to the microsecond whatever clock is installed: between two
// readings of Now() to the millisecond, and apart when a few hundred microseconds lie between.
TEST(DateTimeTest, PreciseNowReadsTheWallClockToTheMicrosecond) {
  const TDateTime before = Now();
  TDateTime first = 0;
  TDateTime second = 0;
  {
    TFakeClock clock;
    first = PreciseNow();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::microseconds(300)) {
    }
    second = PreciseNow();
  }
  const TDateTime after = Now();
  EXPECT_GE(first, before);
  EXPECT_LT(second, after + kFakeClockMillisecond);
  const double apart = (second - first) / kFakeClockMillisecond;
  EXPECT_GT(apart, 0.29);
  EXPECT_LT(apart, 1000);
}

TEST(DateTimeTest, SetClockHandsBackTheClockItReplaced) {
  TDateTimeClock none = SetClock([] { return 5.0; });
  EXPECT_FALSE(none);
  EXPECT_EQ(Now(), 5.0);
  TDateTimeClock five = SetClock([] { return 7.0; });
  ASSERT_TRUE(five);
  EXPECT_EQ(five(), 5.0);
  EXPECT_EQ(Now(), 7.0);
  SetClock(std::move(five));
  EXPECT_EQ(Now(), 5.0);
  // Empty: the wall clock.
  SetClock(TDateTimeClock());
  EXPECT_GT(Now(), EncodeDateTime({2020, 1, 1}));
}

}  // namespace

namespace {

TEST(FormatDateTimeOr, AValueThatIsNoDateGivesTheStandInTextAndRaisesNothing) {
  // clang-format off
  const struct { const char* name; double value; const char* text; } rows[] = {
    {"day 0",                0,                                        "30-Dec-1899"},
    {"last day",             2958465.5,                                "31-Dec-9999"},
    {"rounds past the last", 2958465.99999999999,                      "??"},
    {"far future",           1e10,                                     "??"},
    {"far past",             -1e10,                                    "??"},
    {"NaN",                  std::numeric_limits<double>::quiet_NaN(), "??"},
    {"infinity",             std::numeric_limits<double>::infinity(),  "??"},
    {"minus infinity",       -std::numeric_limits<double>::infinity(), "??"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FormatDateTimeOr("dd-mmm-yyyy", row.value, "??"), row.text);
  }
}

}  // namespace
