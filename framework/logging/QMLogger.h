#pragma once

// TQMLogger: a rolling text log file. Each Log call opens the file, appends one line and closes
// it, so the file is complete after every line. The first call of a logger and every call after
// MaxLines lines set the current file aside (renamed with a time stamp, or deleted) and start a
// new one. An empty FileName turns logging off.
//
// Log is callable from any thread; one mutex per logger serialises the callers. The clock is
// called outside the mutex, so it must itself be safe to call from any thread.
//
// Also home of the line format that both file loggers (this one and XLog's) write.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "framework/text/DateTime.h"

// The calling thread's id as the kernel knows it (what `ps -L` shows).
uint64_t CurrentThreadId();

// One log line: "yyyy-mm-dd hh:nn:ss.zzz", a blank, the thread id in decimal, a blank, the text,
// CR LF.
std::string FormatLogLine(TDateTime time, uint64_t threadId, std::string_view text);

class TQMLogger {
 public:
  using TClock = std::function<TDateTime()>;

  // A kept file is renamed to FileName followed by this picture of the local time, appended
  // after the extension ("client.log20051230142501123").
  static constexpr std::string_view kRotationStampPicture = "yyyymmddhhnnsszzz";
  // When that name is taken (two rotations within one millisecond, a clock set back), "-1",
  // "-2"... are tried after it up to this many; past it the old file is left in place and
  // appended to rather than overwriting a kept one.
  static constexpr int kMaxRotationSuffix = 1000;

  TQMLogger(std::string fileName, int32_t maxLines, bool keepOldFiles, TClock clock = Now);
  TQMLogger(const TQMLogger&) = delete;
  TQMLogger& operator=(const TQMLogger&) = delete;

  // Writes one line. Raises Exception when the file cannot be opened or written.
  void Log(std::string_view text);

  const std::string& FileName() const { return fileName_; }
  int32_t MaxLines() const { return maxLines_; }
  bool KeepOldFiles() const { return keepOldFiles_; }
  // Lines written to the current file plus one; 0 before the first write.
  int64_t LineCount() const;

 private:
  void RotateLocked(TDateTime now);
  void AppendLocked(const std::string& line);

  const std::string fileName_;
  const int32_t maxLines_;
  const bool keepOldFiles_;
  const TClock clock_;

  // Guards lineCount_ and the file named fileName_.
  mutable std::mutex lock_;
  int64_t lineCount_ = 0;
};
