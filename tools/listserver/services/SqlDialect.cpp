/*
 * Teaches a SQLite connection two things: a collation that orders texts by the date they hold, and
 * a convert() that rewrites a date as US text cut or padded to a fixed width. Both read date texts
 * through the same parser, so a text that one takes as a date is a date to the other. Registration
 * belongs to one connection and must come before any statement there that names the collation or
 * the function. Nothing is kept between calls.
 */
#include "tools/listserver/services/SqlDialect.h"

#include <sqlite3.h>

#include <cstring>
#include <tuple>

#include "framework/errors/Exceptions.h"
#include "framework/text/TextConvert.h"

namespace {

// A left-to-right reader of one date text.
class TDateCursor {
 public:
  explicit TDateCursor(std::string_view text) : text_(text) {}

  // Parsers end on this test: text left unread after a complete date makes the whole text no date.
  bool AtEnd() const { return at_ == text_.size(); }
  bool Take(char c) {
    // A mismatch leaves the position alone, so a caller can try another character next.
    if (AtEnd() || text_[at_] != c) return false;
    ++at_;
    return true;
  }
  // minCount to maxCount decimal digits (as many as there are, up to maxCount); their count, or
  // 0 when there are fewer than minCount.
  int Digits(int minCount, int maxCount, int& value) {
    // Stops at maxCount even if digits follow: "12345" read with 1 to 4 gives 1234 and leaves the
    // 5. On a count of 0 the digits already read stay consumed, so callers give up rather than try
    // again.
    int count = 0;
    value = 0;
    while (count < maxCount && !AtEnd() && text_[at_] >= '0' && text_[at_] <= '9') {
      value = value * 10 + (text_[at_] - '0');
      ++at_;
      ++count;
    }
    return count >= minCount ? count : 0;
  }

 private:
  std::string_view text_;
  size_t at_ = 0;
};

// "h:nn", then ":ss" and "." with one to three digits, each optional after the one before.
bool ReadTime(TDateCursor& cursor, TDateTimeParts& parts) {
  if (!cursor.Digits(1, 2, parts.Hour) || !cursor.Take(':') || !cursor.Digits(2, 2, parts.Minute)) {
    return false;
  }
  // Ending here is a success: the seconds keep the value the caller set beforehand.
  if (!cursor.Take(':')) return true;
  if (!cursor.Digits(2, 2, parts.Second)) return false;
  if (!cursor.Take('.')) return true;
  int fraction = 0;
  const int count = cursor.Digits(1, 3, fraction);
  if (count == 0) return false;
  // Scales the fraction to thousandths by the digits read: ".5" gives 5, then 50, then 500 ms,
  // while ".05" gives 50 ms. A fourth digit stays unread and fails the caller's end test.
  for (int i = count; i < 3; ++i) fraction *= 10;
  parts.Millisecond = fraction;
  return true;
}

int CompareBytes(std::string_view a, std::string_view b) {
  const int c = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
  if (c != 0) return c;
  // When one text is the start of the other, the shorter sorts first.
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// SQLite passes byte lengths, and the texts need not end in a zero byte, so the views are built
// from the lengths.
int CollateDateText(void*, int lengthA, const void* a, int lengthB, const void* b) {
  return CompareDateText(std::string_view(static_cast<const char*>(a), lengthA),
                         std::string_view(static_cast<const char*>(b), lengthB));
}

void ConvertError(sqlite3_context* context, const std::string& text) {
  sqlite3_result_error(context, text.c_str(), static_cast<int>(text.size()));
}

// convert(char(n), value, 101).
void Convert(sqlite3_context* context, int, sqlite3_value** args) {
  // NULL is answered first, so a NULL value gives NULL even with a bad type or style.
  if (sqlite3_value_type(args[1]) == SQLITE_NULL) {
    sqlite3_result_null(context);
    return;
  }
  const unsigned char* type = sqlite3_value_text(args[0]);
  // SQLite's own char(n) gives the character with code n, so the width arrives as the code of a
  // one-byte text: char(10) is a single byte of value 10. From 128 on, UTF-8 needs two bytes,
  // hence the limit of 127.
  if (sqlite3_value_type(args[0]) != SQLITE_TEXT || sqlite3_value_bytes(args[0]) != 1 ||
      type == nullptr || type[0] < 1 || type[0] > 127) {
    ConvertError(context, "convert: the type must be char(n) with n from 1 to 127");
    return;
  }
  const size_t length = type[0];
  if (sqlite3_value_type(args[2]) != SQLITE_INTEGER ||
      sqlite3_value_int64(args[2]) != kConvertStyleUsDate) {
    ConvertError(context,
                 "convert: only style " + std::to_string(kConvertStyleUsDate) + " is supported");
    return;
  }
  std::optional<TDateTimeParts> parts;
  switch (sqlite3_value_type(args[1])) {
    case SQLITE_TEXT: {
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[1]));
      // The byte count is asked for after the text, so it measures the UTF-8 form just fetched.
      const std::string_view value(text != nullptr ? text : "",
                                   static_cast<size_t>(sqlite3_value_bytes(args[1])));
      parts = ParseDateText(value);
      if (!parts) {
        ConvertError(context, "convert: '" + std::string(value.substr(0, kMaxDateTextLength)) +
                                  "' is not a date");
        return;
      }
      break;
    }
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      parts = TryDecodeDateTime(sqlite3_value_double(args[1]));
      if (!parts) {
        ConvertError(context, "convert: the number is not a date");
        return;
      }
      break;
    default:
      ConvertError(context, "convert: a blob is not a date");
      return;
  }
  std::string out = FormatUsDate(*parts);
  // Gives exactly n bytes: "01/02/2020" becomes "01/0" for char(4) and gains two trailing blanks
  // for char(12).
  out.resize(length, ' ');
  // SQLITE_TRANSIENT makes SQLite copy the bytes, since out is gone on return.
  sqlite3_result_text(context, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

}  // namespace

std::optional<TDateTimeParts> ParseDateText(std::string_view text) {
  text = TrimBlanks(text);
  // Measured after trimming, so surrounding blanks do not count towards the limit.
  if (text.size() > kMaxDateTextLength) return std::nullopt;
  TDateCursor cursor(text);
  TDateTimeParts parts;
  // A date without a time means midnight and so equals the same date written with 0:00.
  parts.Hour = parts.Minute = parts.Second = parts.Millisecond = 0;
  int first = 0;
  const int firstCount = cursor.Digits(1, 4, first);
  if (firstCount == 0) return std::nullopt;
  // The first number's digit count and the separator choose the form: four digits and '-' start
  // year-month-day, one or two and '/' start month/day/year. "123-" or "2020/" fits neither.
  if (firstCount == 4 && cursor.Take('-')) {
    parts.Year = first;
    if (!cursor.Digits(2, 2, parts.Month) || !cursor.Take('-') || !cursor.Digits(2, 2, parts.Day)) {
      return std::nullopt;
    }
    if (!cursor.AtEnd() && !((cursor.Take(' ') || cursor.Take('T')) && ReadTime(cursor, parts))) {
      return std::nullopt;
    }
  } else if (firstCount <= 2 && cursor.Take('/')) {
    parts.Month = first;
    if (!cursor.Digits(1, 2, parts.Day) || !cursor.Take('/') || !cursor.Digits(4, 4, parts.Year)) {
      return std::nullopt;
    }
    if (!cursor.AtEnd() && !(cursor.Take(' ') && ReadTime(cursor, parts))) return std::nullopt;
  } else {
    return std::nullopt;
  }
  if (!cursor.AtEnd()) return std::nullopt;
  try {
    // Called only for its range check, as the digits alone do not prove a real date; the encoded
    // value is dropped.
    EncodeDateTime(parts);
  } catch (const EConvertError&) {
    return std::nullopt;
  }
  return parts;
}

// Texts that are both dates compare by moment, so "1/2/2020" equals "2020-01-02". Dates sort
// before other texts, which compare by bytes among themselves; this keeps the order consistent for
// sorting and indexes.
int CompareDateText(std::string_view a, std::string_view b) {
  const std::optional<TDateTimeParts> dateA = ParseDateText(a);
  const std::optional<TDateTimeParts> dateB = ParseDateText(b);
  if (dateA && dateB) {
    const auto key = [](const TDateTimeParts& p) {
      return std::tie(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.Millisecond);
    };
    if (key(*dateA) < key(*dateB)) return -1;
    return key(*dateB) < key(*dateA) ? 1 : 0;
  }
  if (dateA) return -1;
  if (dateB) return 1;
  return CompareBytes(a, b);
}

// Drops the time of day. A four-digit year makes ten characters, which fit the buffer with their
// ending zero.
std::string FormatUsDate(const TDateTimeParts& parts) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", parts.Month, parts.Day, parts.Year);
  return text;
}

void RegisterSqlDialect(sqlite3* db) {
  // The second registration runs only if the first succeeds, so sqlite3_errmsg describes the one
  // that failed. SQLITE_DETERMINISTIC promises equal results for equal arguments, which convert()
  // must keep to.
  if (sqlite3_create_collation_v2(db, kDateCollation, SQLITE_UTF8, nullptr, &CollateDateText,
                                  nullptr) != SQLITE_OK ||
      sqlite3_create_function_v2(db, "convert", 3,
                                 SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                 &Convert, nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw Exception(std::string("Unable to register the SQL dialect: ") + sqlite3_errmsg(db));
  }
}
