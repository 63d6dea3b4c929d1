/*
 * Checks the path from settings text to settings values. SplitLines cuts text into lines,
 * FindConfigValue looks a key up in them, StrToBoolean reads a value as an optional bool, and
 * TConfigParams serves the results for the files in one folder. A missing file gives way to a
 * built-in text, while an unreadable one raises. The last test covers the object shared by the
 * process, which keeps its values until ResetConfigParams.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "framework/logging/ConfigParams.h"
#include "framework/errors/Exceptions.h"
#include "tests/testsupport/ScopedEnv.h"

namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the file is complete when a
// TConfigParams opens it. Old content is replaced.
void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

TEST(ConfigLookupTest, FirstLineWhoseKeyMatchesIgnoringCaseWins) {
  // Section headers play no part: the first match in the whole text wins, so "first" beats the
  // value under [Second]. The key is the exact text before the first '=', which is why the line
  // with a leading blank is passed over and "UseCompression=a=b" yields "a=b".
  const std::vector<std::string> lines = {
      "[First]",
      "; comment=not a key",
      "NoEqualsSign",
      "usesecuressl=first",
      " UseCompression=blank before the key",
      "[Second]",
      "UseSecureSSL=second",
      "UseCompression=a=b",
      "Empty=",
      "=no key",
  };
  // A nullopt means that no line has the key, unlike "Empty=", which is found with an empty value.
  struct Row {
    const char* key;
    std::optional<std::string> value;
  };
  // clang-format off
  const Row rows[] = {
    {"UseSecureSSL",   "first"},
    {"USESECURESSL",   "first"},
    {"UseCompression", "a=b"},
    {"Empty",          ""},
    {"",               "no key"},
    {"NoEqualsSign",   std::nullopt},
    {"[First]",        std::nullopt},
    {"Missing",        std::nullopt},
    {"UseSecure",      std::nullopt},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(FindConfigValue(lines, row.key), row.value);
  }
}

TEST(ConfigLookupTest, BooleanTexts) {
  // The words count in any case, and a decimal number is true unless it is zero. "1E-400" must be
  // true although it would underflow to zero as a double, so the result cannot rest on a plain
  // conversion.
  struct Row {
    const char* text;
    std::optional<bool> value;
  };
  // clang-format off
  const Row rows[] = {
    {"True",   true},         {"TRUE",  true},         {"tRuE",  true},
    {"False",  false},        {"false", false},        {"FALSE", false},
    {"0",      false},        {"1",     true},         {"-1",    true},
    {"+0",     false},        {"00",    false},        {"0.0",   false},
    {"2.5",    true},         {".5",    true},         {"5.",    true},
    {"1e3",    true},         {"0e9",   false},        {"1E-400", true},
    {"",       std::nullopt}, {" True", std::nullopt}, {"True ", std::nullopt},
    {" 1",     std::nullopt}, {"yes",   std::nullopt}, {"T",     std::nullopt},
    {"1x",     std::nullopt}, {".",     std::nullopt}, {"-",     std::nullopt},
    {"1e",     std::nullopt}, {"1.2.3", std::nullopt}, {"0x1",   std::nullopt},
    {"nan",    std::nullopt}, {"inf",   std::nullopt}, {"1,5",   std::nullopt},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(StrToBoolean(row.text), row.value);
  }
}

TEST(ConfigLookupTest, SplitLinesAcceptsEveryLineEnd) {
  // CR LF counts as one break, and a lone CR or LF as one too. In "a\r\r\nb" the first CR ends "a"
  // and the CR LF after it ends an empty line. A break at the very end opens no further line.
  struct Row {
    const char* name;
    const char* text;
    std::vector<std::string> lines;
  };
  // clang-format off
  const Row rows[] = {
    {"mixed ends",       "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
    {"final break",      "a\r\n",        {"a"}},
    {"empty line kept",  "a\n\nb",       {"a", "", "b"}},
    {"only a break",     "\r\n",         {""}},
    {"CR CR LF",         "a\r\r\nb",     {"a", "", "b"}},
    {"empty",            "",             {}},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SplitLines(row.text), row.lines);
  }
}

class ConfigParamsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  fs::path Folder() const { return dir_.path().toStdString(); }

  QTemporaryDir dir_;
};

TEST_F(ConfigParamsTest, WithoutFilesTheBuiltInTextsApply) {
  const TConfigParams params(Folder());
  EXPECT_EQ(params.ConfigLines(), BuiltInConfigLines());
  EXPECT_EQ(params.LogProperties(), BuiltInLogProperties());
  // The built-in text turns SSL on and says nothing of compression.
  EXPECT_TRUE(params.UseSecureSSL());
  EXPECT_TRUE(params.UseCompression());
  EXPECT_EQ(params.Value("UpstreamPrimaryHostName"), "127.0.0.1");
}

TEST_F(ConfigParamsTest, FileValuesAndDefaults) {
  // A file replaces the built-in text as a whole, so a key it lacks takes the default: False for
  // UseSecureSSL, True for UseCompression. A value that StrToBoolean refuses, such as " True" with
  // its blank, falls back in the same way.
  struct Row {
    const char* name;
    const char* text;
    bool useSecureSSL;
    bool useCompression;
  };
  // clang-format off
  const Row rows[] = {
    {"only compression off", "UseCompression=False",                           false, false},
    {"both set, CR LF",      "[A]\r\nUseSecureSSL=1\r\nUseCompression=0\r\n",  true,  false},
    {"junk values",          "UseSecureSSL=yes\nUseCompression=maybe\n",       false, true},
    {"blank after =",        "UseSecureSSL= True\nUseCompression= False\n",    false, true},
    {"empty file",           "",                                               false, true},
    {"first one wins",       "[A]\nUseCompression=0\n[B]\nUseCompression=1\n", false, false},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Write(Folder() / "Config.Ini", row.text);
    const TConfigParams params(Folder());
    EXPECT_EQ(params.UseSecureSSL(), row.useSecureSSL);
    EXPECT_EQ(params.UseCompression(), row.useCompression);
    // The properties text does not depend on Config.Ini.
    EXPECT_EQ(params.LogProperties(), BuiltInLogProperties());
  }
}

TEST_F(ConfigParamsTest, PropertiesFileReplacesBuiltInText) {
  Write(Folder() / "ISlog.props", "# mine\r\nlog4d.debug=FALSE\r\n");
  const TConfigParams params(Folder());
  EXPECT_EQ(params.LogProperties(), (std::vector<std::string>{"# mine", "log4d.debug=FALSE"}));
  EXPECT_EQ(params.ConfigLines(), BuiltInConfigLines());
}

TEST_F(ConfigParamsTest, UnreadableOrOversizedFileRaises) {
  // A folder under this name exists but cannot be read as a file, which must raise and not count
  // as missing.
  fs::create_directory(Folder() / "Config.Ini");
  EXPECT_THROW(TConfigParams{Folder()}, Exception);
  fs::remove(Folder() / "Config.Ini");

  // The limit is inclusive: kMaxFileBytes characters pass and one more raises.
  Write(Folder() / "ISlog.props", std::string(TConfigParams::kMaxFileBytes, '#'));
  EXPECT_NO_THROW(TConfigParams{Folder()});
  Write(Folder() / "ISlog.props", std::string(TConfigParams::kMaxFileBytes + 1, '#'));
  EXPECT_THROW(TConfigParams{Folder()}, Exception);
}

// The process's object reads the user's configuration folder once.
TEST_F(ConfigParamsTest, ProcessObjectReadsConfigFolderOnce) {
  TScopedEnv env;
  env.Set("XDG_CONFIG_HOME", Folder().string());
  fs::create_directory(Folder() / "vantric");
  Write(Folder() / "vantric" / "Config.Ini", "UseCompression=0\n");

  // Drops an object that an earlier test may have left, so that the next call reads the folder set
  // above.
  ResetConfigParams();
  const TConfigParams* first = &ConfigParams();
  EXPECT_FALSE(first->UseCompression());
  Write(Folder() / "vantric" / "Config.Ini", "UseCompression=1\n");
  // The same address and the old value show that the changed file was not read again.
  EXPECT_EQ(&ConfigParams(), first);
  EXPECT_FALSE(ConfigParams().UseCompression());

  ResetConfigParams();
  EXPECT_TRUE(ConfigParams().UseCompression());

  // Leaves no object filled from the temporary folder to later tests.
  ResetConfigParams();
}

}  // namespace
