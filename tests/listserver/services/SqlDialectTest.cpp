// The SQL dialect the query database speaks: date texts in both forms, their order, the date
// collation and convert() as SQLite runs them, and the tail check of a statement.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>
#include <string>

#include "tools/listserver/services/QueryService.h"
#include "tools/listserver/services/SqlDialect.h"

namespace {

// Tables of inputs and expected results are run through the dialect at three levels: the date
// parser called directly, the collation and convert() called by SQLite itself, and the tail check
// on bare text. The middle level goes through a fixture that registers the dialect on its own
// in-memory database and turns one expression into one string. Values, NULLs and errors thus all
// compare as text. Each row is traced by its input, so a failure names the row that caused it.
TEST(SqlDialectTest, DateTextsReadInBothForms) {
  struct Row {
    const char* text;
    // Empty where the text must be refused; otherwise the fraction is in milliseconds, so ".25"
    // expects 250 and ".007" expects 7.
    std::optional<TDateTimeParts> parts;
  };
  // clang-format off
  const Row rows[] = {
      {"2026-12-07",                 TDateTimeParts{2026, 12, 7, 0, 0, 0, 0}},
      {" 2026-12-07 14:30 ",         TDateTimeParts{2026, 12, 7, 14, 30, 0, 0}},
      {"2026-12-07T14:30:05",        TDateTimeParts{2026, 12, 7, 14, 30, 5, 0}},
      {"2026-12-07 14:30:05.25",     TDateTimeParts{2026, 12, 7, 14, 30, 5, 250}},
      {"2026-12-07 04:30:05.007",    TDateTimeParts{2026, 12, 7, 4, 30, 5, 7}},
      {"12/8/2026",                  TDateTimeParts{2026, 12, 8, 0, 0, 0, 0}},
      {"1/02/2026 9:05",             TDateTimeParts{2026, 1, 2, 9, 5, 0, 0}},
      {"02/29/2024 23:59:59",        TDateTimeParts{2024, 2, 29, 23, 59, 59, 0}},
      {"02/29/2026",                 std::nullopt},  // no such day
      {"13/1/2026",                  std::nullopt},  // month first
      {"2026-12-7",                  std::nullopt},
      {"26-12-07",                   std::nullopt},
      {"12/8/26",                    std::nullopt},
      {"2026-12-07 24:00",           std::nullopt},
      {"2026-12-07 14:30:05.1234",   std::nullopt},
      {"2026-12-07 14",              std::nullopt},
      {"2026-12-07x",                std::nullopt},
      {"",                           std::nullopt},
      {"soon",                       std::nullopt},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const std::optional<TDateTimeParts> parts = ParseDateText(row.text);
    // Fatal on purpose: past this point both sides hold a value or neither does, so one check of
    // parts makes both dereferences below valid.
    ASSERT_EQ(parts.has_value(), row.parts.has_value());
    if (!parts) continue;
    // Encoding both sides compares all the parts at once, as a single date number.
    EXPECT_EQ(EncodeDateTime(*parts), EncodeDateTime(*row.parts));
  }
}

// A connection with the dialect, answering one value per expression.
class SqlDialectDbTest : public ::testing::Test {
 protected:
  SqlDialectDbTest() {
    // Non-fatal, because gtest's ASSERT macros return from the function and cannot be used in a
    // constructor.
    EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
    // Collations and functions belong to one connection and are looked up when a statement is
    // prepared, so this must come before the first Eval.
    RegisterSqlDialect(db_);
  }
  // SQLite refuses to close a connection that still has open statements, so Eval has to finalize
  // each one it prepares.
  ~SqlDialectDbTest() override { sqlite3_close(db_); }

  // The text of "select <expression>", or "error: <message>".
  std::string Eval(const std::string& expression) {
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = "select " + expression;
    // Errors found while compiling end here, such as convert() with two arguments. SQLite leaves
    // stmt null on failure, so there is nothing to finalize.
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
      return std::string("error: ") + sqlite3_errmsg(db_);
    }
    std::string result;
    // A select without a from clause gives exactly one row. An error raised inside convert(), such
    // as for 'soon', shows up at this step rather than at prepare.
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      // The pointer belongs to the statement and dies with it, so the text is copied into result
      // before the finalize. SQL NULL comes back as a null pointer.
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      result = text != nullptr ? text : "NULL";
    } else {
      result = std::string("error: ") + sqlite3_errmsg(db_);
    }
    sqlite3_finalize(stmt);
    return result;
  }

  sqlite3* db_ = nullptr;
};

// The postfix collate on the left operand governs the whole comparison. As plain text '2026-12-07
// 23:59:59' would sort after '12/8/2026'; as instants it is one second earlier, giving 1. A date
// without a time counts as midnight, and two texts that are both no dates fall back to text order.
TEST_F(SqlDialectDbTest, TheDateCollationComparesInstants) {
  struct Row {
    const char* expression;
    const char* result;
  };
  // clang-format off
  const Row rows[] = {
      {"'2026-12-07 23:59:59' collate DATETEXT < '12/8/2026'",  "1"},
      {"'2026-12-08 00:00:00' collate DATETEXT < '12/8/2026'",  "0"},
      {"'2026-12-01' collate DATETEXT = '12/1/2026'",           "1"},
      {"'2026-12-01 00:00:00' collate DATETEXT >= '12/1/2026'", "1"},
      {"'2026-11-30 23:59:59' collate DATETEXT >= '12/1/2026'", "0"},
      // Text order would put "2026-..." before "9/..." and "10/..." before "9/...".
      {"'9/1/2026' collate DATETEXT < '10/1/2026'",             "1"},
      {"'2027-01-01' collate DATETEXT > '12/31/2026 23:59'",    "1"},
      // A text that is no date sorts after every date.
      {"'soon' collate DATETEXT > '9999-12-31'",                "1"},
      {"'abc' collate DATETEXT < 'abd'",                        "1"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expression);
    EXPECT_EQ(Eval(row.expression), row.result);
  }
}

// In SQLite char(10) is a function call returning the character with code 10, so the length
// reaches convert() as a one-character text, and 'date' is refused as a type. The result is cut or
// padded with blanks to that length: 5 gives "12/02", 12 adds two blanks. In 46358.75 the whole
// days give 12/02/2026 and the .75, a time of day, is dropped.
TEST_F(SqlDialectDbTest, ConvertGivesTheMonthDayYearOfADate) {
  struct Row {
    const char* expression;
    const char* result;
  };
  // clang-format off
  const Row rows[] = {
      {"convert(char(10), '2026-12-02 09:00:00', 101)", "12/02/2026"},
      {"convert(char(10), '1/2/2026', 101)",            "01/02/2026"},
      {"convert(char(10), 46358.75, 101)",              "12/02/2026"},  // days since 1899-12-30
      {"convert(char(5), '2026-12-02', 101)",           "12/02"},
      {"convert(char(12), '2026-12-02', 101) || '|'",   "12/02/2026  |"},
      {"convert(char(10), null, 101)",                  "NULL"},
      {"convert(char(10), 'soon', 101)",                "error: convert: 'soon' is not a date"},
      {"convert(char(10), '2026-12-02', 103)",          "error: convert: only style 101 is supported"},
      {"convert('date', '2026-12-02', 101)",            "error: convert: the type must be char(n) with n from 1 to 127"},
      {"convert(char(10), '2026-12-02')",               "error: wrong number of arguments to function convert()"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.expression);
    EXPECT_EQ(Eval(row.expression), row.result);
  }
}

// An unclosed block comment runs to the end of the text and counts as empty, while a line comment
// ends at its newline, so an x after it counts as a statement. A lone "-" starts no comment.
TEST(SqlTailTest, OnlyBlanksSemicolonsAndCommentsMayFollowAStatement) {
  struct Row {
    const char* tail;
    bool empty;
  };
  // clang-format off
  const Row rows[] = {
      {"",                      true},
      {" ;\t;\r\n",             true},
      {"-- to the end",         true},
      {"-- a line\n;",          true},
      {"/* a */ ; /* b */",     true},
      {"/* never closed",       true},
      {"select 2",              false},
      {"; delete from t",       false},
      {"-- a line\nx",          false},
      {"/* a */ x",             false},
      {"-",                     false},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tail);
    EXPECT_EQ(IsEmptySqlTail(row.tail), row.empty);
  }
  // The explicit length of 8 keeps the text behind the NUL in view; built from the pointer alone,
  // the view would end at the NUL and look empty.
  EXPECT_FALSE(IsEmptySqlTail(std::string_view("\0 delete", 8)));
}

}  // namespace
