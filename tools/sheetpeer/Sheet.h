#pragma once

// The sheets of the stand-in spreadsheet: TSV files read whole, ranges and defined names of the
// link protocol's items. Pure; one thread uses an object.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The largest sheet a spreadsheet has: a reference beyond it is no reference.
inline constexpr int kMaxSheetRows = 1048576;
inline constexpr int kMaxSheetColumns = 16384;
// A range's text is sent in one frame; an area beyond this is refused rather than built.
inline constexpr int64_t kMaxRangeCells = 4 * 1024 * 1024;

// Rows and columns from 1, corners in order.
struct TSheetRange {
  int Row1 = 1;
  int Col1 = 1;
  int Row2 = 1;
  int Col2 = 1;
  bool operator==(const TSheetRange&) const = default;
};

// "R2C1:R6C5" or "R3C2" (any case); nothing for anything else, for numbers beyond the sheet, for
// reversed corners or an area beyond kMaxRangeCells.
std::optional<TSheetRange> ParseR1C1Range(std::string_view item);

class TSheet {
 public:
  // Reads a TSV text: lines end at LF (a CR before it is dropped), cells at TAB.
  static TSheet FromTsv(std::string_view text);
  // Defined names, one a line: name, TAB, range in R1C1 form; other lines are skipped.
  void ReadNames(std::string_view text);

  // The item's text: each row of the range ended by CR LF, cells separated by TAB; nothing for
  // an item that is neither a range nor a defined name.
  std::optional<std::string> ItemText(std::string_view item) const;
  std::string RangeText(const TSheetRange& range) const;

 private:
  std::vector<std::vector<std::string>> cells_;
  std::vector<std::pair<std::string, TSheetRange>> names_;
};
