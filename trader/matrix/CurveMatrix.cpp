/*
 * Lays out the securities and indicatives of an instrument group as a matrix of labels and price
 * cells, and renders that matrix as paint plans for single cells or as an HTML page.
 * BuildGroupMatrix picks one of two builders; each gathers labels, sizes the matrix, fills it,
 * appends the securities that do not fit the layout and indexes the cells by security last. Price
 * cells hold keys instead of record pointers, so PlanMatrixCell and MatrixHtml look up the market
 * view and the indicative anew at each call and show what the client's lists hold at that moment.
 */
#include "trader/matrix/CurveMatrix.h"

#include <algorithm>
#include <stdexcept>

#include "broker/BrokerAppClient.h"
#include "desktop/ShownText.h"
#include "framework/records/XMLParser.h"
#include "framework/text/DateTime.h"
#include "framework/text/FormatFloat.h"
#include "framework/text/NumberText.h"
#include "framework/text/ShownDateTime.h"
#include "framework/text/ShownValue.h"
#include "framework/text/TextConvert.h"
#include "platform/WinText.h"

namespace {

// Both the text of the corner cells and the row label that the highlight tests compare with, so
// the header rows are shaded through it.
constexpr const char* kPeriod = "Period";

// The words of text separated by runs of any of the separators.
std::vector<std::string> Words(const std::string& text, std::string_view separators) {
  // Runs of separators and separators at either end give no empty words: " 1Y  5Y" gives "1Y" and
  // "5Y". The builders rely on this when they count words.
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (separators.find(c) != std::string_view::npos) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // gathered in it.
      word.clear();
    } else {
      word += c;
    }
  }
  // The last word has no separator behind it to push it.
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

void AddOnce(std::vector<std::string>& list, const std::string& text) {
  if (std::find(list.begin(), list.end(), text) == list.end()) list.push_back(text);
}

// The whole text as an integer, or nothing.
std::optional<int64_t> WholeInteger(std::string_view text) {
  // Callers do pass an empty text: SortPeriodLabels for a label of one character,
  // BuildFixingMatrix for the second part of "1X".
  if (text.empty()) return std::nullopt;
  return ReadInteger(text).Whole();
}

// An entry without Info is placed as a bare label with no price cell beside it.
struct TOther {
  std::string Label;
  std::optional<TCellInfo> Info;
};

// The group's live securities whose board label does not have wordCount words.
std::vector<TOther> CollectOthers(TBrokerAppClient& bc, const TInstrumentGroup& group,
                                  size_t wordCount, std::string_view separators) {
  std::vector<TOther> others;
  TSecurityDefinitionClientDList& defs = *bc.GetSecurityDefinitionDList();
  for (int i = 0; i < defs.Count(); ++i) {
    const TSecurityDefinition* def = defs.Item(i);
    if (def == nullptr || def->InstrumentGroupId != group.GroupId || def->IsDeleted ||
        def->Inactive) {
      continue;
    }
    // The count and separators come from the builder, because a label with the expected number of
    // words is left to the matrix itself and must not be listed a second time below it.
    if (Words(UpperCase(def->BoardLabel), separators).size() == wordCount) continue;
    TCellInfo info;
    info.SecurityId = def->SecurityId;
    others.push_back({def->BoardLabel, info});
  }
  return others;
}

// Others below the matrix, after a blank row: three per row (label, then its cell), a blank row
// between rows.
void PlaceOthers(TCurveMatrix& matrix, const std::vector<TOther>& others) {
  if (others.empty()) return;
  const int count = static_cast<int>(others.size());
  // Taken before Resize changes RowCount. With 5 rows and 4 others, row 5 stays blank, the first
  // three go in row 6 and the fourth in row 8, and the new row count is 5 + 2 + 2 = 9.
  const int firstRow = matrix.RowCount + 1;
  matrix.Resize(std::max(matrix.ColCount, 9), matrix.RowCount + 2 * (count / 3) + 2);
  for (int k = 0; k < count; ++k) {
    const int row = firstRow + 2 * (k / 3);
    // Labels go in columns 1, 4 and 7 and their cells one to the right, hence the minimum of 9
    // columns. Column 0 stays empty, and by that the painting code tells these rows from the
    // labelled ones.
    const int col = 3 * (k % 3) + 1;
    matrix.At(col, row).Text = others[k].Label;
    if (others[k].Info) matrix.At(col + 1, row).Info = others[k].Info;
  }
}

// The first definition (list order) of group with exactly this BoardLabel; nullptr without one.
const TSecurityDefinition* FindMatrixDefinition(TBrokerAppClient& bc, uint32_t groupId,
                                                const std::string& label) {
  const TSecurityDefinitionClientDList& defs = *bc.GetSecurityDefinitionDList();
  for (int i = 0; i < defs.Count(); ++i) {
    const TSecurityDefinition* def = defs.Item(i);
    if (def != nullptr && def->InstrumentGroupId == groupId && def->BoardLabel == label) {
      return def;
    }
  }
  return nullptr;
}

// The indicative is recorded by group and label, so that CellIndicative can find whichever record
// is in the list when the cell is painted. Either part may be missing; the cell then carries just
// the other.
TCellInfo PriceCell(TBrokerAppClient& bc, uint32_t groupId, const std::string& label,
                    const TIndicative* indicative) {
  TCellInfo info;
  if (const TSecurityDefinition* def = FindMatrixDefinition(bc, groupId, label)) {
    info.SecurityId = def->SecurityId;
  }
  if (indicative != nullptr) {
    info.HasIndicative = true;
    info.IndicativeGroupId = indicative->InstrumentGroupId;
    info.IndicativeLabel = indicative->BoardLabel;
  }
  return info;
}

}  // namespace

// ---- Matrix ------------------------------------------------------------------------------------

void TCurveMatrix::Resize(int colCount, int rowCount) {
  // Cells are stored row by row, so a new column count moves them: in 4 columns cell (1, 2) has
  // index 9, in 9 columns index 19. At still reads with the old sizes during the copy, which is
  // why the members change only after it. Cells outside the new size are dropped.
  std::vector<TMatrixCell> cells(static_cast<size_t>(colCount) * static_cast<size_t>(rowCount));
  for (int row = 0; row < std::min(rowCount, RowCount); ++row) {
    for (int col = 0; col < std::min(colCount, ColCount); ++col) {
      cells[static_cast<size_t>(row) * colCount + col] = std::move(At(col, row));
    }
  }
  Cells = std::move(cells);
  ColCount = colCount;
  RowCount = rowCount;
}

const TMatrixCell& TCurveMatrix::At(int col, int row) const {
  // Reading outside a const matrix gives this shared blank cell, so painting needs no range checks
  // of its own. The overload for a matrix that can be changed throws instead, since a write must
  // not land in a cell shared by all readers.
  static const TMatrixCell kEmpty;
  if (!Holds(col, row)) return kEmpty;
  return Cells[static_cast<size_t>(row) * ColCount + col];
}

TMatrixCell& TCurveMatrix::At(int col, int row) {
  if (!Holds(col, row)) throw std::out_of_range("Matrix cell outside the matrix");
  return Cells[static_cast<size_t>(row) * ColCount + col];
}

// The pair is column, then row; (-1, -1) means the security has no cell.
std::pair<int, int> TCurveMatrix::FindSecurityCell(uint32_t securityId) const {
  const auto found = SecurityCells.find(securityId);
  return found != SecurityCells.end() ? found->second : std::pair(-1, -1);
}

// Has to run after the last change of layout, including PlaceOthers, because the stored positions
// are not updated by Resize. An id of 0 marks a cell without a security and is left out.
void TCurveMatrix::KeepSecurityCells() {
  SecurityCells.clear();
  for (int row = 0; row < RowCount; ++row) {
    for (int col = 0; col < ColCount; ++col) {
      const TMatrixCell& cell = At(col, row);
      if (cell.Info && cell.Info->SecurityId != 0) {
        // emplace does not replace an entry, so a security shown in several cells is found at the
        // topmost one, and within a row at the leftmost.
        SecurityCells.emplace(cell.Info->SecurityId, std::pair(col, row));
      }
    }
  }
}

// ---- Groups ------------------------------------------------------------------------------------

std::string GroupFamily(const std::string& description) {
  // Drops the last four characters, a separator and the three that GroupCurrency returns: "Swaps
  // USD" gives "Swaps". A description of four characters or fewer has no family.
  return description.size() > 4 ? description.substr(0, description.size() - 4) : std::string();
}

std::string GroupCurrency(const std::string& description) {
  // The last three characters, "USD" for "Swaps USD"; a shorter description comes back whole.
  return description.size() >= 3 ? description.substr(description.size() - 3) : description;
}

bool IsFixingGroup(const TExtendedInstrumentGroup& ext) {
  // The marker may stand anywhere in the range text and in any case. It decides which of the two
  // layouts BuildGroupMatrix uses.
  return UpperCase(ext.ExcelRange).find("FIX!") != std::string::npos;
}

bool IsLiveGroup(const std::string& description) {
  return UpperCase(description).find("LIVE") != std::string::npos;
}

// ---- Building ----------------------------------------------------------------------------------

void SortPeriodLabels(std::vector<std::string>& labels) {
  // Sort keys are worked out once per label, so the comparisons do not parse the numbers again.
  struct TKeyed {
    bool hasKey;
    int64_t months;
    std::string label;
  };
  std::vector<TKeyed> keyed;
  keyed.reserve(labels.size());
  for (std::string& label : labels) {
    TKeyed k{false, 0, std::move(label)};
    if (!k.label.empty()) {
      // Bounded so that years times 12 stays far inside the 64-bit range.
      const std::optional<int64_t> n = WholeInteger(std::string_view(k.label).substr(0, k.label.size() - 1));
      if (n && *n > -1'000'000'000'000 && *n < 1'000'000'000'000) {
        k.hasKey = true;
        // Years become months and a number before any other last character is taken as it stands:
        // "18M" is 18 and sorts before "2Y", which is 24.
        k.months = k.label.back() == 'Y' ? *n * 12 : *n;
      }
    }
    keyed.push_back(std::move(k));
  }
  // Labels with a number come before those without. The first test must stay first: the months are
  // compared only when both labels have them, which keeps the order consistent for the sort. Equal
  // months, as in "12M" and "1Y", are settled by the text.
  std::stable_sort(keyed.begin(), keyed.end(), [](const TKeyed& a, const TKeyed& b) {
    if (a.hasKey != b.hasKey) return a.hasKey;
    if (a.hasKey && a.months != b.months) return a.months < b.months;
    return CompareText(a.label, b.label) < 0;
  });
  // The strings were moved out of labels above, so each slot has to be filled again.
  for (size_t i = 0; i < labels.size(); ++i) labels[i] = std::move(keyed[i].label);
}

const TSecurityMarketView* FindMatrixMarketView(TBrokerAppClient& bc, uint32_t groupId,
                                                const std::string& label) {
  // Market views are found by security id, so the label must first lead to a definition; without
  // one there is no view either.
  const TSecurityDefinition* def = FindMatrixDefinition(bc, groupId, label);
  return def != nullptr ? bc.GetSecurityMarketViewDList()->FindElem(def->SecurityId) : nullptr;
}

const TIndicative* FindMatrixIndicative(TBrokerAppClient& bc, uint32_t groupId,
                                        const std::string& label) {
  const TIndicativeClientDList& list = *bc.GetIndicativeDList();
  for (int i = 0; i < list.Count(); ++i) {
    const TIndicative* ind = list.Item(i);
    // The label is compared exactly, case and spaces included, and the first match in list order
    // wins.
    if (ind != nullptr && ind->InstrumentGroupId == groupId && ind->BoardLabel == label) {
      return ind;
    }
  }
  return nullptr;
}

TCurveMatrix BuildPeriodMatrix(TBrokerAppClient& bc, const TInstrumentGroup& group) {
  const std::vector<TOther> others = CollectOthers(bc, group, 2, " ");
  // The indicatives, not the securities, decide which rows and columns exist: "1Y 5Y" adds row
  // "1Y" and column "5Y". Labels that are not two words add nothing.
  std::vector<std::string> rows;
  std::vector<std::string> cols;
  const TIndicativeClientDList& indicatives = *bc.GetIndicativeDList();
  for (int i = 0; i < indicatives.Count(); ++i) {
    const TIndicative* ind = indicatives.Item(i);
    if (ind == nullptr || ind->InstrumentGroupId != group.GroupId) continue;
    const std::vector<std::string> words = Words(UpperCase(ind->BoardLabel), " ");
    if (words.size() != 2) continue;
    AddOnce(rows, words[0]);
    AddOnce(cols, words[1]);
  }
  SortPeriodLabels(rows);
  SortPeriodLabels(cols);

  TCurveMatrix matrix;
  // Two more than the labels need, because the headings are repeated on the opposite edge: 4 row
  // labels and 3 column labels make 6 rows by 5 columns. Without any indicatives the four corners
  // remain.
  const int rowCount = static_cast<int>(rows.size()) + 2;
  const int colCount = static_cast<int>(cols.size()) + 2;
  matrix.Resize(colCount, rowCount);
  for (auto [col, row] : {std::pair{0, 0}, {colCount - 1, 0}, {0, rowCount - 1},
                          {colCount - 1, rowCount - 1}}) {
    matrix.At(col, row).Text = kPeriod;
  }
  for (size_t i = 0; i < cols.size(); ++i) {
    matrix.At(static_cast<int>(i) + 1, 0).Text = cols[i];
    matrix.At(static_cast<int>(i) + 1, rowCount - 1).Text = cols[i];
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    matrix.At(0, static_cast<int>(i) + 1).Text = rows[i];
    matrix.At(colCount - 1, static_cast<int>(i) + 1).Text = rows[i];
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    for (size_t c = 0; c < cols.size(); ++c) {
      // Each row is paired with each column, also where no indicative has that pair. Such a cell
      // still gets an Info, so a security of that name can show its prices there.
      const std::string label = rows[r] + " " + cols[c];
      matrix.At(static_cast<int>(c) + 1, static_cast<int>(r) + 1).Info =
          PriceCell(bc, group.GroupId, label, FindMatrixIndicative(bc, group.GroupId, label));
    }
  }
  PlaceOthers(matrix, others);
  matrix.KeepSecurityCells();
  return matrix;
}

TCurveMatrix BuildFixingMatrix(TBrokerAppClient& bc, const TInstrumentGroup& group) {
  // Seven blocks stand side by side, three columns each: first word, the other two words, price.
  // Block 0 takes labels without an "X", blocks 1 to 5 those whose two numbers differ by that
  // much, and block 6 the other differences.
  constexpr int kBlocks = 7;
  std::vector<TOther> others = CollectOthers(bc, group, 3, " ,");
  // sortText is used for ordering only. The record pointer does not outlive this call; the cells
  // keep keys.
  struct TEntry {
    std::string sortText;
    const TIndicative* indicative;
  };
  std::vector<TEntry> blocks[kBlocks];
  const TIndicativeClientDList& indicatives = *bc.GetIndicativeDList();
  for (int i = 0; i < indicatives.Count(); ++i) {
    const TIndicative* ind = indicatives.Item(i);
    if (ind == nullptr || ind->InstrumentGroupId != group.GroupId) continue;
    const std::vector<std::string> words = Words(ind->BoardLabel, " ");
    if (words.size() != 3) continue;
    // The first word split at "X", empty parts kept: "1X5" is 1 and 5, "1X" is 1 and "".
    std::vector<std::string> parts(1);
    for (char c : UpperCase(words[0])) {
      if (c == 'X') {
        parts.emplace_back();
      } else {
        parts.back() += c;
      }
    }
    if (parts.size() == 1) {
      // A first word of two characters gets a leading zero, so that in text order "3M", as "03M",
      // comes before "12M".
      blocks[0].push_back({(parts[0].size() == 2 ? "0" : "") + ind->BoardLabel, ind});
    } else if (parts.size() == 2) {
      const std::optional<int64_t> from = WholeInteger(parts[0]);
      const std::optional<int64_t> to = WholeInteger(parts[1]);
      // An indicative whose two parts are not both numbers in the 32-bit range is listed below the
      // matrix by its label alone. The bounds also keep the subtraction that follows from
      // overflowing.
      if (!from || !to || *from < INT32_MIN || *from > INT32_MAX || *to < INT32_MIN ||
          *to > INT32_MAX) {
        others.push_back({ind->BoardLabel, std::nullopt});
        continue;
      }
      const int64_t d = *to - *from;
      // "1X4" differs by 3 and goes to block 3; "1X7" with 6 and "6X3" with -3 both go to block 6.
      const int block = d >= 1 && d <= 5 ? static_cast<int>(d) : 6;
      // Here parts[0] is the bare number before the "X", so a length of one calls for the zero:
      // "1X4" sorts as "01X4", ahead of "10X13".
      blocks[block].push_back({(parts[0].size() == 1 ? "0" : "") + ind->BoardLabel, ind});
    }
  }
  TCurveMatrix matrix;
  // Starts at 1 so that the matrix has a row even when no block has an entry. The longest block
  // sets the height and shorter ones end in blank cells.
  size_t rowCount = 1;
  for (auto& block : blocks) {
    rowCount = std::max(rowCount, block.size());
    SortByText(block, &TEntry::sortText);
  }
  matrix.Resize(3 * kBlocks, static_cast<int>(rowCount));
  for (int b = 0; b < kBlocks; ++b) {
    for (size_t r = 0; r < blocks[b].size(); ++r) {
      const TIndicative& ind = *blocks[b][r].indicative;
      // Split again from the board label, so the zero added for sorting is not shown. Only labels
      // of three words were put in a block, so words[2] exists. Block 4, for example, fills
      // columns 12 to 14.
      const std::vector<std::string> words = Words(ind.BoardLabel, " ");
      const int row = static_cast<int>(r);
      matrix.At(3 * b, row).Text = words[0];
      matrix.At(3 * b + 1, row).Text = words[1] + " " + words[2];
      matrix.At(3 * b + 2, row).Info = PriceCell(bc, group.GroupId, ind.BoardLabel, &ind);
    }
  }
  PlaceOthers(matrix, others);
  matrix.KeepSecurityCells();
  return matrix;
}

TCurveMatrix BuildGroupMatrix(TBrokerAppClient& bc, const TInstrumentGroup& group,
                              const TExtendedInstrumentGroup& ext) {
  return IsFixingGroup(ext) ? BuildFixingMatrix(bc, group) : BuildPeriodMatrix(bc, group);
}

// ---- Painting ----------------------------------------------------------------------------------

std::string FormatIfNumber(const std::string& text, const std::string& format) {
  // An empty text or format is ruled out before parsing. A price that is not a number, like one
  // without a format, goes through ShownNumberText instead.
  const std::optional<double> value =
      text.empty() || format.empty() ? std::nullopt : TryStrToFloat(text);
  return value ? FormatFloat(format, *value) : ShownNumberText(text);
}

const TSecurityMarketView* CellMarketView(TBrokerAppClient& bc, const TCellInfo& info) {
  // An id of 0 means that no definition was found when the matrix was built.
  if (info.SecurityId == 0) return nullptr;
  return bc.GetSecurityMarketViewDList()->FindElem(info.SecurityId);
}

const TIndicative* CellIndicative(TBrokerAppClient& bc, const TCellInfo& info) {
  if (!info.HasIndicative) return nullptr;
  // Walks the indicative list from the start for each cell, so the cost of painting grows with
  // cells times indicatives.
  return FindMatrixIndicative(bc, info.IndicativeGroupId, info.IndicativeLabel);
}

bool MatrixHighlight(const std::string& groupDescription, const std::string& rowLabel,
                     const std::string& colLabel, const std::string& text, bool hasInfo) {
  // The tests go from special to general and the first that applies decides. In a group whose
  // description has both "floor" and "live" only the cell's own text counts: a cell reading "5Y"
  // is highlighted, a price cell without text is not.
  const std::string description = UpperCase(groupDescription);
  if (description.find("FLOOR") != std::string::npos &&
      description.find("LIVE") != std::string::npos) {
    const std::string upper = UpperCase(text);
    return upper.find('Y') != std::string::npos || upper.find('X') != std::string::npos;
  }
  // These rows are highlighted across their whole width, whatever the column.
  if (rowLabel == kPeriod || rowLabel == "1Y" || rowLabel == "5Y" || rowLabel == "10Y") {
    return true;
  }
  // In the other labelled rows only four columns stand out: row "3Y" is highlighted under "5Y" but
  // not under "4Y".
  if (!rowLabel.empty()) {
    return colLabel == "2Y" || colLabel == "5Y" || colLabel == "10Y" || colLabel == "20Y";
  }
  // Rows without a label hold the securities placed below the matrix; there a cell is highlighted
  // when it has something to show.
  return !text.empty() || hasInfo;
}

TMatrixCellPlan PlanMatrixCell(TBrokerAppClient& bc, const TCurveMatrix& matrix, int col, int row,
                               const std::string& groupDescription,
                               const TExtendedInstrumentGroup* ext) {
  TMatrixCellPlan plan;
  const TMatrixCell& cell = matrix.At(col, row);
  const std::string& rowLabel = matrix.At(0, row).Text;
  const std::string& colLabel = matrix.At(col, 0).Text;
  // A blank cell in a row without a label is a gap between entries and keeps the look of the empty
  // grid.
  if (rowLabel.empty() && cell.Empty()) {
    plan.Background = TMatrixCellPlan::TBackground::Grid;
  } else if (!MatrixHighlight(groupDescription, rowLabel, colLabel, cell.Text,
                              cell.Info.has_value())) {
    plan.Background = TMatrixCellPlan::TBackground::White;
  } else {
    // The highlight colour comes from the extended group record, so without one the cell stays
    // white.
    plan.Background = ext != nullptr ? TMatrixCellPlan::TBackground::Highlight
                                     : TMatrixCellPlan::TBackground::White;
  }
  const std::string bidOfferFormat = ext != nullptr ? ext->BidOfferFormatString : std::string();
  const std::string indicativeFormat =
      ext != nullptr ? ext->IndicativeFormatString : std::string();

  if (cell.Info) {
    const TSecurityMarketView* view = CellMarketView(bc, *cell.Info);
    const TIndicative* indicative = CellIndicative(bc, *cell.Info);
    if (view != nullptr) {
      plan.HasMarketView = true;
      plan.Frame = true;
      const std::string bidPrice = Trim(view->BidPriceStr);
      const std::string ofrPrice = Trim(view->OfrPriceStr);
      // A side counts as live only with both a price and a size. A price without a size is still
      // put in the text, but it is not marked yellow and does not count towards the sizing text.
      const bool bidLive = !bidPrice.empty() && !Trim(view->BidSizeStr).empty();
      const bool ofrLive = !ofrPrice.empty() && !Trim(view->OfrSizeStr).empty();
      const std::string bidText = FormatIfNumber(bidPrice, bidOfferFormat);
      const std::string ofrText = FormatIfNumber(ofrPrice, bidOfferFormat);
      plan.BidText = " " + bidText;
      plan.OfferText = ofrText + " ";
      plan.BidYellow = bidLive && view->IsBidPriceHighlighted;
      plan.OfferYellow = ofrLive && view->IsOfrPriceHighlighted;
      const std::string liveBid = bidLive ? bidText : std::string();
      const std::string liveOfr = ofrLive ? ofrText : std::string();
      // The longer live price is taken twice so that both halves of the cell get equal room:
      // "99.5" and "100.25" give "100.25  100.25".
      const std::string& longer = liveBid.size() > liveOfr.size() ? liveBid : liveOfr;
      plan.SizingText = longer + "  " + longer;
      // The indicative stands in only when neither side is live, and it then sets the sizing text
      // as well.
      if (!bidLive && !ofrLive && indicative != nullptr) {
        plan.CentredText = FormatIfNumber(Trim(indicative->PriceStr), indicativeFormat);
        plan.CentredBold = true;
        plan.SizingText = plan.CentredText;
      }
      return plan;
    }
    // Reached when the security has no market view or the cell no security. The return keeps the
    // cell's own text from replacing the indicative price.
    if (indicative != nullptr) {
      plan.Frame = true;
      plan.CentredText = ShownNumberText(Trim(indicative->PriceStr));
      plan.SizingText = plan.CentredText;
      return plan;
    }
  }
  // Labels end up here, as do price cells for which neither record was found.
  const std::string text = Trim(cell.Text);
  if (!text.empty()) {
    plan.CentredText = text;
    plan.SizingText = text;
  }
  return plan;
}

// ---- Group pages -------------------------------------------------------------------------------

namespace {

// Follows the label rules of MatrixHighlight, so a change to the highlighted rows or columns has
// to be made in both to keep grid and page alike. Rows without a label are shaded by MatrixHtml
// itself.
bool PageHighlight(const std::string& rowLabel, const std::string& colLabel) {
  if (rowLabel == kPeriod || rowLabel == "1Y" || rowLabel == "5Y" || rowLabel == "10Y") {
    return true;
  }
  return !rowLabel.empty() &&
         (colLabel == "2Y" || colLabel == "5Y" || colLabel == "10Y" || colLabel == "20Y");
}

// A record's text as the page shows it, as the grid shows it: its first line without what no font
// draws, at most kMaxPageTextChars characters, a mark where anything was left out, escaped; a text
// cut so keeps its whole, escaped as a tooltip, in the title a browser shows over it.
std::string PageText(const std::string& text) {
  const QString whole = FromCp1252(text);
  const QString shown = ShortLine(whole, kMaxPageTextChars);
  // Equality means nothing was cut or dropped, so no title is needed. In both cases HTML escaping
  // comes after the shortening; the other way round a cut could fall inside an entity such as
  // "&amp;".
  if (shown == whole) return HtmlEscape(text);
  return "<span title=\"" + HtmlEscape(ToCp1252(EscapedText(whole))) + "\">" +
         HtmlEscape(ToCp1252(shown)) + "</span>";
}

std::string PageCellContent(TBrokerAppClient& bc, const TMatrixCell& cell,
                            const TExtendedInstrumentGroup& ext) {
  // A non-breaking space, because browsers may draw a cell with no content without its border.
  constexpr const char* kBlank = "&nbsp;";
  if (!cell.Info) {
    const std::string text = Trim(cell.Text);
    return text.empty() ? kBlank : PageText(text);
  }
  std::string bid;
  std::string offer;
  if (const TSecurityMarketView* view = CellMarketView(bc, *cell.Info)) {
    const std::string bidPrice = Trim(view->BidPriceStr);
    const std::string ofrPrice = Trim(view->OfrPriceStr);
    // The same rule for a live side as in PlanMatrixCell, but here a price without a size is left
    // out altogether.
    if (!bidPrice.empty() && !Trim(view->BidSizeStr).empty()) {
      bid = FormatIfNumber(bidPrice, ext.BidOfferFormatString);
    }
    if (!ofrPrice.empty() && !Trim(view->OfrSizeStr).empty()) {
      offer = FormatIfNumber(ofrPrice, ext.BidOfferFormatString);
    }
  }
  // One live side is enough for the two-sided layout; the other side is then blank and the
  // indicative is not consulted.
  if (!bid.empty() || !offer.empty()) {
    return "<TABLE width=\"100%\"><TR><TD align=\"left\"><font face=\"Arial\" color=\"Blue\"><b>" +
           (bid.empty() ? kBlank : PageText(bid)) +
           "</b></font></TD><TD width=\"10%\">&nbsp;</TD><TD align=\"right\"><font face=\"Arial\" "
           "color=\"Red\"><b>" +
           (offer.empty() ? kBlank : PageText(offer)) + "</b></font></TD></TR></TABLE>";
  }
  if (const TIndicative* ind = CellIndicative(bc, *cell.Info)) {
    const std::string price = Trim(ind->PriceStr);
    if (!price.empty()) return PageText(FormatIfNumber(price, ext.IndicativeFormatString));
  }
  return kBlank;
}

}  // namespace

std::string ColorToHtml(uint32_t colour) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out = "#";
  // The lowest byte is red, as in a Windows COLORREF, while HTML wants red first, so the bytes are
  // read from the bottom up: 0x0000FF gives "#FF0000". The top byte is ignored.
  for (int shift : {0, 8, 16}) {
    const unsigned byte = (colour >> shift) & 0xFF;
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
  }
  return out;
}

std::string MatrixUpdateText(const std::string& groupDescription,
                             const TExtendedInstrumentGroup& ext) {
  // An empty result tells MatrixHtml to leave the line out.
  if (IsLiveGroup(groupDescription)) return {};
  // A zero date means the group's indicatives were never updated: no line, not 30 December 1899.
  if (ext.LastIndicativeUpdate == 0) return {};
  return FormatDateTimeOr("dddd, mmmmm dd, yyyy hh:nn:ss AM/PM", ext.LastIndicativeUpdate, "??");
}

std::string GroupPageName(const std::string& groupDescription, uint32_t groupId) {
  std::string name = groupDescription;
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    // Each character is replaced by exactly one, so the length stays the same: "Swaps/USD 1"
    // becomes "Swaps_USD_1". A dot is replaced only at the start, where it would make the name a
    // hidden file on Unix systems.
    if (c == ' ' || c == '/' || c == '\\' || c < 0x20 || c == 0x7F || (i == 0 && c == '.')) {
      name[i] = '_';
    }
  }
  // The file system takes the name in UTF-8, where a Windows-1252 byte above 0x7F takes up to
  // three bytes.
  const auto utf8Bytes = [](unsigned char c) -> size_t { return c < 0x80 ? 1 : 3; };
  constexpr std::string_view kExtension = ".htm";
  size_t bytes = kExtension.size();
  // An upper bound, since some characters above 0x7F take only two bytes; the real name can be
  // shorter than counted, not longer.
  for (const char c : name) bytes += utf8Bytes(static_cast<unsigned char>(c));
  if (bytes <= kMaxPageNameBytes) return name + std::string(kExtension);
  // Cut to what the file system takes; the group id keeps apart two groups whose names begin
  // alike.
  const std::string tail = "~" + std::to_string(groupId) + std::string(kExtension);
  size_t kept = 0;
  // The tail is counted first so that it always has room. If the limit were 200, group 42 with its
  // 7-byte tail "~42.htm" would keep 193 plain characters, the next one bringing the count to 201.
  for (bytes = tail.size(); kept < name.size(); ++kept) {
    bytes += utf8Bytes(static_cast<unsigned char>(name[kept]));
    if (bytes > kMaxPageNameBytes) break;
  }
  return name.substr(0, kept) + tail;
}

std::string MatrixHtml(TBrokerAppClient& bc, const TCurveMatrix& matrix,
                       const std::string& groupDescription, const TExtendedInstrumentGroup& ext) {
  constexpr const char* kEol = "\r\n";
  std::string page = std::string("<TABLE border=\"1\" cellspacing=\"0\">") + kEol;
  const std::string highlight = " bgcolor=\"" + ColorToHtml(ext.HighlightColor) + "\"";
  // Turns true once, at the first row after the top one whose first column is blank, and stays so.
  // In a period matrix with others that is the blank row PlaceOthers leaves; from there on a table
  // without borders is used.
  bool below = false;
  for (int row = 0; row < matrix.RowCount; ++row) {
    const std::string rowLabel = matrix.At(0, row).Text;
    if (row > 0 && !below && Trim(rowLabel).empty()) {
      below = true;
      page += std::string("</TABLE><TABLE border=\"0\" cellspacing=\"0\">") + kEol;
    }
    page += "<TR>";
    for (int col = 0; col < matrix.ColCount; ++col) {
      const TMatrixCell& cell = matrix.At(col, row);
      // Below the switch there are no row labels to go by, so cells are shaded by whether they
      // hold anything.
      const bool shaded = below ? (!Trim(cell.Text).empty() || cell.Info.has_value())
                                : PageHighlight(rowLabel, matrix.At(col, 0).Text);
      page += std::string("<TD align=\"center\"") + (shaded ? highlight : "") +
              "><font face=\"Arial\"><b>" + PageCellContent(bc, cell, ext) + "</b></font></TD>";
    }
    page += std::string("</TR>") + kEol;
  }
  page += std::string("</TABLE>") + kEol;
  const std::string updates = MatrixUpdateText(groupDescription, ext);
  if (!updates.empty()) page += "<BR>" + HtmlEscape(updates) + kEol;
  return page;
}
