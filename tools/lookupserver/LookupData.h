#pragma once

// The stand-in lookup server's data: what it answers for each identifier, read from a TSV file.
// Each line holds three items separated by TAB: an identifier (an ISIN, or an "Index" ticker such
// as US0001M), a key (an attribute name as LookupAttributeName spells it, or a field code in
// decimal) and the value; blank lines and lines beginning with "#" are skipped. A later line for
// the same identifier and key replaces an earlier one.
//
// Loading reads at most kMaxLookupDataBytes and raises ELookupDataError naming the file, the line
// and what is wrong. One thread.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/LookupProtocol.h"

// A demo or test file is a few kilobytes.
inline constexpr std::uintmax_t kMaxLookupDataBytes = 4 * 1024 * 1024;

class ELookupDataError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TLookupData {
 public:
  // name: what errors call the text (the file's path).
  static TLookupData Parse(std::string_view text, const std::string& name);
  static TLookupData Load(const std::filesystem::path& file);

  bool Knows(const std::string& identifier) const { return values_.count(identifier) != 0; }
  // The answer to request: the values of every security, or an error naming the first unknown
  // identifier. A key the file lacks answers an empty text.
  TLookupAnswer Answer(const TLookupRequest& request) const;

 private:
  // identifier -> key -> value.
  std::map<std::string, std::map<std::string, std::string>> values_;
};
