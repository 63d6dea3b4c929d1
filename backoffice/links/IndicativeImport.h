#pragma once

// The indicative import: a group's block of indicative prices read from a spreadsheet range and
// made the group's TIndicative records on the server. The text side (references, the block, its
// three layouts and their labels) is pure; RunIndicativeImport does the whole run over a link
// conversation and the client's lists. TDDELinkGridForm (backoffice/links/DDELinkGridFm.h) is the
// window that runs it for one group; the curve matrix calls that window's Execute.
//
// GUI thread only (the run); the text functions are pure.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/errors/Exceptions.h"

class TBrokerAppClient;
class TInstrumentGroup;
class TExtendedInstrumentGroup;
class TLinkConversation;

// ---- References ---------------------------------------------------------------------------------

// "$BI$18" gives "R18C61": "$" dropped, letters (one to three, base 26: A 1, Z 26, AA 27,
// XFD 16384) the column, the decimal rest the row. Empty for a text without letters, without a
// rest, with a rest that is no row of a sheet (1 to 1048576), or with a column beyond XFD.
std::string A1ToR1C1(std::string_view cell);
// "C6:BI18" gives "R6C3:R18C61"; without ":" both ends are the one cell. Empty when an end does
// not convert.
std::string RangeToR1C1(std::string_view range);

// Where a group's ExcelRange points: "EURfix!C6:BI18" is topic "EURfix" and item "R6C3:R18C61";
// a text without "!" is a name defined in the topic "XInterface".
struct TIndicativeSource {
  std::string Topic;
  std::string Item;
};
TIndicativeSource IndicativeSource(std::string_view excelRange);

// ---- The block ----------------------------------------------------------------------------------

// The import's service; the failure texts name it as "execl".
inline constexpr const char* kIndicativeService = "excel";
// A block is at most this many cells once its rows are padded to the widest; anything larger is
// refused before it is built.
inline constexpr size_t kMaxIndicativeBlockCells = 1000000;

using TTextGrid = std::vector<std::vector<std::string>>;

// One row per line (lines end at CR, LF or CR LF; a break at the very end makes no empty row),
// cells at TAB (a TAB at a line's end adds no cell), every row padded to the widest. Raises
// EIndicativeBlock beyond kMaxIndicativeBlockCells.
TTextGrid SplitBlock(std::string_view text);

enum class TIndicativeLayout { TenorRows, Fixing, Matrix };
// "VOL" in the group's description (any case): the matrix; else "FIX!" in the range: fixings;
// else tenor rows.
TIndicativeLayout ChooseIndicativeLayout(std::string_view groupDescription,
                                         std::string_view excelRange);

// A block the layout cannot read: the reason.
class EIndicativeBlock : public Exception {
 public:
  using Exception::Exception;
};

struct TIndicativeCell {
  std::string Label;
  std::string Value;
};
struct TIndicativeTable {
  TTextGrid Normalised;
  // In the order the layout visits them.
  std::vector<TIndicativeCell> Cells;
};
// The labelled values of block. "0", "0.0" and "0.00" (trimmed) become empty. Raises
// EIndicativeBlock for a block without a value cell or without the rows its layout reads (row 13
// of a fixing block, the fourth row below a tenor label).
TIndicativeTable IndicativeTable(TIndicativeLayout layout, const TTextGrid& block);

// ---- The run ------------------------------------------------------------------------------------

struct TIndicativeImportOptions {
  std::chrono::milliseconds RequestTimeout{10000};
  // After every PaceEvery requests the event loop runs, then waits Pause.
  int PaceEvery = 100;
  std::chrono::milliseconds Pause{500};
  // Where the raw answer is written ("DDEData.dat" in the working directory).
  std::string DataFile = "DDEData.dat";
};

struct TIndicativeImportResult {
  bool Ok = false;
  std::string ErrorText;
  int Requests = 0;
  TTextGrid Block;
  TTextGrid Normalised;
};

// The whole import of group (whose extended record is ext): open, request, close, then the
// group's indicatives made equal to the block: prices updated in place and sent, new labels
// added, labels no longer there deleted. A failure before the first request sent leaves
// everything as it was; its text is the one the window reports.
TIndicativeImportResult RunIndicativeImport(TBrokerAppClient& client, const TInstrumentGroup& group,
                                            const TExtendedInstrumentGroup& ext,
                                            TLinkConversation& link,
                                            const TIndicativeImportOptions& options = {});
