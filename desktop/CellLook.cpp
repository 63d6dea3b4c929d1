/*
 * Turns a cell-format text into a TCellLook and back, and derives the Qt font and colours to draw
 * with. SetFontFromString splits the text with CellFormatItems and takes the items by position;
 * StringFromFont writes the fields in that same order, so the two must change together. Numbers
 * are stored as read, even those that cannot be drawn. Font, TextColor and BackgroundColor put a
 * usable value in their place only when drawing, so the stored number is what gets written back.
 */
#include "desktop/CellLook.h"

#include <QFontInfo>
#include <QGuiApplication>
#include <algorithm>
#include <optional>

#include "desktop/MainServices.h"
#include "framework/text/NumberText.h"
#include "platform/WinText.h"

namespace {

constexpr char kQuote = '"';

// Bytes that end an unquoted item besides ",": the blank and every control character.
bool EndsItem(char c) { return static_cast<unsigned char>(c) <= ' '; }

void SkipSeparators(const std::string& text, size_t& pos) {
  while (pos < text.size() && EndsItem(text[pos])) ++pos;
}

// The quoted item starting at pos (on its opening quote); pos ends past its closing quote, or at
// the end of text when it has none.
std::string ReadQuoted(const std::string& text, size_t& pos) {
  std::string item;
  ++pos;
  while (pos < text.size()) {
    if (text[pos] == kQuote) {
      // A doubled quote stands for one quote within the item, as QuotedName writes it: "A""B"
      // reads as A"B.
      if (pos + 1 < text.size() && text[pos + 1] == kQuote) {
        item += kQuote;
        pos += 2;
        continue;
      }
      ++pos;
      break;
    }
    item += text[pos++];
  }
  return item;
}

// A whole signed 32-bit decimal number, nothing around it.
std::optional<int32_t> WholeNumber(const std::string& item) {
  const std::optional<int64_t> value = ReadInteger(item).Whole();
  if (!value) return std::nullopt;
  return static_cast<int32_t>(*value);
}

// A cell-format text as the log quotes it: control bytes escaped ("\r", "\n", "\x01"), so that a
// line of the log stays one line, and cut after kMaxLoggedChars bytes, so that a 64 KiB text
// costs the log a line, not a page.
constexpr size_t kMaxLoggedChars = 200;
std::string Quoted(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out(1, kQuote);
  for (size_t i = 0; i < text.size() && i < kMaxLoggedChars; ++i) {
    // Unsigned, so that bytes from 0x80 up pass as text; as negative chars they would fall under
    // the control-character test and index kHex out of range.
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c < 0x20 || c == 0x7F) {
      out += std::string("\\x") + kHex[c >> 4] + kHex[c & 0xF];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += kQuote;
  if (text.size() > kMaxLoggedChars) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

// Whether fontconfig draws font in the family it names rather than a substitute.
bool FontCarriesName(const QFont& font, const std::string& name) {
  return QFontInfo(font).family().compare(FromCp1252(name), Qt::CaseInsensitive) == 0;
}

// A blank needs no quotes: CellFormatItems keeps blanks inside an item and restores them in the
// name.
bool NeedsQuotes(const std::string& name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    return c == ',' || c == kQuote || static_cast<unsigned char>(c) < ' ';
  });
}

std::string QuotedName(const std::string& name) {
  std::string text(1, kQuote);
  for (char c : name) {
    if (c == kQuote) text += kQuote;
    text += c;
  }
  return text + kQuote;
}

}  // namespace

TCellLook::TCellLook() {
  // QFontInfo describes the font really in use; a QFont whose size was set in pixels would report
  // a point size of -1.
  const QFontInfo font(QGuiApplication::font());
  FontName = ToCp1252(font.family());
  FontSize = font.pointSize();
}

// Sizes within the limits pass unchanged. Others give way to the application font's size, and to
// 10 if that is out of range too.
int DrawnFontSize(int64_t size) {
  if (size >= kMinFontSize && size <= kMaxFontSize) return static_cast<int>(size);
  const int fallback = QFontInfo(QGuiApplication::font()).pointSize();
  return fallback >= kMinFontSize && fallback <= kMaxFontSize ? fallback : 10;
}

QColor TCellLook::TextColor() const {
  return QColorFromColorValue(IsDefinedColorValue(FontColor) ? FontColor : clWindowText);
}

QColor TCellLook::BackgroundColor() const {
  return QColorFromColorValue(IsDefinedColorValue(Color) ? Color : clBtnFace);
}

QFont TCellLook::Font() const {
  QFont font(FromCp1252(FontName));
  font.setPointSize(DrawnFontSize(FontSize));
  font.setBold(Bold);
  font.setItalic(Italic);
  // The Flash field shows as strike-out.
  font.setStrikeOut(Flash);
  return font;
}

std::vector<std::string> CellFormatItems(const std::string& text) {
  std::string blanked = text;
  // Blanks become "_" so that they do not end an item, and only the first item gets them back:
  // "Courier New,10" gives "Courier New" and "10". An underscore in the name itself also comes
  // back as a blank, and a later " 1" becomes "_1", which no longer equals "1".
  std::replace(blanked.begin(), blanked.end(), ' ', '_');
  std::vector<std::string> items;
  size_t pos = 0;
  SkipSeparators(blanked, pos);
  while (pos < blanked.size()) {
    if (blanked[pos] == kQuote) {
      items.push_back(ReadQuoted(blanked, pos));
    } else {
      const size_t start = pos;
      while (pos < blanked.size() && !EndsItem(blanked[pos]) && blanked[pos] != ',') ++pos;
      items.push_back(blanked.substr(start, pos - start));
    }
    SkipSeparators(blanked, pos);
    if (pos < blanked.size() && blanked[pos] == ',') {
      ++pos;
      // A comma at the very end opens one more, empty item: "a,b," gives three. An empty item in
      // the middle, as in "a,,b", comes from the unquoted branch above.
      if (pos == blanked.size()) items.emplace_back();
      SkipSeparators(blanked, pos);
    }
  }
  if (!items.empty()) std::replace(items[0].begin(), items[0].end(), '_', ' ');
  return items;
}

void SetFontFromString(TCellLook* look, const std::string& text) {
  if (look == nullptr) return;
  const std::vector<std::string> items = CellFormatItems(text);
  // A text with too few items leaves the look untouched. The minimum must stay at six or more, as
  // items[5] is read below without a check.
  if (items.size() < kCellFormatMinItems) return;

  // An empty name keeps the font the look had. A name drawn by a substitute is stored all the same
  // and only logged.
  if (!items[0].empty()) look->FontName = items[0];
  if (items[0].empty() || !FontCarriesName(look->Font(), look->FontName)) {
    LogOnce("SetFontFromString could not set font from " + Quoted(text));
  }

  const std::optional<int32_t> size = WholeNumber(items[1]);
  // Stored even when out of range, which is only logged; DrawnFontSize picks the size to draw.
  // Text that is no number keeps the earlier size.
  if (size) look->FontSize = *size;
  if (!size || *size < kMinFontSize || *size > kMaxFontSize) {
    LogOnce("SizeTheGrid could not set font from " + Quoted(text));
  }

  // Only exactly "1" switches a flag on; anything else, an empty item included, switches it off.
  look->Bold = items[2] == "1";
  look->Italic = items[3] == "1";
  look->Flash = items[4] == "1";

  // Gathers the outcome of both colours, so a text with two bad ones is logged once. A number that
  // is no defined colour is still stored; an unreadable item keeps the earlier colour.
  bool colorsUsable = true;
  if (const std::optional<int32_t> color = WholeNumber(items[5])) {
    look->FontColor = *color;
    colorsUsable = IsDefinedColorValue(*color);
  } else {
    colorsUsable = false;
  }
  if (items.size() > kCellFormatMinItems) {
    if (const std::optional<int32_t> color = WholeNumber(items[6])) {
      look->Color = *color;
      colorsUsable = colorsUsable && IsDefinedColorValue(*color);
    } else {
      colorsUsable = false;
    }
  }
  if (!colorsUsable) LogOnce("SetFontFromString could not set colour from " + Quoted(text));
}

// Arial at size 10 in bold, with FontColor 0 and Color 255, gives "Arial,10,1,0,0,0,255". Both
// colours are always written, and a null look gives an empty text.
std::string StringFromFont(const TCellLook* look) {
  if (look == nullptr) return {};
  const auto flag = [](bool on) { return on ? "1," : "0,"; };
  std::string text = NeedsQuotes(look->FontName) ? QuotedName(look->FontName) : look->FontName;
  text += ',' + std::to_string(look->FontSize) + ',';
  text += flag(look->Bold);
  text += flag(look->Italic);
  text += flag(look->Flash);
  text += std::to_string(look->FontColor) + ',' + std::to_string(look->Color);
  return text;
}
