#include "tools/listserver/CommandLine.h"

#include <charconv>
#include <filesystem>
#include <system_error>

const char* const kListServerUsage =
    "usage: listserver --data <folder> --port <n> [--host <address>] [--domain <id>]\n"
    "                  [--tls-cert <pem> --tls-key <pem>] [--echo]\n"
    "  --data <folder>   the server's data folder (must exist)\n"
    "  --port <n>        TCP port, 0 to 65535; 0 takes a free one\n"
    "  --host <address>  address to listen on (default 127.0.0.1)\n"
    "  --domain <id>     domain id given to clients at logon, 1 to 4294967295 (default 1)\n"
    "  --tls-cert <pem>  certificate chain (PEM); with --tls-key the server speaks TLS only\n"
    "  --tls-key <pem>   private key of the certificate (PEM, unencrypted)\n"
    "  --echo            send every received message back to its sender (no protocol)\n"
    "The first line on standard output is \"listening on <port>\"; the log goes to standard "
    "error.\n";

namespace {

uint16_t ParsePort(const std::string& text) {
  unsigned value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end || value > 65535) {
    throw EUsageError("--port needs a number from 0 to 65535, not \"" + text + "\"");
  }
  return static_cast<uint16_t>(value);
}

uint32_t ParseDomain(const std::string& text) {
  uint32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end || value == 0) {
    throw EUsageError("--domain needs a number from 1 to 4294967295, not \"" + text + "\"");
  }
  return value;
}

}  // namespace

TListServerOptions ParseCommandLine(const std::vector<std::string>& args) {
  TListServerOptions options;
  bool haveData = false;
  bool havePort = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--echo") {
      options.Echo = true;
      continue;
    }
    if (name != "--data" && name != "--port" && name != "--host" && name != "--domain" &&
        name != "--tls-cert" && name != "--tls-key") {
      throw EUsageError("unknown argument \"" + name + "\"");
    }
    if (i + 1 >= args.size()) throw EUsageError(name + " needs a value");
    const std::string& value = args[++i];
    if (name == "--data") {
      options.DataFolder = value;
      haveData = true;
    } else if (name == "--port") {
      options.Port = ParsePort(value);
      havePort = true;
    } else if (name == "--host") {
      if (value.empty()) throw EUsageError("--host needs an address");
      options.Host = value;
    } else if (name == "--domain") {
      options.DomainId = ParseDomain(value);
    } else if (name == "--tls-cert") {
      options.TlsCertFile = value;
    } else {
      options.TlsKeyFile = value;
    }
  }
  if (!haveData) throw EUsageError("--data is required");
  if (!havePort) throw EUsageError("--port is required");
  std::error_code error;
  if (!std::filesystem::is_directory(options.DataFolder, error)) {
    throw EUsageError("data folder \"" + options.DataFolder.string() + "\" does not exist");
  }
  if (options.TlsCertFile.empty() != options.TlsKeyFile.empty()) {
    throw EUsageError("--tls-cert and --tls-key go together");
  }
  return options;
}
