// Soak: the list server is killed and restarted, round after round, while clients replicate a
// large wrapped list of orders. Each round:
//   - a fresh client subscribes to the list and the server is killed while that download is
//     under way: from a thread of its own, at a point that sweeps from right after the
//     subscription left to most of the time the answer's last byte took to arrive at the first
//     download (later, the answer is whole on the client and applied whatever happens);
//   - a second client, the writer, adds, updates and deletes orders meanwhile, so some of its
//     changes are applied and some die with the server;
//   - the restarted server holds other content for keys every replica holds (its data file's
//     orders), more or fewer orders (the made-up ones), and none of the writer's changes;
//   - once reloaded, the writer adds, updates and deletes again;
//   - every replica (a client that has held the list since the start, the writer and the fresh
//     client) must then equal, element for element, what a client that logs on afterwards
//     downloads from the server.
// Usage: `bench_soak_reconnect [rounds] [elements]` (defaults 10 and 60 000). Prints one line per
// round and a summary; exits 1 at the first divergence.
//
// Time to reconverge: from the restarted server listening until every replica has applied its
// new subscription answer and holds the writer's last change made after the restart.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "broker/BrokerAppClientBase.h"
#include "broker/Registration.h"
#include "framework/client/Wait.h"
#include "framework/protocol/PasswordDigest.h"
#include "framework/protocol/Registration.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/ListServerProcess.h"
#include "tests/testsupport/LoopbackSession.h"

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr auto kWait = 120s;
// Keys the writer adds: above every key the server makes up.
constexpr uint32_t kAddedKeys = 10000000;

class TSoakClient : public TBrokerAppClientBase {
 public:
  void OnBMsgNewOrderAck(uint32_t, TBMsgNewOrderAck&) override {}
};

double Seconds(TClock::duration d) { return std::chrono::duration<double>(d).count(); }

// Connects to the server on port and waits for the first logon and the lists it sets up.
bool LogOn(TSoakClient& client, uint16_t port) {
  PointAt(client, port);
  client.UserName = "soak";
  client.Password = PasswordDigest("soak");
  client.AutoReconnect = true;
  client.Connect();
  return WaitFor([&] { return client.IsLoggedOn && client.ListsInitialized; }, kWait);
}

// An order whose texts carry tag, so that a change of content shows in every replica.
std::unique_ptr<TOrder> Order(uint32_t key, const std::string& tag) {
  auto order = std::make_unique<TOrder>();
  order->OrderId = key;
  order->SecurityId = key % 97 + 1;
  order->IsBid = key % 2 == 0;
  order->IsLive = true;
  order->OrderPrice = tag + "." + std::to_string(key);
  order->OrderInitialAmount = "10";
  order->OrderCurrentAmount = tag;
  return order;
}

// One replica: its list and how many subscription answers it has applied.
struct TReplica {
  TReplica(const char* name, TSoakClient& client) : Name(name), Client(&client) {
    List = client.GetOrderDList();
    view_ = List->CreateView();
    view_->OnLoaded = [this](TDListView*) {
      ++Loads;
      AnswerArrivedAt = Client->CurrentMessageReceivedAt;
    };
  }
  const char* Name;
  TSoakClient* Client;
  TOrderClientDList* List;
  int Loads = 0;
  // When the last byte of the last subscription answer applied arrived.
  TClock::time_point AnswerArrivedAt;

 private:
  std::unique_ptr<TDListView> view_;
};

// The compact form of each element by key; nothing when a key is held twice.
std::optional<std::map<uint32_t, std::string>> Snapshot(const TClientDList& list) {
  std::map<uint32_t, std::string> items;
  for (int i = 0; i < list.Count(); ++i) {
    TMemoryStream s;
    list.Items(i)->SerializeToStream(s);
    std::string bytes(reinterpret_cast<const char*>(s.Data()), s.Size());
    if (!items.emplace(list.GetElemId(*list.Items(i)), std::move(bytes)).second) return {};
  }
  return items;
}

// What the server serves in a round: the data file's orders, with this round's content, and
// made-up ones above them.
class TServerContent {
 public:
  TServerContent(std::string folder, int elements)
      : folder_(std::move(folder)), elements_(elements), fileOrders_(elements / 10) {}

  int FileOrders() const { return fileOrders_; }
  // The number of orders the server starts with in round (0: the first start): the made-up
  // ones at the top come and go.
  int Count(int round) const { return elements_ - (round % 3) * (elements_ / 20); }

  // Writes the data file of round and starts the server on port (0: any).
  std::unique_ptr<TListServerProcess> Start(int round, uint16_t port) const {
    std::vector<std::unique_ptr<TOrder>> orders;
    for (int key = 1; key <= fileOrders_; ++key) {
      orders.push_back(Order(key, "r" + std::to_string(round)));
    }
    WriteListFile(folder_, orders);
    return std::make_unique<TListServerProcess>(
        std::vector<std::string>{"--data", folder_, "--port", std::to_string(port), "--generate",
                                 "Order:" + std::to_string(Count(round) - fileOrders_)});
  }

 private:
  std::string folder_;
  int elements_;
  int fileOrders_;
};

// The writer's changes of one round and phase, spread over the data file's orders and the
// made-up ones: span updates, span deletions (of keys it has not touched yet in this round) and
// span additions of new keys, the last of them the marker that the others have been applied.
struct TChanges {
  TChanges(int round, bool afterRestart, int fileOrders, int span)
      : round(round), afterRestart(afterRestart), fileOrders(fileOrders), span(span) {}
  int round;
  bool afterRestart;
  int fileOrders;
  int span;

  uint32_t Marker() const { return AddedKey(span); }
  void Send(TOrderClientDList& list) const {
    const std::string tag = "w" + std::to_string(round) + (afterRestart ? "a" : "b");
    const int first = afterRestart ? 2 * span : 0;
    for (uint32_t base : {0u, static_cast<uint32_t>(fileOrders)}) {
      for (int i = 1; i <= span; ++i) list.AddOrUpdateElem(*Order(base + first + i, tag));
      for (int i = 1; i <= span; ++i) list.DeleteElem(*Order(base + first + span + i, tag));
    }
    for (int i = 1; i <= span; ++i) list.AddElem(*Order(AddedKey(i), tag));
  }

 private:
  uint32_t AddedKey(int i) const {
    return kAddedKeys + static_cast<uint32_t>(round) * 10000 + (afterRestart ? 5000 : 0) + i;
  }
};

double Percentile(std::vector<double> values, int p) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[(values.size() - 1) * p / 100];
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QCoreApplication app(argc, argv);
  RegisterFrameworkClasses();
  RegisterBrokerClasses();
  // --smoke: two rounds over a small list (the test run's check that the soak still works).
  const bool smoke = argc == 2 && std::string(argv[1]) == "--smoke";
  const int rounds = smoke ? 2 : argc > 1 ? std::atoi(argv[1]) : 10;
  const int elements = smoke ? 2000 : argc > 2 ? std::atoi(argv[2]) : 60000;
  if (rounds < 1 || elements < 400) {
    std::fprintf(stderr, "usage: bench_soak_reconnect [rounds >= 1] [elements >= 400] | --smoke\n");
    return 2;
  }

  QTemporaryDir data;
  TDLSUserInfo user;
  user.DLSUserId = 1;
  user.UserName = "soak";
  user.Password = PasswordDigest("soak");
  WriteListFile(data.path().toStdString(), {&user});
  const TServerContent content(data.path().toStdString(), elements);
  const int span = std::min(100, content.FileOrders() / 4);

  std::unique_ptr<TListServerProcess> server = content.Start(0, 0);
  const uint16_t port = server->Port();
  TSoakClient holder;
  TSoakClient writer;
  if (!LogOn(holder, port) || !LogOn(writer, port)) {
    std::fprintf(stderr, "no session with the list server\n");
    return 1;
  }
  TReplica held("holder", holder);
  TReplica written("writer", writer);
  // How long a single download takes, and when its answer's last byte arrives; the kills are
  // placed by the latest such arrival.
  auto download = [](TReplica& replica) {
    const auto start = TClock::now();
    replica.List->SubscribeIfNeeded();
    const bool done = WaitFor([&] { return replica.Loads > 0; }, kWait);
    return std::pair{done ? TClock::now() - start : kWait, replica.AnswerArrivedAt - start};
  };
  const auto [took, firstArrival] = download(held);
  auto arrival = firstArrival;
  download(written);
  if (held.Loads != 1 || written.Loads != 1) {
    std::fprintf(stderr, "the first download did not arrive\n");
    return 1;
  }
  std::printf("%d elements downloaded in %.2f s, the answer's last byte after %.0f ms\n",
              held.List->Count(), Seconds(took), Seconds(arrival) * 1000);

  std::vector<double> reconverged;
  int cut = 0;
  int fewest = held.List->Count();
  int most = fewest;
  for (int round = 1; round <= rounds; ++round) {
    // A fresh client subscribes, the writer changes orders, and the server dies after a part of
    // the answer's arrival time that sweeps from nothing to four fifths.
    auto fresh = std::make_unique<TSoakClient>();
    if (!LogOn(*fresh, port)) {
      std::printf("round %d: the fresh client got no session\n", round);
      return 1;
    }
    TReplica subscriber("fresh", *fresh);
    subscriber.List->SubscribeIfNeeded();
    const auto subscribed = TClock::now();
    const auto killAt = subscribed + arrival * ((round - 1) % 5) / 5;
    // Its own thread, so that no long handler on this one can put the kill off.
    std::atomic<bool> killed{false};
    std::thread killer([&killed, killAt, pid = server->Pid()] {
      std::this_thread::sleep_until(killAt);
      ::kill(pid, SIGKILL);
      killed = true;
    });
    TChanges(round, false, content.FileOrders(), span).Send(*written.List);
    WaitFor([&] { return killed.load(); }, kWait);
    killer.join();
    const double killedAfterMs = Seconds(killAt - subscribed) * 1000;
    server->Stop(SIGKILL);
    std::vector<TReplica*> replicas = {&held, &written, &subscriber};
    // An answer whose bytes had all arrived is still applied; one cut short never is.
    WaitFor(
        [&] {
          return std::none_of(replicas.begin(), replicas.end(),
                              [](const TReplica* r) { return r->Client->IsConnected; });
        },
        kWait);
    const bool downloadCut = subscriber.Loads == 0;
    cut += downloadCut ? 1 : 0;

    std::vector<int> loadsBefore;
    for (const TReplica* replica : replicas) loadsBefore.push_back(replica->Loads);
    server = content.Start(round, port);
    const auto restarted = TClock::now();
    const TChanges after(round, true, content.FileOrders(), span);
    if (!WaitFor([&] { return written.Loads > loadsBefore[1]; }, kWait)) {
      std::printf("round %d: the writer's list was not downloaded again\n", round);
      return 1;
    }
    after.Send(*written.List);
    const bool back = WaitFor(
        [&] {
          for (size_t i = 0; i < replicas.size(); ++i) {
            if (replicas[i]->Loads <= loadsBefore[i]) return false;
            if (replicas[i]->List->FindElem(after.Marker()) == nullptr) return false;
          }
          return true;
        },
        kWait);
    const double seconds = Seconds(TClock::now() - restarted);

    // What the server holds now: the download of a client that logs on afterwards.
    TSoakClient checker;
    if (!LogOn(checker, port)) {
      std::printf("round %d: the checking client got no session\n", round);
      return 1;
    }
    TReplica truth("server", checker);
    const auto checked = download(truth);
    if (truth.Loads == 0) {
      std::printf("round %d: the checking client's download did not arrive\n", round);
      return 1;
    }
    arrival = checked.second;
    const auto expected = Snapshot(*truth.List);
    std::string verdict = "every replica equal to the server's list";
    if (!expected) verdict = "the server's list DIFFERS from itself: a key is held twice";
    for (const TReplica* replica : expected ? replicas : std::vector<TReplica*>{}) {
      // Notices of the writer's last changes may still be on their way to some replica.
      WaitFor([&] { return replica->List->Count() == truth.List->Count(); }, kWait);
      if (Snapshot(*replica->List) != expected) {
        verdict = std::string(replica->Name) + " DIFFERS: it holds " +
                  std::to_string(replica->List->Count()) + ", the server " +
                  std::to_string(truth.List->Count());
        break;
      }
    }
    std::printf(
        "round %d: %d elements, killed %.0f ms into a fresh download (%s), %s in %.2f s, %s\n",
        round, truth.List->Count(), killedAfterMs, downloadCut ? "cut" : "whole before the kill",
        back ? "reconverged" : "NOT reconverged", seconds, verdict.c_str());
    std::fflush(stdout);
    checker.AutoReconnect = false;
    fresh->AutoReconnect = false;
    if (!back || verdict.find("DIFFERS") != std::string::npos) return 1;
    reconverged.push_back(seconds);
    fewest = std::min(fewest, truth.List->Count());
    most = std::max(most, truth.List->Count());
  }
  holder.AutoReconnect = false;
  writer.AutoReconnect = false;
  const int code = server->Stop();
  std::printf(
      "%d rounds passed: %d to %d elements, %d of %d fresh downloads cut by the kill, "
      "reconverged in %.2f s median, %.2f s at most; server exit code %d\n",
      rounds, fewest, most, cut, rounds, Percentile(reconverged, 50), Percentile(reconverged, 100),
      code);
  return code == 0 ? 0 : 1;
}
