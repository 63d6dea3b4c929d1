// The filter language over a small data set: what each text passes, the compile and evaluation
// errors word for word, the part compiled before an error going on as the filter, the postfix
// order NOT's wide scope gives, the patterns, and the nesting limit.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "backoffice/datasets/dsDBFilter.h"
#include "framework/text/DateTime.h"
#include "tests/backoffice/FilterFields.h"

namespace {

// Four records are built once per test, and filters made over the same data set are walked across
// them; the names that pass and the first error are compared with tables of expected results. A
// filter is bound to the data set, not to a record, so Evaluate judges the record the cursor
// stands on, and Walk moves that cursor. Compile errors surface inside Evaluate, which is why Walk
// catches them and why the outcome of a first and a second walk can differ. The Wildcard tests
// need no data set and call the two matching functions directly.
class FilterTest : public ::testing::Test {
 protected:
  // Fields must exist before the first Add, which fills them by position. The values are chosen so
  // that rows in the tables tell close readings of a filter apart; changing one can alter many
  // expected lists.
  FilterTest() {
    AddFilterFields(dataSet_);
    // The dates lie on both sides of the literals the filters use, and jan2024 equals one of them
    // exactly, so < and <= and <> are tested at the boundary.
    const TDateTime jun2024 = EncodeDateTime({2024, 6, 1});
    const TDateTime jan2023 = EncodeDateTime({2023, 1, 1});
    const TDateTime jan2024 = EncodeDateTime({2024, 1, 1});
    // clang-format off
    Add({"ABC", 100.0,    int64_t{1}, int64_t{2}, int64_t{3}, int64_t{3000000000}, false, jun2024});
    // The date 0.0 passes When <> "2024-01-01" but is expected to fail When < "2024-03-01",
    // although as a plain number it would be smaller.
    Add({"AB",  0.5,      int64_t{1}, int64_t{1}, int64_t{3}, int64_t{1},          true,  0.0});
    // c is 0 here to expose how far NOT reaches. In "a = 1 or Not b = 2 and c = 3" this record
    // passes because NOT covers "b = 2 and c = 3", which is false; a NOT over "b = 2" alone would
    // reject it.
    Add({"XAB", 200000.0, int64_t{2}, int64_t{2}, int64_t{0}, int64_t{2},          false, jan2023});
    // The name holds a real asterisk, so 'AB*' finds this record both as a pattern and as plain
    // text. Its field a is left empty: "a = 1" is false for it, and NOT turns that into a pass.
    // Amount equals the limit in "Amount > 10.5", so it must fail there.
    Add({"AB*", 10.5,     {},         int64_t{2}, int64_t{3}, int64_t{4},          false, jan2024});
    // clang-format on
  }

  void Add(const std::vector<TFieldValue>& values) {
    dataSet_.Append();
    // The position in the list is the field index, so the values must follow the order in which
    // AddFilterFields created the fields.
    for (size_t k = 0; k < values.size(); ++k)
      dataSet_.Fields(static_cast<int>(k)).SetValue(values[k]);
    dataSet_.Post();
  }

  // Both members can be filled by one walk, since an error on one record does not stop the others
  // from being tested.
  struct TWalk {
    std::vector<std::string> passed;
    // The first error raised, "" without one.
    std::string error;
  };
  // Every record through the filter; a record whose test raises does not pass.
  TWalk Walk(TdsDBFilter& filter) {
    TWalk walk;
    // The filter is not installed on the data set, so the loop visits all the records and the
    // filter alone decides which are kept.
    for (dataSet_.First(); !dataSet_.Eof(); dataSet_.Next()) {
      try {
        if (filter.Evaluate()) walk.passed.push_back(dataSet_.Fields(0).AsString());
      } catch (const std::exception& e) {
        // Later errors are dropped, so a filter that fails on several records still reports the
        // message of the first failure.
        if (walk.error.empty()) walk.error = e.what();
      }
    }
    return walk;
  }

  // Filters are created over this object inside the tests, so it outlives them. The fixture is
  // rebuilt for each test, which keeps cursor moves from leaking between tests.
  TDataSet dataSet_;
};

using TNames = std::vector<std::string>;
// Listed in append order, because the comparisons with a walk's result are sensitive to order.
const TNames kAll = {"ABC", "AB", "XAB", "AB*"};
constexpr uint8_t kCase = TDataSet::foCaseInsensitive;
// With this option 'AB*' is plain text and finds only the record named AB*; with options 0 the
// asterisk is a wildcard and ABC and AB pass too.
constexpr uint8_t kWhole = TDataSet::foNoPartialCompare;

// Trace of "a = 1 AND": the first record, ABC, triggers the compile, which raises at the dangling
// AND, so ABC does not pass. The part already compiled, "a = 1", then judges the rest and AB
// passes. On the second walk ABC is tested by that same part and passes as well, giving ABC and
// AB.
TEST_F(FilterTest, WhatEachTextPassesAndWhatItRaises) {
  // first: the first walk's passes and first error; then: a second walk's passes, the filter
  // keeping what compiled before an error.
  // clang-format off
  const struct { const char* text; uint8_t options; TNames first; const char* error; TNames then; } rows[] = {
    {"",                              0,     kAll,                   "",                                                                   kAll},
    {"   ",                           0,     {},                     "TdsDBFilter.Factor: Unexpected token ' '",                           {}},
    {"Name = 'AB*'",                  0,     {"ABC", "AB", "AB*"},   "",                                                                   {"ABC", "AB", "AB*"}},
    {"Name = 'AB*'",                  kWhole, {"AB*"},               "",                                                                   {"AB*"}},
    {"name = 'abc'",                  kCase, {"ABC"},                "",                                                                   {"ABC"}},
    {"name = 'abc'",                  0,     {},                     "",                                                                   {}},
    {"Name <> 'AB*'",                 0,     {"XAB"},                "",                                                                   {"XAB"}},
    {"Name > 'AB'",                   0,     {"ABC", "XAB", "AB*"},  "",                                                                   {"ABC", "XAB", "AB*"}},
    {"Name >= 'AB'",                  kWhole, {"ABC", "AB", "XAB", "AB*"}, "",                                                             {"ABC", "AB", "XAB", "AB*"}},
    {"Amount > 1E5",                  0,     {"ABC", "XAB", "AB*"},  "",                                                                   {"ABC", "XAB", "AB*"}},
    {"Amount > 10.5",                 0,     {"ABC", "XAB"},         "",                                                                   {"ABC", "XAB"}},
    {"a = 1 b = 2",                   0,     {"ABC", "AB"},          "",                                                                   {"ABC", "AB"}},
    {"Id > 2999999999",               0,     {"ABC"},                "",                                                                   {"ABC"}},
    {"Deleted = TRUE",                0,     {"AB"},                 "",                                                                   {"AB"}},
    {"deleted = false AND c = 3",     0,     {"ABC", "AB*"},         "",                                                                   {"ABC", "AB*"}},
    {"When < \"2024-03-01\"",         0,     {"XAB", "AB*"},         "",                                                                   {"XAB", "AB*"}},
    {"When <= \"2024-01-01 00:00\"",  0,     {"XAB", "AB*"},         "",                                                                   {"XAB", "AB*"}},
    {"When <> \"2024-01-01\"",        0,     {"ABC", "AB", "XAB"},   "",                                                                   {"ABC", "AB", "XAB"}},
    {"When > \"2024-01-01 12:30:15.250\"", 0, {"ABC"},               "",                                                                   {"ABC"}},
    {"NOT a = 1 AND b = 2",           0,     {"AB", "XAB", "AB*"},   "",                                                                   {"AB", "XAB", "AB*"}},
    {"(NOT a = 1) AND b = 2",         0,     {"XAB", "AB*"},         "",                                                                   {"XAB", "AB*"}},
    {"a = 1 or Not b = 2 and c = 3",  0,     {"ABC", "AB", "XAB"},   "",                                                                   {"ABC", "AB", "XAB"}},
    {"a => 1",                        0,     {},                     "Undefined operator.",                                                {}},
    {"a = 1 AND",                     0,     {"AB"},                 "TdsDBFilter.Factor: Unexpected token 'AND '",                        {"ABC", "AB"}},
    {"(a = 1",                        0,     {"AB"},                 "TdsDBFilter.Factor: ) expected but '1 ' found.",                     {"ABC", "AB"}},
    {"a = 1 NOT b = 2",               0,     {"AB"},                 "TdsDBFilter.Expression: Unexpected token 'NOT '",                    {"ABC", "AB"}},
    {"'ABC' = Name",                  0,     {},                     "TdsDBFilter.Factor: Unexpected token 'ABC '",                        {}},
    {"AND a = 1",                     0,     {},                     "TdsDBFilter.Factor: NOT operator expected but 'AND ' found.",        {}},
    {"Nme = 1",                       0,     {},                     "TdsDBFilter.Factor: Field 'Nme' not found.",                         {}},
    {"a 1",                           0,     {},                     "TdsDBFilter.Factor: Compare operator expected but '1 ' found.",      {}},
    {"a = b",                         0,     {},                     "TdsDBFilter.Factor: String, number, date, time or bool expected but 'b ' found.", {}},
    // An operator named in a message is shown as typed, not as its code.
    {"a =",                           0,     {},                     "TdsDBFilter.Factor: String, number, date, time or bool expected but '= ' found.", {}},
    {"Amount >= )",                   0,     {},                     "TdsDBFilter.Factor: String, number, date, time or bool expected but '>= ' found.", {}},
    {"Name = 'abc",                   0,     {},                     "String not terminated.",                                             {}},
    {"When > \"2024-01-01",           0,     {},                     "Date not terminated.",                                               {}},
    {"When > \"2024-13-01\"",         0,     {},                     "'2024-13-01' is not a valid date and time",                          {}},
    {"Amount = 1-2",                  0,     {},                     "'1-2' is not a valid floating point value",                          {}},
    {"Amount = 'x'",                  0,     {},                     "'x' is not a valid floating point value",                            {}},
    {"Deleted = 1",                   0,     {"AB"},                 "",                                                                   {"AB"}},
    {"Deleted = 0",                   0,     {"ABC", "XAB", "AB*"},  "",                                                                   {"ABC", "XAB", "AB*"}},
    {"a = ' 1 '",                     0,     {"ABC", "AB"},          "",                                                                   {"ABC", "AB"}},
    {"a = '1 x'",                     0,     {},                     "'1 x' is not a valid floating point value",                          {}},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    // A new filter per row keeps the compiled remains of a failed text from reaching the next one.
    TdsDBFilter filter(dataSet_);
    filter.SetText(row.text);
    filter.SetOptions(row.options);
    const TWalk first = Walk(filter);
    EXPECT_EQ(first.passed, row.first);
    EXPECT_EQ(first.error, row.error);
    // Only the passes are compared here; whether the second walk raises again is left unchecked.
    EXPECT_EQ(Walk(filter).passed, row.then);
  }
}

// Postfix shows the scope directly: an operator follows its operands. In "a = 1 OR NOT b = 2 AND c
// = 3" the NOT comes after the AND, so it negates both comparisons, and OR joins the result to "a
// = 1" last. Parentheses around "NOT a = 1" end its reach early, so NOT appears before "b = 2".
TEST_F(FilterTest, NotReachesToTheClosingParenthesisOrTheEnd) {
  // clang-format off
  const struct { const char* text; const char* postfix; } rows[] = {
    {"(NOT a = 1) AND b = 2",         "a = 1, NOT, b = 2, AND"},
    {"a = 1 OR NOT b = 2 AND c = 3",  "a = 1, b = 2, c = 3, AND, NOT, OR"},
    {"NOT a = 1 OR b = 2",            "a = 1, b = 2, OR, NOT"},
    {"Name = 'A B' AND When = \"2024-01-01\"", "Name = A B, When = 2024-01-01, AND"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    TdsDBFilter filter(dataSet_);
    filter.SetText(row.text);
    // Called directly because no record is evaluated here that would trigger the compile. An
    // exception would fail the test.
    filter.Compile();
    EXPECT_EQ(filter.Postfix(), row.postfix);
  }
}

// Tests both sides of the limit, first with parentheses and then with NOT, as either one could
// deepen the nesting without end.
TEST_F(FilterTest, NestingIsLimited) {
  const auto nested = [](int depth) {
    // A depth of 2 gives "((a = 1))".
    return std::string(depth, '(') + "a = 1" + std::string(depth, ')');
  };
  TdsDBFilter filter(dataSet_);
  filter.SetText(nested(kMaxFilterNesting));
  // The parentheses around TNames are needed: the macro would otherwise split its arguments at the
  // comma inside the braces.
  EXPECT_EQ(Walk(filter).passed, (TNames{"ABC", "AB"}));
  // The same filter is reused, so this also relies on SetText discarding the earlier compiled
  // text.
  filter.SetText(nested(kMaxFilterNesting + 1));
  EXPECT_EQ(Walk(filter).error, "TdsDBFilter.Factor: Expression nested deeper than 64 levels.");
  std::string nots;
  // The <= makes one NOT more than the limit allows.
  for (int k = 0; k <= kMaxFilterNesting; ++k) nots += "NOT ";
  filter.SetText(nots + "a = 1");
  EXPECT_EQ(Walk(filter).error, "TdsDBFilter.Factor: Expression nested deeper than 64 levels.");
}

// The German locale writes a decimal comma. A conversion that obeyed it would stop at the point
// and read 10.5 as 10, and the record AB* with its 10.5 would then pass too.
TEST_F(FilterTest, NumbersReadWithAPointUnderAnyLocale) {
  // setlocale returns null when the machine lacks the locale, and the test is skipped because it
  // could prove nothing.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no comma locale here";
  TdsDBFilter filter(dataSet_);
  filter.SetText("Amount > 10.5");
  const TWalk walk = Walk(filter);
  // The locale belongs to the whole process, so it is put back before the check. Walk catches
  // standard exceptions, so a filter error cannot skip this line.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(walk.passed, (TNames{"ABC", "XAB"}));
}

// An asterisk stands for any run of characters, even none, and a question mark for exactly one, so
// "?" fails on an empty text. "AXBX" fails against "A*B*C" because nothing is left to match the
// final C. Case counts.
TEST(Wildcard, MatchTakesTheWholeTextWithTheWholePattern) {
  // clang-format off
  const struct { const char* text; const char* pattern; bool match; } rows[] = {
    {"ABC", "A*",   true},  {"ABC", "*C",  true},  {"ABC", "A?C", true}, {"ABC", "*",  true},
    {"ABC", "AB**", true},  {"ABC", "AB",  false}, {"ABC", "?",   false}, {"",   "*",  true},
    {"",    "",     true},  {"",    "?",   false}, {"AXBXC", "A*B*C", true}, {"AXBX", "A*B*C", false},
    {"abc", "ABC",  false},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.text) + " / " + row.pattern);
    EXPECT_EQ(WildcardMatch(row.text, row.pattern), row.match);
  }
  // The worst pattern for a backtracking matcher ends at once here.
  const std::string text(10000, 'a');
  std::string pattern;
  for (int k = 0; k < 30; ++k) pattern += "*a";
  // The text has no b, so the match must fail, and a matcher that retried the ways to spread 30
  // asterisks over 10000 letters would practically never finish. No time is measured; such a
  // matcher would show up as a hanging test.
  EXPECT_FALSE(WildcardMatch(text, pattern + "b"));
  // The same pattern without the b succeeds: thirty letters match literally and the asterisks
  // absorb the other 9970.
  EXPECT_TRUE(WildcardMatch(text, pattern));
}

// The first differing character decides, as in "XAB" against "AB"; if the pattern ends first, the
// longer text is greater. opLessEqual is not simply opLess or a match: an empty text is opLess
// than "A", yet opLessEqual is expected to be false for the same pair.
TEST(Wildcard, OrderWalksTextAndPatternTogether) {
  // clang-format off
  const struct { const char* text; const char* pattern; uint8_t op; bool holds; } rows[] = {
    {"ABC", "AB",  opGreater,      true},
    {"ABC", "ABD", opLess,         true},
    {"AB",  "ABC", opLessEqual,    true},
    {"",    "A",   opLess,         true},
    {"",    "A",   opLessEqual,    false},
    {"ABC", "AB*", opGreaterEqual, true},
    {"ABC", "ABC", opGreater,      false},
    {"ABC", "ABC", opGreaterEqual, true},
    {"ABC", "A?C", opLessEqual,    true},
    {"B",   "?C",  opLessEqual,    false},
    {"ABD", "ABC", opLess,         false},
    {"XAB", "AB",  opGreater,      true},
  };
  // clang-format on
  for (const auto& row : rows) {
    // std::to_string prints the operator as a number; a uint8_t streamed directly would come out
    // as a character.
    SCOPED_TRACE(std::string(row.text) + " / " + row.pattern + " / " + std::to_string(row.op));
    EXPECT_EQ(WildcardOrder(row.text, row.pattern, row.op), row.holds);
  }
}

}  // namespace
