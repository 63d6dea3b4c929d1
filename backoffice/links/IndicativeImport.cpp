/*
 * Fills an instrument group's indicatives from a spreadsheet block fetched through the link
 * conversation. The group's range text becomes a topic and an item. The answer is split into a
 * rectangular grid, and one of the layouts turns that grid into labelled cells. A run then
 * compares those labels with the group's current indicatives: a match is repriced if its text
 * differs, an unknown label is added, and what the sheet no longer names is deleted. Parsing
 * finishes before the first request goes out, so a malformed block changes nothing. The event loop
 * runs during the import, so records are held by key and looked up again when needed.
 */
#include "backoffice/links/IndicativeImport.h"

#include <QCoreApplication>
#include <fstream>

#include "broker/BrokerAppClient.h"
#include "desktop/RecordEdits.h"
#include "framework/client/Wait.h"
#include "framework/text/FormatFloat.h"
#include "framework/text/NumberText.h"
#include "framework/text/TextConvert.h"
#include "platform/LinkConversation.h"

namespace {

// The largest sheet's rows and, for three letters, its columns.
constexpr int64_t kMaxRow = 1048576;
constexpr size_t kMaxColumnLetters = 3;
constexpr int64_t kMaxColumn = 16384;  // XFD

// Continues after the inserted text, so a replacement that contains the searched text is not
// replaced again. The searched text must not be empty, as it would match at every position and the
// loop would not end.
std::string ReplaceAll(std::string text, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

// Each pair applied in turn to the upper-cased text.
std::string Chain(std::string_view text,
                  std::initializer_list<std::pair<std::string_view, std::string_view>> steps) {
  // Upper-casing comes first because the pairs are written in capitals. Their order counts: "5
  // Year" becomes "5 YEAR", then "5 Y", and only then can " Y" close the gap to give "5Y".
  std::string out = UpperCase(text);
  for (const auto& [from, to] : steps) out = ReplaceAll(std::move(out), from, to);
  return out;
}

std::string TenorChain(std::string_view text) {
  return Chain(text, {{"YEAR", "Y"}, {"YR", "Y"}, {" Y", "Y"}, {"MONTH", "M"}, {" M", "M"}});
}
// Months are left alone here, so a title "6 Month" becomes "6 MONTH", while TenorChain makes "6M"
// of it.
std::string TitleChain(std::string_view text) {
  return Chain(text, {{"YEAR", "Y"}, {"YR", "Y"}, {" Y", "Y"}});
}
std::string MatrixChain(std::string_view text) {
  return Chain(text, {{"MONTH", "M"}, {"YEAR", "Y"}, {"YR", "Y"}, {" Y", "Y"}, {" M", "M"}});
}

std::string ZeroEmpty(const std::string& value) {
  // Only these three spellings count as zero; "0.000" is kept. Trimming serves the comparison
  // alone, so other values go back with their spaces.
  const std::string trimmed = Trim(value);
  return trimmed == "0" || trimmed == "0.0" || trimmed == "0.00" ? std::string() : value;
}

// Pascal's QuotedStr: in single quotes, a quote inside doubled.
std::string Quoted(std::string_view text) {
  return "'" + ReplaceAll(std::string(text), "'", "''") + "'";
}

// The value under the group's format picture; a value that is no number keeps its text.
std::string FormattedByPicture(const std::string& picture, const std::string& value) {
  // Without a picture the text passes unchanged, even when it is a number.
  if (Trim(picture).empty()) return value;
  const auto number = TryStrToFloat(value);
  return number ? FormatFloat(Trim(picture), *number) : value;
}

}  // namespace

// ---- References ---------------------------------------------------------------------------------

std::string A1ToR1C1(std::string_view cell) {
  // Dollar signs are dropped, so "$B$12" and "b12" both give "R12C2". An empty result means the
  // text is not a single cell within the sheet's limits.
  std::string text;
  for (char c : cell) {
    if (c != '$') text.push_back(c);
  }
  text = UpperCase(text);
  size_t letters = 0;
  while (letters < text.size() && text[letters] >= 'A' && text[letters] <= 'Z') ++letters;
  // A cell needs both letters and a row, so "B" and "12" are refused. The limit on letters also
  // keeps the column sum below small.
  if (letters == 0 || letters > kMaxColumnLetters || letters == text.size()) return {};
  int64_t column = 0;
  // Letters are digits of base 26 running from A = 1 to Z = 26, as 'A' is 65. "AB" gives 1 * 26 +
  // 2 = 28.
  for (size_t i = 0; i < letters; ++i) column = column * 26 + (text[i] - 64);
  if (column > kMaxColumn) return {};
  TIntegerForm form;
  form.Sign = false;
  form.Max = kMaxRow;
  const auto row = ReadInteger(std::string_view(text).substr(letters), form).Whole();
  if (!row || *row < 1) return {};
  return "R" + std::to_string(*row) + "C" + std::to_string(column);
}

std::string RangeToR1C1(std::string_view range) {
  const size_t colon = range.find(':');
  // With no colon, substr takes the whole text and the one cell serves as both ends: "B2" gives
  // "R2C2:R2C2". "B2:D10" gives "R2C2:R10C4".
  const std::string first = A1ToR1C1(range.substr(0, colon));
  const std::string last =
      colon == std::string_view::npos ? first : A1ToR1C1(range.substr(colon + 1));
  if (first.empty() || last.empty()) return {};
  return first + ":" + last;
}

TIndicativeSource IndicativeSource(std::string_view excelRange) {
  const size_t bang = excelRange.find('!');
  // Text without "!" goes out as the item just as it stands, under the fixed topic. Otherwise the
  // part before the first "!" is the topic and the rest is converted, which leaves an empty item
  // if it is not a cell range.
  if (bang == std::string_view::npos) return {"XInterface", std::string(excelRange)};
  return {std::string(excelRange.substr(0, bang)), RangeToR1C1(excelRange.substr(bang + 1))};
}

// ---- The block ----------------------------------------------------------------------------------

TTextGrid SplitBlock(std::string_view text) {
  TTextGrid rows;
  size_t width = 0;
  size_t cells = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(pos, end - pos);
    std::vector<std::string> row;
    size_t cell = 0;
    // A tab at the very end of a line opens no further cell: "a\t" yields one cell. The padding
    // below restores it if another row is wider.
    while (cell < line.size()) {
      size_t tab = line.find('\t', cell);
      if (tab == std::string_view::npos) tab = line.size();
      row.emplace_back(line.substr(cell, tab - cell));
      cell = tab + 1;
    }
    width = std::max(width, row.size());
    rows.push_back(std::move(row));
    // Counts the cells of the padded grid, not those read so far, because one wide row widens
    // every other row. 1000 rows of one cell followed by a row of 500 count as 500 * 1001 =
    // 500500. Checking inside the loop stops an oversized block before the padding allocates it.
    cells = std::max(cells, std::max<size_t>(width, 1) * rows.size());
    if (cells > kMaxIndicativeBlockCells) throw EIndicativeBlock("the block is too large");
    // A CR LF pair ends one line, as does a lone CR or LF. A break at the end of the text adds no
    // row, but a blank line in between does, which keeps the row offsets of the layouts right.
    pos = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  // A block of blank lines still gets one column, so the layouts may read column 0 of any row.
  if (width == 0 && !rows.empty()) width = 1;
  for (auto& row : rows) row.resize(width);
  return rows;
}

TIndicativeLayout ChooseIndicativeLayout(std::string_view groupDescription,
                                         std::string_view excelRange) {
  // The description is tested first, so a group with "VOL" in it is a matrix even if its range
  // names a sheet ending in "FIX".
  if (UpperCase(groupDescription).find("VOL") != std::string::npos) {
    return TIndicativeLayout::Matrix;
  }
  if (UpperCase(excelRange).find("FIX!") != std::string::npos) return TIndicativeLayout::Fixing;
  return TIndicativeLayout::TenorRows;
}

namespace {

// The row that follows the fixing layout's rows: the tenor (2), the end (4), the value (9) and the
// start (12) of each column.
constexpr size_t kFixingRows = 13;
// A tenor label's values stand this many rows below it.
constexpr size_t kTenorValueOffset = 4;

// Row 0 holds the titles. A label in column 0 is recognised by its unit with a space before it,
// and its values lie four rows further down: "5 YEAR" in row 1 takes its prices from row 5. Rows
// without such a label are passed over.
TIndicativeTable TenorRows(const TTextGrid& block) {
  TIndicativeTable table;
  const size_t width = block.empty() ? 0 : block[0].size();
  std::vector<std::string> titles;
  for (size_t c = 0; c < width; ++c) titles.push_back(TitleChain(block[0][c]));
  table.Normalised.push_back(titles);
  for (size_t r = 1; r < block.size(); ++r) {
    const std::string first = UpperCase(block[r][0]);
    if (first.find(" MONTH") == std::string::npos && first.find(" YEAR") == std::string::npos &&
        first.find(" YR") == std::string::npos) {
      continue;
    }
    // Throws instead of skipping the tenor, since a label left out of the table would have its
    // indicatives deleted by the run.
    if (r + kTenorValueOffset >= block.size()) {
      throw EIndicativeBlock("the values of " + block[r][0] + " (four rows below) are missing");
    }
    std::vector<std::string> row{TenorChain(block[r][0])};
    for (size_t c = 1; c < width; ++c) row.push_back(block[r + kTenorValueOffset][c]);
    table.Normalised.push_back(std::move(row));
  }
  // Normalised keeps the titles as row 0 and the same column numbers as the block, so c addresses
  // both title and value. A cell's label reads "5Y 10Y", tenor before title.
  for (size_t c = 1; c < width; ++c) {
    for (size_t r = 1; r < table.Normalised.size(); ++r) {
      table.Cells.push_back(
          {table.Normalised[r][0] + " " + titles[c], ZeroEmpty(table.Normalised[r][c])});
    }
  }
  return table;
}

// Turns the block on its side: each column becomes a row of tenor, start, end and value. The row
// count is checked first because the rows are read at fixed positions.
TIndicativeTable Fixings(const TTextGrid& block) {
  if (block.size() < kFixingRows) {
    throw EIndicativeBlock("a fixing block has " + std::to_string(kFixingRows) +
                           " rows; this has " + std::to_string(block.size()));
  }
  TIndicativeTable table;
  for (size_t c = 0; c < block[0].size(); ++c) {
    std::string tenor;
    for (char ch : block[2][c]) {
      // Spaces go and a capital X becomes small, so "3 X 6" gives "3x6". A tenor without an x is
      // taken as years: "2" gives "2Y".
      if (ch != ' ') tenor.push_back(ch == 'X' ? 'x' : ch);
    }
    if (tenor.find('x') == std::string::npos) tenor += "Y";
    table.Normalised.push_back({tenor, block[12][c], block[4][c], block[9][c]});
  }
  // The block's first column holds its titles.
  for (size_t r = 1; r < table.Normalised.size(); ++r) {
    const auto& row = table.Normalised[r];
    table.Cells.push_back({row[0] + " " + row[1] + " " + row[2], ZeroEmpty(row[3])});
  }
  return table;
}

TIndicativeTable Matrix(const TTextGrid& block) {
  TIndicativeTable table;
  table.Normalised = block;
  TTextGrid& grid = table.Normalised;
  const size_t width = block.empty() ? 0 : block[0].size();
  // Going down the columns from column 0 matters: all row labels are normalised in the first pass,
  // and each column's title at r = 0 before the values under it. Both halves of a value's label
  // are therefore ready when it is reached.
  for (size_t c = 0; c < width; ++c) {
    for (size_t r = 0; r < grid.size(); ++r) {
      if (r == 0 || c == 0) {
        grid[r][c] = MatrixChain(grid[r][c]);
      } else {
        table.Cells.push_back({grid[r][0] + " " + grid[0][c], ZeroEmpty(grid[r][c])});
      }
    }
  }
  return table;
}

}  // namespace

TIndicativeTable IndicativeTable(TIndicativeLayout layout, const TTextGrid& block) {
  TIndicativeTable table;
  switch (layout) {
    case TIndicativeLayout::TenorRows:
      table = TenorRows(block);
      break;
    case TIndicativeLayout::Fixing:
      table = Fixings(block);
      break;
    case TIndicativeLayout::Matrix:
      table = Matrix(block);
      break;
  }
  // An empty table must not reach the run, which would find no label matched and delete every
  // indicative of the group.
  if (table.Cells.empty()) throw EIndicativeBlock("the block holds no value");
  return table;
}

// ---- The run ------------------------------------------------------------------------------------

namespace {

// Serves one import: the pending list is filled in the constructor and used up by Import. The
// client and the options are held by reference and must outlive the run.
class TImportRun {
 public:
  TImportRun(TBrokerAppClient& client, uint32_t groupId, std::string format,
             const TIndicativeImportOptions& options)
      : client_(client), groupId_(groupId), format_(std::move(format)), options_(options) {
    TIndicativeClientDList& list = *client_.GetIndicativeDList();
    for (int i = 0; i < list.Count(); ++i) {
      const TIndicative* indicative = list.Item(i);
      if (indicative->InstrumentGroupId == groupId_) {
        // Keeps key and label instead of the element, which may leave the list while the pacing
        // runs the event loop.
        pending_.push_back({indicative->SecurityId, indicative->BoardLabel});
      }
    }
  }

  void Import(TIndicativeLayout layout, const TIndicativeTable& table) {
    for (const TIndicativeCell& cell : table.Cells) {
      std::string value = cell.Value;
      if (const auto key = TakeIndicative(cell.Label)) {
        const TIndicative* indicative = client_.GetIndicativeDList()->FindElem(*key);
        // The indicative went away during the run. Its label is already off the pending list, and
        // it is not added again.
        if (indicative == nullptr) continue;
        value = FormattedByPicture(format_, value);
        // An unchanged price sends nothing and does not count towards the pacing.
        if (indicative->PriceStr == value) continue;
        const std::unique_ptr<TIndicative> priced = EditCopy(*indicative);
        priced->PriceStr = value;
        SendEdit(*client_.GetIndicativeDList(), *priced, "the indicative " + cell.Label);
      } else {
        TIndicative added;
        added.InstrumentGroupId = groupId_;
        added.BoardLabel = cell.Label;
        added.PriceStr =
            layout == TIndicativeLayout::Matrix ? value : FormattedByPicture(format_, value);
        SendAdd(*client_.GetIndicativeDList(), added, "the indicative " + cell.Label);
      }
      Counted();
    }
    // What is still pending has a label that no cell carried. Deleting comes last, once every cell
    // has had its chance to claim an indicative.
    for (const auto& [key, label] : pending_) {
      if (TIndicative* indicative = client_.GetIndicativeDList()->FindElem(key)) {
        client_.GetIndicativeDList()->DeleteElem(*indicative);
        Counted();
      }
    }
    pending_.clear();
  }

  int Requests() const { return requests_; }

 private:
  // The key of the first pending indicative labelled label, taken off the pending list.
  std::optional<uint32_t> TakeIndicative(const std::string& label) {
    // Taking the entry off lets duplicate labels pair up in order: a second cell with the same
    // label gets the next indicative so labelled, or adds a new one if none is left.
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
      if (it->second == label) {
        const uint32_t key = it->first;
        pending_.erase(it);
        return key;
      }
    }
    return std::nullopt;
  }

  void Counted() {
    ++requests_;
    // With PaceEvery at 10 the run pauses after requests 10, 20 and so on; zero or less turns
    // pacing off.
    if (options_.PaceEvery > 0 && requests_ % options_.PaceEvery == 0) {
      QCoreApplication::processEvents();
      PauseForEvents(options_.Pause);
    }
  }

  TBrokerAppClient& client_;
  uint32_t groupId_;
  std::string format_;
  const TIndicativeImportOptions& options_;
  std::vector<std::pair<uint32_t, std::string>> pending_;
  int requests_ = 0;
};

}  // namespace

TIndicativeImportResult RunIndicativeImport(TBrokerAppClient& client, const TInstrumentGroup& group,
                                            const TExtendedInstrumentGroup& ext,
                                            TLinkConversation& link,
                                            const TIndicativeImportOptions& options) {
  TIndicativeImportResult result;
  const TIndicativeSource source = IndicativeSource(ext.ExcelRange);
  const std::string names = Quoted("execl") + " " + Quoted(source.Topic);
  // Copied now: the event loop runs during the request and the pacing.
  const std::string description = group.Description;
  const std::string excelRange = ext.ExcelRange;
  const uint32_t groupId = group.GroupId;
  const std::string format = ext.IndicativeFormatString;
  // Declared outside the try block so that the handler can still report how many requests went out
  // before a failure.
  std::optional<TImportRun> run;
  try {
    // The link's own answer follows the message ("no document XInterface").
    std::string linkError;
    if (!link.Open(kIndicativeService, source.Topic, &linkError)) {
      result.ErrorText = "Could not open Link: " + names + ": " + linkError;
      return result;
    }
    const std::string data = link.Request(source.Item, options.RequestTimeout, &linkError);
    // The conversation is closed as soon as the data is here, before the paced and possibly long
    // import.
    link.Close();
    if (Trim(data).empty()) {
      result.ErrorText = "Could not request data: " + names;
      if (!linkError.empty()) result.ErrorText += ": " + linkError;
      return result;
    }
    // The raw answer is saved before it is parsed, so it is there to look at when the block is
    // refused. A file that cannot be opened ends the import before any request.
    if (!options.DataFile.empty()) {
      std::ofstream file(options.DataFile, std::ios::binary | std::ios::trunc);
      file << data << "\r\n";
      if (!file) throw Exception("cannot write " + options.DataFile);
    }
    // Block and Normalised are stored as soon as they exist, so a later failure still leaves them
    // in the result.
    result.Block = SplitBlock(data);
    const TIndicativeLayout layout = ChooseIndicativeLayout(description, excelRange);
    const TIndicativeTable table = IndicativeTable(layout, result.Block);
    result.Normalised = table.Normalised;
    run.emplace(client, groupId, format, options);
    run->Import(layout, table);
    result.Requests = run->Requests();
    result.Ok = true;
  } catch (const std::exception& e) {
    // After a failure in parsing or importing this is a second Close, as the link was already
    // closed after the request.
    link.Close();
    if (run) result.Requests = run->Requests();
    result.ErrorText = "Could not link to DDE server: " + names + ": " + e.what();
  }
  return result;
}
