// Framed throughput of the client's connection over loopback, plain and TLS, at frames of 60 B,
// 1 KiB, 64 KiB and 1 MiB, each row a ratio to a raw loopback socket pair measured in the same
// repetition; and the envelope's compression beside zlib's one-shot call on the same bytes.
//
// The client talks to one of two echoes, so a row's time runs from the first frame sent to the
// last echo received and decoded:
// - the list server in its echo mode (every message it reads goes back to its sender, plain:
//   compression threshold 0): the client's framing both ways, the server's reading, decoding,
//   logging and re-encoding, and the wire twice (BM_ClientSocketPlain, BM_ClientSocketTls);
// - a raw echo in this process that sends back every byte it reads, through TLS for the TLS row:
//   the client's own cost and the wire's (BM_ClientRawEchoPlain, BM_ClientRawEchoTls). Under TLS
//   the echo's one thread decrypts and encrypts everything, twice the crypto of either of the
//   client's threads, so it reads ahead and writes buffered to add little beyond that.
// The raw pair does the same traffic with none of the client's work: one thread writes the same
// frames into one end of a TCP loopback pair, batched into writes of up to 256 KiB as the client's
// sender batches its own, a second thread sends back what
// the other end reads, and the writer's side reads it all again and checks its last read. Each
// client row runs the raw pair right before every one of its own iterations and reports vs_raw:
// its throughput over the raw pair's of the same repetition (1 = as fast as the bare sockets).
// Each row counts what came back (messages and bytes, checked against what was sent) and fails
// when it is not everything that was sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "bench/BenchMain.h"
#include "framework/protocol/DListDefs.h"
#include "framework/protocol/Registration.h"
#include "framework/transport/CommControl.h"
#include "framework/transport/Frame.h"
#include "tests/testsupport/ListServerProcess.h"
#include "tests/testsupport/TestCa.h"

namespace {

using TClock = std::chrono::steady_clock;

// The message id the frames travel under; the echo server sends each back under it.
constexpr uint16_t kMsgId = 23;
constexpr int kWaitMs = 120000;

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

// ---- The raw loopback pair ---------------------------------------------------------------------

// A socket listening on an ephemeral port of 127.0.0.1, its address in address; -1 on failure.
int LoopbackListener(sockaddr_in& address) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listener, 4) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    if (listener >= 0) close(listener);
    return -1;
  }
  return listener;
}

// A connected loopback pair with the kernel's defaults (no TCP_NODELAY): its writes are large
// batches, which Nagle's rule never holds back.
struct TRawPair {
  int writer = -1;
  int echoer = -1;

  TRawPair() {
    sockaddr_in address{};
    const int listener = LoopbackListener(address);
    if (listener < 0) return;
    const socklen_t length = sizeof address;
    writer = socket(AF_INET, SOCK_STREAM, 0);
    if (writer >= 0 && connect(writer, reinterpret_cast<sockaddr*>(&address), length) == 0) {
      echoer = accept(listener, nullptr, nullptr);
    }
    close(listener);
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

// The largest write of the raw pair: whole frames up to this many bytes, or one larger frame.
constexpr size_t kRawBatch = 256u << 10;

// One round of the raw pair: frames copies of frame out and back. Answers the seconds it took,
// or nothing (with why) when not every byte came back, or the last frame was not the one sent.
std::optional<double> RawRound(const std::vector<uint8_t>& frame, int frames, std::string& why) {
  const size_t total = frame.size() * static_cast<size_t>(frames);
  TRawPair pair;
  if (!pair.Open()) {
    why = "no loopback socket pair";
    return std::nullopt;
  }
  const int perBatch = static_cast<int>(std::max<size_t>(1, kRawBatch / frame.size()));
  std::vector<uint8_t> batch;
  for (int i = 0; i < perBatch; ++i) batch.insert(batch.end(), frame.begin(), frame.end());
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
    for (int sent = 0; sent < frames;) {
      const int n = std::min(perBatch, frames - sent);
      if (!WriteAll(pair.writer, batch.data(), frame.size() * static_cast<size_t>(n))) return;
      sent += n;
    }
  });
  // Read back everything; the bytes of the last read are checked against the frames sent.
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
  bool same = last > 0;
  for (size_t i = 0; i < last && same; ++i) {
    same = buffer[i] == frame[(received - last + i) % frame.size()];
  }
  if (received != total || !same) {
    why = "the raw pair echoed " + std::to_string(received) + " of " + std::to_string(total) +
          " bytes" + (same ? "" : ", wrong ones");
    return std::nullopt;
  }
  return std::chrono::duration<double>(took).count();
}

void BM_RawLoopback(benchmark::State& state) {
  const auto payload = Payload(static_cast<size_t>(state.range(0)));
  const int frames = FramesFor(static_cast<size_t>(state.range(0)));
  const std::vector<uint8_t> frame = EncodeFrame(kMsgId, *payload)->Bytes();
  const size_t total = frame.size() * static_cast<size_t>(frames);
  for (auto _ : state) {
    std::string why;
    const std::optional<double> seconds = RawRound(frame, frames, why);
    if (!seconds) return Fail(state, why);
    state.SetIterationTime(*seconds);
  }
  state.counters["echoed_frames"] = frames;
  state.SetItemsProcessed(state.iterations() * frames);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(total));
}

// ---- A loopback server of this process --------------------------------------------------------

// Listens on 127.0.0.1 and serves the connections it accepts, one after another on its own
// thread, until serve answers false or the server is destroyed; each socket is closed after
// serve. The destructor ends the listener and waits for the connection being served to end.
class TLoopbackServer {
 public:
  explicit TLoopbackServer(std::function<bool(int fd)> serve) : serve_(std::move(serve)) {
    sockaddr_in address{};
    listener_ = LoopbackListener(address);
    if (listener_ < 0) return;
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] {
      for (bool more = true; more;) {
        const int fd = accept(listener_, nullptr, nullptr);
        if (fd < 0) return;
        more = serve_(fd);
        close(fd);
      }
    });
  }
  ~TLoopbackServer() {
    shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
  }
  TLoopbackServer(const TLoopbackServer&) = delete;
  TLoopbackServer& operator=(const TLoopbackServer&) = delete;

  // 0 when it could not listen.
  uint16_t Port() const { return port_; }

 private:
  const std::function<bool(int fd)> serve_;
  int listener_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// ---- A raw echo for the client: every byte back as it came, plain or through TLS ----------------

using TServerContext = std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)>;

// A TLS server context for cert; nullptr when it cannot be made.
TServerContext ServerContext(const TTestCert& cert) {
  TServerContext tls(SSL_CTX_new(TLS_server_method()), SSL_CTX_free);
  if (tls == nullptr || SSL_CTX_use_certificate_chain_file(tls.get(), cert.certFile.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(tls.get(), cert.keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
    tls.reset();
  }
  return tls;
}

// Serves one connection after another, echoing each until its peer closes it. With a certificate
// it speaks TLS as a server.
class TRawEcho {
 public:
  explicit TRawEcho(const TTestCert* cert = nullptr)
      : tls_(cert != nullptr ? ServerContext(*cert) : NoContext()),
        ready_(cert == nullptr || tls_ != nullptr) {}

  // 0 when the echo could not be set up.
  uint16_t Port() const { return ready_ ? server_.Port() : 0; }

 private:
  static TServerContext NoContext() { return {nullptr, SSL_CTX_free}; }

  bool Echo(int fd) {
    if (tls_ == nullptr) {
      for (;;) {
        const ssize_t n = recv(fd, buffer_.data(), buffer_.size(), 0);
        if (n <= 0 || !WriteAll(fd, buffer_.data(), static_cast<size_t>(n))) break;
      }
      return true;
    }
    // The echo does both ways' crypto on one thread, so it keeps its own syscalls few: it reads
    // ahead (whole receive buffers, not a record's header and then its body), echoes everything
    // already decrypted at once, and its records leave through a write buffer flushed once per
    // echo instead of in one write each.
    SSL* ssl = SSL_new(tls_.get());
    BIO* socketBio = BIO_new_socket(fd, BIO_NOCLOSE);
    BIO* writeBio = BIO_new(BIO_f_buffer());
    BIO_set_write_buffer_size(writeBio, static_cast<long>(buffer_.size()));
    BIO_push(writeBio, socketBio);
    BIO_up_ref(socketBio);  // read directly, and written through writeBio
    SSL_set_bio(ssl, socketBio, writeBio);
    SSL_set_read_ahead(ssl, 1);
    SSL_set_default_read_buffer_len(ssl, buffer_.size());
    if (SSL_accept(ssl) == 1) {
      for (;;) {
        int n = SSL_read(ssl, buffer_.data(), static_cast<int>(buffer_.size()));
        if (n <= 0) break;
        // Bytes read ahead finish their record: the peer has sent or is sending the rest.
        while (static_cast<size_t>(n) < buffer_.size() && SSL_has_pending(ssl)) {
          const int more = SSL_read(ssl, buffer_.data() + n, static_cast<int>(buffer_.size()) - n);
          if (more <= 0) break;
          n += more;
        }
        if (SSL_write(ssl, buffer_.data(), n) != n || BIO_flush(writeBio) != 1) break;
      }
    }
    SSL_free(ssl);
    return true;
  }

  // Ends after the server, whose thread uses it.
  const TServerContext tls_;
  const bool ready_;
  // The server thread's alone.
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(256u << 10);
  TLoopbackServer server_{[this](int fd) { return Echo(fd); }};
};

struct TServers {
  QTemporaryDir data;
  TTestCa ca;
  TTestCert cert = ca.IssueServerCert("bench", "DNS:localhost,IP:127.0.0.1");
  std::unique_ptr<TListServerProcess> plain;
  std::unique_ptr<TListServerProcess> tls;
  TRawEcho rawPlain;
  TRawEcho rawTls{&cert};

  TServers() {
    const std::vector<std::string> echo{"--echo", "--compression-threshold", "0"};
    plain = StartListServer(data.path().toStdString(), echo);
    std::vector<std::string> secure = echo;
    secure.insert(secure.end(), {"--tls-cert", cert.certFile, "--tls-key", cert.keyFile});
    tls = StartListServer(data.path().toStdString(), secure);
  }
};

TServers& Servers() {
  static TServers servers;
  return servers;
}

// ---- The client's connection to the echo server -------------------------------------------------

// Runs the event loop until done() holds, at most timeoutMs. Each pass waits for the next event
// and the condition is tested right after it, so the clock stopped on return holds no sleep
// between passes (QTest::qWaitFor sleeps up to 10 ms after each); a timer wakes the last wait at
// the deadline.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  const QDeadlineTimer deadline(timeoutMs);
  QTimer wake;
  wake.setSingleShot(true);
  wake.start(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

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

enum class TEcho { kListServer, kRaw };

// client set to connect over plain TCP to 127.0.0.1:port, compressing what it sends or not.
void PointAtLoopback(TClient& client, uint16_t port, bool compression) {
  client.UseCompression = compression;
  client.PrimaryHostName = "127.0.0.1";
  client.PrimaryHostPort = port;
  client.PrimaryConnectionMethod = 0;
}

void ClientSocket(benchmark::State& state, bool tls, TEcho echo) {
  const size_t size = static_cast<size_t>(state.range(0));
  const auto payload = Payload(size);
  const int frames = FramesFor(size);
  TServers& servers = Servers();
  const std::vector<uint8_t> frame = EncodeFrame(kMsgId, *payload)->Bytes();
  const uint16_t port = echo == TEcho::kRaw ? (tls ? servers.rawTls : servers.rawPlain).Port()
                                            : (tls ? servers.tls : servers.plain)->Port();
  if (port == 0) return Fail(state, "no echo to talk to");
  double seconds = 0;
  double rawSeconds = 0;
  for (auto _ : state) {
    // The floor of this very iteration, under the same load.
    std::string why;
    const std::optional<double> raw = RawRound(frame, frames, why);
    if (!raw) return Fail(state, why);
    rawSeconds += *raw;
    TCountingClient client(*payload);
    PointAtLoopback(client, port, false);
    if (tls) client.PrimaryConnectionMethod = 1;
    client.CAFile = servers.ca.CaFile();
    bool secure = false;
    client.OnSSLEstablished = [&](TCommControl*) { secure = true; };
    client.Connect();
    if (!QTest::qWaitFor([&] { return client.IsConnected && (!tls || secure); }, 10000)) {
      return Fail(state, "no connection to the echo");
    }
    const auto start = TClock::now();
    for (int i = 0; i < frames; ++i) {
      if (client.SendMsg(kMsgId, *payload) < 0) return Fail(state, "a frame was not sent");
    }
    const bool all =
        WaitUntil([&] { return client.messages >= frames || !client.IsConnected; }, kWaitMs);
    const auto took = TClock::now() - start;
    if (!all || client.messages != frames || client.wrong != 0 ||
        client.bytes != payload->Stream.Size() * static_cast<size_t>(frames)) {
      return Fail(state, "the echo sent back " + std::to_string(client.messages) + " of " +
                             std::to_string(frames) + " frames, " + std::to_string(client.wrong) +
                             " wrong");
    }
    client.Socket.reset();
    seconds += std::chrono::duration<double>(took).count();
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
  state.counters["echoed_frames"] = frames;
  // The same bytes both ways: the ratio of the rates is that of the times.
  if (seconds > 0) state.counters["vs_raw"] = rawSeconds / seconds;
  state.SetItemsProcessed(state.iterations() * frames);
  state.SetBytesProcessed(state.iterations() * frames * static_cast<int64_t>(frame.size()));
}

void BM_ClientSocketPlain(benchmark::State& state) {
  ClientSocket(state, false, TEcho::kListServer);
}
void BM_ClientSocketTls(benchmark::State& state) { ClientSocket(state, true, TEcho::kListServer); }
void BM_ClientRawEchoPlain(benchmark::State& state) { ClientSocket(state, false, TEcho::kRaw); }
void BM_ClientRawEchoTls(benchmark::State& state) { ClientSocket(state, true, TEcho::kRaw); }

// ---- The envelope's compression -----------------------------------------------------------------

// A subscription answer of count user records, as a download's answer: the largest a server sends
// in one message holds 65535.
std::unique_ptr<TDLSDMsgListSubscrResponse> UserAnswer(uint32_t count) {
  auto answer = std::make_unique<TDLSDMsgListSubscrResponse>();
  for (uint32_t i = 0; i < count; ++i) {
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

// A realistic large message: a subscription answer holding user records.
std::unique_ptr<TSerializable> LargeMessage() { return UserAnswer(200); }

// Whether compressed expands back to exactly plain.
bool ExpandsTo(const uint8_t* compressed, size_t size, const TMemoryStream& plain) {
  std::vector<uint8_t> back(plain.Size());
  uLongf backSize = back.size();
  return uncompress(back.data(), &backSize, compressed, size) == Z_OK && backSize == plain.Size() &&
         std::equal(back.begin(), back.end(), plain.Data());
}

void BM_MakeEnvelope(benchmark::State& state) {
  const auto message = LargeMessage();
  TMemoryStream plain;
  message->SerializeToStream(plain);
  std::unique_ptr<TSerializable> last;
  for (auto _ : state) {
    last = MakeEnvelope(10, *message);
    benchmark::DoNotOptimize(last.get());
  }
  const auto* envelope = dynamic_cast<const TMsgEnvelope*>(last.get());
  if (envelope == nullptr || envelope->MsgId != 10 || envelope->OriginalSize != plain.Size() ||
      !ExpandsTo(envelope->CompressedData.As()->Stream.Data(),
                 envelope->CompressedData.As()->Stream.Size(), plain)) {
    return Fail(state, "the envelope does not carry the message");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(plain.Size()));
}

void BM_RawZlibCompress2(benchmark::State& state) {
  const auto message = LargeMessage();
  TMemoryStream plain;
  message->SerializeToStream(plain);
  std::vector<uint8_t> out(compressBound(plain.Size()));
  uLongf size = 0;
  int failures = 0;
  for (auto _ : state) {
    size = out.size();
    failures += compress2(out.data(), &size, plain.Data(), plain.Size(), 9) != Z_OK;
    benchmark::DoNotOptimize(out.data());
  }
  if (failures != 0 || !ExpandsTo(out.data(), size, plain)) {
    return Fail(state, "compress2 failed " + std::to_string(failures) + " times or lost bytes");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(plain.Size()));
}

// ---- The GUI thread while compressed answers arrive ---------------------------------------------


// Counts the answers and checks each one's records: their number, and the first and last.
class TAnswerCountingClient : public TClient {
 public:
  explicit TAnswerCountingClient(uint32_t records) : records_(records) {}
  void MessageReceived(uint16_t msgId, TSerializable* msg) override {
    ++answers;
    const auto* answer = dynamic_cast<TDLSDMsgListSubscrResponse*>(msg);
    const int count = answer ? answer->ObjList.As()->Count() : -1;
    if (msgId != kMsgId || count != static_cast<int>(records_) || !Holds(*answer, 0) ||
        !Holds(*answer, records_ - 1)) {
      ++wrong;
    }
  }

  int answers = 0;
  int wrong = 0;

 private:
  static bool Holds(const TDLSDMsgListSubscrResponse& answer, uint32_t i) {
    const auto* user = dynamic_cast<const TDLSUserInfo*>(answer.ObjList.As()->Items(int(i)));
    return user && user->DLSUserId == i && user->UserName == "trader" + std::to_string(i);
  }
  const uint32_t records_;
};

// Writes bytes to one connection, then reads until the client closes it; takes no other.
bool SendAndDrain(int fd, const std::vector<uint8_t>& bytes) {
  if (WriteAll(fd, bytes.data(), bytes.size())) {
    uint8_t sink[4096];
    while (recv(fd, sink, sizeof sink, 0) > 0) {
    }
  }
  return false;
}

// The CPU time the calling thread has used, in milliseconds.
double GuiThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Answers of 65535 records arrive compressed, as the list server sends a download: the time from
// the connection to the last answer dispatched, and gui_longest_pass_ms, the longest the GUI
// thread went without serving its event loop meanwhile (a timer of interval 0 notes every pass);
// gui_longest_pass_cpu_ms is the most CPU time the GUI thread spent in one pass, which a busy
// machine's waits for a core do not inflate.
void BM_CompressedAnswersGuiPass(benchmark::State& state) {
  const uint32_t records = SmokeOr<uint32_t>(1000, 65535);
  constexpr int kAnswers = 4;
  std::vector<uint8_t> bytes;
  {
    const auto answer = UserAnswer(records);
    const std::vector<uint8_t> frame =
        EncodeFrame(kEnvelopeMsgId, *MakeEnvelope(kMsgId, *answer))->Bytes();
    for (int i = 0; i < kAnswers; ++i) bytes.insert(bytes.end(), frame.begin(), frame.end());
  }
  double longestMs = 0;
  double longestCpuMs = 0;
  for (auto _ : state) {
    TLoopbackServer server([&bytes](int fd) { return SendAndDrain(fd, bytes); });
    if (server.Port() == 0) return Fail(state, "no loopback server");
    TAnswerCountingClient client(records);
    PointAtLoopback(client, server.Port(), true);
    TClock::time_point lastPass = TClock::now();
    double lastCpu = GuiThreadCpuMs();
    double longest = 0;
    double longestCpu = 0;
    QTimer passes;
    QObject::connect(&passes, &QTimer::timeout, [&] {
      const TClock::time_point now = TClock::now();
      const double cpu = GuiThreadCpuMs();
      longest = std::max(longest, std::chrono::duration<double, std::milli>(now - lastPass).count());
      longestCpu = std::max(longestCpu, cpu - lastCpu);
      lastPass = now;
      lastCpu = cpu;
    });
    const auto start = TClock::now();
    lastPass = start;
    lastCpu = GuiThreadCpuMs();
    passes.start(0);
    client.Connect();
    const bool all = WaitUntil(
        [&] { return client.answers >= kAnswers || client.ConnectionStatus == csDisconnected; },
        kWaitMs);
    const auto took = TClock::now() - start;
    passes.stop();
    client.Socket.reset();
    if (!all || client.answers != kAnswers || client.wrong != 0) {
      return Fail(state, std::to_string(client.answers) + " of " + std::to_string(kAnswers) +
                             " answers arrived, " + std::to_string(client.wrong) + " wrong");
    }
    longestMs = std::max(longestMs, longest);
    longestCpuMs = std::max(longestCpuMs, longestCpu);
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
  state.counters["records"] = records;
  state.counters["gui_longest_pass_ms"] = longestMs;
  state.counters["gui_longest_pass_cpu_ms"] = longestCpuMs;
  state.SetItemsProcessed(state.iterations() * kAnswers * records);
}

constexpr int64_t kSizes[] = {60, 1024, 64 << 10, 1 << 20};

void FrameSizes(benchmark::internal::Benchmark* b) {
  for (const int64_t size : kSizes) b->Arg(size);
  b->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_RawLoopback)->Apply(FrameSizes);
BENCHMARK(BM_ClientRawEchoPlain)->Apply(FrameSizes);
BENCHMARK(BM_ClientRawEchoTls)->Apply(FrameSizes);
BENCHMARK(BM_ClientSocketPlain)->Apply(FrameSizes);
BENCHMARK(BM_ClientSocketTls)->Apply(FrameSizes);
BENCHMARK(BM_MakeEnvelope)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RawZlibCompress2)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CompressedAnswersGuiPass)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  RegisterFrameworkClasses();
  return RunBenchmarks(argc, argv);
}
