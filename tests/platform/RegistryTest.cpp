/*
 * Checks that registry keys and values written through one TRegistry can be read by a later one,
 * and that an executable path maps to a flat key name. The fixture points XDG_CONFIG_HOME at a
 * fresh temporary directory for each test, so the first OpenKey finds no earlier keys.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "platform/Registry.h"
#include "tests/testsupport/ScopedEnv.h"

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    env_.Set("XDG_CONFIG_HOME", dir_.path().toStdString());
  }

  QTemporaryDir dir_;
  // Declared after dir_, so it is destroyed first, while the directory still exists.
  TScopedEnv env_;
};

TEST_F(RegistryTest, ValuesPersistUnderTheirKeyPath) {
  {
    TRegistry reg;
    // With false a missing key is not created, so this check has to come before the creating call.
    EXPECT_FALSE(reg.OpenKey("Quillmark\\-x-vantric", false));
    ASSERT_TRUE(reg.OpenKey("Quillmark\\-x-vantric", true));
    EXPECT_FALSE(reg.ValueExists("PrimaryHostName"));
    EXPECT_EQ(reg.ReadString("PrimaryHostName"), "");
    reg.WriteString("PrimaryHostName", "127.0.0.1");
    reg.WriteString("Weird name=;[x]", "a \"quoted\" \\ value");
    // 8-bit text: "Zo\xEB" and the euro sign's byte come back byte for byte.
    reg.WriteString("LastLogonUser", "Zo\xEB \x80");
    reg.WriteBool("DisclaimerShown", true);
  }
  // The first object is gone by now, so these reads depend on what it stored.
  TRegistry again;
  ASSERT_TRUE(again.OpenKey("Quillmark\\-x-vantric", false));
  EXPECT_EQ(again.ReadString("PrimaryHostName"), "127.0.0.1");
  EXPECT_EQ(again.ReadString("Weird name=;[x]"), "a \"quoted\" \\ value");
  EXPECT_EQ(again.ReadString("LastLogonUser"), "Zo\xEB \x80");
  EXPECT_TRUE(again.ReadBool("DisclaimerShown"));
  EXPECT_FALSE(again.ReadBool("Missing"));
  again.DeleteValue("PrimaryHostName");
  EXPECT_FALSE(again.ValueExists("PrimaryHostName"));
  // Another key does not see these values.
  ASSERT_TRUE(again.OpenKey("Quillmark\\-y", true));
  EXPECT_FALSE(again.ValueExists("DisclaimerShown"));
  EXPECT_TRUE(again.KeyExists("Quillmark\\-x-vantric"));
}

// A key made without values still exists for the next reader: a window's saved position is
// marked by an empty subkey.
TEST_F(RegistryTest, ACreatedKeyExistsWithoutValues) {
  {
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey("Quillmark\\-x\\Deal Log", false));
    ASSERT_TRUE(reg.OpenKey("Quillmark\\-x\\Deal Log", true));
  }
  TRegistry again;
  EXPECT_TRUE(again.KeyExists("Quillmark\\-x\\Deal Log"));
  EXPECT_TRUE(again.KeyExists("Quillmark\\-x"));
  // A key matches by whole path components: "Deal" is only a prefix of "Deal Log".
  EXPECT_FALSE(again.KeyExists("Quillmark\\-x\\Deal"));
}

TEST(RegistryKey, EveryCharacterButLettersAndDigitsBecomesADash) {
  EXPECT_EQ(RegistryKeyFromExePath("C:\\Apps\\Trader 2\\client.exe"),
            "C--Apps-Trader-2-client-exe");
  EXPECT_EQ(RegistryKeyFromExePath("/usr/bin/vantric"), "-usr-bin-vantric");
  // Bytes count, not characters: each two-byte UTF-8 letter gives two dashes, and runs are not
  // merged.
  EXPECT_EQ(RegistryKeyFromExePath("/opt/\xC3\xA9t\xC3\xA9"), "-opt---t--");
}

}  // namespace
