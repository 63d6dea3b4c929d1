/*
 * Checks the conversions between text and booleans or date-times in both directions, including
 * which inputs raise EConvertError. Expected date-times are given as parts and encoded with
 * EncodeDateTime, so writer and reader are held to the same encoding. Refusals become nullopt
 * through Try, which lets good and bad texts share one table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "framework/errors/Exceptions.h"
#include "framework/text/TextConvert.h"

namespace {

// The converted value, or nullopt when the conversion raised EConvertError.
template <typename Convert>
auto Try(Convert convert, std::string_view text) -> std::optional<decltype(convert(text))> {
  // Another type of exception is not caught here and fails the test, so a refusal of the wrong
  // kind does not pass as kFails.
  try {
    return convert(text);
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}

constexpr std::nullopt_t kFails = std::nullopt;

TEST(TextConvertTest, ErrorsNameTheText) {
  auto message = [](auto convert) -> std::string {
    try {
      convert();
    } catch (const EConvertError& e) {
      return e.Message();
    }
    // Reached when nothing was raised, so a missing exception shows up as a differing message.
    return "(converted)";
  };
  EXPECT_EQ(message([] { XMLTextToDateTime("32/1/2004"); }),
            "'32/1/2004' is not a valid date and time");
}

// The first letter decides, in either case: "Total" is true, while "1" and "Y" are false. Unknown
// or empty text gives false and raises nothing.
TEST(TextConvertTest, Bool) {
  struct Case {
    const char* text;
    bool value;
  };
  // clang-format off
  const Case cases[] = {
    {"TRUE",  true},
    {"true",  true},
    {"t",     true},
    {"Total", true},
    {"FALSE", false},
    {"false", false},
    {"1",     false},
    {"Y",     false},
    {"",      false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TextToBool(c.text), c.value);
  }
  EXPECT_EQ(BoolToText(true), "TRUE");
  EXPECT_EQ(BoolToText(false), "FALSE");
}

// Day and month are written without padding, the year with four digits and the time with two per
// field. The time is left out when hours, minutes and seconds are all zero. Milliseconds are cut,
// not rounded: 23:59:59.999 on the last day stays 23:59:59.
TEST(TextConvertTest, DateTimeWriter) {
  struct Case {
    TDateTimeParts parts;
    const char* text;
  };
  // clang-format off
  const Case cases[] = {
    {{2004,  6,  1,  0,  0,  0,   0}, "1/6/2004"},
    {{2004,  6,  1,  0,  0,  0, 250}, "1/6/2004"},  // milliseconds alone are still midnight
    {{2004,  6,  1, 12,  0,  0, 250}, "1/6/2004 12:00:00"},
    {{2004,  6,  1,  9,  5,  7,   0}, "1/6/2004 09:05:07"},
    {{2004,  6,  1,  0,  0,  1,   0}, "1/6/2004 00:00:01"},
    {{2004, 12, 31, 23, 59, 59,   0}, "31/12/2004 23:59:59"},
    {{1899, 12, 30,  0,  0,  0,   0}, "30/12/1899"},
    {{1899, 12, 29,  6,  0,  0,   0}, "29/12/1899 06:00:00"},
    {{   1,  1,  1,  0,  0,  0,   0}, "1/1/0001"},
    {{9999, 12, 31, 23, 59, 59, 999}, "31/12/9999 23:59:59"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(DateTimeToXMLText(EncodeDateTime(c.parts)), c.text);
  }
}

TEST(TextConvertTest, DateTimeWriterRejectsValuesOutsideTheYears1To9999) {
  struct Case {
    const char* name;
    TDateTime value;
  };
  // clang-format off
  const Case cases[] = {
    {"31/12/0000",          -693594.0},
    {"before year 1",       -693595.5},
    {"1/1/10000",           2958466.0},
    {"rounds into 10000",   std::nextafter(2958466.0, 0.0)},
    {"nan",                 std::numeric_limits<double>::quiet_NaN()},
    {"infinity",            std::numeric_limits<double>::infinity()},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(DateTimeToXMLText(c.value), EConvertError);
  }
}

// Blanks around the text are dropped, but exactly one must stand between date and time. Leading
// zeros are optional, the year needs four digits, and a time needs its three fields without a
// fraction. Days are checked against the month and leap year: 29/2/2004 reads, 29/2/2003 fails.
TEST(TextConvertTest, DateTimeReader) {
  struct Case {
    const char* text;
    std::optional<TDateTimeParts> parts;
  };
  using P = TDateTimeParts;
  // clang-format off
  const Case cases[] = {
    {"1/6/2004",              P{2004,  6,  1,  0,  0,  0, 0}},
    {"01/06/2004",            P{2004,  6,  1,  0,  0,  0, 0}},
    {" 1/6/2004 ",            P{2004,  6,  1,  0,  0,  0, 0}},
    {"1/6/2004 12:00:00",     P{2004,  6,  1, 12,  0,  0, 0}},
    {"1/6/2004 9:5:7",        P{2004,  6,  1,  9,  5,  7, 0}},
    {"1/6/2004 00:00:00",     P{2004,  6,  1,  0,  0,  0, 0}},
    {"29/2/2004",             P{2004,  2, 29,  0,  0,  0, 0}},
    {"1/1/0001",              P{   1,  1,  1,  0,  0,  0, 0}},
    {"31/12/9999 23:59:59",   P{9999, 12, 31, 23, 59, 59, 0}},
    {"1/1/0000",              kFails},
    {"1/1/10000",             kFails},
    {"1/6/04",                kFails},
    {"32/1/2004",             kFails},
    {"29/2/2003",             kFails},
    {"1/13/2004",             kFails},
    {"1/6/2004 24:00:00",     kFails},
    {"1/6/2004 12:60:00",     kFails},
    {"1/6/2004 12:00",        kFails},
    {"1/6/2004 12:00:00.250", kFails},
    {"1/6/2004  12:00:00",    kFails},
    {"1/6/2004 ",             P{2004,  6,  1,  0,  0,  0, 0}},
    {"1-6-2004",              kFails},
    {"-1/6/2004",             kFails},
    {"",                      kFails},
    {"abc",                   kFails},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<TDateTime> read = Try(XMLTextToDateTime, c.text);
    // An ASSERT, because the block below dereferences both optionals and relies on their agreeing.
    ASSERT_EQ(read.has_value(), c.parts.has_value());
    if (read) {
      EXPECT_EQ(*read, EncodeDateTime(*c.parts));
    }
  }
}

// The text holds whole seconds, so 12:00:00.250 comes back as 12:00:00. A value already on a whole
// second must return exactly, also before 30/12/1899, where day counts are negative.
TEST(TextConvertTest, DateTimeReadsBackWithoutMilliseconds) {
  const TDateTime written = EncodeDateTime({2004, 6, 1, 12, 0, 0, 250});
  EXPECT_EQ(XMLTextToDateTime(DateTimeToXMLText(written)),
            EncodeDateTime({2004, 6, 1, 12, 0, 0, 0}));
  const TDateTime beforeEpoch = EncodeDateTime({1850, 3, 4, 17, 45, 30, 0});
  EXPECT_EQ(XMLTextToDateTime(DateTimeToXMLText(beforeEpoch)), beforeEpoch);
}

}  // namespace
