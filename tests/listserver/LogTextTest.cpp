// What the list server's log makes of a client's bytes: every byte a reader might take for
// something other than text comes out as \xNN, in a client's text and in a whole line alike, and
// what is shown as text comes out as it came.
#include <gtest/gtest.h>

#include <string>

#include "tools/listserver/network/LogText.h"

namespace {

struct TEscapeCase {
  const char* Name;
  std::string In;
  // As a client's text (quoted in its line) and as a line.
  std::string AsText;
  std::string AsLine;
};

TEST(LogTextTest, BytesAReaderMightNotShowAsTextAreEscaped) {
  const TEscapeCase cases[] = {
      {"line end", "a\nb\r", "a\\x0ab\\x0d", "a\\x0ab\\x0d"},
      {"escape and delete", "\x1b[2J\x7f", "\\x1b[2J\\x7f", "\\x1b[2J\\x7f"},
      {"lone C1 bytes", "a\x85z\x9b", "a\\x85z\\x9b", "a\\x85z\\x9b"},
      {"C1 controls as characters", "a\xc2\x85z\xc2\x9b", "a\\xc2\\x85z\\xc2\\x9b",
       "a\\xc2\\x85z\\xc2\\x9b"},
      {"line and paragraph separators", "a\xe2\x80\xa8z\xe2\x80\xa9",
       "a\\xe2\\x80\\xa8z\\xe2\\x80\\xa9", "a\\xe2\\x80\\xa8z\\xe2\\x80\\xa9"},
      {"a right-to-left override", "a\xe2\x80\xaez", "a\\xe2\\x80\\xaez", "a\\xe2\\x80\\xaez"},
      {"a right-to-left isolate", "\xe2\x81\xa7x", "\\xe2\\x81\\xa7x", "\\xe2\\x81\\xa7x"},
      {"a byte order mark",
       "\xef\xbb\xbf"
       "a",
       "\\xef\\xbb\\xbfa", "\\xef\\xbb\\xbfa"},
      {"a zero-width space", "a\xe2\x80\x8bz", "a\\xe2\\x80\\x8bz", "a\\xe2\\x80\\x8bz"},
      {"a sequence cut short", "a\xe2\x82", "a\\xe2\\x82", "a\\xe2\\x82"},
      {"a continuation byte alone", "\x80x", "\\x80x", "\\x80x"},
      {"an overlong slash", "\xc0\xaf", "\\xc0\\xaf", "\\xc0\\xaf"},
      {"an overlong three-byte form", "\xe0\x80\xaf", "\\xe0\\x80\\xaf", "\\xe0\\x80\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80", "\\xed\\xa0\\x80"},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "\\xf4\\x90\\x80\\x80"},
      {"bytes no character starts with", "\xf8\xff", "\\xf8\\xff", "\\xf8\\xff"},
      {"quotes and backslashes", "x\" refused: \\", "x\\x22 refused: \\x5c", "x\" refused: \\"},
      {"text as it stands", "Zürich € 𝄞 ok", "Zürich € 𝄞 ok", "Zürich € 𝄞 ok"},
  };
  for (const TEscapeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(ClientText(c.In), c.AsText);
    EXPECT_EQ(LogLine(c.In), c.AsLine);
  }
}

TEST(LogTextTest, ACutTextKeepsItsCharactersWholeAndTellsItsLength) {
  // 66 three-byte characters fill 198 bytes; the 67th does not fit whole.
  std::string euros;
  for (int i = 0; i < 100; ++i) euros += "\xe2\x82\xac";
  const std::string cut = ClientText(euros);
  EXPECT_EQ(cut, euros.substr(0, 198) + "... (300 bytes)");
  // An escaped byte is written whole (four bytes) or not at all.
  const std::string escapes = ClientText(std::string(100, '\n'));
  EXPECT_EQ(escapes, [] {
    std::string s;
    for (int i = 0; i < 50; ++i) s += "\\x0a";
    return s + "... (100 bytes)";
  }());
}

}  // namespace
