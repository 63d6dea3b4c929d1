#pragma once

// The text side of the spreadsheet price link (backoffice/links/ExcelLinkFm.h): the linked range's
// size, the rows of its data, and the checks of the prices and sizes typed in the sheet. Pure;
// callable from any thread.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// A link of more rows is refused: the grid shows every row and Submit walks them all.
inline constexpr int64_t kMaxLinkedRows = 10000;

// "R1C1:R20C5" gives 20 rows and 5 columns (the item upper-cased first). Anything that is not
// two corners of numbers ("R1C1", a name) gives -1 and -1. Reversed corners give counts below 1;
// the caller refuses them.
struct TRangeSize {
  int64_t Rows = -1;
  int64_t Columns = -1;
};
TRangeSize ParseRangeItem(std::string_view item);

// One row of the linked range: asset, bid, bid size, ask, ask size.
using TLinkRow = std::array<std::string, 5>;
// The first rowCount rows of text (rows end at CR LF). layout 5: asset, bid, bid size, ask, ask
// size (the rest of the line); layout 3: asset, bid, ask (up to the next TAB), the sizes empty.
// Missing rows and cells are empty.
std::vector<TLinkRow> ParseLinkRows(std::string_view text, int64_t rowCount, int layout);

// A price as the sheet may hold it: trimmed, without "E" (any case), "-" or "+"; empty, or a
// number after a trailing "*" is removed.
bool ValidLinkPrice(std::string_view text);
// The same for a size, which has no "*".
bool ValidLinkSize(std::string_view text);
// A price ending in "*" asks for the other of the two usual amounts: "10" for "5" and "5" for
// "10"; empty for any other amount.
std::string SwappedAmount(const std::string& amount);
