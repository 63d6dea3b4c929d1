/*
 * Turns TAB-separated text into a two-level map and answers lookup requests from it. Load checks
 * the file's size, reads it whole and passes it to Parse, which takes it apart line by line and
 * stops with an exception at the first malformed line, so no half-read data comes back. Answer
 * then only reads the map: it looks up each security's attributes by name and its fields by the
 * code written in decimal, the same text Parse took as the key.
 */
#include "tools/lookupserver/LookupData.h"

#include <fstream>
#include <sstream>

namespace {

// A field code is an optional minus sign and digits, at most 10 characters with the sign: "-12"
// passes, a lone "-" does not.
bool IsKey(std::string_view key) {
  for (int a = 0; a < kLookupAttributeCount; ++a) {
    if (key == LookupAttributeName(static_cast<TLookupAttribute>(a))) return true;
  }
  if (key.empty() || key.size() > 10) return false;
  size_t k = key[0] == '-' ? 1 : 0;
  if (k == key.size()) return false;
  for (; k < key.size(); ++k) {
    if (key[k] < '0' || key[k] > '9') return false;
  }
  return true;
}

}  // namespace

TLookupData TLookupData::Parse(std::string_view text, const std::string& name) {
  if (text.size() > kMaxLookupDataBytes) throw ELookupDataError(name + ": file too large");
  TLookupData data;
  size_t lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack its LF: find then gives npos and the whole rest is taken, which ends
    // the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    const auto fail = [&](const std::string& what) {
      throw ELookupDataError(name + ":" + std::to_string(lineNumber) + ": " + what);
    };
    if (line.size() > kMaxLookupLine) fail("line too long");
    const size_t first = line.find('\t');
    // Without a first TAB the second search must be skipped, since npos + 1 wraps to 0 and would
    // search from the start again.
    const size_t second = first == std::string_view::npos ? first : line.find('\t', first + 1);
    if (second == std::string_view::npos || line.find('\t', second + 1) != std::string_view::npos) {
      fail("expected identifier, key and value separated by tabs");
    }
    const std::string_view identifier = line.substr(0, first);
    // For "US0001M", TAB, "34", TAB, "5.1" the tabs are at 7 and 10, so the key is the 10 - 7 - 1
    // = 2 characters from 8 and the value begins at 11.
    const std::string_view key = line.substr(first + 1, second - first - 1);
    if (identifier.empty()) fail("empty identifier");
    if (!IsKey(key)) fail("unknown key \"" + std::string(key) + "\"");
    data.values_[std::string(identifier)][std::string(key)] = std::string(line.substr(second + 1));
  }
  return data;
}

TLookupData TLookupData::Load(const std::filesystem::path& file) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error) throw ELookupDataError(file.string() + ": " + error.message());
  if (size > kMaxLookupDataBytes) throw ELookupDataError(file.string() + ": file too large");
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file sets the fail bit of text, not of in, so it loads as no data; a file that could
  // not be opened fails here.
  if (!in) throw ELookupDataError(file.string() + ": cannot be read");
  return Parse(text.str(), file.string());
}

TLookupAnswer TLookupData::Answer(const TLookupRequest& request) const {
  TLookupAnswer answer;
  for (const TLookupRequestItem& item : request.Securities) {
    const auto found = values_.find(item.Identifier);
    if (found == values_.end()) {
      answer.Failed = true;
      answer.Error = "Unknown security " + item.Identifier;
      // One unknown identifier fails the whole request, so the values gathered for the securities
      // before it are dropped.
      answer.Securities.clear();
      return answer;
    }
    const auto value = [&](const std::string& key) {
      const auto at = found->second.find(key);
      return at == found->second.end() ? std::string() : at->second;
    };
    TLookupValues& values = answer.Securities.emplace_back();
    values.Identifier = item.Identifier;
    for (int a = 0; a < kLookupAttributeCount; ++a) {
      values.Attributes[a] = value(LookupAttributeName(static_cast<TLookupAttribute>(a)));
    }
    for (const int32_t code : request.Fields) values.Fields.push_back(value(std::to_string(code)));
  }
  return answer;
}
