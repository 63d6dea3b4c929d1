/*
 * Runs one table of texts through twelve ways of reading a number and checks what each takes, what
 * it refuses and how it reports a refusal. The readers answer in different forms, such as an
 * optional, a bool, a struct or an exception, so Result turns each answer into one string, with
 * Text doing so for optionals, and the test compares strings. A new reader needs an enumerator, a
 * name at the same position in kReaderNames, a case in Result and rows in the table.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "framework/errors/Exceptions.h"
#include "framework/text/NumberText.h"

namespace {

// Each reader of the family, as its callers use it.
enum class TReader {
  // Shares ReadInteger with Leading and differs in what may follow the number: "12x" is refused
  // here and gives 12 there. Neither skips leading blanks.
  Whole,      // ReadInteger with the default form: the whole text
  // Range still counts: "2147483648x" is refused, not cut down to the digits that fit.
  Leading,    // ReadInteger with the default form: the integer the text begins with
  // Stricter than the registry reader: no sign and no blanks, and "00080" passes while "000080",
  // the same number with one more zero, does not.
  Port,       // IsValidPort
  // Takes leading white space, a plus sign and extra leading zeros, but nothing after the number.
  // Zero and numbers above 65535 raise.
  RegPort,    // RegistryPort
  // Refuses in two ways. A text that is no 32-bit integer raises, while an integer that fits 32
  // bits but lies outside 0 to 65535 gives 0, so "2147483647" gives 0 and "2147483648" raises.
  RegMethod,  // RegistryConnectionMethod
  // Skips leading spaces and tabs but not a newline, and takes hexadecimal after "$" or "0x", with
  // any sign in front of the prefix. On overflow the value is what was read before the digit that
  // did not fit: "2147483648" leaves 214748364, and "0x80000000" leaves 0x8000000, which is
  // 134217728.
  Parameter,  // ReadParameterInteger
  // Blank text counts as 0, and a lone tab is blank too. Before digits only spaces are skipped, so
  // "\t" gives 0 but "\t42" raises.
  Int64,      // TextToInt64
  // Rounds first and then keeps the low 32 bits: "-4.6" becomes -5, and 4294967296 - 5 is
  // 4294967291. Halves go to the even neighbour, so "12.5" gives 12 and "13.5" gives 14.
  ULong,      // TextToULong
  // Takes and refuses the same texts as ULong in the table, with the low 32 bits read as signed:
  // "4294967295" gives -1.
  Long,       // TextToLong
  // The text must fit 32 bits before it is cut to 16, so "70000" gives 70000 - 65536 = 4464 but
  // "2147483648" raises. Blank text raises here, where the 32-bit and 64-bit readers give 0.
  UShort,     // TextToUShort
  // Spaces on either side are dropped, a tab is not. A number too large for a double, such as
  // "1e400", is refused.
  Float,      // TryStrToFloat
  // Size does not matter: "1E-400" and "1e400" both count as non-zero, though a double would make
  // them zero and infinity. The answer therefore cannot rest on a conversion to double.
  Decimal,    // ReadDecimal without blanks: zero or not
};

// The readers' names, in TReader's order, for the trace.
constexpr const char* kReaderNames[] = {"Whole",     "Leading",   "Port",  "RegPort",
                                        "RegMethod", "Parameter", "Int64", "ULong",
                                        "Long",      "UShort",    "Float", "Decimal"};

// Serves the optional integers. An empty optional becomes "error", which no number prints as, so a
// refusal cannot be mistaken for a value.
template <class T>
std::string Text(const std::optional<T>& value) {
  return value ? std::to_string(*value) : "error";
}

// Chosen over the template for doubles, because a plain function wins when both match equally. The
// template would print 99.5 as "99.500000"; std::to_chars gives the shortest text that reads back
// as the same double, and keeps the sign of "-0".
std::string Text(const std::optional<double>& value) {
  if (!value) return "error";
  // The shortest form of a double takes at most 24 characters, as in "-2.2250738585072014e-308",
  // so 32 is enough.
  char buffer[32];
  // std::to_chars writes no terminating zero; the string has to be built from the start of the
  // buffer and the end pointer it returns.
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, *value).ptr);
}

// What a reader gives for text: the value read, or "error" when the text is refused. A reader
// that raises gives "error: " and what its message says the text is not ("integer value" for
// "'x' is not a valid integer value"); a message of another shape is given whole.
std::string Result(TReader reader, const std::string& text) {
  // Only EConvertError is turned into text. An exception of another type leaves this function and
  // fails the test, and the rows after it are then not run.
  try {
    // There is no default case, so a compiler that checks switches over enums can point out a
    // reader that was added without a case here.
    switch (reader) {
      case TReader::Whole:
        return Text(ReadInteger(text).Whole());
      case TReader::Leading:
        return Text(ReadInteger(text).Leading());
      case TReader::Port:
        // The reader answers yes or no and gives no number, so the table expects "valid" and not
        // the port.
        return IsValidPort(text) ? "valid" : "error";
      case TReader::RegPort:
        // The setting's name passed here comes back in the message, which is why the refused rows
        // expect "value for PrimaryHostPort".
        return std::to_string(RegistryPort("PrimaryHostPort", text));
      case TReader::RegMethod:
        return std::to_string(RegistryConnectionMethod("PrimaryConnectionMethod", text));
      // The braces give the local values a scope of their own; without them the jumps to later
      // cases would pass over their initialisation, which does not compile.
      case TReader::Parameter: {
        const TParameterInteger read = ReadParameterInteger(text);
        const std::string value = std::to_string(read.Value);
        // A refused text still yields a number, and the table checks that as well: "12a" gives
        // "error (12)" and "abc" gives "error (0)".
        return read.Valid ? value : "error (" + value + ")";
      }
      case TReader::Int64:
        return std::to_string(TextToInt64(text));
      case TReader::ULong:
        return std::to_string(TextToULong(text));
      case TReader::Long:
        return std::to_string(TextToLong(text));
      case TReader::UShort:
        return std::to_string(TextToUShort(text));
      case TReader::Float:
        // An empty optional is the refusal here; unlike the integer members above, the table
        // expects no message.
        return Text(TryStrToFloat(text));
      case TReader::Decimal: {
        const TDecimalRead read = ReadDecimal(text);
        // Number is tested first, so NonZero is looked at only for a text that was taken as a
        // number.
        return !read.Number ? "error" : read.NonZero ? "non-zero" : "zero";
      }
    }
  } catch (const EConvertError& e) {
    // Built from the text exactly as given, blanks included, so a message that quotes a trimmed
    // text does not match and is shown whole.
    const std::string prefix = "'" + text + "' is not a valid ";
    const std::string message = e.Message();
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // message begins with the prefix. What remains tells the refusals apart: for ULong "1e300"
    // gives "integer value", being a number too large for the integer, while "1e400" gives
    // "floating point value", being refused as a number.
    return "error: " + (message.rfind(prefix, 0) == 0 ? message.substr(prefix.size()) : message);
  }
  // Reached only when no case matches the reader. No row expects "?", so a reader without a case
  // fails its rows.
  return "?";
}

// One table for all readers puts their differences side by side: "+12" is 12 for Whole and Leading
// but no valid Port, and "5 " is refused by UShort while " 7 " is taken by ULong and Long. The
// ULong and Long rows come in pairs with the same text, so that both views of the low 32 bits are
// checked; keep the pairs when adding rows.
TEST(NumberTextTest, EachReaderTakesItsOwnForms) {
  struct Case {
    TReader reader;
    // Passed to the reader untouched, since blanks at either end are part of what many rows check.
    std::string text;
    // Written in the form Result gives, so the kind of refusal counts: "error" for an empty
    // optional or a plain no, "error (5)" for a parameter with a value left over, "error: ..." for
    // a reader that raised.
    std::string result;
  };
  using enum TReader;
  // clang-format off
  const Case cases[] = {
    // A plain 32-bit integer, the whole text: a saved window position's items.
    {Whole,     "12",                     "12"},
    {Whole,     "007",                    "7"},
    {Whole,     "+12",                    "12"},
    {Whole,     "-5",                     "-5"},
    {Whole,     "2147483647",             "2147483647"},
    {Whole,     "-2147483648",            "-2147483648"},
    {Whole,     "2147483648",             "error"},
    {Whole,     "-2147483649",            "error"},
    {Whole,     "+-5",                    "error"},
    {Whole,     "--5",                    "error"},
    {Whole,     "+",                      "error"},
    {Whole,     "-",                      "error"},
    {Whole,     "",                       "error"},
    {Whole,     " 1",                     "error"},
    {Whole,     "1 ",                     "error"},
    {Whole,     "12x",                    "error"},
    {Whole,     "1.0",                    "error"},
    {Whole,     "0x10",                   "error"},
    {Whole,     "$10",                    "error"},

    // The integer a text begins with: "/TOP:" and "/LEFT:" (the caller takes an error as 0).
    {Leading,   "52000",                  "52000"},
    {Leading,   "1",                      "1"},
    {Leading,   "65535",                  "65535"},
    {Leading,   "0",                      "0"},
    {Leading,   "65536",                  "65536"},
    {Leading,   "",                       "error"},
    {Leading,   "12x",                    "12"},
    {Leading,   "x12",                    "error"},
    {Leading,   "-5",                     "-5"},
    {Leading,   "+12",                    "12"},
    {Leading,   "+-5",                    "error"},
    {Leading,   "5-3",                    "5"},
    {Leading,   " 80",                    "error"},
    {Leading,   "-2147483648,",           "-2147483648"},
    {Leading,   "2147483648x",            "error"},
    {Leading,   "99999999999",            "error"},

    // Ports typed by the user or given on the command line.
    {Port,      "52000",                  "valid"},
    {Port,      "1",                      "valid"},
    {Port,      "65535",                  "valid"},
    {Port,      "00080",                  "valid"},
    {Port,      "000080",                 "error"},
    {Port,      "0",                      "error"},
    {Port,      "65536",                  "error"},
    {Port,      "",                       "error"},
    {Port,      "12x",                    "error"},
    {Port,      "x12",                    "error"},
    {Port,      "-5",                     "error"},
    {Port,      "+12",                    "error"},
    {Port,      "+-5",                    "error"},
    {Port,      " 80",                    "error"},
    {Port,      "80 ",                    "error"},
    {Port,      "99999999999",            "error"},

    // Ports and connection methods in the registry.
    {RegPort,   "52000",                  "52000"},
    {RegPort,   "1",                      "1"},
    {RegPort,   "+1",                     "1"},
    {RegPort,   "65535",                  "65535"},
    {RegPort,   "000052000",              "52000"},
    {RegPort,   " 52000",                 "52000"},
    {RegPort,   "\t\n\v\f\r 7",           "7"},
    {RegPort,   "0",                      "error: value for PrimaryHostPort"},
    {RegPort,   "-0",                     "error: value for PrimaryHostPort"},
    {RegPort,   "70000",                  "error: value for PrimaryHostPort"},
    {RegPort,   "-1",                     "error: value for PrimaryHostPort"},
    {RegPort,   "99999999999999999999",   "error: value for PrimaryHostPort"},
    {RegPort,   "52000 ",                 "error: value for PrimaryHostPort"},
    {RegPort,   "",                       "error: value for PrimaryHostPort"},
    {RegPort,   "  ",                     "error: value for PrimaryHostPort"},
    {RegPort,   "+",                      "error: value for PrimaryHostPort"},
    {RegPort,   "- 1",                    "error: value for PrimaryHostPort"},
    {RegPort,   "0x10",                   "error: value for PrimaryHostPort"},
    {RegPort,   "1.0",                    "error: value for PrimaryHostPort"},
    {RegMethod, "1",                      "1"},
    {RegMethod, "0",                      "0"},
    {RegMethod, "-0",                     "0"},
    {RegMethod, " +1",                    "1"},
    {RegMethod, "7",                      "7"},
    {RegMethod, "65535",                  "65535"},
    // No method chosen in the set-up dialog, and numbers a 16-bit field would wrap onto 1.
    {RegMethod, "-1",                     "0"},
    {RegMethod, "65537",                  "0"},
    {RegMethod, "-65535",                 "0"},
    {RegMethod, "2147483647",             "0"},
    {RegMethod, "2147483648",             "error: value for PrimaryConnectionMethod"},
    {RegMethod, "",                       "error: value for PrimaryConnectionMethod"},
    {RegMethod, "1 ",                     "error: value for PrimaryConnectionMethod"},
    {RegMethod, "TLS",                    "error: value for PrimaryConnectionMethod"},

    // System parameters: the digits before the first stray character.
    {Parameter, "12",                     "12"},
    {Parameter, "  -7",                   "-7"},
    {Parameter, " \t+7",                  "7"},
    {Parameter, "+5",                     "5"},
    {Parameter, "$1F",                    "31"},
    {Parameter, "0x1f",                   "31"},
    {Parameter, "0X1F",                   "31"},
    {Parameter, "-$10",                   "-16"},
    {Parameter, "2147483647",             "2147483647"},
    {Parameter, "-2147483648",            "-2147483648"},
    {Parameter, "-0x80000000",            "-2147483648"},
    {Parameter, "0x80000000",             "error (134217728)"},
    {Parameter, "2147483648",             "error (214748364)"},
    {Parameter, "12a",                    "error (12)"},
    {Parameter, "5 ",                     "error (5)"},
    {Parameter, "1.5",                    "error (1)"},
    {Parameter, "\n5",                    "error (0)"},
    {Parameter, "",                       "error (0)"},
    {Parameter, "abc",                    "error (0)"},
    {Parameter, "-",                      "error (0)"},
    {Parameter, "$",                      "error (0)"},
    {Parameter, "0x",                     "error (0)"},
    {Parameter, "$G",                     "error (0)"},

    // 64-bit members.
    {Int64,     "",                       "0"},
    {Int64,     "   ",                    "0"},
    {Int64,     "\t",                     "0"},
    {Int64,     "42",                     "42"},
    {Int64,     "  -42",                  "-42"},
    {Int64,     "+7",                     "7"},
    {Int64,     "007",                    "7"},
    {Int64,     "9223372036854775807",    "9223372036854775807"},
    {Int64,     "-9223372036854775808",   "-9223372036854775808"},
    {Int64,     "9223372036854775808",    "error: integer value"},
    {Int64,     "-9223372036854775809",   "error: integer value"},
    {Int64,     "42 ",                    "error: integer value"},
    {Int64,     "\t42",                   "error: integer value"},
    {Int64,     "4.6",                    "error: integer value"},
    {Int64,     "- 1",                    "error: integer value"},
    {Int64,     "-",                      "error: integer value"},
    {Int64,     "0x10",                   "error: integer value"},
    {Int64,     "abc",                    "error: integer value"},

    // 32-bit members keep the low 32 bits and round decimal numbers, halves to even.
    {ULong,     "",                       "0"},
    {Long,      "",                       "0"},
    {ULong,     "  ",                     "0"},
    {Long,      "  ",                     "0"},
    {ULong,     "42",                     "42"},
    {Long,      "42",                     "42"},
    {ULong,     "-1",                     "4294967295"},
    {Long,      "-1",                     "-1"},
    {ULong,     "4294967295",             "4294967295"},
    {Long,      "4294967295",             "-1"},
    {ULong,     "4294967296",             "0"},
    {Long,      "4294967296",             "0"},
    {ULong,     "2147483648",             "2147483648"},
    {Long,      "2147483648",             "-2147483648"},
    {ULong,     "4.6",                    "5"},
    {Long,      "4.6",                    "5"},
    {ULong,     "-4.6",                   "4294967291"},
    {Long,      "-4.6",                   "-5"},
    {ULong,     "12.6",                   "13"},
    {Long,      "12.6",                   "13"},
    {ULong,     "12.5",                   "12"},
    {Long,      "12.5",                   "12"},
    {ULong,     "13.5",                   "14"},
    {Long,      "13.5",                   "14"},
    {ULong,     "-1.5",                   "4294967294"},
    {Long,      "-1.5",                   "-2"},
    {ULong,     "-0.5",                   "0"},
    {Long,      "-0.5",                   "0"},
    {ULong,     ".5",                     "0"},
    {Long,      ".5",                     "0"},
    {ULong,     "+2.5",                   "2"},
    {Long,      "+2.5",                   "2"},
    {ULong,     " 7 ",                    "7"},
    {Long,      " 7 ",                    "7"},
    {ULong,     "1e3",                    "1000"},
    {Long,      "1e3",                    "1000"},
    {ULong,     "4294967296.4",           "0"},
    {Long,      "4294967296.4",           "0"},
    {ULong,     "-9223372036854775808.0", "0"},
    {Long,      "-9223372036854775808.0", "0"},
    {ULong,     "9223372036854775807.0",  "error: integer value"},  // 2^63 as a double
    {Long,      "9223372036854775807.0",  "error: integer value"},
    {ULong,     "1e300",                  "error: integer value"},
    {Long,      "1e300",                  "error: integer value"},
    {ULong,     "1e400",                  "error: floating point value"},
    {Long,      "1e400",                  "error: floating point value"},
    {ULong,     "nan",                    "error: floating point value"},
    {Long,      "nan",                    "error: floating point value"},
    {ULong,     "inf",                    "error: floating point value"},
    {Long,      "inf",                    "error: floating point value"},
    {ULong,     "-infinity",              "error: floating point value"},
    {Long,      "-infinity",              "error: floating point value"},
    {ULong,     "0x1p3",                  "error: floating point value"},
    {Long,      "0x1p3",                  "error: floating point value"},
    {ULong,     "1e",                     "error: floating point value"},
    {Long,      "1e",                     "error: floating point value"},
    {ULong,     ".",                      "error: floating point value"},
    {Long,      ".",                      "error: floating point value"},
    {ULong,     "1,5",                    "error: floating point value"},
    {Long,      "1,5",                    "error: floating point value"},
    {ULong,     "abc",                    "error: floating point value"},
    {Long,      "abc",                    "error: floating point value"},

    // 16-bit members: strict integers, kept to the low 16 bits.
    {UShort,    "5",                      "5"},
    {UShort,    " 5",                     "5"},
    {UShort,    "65535",                  "65535"},
    {UShort,    "70000",                  "4464"},
    {UShort,    "-1",                     "65535"},
    {UShort,    "-2147483648",            "0"},
    {UShort,    "2147483648",             "error: integer value"},
    {UShort,    "",                       "error: integer value"},
    {UShort,    "  ",                     "error: integer value"},
    {UShort,    "5 ",                     "error: integer value"},
    {UShort,    "4.6",                    "error: integer value"},
    {UShort,    "abc",                    "error: integer value"},

    // Decimal numbers with spaces around them.
    {Float,     "99.5",                   "99.5"},
    {Float,     "  1.5  ",                "1.5"},
    {Float,     "+2",                     "2"},
    {Float,     "-.5",                    "-0.5"},
    {Float,     "5.",                     "5"},
    {Float,     "1e3",                    "1000"},
    {Float,     "2.5E-2",                 "0.025"},
    {Float,     "0",                      "0"},
    {Float,     "-0",                     "-0"},
    {Float,     "",                       "error"},
    {Float,     "   ",                    "error"},
    {Float,     ".",                      "error"},
    {Float,     "-",                      "error"},
    {Float,     "1,5",                    "error"},
    {Float,     "1,000.00",               "error"},
    {Float,     "1.2.3",                  "error"},
    {Float,     "1e",                     "error"},
    {Float,     "1e+",                    "error"},
    {Float,     "inf",                    "error"},
    {Float,     "nan",                    "error"},
    {Float,     "0x10",                   "error"},
    {Float,     "1e400",                  "error"},
    {Float,     "\t1",                    "error"},
    {Float,     "12abc",                  "error"},
    {Float,     "--1",                    "error"},

    // Decimal numbers as Boolean settings read them: nothing around them, zero or not.
    {Decimal,   "0",                      "zero"},
    {Decimal,   "+0",                     "zero"},
    {Decimal,   "00",                     "zero"},
    {Decimal,   "0.0",                    "zero"},
    {Decimal,   "-.0",                    "zero"},
    {Decimal,   "0e9",                    "zero"},
    {Decimal,   "1",                      "non-zero"},
    {Decimal,   "-1",                     "non-zero"},
    {Decimal,   "2.5",                    "non-zero"},
    {Decimal,   ".5",                     "non-zero"},
    {Decimal,   "5.",                     "non-zero"},
    {Decimal,   "1e3",                    "non-zero"},
    {Decimal,   "1E-400",                 "non-zero"},
    {Decimal,   "1e400",                  "non-zero"},
    {Decimal,   "",                       "error"},
    {Decimal,   " 1",                     "error"},
    {Decimal,   "1 ",                     "error"},
    {Decimal,   "1x",                     "error"},
    {Decimal,   ".",                      "error"},
    {Decimal,   "-",                      "error"},
    {Decimal,   "1e",                     "error"},
    {Decimal,   "1.2.3",                  "error"},
    {Decimal,   "0x1",                    "error"},
    {Decimal,   "nan",                    "error"},
    {Decimal,   "inf",                    "error"},
    {Decimal,   "1,5",                    "error"},
    {Decimal,   "True",                   "error"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The enumerator's value is the index into kReaderNames, so the two lists must keep the same
    // order and length; an enumerator without a name would read past the end of the array. The
    // quotes make blanks at the ends of the text visible in the trace.
    SCOPED_TRACE(std::string(kReaderNames[static_cast<int>(c.reader)]) + " \"" + c.text + "\"");
    // Does not stop at a mismatch, so one run shows all the forms a changed reader treats
    // differently.
    EXPECT_EQ(Result(c.reader, c.text), c.result);
  }
}

}  // namespace
