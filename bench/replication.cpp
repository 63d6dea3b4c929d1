// Replication of a list of orders, in two settings:
//
// - in the process, through the client's real receive path from the socket's posted message on
//   (no socket): a subscription answer of N orders decoded and applied, then single element
//   updates decoded and applied with one view attached. This gives the client's own cost of a
//   download and of an update, and the heap each element held keeps (heap in use after the
//   answer is applied and freed, over the element count), free of the machine's network and of
//   the list server;
// - against the list server over loopback: the download of N orders (the whole of it, and from
//   the answer's last byte to its last element applied), a flood of updates applied with one view
//   attached (rate, and the time from a frame's last byte arriving to the view being called,
//   mostly queueing), single updates that find the client idle, and the resident memory each
//   element held adds.
//
// - the download of a list of a million orders from the list server, with the GUI thread's
//   longest pass of its event loop meanwhile (download_longest_stall_ms, read as the longest gap
//   between two ticks of a 1 ms timer): the answer is applied in slices between passes, so
//   input is served throughout; the round fails when no pass came between the slices, when a
//   pass took longer than 250 ms, when the list does not hold every order once, or when
//   OnLoaded was not called once for each of the answers the list comes in. The round runs twice:
//   with the answers uncompressed, and compressed as the list server sends them by default
//   (expanded from their envelopes on the connection's reader thread); the bound holds for both.
//
// Each figure is the median of the rounds, with the lowest and highest beside it. Every round
// checks its work: the list holds the N elements, the view saw every update of the expected
// element, the last update's values are in the element. A failed check ends the program with
// exit code 1. --smoke runs one short round with the same checks but the 250 ms bound, which a
// small sanitized run on a loaded machine does not measure; --rounds N sets the rounds;
// --no-server leaves the list server out (for profilers).
#include <malloc.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "broker/BrokerAppClientBase.h"
#include "broker/Registration.h"
#include "framework/client/DListWait.h"
#include "framework/client/Wait.h"
#include "framework/protocol/MessageIds.h"
#include "framework/protocol/PasswordDigest.h"
#include "framework/protocol/Registration.h"
#include "framework/transport/Frame.h"
#include "framework/transport/TCPSerializableSocket.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/ListServerProcess.h"
#include "tools/listserver/data/RecordGenerator.h"

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

struct TSizes {
  int Elements;
  uint32_t Updates;
  int IdleUpdates;
  int Rounds;
  // Orders in the download whose longest pass is measured.
  int LargeDownload;
  // Whether the download's longest pass is held to kLongestStallMs. The small run under the
  // sanitizers, among the other tests of a loaded machine, times nothing worth holding to it:
  // it checks that the download was applied between passes of the event loop, not how long
  // a pass took.
  bool StallBounded;
};
constexpr TSizes kFull{60000, 100000, 2000, 5, 1000000, true};
constexpr TSizes kSmoke{2000, 5000, 50, 1, 50000, false};
// The longest the GUI thread may go without serving input while a list downloads.
constexpr double kLongestStallMs = 250.0;
// Updates are decoded and applied in batches of this many, so that the decoded messages of a
// batch, not of the whole stream, sit in memory.
constexpr uint32_t kBatch = 1000;

double Seconds(TClock::duration d) { return std::chrono::duration<double>(d).count(); }

// Resident memory of this process, in bytes.
double ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Heap bytes in use (every arena).
double HeapInUse() { return static_cast<double>(mallinfo2().uordblks + mallinfo2().hblkhd); }

class TBenchClient : public TBrokerAppClientBase {
 public:
  void OnBMsgNewOrderAck(uint32_t, TBMsgNewOrderAck&) override {}
  // The GUI thread's end of the receive path, as the socket's posted message reaches it.
  void Deliver(uint16_t msgId, std::unique_ptr<TSerializable> obj) {
    auto carrier = std::make_unique<QMTCPSerializableMessage>();
    carrier->Obj = std::move(obj);
    carrier->MsgId = msgId;
    carrier->ReceivedAt = TClock::now();
    WindowMessage(WM_TCPSOCKETMESSAGE, std::move(carrier));
  }
};

// The figures of the rounds, by name, in the order first reported.
class TFigures {
 public:
  void Add(const std::string& name, double value) {
    if (!values_.count(name)) order_.push_back(name);
    values_[name].push_back(value);
  }
  void Print() const {
    std::printf("%-34s %14s %14s %14s\n", "figure", "median", "lowest", "highest");
    for (const std::string& name : order_) {
      std::vector<double> v = values_.at(name);
      std::sort(v.begin(), v.end());
      const double median =
          v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
      std::printf("%-34s %14.3f %14.3f %14.3f\n", name.c_str(), median, v.front(), v.back());
    }
  }

 private:
  std::vector<std::string> order_;
  std::map<std::string, std::vector<double>> values_;
};

int failures = 0;

void Check(bool ok, const std::string& what) {
  if (ok) return;
  ++failures;
  std::fprintf(stderr, "CHECK FAILED: %s\n", what.c_str());
}

double Percentile(std::vector<double> v, int p) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  return v[v.size() * static_cast<size_t>(p) / 100];
}

std::unique_ptr<TOrder> SampleOrder(uint32_t key) {
  auto order = std::make_unique<TOrder>();
  FillSampleRecord(*order, key);
  return order;
}

std::vector<uint8_t> CompactBytes(const TSerializable& object) {
  TMemoryStream stream;
  object.SerializeToStream(stream);
  return stream.TakeBytes();
}

std::unique_ptr<TSerializable> Decode(const std::vector<uint8_t>& bytes) {
  TMemoryStream stream(bytes.data(), bytes.size());
  return DeSerializeFromStream(stream);
}

// The update of one order as the server sends it: the record, its amount changed, in a wrapper.
std::vector<uint8_t> UpdateBytes(uint32_t domainId, uint32_t key, uint32_t serial) {
  const std::unique_ptr<TOrder> order = SampleOrder(key);
  order->OrderCurrentAmount = "current " + std::to_string(serial);
  TDLSMsgDListElemUpdated msg;
  msg.ListId = TDListElemWrapper::kClassId;
  msg.WrappedList = true;
  msg.ServerTime = 45293.0 + serial / 86400.0;
  msg.Elem.Reset(TDListElemWrapper::Wrap(*order, domainId, TOrder::kClassId, key));
  return CompactBytes(msg);
}

void InProcessRound(const TSizes& sizes, TFigures& figures) {
  const auto n = static_cast<uint32_t>(sizes.Elements);
  // The subscription answer as the server writes it.
  std::vector<uint8_t> answerBytes;
  {
    TDLSDMsgListSubscrResponse answer;
    answer.SubscriptionID = 7;
    answer.ListId = TDListElemWrapper::kClassId;
    auto filter = std::make_unique<TDListWrapperFilter>();
    filter->DomainId = 0;
    filter->LocalListId = TOrder::kClassId;
    answer.FilterObj.Reset(std::move(filter));
    auto& items = static_cast<TSerializableList&>(*answer.ObjList);
    for (uint32_t key = 1; key <= n; ++key) {
      items.Add(TDListElemWrapper::Wrap(*SampleOrder(key), 0, TOrder::kClassId, key));
    }
    answerBytes = CompactBytes(answer);
  }
  figures.Add("compact_bytes_per_element",
              static_cast<double>(CompactBytes(*SampleOrder(n)).size()));

  TBenchClient client;
  TOrderClientDList& orders = *client.GetOrderDList();
  int loadedCalls = 0;
  std::unique_ptr<TDListView> loadedView = orders.CreateView();
  loadedView->SetOnLoaded([&](TDListView*) { ++loadedCalls; });

  malloc_trim(0);
  const double heapBefore = HeapInUse();
  const double rssBefore = ResidentBytes();
  const TClock::time_point start = TClock::now();
  std::unique_ptr<TSerializable> answer = Decode(answerBytes);
  const TClock::time_point decoded = TClock::now();
  client.Deliver(kMsgListSubscrResponse, std::move(answer));
  // A large answer is applied in slices between passes of the event loop.
  WaitUntil([&] { return loadedCalls > 0; }, 120s);
  const TClock::time_point applied = TClock::now();
  loadedView.reset();
  Check(orders.Count() == sizes.Elements, "in-process download: the list holds " +
                                              std::to_string(orders.Count()) + " elements, not " +
                                              std::to_string(sizes.Elements));
  Check(loadedCalls == 1,
        "in-process download: OnLoaded called " + std::to_string(loadedCalls) + " times, not once");
  figures.Add("inproc_answer_decode_s", Seconds(decoded - start));
  figures.Add("inproc_answer_apply_s", Seconds(applied - decoded));
  figures.Add("inproc_apply_us_per_element", Seconds(applied - decoded) * 1e6 / n);
  figures.Add("inproc_heap_bytes_per_element", (HeapInUse() - heapBefore) / n);
  figures.Add("inproc_rss_bytes_per_element", (ResidentBytes() - rssBefore) / n);

  // Single updates, each of the next key, through the dispatch with one view attached.
  std::vector<std::vector<uint8_t>> updateBytes;
  std::vector<uint32_t> updateKeys;
  // A set of distinct updates, sent over and over.
  const uint32_t distinct = std::min<uint32_t>(sizes.Updates, 4096);
  for (uint32_t i = 0; i < distinct; ++i) {
    const uint32_t key = 1 + (i * 7919u) % n;
    updateKeys.push_back(key);
    updateBytes.push_back(UpdateBytes(0, key, i));
  }
  uint32_t seen = 0;
  uint32_t wrongElement = 0;
  std::unique_ptr<TDListView> view = orders.CreateView();
  view->OnElemUpdated = [&](TDListView*, TSerializable* elem) {
    const auto* order = dynamic_cast<const TOrder*>(elem);
    if (order == nullptr || order->OrderId != updateKeys[seen % distinct]) ++wrongElement;
    ++seen;
  };
  TClock::duration decodeTime{}, applyTime{};
  std::vector<std::unique_ptr<TSerializable>> batch;
  for (uint32_t sent = 0; sent < sizes.Updates;) {
    const uint32_t count = std::min(kBatch, sizes.Updates - sent);
    const TClock::time_point t0 = TClock::now();
    for (uint32_t i = 0; i < count; ++i)
      batch.push_back(Decode(updateBytes[(sent + i) % distinct]));
    const TClock::time_point t1 = TClock::now();
    for (auto& msg : batch) client.Deliver(kMsgDListElemUpdated, std::move(msg));
    const TClock::time_point t2 = TClock::now();
    batch.clear();
    decodeTime += t1 - t0;
    applyTime += t2 - t1;
    sent += count;
  }
  Check(seen == sizes.Updates, "in-process updates: the view saw " + std::to_string(seen) +
                                   " updates, not " + std::to_string(sizes.Updates));
  Check(wrongElement == 0, "in-process updates: " + std::to_string(wrongElement) +
                               " updates reached the view with another element");
  const uint32_t last = (sizes.Updates - 1) % distinct;
  const TOrder* lastOrder = orders.FindElem(updateKeys[last]);
  Check(lastOrder != nullptr && lastOrder->OrderCurrentAmount == "current " + std::to_string(last),
        "in-process updates: the last update's amount is not in its element");
  Check(orders.Count() == sizes.Elements, "in-process updates: the list changed its count");
  figures.Add("inproc_update_decode_us", Seconds(decodeTime) * 1e6 / sizes.Updates);
  figures.Add("inproc_update_apply_us", Seconds(applyTime) * 1e6 / sizes.Updates);
  figures.Add("inproc_updates_per_s", sizes.Updates / Seconds(applyTime));
}

struct TSession {
  QTemporaryDir data;
  std::unique_ptr<TListServerProcess> server;
  TBenchClient client;

  // compressionThreshold: the list server's, in bytes (0: frames go uncompressed).
  bool Start(int elements, int compressionThreshold = kDefaultCompressionThreshold) {
    TDLSUserInfo user;
    user.DLSUserId = 1;
    user.UserName = "bench";
    user.Password = PasswordDigest("bench");
    WriteListFile(data.path().toStdString(), {&user});
    server = StartListServer(data.path().toStdString(),
                             {"--generate", "Order:" + std::to_string(elements),
                              "--compression-threshold", std::to_string(compressionThreshold)});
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

void ServerRound(const TSizes& sizes, TFigures& figures) {
  TSession session;
  if (!session.Start(sizes.Elements)) {
    Check(false, "no session with the list server");
    return;
  }
  TBenchClient& client = session.client;
  TOrderClientDList& orders = *client.GetOrderDList();

  // Download and apply.
  malloc_trim(0);
  const double rssBefore = ResidentBytes();
  const double heapBefore = HeapInUse();
  const TClock::time_point start = TClock::now();
  // When the answer's last byte arrived and when it had been applied, to split the download
  // into the server's and the wire's part and the client's.
  TClock::time_point answerArrived, answerApplied;
  int loadedCalls = 0;
  std::unique_ptr<TDListView> loadedView = orders.CreateView();
  loadedView->SetOnLoaded([&](TDListView*) {
    ++loadedCalls;
    answerArrived = client.CurrentMessageReceivedAt;
    answerApplied = TClock::now();
  });
  std::vector<std::pair<std::string, TClientDList*>> lists = {{"", &orders}};
  WaitForDLists(lists);
  const double download = Seconds(TClock::now() - start);
  loadedView.reset();
  Check(orders.Count() == sizes.Elements, "download: the list holds " +
                                              std::to_string(orders.Count()) + " elements, not " +
                                              std::to_string(sizes.Elements));
  Check(loadedCalls == 1, "download: OnLoaded called " + std::to_string(loadedCalls) + " times");
  const int count = std::max(1, orders.Count());
  figures.Add("download_s", download);
  figures.Add("answer_arrived_s", Seconds(answerArrived - start));
  figures.Add("answer_applied_s", Seconds(answerApplied - answerArrived));
  figures.Add("rss_bytes_per_element", (ResidentBytes() - rssBefore) / count);
  figures.Add("heap_bytes_per_element", (HeapInUse() - heapBefore) / count);

  // The update stream, one view attached.
  std::unique_ptr<TDListView> view = orders.CreateView();
  std::vector<double> latencies;
  latencies.reserve(sizes.Updates + sizes.IdleUpdates);
  view->OnElemUpdated = [&](TDListView*, TSerializable* elem) {
    if (elem == nullptr) return;
    latencies.push_back(
        std::chrono::duration<double, std::micro>(TClock::now() - client.CurrentMessageReceivedAt)
            .count());
  };
  TDLSMsgUpdateDListElems stream;
  stream.ListId = TDListElemWrapper::kClassId;
  stream.WrappedList = true;
  stream.LocalDomainId = client.DomainId;
  stream.LocalListId = TOrder::kClassId;
  stream.ElemId = sizes.Updates;
  const TClock::time_point streamStart = TClock::now();
  client.SendAppServerAction(0, stream);
  WaitUntil([&] { return latencies.size() >= sizes.Updates; }, 120s);
  const double streamSeconds = Seconds(TClock::now() - streamStart);
  // Anything beyond the stream would arrive within a moment.
  PauseForEvents(50ms);
  Check(latencies.size() == sizes.Updates,
        "flood: the view saw " + std::to_string(latencies.size()) + " updates of elements, not " +
            std::to_string(sizes.Updates));

  // One update at a time: the latency of a change that finds the client idle.
  std::vector<double> flood = std::move(latencies);
  latencies.clear();
  stream.ElemId = 1;
  for (int i = 0; i < sizes.IdleUpdates; ++i) {
    const size_t seen = latencies.size();
    client.SendAppServerAction(0, stream);
    if (WaitUntil([&] { return latencies.size() > seen; }, 10s) != TWaitResult::kDone) break;
  }
  PauseForEvents(20ms);
  Check(latencies.size() == static_cast<size_t>(sizes.IdleUpdates),
        "idle: the view saw " + std::to_string(latencies.size()) + " updates, not " +
            std::to_string(sizes.IdleUpdates));

  figures.Add("updates_per_s", static_cast<double>(flood.size()) / streamSeconds);
  figures.Add("flood_latency_p50_us", Percentile(flood, 50));
  figures.Add("flood_latency_p99_us", Percentile(flood, 99));
  figures.Add("idle_latency_p50_us", Percentile(latencies, 50));
  figures.Add("idle_latency_p99_us", Percentile(latencies, 99));
  session.server->Stop();
  WaitUntil([&] { return !client.IsConnected; }, 10s);
}

// The longest gap between two ticks of a 1 ms timer on the GUI thread while it runs: the
// longest pass of its event loop (nested loops included), to within the timer's millisecond;
// and how many ticks found `during` true.
class TStallMeter {
 public:
  explicit TStallMeter(std::function<bool()> during) : during_(std::move(during)) {
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(1);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  }
  void Start() {
    last_ = TClock::now();
    longest_ = {};
    timer_.start();
  }
  void Stop() {
    Tick();
    timer_.stop();
  }
  double LongestMs() const { return std::chrono::duration<double, std::milli>(longest_).count(); }
  int TicksDuring() const { return ticksDuring_; }

 private:
  void Tick() {
    const TClock::time_point now = TClock::now();
    longest_ = std::max(longest_, now - last_);
    last_ = now;
    ticksDuring_ += during_() ? 1 : 0;
  }
  std::function<bool()> during_;
  int ticksDuring_ = 0;
  QTimer timer_;
  TClock::time_point last_;
  TClock::duration longest_{};
};

// compressed: whether the list server compresses its answers (as it does by default).
void LargeDownloadRound(const TSizes& sizes, TFigures& figures, bool compressed) {
  // Which of the two downloads a failed check speaks of.
  const std::string round = compressed ? "large download, compressed" : "large download";
  TSession session;
  if (!session.Start(sizes.LargeDownload, compressed ? kDefaultCompressionThreshold : 0)) {
    Check(false, "no session with the list server for the " + round);
    return;
  }
  TBenchClient& client = session.client;
  TOrderClientDList& orders = *client.GetOrderDList();
  const auto n = static_cast<uint32_t>(sizes.LargeDownload);
  // A list answer carries at most 65535 items: the server sends the list in that many answers,
  // the first one loading it, each further one adding to the loaded list.
  const int answers = static_cast<int>((n + kMaxListCount - 1) / kMaxListCount);
  int loadedCalls = 0;
  std::vector<uint8_t> toldAdded(n + 1);
  int toldTwice = 0;
  int toldUpdated = 0;
  std::unique_ptr<TDListView> view = orders.CreateView();
  view->SetOnLoaded([&](TDListView*) { ++loadedCalls; });
  view->OnElemAdded = [&](TDListView*, TSerializable* elem) {
    const uint32_t key = orders.GetElemId(*elem);
    if (key <= n && toldAdded[key]++ > 0) ++toldTwice;
  };
  view->OnElemUpdated = [&](TDListView*, TSerializable*) { ++toldUpdated; };
  // An answer applied in slices leaves passes of the event loop between them.
  TStallMeter meter([&] { return client.AnswersInProgress() > 0; });
  const TClock::time_point start = TClock::now();
  meter.Start();
  if (!orders.SubscribeIfNeeded()) Check(false, round + ": the order list was subscribed");
  const bool whole =
      WaitUntil([&] { return loadedCalls == answers && client.AnswersInProgress() == 0; }, 600s) ==
      TWaitResult::kDone;
  meter.Stop();
  const double download = Seconds(TClock::now() - start);
  // The list server numbers its generated orders 1 to n: each once.
  std::vector<char> seen(n + 1);
  int wrongKeys = 0;
  for (int i = 0; i < orders.Count(); ++i) {
    const uint32_t key = orders.GetElemId(*orders.Items(i));
    if (key == 0 || key > n || seen[key]) {
      ++wrongKeys;
    } else {
      seen[key] = 1;
    }
  }
  Check(whole, round + ": not loaded within the time-out; OnLoaded called " +
                   std::to_string(loadedCalls) + " times of " + std::to_string(answers));
  Check(orders.Count() == sizes.LargeDownload && wrongKeys == 0,
        round + ": the list holds " + std::to_string(orders.Count()) + " orders (" +
            std::to_string(wrongKeys) + " keys out of range or twice), not each of " +
            std::to_string(n) + " once");
  Check(toldTwice == 0 && toldUpdated == 0,
        round + ": the view heard " + std::to_string(toldTwice) + " additions twice and " +
            std::to_string(toldUpdated) + " updates");
  Check(meter.TicksDuring() > 0, round + ": applied without a pass of the event loop between");
  Check(!sizes.StallBounded || meter.LongestMs() <= kLongestStallMs,
        round + ": the GUI thread went " + std::to_string(meter.LongestMs()) +
            " ms without a pass of its event loop (at most " + std::to_string(kLongestStallMs) +
            ")");
  const std::string suffix = compressed ? "_compressed" : "";
  figures.Add("download_large" + suffix + "_s", download);
  figures.Add("download_longest_stall" + suffix + "_ms", meter.LongestMs());
  figures.Add("download_ticks_while_applying" + suffix, meter.TicksDuring());
  session.server->Stop();
  WaitUntil([&] { return !client.IsConnected; }, 10s);
}

}  // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  TSizes sizes = kFull;
  bool withServer = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--smoke") {
      sizes = kSmoke;
    } else if (arg == "--rounds" && i + 1 < argc) {
      sizes.Rounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--no-server") {
      withServer = false;
    } else {
      std::fprintf(stderr, "usage: %s [--smoke] [--rounds N] [--no-server]\n", argv[0]);
      return 2;
    }
  }
  QCoreApplication app(argc, argv);
  RegisterFrameworkClasses();
  RegisterBrokerClasses();
  double load[3] = {};
  getloadavg(load, 3);
  std::printf(
      "replication: %d elements, %u updates, %d idle updates, %d rounds, a download of %d; load "
      "%.2f %.2f %.2f\n",
      sizes.Elements, sizes.Updates, sizes.IdleUpdates, sizes.Rounds, sizes.LargeDownload, load[0],
      load[1], load[2]);
  TFigures figures;
  for (int round = 0; round < sizes.Rounds; ++round) {
    InProcessRound(sizes, figures);
    if (withServer) ServerRound(sizes, figures);
  }
  if (withServer) {
    LargeDownloadRound(sizes, figures, false);
    LargeDownloadRound(sizes, figures, true);
  }
  figures.Print();
  getloadavg(load, 3);
  std::printf("load at the end %.2f %.2f %.2f\n", load[0], load[1], load[2]);
  if (failures > 0) {
    std::fprintf(stderr, "replication: %d checks failed\n", failures);
    return 1;
  }
  return 0;
}
