// Framed throughput of the client's connection to the list server over loopback, plain and TLS,
// at frames of 60 B, 1 KiB, 64 KiB and 1 MiB, each row a ratio to a raw loopback socket pair
// measured in the same run; and the envelope's compression beside zlib's one-shot call on the
// same bytes.
//
// The list server runs in its echo mode (every message it reads goes back to its sender, plain:
// compression threshold 0), so a row's time runs from the first frame sent to the last echo
// received and decoded: the client's framing both ways, the server's reading, decoding, logging
// and re-encoding, and the wire twice. The raw row does the same traffic with none of that
// work: one thread writes the same frame bytes into one end of a TCP loopback pair, a second
// sends back what the other end reads, and the writer's side reads it all again. Each row
// counts what came back (messages and bytes, checked against what was sent) and fails when it is
// not everything that was sent. vs_raw is the row's throughput over the raw pair's
// at the same frame size (1 = as fast as the bare sockets).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "bench/BenchMain.h"
#include "framework/CommControl.h"
#include "framework/DListDefs.h"
#include "framework/Frame.h"
#include "framework/Registration.h"
#include "tests/testsupport/ListServerProcess.h"
#include "tests/testsupport/TestCa.h"

namespace {

using TClock = std::chrono::steady_clock;

// The message id the frames travel under; the echo server sends each back under it.
constexpr uint16_t kMsgId = 23;
constexpr int kWaitMs = 120000;

struct TServers {
  QTemporaryDir data;
  TTestCa ca;
  TTestCert cert = ca.IssueServerCert("bench", "DNS:localhost,IP:127.0.0.1");
  std::unique_ptr<TListServerProcess> plain;
  std::unique_ptr<TListServerProcess> tls;

  TServers() {
    const std::vector<std::string> echo{"--data", data.path().toStdString(), "--port", "0",
                                        "--echo", "--compression-threshold", "0"};
    plain = std::make_unique<TListServerProcess>(echo);
    std::vector<std::string> secure = echo;
    secure.insert(secure.end(), {"--tls-cert", cert.certFile, "--tls-key", cert.keyFile});
    tls = std::make_unique<TListServerProcess>(secure);
  }
};

TServers& Servers() {
  static TServers servers;
  return servers;
}

// A message of about size compact bytes: a memory stream record.
std::unique_ptr<TSerMemoryStream> Payload(size_t size) {
  auto s = std::make_unique<TSerMemoryStream>();
  std::vector<uint8_t> bytes(size > 6 ? size - 6 : 0);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 31 + 7);
  s->Stream.Write(bytes.data(), bytes.size());
  return s;
}

// Frames per round: about 32 MiB of traffic each way (256 KiB in a smoke run), at least 16 (4).
int FramesFor(size_t size) {
  const size_t traffic = SmokeOr<size_t>(256u << 10, 32u << 20);
  return static_cast<int>(std::max<size_t>(SmokeOr<size_t>(4, 16), traffic / size));
}

// The raw pair's throughput (bytes a second, one way) by frame size, for the rows after it.
std::map<int64_t, double>& RawRates() {
  static std::map<int64_t, double> rates;
  return rates;
}

// ---- The raw loopback pair ---------------------------------------------------------------------

struct TRawPair {
  int writer = -1;
  int echoer = -1;

  TRawPair() {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      if (listener >= 0) close(listener);
      return;
    }
    writer = socket(AF_INET, SOCK_STREAM, 0);
    if (writer >= 0 && connect(writer, reinterpret_cast<sockaddr*>(&address), length) == 0) {
      echoer = accept(listener, nullptr, nullptr);
    }
    close(listener);
    // As the client's socket: no waiting to fill a segment.
    const int on = 1;
    for (int fd : {writer, echoer}) {
      if (fd >= 0) setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
  }
  ~TRawPair() {
    for (int fd : {writer, echoer}) {
      if (fd >= 0) close(fd);
    }
  }
  TRawPair(const TRawPair&) = delete;
  TRawPair& operator=(const TRawPair&) = delete;
  bool Open() const { return writer >= 0 && echoer >= 0; }
};

bool WriteAll(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void BM_RawLoopback(benchmark::State& state) {
  const auto payload = Payload(static_cast<size_t>(state.range(0)));
  const int frames = FramesFor(static_cast<size_t>(state.range(0)));
  const std::vector<uint8_t> frame = EncodeFrame(kMsgId, *payload)->Bytes();
  const size_t total = frame.size() * static_cast<size_t>(frames);
  double seconds = 0;
  for (auto _ : state) {
    TRawPair pair;
    if (!pair.Open()) return Fail(state, "no loopback socket pair");
    const auto start = TClock::now();
    std::thread echo([&] {
      std::vector<uint8_t> buffer(256u << 10);
      for (size_t echoed = 0; echoed < total;) {
        const ssize_t n = recv(pair.echoer, buffer.data(), buffer.size(), 0);
        if (n <= 0 || !WriteAll(pair.echoer, buffer.data(), static_cast<size_t>(n))) return;
        echoed += static_cast<size_t>(n);
      }
    });
    std::thread write([&] {
      for (int i = 0; i < frames; ++i) {
        if (!WriteAll(pair.writer, frame.data(), frame.size())) return;
      }
    });
    // Read back everything; the last bytes read are the last frame's.
    std::vector<uint8_t> buffer(256u << 10);
    size_t received = 0;
    size_t last = 0;
    while (received < total) {
      const ssize_t n = recv(pair.writer, buffer.data(), buffer.size(), 0);
      if (n <= 0) break;
      received += static_cast<size_t>(n);
      last = static_cast<size_t>(n);
    }
    const auto took = TClock::now() - start;
    shutdown(pair.writer, SHUT_RDWR);
    shutdown(pair.echoer, SHUT_RDWR);
    write.join();
    echo.join();
    const size_t tail = std::min(last, frame.size());
    const bool same =
        std::memcmp(buffer.data() + last - tail, frame.data() + frame.size() - tail, tail) == 0;
    if (received != total || !same) {
      return Fail(state, "the raw pair echoed " + std::to_string(received) + " of " +
                             std::to_string(total) + " bytes" + (same ? "" : ", wrong ones"));
    }
    seconds += std::chrono::duration<double>(took).count();
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
  const double bytes = static_cast<double>(total) * static_cast<double>(state.iterations());
  RawRates()[state.range(0)] = bytes / seconds;
  state.counters["echoed_frames"] = frames;
  state.SetItemsProcessed(state.iterations() * frames);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total));
}

// ---- The client's connection to the echo server -------------------------------------------------

// Counts the echoes and checks them against the message sent.
class TCountingClient : public TClient {
 public:
  explicit TCountingClient(const TSerMemoryStream& sent) : sent_(sent) {}
  void MessageReceived(uint16_t msgId, TSerializable* msg) override {
    ++messages;
    const auto* echo = dynamic_cast<TSerMemoryStream*>(msg);
    // The content of the first echo is compared; every echo's id, class and size.
    if (msgId != kMsgId || echo == nullptr || echo->Stream.Size() != sent_.Stream.Size() ||
        (messages == 1 &&
         std::memcmp(echo->Stream.Data(), sent_.Stream.Data(), sent_.Stream.Size()) != 0)) {
      ++wrong;
      return;
    }
    bytes += echo->Stream.Size();
  }

  int64_t messages = 0;
  int64_t wrong = 0;
  size_t bytes = 0;

 private:
  const TSerMemoryStream& sent_;
};

void ClientSocket(benchmark::State& state, bool tls) {
  const size_t size = static_cast<size_t>(state.range(0));
  const auto payload = Payload(size);
  const int frames = FramesFor(size);
  TServers& servers = Servers();
  const size_t frameBytes = EncodeFrame(kMsgId, *payload)->Size();
  double seconds = 0;
  for (auto _ : state) {
    TCountingClient client(*payload);
    client.UseCompression = false;
    client.PrimaryHostName = "127.0.0.1";
    client.PrimaryHostPort = tls ? servers.tls->Port() : servers.plain->Port();
    client.PrimaryConnectionMethod = tls ? 1 : 0;
    client.CAFile = servers.ca.CaFile();
    bool secure = false;
    client.OnSSLEstablished = [&](TCommControl*) { secure = true; };
    client.Connect();
    if (!QTest::qWaitFor([&] { return client.IsConnected && (!tls || secure); }, 10000)) {
      return Fail(state, "no connection to the list server");
    }
    const auto start = TClock::now();
    for (int i = 0; i < frames; ++i) {
      if (client.SendMsg(kMsgId, *payload) < 0) return Fail(state, "a frame was not sent");
    }
    const bool all =
        QTest::qWaitFor([&] { return client.messages >= frames || !client.IsConnected; }, kWaitMs);
    const auto took = TClock::now() - start;
    if (!all || client.messages != frames || client.wrong != 0 ||
        client.bytes != payload->Stream.Size() * static_cast<size_t>(frames)) {
      return Fail(state, "the server echoed " + std::to_string(client.messages) + " of " +
                             std::to_string(frames) + " frames, " + std::to_string(client.wrong) +
                             " wrong");
    }
    client.Socket.reset();
    seconds += std::chrono::duration<double>(took).count();
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
  const double bytes =
      static_cast<double>(frameBytes) * frames * static_cast<double>(state.iterations());
  state.counters["echoed_frames"] = frames;
  if (const auto raw = RawRates().find(state.range(0)); raw != RawRates().end()) {
    state.counters["vs_raw"] = bytes / seconds / raw->second;
  }
  state.SetItemsProcessed(state.iterations() * frames);
  state.SetBytesProcessed(state.iterations() * frames * static_cast<int64_t>(frameBytes));
}

void BM_ClientSocketPlain(benchmark::State& state) { ClientSocket(state, false); }
void BM_ClientSocketTls(benchmark::State& state) { ClientSocket(state, true); }

// ---- The envelope's compression -----------------------------------------------------------------

// A realistic large message: a subscription answer holding user records.
std::unique_ptr<TSerializable> LargeMessage() {
  auto answer = std::make_unique<TDLSDMsgListSubscrResponse>();
  for (uint32_t i = 0; i < 200; ++i) {
    auto user = std::make_unique<TDLSUserInfo>();
    user->DLSUserId = i;
    user->UserName = "trader" + std::to_string(i);
    user->Password = 1000000 + i * 77;
    user->Domains = "1";
    user->SYSTEM_DateTime = 46000.5 + i;
    answer->ObjList.As()->Add(std::move(user));
  }
  return answer;
}

void BM_MakeEnvelope(benchmark::State& state) {
  const auto message = LargeMessage();
  for (auto _ : state) benchmark::DoNotOptimize(MakeEnvelope(10, *message));
  TMemoryStream plain;
  message->SerializeToStream(plain);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(plain.Size()));
}

void BM_RawZlibCompress2(benchmark::State& state) {
  const auto message = LargeMessage();
  TMemoryStream plain;
  message->SerializeToStream(plain);
  std::vector<uint8_t> out(compressBound(plain.Size()));
  for (auto _ : state) {
    uLongf size = out.size();
    compress2(out.data(), &size, plain.Data(), plain.Size(), 9);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(plain.Size()));
}

constexpr int64_t kSizes[] = {60, 1024, 64 << 10, 1 << 20};

void FrameSizes(benchmark::internal::Benchmark* b) {
  for (const int64_t size : kSizes) b->Arg(size);
  b->UseManualTime()->Unit(benchmark::kMillisecond);
}

// The raw pair first: the rows after it are its ratios.
BENCHMARK(BM_RawLoopback)->Apply(FrameSizes);
BENCHMARK(BM_ClientSocketPlain)->Apply(FrameSizes);
BENCHMARK(BM_ClientSocketTls)->Apply(FrameSizes);
BENCHMARK(BM_MakeEnvelope)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawZlibCompress2)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  RegisterFrameworkClasses();
  return RunBenchmarks(argc, argv);
}
