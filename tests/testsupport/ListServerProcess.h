#pragma once

// TListServerProcess: the built listserver program running as a child process for a test. The
// constructor starts it with the given arguments (its standard error goes to a file in a private
// temporary folder) and waits, with a time-out, for its first line "listening on <port>". The
// destructor ends it with SIGTERM, waits, and kills it when it does not end in time; an exit code
// other than 0 then fails the test, and when the test has failed, the server's log is printed.
//
// One thread uses an object; nothing here reaches beyond the child process and its files.

#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TListServerProcess {
 public:
  using TMs = std::chrono::milliseconds;
  // A sanitized program starting or ending on a loaded machine may take many seconds; these only
  // bound a server that hangs.
  static constexpr TMs kStartTimeout{120000};
  static constexpr TMs kStopTimeout{60000};
  // A log line follows the message that causes it within milliseconds; the limit only decides how
  // soon a run that raced past it fails.
  static constexpr TMs kLogTimeout{20000};

  // Starts the server; raises Exception (with the server's log) when it ends or stays silent
  // before announcing its port.
  explicit TListServerProcess(const std::vector<std::string>& args,
                              TMs startTimeout = kStartTimeout);
  // Another server program of ours that announces its port the same way (the lookup server).
  TListServerProcess(std::string executable, const std::vector<std::string>& args,
                     TMs startTimeout);
  ~TListServerProcess();
  TListServerProcess(const TListServerProcess&) = delete;
  TListServerProcess& operator=(const TListServerProcess&) = delete;

  uint16_t Port() const { return port_; }
  // What the first line announced after "listening on ".
  const std::string& Announced() const { return announced_; }
  pid_t Pid() const { return pid_; }
  // The file that receives the server's standard error, and what it holds now.
  const std::string& StderrPath() const { return stderrPath_; }
  std::string StderrText() const;

  // Sends signal to the server: SIGUSR1 turns muting on or off (it reads and drops every
  // message, so nothing is answered, while connections stay open), SIGUSR2 drops every client.
  // A message sent after Signal(SIGUSR1) returns is handled in the new muting state.
  void Signal(int signal) const;
  // Waits up to timeout for text to appear in the server's log; false when it does not.
  bool WaitForLog(const std::string& text, TMs timeout = kLogTimeout) const;

  // Sends signal (SIGTERM by default) and waits up to timeout for the end; kills the process when
  // it does not end. Returns the exit code, or 128 + the signal that ended it. Later calls return
  // the same.
  int Stop(int signal = SIGTERM, TMs timeout = kStopTimeout);

  // What a run that ends by itself (a bad command line) leaves.
  struct TExit {
    int code;
    std::string stdoutText;
    std::string stderrText;
  };
  // Runs the server with args until it ends, killing it after timeout (code then 128 + 9).
  static TExit RunToExit(const std::vector<std::string>& args, TMs timeout = kStopTimeout);

  // The program the tests run.
  static std::string ExecutablePath();

 protected:
  // Another program that announces itself the same way; announcesPort: the announcement must be
  // a port.
  TListServerProcess(const std::string& program, const std::vector<std::string>& args,
                     TMs startTimeout, bool announcesPort);

 private:
  std::string executable_;
  std::string folder_;
  std::string stderrPath_;
  pid_t pid_ = -1;
  int stdoutFd_ = -1;
  uint16_t port_ = 0;
  std::string announced_;
  std::optional<int> exitCode_;
};

// The server on the data folder folder at an ephemeral loopback port, more arguments after.
std::unique_ptr<TListServerProcess> StartListServer(const std::string& folder,
                                                    const std::vector<std::string>& more = {});
