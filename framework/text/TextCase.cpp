/*
 * Trims, upper-cases and compares text byte by byte, with no locale involved. Trim copies the view
 * TrimBlanks narrows, and SameText rests on CompareText.
 */
#include "framework/text/TextCase.h"

#include <algorithm>

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

std::string Trim(std::string_view s) { return std::string(TrimBlanks(s)); }

std::string UpperCase(std::string_view s) {
  std::string result(s);
  for (char& c : result) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return result;
}

int CompareText(std::string_view a, std::string_view b) {
  const auto upper = [](char c) {
    // Unsigned, so bytes above 0x7F sort after ASCII rather than as negative values where char is
    // signed.
    const auto u = static_cast<unsigned char>(c);
    return u >= 'a' && u <= 'z' ? u - 'a' + 'A' : static_cast<int>(u);
  };
  const size_t count = std::min(a.size(), b.size());
  for (size_t i = 0; i < count; ++i) {
    if (const int d = upper(a[i]) - upper(b[i]); d != 0) return d;
  }
  // Equal up to the shorter length: the shorter text sorts first, "AB" before "abc".
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && CompareText(a, b) == 0;
}
