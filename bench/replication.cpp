// Replication between the client and the list server over loopback: downloading and applying a
// list of 60 000 orders, a stream of element updates applied with one view attached (rate, and
// the time from a frame's last byte arriving to the view being called: during the flood, where
// it is mostly queueing, and for single updates that find the client idle), and the resident
// memory each element held takes beside its compact size.
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <fstream>

#include "bench/BrokerBenchMain.h"
#include "broker/BrokerAppClientBase.h"
#include "framework/DListWait.h"
#include "framework/PasswordDigest.h"
#include "framework/Wait.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/ListServerProcess.h"

namespace {

using namespace std::chrono_literals;
constexpr int kElements = 60000;
constexpr uint32_t kUpdates = 100000;

class TBenchClient : public TBrokerAppClientBase {
 public:
  void OnBMsgNewOrderAck(uint32_t, TBMsgNewOrderAck&) override {}
};

// Resident memory of this process, in bytes.
double ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

struct TSession {
  QTemporaryDir data;
  std::unique_ptr<TListServerProcess> server;
  TBenchClient client;

  bool Start() {
    TDLSUserInfo user;
    user.DLSUserId = 1;
    user.UserName = "bench";
    user.Password = PasswordDigest("bench");
    WriteListFile(data.path().toStdString(), {&user});
    server = std::make_unique<TListServerProcess>(std::vector<std::string>{
        "--data", data.path().toStdString(), "--port", "0", "--generate",
        "Order:" + std::to_string(kElements)});
    client.PrimaryHostName = "127.0.0.1";
    client.PrimaryHostPort = server->Port();
    client.PrimaryConnectionMethod = 0;
    client.UserName = "bench";
    client.Password = PasswordDigest("bench");
    client.Connect();
    return WaitUntil([&] { return client.IsLoggedOn && client.ListsInitialized; }, 30s) ==
           TWaitResult::kDone;
  }
};

void BM_DownloadUpdateAndMemory(benchmark::State& state) {
  for (auto _ : state) {
    TSession session;
    if (!session.Start()) {
      state.SkipWithError("no session with the list server");
      return;
    }
    TBenchClient& client = session.client;
    TOrderClientDList& orders = *client.GetOrderDList();

    // Download and apply.
    const double before = ResidentBytes();
    const auto start = std::chrono::steady_clock::now();
    // When the answer's last byte arrived and when it had been applied, to split the download
    // into the server's and the wire's part and the client's.
    std::chrono::steady_clock::time_point answerArrived, answerApplied;
    std::unique_ptr<TDListView> loadedView = orders.CreateView();
    loadedView->SetOnLoaded([&](TDListView*) {
      answerArrived = client.CurrentMessageReceivedAt;
      answerApplied = std::chrono::steady_clock::now();
    });
    std::vector<std::pair<std::string, TClientDList*>> lists = {{"", &orders}};
    WaitForDLists(lists);
    const double download =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    loadedView.reset();
    const double perElement = (ResidentBytes() - before) / orders.Count();
    TMemoryStream compact;
    orders.Items(orders.Count() / 2)->SerializeToStream(compact);

    // The update stream, one view attached.
    std::unique_ptr<TDListView> view = orders.CreateView();
    std::vector<double> latencies;
    latencies.reserve(kUpdates);
    view->OnElemUpdated = [&](TDListView*, TSerializable*) {
      latencies.push_back(std::chrono::duration<double, std::micro>(
                              std::chrono::steady_clock::now() - client.CurrentMessageReceivedAt)
                              .count());
    };
    TDLSMsgUpdateDListElems stream;
    stream.ListId = TDListElemWrapper::kClassId;
    stream.WrappedList = true;
    stream.LocalDomainId = client.DomainId;
    stream.LocalListId = TOrder::kClassId;
    stream.ElemId = kUpdates;
    const auto streamStart = std::chrono::steady_clock::now();
    client.SendAppServerAction(0, stream);
    WaitUntil([&] { return latencies.size() >= kUpdates; }, 120s);
    const double streamSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - streamStart).count();

    // One update at a time: the latency of a change that finds the client idle.
    std::vector<double> saturated = std::move(latencies);
    latencies.clear();
    stream.ElemId = 1;
    for (int i = 0; i < 2000; ++i) {
      const size_t seen = latencies.size();
      client.SendAppServerAction(0, stream);
      if (WaitUntil([&] { return latencies.size() > seen; }, 10s) != TWaitResult::kDone) break;
    }
    auto percentile = [](std::vector<double> v, int p) {
      std::sort(v.begin(), v.end());
      return v.empty() ? 0.0 : v[v.size() * p / 100];
    };

    state.SetIterationTime(download);
    state.counters["elements"] = orders.Count();
    state.counters["download_s"] = download;
    state.counters["answer_arrived_s"] =
        std::chrono::duration<double>(answerArrived - start).count();
    state.counters["answer_applied_s"] =
        std::chrono::duration<double>(answerApplied - answerArrived).count();
    state.counters["updates_applied"] = static_cast<double>(saturated.size());
    state.counters["updates_per_s"] = saturated.size() / streamSeconds;
    state.counters["stream_latency_p50_us"] = percentile(saturated, 50);
    state.counters["stream_latency_p99_us"] = percentile(saturated, 99);
    state.counters["idle_latency_p50_us"] = percentile(latencies, 50);
    state.counters["idle_latency_p99_us"] = percentile(latencies, 99);
    state.counters["rss_bytes_per_element"] = perElement;
    state.counters["compact_bytes_per_element"] = static_cast<double>(compact.Size());
    session.server->Stop();
    WaitUntil([&] { return !client.IsConnected; }, 10s);
  }
}

BENCHMARK(BM_DownloadUpdateAndMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  return RunBrokerBenchmarks(argc, argv);
}
