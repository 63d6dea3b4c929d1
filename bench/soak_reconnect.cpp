// Soak: a client downloads a large wrapped list while the list server is killed and restarted
// with the list changed, round after round; after every reconnect the replica must equal the
// server's list element for element. Bounded: `bench_soak_reconnect [rounds] [elements]`
// (defaults 10 and 60 000). Prints one line per round and exits 1 at the first divergence.
#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <string>

#include "broker/BrokerAppClientBase.h"
#include "broker/Registration.h"
#include "framework/PasswordDigest.h"
#include "framework/Registration.h"
#include "framework/Wait.h"
#include "framework/WaitForDListFm.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/ListServerProcess.h"

namespace {

using namespace std::chrono_literals;

class TSoakClient : public TBrokerAppClientBase {
 public:
  void OnBMsgNewOrderAck(uint32_t, TBMsgNewOrderAck&) override {}
};

std::vector<std::string> ServerArgs(const std::string& folder, uint16_t port, int elements) {
  return {"--data", folder, "--port", std::to_string(port), "--generate",
          "Order:" + std::to_string(elements)};
}

void Connect(TSoakClient& client, uint16_t port) {
  client.PrimaryHostName = "127.0.0.1";
  client.PrimaryHostPort = port;
  client.PrimaryConnectionMethod = 0;
  client.UserName = "soak";
  client.Password = PasswordDigest("soak");
  client.ReconnectDelayMs = 10;
  client.ConnectRetryMs = 50;
  client.AutoReconnect = true;
  client.Connect();
}

// The contents of a list by key, to compare replicas; a repeated key counts as a difference.
std::map<uint32_t, std::string> Snapshot(TClientDList& list) {
  std::map<uint32_t, std::string> items;
  for (int i = 0; i < list.Count(); ++i) {
    TMemoryStream s;
    list.Items(i)->SerializeToStream(s);
    const std::string bytes(reinterpret_cast<const char*>(s.Data()), s.Size());
    if (!items.emplace(list.GetElemId(*list.Items(i)), bytes).second) items[0] = "duplicate";
  }
  return items;
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  RegisterFrameworkClasses();
  RegisterBrokerClasses();
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
  const int elements = argc > 2 ? std::atoi(argv[2]) : 60000;

  QTemporaryDir data;
  TDLSUserInfo user;
  user.DLSUserId = 1;
  user.UserName = "soak";
  user.Password = PasswordDigest("soak");
  WriteListFile(data.path().toStdString(), {&user});

  auto server = std::make_unique<TListServerProcess>(
      ServerArgs(data.path().toStdString(), 0, elements));
  const uint16_t port = server->Port();
  TSoakClient client;
  Connect(client, port);
  WaitUntil([&] { return client.IsLoggedOn && client.ListsInitialized; }, 30s);
  TOrderClientDList& orders = *client.GetOrderDList();
  std::vector<std::pair<std::string, TClientDList*>> lists = {{"", &orders}};
  WaitForDLists(lists);

  for (int round = 1; round <= rounds; ++round) {
    // Each round the server comes back with a different number of elements, so elements
    // disappear or appear across the reconnect.
    const int count = elements - (round % 3) * (elements / 10);
    server->Stop(SIGKILL);
    WaitUntil([&] { return !client.IsConnected; }, 10s);
    server = std::make_unique<TListServerProcess>(
        ServerArgs(data.path().toStdString(), port, count));
    const auto start = std::chrono::steady_clock::now();
    const bool back = WaitUntil([&] {
                        return client.IsLoggedOn && orders.Count() == count;
                      }, 60s) == TWaitResult::kDone;
    // A fresh client's download is the server's list as it stands.
    TSoakClient fresh;
    Connect(fresh, port);
    WaitUntil([&] { return fresh.IsLoggedOn && fresh.ListsInitialized; }, 30s);
    std::vector<std::pair<std::string, TClientDList*>> freshLists = {{"", fresh.GetOrderDList()}};
    WaitForDLists(freshLists);
    const bool same = Snapshot(orders) == Snapshot(*fresh.GetOrderDList());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("round %d: %d elements, reconverged %s in %.2f s, %s\n", round, count,
                back ? "yes" : "NO", seconds, same ? "equal" : "DIFFERENT");
    std::fflush(stdout);
    fresh.AutoReconnect = false;
    if (!back || !same) return 1;
  }
  client.AutoReconnect = false;
  server->Stop();
  std::printf("%d rounds passed\n", rounds);
  return 0;
}
