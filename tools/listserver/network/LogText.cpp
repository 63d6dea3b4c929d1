#include "tools/listserver/network/LogText.h"

#include <algorithm>
#include <cstdint>

namespace {

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// Characters a reader does not show but obeys: they reorder the text around them (the bidi
// marks, embeddings, overrides and isolates), hide in it (zero-width characters, the byte order
// mark) or end a line. Written raw, a client's U+202E would show the rest of a line backwards.
bool IsHiddenFormat(uint32_t code) {
  return code == 0x061C || (code >= 0x200B && code <= 0x200F) || code == 0x2028 || code == 0x2029 ||
         (code >= 0x202A && code <= 0x202E) || (code >= 0x2060 && code <= 0x206F) ||
         code == 0xFEFF || (code >= 0xFFF9 && code <= 0xFFFB);
}

// The length of the well-formed UTF-8 character at text[at] that a reader shows as text, or 0
// when the bytes there must be escaped: a lone or overlong sequence, a surrogate, beyond
// U+10FFFF, a C1 control (U+0080 to U+009F, which some readers take for a line end or an escape
// sequence) or a character that is obeyed rather than shown (IsHiddenFormat).
size_t ShownCharacter(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return IsControl(lead) ? 0 : 1;
  size_t length = 0;
  uint32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = code << 6 | (byte(i) & 0x3Fu);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  const bool c1 = code >= 0x80 && code <= 0x9F;
  if (overlong || surrogate || code > 0x10FFFF || c1 || IsHiddenFormat(code)) return 0;
  return length;
}

// Appends text to out, each byte that is not shown as text (and each byte quoted picks) as \xNN,
// and stops before out would exceed limit bytes; a text cut short is followed by its length.
// A character is written whole or not at all.
std::string Written(std::string_view text, size_t limit, bool quoted) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(std::min(text.size(), limit) + 16);
  size_t taken = 0;
  while (taken < text.size()) {
    const auto byte = static_cast<unsigned char>(text[taken]);
    size_t shown = ShownCharacter(text, taken);
    if (quoted && (byte == '\\' || byte == '"')) shown = 0;
    if (out.size() + (shown == 0 ? 4 : shown) > limit) break;
    if (shown == 0) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
      ++taken;
    } else {
      out.append(text.substr(taken, shown));
      taken += shown;
    }
  }
  if (taken < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

}  // namespace

std::string ClientText(std::string_view text) { return Written(text, kMaxLoggedTextLength, true); }

std::string LogLine(std::string_view line) { return Written(line, kMaxLogLineLength, false); }
