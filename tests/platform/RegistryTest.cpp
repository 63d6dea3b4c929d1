#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>

namespace {

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    const char* old = std::getenv("XDG_CONFIG_HOME");
    if (old) oldConfig_ = old;
    hadConfig_ = old != nullptr;
    setenv("XDG_CONFIG_HOME", dir_.path().toStdString().c_str(), 1);
  }
  void TearDown() override {
    if (hadConfig_) {
      setenv("XDG_CONFIG_HOME", oldConfig_.c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
  }

  QTemporaryDir dir_;
  std::string oldConfig_;
  bool hadConfig_ = false;
};

TEST_F(RegistryTest, ValuesPersistUnderTheirKeyPath) {
  {
    TRegistry reg;
    EXPECT_FALSE(reg.OpenKey("Quillmark\\-x-vantric", false));
    ASSERT_TRUE(reg.OpenKey("Quillmark\\-x-vantric", true));
    EXPECT_FALSE(reg.ValueExists("PrimaryHostName"));
    EXPECT_EQ(reg.ReadString("PrimaryHostName"), "");
    reg.WriteString("PrimaryHostName", "127.0.0.1");
    reg.WriteString("Weird name=;[x]", "a \"quoted\" \\ value");
    reg.WriteBool("DisclaimerShown", true);
  }
  TRegistry again;
  ASSERT_TRUE(again.OpenKey("Quillmark\\-x-vantric", false));
  EXPECT_EQ(again.ReadString("PrimaryHostName"), "127.0.0.1");
  EXPECT_EQ(again.ReadString("Weird name=;[x]"), "a \"quoted\" \\ value");
  EXPECT_TRUE(again.ReadBool("DisclaimerShown"));
  EXPECT_FALSE(again.ReadBool("Missing"));
  again.DeleteValue("PrimaryHostName");
  EXPECT_FALSE(again.ValueExists("PrimaryHostName"));
  // Another key does not see these values.
  ASSERT_TRUE(again.OpenKey("Quillmark\\-y", true));
  EXPECT_FALSE(again.ValueExists("DisclaimerShown"));
  EXPECT_TRUE(again.KeyExists("Quillmark\\-x-vantric"));
}

TEST(RegistryKey, EveryCharacterButLettersAndDigitsBecomesADash) {
  EXPECT_EQ(RegistryKeyFromExePath("C:\\Apps\\Trader 2\\client.exe"), "C--Apps-Trader-2-client-exe");
  EXPECT_EQ(RegistryKeyFromExePath("/usr/bin/vantric"), "-usr-bin-vantric");
  EXPECT_EQ(RegistryKeyFromExePath("/opt/\xC3\xA9t\xC3\xA9"), "-opt---t--");
}

}  // namespace
