// The confirmation language over the fixture deal: each form of expression, condition and path
// as one table, the display formats, the nesting bound, cuts of texts too short for their
// constructs, keys outside 32 bits, and the two amount texts of the trade editor.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "backoffice/deals/ConfirmationFunctions.h"
#include "backoffice/deals/ConfirmationLanguage.h"
#include "backoffice/deals/ConfirmationPaths.h"
#include "tests/backoffice/ConfirmationFixture.h"

namespace {

// Googletest builds a new fixture object for each test, so each starts with its own client and
// records; that is why the tests below can overwrite fields of the fixture deal without undoing
// it.
class ConfirmationLanguageTest : public ::testing::Test {
 protected:
  // Runs after both members are constructed, so the inspector is made first and the records are
  // put in afterwards; it has to find them when it evaluates, not when it is built.
  ConfirmationLanguageTest() { PutFixture(client); }

  // Every call evaluates against the fixture deal; side is the word put in for "[side]" and an
  // empty format means none. Exceptions are let through, which the nesting test relies on.
  std::string Evaluate(const std::string& expression, const std::string& format = "",
                       const std::string& side = "Buyer") {
    return EvaluateExpression(inspector, expression, kFixtureDealId, side, format);
  }

  // Declared before the inspector, which is built from it: members are initialised in this order
  // and destroyed in reverse.
  TTestBrokerClient client;
  TObjectInspector inspector{client};
};

// The less obvious rows follow from how texts are cut. "+" splits even inside quotes, so "a+b" in
// quotes becomes two parts and keeps its last quote. An IF nested in the first branch reads blank:
// the first comma after the semicolon lies inside the inner IF, leaving it without a second
// branch, while one in the last branch works. AND with a single condition is false. Only the first
// "[side]" is replaced, in either case of letters. A format is not applied to a concatenation: 2
// and 5 under "0.00" give "25".
TEST_F(ConfirmationLanguageTest, ExpressionsOfTheFixtureDeal) {
  // clang-format off
  const struct { const char* expression; const char* format; const char* side; const char* result; } rows[] = {
    {"Rate",                                                   "",            "Buyer",  "2"},
    {"Rate",                                                   "0.00",        "Buyer",  "2.00"},
    {"Foo",                                                    "0.00",        "Buyer",  "Foo"},
    {"  Rate  ",                                               "",            "Buyer",  "2"},
    {"\"Applicable\"",                                         "",            "Buyer",  "Applicable"},
    {"\"a+b\"",                                                "",            "Buyer",  "ab\""},
    {"UserInfo(BuyerUserID).UserName",                         "",            "Buyer",  "TRADER11"},
    {"UserInfo(SellerUserID).UserName",                        "",            "Buyer",  ""},
    {"TradingAccount(UserInfo(BuyerUserID).DefaultAccountId).ShortName", "",  "Buyer",  "ALP"},
    {"tradingaccount(BuyerAccountId).Nope",                    "",            "Buyer",  "Nope"},
    {"Nope(BuyerUserID).X",                                    "",            "Buyer",  ""},
    {"Currencies(AmountCcyID",                                 "",            "Buyer",  ""},
    {"IsSellerMaker",                                          "",            "Buyer",  "True"},
    {"=IF(IsSellerMaker=True;\"M\",\"T\")",                    "",            "Buyer",  "M"},
    {"=if(Rate=2;\"Y\",\"N\")",                                "",            "Buyer",  "Y"},
    {"=IF(Rate=2;\"Y\")",                                      "",            "Buyer",  ""},
    {"=IF(Rate=2,\"Y\",\"N\")",                                "",            "Buyer",  ""},
    {"=IF(Rate=3;\"Y\",\"N\")",                                "",            "Buyer",  "N"},
    {"=IF(rate=2;\"Y\",\"N\")",                                "",            "Buyer",  "Y"},
    {"=IF(OR(Rate=1,Rate=2);\"Y\",\"N\")",                     "",            "Buyer",  "Y"},
    {"=IF(AND(Rate=1,Amount=5);\"Y\",\"N\")",                  "",            "Buyer",  "N"},
    {"=IF(AND(Rate=2,Amount=5);\"Y\",\"N\")",                  "",            "Buyer",  "Y"},
    {"=IF(AND(Rate=2,OR(Amount=1,Amount=5));\"Y\",\"N\")",     "",            "Buyer",  "Y"},
    {"=IF(AND(Rate=2);\"Y\",\"N\")",                           "",            "Buyer",  "N"},
    {"=IF(Rate=1;\"a\",=IF(Rate=2;\"b\",\"c\"))",              "",            "Buyer",  "b"},
    {"=IF(Rate=2;=IF(Amount=5;\"x\",\"y\"),\"z\")",            "",            "Buyer",  ""},
    {"[SIDE]AccountId",                                        "",            "Seller", "2"},
    {"[side]AccountId[side]",                                  "",            "Seller", "SellerAccountId[side]"},
    {"[Side]AccountId",                                        "",            "Buyer",  "1"},
    {"TradingAccount([side]AccountId).ShortName",              "",            "Seller", "BET"},
    {"DealTime",                                               "",            "Buyer",  "45123.5"},
    {"DealTime",                                               "dd-mmm-yyyy", "Buyer",  "16-Jul-2023"},
    {"DealTime",                                               "hh:nn",       "Buyer",  "12:00"},
    {"UserInfo(BuyerUserID).UserName",                         "dd-mmm-yyyy", "Buyer",  "TRADER11"},
    {"Rate",                                                   "text",        "Buyer",  "2"},
    {"BuyerBrokerageBP+\" bp \"+BuyerBrokerageAmt+\"  \"+BuyerBrokerageCcy", "", "Buyer", "2.5 bp 1250  BuyerBrokerageCcy"},
    {"Rate+Amount",                                            "0.00",        "Buyer",  "25"},
  };
  // clang-format on
  for (const auto& row : rows) {
    // The assertion below is shared by the whole table, so the trace is what tells which row
    // failed.
    SCOPED_TRACE(row.expression);
    EXPECT_EQ(Evaluate(row.expression, row.format, row.side), row.result);
  }
}

// A date the document cannot show reads "??" and a zero date (none) blank, never a raw day
// number, "NAN" or a day in 1899; the value kept in the deal is not touched.
TEST_F(ConfirmationLanguageTest, DatesAndNumbersThatCannotBeShownReadUnshown) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // clang-format off
  const struct { const char* name; double value; const char* format; const char* result; } rows[] = {
    {"a day",              45123.5, "dd mmmm yyyy", "16 July 2023"},
    {"none",               0,       "dd mmmm yyyy", ""},
    {"before the first",   -693594, "dd mmmm yyyy", "??"},
    {"after the last",     2958466, "dd mmmm yyyy", "??"},
    {"far future",         1e10,    "dd mmmm yyyy", "??"},
    {"far past",           -1e10,   "hh:nn",        "??"},
    {"NaN",                kNaN,    "dd mmmm yyyy", "??"},
    {"infinity",           kInf,    "dd mmmm yyyy", "??"},
    {"NaN as a number",    kNaN,    "0.00",         "??"},
    {"infinity unformatted", -kInf, "",             "??"},
    {"a day unformatted",  45123.5, "",             "45123.5"},
  };
  // clang-format on
  TMatchedDealRecord* deal = client.GetMatchedDealRecordDList()->FindElem(kFixtureDealId);
  // Fatal on purpose: the loop writes through this pointer.
  ASSERT_NE(deal, nullptr);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Written straight into the record the client holds, so the next evaluation reads it; each row
    // replaces the value of the one before.
    deal->DealTime = row.value;
    EXPECT_EQ(Evaluate("DealTime", row.format), row.result);
  }
}

// A number kept as text that names no finite number reads "??" with any format, as a date does;
// other texts show as they are.
TEST_F(ConfirmationLanguageTest, NumberTextsNamingNoFiniteNumberReadUnshown) {
  // clang-format off
  const struct { const char* rate; const char* format; const char* result; } rows[] = {
    {"nan",      "",      "??"},
    {"nan",      "0.00",  "??"},
    {"-inf",     "",      "??"},
    {"INF",      "#,##0", "??"},
    {"Infinity", "0.0",   "??"},
    {"1e308",    "",      "1e308"},
    {"x",        "0.00",  "x"},
  };
  // clang-format on
  TMatchedDealRecord* deal = client.GetMatchedDealRecordDList()->FindElem(kFixtureDealId);
  ASSERT_NE(deal, nullptr);
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.rate) + " with \"" + row.format + "\"");
    // The rate is kept as text, so it can hold words that a number parser would take for a value.
    // 1e308 still fits a double and therefore stays as typed.
    deal->Rate = row.rate;
    EXPECT_EQ(Evaluate("Rate", row.format), row.result);
    // Blanks around the field name must not lead past the check for non-finite numbers.
    EXPECT_EQ(Evaluate("  Rate  ", row.format), row.result);
  }
}

// Field names match in any case and blanks around "=" are dropped, but values compare exactly: a
// true flag reads "True", so "TRUE" does not match. The AND row is false although both of its
// conditions hold for the fixture deal; AND and OR belong to the conditions of IF.
TEST_F(ConfirmationLanguageTest, ShowConditionsCompareOnlyTheFormXEqualsY) {
  // clang-format off
  const struct { const char* text; bool shown; } rows[] = {
    {"DealTypeID=3",                   true},
    {"DealTypeID=4",                   false},
    {"dealtypeid = 3",                 true},
    {"IsSellerMaker=True",             true},
    {"IsSellerMaker=TRUE",             false},
    {"DealTypeID",                     false},
    {"AND(DealTypeID=3,Rate=2)",       false},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(EvaluateShowCondition(inspector, row.text, kFixtureDealId, "Buyer"), row.shown);
  }
}

// Cutting these texts must not run past their ends; an exception would fail the row. "=IF" without
// its bracket is no IF and reads as itself, as does ")." without an opening bracket. An unfinished
// AND or OR counts as false, so the IF takes its last branch and gives "n".
TEST_F(ConfirmationLanguageTest, TextsTooShortForTheirConstructsReadAsEmptyParts) {
  // clang-format off
  const struct { const char* expression; const char* result; } rows[] = {
    {"=IF(",           ""},
    {"=IF",            "=IF"},
    {"=IF(;",          ""},
    {"=IF(AND(;\"y\",\"n\")", "n"},
    {"=IF(OR(;\"y\",\"n\")",  "n"},
    {"a).b(c",         ""},
    {"x(y).",          ""},
    {"(",              ""},
    {").",             ")."},
    {"\"",             ""},
    {"+",              ""},
    {"",               ""},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.expression);
    EXPECT_EQ(Evaluate(row.expression), row.result);
  }
}

// A key is never wrapped into 32 bits: 4294967297 would read as account 1.
TEST_F(ConfirmationLanguageTest, AnInnerKeyOutsideThirtyTwoBitsIsAnError) {
  // Receives the result of a path; here only the exception matters, so it is not read.
  TConfirmValue value;
  for (const char* path :
       {"TradingAccount(4294967297).ShortName", "TradingAccount(-4294967295).ShortName",
        "TradingAccount(-1).ShortName", "TradingAccount(Rate2).ShortName"}) {
    SCOPED_TRACE(path);
    // 4294967297 and -4294967295 both equal 1 modulo 2 to the power 32, and -1 would become
    // 4294967295. The last path has an inner text that gives no number.
    EXPECT_THROW(inspector.EvaluatePath(path, kFixtureDealId, value), EConvertError);
    // The same path inside an expression reads blank: this error is absorbed there, unlike the one
    // for nesting too deep, which reaches the caller.
    EXPECT_EQ(Evaluate(path), "");
  }
  // In range, a number rounds as integers do elsewhere: 1.4 is account 1.
  EXPECT_EQ(Evaluate("TradingAccount(1.4).ShortName"), "ALP");
  // The largest 32-bit key. No fixture account has it, and it reads blank just as a refused key
  // does.
  EXPECT_EQ(Evaluate("TradingAccount(4294967295).ShortName"), "");
}

// Nests in the last branch, the one that may hold a further IF. The outer conditions are false for
// the fixture's rate of 2, so evaluation has to go down to the innermost IF, and "deep" shows that
// it got there. Two levels give =IF(Rate=1;"a",=IF(Rate=2;"deep","c")). Needs at least one level,
// as the count of closing brackets is levels - 1.
std::string NestedIfs(int levels) {
  std::string text;
  for (int i = 1; i < levels; ++i) text += "=IF(Rate=1;\"a\",";
  text += "=IF(Rate=2;\"deep\",\"c\")";
  // One bracket for each outer IF; the innermost brings its own.
  text += std::string(levels - 1, ')');
  return text;
}

// Two levels give UserInfo(UserInfo(BuyerUserID).DLSUserId).DLSUserId. Each level uses the value
// found by the inner one as its key, so the fixture's users must lead on to an existing user at
// each step.
std::string NestedPaths(int levels) {
  std::string text = "BuyerUserID";
  for (int i = 0; i < levels; ++i) text = "UserInfo(" + text + ").DLSUserId";
  return text;
}

// The limit itself is allowed and one level more throws, for IFs and for paths alike. Conditions
// are tried only past the limit.
TEST_F(ConfirmationLanguageTest, NestingPastSixtyFourLevelsIsRefused) {
  EXPECT_EQ(Evaluate(NestedIfs(kMaxConfirmationDepth)), "deep");
  EXPECT_THROW(Evaluate(NestedIfs(kMaxConfirmationDepth + 1)), EConfirmationDepth);
  EXPECT_EQ(Evaluate(NestedPaths(kMaxConfirmationDepth)), "11");
  EXPECT_THROW(Evaluate(NestedPaths(kMaxConfirmationDepth + 1)), EConfirmationDepth);
  std::string conditions = "Rate=2";
  // The first condition of each AND is true, so no level can be settled without going into the
  // next.
  for (int i = 0; i < kMaxConfirmationDepth + 1; ++i) conditions = "AND(Rate=2," + conditions + ")";
  EXPECT_THROW(EvaluateCondition(inspector, conditions, kFixtureDealId, "Buyer"),
               EConfirmationDepth);
  // A long concatenation is a sequence, not a nesting.
  std::string parts = "Rate";
  // 201 parts, far more than the nesting limit, giving one "2" each.
  for (int i = 0; i < 200; ++i) parts += "+Rate";
  EXPECT_EQ(Evaluate(parts), std::string(201, '2'));
}

// The text may be any part of the class name, in any case of letters. The result is the client's
// own list, compared by address.
TEST_F(ConfirmationLanguageTest, AClassTextFindsTheFirstListWhoseClassNameHoldsIt) {
  EXPECT_EQ(inspector.FindList("userinfo"), client.GetUserInfoDList());
  EXPECT_EQ(inspector.FindList("Account"), client.GetTradingAccountDList());
  // "Order" is part of TOrder and THistoricalOrder; the first in list order wins.
  EXPECT_EQ(inspector.FindList("Order"), client.GetOrderDList());
  EXPECT_EQ(inspector.FindList("Nope"), nullptr);
  // An empty text is part of every name, so a plain search would return the first list; it has to
  // find none.
  EXPECT_EQ(inspector.FindList(""), nullptr);
}

// Looking for the semicolon first lets a condition hold commas, as AND(Rate=1,Amount=5) does.
// Whatever follows the first comma after it goes to the last branch whole, so "b,c,d" splits into
// "b" and "c,d". Without a semicolon all three parts are empty; without a comma after it the
// condition is kept and both branches are empty.
TEST(ConfirmationLanguage, ParseIfSplitsAtTheFirstSemicolonAndTheFirstCommaAfterIt) {
  // clang-format off
  const struct { const char* text; const char* condition; const char* then; const char* otherwise; } rows[] = {
    {"=IF(a=1;b,c)",        "a=1", "b",  "c"},
    {" =IF(a=1;b,c,d) ",    "a=1", "b",  "c,d"},
    {"=IF(a,1;b,c)",        "a,1", "b",  "c"},
    {"=IF(a=1;b)",          "a=1", "",   ""},
    {"=IF(a=1,b,c)",        "",    "",   ""},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    const TIfParts parts = ParseIfExpression(row.text);
    EXPECT_EQ(parts.Condition, row.condition);
    EXPECT_EQ(parts.Then, row.then);
    EXPECT_EQ(parts.Else, row.otherwise);
  }
}

// Differs from expressions on both counts: they replace only the first occurrence, but accept
// "[SIDE]" too.
TEST(ConfirmationLanguage, AnOverrideKeyReplacesEverySideWrittenInSmallLetters) {
  EXPECT_EQ(OverrideFieldName("[side]AccountId[side]", "Seller"), "SellerAccountIdSeller");
  EXPECT_EQ(OverrideFieldName("[SIDE]AccountId", "Seller"), "[SIDE]AccountId");
  EXPECT_EQ(OverrideFieldName("Rate", "Buyer"), "Rate");
}

TEST(ConfirmationFunctions, BrokerageAndConfirmedAmountTexts) {
  // Owns the currency that the table points to, so it has to outlive the rows.
  const std::unique_ptr<TCurrencies> eur = FixtureCurrency();
  // clang-format off
  const struct { const char* bp; const char* amount; const TCurrencies* currency; const char* text; } rows[] = {
    {"2.5",    "1250",  eur.get(), "2.5 bp = 1,250.00 EUR"},
    {"",       "1250",  eur.get(), "1,250.00 EUR"},
    {"2.5",    "abc",   eur.get(), "2.5 bp = "},
    {" 0.125 ", " 1250 ", nullptr, ".125 bp = 1,250.00"},
    {"x",      "",      eur.get(), ""},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.bp) + "|" + row.amount);
    // A rate that is no number drops out together with its " bp = ". An amount that is none leaves
    // that prefix standing, with no currency after it. A null currency just omits the code.
    EXPECT_EQ(FormatBrokerage(row.bp, row.amount, row.currency), row.text);
  }

  std::unique_ptr<TMatchedDealRecord> deal = FixtureDeal();
  // The amount is in millions: 1.25 becomes 1,250,000.00.
  deal->Amount = "1.25";
  FormatConfirmAmount(*deal, eur.get());
  EXPECT_EQ(deal->ConfirmAmount, "1,250,000.00 EUR");
  FormatConfirmAmount(*deal, nullptr);
  EXPECT_EQ(deal->ConfirmAmount, "1,250,000.00");
  deal->Amount = "n/a";
  FormatConfirmAmount(*deal, eur.get());
  // An amount that is no number leaves the earlier text in place. It has no "EUR" because the call
  // before wrote it without a currency, so the order of these three calls matters.
  EXPECT_EQ(deal->ConfirmAmount, "1,250,000.00");
}

}  // namespace
