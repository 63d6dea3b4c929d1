// The curve matrix without a screen: the period and fixing layouts of a group, the order of
// period labels, and what each cell paints.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "desktop/ShownText.h"
#include "framework/text/DateTime.h"
#include "tests/broker/BrokerTestClient.h"
#include "trader/matrix/CurveMatrix.h"

namespace {

// The fixture gives each test its own broker client and a group 7 to fill. googletest builds a new
// fixture object for every test, so records put by one test are gone in the next. The helpers put
// records into the client's lists, and the matrix builders read them back from there, so a test
// fills the lists first and builds afterwards.
class CurveMatrixTest : public testing::Test {
 protected:
  TTestBrokerClient bc;
  TInstrumentGroup group;

  void SetUp() override {
    group.GroupId = 7;
    group.Description = "Swaptions Live EUR";
    bc.Put(*bc.GetInstrumentGroupDList(), group);
  }

  void Indicative(const std::string& label, const std::string& price = "1.5",
                  uint32_t groupId = 7) {
    // The counter outlives a test, so no two indicatives share a key. Keys start at 1001, well
    // above the small ids the tests give securities, so an indicative and a security can meet in a
    // cell only through their label, never through an equal key.
    static uint32_t nextKey = 1000;
    TIndicative ind;
    ind.SecurityId = ++nextKey;
    ind.InstrumentGroupId = groupId;
    ind.BoardLabel = label;
    ind.PriceStr = price;
    bc.Put(*bc.GetIndicativeDList(), ind);
  }
  // Puts a definition and, unless told otherwise, a market view with the same key and label. The
  // result refers to the record in the client's list, not to the local def, so a caller can still
  // change it after the put, as the period test does with Inactive.
  TSecurityDefinition& Security(uint32_t id, const std::string& label, bool withView = true) {
    TSecurityDefinition def;
    def.SecurityId = id;
    def.InstrumentGroupId = 7;
    def.BoardLabel = label;
    bc.Put(*bc.GetSecurityDefinitionDList(), def);
    if (withView) {
      TSecurityMarketView view;
      view.SecurityId = id;
      view.BoardLabel = label;
      bc.Put(*bc.GetSecurityMarketViewDList(), view);
    }
    return *bc.GetSecurityDefinitionDList()->FindElem(id);
  }
  // Dereferences the lookup without a check, so the id must have been put by Security with its
  // view and not yet been removed.
  TSecurityMarketView& View(uint32_t id) { return *bc.GetSecurityMarketViewDList()->FindElem(id); }
};

// The matrix as rows of cells joined by "|": a cell's text, "$12" a price cell of security 12,
// "$i" one of an indicative only, "$12i" of both, "$" of neither.
std::vector<std::string> Picture(const TCurveMatrix& m) {
  std::vector<std::string> rows;
  for (int r = 0; r < m.RowCount; ++r) {
    std::string line;
    for (int c = 0; c < m.ColCount; ++c) {
      if (c > 0) line += "|";
      // At takes the column first and the row second, the reverse of the loop nesting here.
      const TMatrixCell& cell = m.At(c, r);
      line += cell.Text;
      // A price cell has an Info even when no record matched it, which is why "$" alone differs
      // from an empty cell. A SecurityId of 0 in the Info means no security, so the number is left
      // out.
      if (cell.Info) {
        line += "$";
        if (cell.Info->SecurityId != 0) line += std::to_string(cell.Info->SecurityId);
        if (cell.Info->HasIndicative) line += "i";
      }
    }
    rows.push_back(line);
  }
  return rows;
}

// ---- Period labels -----------------------------------------------------------------------------

TEST(CurveMatrixLabels, PeriodsSortByMonthsThenTextAndOtherLabelsComeLast) {
  // Labels are ordered by length in months: 1Y counts 12, 18M 18 and 2Y 24, so 18M falls between
  // the two years, where plain text order would put 10Y before 18M. The last row shows that a bare
  // "5" sorts ahead of labels that have a unit but no number.
  const struct {
    std::vector<std::string> in, out;
  } rows[] = {
      {{"10Y", "2Y", "18M", "1Y", "6M", "1M"}, {"1M", "6M", "1Y", "18M", "2Y", "10Y"}},
      // Keys from 1000 on and below 0 keep their whole labels.
      {{"ABC", "100Y", "-1Y", "1M", "1000M"}, {"-1Y", "1M", "1000M", "100Y", "ABC"}},
      // Equal months by their own text; "12m" has no "Y", so it counts 12 like 1Y.
      {{"1Y", "12M", "12m"}, {"12M", "12m", "1Y"}},
      {{"", "Y", "xY", "5"}, {"", "5", "xY", "Y"}},
  };
  for (const auto& row : rows) {
    // SortPeriodLabels sorts in place and the table is const, so it gets a copy.
    std::vector<std::string> labels = row.in;
    SortPeriodLabels(labels);
    EXPECT_EQ(labels, row.out);
  }
}

// ---- Period matrix -----------------------------------------------------------------------------

TEST_F(CurveMatrixTest, PeriodMatrixLaysIndicativesOutByExpiryAndTenorWithOthersBelow) {
  // The first word of a label names the row and the second the column, so "1Y 5Y" lands in row 1Y
  // under 5Y. No record has "6M 10Y", yet that crossing still gets a price cell, the lone "$" in
  // the picture.
  Indicative("1Y 5Y");
  Indicative("1Y 10Y");
  Indicative("6M 5Y");
  Indicative("2Y 5Y", "9", 8);  // another group
  Indicative("1Y 5Y 7Y");       // three words: no row or column
  Security(11, "1Y 10Y");
  Security(12, "EUR 5Y");  // two words: in the matrix only through its indicative
  Security(21, "A");
  Security(22, "B");
  Security(23, "C");
  // A definition without a market view is still listed among the Others, as "$24" below.
  Security(24, "D", false);
  // The flag is set on the stored record before the matrix is built, and E is therefore missing
  // from the picture.
  Security(25, "E").Inactive = true;
  // Headings are repeated on the right and at the bottom. The Others stand three to a row, each
  // taking a blank, a label and a price cell, with a blank row above each row of them. That makes
  // 3 * 3 = 9 columns, so the four-column period part is padded with five empty cells.
  const std::vector<std::string> expected = {
      "Period|5Y|10Y|Period|||||",
      "6M|$i|$|6M|||||",
      "1Y|$i|$11i|1Y|||||",
      "Period|5Y|10Y|Period|||||",
      "||||||||",
      "|A|$21||B|$22||C|$23",
      "||||||||",
      "|D|$24||||||",
  };
  EXPECT_EQ(Picture(BuildPeriodMatrix(bc, group)), expected);
}

TEST_F(CurveMatrixTest, LowerCaseLabelsFindNothingOnceUpperCased) {
  Indicative("1y 5y");
  Security(11, "1y 5y");
  const TCurveMatrix m = BuildPeriodMatrix(bc, group);
  // The headings are upper-cased and the cell looks for "1Y 5Y", which neither record's "1y 5y"
  // equals, so its price cell holds nothing. The security does not fall to the Others either,
  // because its label has two words. Without Others the matrix stays three columns wide.
  EXPECT_EQ(Picture(m),
            (std::vector<std::string>{"Period|5Y|Period", "1Y|$|1Y", "Period|5Y|Period"}));
}

// ---- Fixing matrix -----------------------------------------------------------------------------

TEST_F(CurveMatrixTest, FixingMatrixPutsEachForwardPeriodInTheBlockOfItsDistance) {
  // The block number is the second month less the first: 1X2 and 10X11 go to block 1, 1X3 to block
  // 2 and 2X8 to block 6, while labels such as 1Y go to block 0. A block is three columns wide
  // (period, strike text, price), so 2X8 starts at column 6 * 3 = 18 and the matrix has 21
  // columns.
  Indicative("1X2 CAP 2%");
  Indicative("1X3 CAP 2%");
  Indicative("2X8 FLOOR 1%");
  Indicative("10X11 CAP 2%");
  Indicative("1Y CAP 3%");
  Indicative("10Y CAP 3%");
  Indicative("AX2 CAP 1%");    // not a number: to Others, without a price cell
  Indicative("1X2X3 CAP 1%");  // left out
  Indicative("1X2 CAP");       // two words: left out
  Security(31, "1X3 CAP 2%");
  Security(32, "SPOT");
  const std::vector<std::string> b0 = {"1Y", "CAP 3%", "$i",     "1X2", "CAP 2%",
                                       "$i", "1X3",    "CAP 2%", "$31i"};
  const TCurveMatrix m = BuildFixingMatrix(bc, group);
  ASSERT_EQ(m.ColCount, 21);
  // Two rows of blocks (block 0 and 1 hold two each), then a blank row and the Others.
  ASSERT_EQ(m.RowCount, 2 + 2 + 2 * (2 / 3));
  // Blocks 3 to 5 have no entries but keep their nine empty cells, so a block's columns do not
  // depend on which others are filled. The asserts above end the test on a wrong size, before rows
  // 0 to 3 are indexed.
  EXPECT_EQ(Picture(m)[0], "1Y|CAP 3%|$i|1X2|CAP 2%|$i|1X3|CAP 2%|$31i||||||||||2X8|FLOOR 1%|$i");
  EXPECT_EQ(Picture(m)[1], "10Y|CAP 3%|$i|10X11|CAP 2%|$i|||||||||||||||");
  EXPECT_EQ(Picture(m)[2], "||||||||||||||||||||");
  EXPECT_EQ(Picture(m)[3], "|SPOT|$32||AX2 CAP 1%||||||||||||||||");
}

TEST_F(CurveMatrixTest, ASecuritysCellIsFoundByItsKeyTheFirstWhereItShowsTwice) {
  Indicative("1X2 CAP 2%");
  Indicative("1X2 CAP 2%");
  Indicative("1X3 CAP 2%");
  Security(31, "1X2 CAP 2%");
  Security(32, "SPOT");
  const TCurveMatrix m = BuildFixingMatrix(bc, group);
  // The assert must come before the next line, which dereferences Info. Two equal indicatives fill
  // two rows of block 1, whose price column is 3 + 2 = 5, and security 31 matches both by label.
  ASSERT_TRUE(m.At(5, 1).Info);
  ASSERT_EQ(m.At(5, 1).Info->SecurityId, 31u);  // the same label in row 1 too
  EXPECT_EQ(m.FindSecurityCell(31), std::pair(5, 0));
  // Two block rows and a blank one come first, so the Others start at row 3, with the first price
  // in column 2.
  EXPECT_EQ(m.FindSecurityCell(32), std::pair(2, 3));
  EXPECT_EQ(m.FindSecurityCell(99), std::pair(-1, -1));
  // The 1X3 cell has an indicative but no security, so its SecurityId is 0. Asking for key 0 must
  // not find that cell.
  EXPECT_EQ(m.FindSecurityCell(0), std::pair(-1, -1));
}

// ---- Painting ----------------------------------------------------------------------------------

TEST(CurveMatrixPaint, HighlightFollowsTheGroupAndTheLabels) {
  // The info column tells a price cell from a text cell. In a swaptions group one long heading is
  // enough: 10Y by 3Y and 6M by 20Y are highlighted, 6M by 3Y is not. A price cell with no
  // headings, as among the Others, is highlighted too, while an empty cell without Info is not.
  const struct {
    const char* description;
    const char* rowLabel;
    const char* colLabel;
    const char* text;
    bool info, highlight;
  } rows[] = {
      {"CapsFloors Live USD", "", "", "1X2", false, true},
      {"CapsFloors Live USD", "3M", "2Y", "CAP 2%", false, false},
      {"CapsFloors Live USD", "1Y", "2Y", "", true, false},
      {"Swaptions Live EUR", "Period", "", "", false, true},
      {"Swaptions Live EUR", "10Y", "3Y", "", true, true},
      {"Swaptions Live EUR", "6M", "20Y", "", true, true},
      {"Swaptions Live EUR", "6M", "3Y", "", true, false},
      {"Swaptions Live EUR", "", "", "SPOT", false, true},
      {"Swaptions Live EUR", "", "", "", true, true},
      {"Swaptions Live EUR", "", "", "", false, false},
      {"Floor Indications USD", "1X2", "", "x", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.description << " " << row.rowLabel << "/" << row.colLabel
                                    << " " << row.text);
    EXPECT_EQ(MatrixHighlight(row.description, row.rowLabel, row.colLabel, row.text, row.info),
              row.highlight);
  }
}

TEST_F(CurveMatrixTest, APriceCellShowsLiveSidesElseItsIndicative) {
  Indicative("1Y 5Y", "22.125");
  Security(11, "1Y 5Y");
  TExtendedInstrumentGroup ext;
  ext.GroupId = 7;
  ext.IndicativeFormatString = "0.00";
  ext.BidOfferFormatString = "0.0";
  const TCurveMatrix m = BuildPeriodMatrix(bc, group);
  // Each call plans the cell afresh from the client's lists, so changes made through view show in
  // the next plan without building the matrix again. Column 1, row 1 is the crossing of 1Y and 5Y,
  // since row 0 and column 0 hold headings.
  const auto plan = [&] { return PlanMatrixCell(bc, m, 1, 1, group.Description, &ext); };
  TSecurityMarketView& view = View(11);

  // A bid price without a size is no live bid: shown, never yellow, and the indicative covers it.
  view.BidPriceStr = " 21.5 ";
  view.IsBidPriceHighlighted = true;
  TMatrixCellPlan p = plan();
  // The blanks around the stored price are dropped and one is put in front, mirroring the blank
  // that follows an offer.
  EXPECT_EQ(p.BidText, " 21.5");
  EXPECT_FALSE(p.BidYellow);
  // 22.125 is exact in binary, so this is a true tie at two decimals, and it goes up to 22.13
  // rather than to the even 22.12.
  EXPECT_EQ(p.CentredText, "22.13");
  EXPECT_EQ(p.SizingText, "22.13");
  EXPECT_EQ(p.Background, TMatrixCellPlan::TBackground::Highlight);

  // A live offer alone: formatted, a trailing blank, and it sizes the column twice.
  view.OfrPriceStr = "23";
  view.OfrSizeStr = "10";
  view.IsOfrPriceHighlighted = true;
  p = plan();
  EXPECT_EQ(p.OfferText, "23.0 ");
  EXPECT_TRUE(p.OfferYellow);
  // One live side is enough to take the indicative away.
  EXPECT_EQ(p.CentredText, "");
  // The price is written twice with two blanks between, which leaves room for a bid and an offer
  // side by side even while one side is empty.
  EXPECT_EQ(p.SizingText, "23.0  23.0");

  // Both live: the longer price sizes, the offer's when equally long.
  view.BidSizeStr = "5";
  view.BidPriceStr = "100";
  p = plan();
  EXPECT_TRUE(p.BidYellow);
  // "100.0" has five characters against four in "23.0", so the bid now sets the width.
  EXPECT_EQ(p.SizingText, "100.0  100.0");

  // The market view gone: the indicative unformatted.
  const std::unique_ptr<TSerializable> gone(&View(11));
  // The pointer above has taken ownership and frees the record when the test ends; here it only
  // leaves the list. It had to be looked up before this call, since View finds records through the
  // list.
  bc.GetSecurityMarketViewDList()->RemoveElem(gone.get());
  p = plan();
  EXPECT_FALSE(p.HasMarketView);
  EXPECT_EQ(p.CentredText, "22.125");
  EXPECT_TRUE(p.Frame);

  // Without an extended record highlighted cells are white; empty cells off the labels keep the
  // grid's colour.
  EXPECT_EQ(PlanMatrixCell(bc, m, 1, 1, group.Description, nullptr).Background,
            TMatrixCellPlan::TBackground::White);
}

TEST(CurveMatrixPaint, FormatIfNumberFormatsOnlyNumbersWithAFormat) {
  // Another exact tie, rounded up: 1.25 becomes 1.3. Text that is not a number, the empty string
  // included, comes back unchanged instead of as a zero.
  EXPECT_EQ(FormatIfNumber("1.25", "0.0"), "1.3");
  EXPECT_EQ(FormatIfNumber("1.25", ""), "1.25");
  EXPECT_EQ(FormatIfNumber("abc", "0.0"), "abc");
  EXPECT_EQ(FormatIfNumber("", "0.0"), "");
}

TEST(CurveMatrixGroups, FamilyCurrencyFixingAndLive) {
  // The name splits at its last blank, so the family may itself hold blanks, and a name of one
  // word is all currency with an empty family.
  EXPECT_EQ(GroupFamily("Swaptions Live EUR"), "Swaptions Live");
  EXPECT_EQ(GroupCurrency("Swaptions Live EUR"), "EUR");
  EXPECT_EQ(GroupFamily("EUR"), "");
  TExtendedInstrumentGroup ext;
  ext.ExcelRange = "[Book1]fix!R1C1:R5C5";
  EXPECT_TRUE(IsFixingGroup(ext));
  EXPECT_TRUE(IsLiveGroup("caps live usd"));
  EXPECT_FALSE(IsLiveGroup("Caps USD"));
}

// ---- Group pages -------------------------------------------------------------------------------

TEST(CurveMatrixPage, NamesAndColours) {
  // The lowest byte is red and the highest blue, the reverse of HTML order: 0x123456 has red 56,
  // green 34 and blue 12.
  EXPECT_EQ(ColorToHtml(0x0000FF), "#FF0000");
  EXPECT_EQ(ColorToHtml(0x123456), "#563412");
  EXPECT_EQ(GroupPageName("Swaptions Live EUR", 7), "Swaptions_Live_EUR.htm");
  // Separators and the tab each become one underscore, and so does the leading dot; the second dot
  // stays. The result therefore cannot climb out of its directory or name a path below it.
  EXPECT_EQ(GroupPageName("../a/b\\c\td", 7), "_._a_b_c_d.htm");
}

// A name longer than a file system takes is cut, and the group id keeps two groups whose long
// names begin alike apart.
TEST(CurveMatrixPage, LongNamesAreCutAndKeptApart) {
  // The whole file name may take 255 bytes, so 251 plus ".htm" just fits. A longer name is cut to
  // make room for "~", the id and the extension: 249 + 2 + 4 = 255 with id 7, and 248 + 3 + 4 with
  // id 12. A pound sign counts as three bytes, so 83 of them fill the 249.
  const std::string longName(300, 'a');
  // clang-format off
  const struct { const char* name; std::string description; uint32_t id; std::string page; } rows[] = {
    {"fits whole",          std::string(251, 'a'),  7,  std::string(251, 'a') + ".htm"},
    {"one byte too many",   std::string(252, 'a'),  7,  std::string(249, 'a') + "~7.htm"},
    {"long",                longName,               7,  std::string(249, 'a') + "~7.htm"},
    {"long, another group", longName,               12, std::string(248, 'a') + "~12.htm"},
    {"pound signs",         std::string(100, '\xA3'), 7, std::string(83, '\xA3') + "~7.htm"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(GroupPageName(row.description, row.id), row.page);
  }
}

TEST(CurveMatrixUpdateLine, ShowsTheDateOrNothingOrUnshownMark) {
  const struct {
    double date;
    const char* group;
    const char* shown;
  } rows[] = {
      {EncodeDateTime({2026, 12, 12, 21, 5, 9, 0}), "Swaptions Fixing EUR",
       "Saturday, December 12, 2026 09:05:09 PM"},
      {0, "Swaptions Fixing EUR", ""},
      {std::numeric_limits<double>::quiet_NaN(), "Swaptions Fixing EUR", "??"},
      {1e10, "Swaptions Fixing EUR", "??"},
      {EncodeDateTime({2026, 12, 12, 21, 5, 9, 0}), "Swaptions Live EUR", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.group) + " " + std::to_string(row.date));
    TExtendedInstrumentGroup ext;
    ext.LastIndicativeUpdate = row.date;
    EXPECT_EQ(MatrixUpdateText(row.group, ext), row.shown);
  }
}

// Security 12 has a one-word label, so it goes to the Others, which widens the page to nine
// columns and brings in the second table.
TEST_F(CurveMatrixTest, APageIsTheMatrixThenTheRestWithoutBordersThenTheUpdateLine) {
  group.Description = "Swaptions Fixed A&B EUR";
  Indicative("1Y 5Y", "22.125");
  Indicative("1Y 3Y", "");
  Security(11, "1Y 5Y");
  Security(12, "A<1>");
  View(11).OfrPriceStr = "23";
  // The size makes the offer live, so the cell shows 23.0 and not the indicative 22.125.
  View(11).OfrSizeStr = "5";
  TExtendedInstrumentGroup ext;
  ext.GroupId = 7;
  ext.HighlightColor = 0x0000FF;
  ext.BidOfferFormatString = "0.0";
  ext.LastIndicativeUpdate = EncodeDateTime({2026, 12, 12, 21, 5, 9, 0});
  const TCurveMatrix m = BuildPeriodMatrix(bc, group);
  const std::string td = "<TD align=\"center\"";
  const std::string hl = " bgcolor=\"#FF0000\"";
  // Builds the markup expected around one cell's content; shaded adds the colour attribute,
  // #FF0000 for the HighlightColor 0x0000FF set above.
  const auto cell = [&](const std::string& content, bool shaded) {
    return td + (shaded ? hl : "") + "><font face=\"Arial\"><b>" + content + "</b></font></TD>";
  };
  const std::string offerOnly =
      "<TABLE width=\"100%\"><TR><TD align=\"left\"><font face=\"Arial\" color=\"Blue\"><b>&nbsp;"
      "</b></font></TD><TD width=\"10%\">&nbsp;</TD><TD align=\"right\"><font face=\"Arial\" "
      "color=\"Red\"><b>23.0</b></font></TD></TR></TABLE>";
  // The padding cells right of the period part are shaded like the rest of their rows. Below, only
  // the label and price cell of an Other are shaded, even though security 12 has no price to show.
  const std::string expected =
      "<TABLE border=\"1\" cellspacing=\"0\">\r\n"
      "<TR>" +
      cell("Period", true) + cell("3Y", true) + cell("5Y", true) + cell("Period", true) +
      cell("&nbsp;", true) + cell("&nbsp;", true) + cell("&nbsp;", true) + cell("&nbsp;", true) +
      cell("&nbsp;", true) +
      "</TR>\r\n"
      "<TR>" +
      cell("1Y", true) + cell("&nbsp;", true) + cell(offerOnly, true) + cell("1Y", true) +
      cell("&nbsp;", true) + cell("&nbsp;", true) + cell("&nbsp;", true) + cell("&nbsp;", true) +
      cell("&nbsp;", true) +
      "</TR>\r\n"
      "<TR>" +
      cell("Period", true) + cell("3Y", true) + cell("5Y", true) + cell("Period", true) +
      cell("&nbsp;", true) + cell("&nbsp;", true) + cell("&nbsp;", true) + cell("&nbsp;", true) +
      cell("&nbsp;", true) +
      "</TR>\r\n"
      "</TABLE><TABLE border=\"0\" cellspacing=\"0\">\r\n"
      "<TR>" +
      cell("&nbsp;", false) + cell("&nbsp;", false) + cell("&nbsp;", false) +
      cell("&nbsp;", false) + cell("&nbsp;", false) + cell("&nbsp;", false) +
      cell("&nbsp;", false) + cell("&nbsp;", false) + cell("&nbsp;", false) +
      "</TR>\r\n"
      "<TR>" +
      cell("&nbsp;", false) + cell("A&lt;1&gt;", true) + cell("&nbsp;", true) +
      cell("&nbsp;", false) + cell("&nbsp;", false) + cell("&nbsp;", false) +
      cell("&nbsp;", false) + cell("&nbsp;", false) + cell("&nbsp;", false) +
      "</TR>\r\n"
      "</TABLE>\r\n"
      "<BR>Saturday, December 12, 2026 09:05:09 PM\r\n";
  EXPECT_EQ(MatrixHtml(bc, m, group.Description, ext), expected);
  // A live group has no update line.
  EXPECT_EQ(MatrixHtml(bc, m, "Swaptions Live EUR", ext).find("<BR>"), std::string::npos);
}

// A record's text is written into a page as the grid shows it: one line, cut, without control
// bytes or bytes Windows-1252 leaves undefined, a mark where anything was left out, and its whole
// text escaped in the title over it.
TEST_F(CurveMatrixTest, APageShowsTextsAsTheGridDoesWithTheWholeTextInTheTitle) {
  std::string page64k;
  while (page64k.size() < 65535) page64k += "64 KiB of text \x01\x81\r\n";
  // The loop adds whole 19-byte pieces and stops at 3450 of them, 65550 bytes, so the last 15 are
  // cut to reach the exact length.
  page64k.resize(65535);
  // clang-format off
  const struct { const char* name; std::string label; std::string price; std::string content; } rows[] = {
    {"markup, whole",       "A<1>",          "2.5",  "A&lt;1&gt;"},
    {"a control byte",      "Rail\x01x",     "2.5",  "<span title=\"Rail\\x01x\">Rail\x85x</span>"},
    {"an undefined byte",   "B\x81",         "2.5",  "<span title=\"B\\x81\">B...</span>"},
    {"two lines",           "C&D\r\nE",      "2.5",  "<span title=\"C&amp;D\\r\\nE\">C&amp;D...</span>"},
    {"a 64 KiB label",      page64k,         "2.5",  ">64 KiB of text ...</span>"},
    {"a 64 KiB price",      "1Y 5Y",         page64k, ">64 KiB of text ...</span>"},
  };
  // clang-format on
  uint32_t id = 20;
  // A byte that cannot be shown in mid-text becomes \x85, the one-byte ellipsis of Windows-1252,
  // but text dropped at the end becomes three dots. The title spells such bytes out, as in \x01
  // written with four plain characters.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A group of its own for each row.
    TInstrumentGroup own;
    own.Description = group.Description;
    // Earlier rows leave their records in the client, and the new group id keeps them off this
    // page. The same number also serves as the security's key.
    own.GroupId = ++id;
    bc.Put(*bc.GetInstrumentGroupDList(), own);
    Indicative("1Y 5Y", row.price, own.GroupId);
    TSecurityDefinition def;
    def.SecurityId = id;
    def.InstrumentGroupId = own.GroupId;
    def.BoardLabel = row.label;
    bc.Put(*bc.GetSecurityDefinitionDList(), def);
    TExtendedInstrumentGroup ext;
    ext.GroupId = own.GroupId;
    const std::string page = MatrixHtml(bc, BuildPeriodMatrix(bc, own), own.Description, ext);
    // Only the start of the page is printed on failure, as a faulty one could hold the whole 64
    // KiB text.
    EXPECT_NE(page.find(row.content), std::string::npos) << page.substr(0, 2000);
    // A title holds at most a tooltip's characters, escaped.
    EXPECT_LT(page.size(), 6u * kMaxToolTipChars);
    std::string bytes = page;
    // The page's own line ends are taken out first, as they are the only control bytes allowed. A
    // lone CR or LF stays behind and fails the check below.
    for (size_t at; (at = bytes.find("\r\n")) != std::string::npos;) bytes.erase(at, 2);
    for (const char c : bytes) {
      // Plain char may be signed, which would make \x85 negative and fail the comparison with
      // 0x20.
      const auto b = static_cast<unsigned char>(c);
      EXPECT_TRUE(b >= 0x20 && b != 0x7F && b != 0x81 && b != 0x8D && b != 0x8F && b != 0x90 &&
                  b != 0x9D)
          << "byte " << static_cast<int>(b);
    }
  }
}

}  // namespace
