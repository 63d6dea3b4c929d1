/*
 * Runs the helpers that fit a record's text of unknown length and content into labels, titles,
 * tabs, combo boxes, list items and tooltips, and the one that holds a stored window rectangle to
 * the screens present. The first tests are tables that feed strings to the pure text functions and
 * compare the results exactly. The later ones pass the same kind of text to real widgets and read
 * back what these show, often taking the pure functions' results as the expected value, so a
 * failure in the early tables can surface again further down. Fonts and widgets are used
 * throughout, so a QApplication must already exist.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QListWidgetItem>
#include <QScreen>
#include <QTabBar>
#include <QTextDocument>
#include <QWidget>
#include <climits>

#include "desktop/ShownText.h"
#include "platform/WinText.h"

namespace {

// One character, unlike the three ASCII dots that ShortLine puts at a cut end. A test below relies
// on that length when it chops the mark off.
const QString kEllipsis = QString(QChar(0x2026));

// The columns are three renderings of one text: FirstLine adds nothing at a cut end, ShortLine
// ends in three dots, MarkedLine in the ellipsis. Inside a line a run of control characters
// becomes one ellipsis in all three, so "A\x01\x02\x1f" followed by B gives A, one mark, B. At the
// end of a line the run counts as a cut instead: "Rail\x7f" gives "Rail", "Rail..." and "Rail"
// with the ellipsis.
TEST(ShownText, TextsShowUpToTheirFirstLineBreak) {
  // clang-format off
  const struct { const char* name; QString text; QString line; QString shortLine; QString marked; } rows[] = {
    {"one line",         "Vantric Broker Ltd",  "Vantric Broker Ltd", "Vantric Broker Ltd", "Vantric Broker Ltd"},
    {"CR LF",            "first\r\nsecond",     "first",              "first...",           "first" + kEllipsis},
    {"LF",               "first\nsecond",       "first",              "first...",           "first" + kEllipsis},
    {"a break first",    "\nsecond",            "",                   "...",                kEllipsis},
    {"a break last",     "last\n",              "last",               "last...",            "last" + kEllipsis},
    {"form feed",        "a\fb",                "a",                  "a...",               "a" + kEllipsis},
    {"line separator",   QString("a") + QChar(0x2028) + "b", "a",     "a...",               "a" + kEllipsis},
    {"a page long",      QString(70000, 'x'),   QString(kMaxLineChars, 'x'),
                         QString(kMaxTitleChars - 3, 'x') + "...", QString(kMaxLineChars, 'x') + kEllipsis},
    {"a long line, then a break", QString(kMaxTitleChars, 'y') + "\nz", QString(kMaxTitleChars, 'y'),
                         QString(kMaxTitleChars - 3, 'y') + "...", QString(kMaxTitleChars, 'y') + kEllipsis},
    // What no font draws is left out, and a mark stands where it was.
    {"a tab inside",     "Deal\tBlotter",       "Deal" + kEllipsis + "Blotter", "Deal" + kEllipsis + "Blotter",
                                                                      "Deal" + kEllipsis + "Blotter"},
    {"a run of C0 codes", "A\x01\x02\x1f" "B", "A" + kEllipsis + "B", "A" + kEllipsis + "B", "A" + kEllipsis + "B"},
    {"NUL then a letter", QString(QChar(0)) + "x", kEllipsis + "x",   kEllipsis + "x",      kEllipsis + "x"},
    {"controls last",    "Rail\x7f",            "Rail",               "Rail...",            "Rail" + kEllipsis},
    {"only controls",    "\t\x01\x1b",          "",                   "...",                kEllipsis},
    {"an account's description", "\r\n\t" + QString(QChar(0)) + "x", "", "...",         kEllipsis},
    {"Windows-1252's undefined bytes", FromCp1252("\x81\x8d\x8f\x90\x9d \xff\xfe"),
                         kEllipsis + " " + QChar(0xFF) + QChar(0xFE), kEllipsis + " " + QChar(0xFF) + QChar(0xFE),
                         kEllipsis + " " + QChar(0xFF) + QChar(0xFE)},
    {"the euro and the pound", FromCp1252("\x80 5 \xa3"), FromCp1252("\x80 5 \xa3"), FromCp1252("\x80 5 \xa3"),
                         FromCp1252("\x80 5 \xa3")},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FirstLine(row.text), row.line);
    EXPECT_EQ(ShortLine(row.text), row.shortLine);
    EXPECT_EQ(MarkedLine(row.text), row.marked);
    // The three dots count towards the limit: 70000 letters become kMaxTitleChars - 3 letters and
    // the dots. MarkedLine differs, its ellipsis comes on top of kMaxLineChars.
    EXPECT_LE(ShortLine(row.text).size(), kMaxTitleChars);
    // An item of a list shows the marked line and tells the whole text when cut.
    QListWidgetItem item;
    SetItemLine(item, row.text);
    EXPECT_EQ(item.text(), row.marked);
    // The tooltip is empty exactly when the item already shows the whole text.
    EXPECT_EQ(item.toolTip().isEmpty(), row.marked == row.text);
    // Nothing shown is a character a font paints as an empty box.
    for (const QString& shown : {FirstLine(row.text), ShortLine(row.text), MarkedLine(row.text)}) {
      EXPECT_TRUE(IsDrawableLine(shown)) << shown.toStdString();
    }
    // Drawable is about characters, not length: the 70000 letters are cut by MarkedLine and yet
    // drawable, hence the second condition. A new row that is longer than kMaxLineChars and also
    // holds a break or control character would not fit this formula.
    EXPECT_EQ(IsDrawableLine(row.text), row.marked == row.text || row.text.size() > kMaxLineChars);
  }
}

// CR LF, a lone CR, LF and U+2028 each become one "\n", and a break at the very end is kept.
// Control characters at the end of a line leave the ellipsis here, not three dots: "c\x7f" shows
// as c and the mark.
TEST(ShownText, APageShowsEachLineByTheSameRule) {
  // clang-format off
  const struct { const char* name; QString text; QString page; } rows[] = {
    {"lines",                  "About\nVantric",            "About\nVantric"},
    {"CR LF is one break",     "a\r\nb\rc\n",              "a\nb\nc\n"},
    {"controls inside a line", "a\tb\x01\nc\x7f",           "a" + kEllipsis + "b" + kEllipsis + "\nc" + kEllipsis},
    {"undefined bytes",        FromCp1252("\x81\x9dx"),     kEllipsis + "x"},
    {"a line separator",       QString("a") + QChar(0x2028) + "b", "a\nb"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(PageLines(row.text), row.page);
  }
}

// CR, LF, tab and NUL get their short escapes, other control bytes two hex digits, and U+2028 its
// four-digit form. A backslash is not doubled, so a tip is for reading and cannot be turned back
// into the text. Text that looks like markup is converted so that Qt's tooltip, which detects rich
// text by itself, shows the tags as typed.
TEST(ShownText, TheToolTipOfACutTextTellsItWholeAndEscaped) {
  // clang-format off
  const struct { const char* name; QString text; QString tip; } rows[] = {
    {"line breaks",         "first\r\nsecond",             "first\\r\\nsecond"},
    {"an account's description", "\r\n\t" + QString(QChar(0)) + "x", "\\r\\n\\t\\0x"},
    {"C0 codes and DEL",    "a\x01\x1b\x7f" "b",           "a\\x01\\x1b\\x7fb"},
    {"undefined bytes",     FromCp1252("\x81\x9d") + QChar(0x2028), "\\x81\\x9d\\u2028"},
    {"a backslash as it stands", "C:\\data",              "C:\\data"},
    {"markup as it stands", "<b>bold</b>\n",             Qt::convertFromPlainText("<b>bold</b>\\n", Qt::WhiteSpaceNormal)},
    {"a page long",         QString(70000, 'x'),         QString(kMaxToolTipChars, 'x') + kEllipsis},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CutTextToolTip(row.text), row.tip);
  }
}

TEST(ShownText, NumbersWiderThanTheirRoomAreElidedAtTheirEnd) {
  // Widths are measured with the application's font instead of being fixed in pixels, so the rows
  // hold whatever font the machine has.
  const QFontMetrics metrics(QApplication::font());
  const int digit = metrics.horizontalAdvance(QStringLiteral("0"));
  // clang-format off
  const struct { const char* name; QString text; int width; QString shown; bool cut; } rows[] = {
    {"fits",              "99.5",        digit * 10, "99.5",   false},
    {"exact fit",         "1e308",       metrics.horizontalAdvance("1e308"), "1e308", false},
    {"a line break",      "12\n34",      digit * 10, "12" + kEllipsis, true},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ElidedLine(row.text, metrics, row.width), row.shown);
    // Room alone does not decide: "12\n34" has space for ten digits and still counts as cut,
    // because its second line is not shown.
    EXPECT_EQ(LineIsCut(row.text, metrics, row.width), row.cut);
  }
  // Too narrow: what shows is the start of the number and the mark, never its end. A first line
  // that fits only without the mark is cut too, so the mark still says more follows.
  const struct {
    QString text;
    int width;
  } narrow[] = {
      {"1e308", metrics.horizontalAdvance("1e308") - 1},
      {"-1e308", metrics.horizontalAdvance("-1e308") - 1},
      {"4.9e-324", metrics.horizontalAdvance("4.9e-324") - 1},
      {"123456789012", metrics.horizontalAdvance("123456789012") - 1},
      {"1234\n5", metrics.horizontalAdvance("1234")},
  };
  // Each width is one pixel short of the whole number, except the last, which fits "1234" exactly
  // and leaves nothing for the mark. A number shortened without a mark would read as another
  // value, as "1e308" would if it showed as "1e30".
  for (const auto& row : narrow) {
    SCOPED_TRACE(row.text.toStdString());
    const QString shown = ElidedLine(row.text, metrics, row.width);
    // Fatal, because the next check removes the last character on the assumption that it is the
    // mark.
    ASSERT_TRUE(shown.endsWith(kEllipsis));
    EXPECT_TRUE(row.text.startsWith(shown.chopped(1)));
    EXPECT_LE(metrics.horizontalAdvance(shown), row.width);
    EXPECT_TRUE(LineIsCut(row.text, metrics, row.width));
  }
}

TEST(ShownText, AWrappedTextFillsItsRoomAndMarksWhatIsLeftOut) {
  const QFont font = QApplication::font();
  const QFontMetrics metrics(font);
  // Just wide enough for these two words, so the wrapped row must break after the colon.
  const int width = metrics.horizontalAdvance(QStringLiteral("Industrials USD:")) + 2;
  // Two and a half lines high: with a line spacing of 16 that is 40 pixels, while a third line
  // would need 48. The half line must not be counted as room for another.
  const QSize twoLines(width, metrics.lineSpacing() * 2 + metrics.lineSpacing() / 2);
  // clang-format off
  const struct { const char* name; QString text; QString shown; bool cut; } rows[] = {
    {"one line",              "NWRAIL 5Y",                   "NWRAIL 5Y",                    false},
    {"wrapped at its words",  "Industrials USD: NWRAIL 5Y",  "Industrials USD:\nNWRAIL 5Y",  false},
    {"a line break",          "NWRAIL\r\n5Y",              "NWRAIL" + kEllipsis,          true},
    {"control characters",    "NW\tRAIL",                   "NW" + kEllipsis + "RAIL",     true},
    {"empty",                 "",                            "",                             false},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts as the opposite of what is expected, so the row passes only if WrappedLines writes
    // the flag in both cases.
    bool cut = !row.cut;
    EXPECT_EQ(WrappedLines(row.text, font, twoLines, &cut), row.shown);
    EXPECT_EQ(cut, row.cut);
  }
  // Longer than the room: as many lines as it holds, each inside it, the last ending in the mark;
  // a word wider than the room is broken inside it.
  const QString texts[] = {"Consumer & Telecom USD: PELLFD 5Y and more words than fit",
                           QString(500, QLatin1Char('W')), QString(65536, QLatin1Char('x'))};
  for (const QString& text : texts) {
    SCOPED_TRACE(text.left(40).toStdString());
    bool cut = false;
    const QStringList lines = WrappedLines(text, font, twoLines, &cut).split(QLatin1Char('\n'));
    EXPECT_TRUE(cut);
    // Fatal, since the checks below take the first and last line.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.last().endsWith(kEllipsis));
    // The first line is an unchanged start of the text: a word broken for width gets no hyphen or
    // mark there.
    EXPECT_TRUE(text.startsWith(lines.first()));
    for (const QString& line : lines) EXPECT_LE(metrics.horizontalAdvance(line), width);
  }
  QLabel label;
  ShowWrappedInRoom(label, texts[0], twoLines);
  EXPECT_EQ(label.toolTip(), CutTextToolTip(texts[0]));
  // The same label is used again, so the tooltip left by the cut text has to be cleared.
  ShowWrappedInRoom(label, QStringLiteral("NWRAIL 5Y"), twoLines);
  EXPECT_TRUE(label.toolTip().isEmpty());
}

// The size is settled before the place: raised to the minimum and to at least 1, then held to the
// screen, which wins over the minimum (4000 becomes 1920). The place then moves only as far as
// needed: with the second screen gone, left 2000 and width 800 give 1920 - 800 = 1120. The INT_MIN
// and INT_MAX row would overflow plain int sums of place and size.
TEST(ShownText, StoredGeometryIsHeldToTheScreensPresent) {
  const QRect primary(0, 0, 1920, 1040);
  // Adjoins the primary at x = 1920, so one rectangle can lie on both. Left 1800 and width 800 put
  // 120 pixels on the primary and 680 here, and the window goes here. One that touches neither
  // goes to the primary, first in the list.
  const QRect second(1920, 0, 1280, 1000);
  // clang-format off
  const struct { const char* name; int left, top, width, height; QList<QRect> screens; QSize minimum;
                 QRect held; } rows[] = {
    {"inside stays",        100, 50, 800, 600, {primary}, {}, {100, 50, 800, 600}},
    {"on the second screen", 2000, 100, 800, 600, {primary, second}, {},
                            {2000, 100, 800, 600}},
    {"screen removed",      2000, 100, 800, 600, {primary}, {}, {1120, 100, 800, 600}},
    {"extremes",            INT_MIN, INT_MAX, INT_MAX, -1, {primary}, {}, {0, 1039, 1920, 1}},
    {"negative size",       10, 10, -500, 0, {primary}, {200, 100}, {10, 10, 200, 100}},
    {"larger than screen",  -50, -50, 5000, 5000, {primary}, {}, primary},
    {"mostly on the second", 1800, 0, 800, 600, {primary, second}, {}, {1920, 0, 800, 600}},
    {"off every screen",    -5000, -5000, 300, 200, {primary, second}, {}, {0, 0, 300, 200}},
    {"minimum beyond screen", 0, 0, 10, 10, {primary}, {4000, 50}, {0, 0, 1920, 50}},
    {"no screens",          -7, 9, 0, 20, {}, {}, {-7, 9, 1, 20}},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // With no screens there is nothing to hold the place to, so -7 stays and only the zero width
    // is raised to 1.
    EXPECT_EQ(ClampToScreens(row.left, row.top, row.width, row.height, row.screens, row.minimum),
              row.held);
  }
}

TEST(ShownText, ARecordsTextNeverSizesItsWindow) {
  const QString page = QString("Ambleway Retail Group 10Y CDS\r\n") + QString(65536, 'x');
  // The same bounds apply to both ways of filling a label; only the in-room one is also checked
  // for eliding again after a resize.
  for (const bool inRoom : {false, true}) {
    SCOPED_TRACE(inRoom ? "in its room" : "capped");
    QWidget window;
    auto* layout = new QHBoxLayout(&window);
    auto* label = new QLabel(&window);
    layout->addWidget(label);
    if (inRoom) {
      ShowOneLineInRoom(*label, page);
    } else {
      ShowOneLine(*label, page);
    }
    window.show();
    // The extra 50 pixels allow for the layout's margins around the label.
    EXPECT_LE(window.sizeHint().width(), kMaxLabelWidth + 50);
    EXPECT_LE(window.sizeHint().height(), 100);
    window.resize(300, 40);
    // Lets pending layout work reach the label before its text is read.
    QApplication::processEvents();
    EXPECT_TRUE(label->text().startsWith("Ambleway")) << label->text().toStdString();
    EXPECT_FALSE(label->text().contains('\n'));
    // Built from the whole page, not from the elided text the label shows.
    EXPECT_EQ(label->toolTip(), CutTextToolTip(page));
    if (inRoom) {
      // Elided again to the room it is given.
      window.resize(120, 40);
      QApplication::processEvents();
      EXPECT_TRUE(label->text().startsWith("Amb")) << label->text().toStdString();
      EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
    }
  }
}

TEST(ShownText, AnEditBoxShowsANameFromItsStart) {
  QLineEdit box;
  // Narrower than the name, so the cursor decides which end is visible. QLineEdit leaves the
  // cursor at the end after setText, which would scroll the start out of view.
  box.resize(60, box.sizeHint().height());
  SetEditText(box, QStringLiteral("Ambleway Retail Group 10Y CDS"));
  EXPECT_EQ(box.text(), QStringLiteral("Ambleway Retail Group 10Y CDS"));
  EXPECT_EQ(box.cursorPosition(), 0);
}

// Titles follow ShortLine's pattern: in "Deal\tBlotter\x01" the tab inside becomes the ellipsis,
// while the code at the end counts as a cut and gives three dots.
TEST(ShownText, WindowTitlesShowOneShortLineWithoutControlCharacters) {
  // clang-format off
  const struct { const char* name; QString text; QString title; } rows[] = {
    {"plain",                 "Vantric Demo",                     "Vantric Demo"},
    {"a second line",         "Edit Asset Rail\nsecond line",     "Edit Asset Rail..."},
    {"a break first",         "\r\n=IF(\t\n",                      "..."},
    {"a tab and a C0 code",   "Deal\tBlotter\x01",                "Deal" + kEllipsis + "Blotter..."},
    {"C1 codes",              QString("A") + QChar(0x81) + QChar(0x9D) + "B", "A" + kEllipsis + "B"},
    {"DEL",                   "A\x7f" "B",                         "A" + kEllipsis + "B"},
    {"letters beyond ASCII",  QString("Caf") + QChar(0xE9) + " " + QChar(0x20AC), QString("Caf") + QChar(0xE9) + " " + QChar(0x20AC)},
  };
  // clang-format on
  QWidget window;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(TitleLine(row.text), row.title);
    SetTitleLine(window, row.text);
    EXPECT_EQ(window.windowTitle(), row.title);
  }
  SetTitleLine(window, QString(5000, 'y'));
  EXPECT_EQ(window.windowTitle().size(), kMaxTitleChars);
}

TEST(ShownText, ControlsOfRecordsTextsShowOneLineAndKeepTheirWidth) {
  const QString hostile = QString(5000, '9') + "\r\nsecond line";
  const QString ordinary = QStringLiteral("Vantric Broker Ltd");

  // A combo box asks for the same room whatever its items hold; each item is one line.
  QComboBox plain;
  QComboBox held;
  HoldComboWidth(plain, 20);
  HoldComboWidth(held, 20);
  AddItemLine(plain, ordinary, 1);
  AddItemLine(held, ordinary, 1);
  AddItemLine(held, hostile, 2);
  // Both boxes were set up alike and differ only in the hostile item, so any difference in width
  // would come from that text.
  EXPECT_EQ(held.sizeHint().width(), plain.sizeHint().width());
  EXPECT_EQ(held.itemText(0), ordinary);
  EXPECT_TRUE(held.itemData(0, Qt::ToolTipRole).toString().isEmpty());
  EXPECT_EQ(held.itemText(1), ShortLine(hostile));
  // The number passed with the text is stored as the item's data, so a choice can be identified
  // even when its shown text is cut.
  EXPECT_EQ(held.itemData(1).toInt(), 2);
  EXPECT_EQ(held.itemData(1, Qt::ToolTipRole).toString(), CutTextToolTip(hostile));

  // A tab shows its name's first line, cut, elided to its room; the whole name is its tooltip.
  QTabBar tabs;
  EXPECT_EQ(AddTabLine(tabs, ordinary), 0);
  EXPECT_EQ(AddTabLine(tabs, hostile), 1);
  EXPECT_EQ(tabs.elideMode(), Qt::ElideRight);
  EXPECT_EQ(tabs.tabText(0), ordinary);
  EXPECT_TRUE(tabs.tabToolTip(0).isEmpty());
  // As with titles, the three dots count towards the limit.
  EXPECT_EQ(tabs.tabText(1), QString(kMaxTabChars - 3, '9') + "...");
  EXPECT_EQ(tabs.tabToolTip(1), CutTextToolTip(hostile));
  // Renaming to a text that fits must also remove the earlier tooltip.
  SetTabLine(tabs, 1, ordinary);
  EXPECT_EQ(tabs.tabText(1), ordinary);
  EXPECT_TRUE(tabs.tabToolTip(1).isEmpty());

  // A list item read back keeps its whole text while it shows the first line.
  QListWidget list;
  auto* item = new QListWidgetItem(&list);
  SetWholeItemText(*item, QStringLiteral("first\nsecond"));
  EXPECT_EQ(item->text(), "first" + kEllipsis);
  EXPECT_EQ(item->toolTip(), "first\\nsecond");
  // Neither the marked line nor the escaped tooltip equals the original, so the whole text has to
  // be read through ItemWholeText.
  EXPECT_EQ(ItemWholeText(*item), "first\nsecond");
}

}  // namespace
