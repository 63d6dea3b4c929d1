// The list server against hostile clients, as the program runs: what each of its shared caps
// holds, and how the other sessions fare meanwhile. Each load runs against a fresh server:
//   - envelope flood: 10 logged-on sessions send envelopes of a few KiB that expand to 16 MiB
//     (and, in a full run, 64 MiB) each, while another session sends a heartbeat every 20 ms:
//     the heartbeat answers' median, 99th percentile and slowest;
//   - SIGTERM during such a flood: the time from the signal to the server's last line, and to
//     the process's end;
//   - connect and reset: one address opens connections on 8 threads and resets them as fast as
//     it can; the
//     log the server wrote, against the address's budget for its connection lines;
//   - partial frames: logged-on sessions each send all but the last byte of a large frame and
//     hold it; the server's peak memory growth and the connections it closed;
//   - slow readers: over the demo's data with the trading ticker at 1 000 changes a second, 20
//     logged-on sessions subscribe to every list (those the ticker changes, the wrapper list as
//     a whole, the system lists) and never read;
//     the server's peak memory growth against the cap on output waiting for every client
//     together, with the part that is the market's own lists growing under the ticker.
// Exits 1 when a heartbeat goes unanswered, the server does not stop at SIGTERM (or, in a full
// run, takes longer than 100 ms), the log outgrows the address's budget, or the partial frames
// take more than their cap and a slice more, or slow readers raise the peak by more than the
// output cap, a quarter of it for buffers growing, and what the ticker's lists take.
// Usage: `bench_listserver_hostile [--smoke]` (smaller loads, no bound on the stop's time).
#include <sys/socket.h>

#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/ListServerLoad.h"
#include "framework/protocol/DListDefs.h"
#include "framework/protocol/DListDefsSubscription.h"
#include "framework/protocol/MessageIds.h"
#include "framework/protocol/PasswordDigest.h"
#include "framework/protocol/Registration.h"
#include "framework/transport/Compression.h"
#include "tests/testsupport/Folders.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/ListServerProcess.h"
#include "tools/listserver/network/ListServer.h"

namespace {

using namespace listserver_load;
using TClock = std::chrono::steady_clock;
using TMs = std::chrono::duration<double, std::milli>;

constexpr int kSenders = 10;

TBytes Encoded(uint16_t msgId, const TSerializable& object) {
  return EncodeFrame(msgId, object)->TakeBytes();
}

// A connection logged on as user (the bench's own by default); throws when the logon is not
// answered or refused (a heartbeat is answered only once logged on).
std::unique_ptr<TConnection> LoggedOn(uint16_t port, const std::string& user = "soak",
                                      const std::string& password = "soak") {
  auto connection = std::make_unique<TConnection>(port);
  TDLSMsgLogon logon;
  logon.UserName = user;
  logon.Password = PasswordDigest(password);
  logon.DLSMessagingVersion = 2004;
  logon.DomainMessagingVersion = 1;
  if (!connection->Send(Encoded(kMsgLogon, logon)) ||
      !connection->Send(Encoded(kMsgHeartbeat, TDLSMsgHeartbeat())) ||
      connection->ReadFrameId() != kMsgLogonResponse ||
      connection->ReadFrameId() != kMsgHeartbeatAck) {
    throw Exception("the logon of " + user + " was not answered, or refused");
  }
  return connection;
}

// An envelope of msg 99 whose object, a memory stream of zeros, expands to size bytes.
TBytes Envelope(size_t size) {
  TBytes object = {3, 0};
  PutU32(object, static_cast<uint32_t>(size - 6));
  object.resize(size);
  TMsgEnvelope envelope;
  envelope.MsgId = 99;
  envelope.OriginalSize = static_cast<uint32_t>(object.size());
  const std::vector<uint8_t> packed = TZlibCompressor().Compress(object.data(), object.size());
  envelope.CompressedData.As()->Stream.Write(packed.data(), packed.size());
  return Encoded(kEnvelopeMsgId, envelope);
}

// kSenders sessions each sending count envelopes, on threads of their own.
class TFlood {
 public:
  TFlood(uint16_t port, const TBytes& envelope, int count) {
    for (int i = 0; i < kSenders; ++i) senders_.push_back(LoggedOn(port));
    for (auto& sender : senders_) {
      threads_.emplace_back([&sender, &envelope, count] {
        for (int i = 0; i < count && sender->Send(envelope); ++i) {
        }
      });
    }
  }
  ~TFlood() {
    for (auto& sender : senders_) ::shutdown(sender->Fd(), SHUT_RDWR);
    for (std::thread& thread : threads_) thread.join();
  }
  TFlood(const TFlood&) = delete;
  TFlood& operator=(const TFlood&) = delete;

 private:
  std::vector<std::unique_ptr<TConnection>> senders_;
  std::vector<std::thread> threads_;
};

size_t Occurrences(const std::string& log, const std::string& text) {
  size_t count = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
  return count;
}

double At(std::vector<double> sorted, double fraction) {
  return sorted[std::min(sorted.size() - 1, static_cast<size_t>(fraction * sorted.size()))];
}

bool EnvelopeFlood(const std::string& data, size_t envelopeSize, int count, TClock::duration span) {
  TListServerProcess server({"--data", data, "--port", "0"});
  const TBytes envelope = Envelope(envelopeSize);
  auto heartbeats = LoggedOn(server.Port());
  std::vector<double> answers;
  bool answered = true;
  {
    TFlood flood(server.Port(), envelope, count);
    server.WaitForLog("received msg 99 TSerMemoryStream from envelope");
    const auto end = TClock::now() + span;
    while (TClock::now() < end) {
      const auto sent = TClock::now();
      if (!heartbeats->Send(Encoded(kMsgHeartbeat, TDLSMsgHeartbeat())) ||
          heartbeats->ReadFrameId() != kMsgHeartbeatAck) {
        answered = false;
        break;
      }
      answers.push_back(TMs(TClock::now() - sent).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::sort(answers.begin(), answers.end());
  if (answers.empty()) answered = false;
  std::printf(
      "envelope flood, %d sessions x %d envelopes of %zu MiB (%zu bytes sent each): %zu "
      "heartbeats, median %.1f ms, p99 %.1f ms, slowest %.1f ms%s\n",
      kSenders, count, envelopeSize / kMiB, envelope.size(), answers.size(),
      answered ? At(answers, 0.5) : 0, answered ? At(answers, 0.99) : 0,
      answered ? answers.back() : 0, answered ? "" : "; a heartbeat went UNANSWERED");
  return answered;
}

// Milliseconds since local midnight, as the log's time stamps count them.
double LocalMsOfDay(std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch()) %
                  std::chrono::seconds(1);
  return ((local.tm_hour * 60.0 + local.tm_min) * 60.0 + local.tm_sec) * 1000.0 +
         static_cast<double>(ms.count());
}

// The time stamp of the log's line holding text, in milliseconds since midnight; -1 when none.
double LoggedAt(const std::string& log, const std::string& text) {
  const size_t at = log.find(text);
  if (at == std::string::npos) return -1;
  const size_t line = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
  int h = 0, m = 0, sec = 0, ms = 0;
  if (std::sscanf(log.c_str() + line, "%d:%d:%d.%d", &h, &m, &sec, &ms) != 4) return -1;
  return ((h * 60.0 + m) * 60.0 + sec) * 1000.0 + ms;
}

// The server stops (its last line written) within 100 ms of the signal; the process's end, the
// system taking back its memory included, is reported beside it.
bool StopDuringFlood(const std::string& data, size_t envelopeSize) {
  TListServerProcess server({"--data", data, "--port", "0"});
  const TBytes envelope = Envelope(envelopeSize);
  TFlood flood(server.Port(), envelope, 4);
  server.WaitForLog("received msg 99 TSerMemoryStream from envelope");
  const double signalledAt = LocalMsOfDay(std::chrono::system_clock::now());
  const auto signalled = TClock::now();
  const int code = server.Stop();
  const double exitMs = TMs(TClock::now() - signalled).count();
  const double stoppedAt = LoggedAt(server.StderrText(), "listserver: stopped");
  const double stoppedMs = stoppedAt - signalledAt;
  const bool ok = code == 0 && stoppedAt >= 0 && (Smoke() || stoppedMs <= 100);
  std::printf(
      "SIGTERM during a flood of %zu MiB envelopes: stopped after %.0f ms (by the log's clock), "
      "exit %d after %.1f ms%s\n",
      envelopeSize / kMiB, stoppedMs, code, exitMs,
      ok ? "" : " (FAILED: not stopped within 100 ms, or exit not 0)");
  return ok;
}

bool ConnectAndReset(const std::string& data, TClock::duration span) {
  TListServerProcess server({"--data", data, "--port", "0"});
  const auto logSize = [&] { return std::filesystem::file_size(server.StderrPath()); };
  const size_t before = logSize();
  std::atomic<size_t> connections{0};
  const auto start = TClock::now();
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      while (TClock::now() - start < span) {
        TConnection connection(server.Port());
        // A reset, not a close: no goodbye, at once.
        linger reset{1, 0};
        ::setsockopt(connection.Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ++connections;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const double seconds = std::chrono::duration<double>(TClock::now() - start).count();
  // What the server still writes about the last ones.
  server.WaitForLog("lines about connections from 127.0.0.1 left out",
                    std::chrono::milliseconds(2000));
  const size_t added = logSize() - before;
  // The budget: a burst, then the rate, and a line or two of slack for the last connections.
  const double budget =
      static_cast<double>(kAddressLogBurst) + seconds * static_cast<double>(kAddressLogRate) + 1024;
  const bool ok = static_cast<double>(added) <= budget;
  std::printf(
      "connect and reset from one address: %zu connections in %.1f s, %zu bytes of log (%.0f "
      "connections a second; budget %.0f bytes)%s\n",
      connections.load(), seconds, added, static_cast<double>(connections) / seconds, budget,
      ok ? "" : " FAILED: the log outgrew its budget");
  return ok;
}

bool PartialFrames(const std::string& data, int sessions, size_t frameSize) {
  TListServerProcess server({"--data", data, "--port", "0"});
  std::vector<std::unique_ptr<TConnection>> holders;
  for (int i = 0; i < sessions; ++i) holders.push_back(LoggedOn(server.Port()));
  const size_t before = PeakMemory(server.Pid());
  TBytes frame;
  PutU32(frame, static_cast<uint32_t>(frameSize));
  PutU32(frame, 99 | 3 << 16);
  PutU32(frame, static_cast<uint32_t>(frameSize - 8));
  frame.resize(4 + frameSize);
  int refused = 0;
  for (auto& holder : holders) {
    if (!holder->Send(frame.data(), frame.size() - 1)) ++refused;
  }
  // Every holder's bytes are in, or its connection closed.
  auto heartbeat = LoggedOn(server.Port());
  const bool answered = heartbeat->Send(Encoded(kMsgHeartbeat, TDLSMsgHeartbeat())) &&
                        heartbeat->ReadFrameId() == kMsgHeartbeatAck;
  const size_t after = PeakMemory(server.Pid());
  const size_t closed = Occurrences(server.StderrText(), "the largest partial frame");
  // The cap and a frame more (the one that crossed it, until its holder is closed), with the
  // growth of a vector's doubling on top of what is held.
  const size_t limit = kMaxTotalPartialInput + 2 * frameSize + 32 * kMiB;
  const bool ok = answered && after - before <= limit;
  std::printf(
      "partial frames: %d sessions hold %zu MiB one byte short: peak %.1f -> %.1f MiB, %zu "
      "closed as the largest (cap %zu MiB)%s\n",
      sessions, frameSize / kMiB, static_cast<double>(before) / kMiB,
      static_cast<double>(after) / kMiB, closed, kMaxTotalPartialInput / kMiB, ok ? "" : " FAILED");
  return ok;
}

// The server's resident memory now, in bytes, from /proc.
size_t ResidentMemory(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

// A subscription of the wrapped list of one record class in the demo's domain (1).
TBytes Subscription(uint32_t classId) {
  TDLSMsgDListSubscription request;
  request.ListId = 12027;
  request.WrappedList = true;
  auto filter = std::make_unique<TDListWrapperFilter>();
  filter->LocalListId = classId;
  filter->DomainId = 1;
  request.FilterObj.Reset(std::move(filter));
  return Encoded(kMsgDListSubscription, request);
}

// The wrapper list as a whole: every wrapped record of every class, each change told again.
TBytes WholeWrapperSubscription() {
  TDLSMsgDListSubscription request;
  request.ListId = 12027;
  return Encoded(kMsgDListSubscription, request);
}

// The lists the trading ticker changes: market views, orders, matched deals, trade events.
constexpr uint32_t kTickerClasses[] = {14008, 14009, 14011, 14020};
// The plain system lists a session may subscribe.
constexpr uint32_t kSystemLists[] = {TDLSUserInfo::kClassId,
                                     TDLSList::kClassId,
                                     TDLSSessionInfo::kClassId,
                                     TDLSDomain::kClassId,
                                     TDLSGlobalEventLogEntry::kClassId,
                                     TAppServerActionMsgWrapper::kClassId,
                                     TAppServerActionMsgResponse::kClassId,
                                     TClassMetaData::kClassId,
                                     TDLSAppServerSessionInfo::kClassId,
                                     TDListChangeQueueElem::kClassId,
                                     TDLSSystemParameter::kClassId};

// The server's peak growth while sessions that never read are subscribed to everything the
// ticker changes, against a server beside it with the same ticker and no readers at all: the
// difference is what the slow readers cost, which the output cap (and a quarter more for buffers
// growing) bounds; the other server's growth is the market's lists growing under the ticker.
bool SlowReaders(int sessions, int rate, TClock::duration span) {
  QTemporaryDir folder;
  std::filesystem::copy(SourceFolder() + "/tools/listserver/demo", folder.path().toStdString(),
                        std::filesystem::copy_options::recursive);
  const std::vector<std::string> args = {"--data",   folder.path().toStdString(), "--port", "0",
                                         "--ticker", std::to_string(rate),        "--seed", "1"};
  // Side by side, so both tickers run the same time under the same load.
  TListServerProcess alone(args);
  TListServerProcess server(args);
  const size_t aloneBefore = PeakMemory(alone.Pid());
  const size_t before = PeakMemory(server.Pid());
  std::vector<std::unique_ptr<TConnection>> idle;
  for (int i = 0; i < sessions; ++i) {
    idle.push_back(LoggedOn(server.Port(), "demo", "demo1"));
    // A socket buffer as small as the system allows: the server's memory, not the kernel's,
    // takes what is not read.
    const int small = 1;
    ::setsockopt(idle.back()->Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    // Every list, as an attacker would: each list the ticker changes, the wrapper list as a
    // whole, and the system lists.
    bool sent = idle.back()->Send(WholeWrapperSubscription());
    for (const uint32_t classId : kTickerClasses)
      sent = sent && idle.back()->Send(Subscription(classId));
    for (const uint32_t listId : kSystemLists) {
      TDLSMsgDListSubscription request;
      request.ListId = listId;
      sent = sent && idle.back()->Send(Encoded(kMsgDListSubscription, request));
    }
    if (!sent) throw Exception("a subscription was refused");
  }
  std::this_thread::sleep_for(span);
  const size_t alonePeak = PeakMemory(alone.Pid());
  const size_t peak = PeakMemory(server.Pid());
  const size_t resident = ResidentMemory(server.Pid());
  const size_t closed = Occurrences(server.StderrText(), "bytes of output held");
  const size_t ticker = alonePeak - std::min(alonePeak, aloneBefore);
  const size_t growth = peak - std::min(peak, before);
  // The output cap, a quarter more while buffers grow, and a round's frames in flight.
  const size_t bound = kMaxTotalPendingOutput + kMaxTotalPendingOutput / 4 + 32 * kMiB;
  const bool ok = growth <= ticker + bound;
  std::printf(
      "slow readers: %d sessions that never read, ticker %d changes/s, %.0f s: peak %.1f -> %.1f "
      "MiB (resident %.1f MiB at the end, %zu closed for output), the same ticker without "
      "readers %.1f -> %.1f MiB; growth %.1f MiB against %.1f MiB for the ticker and %.1f MiB "
      "allowed for the readers%s\n",
      sessions, rate, std::chrono::duration<double>(span).count(),
      static_cast<double>(before) / kMiB, static_cast<double>(peak) / kMiB,
      static_cast<double>(resident) / kMiB, closed, static_cast<double>(aloneBefore) / kMiB,
      static_cast<double>(alonePeak) / kMiB, static_cast<double>(growth) / kMiB,
      static_cast<double>(ticker) / kMiB, static_cast<double>(bound) / kMiB, ok ? "" : " FAILED");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 || (argc == 2 && std::string(argv[1]) != "--smoke")) {
    std::fprintf(stderr, "usage: bench_listserver_hostile [--smoke]\n");
    return 2;
  }
  RegisterFrameworkClasses();
  QTemporaryDir folder;
  const std::string data = folder.path().toStdString();
  TDLSUserInfo user;
  user.DLSUserId = 1;
  user.UserName = "soak";
  user.Password = PasswordDigest("soak");
  WriteListFile(data, {&user});
  bool ok = true;
  try {
    using std::chrono::seconds;
    ok = EnvelopeFlood(data, 16 * kMiB, SmokeOr(1, 4), SmokeOr(seconds(1), seconds(4))) && ok;
    if (!Smoke()) ok = EnvelopeFlood(data, 64 * kMiB, 2, seconds(6)) && ok;
    ok = StopDuringFlood(data, 16 * kMiB) && ok;
    if (!Smoke()) ok = StopDuringFlood(data, 64 * kMiB) && ok;
    ok = ConnectAndReset(data, SmokeOr(seconds(1), seconds(10))) && ok;
    ok = PartialFrames(data, SmokeOr(2, 10), SmokeOr(8 * kMiB, 64 * kMiB)) && ok;
    ok = SlowReaders(20, 1000, SmokeOr(seconds(3), seconds(120))) && ok;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "failed: %s\n", e.what());
    ok = false;
  }
  std::printf("%s\n", ok ? "every load held" : "FAILED");
  return ok ? 0 : 1;
}
