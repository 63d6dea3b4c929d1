#pragma once

// The SQL dialect of the front end's queries, made to run on SQLite. The statements were written
// for another database server:
//
//   select * from [historicalorder] where [submittime] < '12/8/2026' and
//   [submittime] >= '12/1/2026' and convert(char(10), [SubmitTime], 101) not in
//   ('12/02/2026','12/03/2026')  order by SubmitTime desc, orderId desc
//
// Bracketed names are SQLite's own. RegisterSqlDialect adds the rest to a connection:
//
// - The collation DATETEXT. Date columns are declared `TEXT COLLATE DATETEXT` and hold ISO text,
//   "2026-12-07 14:30:05" (the time, or its seconds, may be left out; ".zzz" milliseconds may
//   follow). Comparing such a column with a literal goes through the column's collation, which
//   reads both texts as dates, ISO or month/day/year ("12/8/2026", "12/8/2026 14:30"), and
//   compares the instants: '2026-12-07 23:59:59' < '12/8/2026' holds, and '2026-12-01' equals
//   '12/1/2026'. A text that is no date sorts after every date, byte by byte among its kind, so
//   the order stays total. ORDER BY the column sorts by time.
// - The function convert(type, value, style), style 101 only: the date of value as
//   "mm/dd/yyyy". The type argument is what SQLite makes of `char(10)`: its char() function gives
//   the one-character text of code 10, and that code is the length of the result (cut, or padded
//   with blanks). value is a date text as above or a number of days since 1899-12-30; NULL gives
//   NULL; anything else is an error of the statement.
//
// Pure functions, callable from any thread; a connection is registered on the thread that uses it.

#include <optional>
#include <string>
#include <string_view>

#include "framework/text/DateTime.h"

struct sqlite3;

inline constexpr const char* kDateCollation = "DATETEXT";
// A longer text is never read as a date, so parsing stays bounded whatever a column holds.
inline constexpr size_t kMaxDateTextLength = 40;
// The only style of convert() the front end writes.
inline constexpr int kConvertStyleUsDate = 101;

// Reads "yyyy-mm-dd", optionally followed by " " or "T" and "hh:nn", ":ss" and "." with one to
// three digits of a second; or "m/d/yyyy" (one or two digits for month and day), optionally
// followed by " h:nn", ":ss" and the same fraction. Blanks around the text are allowed. Nothing
// when the text has another form or names a day or time that does not exist.
std::optional<TDateTimeParts> ParseDateText(std::string_view text);

// The collation's order: both dates by instant, a date before a text that is no date, two such
// texts byte by byte. Negative, zero or positive.
int CompareDateText(std::string_view a, std::string_view b);

// "mm/dd/yyyy", convert()'s style 101.
std::string FormatUsDate(const TDateTimeParts& parts);

// Registers the collation and convert() on db. Raises Exception when SQLite refuses.
void RegisterSqlDialect(sqlite3* db);
