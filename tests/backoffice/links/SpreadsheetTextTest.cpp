// The text side of the spreadsheet link and the indicative import: ranges, references, rows,
// prices and the import's layouts.
#include <gtest/gtest.h>

#include "backoffice/links/IndicativeImport.h"
#include "backoffice/links/SpreadsheetLink.h"

namespace {

// The size is last less first plus one on each axis, so r2c1:r6c3 gives 6 - 2 + 1 = 5 rows and 3
// columns. Text that is not two complete corners, or whose number is too large, answers -1 for
// both. A reversed range is still computed: 1 - 5 + 1 = -3 rows with 5 columns.
TEST(SpreadsheetText, RangeItemGivesRowsAndColumns) {
  // clang-format off
  const struct { const char* item; int64_t rows; int64_t columns; } rows[] = {
    {"R1C1:R20C5",  20,  5},
    {"r2c1:r6c3",    5,  3},
    {"R1C1",        -1, -1},
    {"R5C1:R1C5",   -3,  5},   // reversed: the link refuses it
    {"Prices",      -1, -1},
    {"",            -1, -1},
    {"R1C1:C5",     -1, -1},
    {"RxC1:R2C2",   -1, -1},
    {"R1C1:R99999999999C3", -1, -1},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.item);
    const TRangeSize size = ParseRangeItem(row.item);
    EXPECT_EQ(size.Rows, row.rows);
    EXPECT_EQ(size.Columns, row.columns);
  }
}

// Column letters count in base 26 with A as 1: BI is 2 * 26 + 9 = 61 and XFD is 24 * 676 + 6 * 26
// + 4 = 16384, the last column taken. XFE and row 1048577 lie outside the sheet and give an empty
// string, as does a reference lacking its letters or its row. Dollar signs and small letters are
// accepted.
TEST(SpreadsheetText, ReferencesConvertToRowAndColumnNumbers) {
  // clang-format off
  const struct { const char* a1; const char* r1c1; } cells[] = {
    {"$BI$18", "R18C61"}, {"AA1", "R1C27"}, {"c6", "R6C3"}, {"Z9", "R9C26"},
    {"XFD1", "R1C16384"}, {"6", ""}, {"C", ""}, {"C6x", ""}, {"ABCD1", ""}, {"A0", ""},
    {"A1048577", ""}, {"XFE1", ""},
  };
  // A single cell becomes a range with that cell as both corners. A range with one bad corner
  // converts to nothing, not to half a range.
  const struct { const char* a1; const char* r1c1; } ranges[] = {
    {"C6:BI18", "R6C3:R18C61"}, {"B2", "R2C2:R2C2"}, {"C6:", ""}, {"6:C6", ""},
  };
  // clang-format on
  for (const auto& row : cells) {
    SCOPED_TRACE(row.a1);
    EXPECT_EQ(A1ToR1C1(row.a1), row.r1c1);
  }
  for (const auto& row : ranges) {
    SCOPED_TRACE(row.a1);
    EXPECT_EQ(RangeToR1C1(row.a1), row.r1c1);
  }
  // With an exclamation mark the source names its own sheet and the cells are converted; without
  // one the whole text is a range name, asked for under the topic XInterface.
  EXPECT_EQ(IndicativeSource("EURfix!C6:BI18").Topic, "EURfix");
  EXPECT_EQ(IndicativeSource("EURfix!C6:BI18").Item, "R6C3:R18C61");
  EXPECT_EQ(IndicativeSource("UsdSwaps").Topic, "XInterface");
  EXPECT_EQ(IndicativeSource("UsdSwaps").Item, "UsdSwaps");
}

// An empty cell is valid both as price and as size. The star is allowed only behind a price, and
// signs, exponents and decimal commas are refused.
TEST(SpreadsheetText, PricesAndSizesAsTheSheetMayHoldThem) {
  // clang-format off
  const struct { const char* text; bool price; bool size; } rows[] = {
    {"101.5",   true,  true},
    {" 101.5 ", true,  true},
    {"101.5*",  true,  false},
    {"",        true,  true},
    {"-1",      false, false},
    {"+1",      false, false},
    {"1E2",     false, false},
    {"1e2",     false, false},
    {"abc",     false, false},
    {"*",       false, false},
    {"1,5",     false, false},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ValidLinkPrice(row.text), row.price);
    EXPECT_EQ(ValidLinkSize(row.text), row.size);
  }
  // Only 10 and 5 have a counterpart; another amount answers an empty string.
  EXPECT_EQ(SwappedAmount("10"), "5");
  EXPECT_EQ(SwappedAmount("5"), "10");
  EXPECT_EQ(SwappedAmount("25"), "");
}

TEST(SpreadsheetText, LinkRowsFillTheLayoutsColumns) {
  const std::string text = "ACME\t100\t5\t101\t7\r\nBETA\t99\r\n";
  // The number of rows comes from the caller, not from the text: two lines asked for as three rows
  // leave the last one blank.
  const auto five = ParseLinkRows(text, 3, 5);
  ASSERT_EQ(five.size(), 3u);
  EXPECT_EQ(five[0], (TLinkRow{"ACME", "100", "5", "101", "7"}));
  EXPECT_EQ(five[1], (TLinkRow{"BETA", "99", "", "", ""}));
  EXPECT_EQ(five[2], (TLinkRow{}));
  // Three columns carry no sizes, so the third cell, 101, moves to the fourth field and both sizes
  // stay empty. Cells beyond the layout's width are dropped.
  const auto three = ParseLinkRows("ACME\t100\t101\tjunk\r\n", 1, 3);
  EXPECT_EQ(three[0], (TLinkRow{"ACME", "100", "", "101", ""}));
  // This is the row count that ParseRangeItem gives for the reversed range R5C1:R1C5.
  EXPECT_TRUE(ParseLinkRows(text, -3, 5).empty());
}

TEST(SpreadsheetText, BlockRowsEndAtAnyLineBreakAndArePadded) {
  const TTextGrid grid = SplitBlock("a\tb\t\r\nc\rd\te\tf\n");
  ASSERT_EQ(grid.size(), 3u);
  EXPECT_EQ(grid[0], (std::vector<std::string>{"a", "b", ""}));
  EXPECT_EQ(grid[1], (std::vector<std::string>{"c", "", ""}));
  EXPECT_EQ(grid[2], (std::vector<std::string>{"d", "e", "f"}));
  // Each line break makes a row of at least one cell, so this block is just over the limit.
  EXPECT_THROW(SplitBlock(std::string(kMaxIndicativeBlockCells + 1, '\n')), EIndicativeBlock);
}

TEST(SpreadsheetText, EachLayoutLabelsItsValues) {
  // Tenor rows: a label row, its values four rows below, titles through the year chain.
  const TTextGrid tenor = SplitBlock(
      "\t2 YEAR\t5 YR\n10 YEAR\t\t\n\t\t\n\t\t\n\t\t\n\t3.1\t0.00\n3 MONTH\t\t\nx\t\t\n\t\t\n\t\t\n"
      "\t1.5\t1.75\n");
  // The label rows are 1 and 6, with their values in rows 5 and 10; the x in row 7 is therefore no
  // label. Cells come column by column: 10Y 2Y, 3M 2Y, 10Y 5Y, 3M 5Y.
  const TIndicativeTable tenorTable = IndicativeTable(TIndicativeLayout::TenorRows, tenor);
  ASSERT_EQ(tenorTable.Cells.size(), 4u);
  EXPECT_EQ(tenorTable.Cells[0].Label, "10Y 2Y");
  EXPECT_EQ(tenorTable.Cells[0].Value, "3.1");
  EXPECT_EQ(tenorTable.Cells[1].Label, "3M 2Y");
  EXPECT_EQ(tenorTable.Cells[2].Label, "10Y 5Y");
  // The sheet's 0.00 counts as no value and comes out empty, as the 0 in the matrix below does.
  EXPECT_EQ(tenorTable.Cells[2].Value, "");
  EXPECT_EQ(tenorTable.Cells[3].Value, "1.75");

  // Matrix: titles through the matrix chain, column by column.
  const TIndicativeTable matrix = IndicativeTable(
      TIndicativeLayout::Matrix, SplitBlock("\t10 YEAR\t2 Yr\n1 MONTH\t20.5\t0\n1 year\t19\t18\n"));
  ASSERT_EQ(matrix.Cells.size(), 4u);
  EXPECT_EQ(matrix.Cells[0].Label, "1M 10Y");
  EXPECT_EQ(matrix.Cells[1].Label, "1Y 10Y");
  EXPECT_EQ(matrix.Cells[2].Label, "1M 2Y");
  EXPECT_EQ(matrix.Cells[2].Value, "");
}

// Each block is too small or too large for its layout. In the row of missing tenor values the
// label stands in row 1, so its values would be in row 5, but the grid ends at row 2.
TEST(SpreadsheetText, ABlockItsLayoutCannotReadIsRefused) {
  // clang-format off
  const struct { const char* name; TIndicativeLayout layout; std::string block; } rows[] = {
    {"#REF! as tenors",      TIndicativeLayout::TenorRows, "#REF!"},
    {"#REF! as fixings",     TIndicativeLayout::Fixing,    "#REF!"},
    {"#REF! as a matrix",    TIndicativeLayout::Matrix,    "#REF!"},
    {"tenor values missing", TIndicativeLayout::TenorRows, "\t2Y\n10 YEAR\t\n\t\n"},
    {"ten fixing rows",      TIndicativeLayout::Fixing,    "a\tb\n\n\n\n\n\n\n\n\n\n"},
    {"one matrix column",    TIndicativeLayout::Matrix,    "x\n1M\n2M\n"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_THROW(IndicativeTable(row.layout, SplitBlock(row.block)), EIndicativeBlock);
  }
  // The EURfix range alone does not make a block a fixing: for the swaption group it is read as a
  // matrix. The next check spells the topic in another case and still gets the fixing layout.
  EXPECT_EQ(ChooseIndicativeLayout("EUR Swaption vols", "EURfix!C6:BI18"),
            TIndicativeLayout::Matrix);
  EXPECT_EQ(ChooseIndicativeLayout("EUR fixings", "eurFIX!C6:BI18"), TIndicativeLayout::Fixing);
  EXPECT_EQ(ChooseIndicativeLayout("USD swaps", "UsdSwaps"), TIndicativeLayout::TenorRows);
}

}  // namespace
