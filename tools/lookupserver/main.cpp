// The stand-in lookup server program:
//   lookupserver --data <file> --port <n> [--host <address>]
// loads the TSV data file, listens (127.0.0.1 by default; port 0 takes a free one), tells its
// port on the first line of standard output ("listening on <port>") and serves until SIGINT or
// SIGTERM. SIGUSR1 turns muting on and off (requests are read and never answered).
//
// Exit codes: 0 after a signal, 1 when it cannot start (data file, address), 2 for a bad command
// line.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/lookupserver/LookupServer.h"

namespace {

const char* const kUsage = "usage: lookupserver --data <file> --port <n> [--host <address>]\n";

TLookupServer* gServer = nullptr;

void OnSignal(int signal) {
  if (gServer == nullptr) return;
  if (signal == SIGUSR1) {
    gServer->ToggleMute();
  } else {
    gServer->Stop();
  }
}

int Usage(const std::string& what) {
  std::fprintf(stderr, "lookupserver: %s\n%s", what.c_str(), kUsage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  std::string data;
  std::string host = "127.0.0.1";
  long port = -1;
  for (size_t k = 0; k < args.size(); ++k) {
    if (k + 1 == args.size()) return Usage("missing value after " + args[k]);
    const std::string& value = args[++k];
    if (args[k - 1] == "--data") {
      data = value;
    } else if (args[k - 1] == "--host") {
      host = value;
    } else if (args[k - 1] == "--port") {
      char* end = nullptr;
      port = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || port < 0 || port > 65535) {
        return Usage("not a port: " + value);
      }
    } else {
      return Usage("unknown argument " + args[k - 1]);
    }
  }
  if (data.empty() || port < 0) return Usage("--data and --port are required");
  std::signal(SIGPIPE, SIG_IGN);
  try {
    TLookupServer server(TLookupData::Load(data), host, static_cast<uint16_t>(port));
    gServer = &server;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGUSR1}) sigaction(signal, &action, nullptr);
    server.Listen();
    std::printf("listening on %u\n", static_cast<unsigned>(server.Port()));
    std::fflush(stdout);
    server.Run();
    gServer = nullptr;
  } catch (const std::exception& e) {
    gServer = nullptr;
    std::fprintf(stderr, "lookupserver: %s\n", e.what());
    return 1;
  }
  return 0;
}
