// The member accessor's failures, word for word; what it reads and writes for every member of
// every registered class is the registry-wide table test's
// (tests/testsupport/RegistryRoundTrip.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

#include "framework/records/MemberAccess.h"
#include "tests/testsupport/TestRecords.h"

namespace {

// Throws instead of returning null, so a misspelled name in the table cannot pass for a refusal:
// std::logic_error is not caught by the handler for Exception below and fails the test.
const TMemberRow& Row(const TSerializable& record, const char* name) {
  const TMemberRow* row = FindMember(record, name);
  if (row == nullptr) throw std::logic_error(std::string("no member ") + name);
  return *row;
}

// The number cases sit at the edges of a type: 65536 is one past the largest Word, 65535, and
// -0.75 is below zero for a Cardinal. NAN compares false with any bound, so a plain "too small or
// too large" check would let it through.
TEST(MemberAccess, FailuresNameTheMemberAndWhatWasRefused) {
  // Both records are shared by the cases through reference captures and keep their default values
  // throughout, which the comparison at the end relies on.
  TTestEveryType every;
  TTestFlagRecord flag;
  struct Case {
    const char* name;
    // Wrapped in a function so that the throw happens inside the loop's try, not while the table
    // is being built.
    std::function<void()> call;
    const char* message;
  };
  // clang-format off
  const Case cases[] = {
    {"text for a ULONG",      [&] { SetMemberText(flag, Row(flag, "Number"), "12ab"); },
                              "'12ab' is not a valid floating point value for member Number"},
    {"text for a USHORT",     [&] { SetMemberText(every, Row(every, "Code"), "1.5"); },
                              "'1.5' is not a valid integer value for member Code"},
    {"text for a date",       [&] { SetMemberText(flag, Row(flag, "When"), "2004-06-01"); },
                              "'2004-06-01' is not a valid date and time for member When"},
    {"whole number too big",  [&] { SetMemberInteger(every, Row(every, "Code"), 65536); },
                              "65536 is out of range for member Code of type Word"},
    {"number too small",      [&] { SetMemberNumber(flag, Row(flag, "Number"), -0.75); },
                              "-0.75 is out of range for member Number of type Cardinal"},
    {"no number",             [&] { SetMemberNumber(every, Row(every, "Signed"), NAN); },
                              "nan is out of range for member Signed of type Integer"},
    {"number of a String",    [&] { MemberNumber(flag, Row(flag, "Text")); },
                              "Member Text of type String holds no number"},
    {"date of a flag",        [&] { MemberDate(flag, Row(flag, "Flag")); },
                              "Member Flag of type Boolean holds no date"},
    {"flag of a number",      [&] { SetMemberBool(flag, Row(flag, "Number"), true); },
                              "Member Number of type Cardinal holds no flag"},
    {"whole number of date",  [&] { MemberInteger(flag, Row(flag, "When")); },
                              "Member When of type TDateTime holds no whole number"},
    {"nested member",         [&] { MemberText(every, Row(every, "Inner")); },
                              "Member Inner holds a nested object, not a value"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      // Reached when the call returns normally; the failure is recorded and the remaining cases
      // still run.
      ADD_FAILURE() << "not refused";
    } catch (const Exception& e) {
      // Compares the whole text, so a change of wording, member name or type name in a message
      // fails here.
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // Nothing refused changed a member.
  EXPECT_TRUE(every.IsEqual(TTestEveryType()));
  // A setter that stored its value before checking it would show up as a difference from a fresh
  // record.
  EXPECT_TRUE(flag.IsEqual(TTestFlagRecord()));
}

}  // namespace
