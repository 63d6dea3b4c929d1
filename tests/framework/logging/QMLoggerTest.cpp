/*
 * Checks FormatLogLine and TQMLogger, which appends stamped lines to a file and starts a new one
 * when the line limit is reached. The old file is then renamed with a time stamp or deleted, as
 * the third constructor argument says. The fixture supplies the clock, so the stamps in lines and
 * file names can be compared exactly. The final test writes from several threads at once.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "framework/errors/Exceptions.h"
#include "framework/logging/QMLogger.h"

namespace {

namespace fs = std::filesystem;

// The date is fixed, so tests vary only the time of day.
TDateTime At(int hour, int minute, int second, int ms) {
  return EncodeDateTime({2005, 12, 30, hour, minute, second, ms});
}

class QMLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

  fs::path Folder() const { return dir_.path().toStdString(); }
  std::string LogName() const { return (Folder() / "client.log").string(); }

  // A clock that the test moves by hand.
  TQMLogger::TClock Clock() {
    // The closure reads now_ at the moment of each call, so a later assignment takes effect on the
    // next line logged. It holds a pointer to the fixture, which must outlive the logger.
    return [this] { return now_; };
  }

  static std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void Write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  std::set<std::string> FileNames() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }
  // The line this thread writes at `time`.
  static std::string Line(const std::string& stamp, const std::string& text) {
    // The id is that of the calling thread, so the result matches only lines logged from the
    // thread that builds it.
    return stamp + " " + std::to_string(gettid()) + " " + text + "\r\n";
  }

  QTemporaryDir dir_;
  TDateTime now_ = At(14, 25, 1, 123);
};

TEST(LogLineTest, FormatsTimeThreadAndTextWithCrLf) {
  // Date and time fields are padded, with three digits for milliseconds (6 becomes "006"), but the
  // thread number is not. An empty text still leaves the blank after the thread number.
  struct Row {
    const char* name;
    TDateTimeParts time;
    uint64_t thread;
    const char* text;
    const char* line;
  };
  // clang-format off
  const Row rows[] = {
    {"padded fields",  {2005, 1, 2, 3, 4, 5, 6},       7,          "x",     "2005-01-02 03:04:05.006 7 x\r\n"},
    {"largest fields", {2005, 12, 31, 23, 59, 59, 999}, 4294967295, "a b",   "2005-12-31 23:59:59.999 4294967295 a b\r\n"},
    {"empty text",     {1999, 6, 15, 12, 0, 0, 0},      1,          "",      "1999-06-15 12:00:00.000 1 \r\n"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FormatLogLine(EncodeDateTime(row.time), row.thread, row.text), row.line);
  }
}

TEST_F(QMLoggerTest, EmptyFileNameWritesNothing) {
  TQMLogger logger("", 3, true, Clock());
  logger.Log("ignored");
  EXPECT_TRUE(FileNames().empty());
  EXPECT_EQ(logger.LineCount(), 0);
}

TEST_F(QMLoggerTest, KeepsOldFileAtFirstWriteAndRotatesAfterMaxLines) {
  Write(LogName(), "from the last run\r\n");
  TQMLogger logger(LogName(), 3, true, Clock());

  // The first write moves the file of the last run aside before adding its own line. The kept name
  // is the log name plus the clock's time as digits: 14:25:01.123 gives the ending 142501123.
  logger.Log("one");
  now_ = At(14, 25, 2, 0);
  logger.Log("two");
  logger.Log("three");
  EXPECT_EQ(FileNames(), (std::set<std::string>{"client.log", "client.log20051230142501123"}));
  EXPECT_EQ(Read(Folder() / "client.log20051230142501123"), "from the last run\r\n");
  EXPECT_EQ(Read(LogName()), Line("2005-12-30 14:25:01.123", "one") +
                                 Line("2005-12-30 14:25:02.000", "two") +
                                 Line("2005-12-30 14:25:02.000", "three"));
  // The count runs one ahead of the lines in the file: 4 after three lines, and 2 once "four"
  // stands alone in the new file.
  EXPECT_EQ(logger.LineCount(), 4);

  now_ = At(14, 25, 3, 9);
  // The limit is tested before writing, so the file with three lines stays in place until a fourth
  // line arrives.
  logger.Log("four");
  EXPECT_EQ(FileNames(), (std::set<std::string>{"client.log", "client.log20051230142501123",
                                                "client.log20051230142503009"}));
  EXPECT_EQ(Read(Folder() / "client.log20051230142503009"),
            Line("2005-12-30 14:25:01.123", "one") + Line("2005-12-30 14:25:02.000", "two") +
                Line("2005-12-30 14:25:02.000", "three"));
  EXPECT_EQ(Read(LogName()), Line("2005-12-30 14:25:03.009", "four"));
  EXPECT_EQ(logger.LineCount(), 2);
}

TEST_F(QMLoggerTest, FirstWriteWithoutOldFileJustStartsOne) {
  TQMLogger logger(LogName(), 3, true, Clock());
  logger.Log("one");
  EXPECT_EQ(FileNames(), std::set<std::string>{"client.log"});
}

TEST_F(QMLoggerTest, WithoutKeepOldFilesRotationDeletes) {
  Write(LogName(), "from the last run\r\n");
  TQMLogger logger(LogName(), 2, false, Clock());
  logger.Log("one");
  EXPECT_EQ(FileNames(), std::set<std::string>{"client.log"});
  EXPECT_EQ(Read(LogName()), Line("2005-12-30 14:25:01.123", "one"));

  // With a limit of 2, "two" still fits beside "one". "three" then causes a rotation, which
  // deletes both.
  logger.Log("two");
  logger.Log("three");
  EXPECT_EQ(FileNames(), std::set<std::string>{"client.log"});
  EXPECT_EQ(Read(LogName()), Line("2005-12-30 14:25:01.123", "three"));
}

// Two rotations in the same millisecond (or a clock set back) must not overwrite a kept log.
TEST_F(QMLoggerTest, RotationNeverOverwritesAKeptFile) {
  Write(Folder() / "client.log20051230142501123", "kept A\r\n");
  Write(Folder() / "client.log20051230142501123-1", "kept B\r\n");
  Write(LogName(), "current\r\n");
  // A limit of 1 makes both writes rotate at the same clock time. The plain name and "-1" are
  // taken, so "current" moves to "-2" and "one" to "-3".
  TQMLogger logger(LogName(), 1, true, Clock());

  logger.Log("one");
  logger.Log("two");
  EXPECT_EQ(Read(Folder() / "client.log20051230142501123"), "kept A\r\n");
  EXPECT_EQ(Read(Folder() / "client.log20051230142501123-1"), "kept B\r\n");
  EXPECT_EQ(Read(Folder() / "client.log20051230142501123-2"), "current\r\n");
  EXPECT_EQ(Read(Folder() / "client.log20051230142501123-3"),
            Line("2005-12-30 14:25:01.123", "one"));
  EXPECT_EQ(Read(LogName()), Line("2005-12-30 14:25:01.123", "two"));
  // Two planted files, two rotated ones and the current log.
  EXPECT_EQ(FileNames().size(), 5u);
}

TEST_F(QMLoggerTest, UnwritableFileRaisesAndReleasesTheLock) {
  const fs::path missing = Folder() / "missing" / "client.log";
  TQMLogger logger(missing.string(), 3, true, Clock());
  EXPECT_THROW(logger.Log("one"), Exception);
  // A lock left held would hang here.
  EXPECT_THROW(logger.Log("two"), Exception);

  fs::create_directory(Folder() / "missing");
  // Once the folder exists, the same logger recovers. The two lines that failed are not written
  // later.
  logger.Log("three");
  EXPECT_EQ(Read(missing), Line("2005-12-30 14:25:01.123", "three"));
}

TEST_F(QMLoggerTest, ConcurrentWritersLoseNoLineAndNoFileExceedsMaxLines) {
  constexpr int kThreads = 4;
  constexpr int kLinesEach = 50;
  constexpr int kMaxLines = 7;
  // Every rotation takes the same stamp, so the kept names collide and take suffixes.
  TQMLogger logger(LogName(), kMaxLines, true, Clock());
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop changes t. The logger is shared by
    // reference, so the threads must be joined before it goes away.
    threads.emplace_back([&logger, t] {
      for (int i = 0; i < kLinesEach; ++i) {
        logger.Log("t" + std::to_string(t) + " line " + std::to_string(i));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  std::set<std::string> texts;
  for (const std::string& name : FileNames()) {
    SCOPED_TRACE(name);
    std::istringstream lines(Read(Folder() / name));
    int count = 0;
    for (std::string line; std::getline(lines, line);) {
      ASSERT_EQ(line.back(), '\r');
      // The stamp takes 23 characters and a blank, so a search from 24 finds the blank after the
      // thread number. The length leaves out the CR that getline keeps.
      const size_t textStart = line.find(' ', 24) + 1;
      texts.insert(line.substr(textStart, line.size() - 1 - textStart));
      ++count;
    }
    EXPECT_LE(count, kMaxLines);
  }
  EXPECT_EQ(texts.size(), static_cast<size_t>(kThreads * kLinesEach));
  // Rounds up: 200 lines at 7 to a file make 28 full files and one with 4 lines, 29 in all.
  EXPECT_EQ(FileNames().size(),
            static_cast<size_t>((kThreads * kLinesEach + kMaxLines - 1) / kMaxLines));
}

}  // namespace
