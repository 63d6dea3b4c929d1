/*
 * Carries trace texts to a daily file and posted messages to a registered sink, two paths that
 * share no state. XLog makes sure the global logger exists, copies its shared pointer under the
 * global mutex and lets LogEx append the line outside that mutex. LogEx turns its failures into
 * pending text, which a later call writes ahead of its own line. PostLogMessage likewise copies
 * the sink under a lock and calls it unlocked. Both globals are built on first use.
 */
#include "framework/logging/XLogger.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <exception>
#include <system_error>
#include <utility>

#include "framework/errors/Exceptions.h"
#include "framework/logging/QMLogger.h"
#include "platform/Paths.h"

std::atomic<bool> XLogEnabled{false};

namespace {

// Blanks that indent the failed line under the failure text, as wide as the time stamp, the
// thread id and their blanks of a usual log line.
constexpr size_t kPendingIndent = 31;

// Loops because write may take only part of the bytes: if 60 of 100 are taken, the next round
// starts at offset 60 with 40 left. An interrupted call is repeated. A return of 0 sets no errno,
// so it is reported as EIO instead of looping forever.
void WriteAll(int fd, const std::string& bytes, const std::string& fileName) {
  size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int error = n < 0 ? errno : EIO;
      throw Exception("Cannot write file \"" + fileName + "\". " + ErrnoText(error));
    }
    written += static_cast<size_t>(n);
  }
}

// Resolves the running executable's path and drops folder and last extension, so
// "/opt/app/trader.bin" gives "trader". A fixed name stands in when the link cannot be read.
std::string ProgramBaseName() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || exe.stem().empty()) return "vantric";
  return exe.stem().string();
}

// The global logger and what guards it, in one object so that the closing lines are written
// while the mutex still exists when the process ends.
struct TGlobalXLogger {
  std::mutex lock;  // guards logger
  std::shared_ptr<TXLogger> logger;
  // Reported at shutdown; the program starts no counted threads.
  const int threadCount = 0;

  ~TGlobalXLogger() { Shutdown(); }

  // Moving the pointer out under the lock lets just one caller write the closing lines; a second
  // call finds null and returns. A thread still holding a copy in XLog keeps the logger alive
  // until its line is done.
  void Shutdown() {
    std::shared_ptr<TXLogger> closing;
    {
      std::lock_guard<std::mutex> guard(lock);
      closing = std::move(logger);
    }
    if (!closing) return;
    closing->LogEx("Summary of counters at shutdown");
    closing->LogEx("ThreadCount: " + std::to_string(threadCount));
    closing->LogEx("********Global XLogger Closed*********");
  }
};

TGlobalXLogger& GlobalXLogger() {
  static TGlobalXLogger global;
  return global;
}

struct TGlobalSink {
  std::mutex lock;  // guards sink
  TLogMessageSink sink;
  // Whether sink is set, readable without the lock: the traffic of every message asks.
  std::atomic<bool> registered{false};
};

TGlobalSink& GlobalSink() {
  static TGlobalSink global;
  return global;
}

}  // namespace

// An empty clock is replaced by Now, so LogEx can call clock_ unchecked.
TXLogger::TXLogger(std::string baseName, std::filesystem::path folder, TClock clock)
    : baseName_(std::move(baseName)),
      folder_(std::move(folder)),
      clock_(clock ? std::move(clock) : TClock(Now)) {}

// Base name "trader" on 30 December 2005 gives "trader051230.log". The date in the name is what
// starts a new file each day.
std::filesystem::path TXLogger::FileNameFor(TDateTime time) const {
  return folder_ / (baseName_ + FormatDateTime("yymmdd", time) + ".log");
}

std::string TXLogger::PendingError() const {
  std::lock_guard<std::mutex> guard(lock_);
  return pendingError_;
}

void TXLogger::LogEx(std::string_view text) {
  std::string line;
  std::string fileName;
  std::string failure;
  try {
    // Clock and formatting run before the lock is taken, so lines from different threads may stand
    // slightly out of time order.
    const TDateTime now = clock_();
    fileName = FileNameFor(now).string();
    line = FormatLogLine(now, CurrentThreadId(), text);
  } catch (const std::exception& e) {
    failure = e.what();
  }

  std::lock_guard<std::mutex> guard(lock_);
  if (failure.empty()) {
    int fd = -1;
    try {
      fd = open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) {
        throw Exception("Cannot open file \"" + fileName + "\". " + ErrnoText(errno));
      }
      // Cleared only after the whole text is written, so a failure here keeps it for the next
      // call. The added line end closes the text even where the size limit cut it short.
      if (!pendingError_.empty()) {
        WriteAll(fd, pendingError_ + "\r\n", fileName);
        pendingError_.clear();
      }
      WriteAll(fd, line, fileName);
      const int closed = close(fd);
      // Forgotten before the result is checked: the handler below must not close the descriptor
      // again, as its number may already belong to another thread's file.
      fd = -1;
      if (closed != 0) {
        throw Exception("Cannot write file \"" + fileName + "\". " + ErrnoText(errno));
      }
    } catch (const std::exception& e) {
      failure = e.what();
      if (fd >= 0) close(fd);
    }
  }
  if (failure.empty()) return;

  std::string pending = "TXLogger.LogEx - exception: " + failure + "\r\n";
  pending.append(kPendingIndent, ' ');
  pending += "Previous Log string: ";
  pending += line;
  pending += pendingError_;
  // Newest first, so cutting the tail drops the oldest failures.
  if (pending.size() > kMaxPendingError) pending.resize(kMaxPendingError);
  pendingError_ = std::move(pending);
}

void InitGlobalXLogger() {
  TGlobalXLogger& global = GlobalXLogger();
  std::shared_ptr<TXLogger> created;
  {
    std::lock_guard<std::mutex> guard(global.lock);
    if (global.logger) return;
    const std::filesystem::path folder = StateFolder() / "Logs";
    // A folder that cannot be made shows up as the logger's pending error.
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    global.logger = std::make_shared<TXLogger>(ProgramBaseName(), folder);
    // The first line goes through this copy after the lock is released, so file access never holds
    // up other users of the global mutex.
    created = global.logger;
  }
  created->LogEx("********Glboal XLogger Initialized*********");
}

void ShutdownGlobalXLogger() { GlobalXLogger().Shutdown(); }

void Guarded(const char* name, const std::function<void()>& body,
             const std::function<void(std::string_view)>& log) {
  const auto write = [&](const std::string& line) {
    if (log) {
      log(line);
    } else {
      XLog(line);
    }
  };
  try {
    body();
  } catch (const std::exception& e) {
    write(std::string("Exception in ") + name + " " + e.what());
  } catch (...) {
    write(std::string("Exception in ") + name);
  }
}

void XLog(std::string_view text) {
  if (!XLogEnabled.load(std::memory_order_relaxed)) return;
  InitGlobalXLogger();
  TGlobalXLogger& global = GlobalXLogger();
  std::shared_ptr<TXLogger> logger;
  {
    std::lock_guard<std::mutex> guard(global.lock);
    logger = global.logger;
  }
  // Null when another thread shut the logger down since the call above; the text is then dropped.
  if (logger) logger->LogEx(text);
}

void RegisterLogMessageSink(TLogMessageSink sink) {
  TGlobalSink& global = GlobalSink();
  std::lock_guard<std::mutex> guard(global.lock);
  global.sink = std::move(sink);
  // Set under the same lock as the sink, so the flag and the sink change together for anyone
  // holding it.
  global.registered = static_cast<bool>(global.sink);
}

bool LogMessageSinkRegistered() { return GlobalSink().registered.load(); }

void PostLogMessage(std::string_view category, uint8_t level, std::string_view text) {
  TGlobalSink& global = GlobalSink();
  if (!global.registered.load()) return;
  TLogMessageSink sink;
  {
    std::lock_guard<std::mutex> guard(global.lock);
    // The sink may have been unregistered since the unlocked test above.
    if (!global.sink) return;
    // Calling a copy outside the lock lets a sink register or post without deadlock. A sink just
    // unregistered can therefore still receive a message already on its way.
    sink = global.sink;
  }
  auto message = std::make_unique<TLogMessageData>();
  message->Level = level;
  message->Category = std::string(category);
  message->Text = std::string(text);
  sink(std::move(message));
}
