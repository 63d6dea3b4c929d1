// The trader grid without a screen: block widths, the collection of a tab's groups, the block
// layout, the texts and style codes of cells, and the index behind FindMyOrder against the scan
// it stands for.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "tests/broker/BrokerTestClient.h"
#include "trader/traderwindow/TraderGrid.h"

namespace {

// ---- Block width -------------------------------------------------------------------------------

TEST(TraderGrid, BlockWidthAndColumnsFollowTheThreeSwitches) {
  // clang-format off
  const struct { bool market, blotter, amounts; int width; std::vector<TGridCellKind> columns; } rows[] = {
    {false, false, false,  1, {ckName}},
    {false, false, true,   1, {ckName}},
    {true,  false, false,  3, {ckName, ckMktBidPrc, ckMktOfrPrc}},
    {true,  false, true,   5, {ckName, ckMktBidAmt, ckMktBidPrc, ckMktOfrPrc, ckMktOfrAmt}},
    {false, true,  false,  5, {ckName, ckBltBidCancel, ckBltBidPrc, ckBltOfrPrc, ckBltOfrCancel}},
    {false, true,  true,   7, {ckName, ckBltBidAmt, ckBltBidCancel, ckBltBidPrc, ckBltOfrPrc,
                               ckBltOfrCancel, ckBltOfrAmt}},
    {true,  true,  false,  7, {ckName, ckMktBidPrc, ckMktOfrPrc, ckBltBidCancel, ckBltBidPrc,
                               ckBltOfrPrc, ckBltOfrCancel}},
    {true,  true,  true,  11, {ckName, ckMktBidAmt, ckMktBidPrc, ckMktOfrPrc, ckMktOfrAmt,
                               ckBltBidAmt, ckBltBidCancel, ckBltBidPrc, ckBltOfrPrc,
                               ckBltOfrCancel, ckBltOfrAmt}},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.market << row.blotter << row.amounts);
    TClientTabSettings tab;
    tab.ShowMarket = row.market;
    tab.ShowBlotter = row.blotter;
    tab.ShowAmounts = row.amounts;
    // The name takes one column, the market two or, with amounts, four, and the blotter four or
    // six, as its two cancel squares do not depend on the amounts. All three switches give 1 + 4 +
    // 6 = 11; amounts alone add nothing to the name.
    EXPECT_EQ(BlockWidth(tab), row.width);
    EXPECT_EQ(BlockColumns(tab), row.columns);
  }
}

// ---- Layout ------------------------------------------------------------------------------------

// The layout as rows of its blocks' first column: "." empty, "h" header, "+3"/"-3" a collapsed
// or expanded group row, "s12" a security row; blocks joined by "|".
std::vector<std::string> Picture(const TGridLayout& layout) {
  std::vector<std::string> rows;
  for (int row = 0; row < layout.RowCount; ++row) {
    std::string line;
    // Steps from the first column of one block to that of the next, so a security that takes
    // eleven cells is drawn once. What the other columns hold is checked in a test of its own.
    for (int start = 0; start < layout.ColCount; start += layout.BlockWidth) {
      if (start > 0) line += "|";
      const TGridCellDescriptor& d = layout.At(start, row);
      switch (d.RowKind) {
        case rkHeader:
          line += "h";
          break;
        case rkGroup:
          // The sign can be read here because this is the first column of the block. The other
          // cells of a group row do not carry the expanded flag.
          line += (d.Expanded ? "-" : "+") + std::to_string(d.GroupId);
          break;
        case rkSecurity:
          line += "s" + std::to_string(d.SecurityId);
          break;
        default:
          line += ".";
      }
    }
    rows.push_back(line);
  }
  return rows;
}

// The four flags go into the tab's settings in the order they stand here. The number of window
// rows is the height a block may fill before the next one begins to its right.
struct TLayoutCase {
  const char* name;
  bool blank, startOnTop, headers, showEmpty;
  std::vector<TGridGroupRows> groups;
  int windowRows;
  std::vector<std::string> picture;
};

TEST(TraderGrid, LayoutFillsBlocksTopToBottomThenToTheRight) {
  // The three values are the tab's entry, the group's number and its securities. The sign of the
  // entry decides: -1 is group 1 expanded, 2 is group 2 collapsed. Group 2 has security 21, which
  // must not turn up in any picture.
  const TGridGroupRows open1{-1, 1, {11, 12, 13}};
  const TGridGroupRows closed2{2, 2, {21}};
  const TGridGroupRows open3{-3, 3, {31}};
  const TGridGroupRows empty4{-4, 4, {}};
  // clang-format off
  const TLayoutCase cases[] = {
    {"plain, one block trimmed to its rows", false, false, false, false, {open1, closed2}, 8,
     {"-1", "s11", "s12", "s13", "+2"}},
    {"a full block goes on to the right", false, false, false, false, {open1, closed2, open3}, 3,
     {"-1|s13|s31", "s11|+2|.", "s12|-3|."}},
    {"collapsed: its group row only", false, false, false, false, {closed2}, 5,
     {"+2"}},
    {"without ShowEmpty an empty group is left out", false, false, false, false,
     {empty4, closed2}, 5, {"+2"}},
    {"with ShowEmpty it shows its group row", false, false, false, true,
     {empty4, closed2}, 5, {"-4", "+2"}},
    {"a blank row between groups", true, false, false, false, {closed2, open3}, 8,
     {"+2", ".", "-3", "s31"}},
    {"no blank where a group begins a block", true, false, false, false, {open3, closed2}, 2,
     {"-3|+2", "s31|."}},
    {"StartOnTop begins each group in a new block", false, true, false, false,
     {closed2, open3, open1}, 4, {"+2|-3|-1", ".|s31|s11", ".|.|s12", ".|.|s13"}},
    {"headers head every block", false, false, true, false, {open1, closed2}, 4,
     {"h|h|h", "h|h|h", "-1|s12|+2", "s11|s13|."}},
    {"headers need three rows however small the window", false, false, true, false,
     {closed2, open3}, 1, {"h|h|h", "h|h|h", "+2|-3|s31"}},
    {"without headers one row is the least", false, false, false, false, {closed2, open3}, 0,
     {"+2|-3|s31"}},
  };
  // clang-format on
  for (const TLayoutCase& c : cases) {
    SCOPED_TRACE(c.name);
    TClientTabSettings tab;
    tab.BlankBetweenGroups = c.blank;
    tab.StartOnTop = c.startOnTop;
    tab.ShowHeaders = c.headers;
    tab.ShowEmpty = c.showEmpty;
    const TGridLayout layout = LayoutGrid(tab, c.groups, c.windowRows);
    EXPECT_EQ(Picture(layout), c.picture);
    // The cells form a full rectangle: the places below a short block have a descriptor too, an
    // empty one, so a lookup at any row and column within the counts is valid.
    EXPECT_EQ(layout.Cells.size(), static_cast<size_t>(layout.ColCount * layout.RowCount));
  }
}

TEST(TraderGrid, LayoutRowsCarryTheirCellsAndTheOffButton) {
  TClientTabSettings tab;
  tab.ShowMarket = tab.ShowBlotter = tab.ShowAmounts = tab.ShowHeaders = true;
  tab.SelectedSecID = 22;
  // Four window rows less two of headers leave two for each block. The group row and security 21
  // fill the first block, and 22 goes to the second, which starts at column 11.
  const TGridLayout layout = LayoutGrid(tab, {{-2, 2, {21, 22}}}, 4);
  ASSERT_EQ(layout.BlockWidth, 11);
  ASSERT_EQ(layout.ColCount, 22);
  const std::vector<TGridCellKind> columns = BlockColumns(tab);
  for (int col = 0; col < 11; ++col) {
    SCOPED_TRACE(col);
    // Both header rows are the same in each block. Row 0 of the first block and row 1 of the
    // second are taken here, so that the two rows and the two blocks are both covered.
    EXPECT_EQ(layout.At(col, 0), (TGridCellDescriptor{0, 0, rkHeader, columns[col]}));
    EXPECT_EQ(layout.At(col + 11, 1), (TGridCellDescriptor{0, 0, rkHeader, columns[col]}));
    const TGridCellDescriptor group = layout.At(col, 2);
    EXPECT_EQ(group.RowKind, rkGroup);
    EXPECT_EQ(group.GroupId, 2u);
    // Outside the name column the cells of a group row share one kind, whatever column they stand
    // in. Code that handles a market amount therefore has to look at the row's kind first.
    EXPECT_EQ(group.CellKind, col == 0 ? ckName : ckMktBidAmt);
    EXPECT_EQ(group.Expanded, col == 0);
    // The "Off" button is the last cell of the block, column 10 of 11.
    EXPECT_EQ(group.IsOffCell, col == 10);
    EXPECT_EQ(layout.At(col, 3), (TGridCellDescriptor{0, 21, rkSecurity, columns[col]}));
    EXPECT_EQ(layout.At(col + 11, 2), (TGridCellDescriptor{0, 22, rkSecurity, columns[col]}));
  }
  // The selected security is found in the second block.
  EXPECT_EQ(layout.Selected, (TGridCellPos{11, 2}));
  // The own offer's price is the ninth column of a block, index 8, so in the second block it is 11
  // + 8 = 19.
  EXPECT_EQ(layout.FindSecurityCell(22, ckBltOfrPrc), (TGridCellPos{19, 2}));
  // A security that is not in the layout gives a position that is not valid. Callers have to test
  // it before they use the row or column.
  EXPECT_FALSE(layout.FindSecurityRow(99).Valid());

  // With one column the group's name cell is its "Off" button too.
  TClientTabSettings narrow;
  // The group has no securities and would be left out without this setting, and then there would
  // be no cell to look at.
  narrow.ShowEmpty = true;
  const TGridLayout one = LayoutGrid(narrow, {{2, 2, {}}}, 3);
  EXPECT_TRUE(one.At(0, 0).IsOffCell);
  EXPECT_EQ(one.At(0, 0).CellKind, ckName);
}

// ---- Collection --------------------------------------------------------------------------------

class GridLists : public ::testing::Test {
 protected:
  void SetUp() override {
    Group(1, "Majors");
    Group(2, "Minors");
    Security(11, 1, "5Y 11", "5Y");
    // The term is a single letter on purpose; the first row of the test below depends on where it
    // is sorted.
    Security(12, 1, "A 12", "A");  // a one-letter term
    Security(13, 1, "B2 13", "B2");
    Security(21, 2, "7Y 21", "7Y");
    // The only order in the lists: a live bid on security 21 for account 7. The rows with filter 2
    // rest on it.
    c_.Put(*c_.GetOrderDList(), *LiveOrder(500, 21, true, 7));
  }
  void Group(uint32_t id, const std::string& description) {
    TInstrumentGroup group;
    group.GroupId = id;
    group.Description = description;
    c_.Put(*c_.GetInstrumentGroupDList(), group);
  }
  void Security(uint32_t id, uint32_t group, const std::string& board, const std::string& term) {
    auto def = Definition(id, board, 0, group);
    def->Term = term;
    c_.Put(*c_.GetSecurityDefinitionDList(), *def);
    // Each security gets a market view with blank prices, so that its group, its term and the
    // filter alone decide whether it is collected.
    c_.Put(*c_.GetSecurityMarketViewDList(), *MarketView(id, "", ""));
  }
  TTestBrokerClient c_;
};

TEST_F(GridLists, GroupsAreCollectedInEntryOrderPassingOverBadEntries) {
  // clang-format off
  const struct { const char* name; std::string groups; std::string terms; int filter;
                 uint32_t account; std::vector<std::vector<uint32_t>> securities;
                 std::string error; } rows[] = {
    {"sorted by term, a one-letter term behind its '_'", "-1,2", "", 0, 7,
     {{11, 13, 12}, {21}}, ""},
    {"a group that does not exist is passed over", "-9,2", "", 0, 7, {{21}}, ""},
    {"a group named twice is collected for each entry", "2,-1,-2", "", 0, 7,
     {{21}, {11, 13, 12}, {21}}, ""},
    {"terms", "-1", "5Y,B2", 0, 7, {{11, 13}}, ""},
    {"filter 2 with the account's order", "-1,-2", "", 2, 7, {{}, {21}}, ""},
    {"filter 2 without an account shows nothing", "-1,-2", "", 2, 0, {{}, {}}, ""},
    {"a bad entry spoils only itself", "-2,x,-1", "", 0, 7, {{21}, {11, 13, 12}},
     "'x' is not a valid integer value"},
    {"an empty entry is a bad one", "2,,1", "", 0, 7, {{21}, {11, 13, 12}},
     "'' is not a valid integer value"},
    {"a formula and numbers beyond 32 bits", "=IF(,-0,nan,4294967296,2", "", 0, 7, {{21}},
     "'=IF(', 'nan', '4294967296' are not valid integer values"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TClientTabSettings tab;
    tab.GroupIDString = row.groups;
    tab.Terms = row.terms;
    tab.Filter = row.filter;
    // The expected orders within a group rely on this sort key.
    tab.Order1 = "Term";
    const TGridGroups groups = CollectGridGroups(c_, tab, row.account);
    std::vector<std::vector<uint32_t>> securities;
    // A group whose securities are all filtered out stays in the result with an empty list.
    // Whether it gets a row is decided later by the layout and its ShowEmpty setting.
    for (const TGridGroupRows& g : groups.Groups) securities.push_back(g.SecurityIds);
    EXPECT_EQ(securities, row.securities);
    // One bad entry gives a message in the singular, several are joined into one in the plural.
    // The good entries are collected in either case, so an error does not mean an empty result.
    EXPECT_EQ(groups.Error, row.error);
  }
}

// ---- Texts and styles --------------------------------------------------------------------------

TEST(TraderGrid, CellTextsMarkSizesThatAreNotTheDefaultAmount) {
  TInstrumentGroup group;
  group.Description = "Majors";
  TSecurityDefinition def;
  def.BoardLabel = "5Y ITRAXX";
  def.DefaultAmount = "";  // read as "10", never written
  TSecurityMarketView live;
  // The bid's size of 10 equals the default amount and the offer's 25 does not, so only the offer
  // is to be marked.
  live.BidPriceStr = "99.5";
  live.BidSizeStr = "10";
  live.OfrPriceStr = "100.5";
  live.OfrSizeStr = "25";
  TSecurityMarketView quiet;
  // A price of blanks counts as no price. The bid then falls back to the last bid, 98, and only
  // without that to the last trade, 97. No last offer is set here, so the offer goes straight to
  // 97.
  quiet.BidPriceStr = " ";
  quiet.LastBidPrice = "98";
  quiet.LastTradePrice = "97";
  TSecurityMarketView traded;
  traded.LastTradePrice = "97";
  TOrder bid;
  bid.IsLive = true;
  bid.OrderPrice = "99.25";
  bid.OrderCurrentAmount = "10";
  TOrder offer;
  offer.IsLive = true;
  offer.OrderPrice = "101";
  offer.OrderCurrentAmount = "5";
  // Holds pointers to the records above and no copies. The changes made to them after the table
  // are therefore seen through the same object.
  const TCellRecords full{&group, &def, &live, &bid, &offer};
  // clang-format off
  const struct { const char* name; TGridCellDescriptor d; int row; TCellRecords records;
                 const char* text; } rows[] = {
    {"header row 0 over the market",  {0, 0, rkHeader, ckMktBidPrc},   0, {}, "Market"},
    {"header row 0 over the blotter", {0, 0, rkHeader, ckBltBidPrc},   0, {}, "Blotter"},
    {"header row 0 elsewhere",        {0, 0, rkHeader, ckName},        0, {}, ""},
    {"header name",                   {0, 0, rkHeader, ckName},        1, {}, "Asset Name"},
    {"header amount",                 {0, 0, rkHeader, ckBltOfrAmt},   1, {}, "Amt"},
    {"header bid",                    {0, 0, rkHeader, ckBltBidPrc},   1, {}, "Bid"},
    {"header offer",                  {0, 0, rkHeader, ckMktOfrPrc},   1, {}, "Offer"},
    {"header cancel square",          {0, 0, rkHeader, ckBltBidCancel},1, {}, ""},
    {"expanded group",                {1, 0, rkGroup, ckName, true},   4, full, "- Majors"},
    {"collapsed group",               {1, 0, rkGroup, ckName},         4, full, "+ Majors"},
    {"group's other cells",           {1, 0, rkGroup, ckMktBidAmt},    4, full, ""},
    {"group gone",                    {1, 0, rkGroup, ckName},         4, {}, ""},
    {"name",                          {0, 5, rkSecurity, ckName},      4, full, "5Y ITRAXX"},
    {"bid of the default size",       {0, 5, rkSecurity, ckMktBidPrc}, 4, full, "99.5"},
    {"offer of another size",         {0, 5, rkSecurity, ckMktOfrPrc}, 4, full, "100.5 *"},
    {"bid size",                      {0, 5, rkSecurity, ckMktBidAmt}, 4, full, "10"},
    {"offer size",                    {0, 5, rkSecurity, ckMktOfrAmt}, 4, full, "25"},
    {"no bid: the last bid, unmarked",{0, 5, rkSecurity, ckMktBidPrc}, 4, {&group, &def, &quiet}, "98"},
    {"no offer: the last trade",      {0, 5, rkSecurity, ckMktOfrPrc}, 4, {&group, &def, &quiet}, "97"},
    {"no last bid: the last trade",   {0, 5, rkSecurity, ckMktBidPrc}, 4, {&group, &def, &traded}, "97"},
    {"no market view",                {0, 5, rkSecurity, ckMktBidPrc}, 4, {&group, &def}, ""},
    {"own bid of the default size",   {0, 5, rkSecurity, ckBltBidPrc}, 4, full, "99.25"},
    {"own offer of another size",     {0, 5, rkSecurity, ckBltOfrPrc}, 4, full, "101*"},
    {"own offer's amount",            {0, 5, rkSecurity, ckBltOfrAmt}, 4, full, "5"},
    {"no own bid",                    {0, 5, rkSecurity, ckBltBidAmt}, 4, {&group, &def, &live}, ""},
    {"cancel square",                 {0, 5, rkSecurity, ckBltBidCancel}, 4, full, ""},
    {"empty cell",                    {},                              4, full, ""},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CellText(row.d, row.row, row.records), row.text);
  }
  // Drawing many cells has not filled in the default amount. An empty one is only read as "10";
  // storing it would change the definition.
  EXPECT_EQ(def.DefaultAmount, "");
  EXPECT_EQ(EffectiveDefaultAmount(def), "10");

  // A bid whose size is not the default amount, and a security with its own default amount.
  live.BidSizeStr = "20";
  // The star stands on the outer side of the market prices: before the bid, after the offer, with
  // a blank between. On own orders it follows the price directly, for bids too.
  EXPECT_EQ(CellText({0, 5, rkSecurity, ckMktBidPrc}, 4, full), "* 99.5");
  def.DefaultAmount = "5";
  // With a default amount of 5 the marks swap: the own offer of 5 loses its star and the own bid
  // of 10 gains one.
  EXPECT_EQ(CellText({0, 5, rkSecurity, ckBltOfrPrc}, 4, full), "101");
  EXPECT_EQ(CellText({0, 5, rkSecurity, ckBltBidPrc}, 4, full), "99.25*");
}

TEST(TraderGrid, StyleCodesNameTheLookOfEachCell) {
  // The bid has price and size, the offer a price but only a blank for its size. Such an offer is
  // styled as old although its price is there.
  const auto quote = [](TSecurityMarketView& v) {
    v.BidPriceStr = "99";
    v.BidSizeStr = "10";
    v.OfrPriceStr = "100";
    v.OfrSizeStr = " ";
  };
  TSecurityMarketView view;
  quote(view);
  TSecurityMarketView flashing;
  quote(flashing);
  flashing.IsBidFlashing = true;
  // Set on the offer that has no size, so its row also shows that the highlight wins over the old
  // look.
  flashing.IsOfrPriceHighlighted = true;
  TOrder live;
  live.IsLive = true;
  // Left as constructed and so not live. It stands in the offer's place of the first set of
  // records and gives the old look there.
  TOrder cancelled;
  const TCellRecords plain{nullptr, nullptr, &view, &live, &cancelled};
  // No own bid and a live own offer. The blotter cells look at the orders alone, so the flashing
  // market of the same records does not touch them.
  const TCellRecords busy{nullptr, nullptr, &flashing, nullptr, &live};
  // clang-format off
  const struct { const char* name; TGridCellDescriptor d; TCellRecords records; const char* code;
                 bool plain; } rows[] = {
    {"header keeps the grid's",   {0, 0, rkHeader, ckName},          plain, "",     true},
    {"empty cell",                {},                                plain, "",     true},
    {"group row",                 {1, 0, rkGroup, ckMktBidAmt},      plain, "G",    true},
    {"name",                      {0, 5, rkSecurity, ckName},        plain, "IN",   true},
    {"bid amount, live",          {0, 5, rkSecurity, ckMktBidAmt},   plain, "IMAD", true},
    {"bid price, live",           {0, 5, rkSecurity, ckMktBidPrc},   plain, "IMPD", true},
    {"offer without size: old",   {0, 5, rkSecurity, ckMktOfrPrc},   plain, "IMPO", true},
    {"offer amount, old",         {0, 5, rkSecurity, ckMktOfrAmt},   plain, "IMAO", true},
    {"bid flashing: traded",      {0, 5, rkSecurity, ckMktBidPrc},   busy,  "IMPT", false},
    {"bid amount flashing",       {0, 5, rkSecurity, ckMktBidAmt},   busy,  "IMAT", false},
    {"offer highlighted: new",    {0, 5, rkSecurity, ckMktOfrPrc},   busy,  "IMPN", false},
    {"no market view: old",       {0, 5, rkSecurity, ckMktBidPrc},   {},    "IMPO", true},
    {"own bid live",              {0, 5, rkSecurity, ckBltBidPrc},   plain, "IBPD", true},
    {"own bid amount live",       {0, 5, rkSecurity, ckBltBidAmt},   plain, "IBAD", true},
    {"own bid's cancel square",   {0, 5, rkSecurity, ckBltBidCancel},plain, "IBPD", true},
    {"own offer cancelled",       {0, 5, rkSecurity, ckBltOfrPrc},   plain, "IBPO", true},
    {"own offer's square, none",  {0, 5, rkSecurity, ckBltOfrCancel},busy,  "IBPD", true},
    {"own offer amount, none",    {0, 5, rkSecurity, ckBltOfrAmt},   {},    "IBAO", true},
  };
  // clang-format on
  TClientTabSettings tab;
  tab.FontTrdMktPrc = "Arial,10,0,0,1,255,16777215";
  tab.FontGrpName = "group";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string code = StyleCode(row.d, row.records);
    EXPECT_EQ(code, row.code);
    // Only the flashing and highlighted looks, those ending in "T" or "N", are not plain.
    EXPECT_EQ(StyleIsPlain(code), row.plain);
  }
  // Stops the test on null, since the next line reads through the pointer.
  ASSERT_NE(FontStringOfStyle(tab, "IMPT"), nullptr);
  EXPECT_EQ(*FontStringOfStyle(tab, "IMPT"), tab.FontTrdMktPrc);
  EXPECT_EQ(*FontStringOfStyle(tab, "G"), "group");
  // The empty code, which headers and empty cells have, and an unknown one both give null. A
  // caller has to be ready for that and keep the grid's own font.
  EXPECT_EQ(FontStringOfStyle(tab, ""), nullptr);
  EXPECT_EQ(FontStringOfStyle(tab, "IMPX"), nullptr);
}

// ---- The order index ---------------------------------------------------------------------------

// Random order lists changed every way a list changes: additions, deletions, cancels that tell
// nobody, key searches that sort the list in place. The index answers what the scan answers.
TEST(TraderGrid, TheOrderIndexAnswersWhatTheBackwardScanAnswers) {
  TTestBrokerClient c;
  c.LogOn();
  TOrderClientDList& orders = *c.GetOrderDList();
  TMyOrderIndex index(orders);
  // The seed is fixed, so a failing step comes up again when the same build is run again.
  std::mt19937 random(7);
  const auto pick = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
  // Keys in no order, so that a key search reorders the list.
  std::vector<uint32_t> keys(1000);
  // The keys are 1 to 1000, each once, in shuffled order. A step uses one at most, so 400 steps
  // cannot run out of them and no two orders share a key.
  std::iota(keys.begin(), keys.end(), 1u);
  std::shuffle(keys.begin(), keys.end(), random);
  size_t used = 0;
  for (int step = 0; step < 400; ++step) {
    switch (pick(7)) {
      case 0:
      case 1: {
        auto order = LiveOrder(keys[used++], 1 + pick(3), pick(2) == 0, pick(3));
        // One order in four arrives already not live, so the index also has to cope with additions
        // that must not be found.
        order->IsLive = pick(4) != 0;
        c.Added(*order);
        break;
      }
      case 2:
        if (orders.Count() > 0) c.Deleted(*orders.Items(static_cast<int>(pick(orders.Count()))));
        break;
      case 3:
        if (orders.Count() > 0) {
          // An update that moves the order to another side, security or account.
          auto moved = orders.Item(static_cast<int>(pick(orders.Count())))->Clone();
          auto& order = static_cast<TOrder&>(*moved);
          order.SecurityId = 1 + pick(3);
          order.IsBid = pick(2) == 0;
          order.OnBehalfOfAccountId = pick(3);
          c.Updated(order);
        }
        break;
      case 4:
        // A cancel marks the order without a notice.
        if (orders.Count() > 0) orders.Item(static_cast<int>(pick(orders.Count())))->IsLive = false;
        break;
      case 5:
        // An order appended without a notice, as a download appends: the list leaves key order.
        if (pick(4) == 0) c.Put(orders, *LiveOrder(keys[used++], 1 + pick(3), pick(2) == 0, 1));
        break;
      default:
        // Drawn from 0 to 999, so the search may also miss. It is made for its side effect, the
        // new order of the list, and its result is not used.
        orders.FindByKey(pick(1000));
    }
    // Security 0 is never given to an order and must come out as none. Together with securities 1
    // to 3, three accounts and two sides that is 24 questions after each step.
    for (uint32_t security = 0; security <= 3; ++security) {
      for (uint32_t account = 0; account <= 2; ++account) {
        for (bool isBid : {true, false}) {
          SCOPED_TRACE(testing::Message() << "step " << step << " security " << security
                                          << " account " << account << " bid " << isBid);
          // Compares the record pointers, not the contents. When several orders match, the index
          // must choose the very one the scan meets first from the end of the list, so the order
          // of the list matters too.
          ASSERT_EQ(index.Find(security, isBid, account), FindMyOrder(c, security, isBid, account));
        }
      }
    }
  }
  // Built only when the list changed, not once per question.
  EXPECT_LT(index.Builds(), 400);
}

// The notices of a busy order list change the index where they fall: it is built over the whole
// list once, however many orders come, change and go.
TEST(TraderGrid, TheOrderIndexFollowsNoticesWithoutRebuilding) {
  TTestBrokerClient c;
  c.LogOn();
  TOrderClientDList& orders = *c.GetOrderDList();
  for (uint32_t key = 1; key <= 200; ++key) {
    // Spreads the orders by their key over five securities, two sides and three accounts. Key 7
    // becomes an offer on security 1 + 2 = 3 for account 1 + 1 = 2. They are put in without a
    // notice, before the index exists.
    c.Put(orders, *LiveOrder(key, 1 + key % 5, key % 2 == 0, 1 + key % 3));
  }
  TMyOrderIndex index(orders);
  std::mt19937 random(3);
  // Continues after the 200 keys used above. New keys only grow, so an added order belongs at the
  // end of a list in key order, and no key is used twice.
  uint32_t next = 201;
  for (int step = 0; step < 3000; ++step) {
    // The same ranges as in the filling above, so the questions meet securities and accounts that
    // do have orders.
    const uint32_t security = 1 + static_cast<uint32_t>(random() % 5);
    const bool isBid = random() % 2 == 0;
    const uint32_t account = 1 + static_cast<uint32_t>(random() % 3);
    switch (random() % 3) {
      case 0:
        c.Added(*LiveOrder(next++, security, isBid, account));
        break;
      case 1: {
        // A fill or a cancel: the order stays, not live.
        auto order = orders.Item(static_cast<int>(random() % orders.Count()))->Clone();
        static_cast<TOrder&>(*order).IsLive = false;
        c.Updated(*order);
        break;
      }
      default:
        c.Deleted(*orders.Items(static_cast<int>(random() % orders.Count())));
    }
    SCOPED_TRACE(testing::Message() << "step " << step);
    // Asked after each notice and for both sides, so a wrong change to the index shows up close to
    // the step that made it and is not hidden by a later one.
    ASSERT_EQ(index.Find(security, isBid, account), FindMyOrder(c, security, isBid, account));
    ASSERT_EQ(index.Find(security, !isBid, account), FindMyOrder(c, security, !isBid, account));
  }
  // Once over the downloaded list before the first notice sorted it, once in key order.
  EXPECT_LE(index.Builds(), 2);
}

TEST(TraderGrid, TheOrderIndexOutlivesItsList) {
  // Held by a pointer so that the client and its list can be destroyed while the index is still in
  // scope.
  auto c = std::make_unique<TTestBrokerClient>();
  c->Put(*c->GetOrderDList(), *LiveOrder(1, 5, true, 7));
  TMyOrderIndex index(*c->GetOrderDList());
  // Asked before the list goes, so that the index has been built and holds an order. An index not
  // yet used would prove nothing about pointers left behind.
  EXPECT_NE(index.Find(5, true, 7), nullptr);
  c.reset();
  // The index has let go of the list. The same question as before now gives null and not a pointer
  // to a record that was freed with the client.
  EXPECT_EQ(index.List(), nullptr);
  EXPECT_EQ(index.Find(5, true, 7), nullptr);
}

}  // namespace
