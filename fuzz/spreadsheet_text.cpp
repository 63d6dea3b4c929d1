// The texts a spreadsheet sends or names: range items, cell references, the linked rows, the
// import's blocks in each layout, and the stand-in spreadsheet's own items and sheets. Any bytes
// are read or refused with the block's error; a range both readers take has one size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "backoffice/links/IndicativeImport.h"
#include "backoffice/links/SpreadsheetLink.h"
#include "tools/sheetpeer/Sheet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 5) {
    case 0: {
      const TRangeSize parsed = ParseRangeItem(text);
      if (const auto range = ParseR1C1Range(text); range && text.find(':') != std::string::npos) {
        if (parsed.Rows != range->Row2 - range->Row1 + 1 ||
            parsed.Columns != range->Col2 - range->Col1 + 1) {
          std::abort();
        }
      }
      break;
    }
    case 1: {
      const std::string r1c1 = RangeToR1C1(text);
      if (!r1c1.empty() && !ParseR1C1Range(r1c1)) {
        // Reversed ends convert but are no range the sheet serves; a forward one must be.
        const TRangeSize size = ParseRangeItem(r1c1);
        if (size.Rows >= 1 && size.Columns >= 1 && size.Rows * size.Columns <= kMaxRangeCells) {
          std::abort();
        }
      }
      IndicativeSource(text);
      break;
    }
    case 2: {
      const int64_t rows = static_cast<int64_t>(data[0]) - 100;
      for (const int layout : {3, 5}) {
        for (const TLinkRow& row : ParseLinkRows(text, rows, layout)) {
          ValidLinkPrice(row[1]);
          ValidLinkSize(row[2]);
        }
      }
      break;
    }
    case 3: {
      try {
        const TTextGrid block = SplitBlock(text);
        for (const auto layout :
             {TIndicativeLayout::TenorRows, TIndicativeLayout::Fixing, TIndicativeLayout::Matrix}) {
          try {
            if (IndicativeTable(layout, block).Cells.empty()) std::abort();
          } catch (const EIndicativeBlock&) {
          }
        }
      } catch (const EIndicativeBlock&) {
      }
      break;
    }
    default: {
      // A sheet, its names, then an item, separated by a zero byte.
      const size_t cut = text.find('\0');
      const TSheet sheet = TSheet::FromTsv(text.substr(0, cut));
      TSheet named = sheet;
      if (cut != std::string::npos) {
        const std::string rest = text.substr(cut + 1);
        const size_t second = rest.find('\0');
        named.ReadNames(rest.substr(0, second));
        const std::string item = second == std::string::npos ? rest : rest.substr(second + 1);
        if (const auto range = ParseR1C1Range(item);
            range &&
            int64_t{range->Row2 - range->Row1 + 1} * (range->Col2 - range->Col1 + 1) <= 4096) {
          named.ItemText(item);
        }
      }
      break;
    }
  }
  return 0;
}
