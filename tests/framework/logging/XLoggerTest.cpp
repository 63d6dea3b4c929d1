/*
 * Checks the global XLog function, the TXLogger behind dated log files, the Guarded wrapper and
 * the message sink. XLog writes nothing until XLogEnabled is set, and ShutdownGlobalXLogger adds
 * the closing lines. A TXLogger that cannot write holds the failure text in memory and puts it
 * ahead of the next line that succeeds. Switch, logger, sink and environment belong to the whole
 * process, so tests that change them put them back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/logging/XLogger.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Tid() { return std::to_string(gettid()); }

// Points StateFolder() at a temporary folder and leaves XLog off and without a logger.
class XLoggerGlobalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    const char* old = std::getenv("XDG_STATE_HOME");
    // Copied before setenv, which may invalidate the pointer from getenv. An empty optional
    // records that the variable was unset, which differs from set but empty.
    if (old) oldState_ = old;
    setenv("XDG_STATE_HOME", dir_.path().toStdString().c_str(), 1);
  }
  void TearDown() override {
    XLogEnabled = false;
    // The logger is closed while the variable still names the temporary folder, and only then is
    // the old setting restored.
    ShutdownGlobalXLogger();
    if (oldState_) {
      setenv("XDG_STATE_HOME", oldState_->c_str(), 1);
    } else {
      unsetenv("XDG_STATE_HOME");
    }
  }
  fs::path Folder() const { return dir_.path().toStdString(); }

  QTemporaryDir dir_;
  std::optional<std::string> oldState_;
};

TEST_F(XLoggerGlobalTest, OffByDefaultAndCreatesNothing) {
  EXPECT_FALSE(XLogEnabled);
  XLog("TDListClient.Connect - nothing to see");
  EXPECT_TRUE(fs::is_empty(Folder()));
  // No logger was made either: closing writes nothing.
  ShutdownGlobalXLogger();
  EXPECT_TRUE(fs::is_empty(Folder()));
}

TEST_F(XLoggerGlobalTest, WhenSwitchedOnWritesOpeningTextAndClosingLines) {
  XLogEnabled = true;
  XLog("first");
  XLog("second");
  ShutdownGlobalXLogger();

  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(Folder() / "vantric" / "Logs")) {
    files.push_back(entry.path());
  }
  ASSERT_EQ(files.size(), 1u);
  // Base name, then the date as yymmdd, then ".log".
  const std::string name = files[0].filename().string();
  EXPECT_EQ(name.rfind("framework_tests", 0), 0u) << name;
  EXPECT_EQ(name.size(), std::string("framework_tests").size() + 6 + 4) << name;

  std::vector<std::string> texts;
  std::istringstream lines(Read(files[0]));
  for (std::string line; std::getline(lines, line);) {
    ASSERT_EQ(line.back(), '\r');
    // Cuts off the 23-character stamp, the thread number, a blank after each, and the final CR.
    // This works because all lines come from the test's own thread.
    texts.push_back(line.substr(24 + Tid().size() + 1, line.size() - 25 - Tid().size() - 1));
  }
  // The opening text stands ahead of the first line logged, and the last three lines come from the
  // shutdown. The texts are compared exactly as written, spelling included.
  EXPECT_EQ(texts,
            (std::vector<std::string>{"********Glboal XLogger Initialized*********", "first",
                                      "second", "Summary of counters at shutdown", "ThreadCount: 0",
                                      "********Global XLogger Closed*********"}));
}

class TXLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  fs::path Folder() const { return dir_.path().toStdString(); }
  TXLogger::TClock Clock() {
    return [this] { return now_; };
  }

  QTemporaryDir dir_;
  TDateTime now_ = EncodeDateTime({2005, 12, 30, 14, 25, 1, 123});
};

TEST_F(TXLoggerTest, WritesOneFilePerDay) {
  TXLogger logger("client", Folder(), Clock());
  logger.LogEx("a");
  // Midnight needs no extra call: the file name takes its date from the clock at the time of the
  // write, so 051230 becomes 051231.
  now_ = EncodeDateTime({2005, 12, 31, 0, 0, 0, 0});
  logger.LogEx("b");
  EXPECT_EQ(Read(Folder() / "client051230.log"), "2005-12-30 14:25:01.123 " + Tid() + " a\r\n");
  EXPECT_EQ(Read(Folder() / "client051231.log"), "2005-12-31 00:00:00.000 " + Tid() + " b\r\n");
}

// A failed write never raises; its text and the lost line come out ahead of the next line
// that succeeds.
TEST_F(TXLoggerTest, FailedWriteIsWrittenWithTheNextLine) {
  TXLogger logger("client", Folder(), Clock());
  const fs::path file = Folder() / "client051230.log";
  fs::create_directory(file);  // a folder where the file should be: open fails
  EXPECT_NO_THROW(logger.LogEx("lost"));

  const std::string lostLine = "2005-12-30 14:25:01.123 " + Tid() + " lost\r\n";
  const std::string pending = logger.PendingError();
  const std::string head =
      "TXLogger.LogEx - exception: Cannot open file \"" + file.string() + "\".";
  // Only the beginning and the end of the pending text are fixed here; what stands between them is
  // left open.
  EXPECT_EQ(pending.substr(0, head.size()), head);
  const std::string tail = "\r\n" + std::string(31, ' ') + "Previous Log string: " + lostLine;
  ASSERT_GE(pending.size(), tail.size());
  EXPECT_EQ(pending.substr(pending.size() - tail.size()), tail);

  fs::remove(file);
  logger.LogEx("next");
  // The lost line kept its own CR LF and another follows the pending text, so an empty line
  // separates it from "next". The successful write also clears the pending text.
  EXPECT_EQ(Read(file), pending + "\r\n" + "2005-12-30 14:25:01.123 " + Tid() + " next\r\n");
  EXPECT_EQ(logger.PendingError(), "");
}

TEST_F(TXLoggerTest, RepeatedFailuresKeepOnlyTheNewestWithinTheCap) {
  TXLogger logger("client", Folder() / "missing", Clock());
  const std::string filler(100, 'x');
  // The folder does not exist, so each of the 700 writes fails. Their filler alone comes to 70,000
  // characters, which forces old text out.
  for (int i = 0; i < 700; ++i) logger.LogEx("line " + std::to_string(i) + " " + filler);
  const std::string pending = logger.PendingError();
  EXPECT_LE(pending.size(), TXLogger::kMaxPendingError);
  EXPECT_NE(pending.find("line 699 "), std::string::npos);
  EXPECT_EQ(pending.find("line 0 "), std::string::npos);
  // The newest failure stands first, so trimming takes the oldest from the end.
  EXPECT_LT(pending.find("line 699 "), pending.find("line 698 "));
}

TEST(GuardedTest, AnExceptionIsWrittenAndGoesNoFurther) {
  // clang-format off
  const struct { const char* name; std::function<void()> body; const char* line; } rows[] = {
    {"no exception", [] {},                                        nullptr},
    {"an error",     [] { throw std::runtime_error("disk full"); }, "Exception in Tick disk full"},
    {"anything",     [] { throw 42; },                              "Exception in Tick"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> lines;
    // A standard exception adds its message to the name, while a thrown value of another type,
    // such as 42, leaves the name alone.
    EXPECT_NO_THROW(
        Guarded("Tick", row.body, [&](std::string_view line) { lines.emplace_back(line); }));
    // A std::string must not be built from a null pointer, so the case without a line is checked
    // apart.
    if (row.line == nullptr) {
      EXPECT_TRUE(lines.empty());
    } else {
      EXPECT_EQ(lines, std::vector<std::string>{row.line});
    }
  }
}

TEST(PostLogMessageTest, DroppedWithoutSinkAndHandedOverWithOne) {
  PostLogMessage("connectivity", 0, "dropped");

  std::vector<TLogMessageData> received;
  // The sink owns the message it is handed and copies the content out, since the message is freed
  // when the callback returns.
  RegisterLogMessageSink(
      [&received](std::unique_ptr<TLogMessageData> message) { received.push_back(*message); });
  PostLogMessage("systemmessages", 4, "boom");
  // The sink refers to the local vector and must be removed before that vector goes out of scope.
  RegisterLogMessageSink(nullptr);
  PostLogMessage("connectivity", 1, "dropped again");

  // Messages sent without a sink are not held back for a later one, or "dropped" would have
  // arrived too.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].Level, 4);
  EXPECT_EQ(received[0].Category, "systemmessages");
  EXPECT_EQ(received[0].Text, "boom");
}

}  // namespace
