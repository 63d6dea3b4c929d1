#pragma once

// The curve matrix without a screen: how a group's indicatives and securities are laid out as a
// period-by-period matrix (expiry down, tenor across) or, for fixing groups, as seven column
// blocks of forward periods, and what each cell paints. The curve matrix panel's grid and the
// group's HTML page both draw from one built matrix.
//
// A cell that shows a price holds keys (TCellInfo), never a record: the records are looked up in
// their lists when the cell is painted or used, so a record freed by the next list message is
// never touched.
//
// Pure functions over the client's lists; GUI thread (the lists belong to it).

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class TBrokerAppClient;
class TExtendedInstrumentGroup;
class TIndicative;
class TInstrumentGroup;
class TSecurityMarketView;

// What a price cell shows. SecurityId names the security whose market view the cell shows (0:
// none; the view itself may come and go). An indicative is found again by its group and board
// label, as the matrix found it.
struct TCellInfo {
  uint32_t SecurityId = 0;
  bool HasIndicative = false;
  uint32_t IndicativeGroupId = 0;
  std::string IndicativeLabel;

  bool operator==(const TCellInfo&) const = default;
};

struct TMatrixCell {
  std::string Text;
  std::optional<TCellInfo> Info;

  bool Empty() const { return Text.empty() && !Info; }
  bool operator==(const TMatrixCell&) const = default;
};

struct TCurveMatrix {
  int RowCount = 0;
  int ColCount = 0;
  // Row by row.
  std::vector<TMatrixCell> Cells;

  // Grows (or shrinks) to the size, keeping the cells that stay.
  void Resize(int colCount, int rowCount);
  bool Holds(int col, int row) const {
    return col >= 0 && row >= 0 && col < ColCount && row < RowCount;
  }
  // Outside the matrix: an empty cell (reading) or an error (writing).
  const TMatrixCell& At(int col, int row) const;
  TMatrixCell& At(int col, int row);
  // The first cell, row by row and left to right, whose info shows securityId's market view.
  // Nothing: {-1, -1}. Answered from SecurityCells.
  std::pair<int, int> FindSecurityCell(uint32_t securityId) const;
  // Each security a cell's info shows, by key, with its first cell: taken down by KeepSecurityCells
  // once a builder has placed every cell, so that a list change finds its cell without a scan.
  std::unordered_map<uint32_t, std::pair<int, int>> SecurityCells;
  void KeepSecurityCells();
};

// ---- Groups ------------------------------------------------------------------------------------

// A group's Description is its family, a blank and a three-letter currency ("Swaptions Live
// EUR"): the family is the Description without its last 4 characters, the currency its last 3.
std::string GroupFamily(const std::string& description);
std::string GroupCurrency(const std::string& description);
// Whether an extended group's ExcelRange marks a fixing group ("FIX!" in any case).
bool IsFixingGroup(const TExtendedInstrumentGroup& ext);
// Whether a group's Description marks a live group ("LIVE" in any case).
bool IsLiveGroup(const std::string& description);

// ---- Building ----------------------------------------------------------------------------------

// Sorts period labels ("6M", "1Y", "10Y") by their length in months (years count 12 months),
// labels of equal length by their own text without case; labels that are no number followed by
// one character come after them, by their text without case.
void SortPeriodLabels(std::vector<std::string>& labels);

// The market view of the first definition (list order) of group with exactly this BoardLabel;
// nullptr without one.
const TSecurityMarketView* FindMatrixMarketView(TBrokerAppClient& bc, uint32_t groupId,
                                                const std::string& label);
// The first indicative (list order) of group with exactly this BoardLabel; nullptr without one.
const TIndicative* FindMatrixIndicative(TBrokerAppClient& bc, uint32_t groupId,
                                        const std::string& label);

// Rows from the first words of the group's two-word indicatives, columns from their second words
// (upper-cased, each once, sorted by period); "Period" in the four corners, the labels repeated on
// the far side; below, after a blank row, the group's live securities whose board label is not
// two words, three per row.
TCurveMatrix BuildPeriodMatrix(TBrokerAppClient& bc, const TInstrumentGroup& group);
// Seven blocks of three columns (label, rest of the label, price) of the group's three-word
// indicatives by the distance of their forward period (1X5: 4); single periods in block 0,
// distances beyond 5 in block 6. Others below as in the period matrix.
TCurveMatrix BuildFixingMatrix(TBrokerAppClient& bc, const TInstrumentGroup& group);
// The matrix of a group: the fixing form for a fixing group, else the period form.
TCurveMatrix BuildGroupMatrix(TBrokerAppClient& bc, const TInstrumentGroup& group,
                              const TExtendedInstrumentGroup& ext);

// ---- Painting ----------------------------------------------------------------------------------

// FormatFloat(format, value) when both texts are non-empty and text reads as a number; else text
// as ShownNumberText shows it ("??" for "nan" or "inf").
std::string FormatIfNumber(const std::string& text, const std::string& format);

// The records a cell's info names now; nullptr when gone.
const TSecurityMarketView* CellMarketView(TBrokerAppClient& bc, const TCellInfo& info);
const TIndicative* CellIndicative(TBrokerAppClient& bc, const TCellInfo& info);

// What one matrix cell paints.
struct TMatrixCellPlan {
  enum class TBackground { Grid, White, Highlight };
  TBackground Background = TBackground::Grid;
  // A market view: its two halves, bold. A side is live with both a price and a size; its price
  // is shown either way, on yellow only when live and highlighted.
  bool HasMarketView = false;
  std::string BidText;    // " " + price, blue, at the left edge of the left half
  std::string OfferText;  // price + " ", red, right-aligned in the right half
  bool BidYellow = false;
  bool OfferYellow = false;
  // Black and centred over the cell: the indicative when no side is live, or the cell's text.
  std::string CentredText;
  bool CentredBold = false;
  // A one-pixel frame (price cells).
  bool Frame = false;
  // The text that sizes the column ("" sizes nothing).
  std::string SizingText;
};
// The plan of cell (col, row) of the shown group (its Description and extended record, nullptr
// when it has none).
TMatrixCellPlan PlanMatrixCell(TBrokerAppClient& bc, const TCurveMatrix& matrix, int col, int row,
                               const std::string& groupDescription,
                               const TExtendedInstrumentGroup* ext);
// Whether a cell stands out in the group's highlight colour.
bool MatrixHighlight(const std::string& groupDescription, const std::string& rowLabel,
                     const std::string& colLabel, const std::string& text, bool hasInfo);

// ---- Group pages -------------------------------------------------------------------------------

// "#RRGGBB" of a 0x00BBGGRR colour.
std::string ColorToHtml(uint32_t colour);
// The update line under the matrix: the extended group's LastIndicativeUpdate as "Saturday,
// December 12, 2026 09:30:00 PM" ("??" when it is no date); empty for live groups and for a
// group never updated (a zero date).
std::string MatrixUpdateText(const std::string& groupDescription,
                             const TExtendedInstrumentGroup& ext);
// The file a group's page is written to: the Description with "_" for blanks, plus ".htm". A name
// never leaves the folder: "/", "\", control characters and a leading "." become "_" too. A name
// longer than kMaxPageNameBytes in UTF-8 (what file systems take for one name) is cut and ends in
// "~<groupId>.htm", so that groups whose names begin alike keep their own pages. Windows-1252
// bytes, like the Description.
inline constexpr size_t kMaxPageNameBytes = 255;
std::string GroupPageName(const std::string& groupDescription, uint32_t groupId);
// The group's page: the matrix as a bordered HTML table, the rows from the first one without a
// label on in a table without borders, then the update line. Lines end with CR LF; record texts
// are shown as the grid shows them (desktop/ShownText.h), cut to kMaxPageTextChars characters,
// with the whole text escaped in a title, and escaped.
// A text longer than this many characters is cut in a page's cell, as a cell of the grid cuts
// it to its column (at most 400 pixels).
inline constexpr int kMaxPageTextChars = 60;
std::string MatrixHtml(TBrokerAppClient& bc, const TCurveMatrix& matrix,
                       const std::string& groupDescription, const TExtendedInstrumentGroup& ext);
