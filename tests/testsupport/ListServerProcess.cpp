/*
 * Runs a server program as a child process and ties its life to an object. The constructor spawns
 * it, reads the first line of its standard output through a pipe and accepts it only as an
 * announcement. Stop signals the process, reaps it and keeps the exit code; once that is set,
 * neither Stop nor Signal sends anything more. Standard error goes to a file in a temporary
 * folder, so the log can be read while the server runs and after it has ended. RunToExit uses the
 * same helpers without an object, for runs that end by themselves.
 */
#include "tests/testsupport/ListServerProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#include "framework/errors/Exceptions.h"

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

std::string MakeTempFolder() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp fills in the X characters in place, so pattern itself
  // becomes the name of the new folder.
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantric-listserver-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw Exception("mkdtemp: " + std::string(std::strerror(errno)));
  }
  return pattern;
}

// A file that cannot be opened gives an empty text, not an exception.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A process ended by signal 9 gives 128 + 9 = 137, as a shell reports it.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

int MillisecondsLeft(TClock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
  // Never below 0, because poll takes a negative time-out as "wait for ever". Less than a whole
  // millisecond counts as nothing left.
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits up to timeout for pid to end; its exit code, or nothing while it runs.
std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = TClock::now() + timeout;
  // glibc's pidfd_open wrapper lacks C linkage in some versions; the system call does not.
  const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  for (;;) {
    int status = 0;
    // Asked before the deadline is looked at, so even a zero timeout notices a process that has
    // already ended. This call also reaps the child, after which its pid may be given to another
    // process.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) {
      if (pidFd >= 0) ::close(pidFd);
      return ExitCodeOf(status);
    }
    // There is no status to be had, for instance because the child was already reaped; waiting
    // longer would not change that.
    if (done < 0 && errno != EINTR) {
      if (pidFd >= 0) ::close(pidFd);
      return -1;
    }
    const int left = MillisecondsLeft(deadline);
    if (left == 0) break;
    if (pidFd >= 0) {
      // Readable once the process has ended.
      pollfd polled{pidFd, POLLIN, 0};
      ::poll(&polled, 1, left);
    } else {
      // Without a pidfd there is nothing to poll, so waitpid is asked again every millisecond.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (pidFd >= 0) ::close(pidFd);
  return std::nullopt;
}

// Starts the server with stdout into a pipe (its read end returned in stdoutFd) and stderr into
// stderrPath.
pid_t Spawn(const std::string& path, const std::vector<std::string>& args,
            const std::string& stderrPath, int& stdoutFd) {
  int pipeFds[2];
  // Close-on-exec keeps the pipe's own descriptors out of the server; the dup2 below makes a
  // standard output that survives the exec. The parent closes its write end after the spawn, since
  // a read would otherwise never see the end of file.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw Exception("pipe: " + std::string(strerror(errno)));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderrPath.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> argv;
  // argv holds pointers into path and args, which outlive the spawn call; the casts only satisfy
  // its parameter type.
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns the error number and need not set errno, so the message below is made from
  // rc.
  const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    throw Exception("cannot start " + path + ": " + std::strerror(rc));
  }
  stdoutFd = pipeFds[0];
  return pid;
}

// Reads fd until a line end, end of file or the deadline; the text without the line end, or
// nothing.
std::optional<std::string> ReadLine(int fd, std::chrono::milliseconds timeout) {
  // One deadline for the whole line: a server that sends single characters slowly does not extend
  // it.
  const auto deadline = TClock::now() + timeout;
  std::string line;
  for (;;) {
    pollfd polled{fd, POLLIN, 0};
    const int ready = ::poll(&polled, 1, MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char c;
    // Reads one byte at a time, so that nothing after the line end is taken out of the pipe.
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    line += c;
    // The announcement is short; anything longer is not it.
    if (line.size() > 200) return std::nullopt;
  }
}

}  // namespace

std::string TListServerProcess::ExecutablePath() { return VANTRIC_LISTSERVER_PATH; }

TListServerProcess::TListServerProcess(const std::vector<std::string>& args, TMs startTimeout)
    : TListServerProcess(ExecutablePath(), args, startTimeout, true) {}

TListServerProcess::TListServerProcess(std::string executable, const std::vector<std::string>& args,
                                       TMs startTimeout)
    : TListServerProcess(executable, args, startTimeout, true) {}

TListServerProcess::TListServerProcess(const std::string& program,
                                       const std::vector<std::string>& args, TMs startTimeout,
                                       bool announcesPort)
    : executable_(program) {
  folder_ = MakeTempFolder();
  stderrPath_ = folder_ + "/listserver.stderr";
  pid_ = Spawn(program, args, stderrPath_, stdoutFd_);
  const std::optional<std::string> line = ReadLine(stdoutFd_, startTimeout);
  const std::string prefix = "listening on ";
  if (line && line->rfind(prefix, 0) == 0) {
    const std::string number = line->substr(prefix.size());
    announced_ = number;
    // Where no port is required, any non-empty announcement is enough and port_ stays 0.
    if (!announcesPort && !number.empty()) return;
    char* end = nullptr;
    const unsigned long port = std::strtoul(number.c_str(), &end, 10);
    // The whole rest of the line must be a port: "8080" passes, while "8080x" leaves end at the x,
    // and "0" and "70000" fall outside the range.
    if (!number.empty() && *end == '\0' && port > 0 && port <= 65535) {
      port_ = static_cast<uint16_t>(port);
      return;
    }
  }
  // The destructor does not run for a constructor that throws, so the process, folder and pipe are
  // cleaned up here. A server that had already ended keeps its own exit code, since a signal does
  // not change the status of a process waiting to be reaped. The log is read before its folder
  // goes.
  const int code = Stop(SIGKILL);
  const std::string log = StderrText();
  std::filesystem::remove_all(folder_);
  if (stdoutFd_ >= 0) ::close(stdoutFd_);
  throw Exception(executable_ + " did not announce its port (first line \"" + line.value_or("") +
                  "\", exit " + std::to_string(code) + "); its log:\n" + log);
}

TListServerProcess::~TListServerProcess() {
  // A server that does not end with 0 here crashed, hung or reported a sanitizer error at exit.
  const bool stoppedHere = !exitCode_;
  const int code = Stop();
  // A code that an earlier Stop returned was the test's to judge, so a test that kills its server
  // on purpose does not fail here.
  if (stoppedHere && code != 0) ADD_FAILURE() << executable_ << " ended with exit code " << code;
  // Asked after the check above, so that its failure prints the log too.
  if (::testing::Test::HasFailure()) {
    std::cerr << "--- " << executable_ << " log (" << stderrPath_ << ") ---\n"
              << StderrText() << "---\n";
  }
  if (stdoutFd_ >= 0) ::close(stdoutFd_);
  std::error_code ignored;
  // The overload with an error code does not throw for a folder that cannot be removed, which
  // matters in a destructor.
  std::filesystem::remove_all(folder_, ignored);
}

std::string TListServerProcess::StderrText() const { return ReadFile(stderrPath_); }

void TListServerProcess::Signal(int signal) const {
  // After the process has been reaped its pid may belong to another one, so nothing is sent then.
  if (!exitCode_) ::kill(pid_, signal);
}

bool TListServerProcess::WaitForLog(const std::string& text, TMs timeout) const {
  const auto deadline = TClock::now() + timeout;
  for (;;) {
    if (StderrText().find(text) != std::string::npos) return true;
    // The log is searched before the time is checked, so a zero timeout still looks once.
    if (TClock::now() >= deadline) return false;
    // The log is a file the server appends to; a short poll interval keeps the wait short.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int TListServerProcess::Stop(int signal, TMs timeout) {
  if (exitCode_) return *exitCode_;
  ::kill(pid_, signal);
  std::optional<int> code = WaitForExit(pid_, timeout);
  if (!code) {
    ::kill(pid_, SIGKILL);
    // SIGKILL gets its own time limit, as the caller's timeout is used up by now. A server that
    // ignored SIGTERM thus ends with 137.
    code = WaitForExit(pid_, kStopTimeout);
  }
  // Kept even when no end was seen (-1), so that later calls return at once.
  exitCode_ = code.value_or(-1);
  return *exitCode_;
}

TListServerProcess::TExit TListServerProcess::RunToExit(const std::vector<std::string>& args,
                                                        TMs timeout) {
  const std::string folder = MakeTempFolder();
  const std::string stderrPath = folder + "/listserver.stderr";
  int stdoutFd = -1;
  const pid_t pid = Spawn(ExecutablePath(), args, stderrPath, stdoutFd);
  std::optional<int> code = WaitForExit(pid, timeout);
  if (!code) {
    ::kill(pid, SIGKILL);
    code = WaitForExit(pid, kStopTimeout);
  }
  TExit result{code.value_or(-1), {}, ReadFile(stderrPath)};
  char buffer[4096];
  ssize_t n;
  // The child has ended: the pipe holds all it wrote and then reports its end.
  while ((n = ::read(stdoutFd, buffer, sizeof buffer)) > 0) result.stdoutText.append(buffer, n);
  ::close(stdoutFd);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return result;
}

std::unique_ptr<TListServerProcess> StartListServer(const std::string& folder,
                                                    const std::vector<std::string>& more) {
  // Port 0 leaves the choice of a free port to the system, so servers running side by side do not
  // collide; the announced line tells Port() which one it is.
  std::vector<std::string> args{"--data", folder, "--port", "0"};
  args.insert(args.end(), more.begin(), more.end());
  return std::make_unique<TListServerProcess>(args);
}
