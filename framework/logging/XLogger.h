#pragma once

// The framework's two diagnostic outlets.
//
// XLog(text): the detailed trace texts of the framework's classes. They go to a daily file
// "<program name><yymmdd>.log" in the "Logs" folder of StateFolder(), but only while the
// process-wide switch XLogEnabled is on. Nothing in the program turns it on, so by default XLog
// returns at once and creates nothing. The file logger behind it, TXLogger, never raises: a
// failed write is kept and written ahead of the next line that succeeds.
//
// PostLogMessage(category, level, text): categorised traffic and life-cycle lines, handed to the
// registered log sink as a TLogMessageData it then owns. No sink is registered in the program,
// so these lines are dropped.
//
// Everything here is callable from any thread.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "framework/text/DateTime.h"

// The process-wide switch of XLog; off at start.
extern std::atomic<bool> XLogEnabled;

class TXLogger {
 public:
  using TClock = std::function<TDateTime()>;

  // A failed write's text waits in PendingError for the next write that succeeds; while writes
  // keep failing the newest failures are kept up to this many bytes and older ones dropped.
  static constexpr size_t kMaxPendingError = 64 * 1024;

  // Writes to `folder`/`baseName`<yymmdd>.log; the folder is not created here.
  TXLogger(std::string baseName, std::filesystem::path folder, TClock clock = Now);
  TXLogger(const TXLogger&) = delete;
  TXLogger& operator=(const TXLogger&) = delete;

  // Appends one log line to the day's file. Never raises.
  void LogEx(std::string_view text);

  const std::string& BaseName() const { return baseName_; }
  // The file that a line written at `time` goes to.
  std::filesystem::path FileNameFor(TDateTime time) const;
  std::string PendingError() const;

 private:
  const std::string baseName_;
  const std::filesystem::path folder_;
  const TClock clock_;

  // Guards pendingError_ and the log files.
  mutable std::mutex lock_;
  std::string pendingError_;
};

// Writes `text` through the global TXLogger when XLogEnabled is on; otherwise does nothing.
void XLog(std::string_view text);

// Runs body; an exception it raises goes no further and is written as "Exception in <name> "
// and its text, through log (the trace log when none is given). For slots and timer handlers,
// which nothing may leave for the event loop.
void Guarded(const char* name, const std::function<void()>& body,
             const std::function<void(std::string_view)>& log = nullptr);

// Runs body and answers what it answers; an exception it raises is written through log as prefix
// followed by its message, then raised again. For entry points whose callers handle the failure
// but whose log must say where it happened; slots use Guarded.
template <class F, class L>
decltype(auto) LoggingFailures(std::string_view prefix, L&& log, F&& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    log(std::string(prefix) + e.what());
    throw;
  }
}

// Creates the global TXLogger when there is none: the folder StateFolder()/"Logs" (created when
// missing), the running program's file name without extension as the base name, then the
// logger's first line.
void InitGlobalXLogger();

// Writes the closing lines and frees the global TXLogger, when there is one. Runs by itself when
// the process ends; callable earlier (tests do).
void ShutdownGlobalXLogger();

// The record PostLogMessage hands over.
struct TLogMessageData {
  uint8_t Level = 0;
  std::string Category;
  std::string Text;
};

// Receives each posted message and owns it from then on. Called on the poster's thread, so it
// must only queue the message for its own thread and return.
using TLogMessageSink = std::function<void(std::unique_ptr<TLogMessageData>)>;

// Registers the sink that PostLogMessage hands its messages to; an empty function unregisters.
void RegisterLogMessageSink(TLogMessageSink sink);

// Levels the framework uses: 0 traffic, 1 life cycle and compression, 4 exceptions. Categories:
// "connectivity", "systemmessages".
void PostLogMessage(std::string_view category, uint8_t level, std::string_view text);
// Whether a sink is registered: a caller may leave a line it would post unwritten otherwise.
bool LogMessageSinkRegistered();
