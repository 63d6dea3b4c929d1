/*
 * Pins down where the program keeps its files: the config, state and data folders taken from the
 * environment, and the translation of Windows path texts into places under the data folder. The
 * folder functions follow the environment as it is at the call, so a test sets the variables
 * through TScopedEnv first and then asks. The last test runs through all short texts of a small
 * alphabet to show that none climbs out of the root.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/Paths.h"
#include "tests/testsupport/ScopedEnv.h"

namespace {

TEST(PathsTest, FoldersFollowXdgVariablesOrFallBackUnderHome) {
  struct Row {
    const char* name;
    const char* value;  // nullptr: unset
    const char* config;
    const char* state;
    const char* data;
  };
  // clang-format off
  const Row rows[] = {
    {"absolute", "/x/y",  "/x/y/vantric",              "/x/y/vantric",                   "/x/y/vantric"},
    {"unset",    nullptr, "/home/u/.config/vantric",   "/home/u/.local/state/vantric",   "/home/u/.local/share/vantric"},
    {"empty",    "",      "/home/u/.config/vantric",   "/home/u/.local/state/vantric",   "/home/u/.local/share/vantric"},
    {"relative", "x/y",   "/home/u/.config/vantric",   "/home/u/.local/state/vantric",   "/home/u/.local/share/vantric"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TScopedEnv env;
    env.Set("HOME", "/home/u");
    // One value goes to all three variables. A relative path counts as unset, as does an empty
    // one, so these rows expect the same folders under HOME.
    env.Set("XDG_CONFIG_HOME", row.value);
    env.Set("XDG_STATE_HOME", row.value);
    env.Set("XDG_DATA_HOME", row.value);
    EXPECT_EQ(ConfigFolder(), row.config);
    EXPECT_EQ(StateFolder(), row.state);
    EXPECT_EQ(DataFolder(), row.data);
  }
}

TEST(PathsTest, EachFolderReadsItsOwnVariable) {
  TScopedEnv env;
  env.Set("HOME", "/home/u");
  env.Set("XDG_CONFIG_HOME", "/c");
  env.Set("XDG_STATE_HOME", "/s");
  env.Set("XDG_DATA_HOME", "/d");
  EXPECT_EQ(ConfigFolder(), "/c/vantric");
  EXPECT_EQ(StateFolder(), "/s/vantric");
  EXPECT_EQ(DataFolder(), "/d/vantric");
}

TEST(PathsTest, WithoutHomeTheFoldersStillHaveAnAbsolutePath) {
  TScopedEnv env;
  // A null value unsets the variable. With neither HOME nor the XDG variable left, the test fixes
  // that the path is absolute and ends in the program's folder, not where it lies.
  env.Set("HOME", nullptr);
  env.Set("XDG_CONFIG_HOME", nullptr);
  EXPECT_TRUE(ConfigFolder().is_absolute());
  EXPECT_EQ(ConfigFolder().filename(), "vantric");
}

// A drive prefix falls away, both slashes separate, and .. at the root stays there: a\..\..\b
// enters a, returns, stays, then enters b. The NUL row passes its length of 11 because the text
// would otherwise end at the first zero byte.
TEST(PathsTest, MapWindowsPathPlacesPathsUnderTheDataFolder) {
  struct Row {
    const char* name;
    std::string windows;
    const char* mapped;
  };
  // clang-format off
  const Row rows[] = {
    {"drive path",          "c:\\foo\\bar.txt",        "/d/vantric/foo/bar.txt"},
    {"upper-case drive",    "D:\\Data\\x.dat",         "/d/vantric/Data/x.dat"},
    {"relative to here",    ".\\Logs\\x",              "/d/vantric/Logs/x"},
    {"plain name",          "DDEData.dat",             "/d/vantric/DDEData.dat"},
    {"forward slashes",     "a/b\\c",                  "/d/vantric/a/b/c"},
    {"doubled separators",  "a\\\\b//c\\",             "/d/vantric/a/b/c"},
    {"dot parts",           "a\\.\\b\\.",              "/d/vantric/a/b"},
    {"parent inside",       "a\\b\\..\\c",             "/d/vantric/a/c"},
    {"parent past root",    "..\\..\\etc\\passwd",     "/d/vantric/etc/passwd"},
    {"parent after drive",  "c:\\..\\x",               "/d/vantric/x"},
    {"climb then descend",  "a\\..\\..\\b",            "/d/vantric/b"},
    {"unc path",            "\\\\server\\share\\f",    "/d/vantric/server/share/f"},
    {"drive-relative",      "c:foo",                   "/d/vantric/foo"},
    {"drive alone",         "C:",                      "/d/vantric"},
    {"empty",               "",                        "/d/vantric"},
    {"three dots is a name","...\\x",                  "/d/vantric/.../x"},
    {"digit is no drive",   "1:\\x",                   "/d/vantric/1:/x"},
    {"ends at NUL",         std::string("ok\0/../../x", 11), "/d/vantric/ok"},
  };
  // clang-format on
  TScopedEnv env;
  env.Set("XDG_DATA_HOME", "/d");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(MapWindowsPath(row.windows), row.mapped);
  }
}

// Every text of up to five characters from the separators, dots, a colon and letters maps to the
// data folder or a plain name below it.
TEST(PathsTest, MapWindowsPathNeverLeavesTheDataFolder) {
  TScopedEnv env;
  env.Set("XDG_DATA_HOME", "/d");
  const std::filesystem::path root = "/d/vantric";
  const std::string alphabet = "\\/.:ca";
  std::string text;
  int checked = 0;
  // Odometer over all texts of length 0..5.
  for (size_t length = 0; length <= 5; ++length) {
    std::vector<size_t> digits(length, 0);
    for (;;) {
      text.clear();
      for (size_t d : digits) text += alphabet[d];
      const std::filesystem::path mapped = MapWindowsPath(text);
      // Compares the texts of the paths without touching the disk: the root itself gives a single
      // dot, and something outside gives parts of "..", which the loop looks for.
      const std::filesystem::path relative = mapped.lexically_relative(root);
      ++checked;
      ASSERT_FALSE(relative.empty()) << text;
      for (const auto& part : relative) {
        if (relative == ".") break;
        ASSERT_NE(part, "..") << text;
        ASSERT_NE(part, ".") << text;
        ASSERT_FALSE(part.empty()) << text;
      }
      // The first digit turns fastest: a digit reaching 6 returns to 0 and carries on to the next.
      // When the carry passes the last digit this length is finished; length 0 ends after its one
      // empty text.
      size_t i = 0;
      while (i < length && ++digits[i] == alphabet.size()) digits[i++] = 0;
      if (i == length) break;
    }
  }
  EXPECT_EQ(checked, 1 + 6 + 36 + 216 + 1296 + 7776);
}

}  // namespace
