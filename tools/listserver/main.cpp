// The list server program: parses the command line, fills the class registry, listens, tells
// its port on the first line of standard output, and serves until SIGINT or SIGTERM.
//
// Exit codes: 0 after a signal, 1 when the server cannot start (address in use, TLS files that
// do not load), 2 for a bad command line.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/Registration.h"
#include "tools/listserver/CommandLine.h"
#include "tools/listserver/ListServer.h"

namespace {

TListServer* gServer = nullptr;

void StopOnSignal(int) {
  const int savedErrno = errno;
  if (gServer != nullptr) gServer->Stop();
  errno = savedErrno;
}

}  // namespace

int main(int argc, char** argv) {
  TListServerOptions options;
  try {
    options = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const EUsageError& e) {
    std::fprintf(stderr, "listserver: %s\n%s", e.what(), kListServerUsage);
    return 2;
  }
  RegisterFrameworkClasses();
  // A peer that vanished shows as a failed send, not as a signal that ends the server.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    TListServer server(options);
    gServer = &server;
    struct sigaction action {};
    action.sa_handler = StopOnSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    server.Listen();
    std::printf("listening on %u\n", static_cast<unsigned>(server.Port()));
    std::fflush(stdout);
    server.Run();
    // Signals from here on take their default course.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    gServer = nullptr;
  } catch (const Exception& e) {
    std::fprintf(stderr, "listserver: %s\n", e.what());
    return 1;
  }
  return 0;
}
