// Framed throughput from the client's socket to the list server over loopback, plain and TLS,
// beside a raw socket writing the same frame bytes to the same server; and the envelope's
// compression beside zlib's one-shot call on the same bytes.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>

#include "framework/CommControl.h"
#include "framework/DListDefs.h"
#include "framework/Frame.h"
#include "framework/Registration.h"
#include "platform/Sockets.h"
#include "tests/testsupport/ListServerProcess.h"
#include "tests/testsupport/TestCa.h"

namespace {

struct TServers {
  QTemporaryDir data;
  TTestCa ca;
  TTestCert cert = ca.IssueServerCert("bench", "DNS:localhost,IP:127.0.0.1");
  std::unique_ptr<TListServerProcess> plain;
  std::unique_ptr<TListServerProcess> tls;

  TServers() {
    const std::string folder = data.path().toStdString();
    plain = std::make_unique<TListServerProcess>(
        std::vector<std::string>{"--data", folder, "--port", "0"});
    tls = std::make_unique<TListServerProcess>(std::vector<std::string>{
        "--data", folder, "--port", "0", "--tls-cert", cert.certFile, "--tls-key", cert.keyFile});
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

// Frames per iteration: about 64 MiB of traffic, at least 16 frames.
int FramesFor(size_t size) { return static_cast<int>(std::max<size_t>(16, (64u << 20) / size)); }

void ClientSocket(benchmark::State& state, bool tls) {
  const size_t size = static_cast<size_t>(state.range(0));
  const auto payload = Payload(size);
  const int frames = FramesFor(size);
  TServers& servers = Servers();
  const size_t frameBytes = EncodeFrame(7, *payload)->Size();
  for (auto _ : state) {
    TClient client;
    client.UseCompression = false;
    client.PrimaryHostName = "127.0.0.1";
    client.PrimaryHostPort = tls ? servers.tls->Port() : servers.plain->Port();
    client.PrimaryConnectionMethod = tls ? 1 : 0;
    client.CAFile = servers.ca.CaFile();
    bool secure = false;
    client.OnSSLEstablished = [&](TCommControl*) { secure = true; };
    client.Connect();
    if (!QTest::qWaitFor([&] { return client.IsConnected && (!tls || secure); }, 10000)) {
      state.SkipWithError("no connection to the list server");
      return;
    }
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) client.SendMsg(7, *payload);
    client.Socket.reset();  // writes everything queued, then closes
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  state.SetItemsProcessed(state.iterations() * frames);
  state.SetBytesProcessed(state.iterations() * frames * static_cast<int64_t>(frameBytes));
}

void RawSocket(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  const auto payload = Payload(size);
  const int frames = FramesFor(size);
  const std::vector<uint8_t> frame = EncodeFrame(7, *payload)->Bytes();
  TServers& servers = Servers();
  for (auto _ : state) {
    TSocketHandle socket;
    socket.Connect("127.0.0.1", servers.plain->Port(), std::chrono::milliseconds(5000), nullptr);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i) SendAll(socket.Fd(), frame.data(), frame.size());
    socket.Shutdown();
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    socket.Close();
  }
  state.SetItemsProcessed(state.iterations() * frames);
  state.SetBytesProcessed(state.iterations() * frames * static_cast<int64_t>(frame.size()));
}

void BM_ClientSocketPlain(benchmark::State& state) { ClientSocket(state, false); }
void BM_ClientSocketTls(benchmark::State& state) { ClientSocket(state, true); }
void BM_RawSocketPlain(benchmark::State& state) { RawSocket(state); }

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

constexpr int64_t kSmall = 60, kMedium = 1024, kLarge = 1 << 20;
BENCHMARK(BM_RawSocketPlain)->Arg(kSmall)->Arg(kMedium)->Arg(kLarge)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientSocketPlain)->Arg(kSmall)->Arg(kMedium)->Arg(kLarge)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClientSocketTls)->Arg(kSmall)->Arg(kMedium)->Arg(kLarge)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MakeEnvelope)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawZlibCompress2)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  RegisterFrameworkClasses();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
