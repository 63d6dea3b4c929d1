/*
 * Reads comma-separated look strings into a TCellLook with SetFontFromString, writes them back
 * with StringFromFont, and checks the look in between, the fonts and colours drawn from it and the
 * complaints logged. The fixture registers its own services object around each test, and the
 * logged lines are read from there. Most tests start from Base(), because an item that is missing
 * or can't be read leaves the look's earlier value, and Base()'s values make that visible. Storing
 * and drawing are checked apart: a value may be kept for writing back and still be drawn as
 * something else.
 */
#include <gtest/gtest.h>

#include <QFontInfo>
#include <QGuiApplication>
#include <algorithm>
#include <string>
#include <vector>

#include "desktop/CellLook.h"
#include "desktop/MainServices.h"
#include "platform/WinText.h"
#include "tests/desktop/TestMainServices.h"

namespace {

// The start of each complaint; the whole look string follows in quotes. The tests compare logged
// lines exactly, so a change of wording in the code must be made here too.
const std::string kNameLine = "SetFontFromString could not set font from ";
const std::string kSizeLine = "SizeTheGrid could not set font from ";
const std::string kColourLine = "SetFontFromString could not set colour from ";

class CellLook : public ::testing::Test {
 protected:
  // The registered pointer is to a member of the fixture, so TearDown has to withdraw it before
  // the fixture is destroyed.
  void SetUp() override { SetMainServices(&services_); }
  void TearDown() override { SetMainServices(nullptr); }

  // A look that no row's string matches, so what a string leaves shows in what is written back.
  static TCellLook Base() {
    TCellLook look;
    look.FontName = "Courier New";
    look.FontSize = 12;
    look.Bold = true;
    look.Italic = true;
    look.Flash = false;
    // Written back in decimal, these two are the 65280 and 8421504 that the tables expect wherever
    // a colour was left alone.
    look.FontColor = 0x00FF00;
    look.Color = 0x808080;
    return look;
  }

  // The lines logged so far, less the font-name lines, which depend on the fonts installed.
  std::vector<std::string> LinesBesidesFontNames() const {
    std::vector<std::string> lines;
    // With 0 as its position, rfind can match only at the start of the line, so this is a prefix
    // test. Size and colour lines pass through in the order they were logged.
    std::copy_if(services_.lines.begin(), services_.lines.end(), std::back_inserter(lines),
                 [](const std::string& line) { return line.rfind(kNameLine, 0) != 0; });
    return lines;
  }

  // Adds the outer quotes only. Quotes inside the text are not doubled, as the complaints repeat
  // the string just as it was given.
  static std::string Quoted(const std::string& text) { return '"' + text + '"'; }

  // A family this desktop draws as itself.
  static std::string InstalledFamily() { return ToCp1252(QFontInfo(QFont()).family()); }

  TTestMainServices services_;
};

// Fewer than six items change nothing; a sixth is enough, the background then staying as it was,
// and an eighth is ignored. From six items on, each is judged by itself: "Arial,,1,0,0,0,16777215"
// logs a size line and keeps Base()'s 12, yet its name, flags and colours are applied. A number
// can also be logged and still stored, as sizes 0 and 100000 are. Size 4294967306 is 2^32 + 10, so
// a reader that wrapped to 32 bits would give 10 instead of the expected 12.
TEST_F(CellLook, StringsReadAndWriteBack) {
  const std::string base = "Courier New,12,1,1,0,65280,8421504";
  const TCellLook start = Base();
  ASSERT_EQ(StringFromFont(&start), base);
  struct Row {
    const char* name;
    std::string text;
    // Always seven items, whatever the text had: those it lacked come from Base().
    std::string written;
    // One line covers both colours when neither can be used.
    std::vector<std::string> logged;  // besides font-name lines
  };
  // clang-format off
  const Row rows[] = {
    {"flash, red on white",       "Arial,10,0,0,1,255,16777215",        "Arial,10,0,0,1,255,16777215",        {}},
    {"bold, italic and flash",    "Arial,8,1,1,1,0,16777215",           "Arial,8,1,1,1,0,16777215",           {}},
    {"underscores for blanks",    "Times_New_Roman,8,0,0,0,0,16777215", "Times New Roman,8,0,0,0,0,16777215", {}},
    {"blanks in the name",        "Times New Roman,8,0,0,0,0,16777215", "Times New Roman,8,0,0,0,0,16777215", {}},
    {"a lone underscore",         "_",                                  base,                                 {}},
    {"a blank for a name",        "_,8,0,0,0,0,0",                      " ,8,0,0,0,0,0",                      {}},
    {"empty",                     "",                                   base,                                 {}},
    {"five items",                "Arial,10,0,0,1",                     base,                                 {}},
    {"six items keep the background", "Arial,10,0,0,1,255",             "Arial,10,0,0,1,255,8421504",         {}},
    {"eight items",               "Arial,10,0,0,1,255,16777215,9",      "Arial,10,0,0,1,255,16777215",        {}},
    {"empty size",                "Arial,,1,0,0,0,16777215",            "Arial,12,1,0,0,0,16777215",
                                  {kSizeLine + "\"Arial,,1,0,0,0,16777215\""}},
    {"size 100000",               "Arial,100000,0,0,0,0,16777215",      "Arial,100000,0,0,0,0,16777215",
                                  {kSizeLine + "\"Arial,100000,0,0,0,0,16777215\""}},
    {"size 0",                    "Arial,0,0,0,0,0,16777215",           "Arial,0,0,0,0,0,16777215",
                                  {kSizeLine + "\"Arial,0,0,0,0,0,16777215\""}},
    {"size past 32 bits",         "Arial,4294967306,0,0,0,0,0",         "Arial,12,0,0,0,0,0",
                                  {kSizeLine + "\"Arial,4294967306,0,0,0,0,0\""}},
    {"system colours",            "Arial,10,0,0,0,-16777208,-16777201", "Arial,10,0,0,0,-16777208,-16777201", {}},
    {"unusable colours",          "Arial,10,0,0,0,red,4294967295",      "Arial,10,0,0,0,65280,8421504",
                                  {kColourLine + "\"Arial,10,0,0,0,red,4294967295\""}},
    {"colours that stand for none", "Arial,10,0,0,0,-1,-16777191",     "Arial,10,0,0,0,-1,-16777191",
                                  {kColourLine + "\"Arial,10,0,0,0,-1,-16777191\""}},
    {"flags other than 1 clear",  "Arial,10,2,yes,01,0,0",              "Arial,10,0,0,0,0,0",                 {}},
    {"empty name keeps the name", ",10,0,0,0,0,0",                      "Courier New,10,0,0,0,0,0",           {}},
    {"quoted name with a comma",  "\"A,\"\"B\"\"\",12,0,1,0,65280,-2147483648",
                                  "\"A,\"\"B\"\"\",12,0,1,0,65280,-2147483648",                             {}},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one services object, so lines of the row before would otherwise count for
    // this one.
    services_.lines.clear();
    TCellLook look = Base();
    SetFontFromString(&look, row.text);
    const std::string written = StringFromFont(&look);
    EXPECT_EQ(written, row.written);
    EXPECT_EQ(LinesBesidesFontNames(), row.logged);

    // The written string must give the same look again. Whole looks are compared, so a field that
    // the string fails to carry shows up here. Lines logged by this second reading are not
    // checked.
    TCellLook again = Base();
    SetFontFromString(&again, written);
    EXPECT_EQ(again, look);
  }
}

// The look itself keeps -1 and -16777191 and writes them back; the replacement happens only when a
// colour is asked for. It comes from a fresh look's colours, not from the green and grey that
// Base() held before.
TEST_F(CellLook, ColoursThatStandForNoneAreDrawnInAFreshLooksColours) {
  TCellLook look = Base();
  SetFontFromString(&look, "Arial,10,0,0,0,-1,-16777191");
  EXPECT_EQ(look.TextColor(), QColorFromColorValue(clWindowText));
  EXPECT_EQ(look.BackgroundColor(), QColorFromColorValue(clBtnFace));
}

// Red is the lowest byte of a colour value, so 255 is QColor(255, 0, 0).
TEST_F(CellLook, FlashingRedOnWhiteIsDrawnAsSuch) {
  TCellLook look = Base();
  SetFontFromString(&look, "Arial,10,0,0,1,255,16777215");
  EXPECT_EQ(look.FontName, "Arial");
  EXPECT_EQ(look.FontSize, 10);
  EXPECT_FALSE(look.Bold);
  EXPECT_FALSE(look.Italic);
  EXPECT_TRUE(look.Flash);
  EXPECT_EQ(look.TextColor(), QColor(255, 0, 0));
  EXPECT_EQ(look.BackgroundColor(), QColor(255, 255, 255));
  const QFont font = look.Font();
  EXPECT_EQ(font.pointSize(), 10);
  EXPECT_FALSE(font.bold());
  EXPECT_FALSE(font.italic());
  // Flash has no counterpart in QFont and is carried as strike-out.
  EXPECT_TRUE(font.strikeOut());

  // The same look is read into again, so flags must be cleared as well as set. This background is
  // a system colour, which follows the application's palette, so the expected colour is taken from
  // there.
  SetFontFromString(&look, "Arial,10,1,1,0,0,-16777201");
  EXPECT_TRUE(look.Font().bold());
  EXPECT_TRUE(look.Font().italic());
  EXPECT_FALSE(look.Font().strikeOut());
  EXPECT_EQ(look.BackgroundColor(), QGuiApplication::palette().color(QPalette::Button));
}

// Sizes 1 to 200 are drawn as they are: 200 gives 200, while 201 gives the fallback. The fallback
// is read through QFontInfo because QFont::pointSize() is -1 for a font whose size was set in
// pixels.
TEST_F(CellLook, SizesOutsideTheDrawableRangeAreDrawnInTheDefaultSize) {
  struct Row {
    int32_t size;
    int drawn;
  };
  // A size outside the drawable ones is drawn in the application font's size.
  const int fallback = QFontInfo(QGuiApplication::font()).pointSize();
  // clang-format off
  const Row rows[] = {
    {10, 10}, {1, 1}, {200, 200}, {201, fallback}, {100000, fallback}, {INT32_MAX, fallback},
    {0, fallback}, {-5, fallback}, {INT32_MIN, fallback},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.size);
    TCellLook look = Base();
    SetFontFromString(&look, "Arial," + std::to_string(row.size) + ",0,0,0,0,0");
    // The size is stored as read even when it can't be drawn, so that writing the look back loses
    // nothing.
    EXPECT_EQ(look.FontSize, row.size);
    EXPECT_EQ(look.Font().pointSize(), row.drawn);
  }
}

// Family names match whatever their case, and the look keeps the spelling it was given. An empty
// name, quoted or not, leaves the earlier name in place but is logged like a missing one.
TEST_F(CellLook, FontNamesTheDesktopLacksAreKeptSubstitutedAndLogged) {
  const std::string installed = InstalledFamily();
  // With an empty family the first two rows would test an empty name instead of an installed one.
  ASSERT_FALSE(installed.empty());
  QString lowered = FromCp1252(installed).toLower();
  struct Row {
    const char* name;
    std::string text;
    std::string fontName;
    bool logged;
  };
  // clang-format off
  const Row rows[] = {
    {"installed",                 installed + ",10,0,0,0,0,0",           installed,              false},
    {"installed, other case",     ToCp1252(lowered) + ",10,0,0,0,0,0",   ToCp1252(lowered),      false},
    {"missing",                   "No Such Font Vantric,10,0,0,0,0,0",   "No Such Font Vantric", true },
    {"empty keeps the name",      ",10,0,0,0,0,0",                       "Courier New",          true },
    {"quoted empty",              "\"\",10,0,0,0,0,0",                   "Courier New",          true },
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    services_.lines.clear();
    TCellLook look = Base();
    SetFontFromString(&look, row.text);
    EXPECT_EQ(look.FontName, row.fontName);
    const std::vector<std::string> expected =
        row.logged ? std::vector<std::string>{kNameLine + Quoted(row.text)}
                   : std::vector<std::string>{};
    // Compared without the filter: the rows' sizes and colours are all usable, so a font-name line
    // is the only one expected.
    EXPECT_EQ(services_.lines, expected);
  }

  // QFontInfo tells which family is really drawn. The substitute depends on the desktop, so the
  // test asks only that there is one and that it isn't the missing name.
  TCellLook missing = Base();
  SetFontFromString(&missing, "No Such Font Vantric,10,0,0,0,0,0");
  const QString drawn = QFontInfo(missing.Font()).family();
  EXPECT_FALSE(drawn.isEmpty());
  EXPECT_NE(drawn, "No Such Font Vantric");
}

TEST_F(CellLook, AFreshLookIsTheApplicationFontOnTheButtonFace) {
  const TCellLook fresh;
  EXPECT_EQ(fresh.FontName, InstalledFamily());
  EXPECT_EQ(fresh.FontSize, QFontInfo(QGuiApplication::font()).pointSize());
  EXPECT_FALSE(fresh.Bold || fresh.Italic || fresh.Flash);
  EXPECT_EQ(fresh.FontColor, clWindowText);
  EXPECT_EQ(fresh.Color, clBtnFace);

  // Base() differs from a fresh look, so equality shows that the string carried the defaults over.
  // They must also pass the reader's own checks without a complaint.
  TCellLook look = Base();
  SetFontFromString(&look, StringFromFont(&fresh));
  EXPECT_EQ(look, fresh);
  EXPECT_TRUE(services_.lines.empty());
}

// A null look is accepted both ways: reading does nothing and writing gives an empty string, which
// in turn changes nothing when read.
TEST_F(CellLook, NoLookIsNoString) {
  SetFontFromString(nullptr, "Arial,10,0,0,1,255,16777215");
  EXPECT_EQ(StringFromFont(nullptr), "");
  EXPECT_TRUE(services_.lines.empty());
}

// Blanks stay in the first item and become underscores in later ones. A control character ends an
// item, but a comma right after it belongs to the same break, so "a\t,b" gives two items, not
// three. Quotes count only at the start of an item, and an unclosed one runs to the end of the
// text.
TEST_F(CellLook, ItemsSplitAsCommaText) {
  struct Row {
    const char* name;
    // A std::string so that the NUL row can give its length; a plain literal would end at the NUL.
    // The literals after \x01 and \x02 are split because a and b would be read as further hex
    // digits.
    std::string text;
    std::vector<std::string> items;
  };
  // clang-format off
  const Row rows[] = {
    {"empty",                      "",                  {}},
    {"plain",                      "a,b",               {"a", "b"}},
    {"empty items and a last comma", "a,,b,",           {"a", "", "b", ""}},
    {"blanks only in the name",    "Times New,a b",     {"Times New", "a_b"}},
    {"leading blank kept",         " x,y",              {" x", "y"}},
    {"control character ends",     "a\tb,c",            {"a", "b", "c"}},
    {"control before a comma",     "a\t,b",             {"a", "b"}},
    {"leading control skipped",    "\x01" "a,\x02" "b", {"a", "b"}},
    {"quoted",                     "\"x,y\",z",         {"x,y", "z"}},
    {"doubled quote",              "\"a\"\"b\",c",      {"a\"b", "c"}},
    {"unclosed quote",             "\"open,x",          {"open,x"}},
    {"quote inside an item",       "a\"b,c",            {"a\"b", "c"}},
    {"NUL is a control character", std::string("a\0b", 3), {"a", "b"}},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CellFormatItems(row.text), row.items);
  }
}

}  // namespace
