/*
 * Holds a sheet as rows of text cells and turns a link item, either an R1C1 reference or a defined
 * name, into the text of the cells it covers. FromTsv builds the rows, ReadNames adds names to
 * that sheet, and ItemText resolves an item to a range for RangeText to write out. References and
 * names are upper-cased before they are compared, so case does not matter.
 */
#include "tools/sheetpeer/Sheet.h"

#include <algorithm>
#include <cctype>

namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  // The cast to unsigned char matters: toupper is undefined for the negative values a plain char
  // may have.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return out;
}

// Digits from pos up to a byte that is none; nothing without digits or beyond limit.
std::optional<int> Number(std::string_view text, size_t& pos, int limit) {
  int64_t value = 0;
  const size_t start = pos;
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
    value = value * 10 + (text[pos] - '0');
    // Checked after each digit, so a long run of digits is refused before value can overflow.
    if (value > limit) return std::nullopt;
    ++pos;
  }
  if (pos == start || value < 1) return std::nullopt;
  return static_cast<int>(value);
}

// Reads one "R2C3" at pos, upper case only, and leaves pos behind its last digit, so the caller
// can tell what follows.
std::optional<std::pair<int, int>> Cell(std::string_view text, size_t& pos) {
  if (pos >= text.size() || text[pos] != 'R') return std::nullopt;
  ++pos;
  const auto row = Number(text, pos, kMaxSheetRows);
  if (!row || pos >= text.size() || text[pos] != 'C') return std::nullopt;
  ++pos;
  const auto col = Number(text, pos, kMaxSheetColumns);
  if (!col) return std::nullopt;
  return std::pair{*row, *col};
}

}  // namespace

std::optional<TSheetRange> ParseR1C1Range(std::string_view item) {
  const std::string text = Upper(item);
  size_t pos = 0;
  const auto first = Cell(text, pos);
  if (!first) return std::nullopt;
  auto second = first;
  if (pos < text.size()) {
    if (text[pos] != ':') return std::nullopt;
    ++pos;
    second = Cell(text, pos);
    if (!second || pos != text.size()) return std::nullopt;
  }
  TSheetRange range{first->first, first->second, second->first, second->second};
  if (range.Row2 < range.Row1 || range.Col2 < range.Col1) return std::nullopt;
  // Counted in 64 bits, since a full sheet of 1048576 x 16384 cells overflows int. R1C1:R1048576C4
  // is exactly 4194304 cells and passes; with C5 it is refused.
  const int64_t cells = int64_t{range.Row2 - range.Row1 + 1} * (range.Col2 - range.Col1 + 1);
  if (cells > kMaxRangeCells) return std::nullopt;
  return range;
}

TSheet TSheet::FromTsv(std::string_view text) {
  TSheet sheet;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // An empty line still gives a row, with one empty cell, so later rows keep their numbers. An
    // LF at the very end adds no row.
    std::vector<std::string> row;
    size_t cell = 0;
    for (;;) {
      const size_t tab = line.find('\t', cell);
      row.emplace_back(line.substr(cell, tab == std::string_view::npos ? line.npos : tab - cell));
      if (tab == std::string_view::npos) break;
      cell = tab + 1;
    }
    sheet.cells_.push_back(std::move(row));
    start = end + 1;
  }
  return sheet;
}

void TSheet::ReadNames(std::string_view text) {
  const TSheet lines = FromTsv(text);
  for (const auto& row : lines.cells_) {
    if (row.size() < 2) continue;
    // A line whose range does not parse is skipped. When a name is defined twice, ItemText finds
    // the first.
    if (const auto range = ParseR1C1Range(row[1])) names_.emplace_back(Upper(row[0]), *range);
  }
}

std::optional<std::string> TSheet::ItemText(std::string_view item) const {
  // References are tried first, so a name spelled like one, such as "R1C1", cannot be reached.
  if (const auto range = ParseR1C1Range(item)) return RangeText(*range);
  const std::string name = Upper(item);
  for (const auto& [defined, range] : names_) {
    if (defined == name) return RangeText(range);
  }
  return std::nullopt;
}

// Cells beyond the sheet or a short row come out empty, so the shape is that of the range:
// R1C1:R2C2 on a sheet with the single cell "a" gives "a", TAB, CR LF, TAB, CR LF.
std::string TSheet::RangeText(const TSheetRange& range) const {
  std::string out;
  for (int r = range.Row1; r <= range.Row2; ++r) {
    const std::vector<std::string>* row =
        static_cast<size_t>(r) <= cells_.size() ? &cells_[r - 1] : nullptr;
    for (int c = range.Col1; c <= range.Col2; ++c) {
      if (c > range.Col1) out.push_back('\t');
      if (row != nullptr && static_cast<size_t>(c) <= row->size()) out.append((*row)[c - 1]);
    }
    out.append("\r\n");
  }
  return out;
}
