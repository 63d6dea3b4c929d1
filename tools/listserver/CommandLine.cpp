/*
 * Turns the list server's arguments into one TListServerCommand in two stages. A single loop reads
 * the arguments from left to right, and each value that must be a number is converted and
 * range-checked as it is met. Rules that need the whole line, such as required options, pairs and
 * exclusions, are checked after the loop, so the order of the options does not matter to them.
 * Whatever is refused here is thrown as EUsageError, so the caller gets a complete command or
 * none.
 */
#include "tools/listserver/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "tools/listserver/data/RecordGenerator.h"

// The ranges and defaults in this text are typed by hand and not built from the constants. A
// changed limit or default has to be changed here too: the 5000 of --query-time-limit, for
// example, is the initial value of TListServerCommand::QueryTimeLimit.
const char* const kListServerUsage =
    "usage: listserver --data <folder> --port <n> [--host <address>] [--domain <id>]\n"
    "                  [--tls-cert <pem> --tls-key <pem>] [--echo]\n"
    "                  [--generate <class>:<count>]... [--action-reply <classid>]...\n"
    "                  [--query-time-limit <ms>] [--query-delay <ms>] [--flash-scan <ms>]\n"
    "                  [--flash-delete-delay <ms>] [--logon-timeout <ms>]\n"
    "                  [--logon-refusal-delay <ms>]\n"
    "                  [--compression-threshold <bytes>]\n"
    "                  [--ticker <changes/s> | --ticker-views <updates/s>] [--seed <n>]\n"
    "                  [--no-market-views]\n"
    "  --data <folder>   the server's data folder (must exist)\n"
    "  --port <n>        TCP port, 0 to 65535; 0 takes a free one\n"
    "  --host <address>  address to listen on (default 127.0.0.1)\n"
    "  --domain <id>     domain id given to clients at logon, 1 to 4294967295 (default 1)\n"
    "  --tls-cert <pem>  certificate chain (PEM); with --tls-key the server speaks TLS only\n"
    "  --tls-key <pem>   private key of the certificate (PEM, unencrypted)\n"
    "  --echo            send every received message back to its sender (no protocol)\n"
    "  --generate <class>:<count>\n"
    "                    add <count> made-up records of the class to its list at start\n"
    "  --action-reply <classid>\n"
    "                    answer actions of that class with a copy, addressed to the sender\n"
    "  --query-time-limit <ms>\n"
    "                    stop a query that runs longer, 1 to 600000 (default 5000)\n"
    "  --query-delay <ms>\n"
    "                    hold every query answer this long, 0 to 600000 (default 0)\n"
    "  --flash-scan <ms> look for expired flashes this often, 1 to 600000 (default 250)\n"
    "  --flash-delete-delay <ms>\n"
    "                    delete a booked flash after this long, 0 to 600000 (default 3000)\n"
    "  --logon-timeout <ms>\n"
    "                    close a connection not logged on by then, 1 to 600000 (default 10000)\n"
    "  --logon-refusal-delay <ms>\n"
    "                    answer a refused logon after this long, doubled for each refusal in\n"
    "                    a row of one user name from one address up to 5000; 0 to 5000, 0 at\n"
    "                    once (default 500)\n"
    "  --compression-threshold <bytes>\n"
    "                    send a message larger than this in an envelope, 0 to 67108864;\n"
    "                    0 sends every message plain (default 100)\n"
    "  --ticker <changes/s>\n"
    "                    move the market at this rate, 1 to 100000, through the orders of the\n"
    "                    data's market makers (traders nobody logs on as)\n"
    "  --ticker-views <updates/s>\n"
    "                    move market views' prices, sizes and flags at this rate, 1 to 100000,\n"
    "                    without orders behind them (benchmarks of a flood of views)\n"
    "  --seed <n>        the ticker's seed, 0 to 18446744073709551615 (default 1); the same\n"
    "                    seed over the same data gives the same changes\n"
    "  --no-market-views a client's new instrument gets no market view of its own\n"
    "The first line on standard output is \"listening on <port>\"; the log goes to standard "
    "error.\n";

namespace {

// A decimal number from min to max, nothing else.
uint64_t ParseNumber(const std::string& name, const std::string& text, uint64_t min, uint64_t max) {
  uint64_t value = 0;
  const char* end = text.data() + text.size();
  // from_chars skips no leading space and, for an unsigned type, takes no sign, so " 80", "+80"
  // and "-1" all fail. It stops at the first character that is not a digit: "80x" yields 80 with
  // at short of end, which is why at is compared below. A number too big for 64 bits comes back as
  // an error, not wrapped round.
  const auto [at, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || at != end || value < min || value > max) {
    throw EUsageError(name + " needs a number from " + std::to_string(min) + " to " +
                      std::to_string(max) + ", not \"" + text + "\"");
  }
  return value;
}

// Splits at the last colon, so "a:b:5" gives the class "a:b" and the count 5. An empty class name
// is refused here, while an empty count, as in "a:", is left to ParseNumber. Whether the class
// exists is not checked at this point.
TGenerateRequest ParseGenerate(const std::string& text) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) {
    throw EUsageError("--generate needs <class>:<count>, not \"" + text + "\"");
  }
  TGenerateRequest request;
  request.ClassName = text.substr(0, colon);
  // The cast keeps the number whole only while kMaxGeneratedRecords fits in 32 bits.
  request.Count = static_cast<uint32_t>(
      ParseNumber("--generate's count", text.substr(colon + 1), 1, kMaxGeneratedRecords));
  return request;
}

}  // namespace

// An option given twice keeps its last value, except --generate and --action-reply, which add an
// entry each time.
TListServerCommand ParseCommandLine(const std::vector<std::string>& args) {
  TListServerCommand command;
  TListServerOptions& options = command.Server;
  // Flags are needed because the values cannot show whether an option was given: port 0 is a valid
  // request for a free port.
  bool haveData = false;
  bool havePort = false;
  // Held apart until the loop ends, since --seed may come before the ticker option whose settings
  // it belongs to. Being optional, it also tells a given seed of 0 from no seed.
  std::optional<uint64_t> seed;
  // Each name here needs its own branch in the chain below. The chain's last else takes whatever
  // is left as --compression-threshold, so a name added only here would silently set that option.
  static const char* const kWithValue[] = {"--data",
                                           "--port",
                                           "--host",
                                           "--domain",
                                           "--tls-cert",
                                           "--tls-key",
                                           "--generate",
                                           "--action-reply",
                                           "--query-time-limit",
                                           "--query-delay",
                                           "--flash-scan",
                                           "--flash-delete-delay",
                                           "--logon-timeout",
                                           "--logon-refusal-delay",
                                           "--compression-threshold",
                                           "--ticker",
                                           "--ticker-views",
                                           "--seed"};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name == "--echo") {
      options.Echo = true;
      continue;
    }
    if (name == "--no-market-views") {
      command.Trading.MarketViewForNewDefinition = false;
      continue;
    }
    if (std::find(std::begin(kWithValue), std::end(kWithValue), name) == std::end(kWithValue)) {
      throw EUsageError("unknown argument \"" + name + "\"");
    }
    // The bound is tested before i moves on to the value. The value is taken as it stands, even if
    // it looks like an option: "--data --echo" names a folder "--echo" and does not turn echo on.
    if (i + 1 >= args.size()) throw EUsageError(name + " needs a value");
    const std::string& value = args[++i];
    if (name == "--data") {
      options.DataFolder = value;
      haveData = true;
    } else if (name == "--port") {
      options.Port = static_cast<uint16_t>(ParseNumber(name, value, 0, 65535));
      havePort = true;
    } else if (name == "--host") {
      if (value.empty()) throw EUsageError("--host needs an address");
      options.Host = value;
    } else if (name == "--domain") {
      options.DomainId = static_cast<uint32_t>(ParseNumber(name, value, 1, UINT32_MAX));
    } else if (name == "--tls-cert") {
      options.TlsCertFile = value;
    } else if (name == "--tls-key") {
      options.TlsKeyFile = value;
    } else if (name == "--generate") {
      command.Generate.push_back(ParseGenerate(value));
    } else if (name == "--action-reply") {
      command.ActionReplies.push_back(static_cast<uint16_t>(ParseNumber(name, value, 1, 65535)));
    } else if (name == "--query-time-limit") {
      command.QueryTimeLimit = std::chrono::milliseconds(ParseNumber(name, value, 1, 600000));
    } else if (name == "--query-delay") {
      command.QueryDelay = std::chrono::milliseconds(ParseNumber(name, value, 0, 600000));
    } else if (name == "--flash-scan") {
      command.Trading.FlashScanInterval =
          std::chrono::milliseconds(ParseNumber(name, value, 1, 600000));
    } else if (name == "--logon-timeout") {
      options.LogonTimeout = std::chrono::milliseconds(ParseNumber(name, value, 1, 600000));
    } else if (name == "--logon-refusal-delay") {
      // The upper bound is a bare count read as milliseconds, so the constant must be kept in that
      // unit.
      options.LogonRefusalDelay = std::chrono::milliseconds(
          ParseNumber(name, value, 0, static_cast<uint64_t>(kMaxLogonRefusalDelay.count())));
    } else if (name == "--flash-delete-delay") {
      command.Trading.FlashDeleteDelay =
          std::chrono::milliseconds(ParseNumber(name, value, 0, 600000));
    } else if (name == "--ticker") {
      // emplace starts from fresh options, so a seed stored here during the loop would be lost if
      // --ticker were repeated.
      command.Ticker.emplace().Rate =
          static_cast<uint32_t>(ParseNumber(name, value, 1, kMaxTickerRate));
    } else if (name == "--ticker-views") {
      command.TickerViews.emplace().Rate =
          static_cast<uint32_t>(ParseNumber(name, value, 1, kMaxTickerRate));
    } else if (name == "--seed") {
      seed = ParseNumber(name, value, 0, UINT64_MAX);
    } else {
      options.CompressionThreshold = static_cast<int>(ParseNumber(name, value, 0, kMaxFrameLength));
    }
  }
  if (!haveData) throw EUsageError("--data is required");
  if (!havePort) throw EUsageError("--port is required");
  std::error_code error;
  // With the error_code form a path that cannot be examined gives false instead of a filesystem
  // exception, so it ends in the same usage error as a missing folder or a plain file.
  if (!std::filesystem::is_directory(options.DataFolder, error)) {
    throw EUsageError("data folder \"" + options.DataFolder.string() + "\" does not exist");
  }
  // Refuses exactly one of the two; both empty means no TLS. An option given with an empty value
  // counts as not given.
  if (options.TlsCertFile.empty() != options.TlsKeyFile.empty()) {
    throw EUsageError("--tls-cert and --tls-key go together");
  }
  if (command.Ticker && command.TickerViews) {
    throw EUsageError("--ticker and --ticker-views exclude each other");
  }
  // Both operands are lvalues of one type, so this binds to the member itself and the seed written
  // below lands in command. The check above leaves at most one of them set; with neither, it
  // refers to the empty TickerViews, which the next line tests.
  std::optional<TTickerOptions>& ticker = command.Ticker ? command.Ticker : command.TickerViews;
  if (seed && !ticker) throw EUsageError("--seed goes with --ticker or --ticker-views");
  if (command.Ticker && options.Echo) {
    throw EUsageError("--ticker needs the DLS session, not --echo");
  }
  if (command.TickerViews && options.Echo) {
    throw EUsageError("--ticker-views needs the DLS session, not --echo");
  }
  // A seed implies a ticker by now, so the dereference has an object behind it. Without --seed the
  // default in TTickerOptions stays.
  if (seed) ticker->Seed = *seed;
  return command;
}
