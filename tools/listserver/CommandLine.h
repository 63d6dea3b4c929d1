#pragma once

// The list server's command line:
//   listserver --data <folder> --port <n> [--host <address>] [--domain <id>]
//              [--tls-cert <pem> --tls-key <pem>] [--echo] [--generate <class>:<count>]...
//              [--action-reply <classid>]... [--query-time-limit <ms>] [--query-delay <ms>]
//              [--flash-scan <ms>] [--flash-delete-delay <ms>] [--logon-timeout <ms>]
//              [--logon-refusal-delay <ms>]
//              [--compression-threshold <bytes>]
//              [--ticker <changes/s> | --ticker-views <updates/s>] [--seed <n>]
//              [--no-market-views]
// Parsing checks everything that can be checked before the server starts (the data folder
// exists, numbers are numbers in range, TLS options come as a pair) and raises EUsageError with
// one line saying what is wrong; main prints it with the usage text and exits with 2. Class names
// of --generate are looked up once the classes are registered.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/errors/Exceptions.h"
#include "tools/listserver/market/MarketTicker.h"
#include "tools/listserver/market/TradingService.h"
#include "tools/listserver/network/ListServer.h"

class EUsageError : public Exception {
 public:
  using Exception::Exception;
};

// The usage text, several lines, ending with a line end.
extern const char* const kListServerUsage;

struct TGenerateRequest {
  // As given: with or without the leading T.
  std::string ClassName;
  uint32_t Count = 0;
};

struct TListServerCommand {
  TListServerOptions Server;
  std::vector<TGenerateRequest> Generate;
  // Class ids of actions answered with a copy of themselves.
  std::vector<uint16_t> ActionReplies;
  std::chrono::milliseconds QueryTimeLimit{5000};
  // How long every query answer is held before it is sent (tests of a client's time-out).
  std::chrono::milliseconds QueryDelay{0};
  // The trading service's intervals; main fills in the rest.
  TTradingOptions Trading;
  // The trading ticker's rate and seed (main fills in the domain); none without --ticker.
  std::optional<TTickerOptions> Ticker;
  // The same for the ticker that moves market views without orders (--ticker-views).
  std::optional<TTickerOptions> TickerViews;
};

// args are the arguments after the program name.
TListServerCommand ParseCommandLine(const std::vector<std::string>& args);
