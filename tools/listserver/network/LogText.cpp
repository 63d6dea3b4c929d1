#include "tools/listserver/network/LogText.h"

#include <algorithm>

namespace {

// Appends text to out, each byte that escape picks as \xNN, and stops before out would exceed
// limit bytes; a text cut short is followed by its length.
template <class TEscape>
std::string Written(std::string_view text, size_t limit, TEscape escape) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(std::min(text.size(), limit) + 16);
  size_t taken = 0;
  for (; taken < text.size(); ++taken) {
    const auto byte = static_cast<unsigned char>(text[taken]);
    const bool escaped = escape(byte);
    if (out.size() + (escaped ? 4 : 1) > limit) break;
    if (escaped) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    } else {
      out += static_cast<char>(byte);
    }
  }
  if (taken < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
  return out;
}

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

}  // namespace

std::string ClientText(std::string_view text) {
  return Written(text, kMaxLoggedTextLength,
                 [](unsigned char byte) { return IsControl(byte) || byte == '\\' || byte == '"'; });
}

std::string LogLine(std::string_view line) { return Written(line, kMaxLogLineLength, IsControl); }
