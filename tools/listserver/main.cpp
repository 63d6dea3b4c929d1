// The list server program: parses the command line, fills the class registry (the framework's
// and the broker's records), loads the data folder and adds the made-up records asked for, sets
// up the DLS session, element changes, actions, queries, trading and a ticker when asked for,
// listens, tells its port on the first line of standard output, and serves until SIGINT or
// SIGTERM. SIGUSR1 turns muting on and off, SIGUSR2 drops every client (tests use both to play a
// silent or a lost server).
//
// Queries read, and trading writes, a working copy of the data folder's History.sqlite (or one
// made from its History.sql), made for the run and removed at its end: the data folder is never
// written.
//
// Exit codes: 0 after a signal, 1 when the server cannot start (a data file that does not load,
// address in use, TLS files that do not load), 2 for a bad command line.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "broker/Registration.h"
#include "framework/protocol/Registration.h"
#include "framework/text/DateTime.h"
#include "tools/listserver/CommandLine.h"
#include "tools/listserver/data/ListStore.h"
#include "tools/listserver/data/RecordGenerator.h"
#include "tools/listserver/market/MarketMakers.h"
#include "tools/listserver/market/MarketTicker.h"
#include "tools/listserver/market/TradingHistory.h"
#include "tools/listserver/market/TradingService.h"
#include "tools/listserver/network/ListServer.h"
#include "tools/listserver/services/ActionService.h"
#include "tools/listserver/services/ChangeService.h"
#include "tools/listserver/services/DLSService.h"
#include "tools/listserver/services/QueryService.h"

namespace {

TListServer* gServer = nullptr;

// Points the signal handler at a server for as long as the server lives, however its scope
// ends.
class TSignalTarget {
 public:
  explicit TSignalTarget(TListServer& server) { gServer = &server; }
  ~TSignalTarget() {
    // Stopping signals take their default course again; the test signals do nothing.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGUSR1, SIG_IGN);
    std::signal(SIGUSR2, SIG_IGN);
    gServer = nullptr;
  }
  TSignalTarget(const TSignalTarget&) = delete;
  TSignalTarget& operator=(const TSignalTarget&) = delete;
};

void OnSignal(int signal) {
  const int savedErrno = errno;
  if (gServer != nullptr) {
    if (signal == SIGUSR1) {
      gServer->ToggleMute();
    } else if (signal == SIGUSR2) {
      gServer->DropAllClients();
    } else {
      gServer->Stop();
    }
  }
  errno = savedErrno;
}

// The query service on the working copy of the history when there is one (a failure names the
// data folder's file), else on the data folder, which then has none.
std::unique_ptr<TQueryService> OpenQueries(TListServer& server, const std::filesystem::path& data,
                                           const THistoryWorkingCopy* history,
                                           const TQueryLimits& limits) {
  if (history == nullptr) return std::make_unique<TQueryService>(server, data, limits);
  try {
    return std::make_unique<TQueryService>(server, history->Folder(), limits);
  } catch (const EDataFolderError& e) {
    std::string text = e.Message();
    const std::string copy = history->File().string();
    if (text.rfind(copy, 0) == 0) {
      text.replace(0, copy.size(), (data / kQueryDatabaseFile).string());
    }
    throw EDataFolderError(text);
  }
}

}  // namespace

int main(int argc, char** argv) {
  TListServerCommand command;
  try {
    command = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const EUsageError& e) {
    std::fprintf(stderr, "listserver: %s\n%s", e.what(), kListServerUsage);
    return 2;
  }
  RegisterFrameworkClasses();
  RegisterBrokerClasses();
  const TListServerOptions& options = command.Server;
  for (const TGenerateRequest& request : command.Generate) {
    const TSerializableClass* cls = FindClassByName(request.ClassName);
    if (cls == nullptr) {
      std::fprintf(stderr, "listserver: --generate: no record class is named %s\n%s",
                   request.ClassName.c_str(), kListServerUsage);
      return 2;
    }
  }
  // A peer that vanished shows as a failed send, not as a signal that ends the server.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    TListStore store;
    store.Load(options.DataFolder, options.DomainId, Now());
    for (const TGenerateRequest& request : command.Generate) {
      GenerateRecords(store, *FindClassByName(request.ClassName), request.Count, options.DomainId,
                      Now());
    }
    TListServer server(options);
    std::unique_ptr<THistoryWorkingCopy> history;
    std::unique_ptr<TChangeService> changes;
    std::unique_ptr<TDLSService> service;
    std::unique_ptr<TActionService> actions;
    std::unique_ptr<TQueryService> queries;
    std::unique_ptr<TTradingService> trading;
    std::unique_ptr<TMarketTicker> viewTicker;
    std::unique_ptr<TMarketMakers> makers;
    if (!options.Echo) {
      changes = std::make_unique<TChangeService>(server, store);
      service = std::make_unique<TDLSService>(server, store, changes.get());
      actions = std::make_unique<TActionService>(server, *changes);
      history = THistoryWorkingCopy::Make(options.DataFolder);
      TQueryLimits limits;
      limits.TimeLimit = command.QueryTimeLimit;
      limits.AnswerDelay = command.QueryDelay;
      queries = OpenQueries(server, options.DataFolder, history.get(), limits);
      TTradingOptions tradingOptions = command.Trading;
      tradingOptions.DomainId = options.DomainId;
      // Orders are stamped to the microsecond, so that a client can time their way to its screen.
      tradingOptions.Clock = PreciseNow;
      if (history) tradingOptions.HistoryFile = history->File();
      trading = std::make_unique<TTradingService>(server, *changes, *actions, tradingOptions);
      // Trading may have made its tables in the copy; a read-only connection opened before that
      // misreads the changed schema (a refused statement reports "not authorized"), so the
      // queries open the file again as it now stands.
      if (history) queries->Reopen();
      // Echo replies chosen on the command line take a class's actions from trading.
      for (const uint16_t classId : command.ActionReplies) actions->SetEchoReply(classId);
      if (command.Ticker) {
        TTickerOptions tickerOptions = *command.Ticker;
        tickerOptions.DomainId = options.DomainId;
        makers = std::make_unique<TMarketMakers>(server, *changes, *trading, tickerOptions);
      }
      if (command.TickerViews) {
        TTickerOptions tickerOptions = *command.TickerViews;
        tickerOptions.DomainId = options.DomainId;
        viewTicker = std::make_unique<TMarketTicker>(server, *changes, tickerOptions);
      }
    }
    const TSignalTarget target(server);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2}) {
      sigaction(signal, &action, nullptr);
    }
    server.Listen();
    std::printf("listening on %u\n", static_cast<unsigned>(server.Port()));
    std::fflush(stdout);
    server.Run();
  } catch (const Exception& e) {
    std::fprintf(stderr, "listserver: %s\n", e.what());
    return 1;
  }
  return 0;
}
