#pragma once

// TConfigParams: the lines of the two configuration texts "ISlog.props" and "Config.Ini" in
// ConfigFolder(), or built-in texts for the files that are absent. The files are read once,
// when the object is made; later changes are not seen. The client reads two keys of Config.Ini:
// UseSecureSSL and UseCompression. Nothing reads the properties text.
//
// ConfigParams() is the single object of the process, made on first call from any thread and
// then only read; tests build their own TConfigParams from a folder of theirs.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TConfigParams {
 public:
  static constexpr std::string_view kConfigFileName = "Config.Ini";
  static constexpr std::string_view kLogPropertiesFileName = "ISlog.props";
  // Both files are a few kilobytes of hand-edited text; anything past this is not one of them.
  static constexpr std::uintmax_t kMaxFileBytes = 1024 * 1024;

  static constexpr bool kDefaultUseSecureSSL = false;
  static constexpr bool kDefaultUseCompression = true;

  // Reads both files from ConfigFolder().
  TConfigParams();
  // Reads both files from `folder`. Raises Exception when a file that exists cannot be read or
  // exceeds kMaxFileBytes.
  explicit TConfigParams(const std::filesystem::path& folder);

  const std::vector<std::string>& LogProperties() const { return logProperties_; }
  const std::vector<std::string>& ConfigLines() const { return configLines_; }

  // The value of `key` in ConfigLines(); see FindConfigValue.
  std::optional<std::string> Value(std::string_view key) const;
  // The value of `key` read as a Boolean (see StrToBoolean), or `defaultValue` when the key is
  // missing or its value is not a Boolean.
  bool ReadBoolean(std::string_view key, bool defaultValue) const;

  bool UseSecureSSL() const { return ReadBoolean("UseSecureSSL", kDefaultUseSecureSSL); }
  bool UseCompression() const { return ReadBoolean("UseCompression", kDefaultUseCompression); }

 private:
  std::vector<std::string> logProperties_;
  std::vector<std::string> configLines_;
};

// The process's configuration, read from ConfigFolder() at the first call.
const TConfigParams& ConfigParams();
// Drops the process's configuration so the next ConfigParams() reads the files again. For tests:
// references handed out earlier dangle afterwards.
void ResetConfigParams();

// The built-in texts used in place of absent files, one entry a line.
const std::vector<std::string>& BuiltInConfigLines();
const std::vector<std::string>& BuiltInLogProperties();

// Splits a text into lines at CR LF, LF or a lone CR; a final line break adds no empty line.
std::vector<std::string> SplitLines(std::string_view text);

// The value of the first line, in any section, whose part before its first "=" equals `key`
// without regard to letter case; the value is the rest of that line, untrimmed. Lines without
// "=" (section headers, comments, blank lines) never match.
std::optional<std::string> FindConfigValue(const std::vector<std::string>& lines,
                                           std::string_view key);

// "True" or "False" in any letter case, or a decimal number ("0", "-1", "2.5", "1e3"): non-zero
// is true. Anything else, blanks included, is not a Boolean.
std::optional<bool> StrToBoolean(std::string_view text);
