#include "framework/logging/QMLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "framework/errors/Exceptions.h"

namespace {

// Renames `from` to `to` unless `to` exists. Returns 0 or the errno of the failure (EEXIST when
// `to` is taken).
int RenameNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the no-replace flag: check first. A file appearing in between is
  // then overwritten; only another process naming its files like ours could do that.
  struct stat info;
  if (lstat(to.c_str(), &info) == 0) return EEXIST;
  return std::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

uint64_t CurrentThreadId() { return static_cast<uint64_t>(gettid()); }

std::string FormatLogLine(TDateTime time, uint64_t threadId, std::string_view text) {
  std::string line = FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", time);
  line += ' ';
  line += std::to_string(threadId);
  line += ' ';
  line += text;
  line += "\r\n";
  return line;
}

TQMLogger::TQMLogger(std::string fileName, int32_t maxLines, bool keepOldFiles, TClock clock)
    : fileName_(std::move(fileName)),
      maxLines_(maxLines),
      keepOldFiles_(keepOldFiles),
      clock_(clock ? std::move(clock) : TClock(Now)) {}

int64_t TQMLogger::LineCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return lineCount_;
}

void TQMLogger::Log(std::string_view text) {
  if (fileName_.empty()) return;
  const TDateTime now = clock_();
  const std::string line = FormatLogLine(now, CurrentThreadId(), text);

  std::lock_guard<std::mutex> guard(lock_);
  if (lineCount_ == 0 || maxLines_ < lineCount_) {
    RotateLocked(now);
    lineCount_ = 1;
  }
  ++lineCount_;
  AppendLocked(line);
}

void TQMLogger::RotateLocked(TDateTime now) {
  // Failures here are ignored: a file that cannot be set aside is appended to instead.
  if (!keepOldFiles_) {
    unlink(fileName_.c_str());
    return;
  }
  const std::string stamped = fileName_ + FormatDateTime(kRotationStampPicture, now);
  for (int suffix = 0; suffix <= kMaxRotationSuffix; ++suffix) {
    const std::string target = suffix == 0 ? stamped : stamped + "-" + std::to_string(suffix);
    if (RenameNoReplace(fileName_, target) != EEXIST) return;
  }
}

void TQMLogger::AppendLocked(const std::string& line) {
  const int fd = open(fileName_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    throw Exception("Cannot open file \"" + fileName_ + "\". " + ErrnoText(errno));
  }
  size_t written = 0;
  while (written < line.size()) {
    const ssize_t n = write(fd, line.data() + written, line.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      close(fd);
      throw Exception("Cannot write file \"" + fileName_ + "\". " + ErrnoText(error));
    }
    written += static_cast<size_t>(n);
  }
  if (close(fd) != 0) {
    throw Exception("Cannot write file \"" + fileName_ + "\". " + ErrnoText(errno));
  }
}
