/*
 * Turns the text of a linked spreadsheet range into numbers and cells, and checks the prices and
 * sizes typed there. Corners and cells are cut out by position, and text that does not fit gives a
 * default: counts of -1, or empty cells. The price and size checks share one routine and differ
 * only in the trailing star. No state is kept between calls.
 */
#include "backoffice/links/SpreadsheetLink.h"

#include <optional>

#include "framework/text/NumberText.h"
#include "framework/text/TextConvert.h"

namespace {

std::optional<int64_t> Decimal(std::string_view text) {
  TIntegerForm form;
  form.LeadingBlanks = TBlanks::Spaces;
  return ReadInteger(text, form).Whole();
}

// Signs and exponents are refused before the number is read, so "1E5" fails here whatever the
// float reader takes. One star at most is removed: "99*" is read as "99".
bool ValidNumberText(std::string_view text, bool star) {
  std::string trimmed = Trim(text);
  if (trimmed.find_first_of("eE-+") != std::string::npos) return false;
  // Must come before back(), which needs a non-empty string.
  if (trimmed.empty()) return true;
  if (star && trimmed.back() == '*') trimmed.pop_back();
  return TryStrToFloat(trimmed).has_value();
}

}  // namespace

TRangeSize ParseRangeItem(std::string_view item) {
  const std::string text = UpperCase(item);
  if (text.empty() || text[0] != 'R') return {};
  const size_t c1At = text.find('C');
  if (c1At == std::string::npos) return {};
  const size_t colon = text.find(':', c1At);
  if (colon == std::string::npos) return {};
  // ":R" then the second corner's row up to its "C".
  const size_t c2At = text.find('C', colon);
  // Keeps the unsigned length for r2 from wrapping: in "R1C1:C5" the colon is at 4 and the second
  // "C" at 5, and 5 - 4 - 2 would be a huge number.
  if (c2At == std::string::npos || colon + 2 > c2At) return {};
  const auto r1 = Decimal(std::string_view(text).substr(1, c1At - 1));
  const auto c1 = Decimal(std::string_view(text).substr(c1At + 1, colon - c1At - 1));
  const auto r2 = Decimal(std::string_view(text).substr(colon + 2, c2At - colon - 2));
  const auto c2 = Decimal(std::string_view(text).substr(c2At + 1));
  if (!r1 || !c1 || !r2 || !c2) return {};
  // Both corners belong to the range, hence the + 1: rows 1 to 20 give 20 - 1 + 1 = 20.
  return {*r2 - *r1 + 1, *c2 - *c1 + 1};
}

std::vector<TLinkRow> ParseLinkRows(std::string_view text, int64_t rowCount, int layout) {
  std::vector<TLinkRow> rows;
  if (rowCount <= 0) return rows;
  rows.reserve(static_cast<size_t>(std::min<int64_t>(rowCount, kMaxLinkedRows)));
  // Runs on after the text is used up, so a short text still gives the requested number of rows,
  // up to the limit.
  for (int64_t r = 0; r < rowCount && r < kMaxLinkedRows; ++r) {
    std::string_view line = text;
    const size_t end = text.find("\r\n");
    if (end != std::string_view::npos) {
      line = text.substr(0, end);
      text.remove_prefix(end + 2);
    } else {
      text = {};
    }
    // Takes the part up to the next TAB (or, for last, the rest) off line.
    const auto part = [&line](bool last) {
      std::string_view taken = line;
      const size_t tab = last ? std::string_view::npos : line.find('\t');
      if (tab == std::string_view::npos) {
        line = {};
      } else {
        taken = line.substr(0, tab);
        line.remove_prefix(tab + 1);
      }
      return std::string(taken);
    };
    TLinkRow row;
    // The calls must stay in column order, as each one cuts its cell off the front of line.
    row[0] = part(false);
    row[1] = part(false);
    if (layout == 5) {
      row[2] = part(false);
      row[3] = part(false);
      row[4] = part(true);
    } else {
      // The third cell is the ask here, so it skips index 2, the bid size.
      row[3] = part(false);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

bool ValidLinkPrice(std::string_view text) { return ValidNumberText(text, true); }

bool ValidLinkSize(std::string_view text) { return ValidNumberText(text, false); }

// Compares the exact text: "10.0" gives an empty result.
std::string SwappedAmount(const std::string& amount) {
  if (amount == "10") return "5";
  if (amount == "5") return "10";
  return {};
}
