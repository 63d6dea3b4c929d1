/*
 * Serves framed, serializable messages to many TCP clients from one poll loop. Run accepts
 * connections, reads and decodes frames, passes decoded messages to the handler set for their id,
 * and sends the answers by the end of the round; byte budgets per round and per client keep large
 * envelopes from holding up the others. Large expanded envelopes are decoded on a second thread,
 * whose results come back through Post and a self-pipe that wakes the loop. While a message is
 * handled, cause_ names its client, which pays for the lines logged. Listen has to come before
 * Run, which polls the socket Listen opens.
 */
#include "tools/listserver/network/ListServer.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <utility>

#include "framework/protocol/DListDefs.h"
#include "tools/listserver/network/LogText.h"

namespace {

// Accepts taken in one round, so a burst of connections cannot starve the connected clients.
constexpr int kMaxAcceptsPerRound = 64;
constexpr int kListenBacklog = 64;
// Encoded frames' buffers kept for reuse: how many, and the largest kept (a larger frame's goes).
constexpr size_t kSpareFrames = 4;
constexpr size_t kSpareFrameSize = 64u << 10;

std::string Describe(uint16_t msgId, const TSerializable& object) {
  return "msg " + std::to_string(msgId) + " " + object.ClassName();
}

// The digits of value in decimal.
size_t DecimalDigits(uint64_t value) {
  // Zero counts as one digit, as std::to_string writes it. 1205 is divided down to 120, 12 and 1,
  // which makes 4.
  size_t digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

// The lengths of Describe's and ClientPrefix's texts, without building them.
size_t DescribedLength(uint16_t msgId, const TSerializable& object) {
  // The word "msg " is 4 characters and the space before the class name 1, so id 300 with a class
  // name of 5 letters gives 4 + 3 + 1 + 5 = 13. A change to Describe's wording has to be made here
  // too: LogMessage charges the log budget with this length before the text exists, and asserts
  // that the two agree.
  return 4 + DecimalDigits(msgId) + 1 + std::strlen(object.ClassName());
}
size_t ClientPrefixLength(const TClientConnection& client) {
  // The text before the number takes 7 characters and the text after it 2, so client 12 gives 7 +
  // 2 + 2 = 11. It has to keep step with ClientPrefix.
  return 7 + DecimalDigits(static_cast<uint64_t>(client.Number())) + 2;
}

// Reads errno, so it has to be called before any other system call can change it.
std::string SystemError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

// "address:port" of a socket address.
std::string PeerText(const sockaddr* address, socklen_t length) {
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  // The numeric flags keep getnameinfo from asking a name server, which could hold up the whole
  // loop on an accept.
  if (getnameinfo(address, length, host, sizeof host, service, sizeof service,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "?";
  }
  return std::string(host) + ":" + service;
}

}  // namespace

TListServer::TListServer(TListServerOptions options, TLogSink log)
    : options_(std::move(options)), log_(std::move(log)) {
  allAddressesLog_.Budget = TRateBudget(static_cast<double>(options_.AllAddressesLogRate),
                                        static_cast<double>(options_.AllAddressesLogBurst));
  // Either file name alone turns TLS on. AcceptClients then hands the context to new connections;
  // with neither name they get a null one and are plain.
  if (!options_.TlsCertFile.empty() || !options_.TlsKeyFile.empty()) {
    tls_ = std::make_unique<TServerTlsContext>(options_.TlsCertFile, options_.TlsKeyFile);
  }
  int pipeFds[2];
  // Both ends are non-blocking: Run empties the pipe by reading until a read fails, and Wake must
  // not stall its caller when the pipe is full.
  if (::pipe2(pipeFds, O_NONBLOCK | O_CLOEXEC) != 0) throw Exception(SystemError("pipe"));
  wakeRead_ = pipeFds[0];
  wakeWrite_ = pipeFds[1];
  compressor_ = std::make_unique<TServerCompressor>();
  if (options_.Echo) {
    // Echo is no more than a default handler, so a message id with a handler of its own is not
    // echoed, and a later SetDefaultHandler replaces the echo.
    SetDefaultHandler([this](TClientConnection& client, uint16_t msgId, TSerializable& object) {
      Send(client, msgId, object);
    });
  }
}

TListServer::~TListServer() {
  clients_.clear();
  if (listenFd_ >= 0) ::close(listenFd_);
  ::close(wakeRead_);
  ::close(wakeWrite_);
}

void TListServer::Listen() {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string where = options_.Host + ":" + std::to_string(options_.Port);
  const int rc =
      getaddrinfo(options_.Host.c_str(), std::to_string(options_.Port).c_str(), &hints, &found);
  if (rc != 0) throw Exception("Unable to listen on " + where + ": " + gai_strerror(rc));
  std::string failure = "no address";
  // The addresses are tried in the order getaddrinfo gives them, and the first that can be bound
  // and listened on ends the loop, so the server has one listening socket. If none works, the
  // exception carries the failure of the last one tried.
  for (addrinfo* a = found; a != nullptr && listenFd_ < 0; a = a->ai_next) {
    const int fd =
        ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      failure = SystemError("socket");
      continue;
    }
    // A restarted demo server gets its fixed port back at once.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, kListenBacklog) != 0) {
      // The text is made before the close below, which could overwrite errno.
      failure = SystemError("bind");
      ::close(fd);
      continue;
    }
    listenFd_ = fd;
  }
  freeaddrinfo(found);
  if (listenFd_ < 0) throw Exception("Unable to listen on " + where + ": " + failure);
  // The port is asked back from the socket because a configured port of 0 lets the system choose
  // one; port_ and the log line then hold the real number.
  sockaddr_storage bound{};
  socklen_t length = sizeof bound;
  if (::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
    throw Exception(SystemError("getsockname"));
  }
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  Log("listserver: listening on " + PeerText(reinterpret_cast<sockaddr*>(&bound), length) +
      (tls_ ? " (TLS)" : " (plain)") + (options_.Echo ? ", echo on" : "") + ", data folder " +
      options_.DataFolder.string());
}

// One pass is a round: requests from other threads, poll, accepts, input, posted work, waiting
// work, timers, deferred answers, late logons, output. Handlers run inside it on this thread, so a
// slow one delays everybody. It returns once a stop request is seen, after closing the clients
// that are left.
void TListServer::Run() {
  std::vector<pollfd> polled;
  std::vector<TClientConnection*> polledClients;
  for (;;) {
    ApplyRequests();
    if (stopRequested_.load()) break;
    polled.clear();
    polledClients.clear();
    // The pipe and the listening socket take slots 0 and 1, so the client at index i of
    // polledClients has its events in slot i + 2. A client accepted in this round is in neither
    // list and is first polled in the next.
    polled.push_back({wakeRead_, POLLIN, 0});
    polled.push_back({listenFd_, POLLIN, 0});
    const auto now = std::chrono::steady_clock::now();
    for (auto& [number, client] : clients_) {
      // A client with work waiting is not read from until it is done, but its going is seen.
      const short events = static_cast<short>(POLLRDHUP | (client->IsBusy(now) ? 0 : POLLIN) |
                                              (client->WantsWrite() ? POLLOUT : 0));
      polled.push_back({client->Fd(), events, 0});
      polledClients.push_back(client.get());
    }
    // A byte on the self-pipe (Stop, ToggleMute, DropAllClients) is the way out; the timer's
    // next tick and the nearest logon deadline are the only time-outs.
    if (::poll(polled.data(), polled.size(), PollWait()) < 0) {
      if (errno == EINTR) continue;
      throw Exception(SystemError("poll"));
    }
    if (polled[0].revents != 0) {
      char bytes[64];
      // The pipe is emptied before the request flags are read. In the other order, a request made
      // between the two steps would lose its byte and could wait unseen until something else ended
      // the poll.
      while (::read(wakeRead_, bytes, sizeof bytes) > 0) {
      }
      ApplyRequests();
      if (stopRequested_.load()) break;
    }
    // From here to the end of the round Write collects log lines instead of writing them one by
    // one.
    inRound_ = true;
    roundExpansion_ = kRoundExpansion;
    if (polled[1].revents != 0) AcceptClients();
    for (size_t i = 0; i < polledClients.size() && !stopRequested_.load(); ++i) {
      TClientConnection& client = *polledClients[i];
      const short events = polled[i + 2].revents;
      if (client.IsOpen() && (events & POLLOUT)) FlushClient(client);
      if (events & (POLLRDHUP | POLLHUP | POLLERR)) client.PeerGone = true;
      if (!client.IsOpen() || !(events & (POLLIN | POLLHUP | POLLERR | POLLRDHUP))) continue;
      if (client.IsBusy(std::chrono::steady_clock::now())) {
        DropWork(client);
      } else {
        ServeInput(client);
      }
    }
    // This comes after the input pass, so complete frames that could be taken have left the
    // buffers and what counts is mostly what is still partial or waiting.
    LimitPartialInput();
    RunPosted();
    // Work left from earlier rounds: the next slice of an envelope, a hold that has ended. A
    // stop asked for meanwhile ends the round: whatever is left is dropped.
    for (auto& [number, client] : clients_) {
      if (stopRequested_.load()) break;
      Work(*client);
    }
    RunTimers();
    RunDeferred();
    CloseLateClients();
    // What the round's handlers sent, to whichever client, goes out now.
    for (auto& [number, client] : clients_) {
      if (client->IsOpen() && client->WantsWrite()) FlushClient(*client);
    }
    // Deliver only adds to pendingOutput_; this recount, made after the flush, brings it back down
    // to what is really held. Without it the running sum would keep growing with what has long
    // been sent.
    LimitTotalOutput();
    // CloseClient leaves its client in the map, since the passes above call it while iterating
    // over clients_; the closed ones are taken out here, when no pass is running.
    std::erase_if(clients_, [](const auto& entry) { return !entry.second->IsOpen(); });
    inRound_ = false;
    FlushLog();
  }
  for (auto& [number, client] : clients_) CloseClient(*client, "server stopping");
  clients_.clear();
  Log("listserver: stopped");
}

void TListServer::Wake() {
  const char byte = 1;
  // The result may be ignored: when the pipe is full the write fails, but then there are bytes in
  // it already and the loop will wake anyway.
  [[maybe_unused]] const ssize_t n = ::write(wakeWrite_, &byte, 1);
}

void TListServer::Stop() {
  // The flag is set before the byte is written, so the loop finds it when the byte wakes it.
  stopRequested_.store(true);
  Wake();
}

void TListServer::ToggleMute() {
  muted_.store(!muted_.load());
  Wake();
}

void TListServer::DropAllClients() {
  dropRequested_.store(true);
  Wake();
}

// This is the way for another thread to get work onto the server's thread: the list is guarded by
// postedMutex_, and Run calls the work in its next round. The decoding thread hands its results
// back like this.
void TListServer::Post(std::function<void()> run) {
  {
    const std::lock_guard<std::mutex> lock(postedMutex_);
    posted_.push_back(std::move(run));
  }
  Wake();
}

void TListServer::RunPosted() {
  std::vector<std::function<void()>> due;
  {
    const std::lock_guard<std::mutex> lock(postedMutex_);
    // The list is swapped out and run without the lock, so posted work may itself call Post; what
    // it adds waits for the next round, and its Wake sees to it that the next poll returns at
    // once.
    due.swap(posted_);
  }
  for (const auto& run : due) {
    try {
      run();
    } catch (const std::exception& e) {
      Log(std::string("listserver: exception in posted work: ") + e.what());
    }
  }
}

bool TListServer::CheckMuted() {
  const bool muted = muted_.load();
  // mutedLogged_ remembers the state last written, so a change gives one line however many callers
  // ask. Switched on and off again between two calls, the mute leaves no line.
  if (muted != mutedLogged_) {
    mutedLogged_ = muted;
    // The server's own line, whichever client's message saw the change first: never charged to
    // that client's log budget, which may be spent.
    Write(muted ? "listserver: muted" : "listserver: unmuted");
  }
  return muted;
}

void TListServer::ApplyRequests() {
  CheckMuted();
  // The exchange takes the request and clears it in one step, so one made while the clients are
  // being closed is kept for the next call.
  if (dropRequested_.exchange(false)) {
    Log("listserver: dropping every client");
    for (auto& [number, client] : clients_) CloseClient(*client, "dropped on request");
    std::erase_if(clients_, [](const auto& entry) { return !entry.second->IsOpen(); });
  }
}

void TListServer::SetHandler(uint16_t msgId, THandler handler) {
  handlers_[msgId] = std::move(handler);
}

void TListServer::SetDefaultHandler(THandler handler) { defaultHandler_ = std::move(handler); }

void TListServer::SetCloseHandler(TCloseHandler handler) { closeHandler_ = std::move(handler); }

void TListServer::AddTimer(std::chrono::milliseconds interval, std::function<void()> tick) {
  // An interval of zero or less would be due again at once and make PollWait return 0 for good, so
  // the shortest is 1 ms.
  interval = std::max(interval, std::chrono::milliseconds(1));
  timers_.push_back({interval, std::move(tick), std::chrono::steady_clock::now() + interval});
}

// Gives poll's time-out: the milliseconds until the nearest thing to do, 0 when it is due already,
// and -1, which waits without limit, when there is nothing.
int TListServer::PollWait() const {
  using TClock = std::chrono::steady_clock;
  TClock::time_point due = TClock::time_point::max();
  for (const TTimer& timer : timers_) due = std::min(due, timer.Next);
  // A muted server closes nobody, so a passed deadline must not keep waking it.
  if (!muted_.load()) {
    for (const auto& [number, client] : clients_) due = std::min(due, client->LogonDeadline);
    for (const TDeferred& deferred : deferred_) due = std::min(due, deferred.When);
  }
  const TClock::time_point now = TClock::now();
  for (const auto& [number, client] : clients_) {
    // An envelope part-way expanded goes on at once when its budget allows, else when it will.
    if (client->IsOpen() && client->IsBusy(now)) due = std::min(due, client->HeldUntil);
    // An open envelope with no hold left, or a frame that Work put off when the round's budget ran
    // out, needs no new input to go on. The poll may report nothing for such a client, so the next
    // round has to start without waiting.
    if (client->IsOpen() && (client->Expansion || client->InputWaiting) &&
        client->HeldUntil <= now) {
      due = now;
    }
  }
  if (due == TClock::time_point::max()) return -1;
  // Rounded up, because with 0.4 ms left rounding down would give 0 and the loop would spin until
  // the time came; this way it waits 1 ms. A moment already passed gives a negative count, which
  // the clamp turns into 0.
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now);
  return static_cast<int>(std::clamp<int64_t>(left.count(), 0, std::numeric_limits<int>::max()));
}

void TListServer::RunTimers() {
  const auto now = std::chrono::steady_clock::now();
  for (TTimer& timer : timers_) {
    if (now < timer.Next) continue;
    // The next tick is counted from now and not from when this one was due, so missed ticks are
    // not made up: with an interval of 100 ms, a tick due at 100 but run at 350 is followed by one
    // at 450. It is moved on before the mute check, or a muted server would find the timer overdue
    // in every round and never sleep.
    timer.Next = now + timer.Interval;
    if (CheckMuted()) continue;
    try {
      timer.Tick();
    } catch (const std::exception& e) {
      Log(std::string("listserver: exception in the timer: ") + e.what());
    }
  }
}

// Builds the frame once, apart from any client, so that SendToAll can queue the same bytes for
// many. The caller gives the buffer back with Recycle when it is done.
TListServer::TOutgoing TListServer::Encode(uint16_t msgId, const TSerializable& object) {
  TOutgoing outgoing;
  if (!spareFrames_.empty()) {
    outgoing.Bytes = std::move(spareFrames_.back());
    spareFrames_.pop_back();
  }
  const int threshold = options_.CompressionThreshold;
  // A threshold of zero or less turns compression off. An object exactly as large as the threshold
  // still goes out plain.
  if (threshold > 0 && object.MemorySize() > threshold) {
    const std::unique_ptr<TSerializable> envelope = MakeServerEnvelope(*compressor_, msgId, object);
    const auto& sealed = static_cast<const TMsgEnvelope&>(*envelope);
    // The note carries the sizes before and after compression to LogMessage, since the log line
    // names the inner message and not the envelope.
    outgoing.Note = " in envelope (" + std::to_string(sealed.OriginalSize) + " -> " +
                    std::to_string(sealed.CompressedData.As()->Stream.Size()) + " bytes)";
    EncodeFrameInto(outgoing.Bytes, kEnvelopeMsgId, *envelope);
  } else {
    EncodeFrameInto(outgoing.Bytes, msgId, object);
  }
  return outgoing;
}

void TListServer::Recycle(TOutgoing& outgoing) {
  // Limits what idle buffers cost: at most 4 of up to 65536 bytes each, 256 KB together. A buffer
  // that does not qualify is freed along with outgoing.
  if (spareFrames_.size() < kSpareFrames && outgoing.Bytes.capacity() <= kSpareFrameSize) {
    spareFrames_.push_back(std::move(outgoing.Bytes));
  }
}

void TListServer::Send(TClientConnection& client, uint16_t msgId, const TSerializable& object) {
  if (!client.IsOpen()) return;
  TOutgoing outgoing = Encode(msgId, object);
  Deliver(client, msgId, object, outgoing);
  Recycle(outgoing);
}

void TListServer::SendToAll(uint16_t msgId, const TSerializable& object,
                            const std::function<bool(const TClientConnection&)>& to) {
  TOutgoing outgoing = Encode(msgId, object);
  // Clients gives a list of its own, so a client closed by a delivery does not disturb the loop;
  // Deliver skips those that have closed since. An empty filter means that everybody gets the
  // message.
  for (TClientConnection* client : Clients()) {
    if (!to || to(*client)) Deliver(*client, msgId, object, outgoing);
  }
  Recycle(outgoing);
}

void TListServer::Deliver(TClientConnection& client, uint16_t msgId, const TSerializable& object,
                          const TOutgoing& outgoing) {
  if (!client.IsOpen()) return;
  // Taken before Queue, so the growth of the client's buffer can be told from room it already had.
  const size_t heldBefore = client.HeldOutput();
  try {
    client.Queue(outgoing.Bytes);
  } catch (const Exception& e) {
    CloseClient(client, e.Message());
    return;
  }
  LogMessage(client, "sent ", msgId, object, outgoing.Note);
  // The caps count the memory the output takes, its buffer's room to grow included.
  const size_t held = client.HeldOutput();
  if (held > options_.MaxPendingOutput) {
    CloseClient(client, std::to_string(held) + " bytes of output held, more than " +
                            std::to_string(options_.MaxPendingOutput));
    return;
  }
  // Adds the frame's size or the growth of the buffer, whichever is more. A frame of 1000 bytes
  // that makes the held memory go from 4096 to 8192 counts 4096; one that fits in room already
  // there counts 1000. The inner min keeps the unsigned subtraction from wrapping if less is held
  // than before.
  pendingOutput_ += std::max(outgoing.Bytes.size(), held - std::min(held, heldBefore));
  if (client.PendingOutput() >= kFlushOutputAt) FlushClient(client);
  if (pendingOutput_ > options_.MaxTotalPendingOutput) LimitTotalOutput();
}

std::vector<TClientConnection*> TListServer::Clients() const {
  std::vector<TClientConnection*> open;
  for (const auto& [number, client] : clients_) {
    if (client->IsOpen()) open.push_back(client.get());
  }
  return open;
}

TClientConnection* TListServer::FindClient(int number) const {
  const auto it = clients_.find(number);
  // A closed client may still be in the map until the round ends; to callers it is gone already.
  return it != clients_.end() && it->second->IsOpen() ? it->second.get() : nullptr;
}

TClientConnection* TListServer::FindSession(uint32_t sessionId) const {
  for (const auto& [number, client] : clients_) {
    if (client->IsOpen() && client->Session.SessionId == sessionId) return client.get();
  }
  return nullptr;
}

// Logs what is still owed about the client, then the reason, then ends it. A second call does
// nothing, so the first reason is the one logged. The object is not destroyed here, and the
// caller's reference stays good after the call.
void TListServer::CloseClient(TClientConnection& client, const std::string& reason) {
  if (!client.IsOpen()) return;
  LogRepeats(client);
  WriteForAddress(client.Peer(), ClientPrefix(client) + "closed: " + reason);
  EndClient(client);
}

void TListServer::Hold(TClientConnection& client, std::chrono::steady_clock::time_point until) {
  client.HeldUntil = until;
}

// For use in a handler that cannot answer yet: the hold makes Work leave the client alone until
// then, and retryAt_ tells Dispatch to keep the message and hand it over again. Called outside a
// handler it is no more than a Hold, as Dispatch clears retryAt_ before it calls one.
void TListServer::Retry(TClientConnection& client, std::chrono::steady_clock::time_point until) {
  Hold(client, until);
  retryAt_ = until;
}

void TListServer::At(TClientConnection& client, std::chrono::steady_clock::time_point when,
                     std::function<void(TClientConnection&)> run) {
  // The client is kept by number, not by pointer, because it may be gone when the time comes;
  // RunDeferred looks it up and drops the answer if so.
  deferred_.push_back({client.Number(), when, std::move(run)});
}

void TListServer::RunDeferred() {
  if (deferred_.empty() || CheckMuted()) return;
  const auto now = std::chrono::steady_clock::now();
  // The due ones are moved out before any is run, since an answer may call At and so change
  // deferred_ under the loop. They run in the order they were asked for, not by their times. Under
  // a mute they stay in the list and run once it ends.
  std::vector<TDeferred> due;
  for (auto it = deferred_.begin(); it != deferred_.end();) {
    if (it->When <= now) {
      due.push_back(std::move(*it));
      it = deferred_.erase(it);
    } else {
      ++it;
    }
  }
  for (TDeferred& deferred : due) {
    TClientConnection* client = FindClient(deferred.Client);
    if (client == nullptr) continue;
    TClientConnection* const outer = std::exchange(cause_, client);
    try {
      deferred.Run(*client);
    } catch (const std::exception& e) {
      CloseClient(*client, std::string("exception in a deferred answer: ") + e.what());
    }
    cause_ = outer;
  }
}

namespace {

// The sum of what measure gives for every open client, and the client with the most.
template <class TClients, class TMeasure>
std::pair<size_t, TClientConnection*> TotalAndLargest(const TClients& clients, TMeasure measure) {
  size_t total = 0;
  size_t most = 0;
  TClientConnection* largest = nullptr;
  for (const auto& [number, client] : clients) {
    if (!client->IsOpen()) continue;
    const size_t held = measure(*client);
    total += held;
    // On a tie the first one met stays. When nobody holds anything the pointer stays null, and the
    // callers stop on that.
    if (held > most) {
      largest = client.get();
      most = held;
    }
  }
  return {total, largest};
}

}  // namespace

void TListServer::LimitTotalOutput() {
  // Closes one client per pass and counts again. With a cap of 100 and clients holding 60, 50 and
  // 30, the total of 140 costs the first its connection, and the 80 left are within the cap.
  for (;;) {
    const auto [total, slowest] = TotalAndLargest(
        clients_, [](const TClientConnection& client) { return client.HeldOutput(); });
    pendingOutput_ = total;
    if (total <= options_.MaxTotalPendingOutput || slowest == nullptr) return;
    CloseClient(*slowest, "the slowest reader: " + std::to_string(slowest->HeldOutput()) +
                              " bytes of output held; every client's together, " +
                              std::to_string(total) + ", exceed " +
                              std::to_string(options_.MaxTotalPendingOutput));
  }
}

void TListServer::LimitPartialInput() {
  for (;;) {
    const auto [total, largest] = TotalAndLargest(
        clients_, [](const TClientConnection& client) { return client.BufferedInput(); });
    if (total <= options_.MaxTotalPartialInput || largest == nullptr) return;
    CloseClient(*largest, "the largest partial frame: " + std::to_string(largest->BufferedInput()) +
                              " bytes received; every client's together, " + std::to_string(total) +
                              ", exceed " + std::to_string(options_.MaxTotalPartialInput));
  }
}

// Writes the first line of a kind in full and counts the rest, which LogRepeats reports when the
// client ends: five equal lines give one line and later "4 more". Beyond kMaxRepeatKinds, new
// kinds are counted together without their text, so the table stays bounded for one client.
void TListServer::LogRepeatable(TClientConnection& client, const std::string& text,
                                const std::string& kind) {
  TRepeatedLines& repeats = client.Repeats;
  // A client's texts (a user name) may be long: the kind is known by its start.
  const std::string key = (kind.empty() ? text : kind).substr(0, kMaxRepeatKindLength);
  const auto it = repeats.Counts.find(key);
  if (it != repeats.Counts.end()) {
    ++it->second;
    return;
  }
  if (repeats.Counts.size() >= kMaxRepeatKinds) {
    ++repeats.OtherKinds;
    return;
  }
  repeats.Counts.emplace(key, 0);
  LogFor(client, ClientPrefix(client) + text);
}

void TListServer::LogMessage(TClientConnection& client, std::string_view verb, uint16_t msgId,
                             const TSerializable& object, std::string_view note) {
  if (IsStranger(client)) {
    // The kind leaves out the note, whose byte counts differ from message to message; with it,
    // nearly every envelope would be a kind of its own.
    const std::string kind = std::string(verb) + Describe(msgId, object);
    LogRepeatable(client, kind + std::string(note), kind);
    return;
  }
  // A line about what another client's message caused is that client's to pay. The line is
  // built only once the budget takes it: in a flood most are left out, and building each would
  // cost more than the message's own work.
  TClientConnection& payer = cause_ != nullptr ? *cause_ : client;
  const size_t length =
      ClientPrefixLength(client) + verb.size() + DescribedLength(msgId, object) + note.size();
  if (!Charge(payer, length)) return;
  std::string line = ClientPrefix(client);
  line.reserve(length);
  line += verb;
  line += Describe(msgId, object);
  line += note;
  // The length was charged before the text was built, so the two must agree; a change of wording
  // in ClientPrefix or Describe shows up here in a debug build.
  assert(line.size() == length);
  Write(line);
}

namespace {

constexpr std::string_view kLeftOutText = " lines left out of the log: more than ";
constexpr std::string_view kLeftOutBurstText = " bytes at once or ";
constexpr std::string_view kLeftOutRateText = " a second";

std::string LeftOutNote(const TClientConnection& client, const TListServerOptions& options) {
  return ClientPrefix(client) + std::to_string(client.LinesLeftOut) + std::string(kLeftOutText) +
         std::to_string(options.LogBurst) + std::string(kLeftOutBurstText) +
         std::to_string(options.LogRate) + std::string(kLeftOutRateText);
}

// LeftOutNote's length, without building it: it is asked for every line while lines are being
// left out.
size_t LeftOutNoteLength(const TClientConnection& client, const TListServerOptions& options) {
  // It has to follow LeftOutNote piece by piece. The shared text constants keep the wording in
  // step, and Charge asserts the sum.
  return ClientPrefixLength(client) + DecimalDigits(client.LinesLeftOut) + kLeftOutText.size() +
         DecimalDigits(options.LogBurst) + kLeftOutBurstText.size() +
         DecimalDigits(options.LogRate) + kLeftOutRateText.size();
}

// The bytes a line takes in the log: time stamp, text (cut), line end.
constexpr size_t kStampAndLineEnd = 14;

// The steady clock to a few milliseconds, at a fraction of the precise reading's cost: a log
// budget is charged for every message sent and received, and fills at kilobytes a second.
std::chrono::steady_clock::time_point CoarseNow() {
  // On Linux steady_clock reads CLOCK_MONOTONIC, and the coarse clock runs on the same time line,
  // so the two kinds of time point can be compared and used on one budget.
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec)));
}

// The bytes a line of lineLength bytes, after the note of the lines left out before it
// (noteLength bytes, 0: none), adds to the log.
double LineCost(size_t lineLength, size_t noteLength) {
  // A line of 100 bytes after a note of 60 costs 100 + 14 + 60 + 14 = 188. The line's length is
  // capped because a longer text is cut when it is written, and the client should not pay for what
  // is not.
  double cost =
      static_cast<double>(std::min(lineLength, kMaxLogLineLength + 32) + kStampAndLineEnd);
  if (noteLength > 0) cost += static_cast<double>(noteLength + kStampAndLineEnd);
  return cost;
}

// Whether a line of lineLength bytes, after the note of the lines left out before it (noteLength
// bytes, 0: none), fits budget; if so it is spent, else the line is counted in leftOut.
bool Affords(TRateBudget& budget, uint64_t& leftOut, size_t lineLength, size_t noteLength) {
  const double cost = LineCost(lineLength, noteLength);
  if (budget.Available(CoarseNow()) < cost) {
    ++leftOut;
    return false;
  }
  budget.Spend(cost);
  return true;
}

}  // namespace

bool TListServer::Charge(TClientConnection& client, size_t lineLength) const {
  // The note about lines left out is paid for together with the line that follows it. It is
  // therefore written when lines fit again, not once for each line refused in a flood.
  const size_t noteLength =
      client.LinesLeftOut > 0 ? LeftOutNoteLength(client, options_) : size_t{0};
  if (!Affords(client.LogBudget, client.LinesLeftOut, lineLength, noteLength)) return false;
  if (noteLength > 0) {
    const std::string note = LeftOutNote(client, options_);
    assert(note.size() == noteLength);
    Write(note);
    client.LinesLeftOut = 0;
  }
  return true;
}

// Lines about connections coming and going are charged to the address and to a budget shared by
// all addresses. A client's own budget would not hold them back, since AcceptClients gives each
// new connection a fresh one.
void TListServer::WriteForAddress(const std::string& peer, std::string_view line) {
  const std::string address = PeerAddress(peer);
  const auto now = std::chrono::steady_clock::now();
  if (addressLogs_.size() >= kMaxLoggedAddresses && !addressLogs_.contains(address)) {
    // When the table is full and a new address comes, entries are dropped whose budget has filled
    // up again and that have no count still to report. The budget is copied because the entry is
    // const here and is merely being asked.
    std::erase_if(addressLogs_, [&](const auto& entry) {
      TRateBudget budget = entry.second.Budget;
      return entry.second.LeftOut == 0 &&
             budget.Available(now) >= static_cast<double>(options_.AddressLogBurst);
    });
  }
  auto [it, added] = addressLogs_.try_emplace(address);
  TAddressLog& log = it->second;
  if (added) {
    log.Budget = TRateBudget(static_cast<double>(options_.AddressLogRate),
                             static_cast<double>(options_.AddressLogBurst));
  }
  const std::string note =
      log.LeftOut > 0
          ? "listserver: " + std::to_string(log.LeftOut) + " lines about connections from " +
                address + " left out of the log: more than " +
                std::to_string(options_.AddressLogBurst) + " bytes at once or " +
                std::to_string(options_.AddressLogRate) + " a second"
          : std::string();
  const std::string allNote =
      allAddressesLog_.LeftOut > 0
          ? "listserver: " + std::to_string(allAddressesLog_.LeftOut) +
                " lines about connections left out of the log: more than " +
                std::to_string(options_.AllAddressesLogBurst) + " bytes at once or " +
                std::to_string(options_.AllAddressesLogRate) + " a second from every address"
          : std::string();
  // The line must fit both budgets; the one it does not fit counts it. The address's own budget
  // is charged only for what is written.
  const double cost =
      LineCost(line.size(), note.size()) + (allNote.empty() ? 0.0 : LineCost(allNote.size(), 0));
  // The shared budget is looked at first but spent last, after the address's own has taken the
  // line. A line that an address cannot afford thus uses up nothing of what the others share.
  if (allAddressesLog_.Budget.Available(CoarseNow()) < cost) {
    ++allAddressesLog_.LeftOut;
    return;
  }
  if (!Affords(log.Budget, log.LeftOut, line.size(), note.size())) return;
  allAddressesLog_.Budget.Spend(cost);
  if (!allNote.empty()) {
    Write(allNote);
    allAddressesLog_.LeftOut = 0;
  }
  if (!note.empty()) {
    Write(note);
    log.LeftOut = 0;
  }
  Write(line);
}

void TListServer::LogFor(TClientConnection& client, std::string_view line) const {
  if (Charge(client, line.size())) Write(line);
}

// Called before the line that reports a client's end, so the counts stand above it in the log. The
// counters are cleared as they are written, and a second call adds nothing. A kind seen once has a
// count of 0 and gets no line.
void TListServer::LogRepeats(TClientConnection& client) {
  TRepeatedLines& repeats = client.Repeats;
  for (const auto& [kind, count] : repeats.Counts) {
    if (count > 0) {
      WriteForAddress(client.Peer(),
                      ClientPrefix(client) + kind + ": " + std::to_string(count) + " more");
    }
  }
  if (repeats.OtherKinds > 0) {
    WriteForAddress(client.Peer(), ClientPrefix(client) + std::to_string(repeats.OtherKinds) +
                                       " more lines of other kinds, not written");
  }
  repeats = TRepeatedLines{};
  if (client.LinesLeftOut > 0) {
    WriteForAddress(client.Peer(), LeftOutNote(client, options_));
    client.LinesLeftOut = 0;
  }
}

void TListServer::EndClient(TClientConnection& client) {
  // What was logged is on disk before the peer can see the close (tests read the log then).
  FlushLog();
  client.Close();
  // The handler runs after Close, so a Send to this client from inside it does nothing and a
  // CloseClient returns at once. Its exceptions stop here because the callers are often in the
  // middle of a pass over the clients.
  if (!closeHandler_) return;
  try {
    closeHandler_(client);
  } catch (const std::exception& e) {
    Log(ClientPrefix(client) + "exception in the close handler: " + e.what());
  }
}

void TListServer::Log(std::string_view line) const {
  if (cause_ != nullptr) {
    LogFor(*cause_, line);
  } else {
    Write(line);
  }
}

void TListServer::Write(std::string_view line) const {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d.%03ld ", local.tm_hour, local.tm_min,
                local.tm_sec, now.tv_nsec / 1000000);
  std::string text = stamp;
  text += LogLine(line);
  // A log sink gets the line at once and without a line end; the collecting below is for stderr
  // alone.
  if (log_) {
    log_(text);
    return;
  }
  text += '\n';
  pendingLog_ += text;
  // Outside a round no one would come to flush, so the line goes out now. Inside one it waits
  // until the buffer is full, a client is flushed or ended, or the round is over.
  if (!inRound_ || pendingLog_.size() >= kFlushLogAt) FlushLog();
}

void TListServer::FlushLog() const {
  // Whole lines per write, so lines stay whole when stderr is shared.
  size_t written = 0;
  while (written < pendingLog_.size()) {
    const ssize_t n =
        ::write(STDERR_FILENO, pendingLog_.data() + written, pendingLog_.size() - written);
    if (n < 0 && errno == EINTR) continue;
    // On an error the rest is given up and the buffer cleared below, so a stderr that cannot be
    // written to does not make pendingLog_ grow without end.
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  pendingLog_.clear();
}

void TListServer::AcceptClients() {
  for (int i = 0; i < kMaxAcceptsPerRound; ++i) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    const int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&address), &length,
                             SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      // An interrupted call or a connection given up while queued says nothing about the next one,
      // so the loop goes on, and the attempt counts towards the round's 64. EAGAIN means that the
      // queue is empty; other errors are logged and left to the next round.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) Log("listserver: " + SystemError("accept"));
      return;
    }
    const std::string peer = PeerText(reinterpret_cast<sockaddr*>(&address), length);
    if (!MakeRoom()) {
      WriteForAddress(peer, "listserver: refused " + peer + ": " + std::to_string(kMaxClients) +
                                " clients already");
      ::close(fd);
      continue;
    }
    // Frames are small and answered one by one; Nagle's wait would only add latency.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Numbers are counted up and not handed out again when a client goes, so a number kept by At
    // or by the decoding thread does not come to mean a later client. A connection refused below
    // has used up its number too.
    const int number = nextClientNumber_++;
    std::unique_ptr<TClientConnection> client;
    try {
      client = std::make_unique<TClientConnection>(number, fd, peer, tls_ ? tls_->Get() : nullptr,
                                                   options_.Limits.MaxFrameLength);
    } catch (const Exception& e) {
      ::close(fd);
      Log("client " + std::to_string(number) + ": refused: " + e.Message());
      continue;
    }
    UpdateLogonDeadline(*client);
    client->LogBudget =
        TRateBudget(static_cast<double>(options_.LogRate), static_cast<double>(options_.LogBurst));
    // The burst equals the rate, so a client can save up at most one second's worth of expansion.
    client->ExpansionBudget = TRateBudget(static_cast<double>(options_.ExpansionRate),
                                          static_cast<double>(options_.ExpansionRate));
    clients_[number] = std::move(client);
    WriteForAddress(peer, "client " + std::to_string(number) + ": connected from " + peer +
                              (tls_ ? " (TLS)" : ""));
  }
}

// Makes sure that one more client fits. Clients that are closed but not yet erased do not count.
// If the server is full, the first client met that has not logged on gives way; a client that has
// is not pushed out, and where no logon is required the newcomer is refused.
bool TListServer::MakeRoom() {
  size_t open = 0;
  TClientConnection* oldestWaiting = nullptr;
  for (const auto& [number, client] : clients_) {
    if (!client->IsOpen()) continue;
    ++open;
    if (oldestWaiting == nullptr && !client->Session.IsLoggedOn) oldestWaiting = client.get();
  }
  if (open < kMaxClients) return true;
  if (!RequiresLogon() || oldestWaiting == nullptr) return false;
  CloseClient(*oldestWaiting, "not logged on, its place taken by a new connection (" +
                                  std::to_string(kMaxClients) + " clients at most)");
  return true;
}

// Until a client has logged on, both the frame and what an envelope may expand to are held to
// kMaxFrameBeforeLogon, or to the configured limit if that is smaller. Work asks anew for each
// frame, as the last message may have changed the state.
TFrameLimits TListServer::LimitsFor(const TClientConnection& client) const {
  TFrameLimits limits = options_.Limits;
  if (RequiresLogon() && !client.Session.IsLoggedOn) {
    limits.MaxFrameLength = std::min(limits.MaxFrameLength, kMaxFrameBeforeLogon);
    limits.MaxExpandedSize = std::min<size_t>(limits.MaxExpandedSize, kMaxFrameBeforeLogon);
  }
  return limits;
}

// Called after each message, as a handler may log the client on or off. time_point::max() stands
// for no deadline: one that is already running is left as it is, so sending messages does not put
// it off, and a client that logs off gets a new one.
void TListServer::UpdateLogonDeadline(TClientConnection& client) {
  using TClock = std::chrono::steady_clock;
  if (!RequiresLogon()) return;
  if (client.Session.IsLoggedOn) {
    client.LogonDeadline = TClock::time_point::max();
  } else if (client.LogonDeadline == TClock::time_point::max()) {
    client.LogonDeadline = TClock::now() + options_.LogonTimeout;
  }
}

void TListServer::CloseLateClients() {
  // A muted server drops logons like any other message, so clients are not closed for being late
  // while it lasts.
  if (!RequiresLogon() || CheckMuted()) return;
  const auto now = std::chrono::steady_clock::now();
  for (const auto& [number, client] : clients_) {
    if (client->IsOpen() && client->LogonDeadline <= now) {
      CloseClient(*client,
                  "not logged on within " + std::to_string(options_.LogonTimeout.count()) + " ms");
    }
  }
}

void TListServer::ServeInput(TClientConnection& client) {
  bool peerOpen;
  try {
    peerOpen = client.Receive();
  } catch (const Exception& e) {
    CloseClient(client, e.Message());
    return;
  }
  // A TLS handshake answers as it reads.
  FlushClient(client);
  // The frames just received are worked on before the end of the stream is looked at, so what a
  // peer sent right before it closed is still handled. Whatever would take longer is then dropped,
  // with a line that says what it was.
  Work(client);
  if (peerOpen || !client.IsOpen()) return;
  if (client.IsBusy(std::chrono::steady_clock::now())) {
    DropWork(client);
    return;
  }
  LogRepeats(client);
  WriteForAddress(client.Peer(), ClientPrefix(client) + "disconnected");
  EndClient(client);
}

// Takes the client's work as far as it goes now: first a message to be tried again, then an
// envelope under way, then the next frame. It returns when there is nothing more to take, or when
// a hold, a budget or a close stops it.
void TListServer::Work(TClientConnection& client) {
  client.InputWaiting = false;
  while (client.IsOpen() && !stopRequested_.load()) {
    const auto now = std::chrono::steady_clock::now();
    // Nobody waits for the answers of a peer that has gone: what would take a while is dropped.
    if (client.PeerGone && client.IsBusy(now)) {
      DropWork(client);
      return;
    }
    if (client.HeldUntil > now) return;
    if (client.Retried) {
      // Moved out of the client first, because the handler may ask for another retry and Dispatch
      // would then fill Retried again.
      const std::unique_ptr<TReceivedMessage> message = std::move(client.Retried);
      Dispatch(client, *message, true);
      UpdateLogonDeadline(client);
      continue;
    }
    if (client.Expansion) {
      if (!Expand(client, now)) return;
      continue;
    }
    // A logon, or a refused one, changes the limits from the next frame on.
    const TFrameLimits limits = LimitsFor(client);
    const std::string when = RequiresLogon() && !client.Session.IsLoggedOn ? " before logon" : "";
    client.SetMaxFrameLength(limits.MaxFrameLength);
    // A large frame is decoded within the round's budget, like an envelope's slices; a small
    // one always is.
    const size_t length = client.NextFrameLength();
    // InputWaiting makes PollWait start the next round at once; the frame has arrived already, so
    // the socket may have nothing to report.
    if (length > kExpansionSlice && roundExpansion_ == 0) {
      client.InputWaiting = true;
      return;
    }
    TRawFrame frame;
    try {
      if (!client.NextFrame(frame)) return;
    } catch (const EFrameError& e) {
      CloseClient(client, e.Message() + when);
      return;
    }
    // The charge stops at zero instead of wrapping. With 10 bytes of budget left a frame of any
    // length is still taken and leaves 0, so a round can run over by one frame, and a frame larger
    // than the whole budget still gets its turn.
    if (length > kExpansionSlice) roundExpansion_ -= std::min(roundExpansion_, length);
    // Kept because the frame is moved from below, and the failure text needs the id.
    const uint16_t msgId = frame.MsgId;
    TReceivedMessage message;
    try {
      message = DecodeFrameObject(std::move(frame));
      if (message.MsgId == kEnvelopeMsgId) {
        // An envelope is not dispatched itself. It is stored, and the next turn of this loop
        // begins to expand it; the order number tells Expand which of several began first.
        client.Expansion = std::make_unique<TEnvelopeExpansion>(std::move(message.Object), limits);
        client.ExpansionOrder = nextExpansionOrder_++;
        continue;
      }
    } catch (const Exception& e) {
      CloseClient(client,
                  "msg " + std::to_string(msgId) + " does not decode" + when + ": " + e.Message());
      return;
    }
    Dispatch(client, message);
    UpdateLogonDeadline(client);
  }
}

// Expands one slice and returns true once the inner message has been dispatched, which lets Work
// go on with the next frame. False means stop for now: a budget is used up, more slices are to
// come, the decoding thread has taken over or the client was closed.
bool TListServer::Expand(TClientConnection& client, std::chrono::steady_clock::time_point now) {
  TEnvelopeExpansion& expansion = *client.Expansion;
  const auto fail = [&](const Exception& e) {
    const std::string when = RequiresLogon() && !client.Session.IsLoggedOn ? " before logon" : "";
    CloseClient(client, "msg 12044 does not decode" + when + ": " + e.Message());
  };
  // The buffers of expansions under way take memory: beyond their budget only the expansion
  // that started first goes on, so one always does.
  size_t memory = 0;
  bool first = true;
  for (const auto& [number, other] : clients_) {
    if (!other->IsOpen()) continue;
    memory += other->DecodingBytes;
    if (!other->Expansion) continue;
    memory += other->Expansion->Capacity();
    // With orders 5, 6 and 7 under way and too much memory in use, 5 goes on and the others look
    // again in 10 ms. Envelopes on the decoding thread add to the memory but do not count as
    // started earlier, as their Expansion has been moved away.
    if (other->ExpansionOrder < client.ExpansionOrder) first = false;
  }
  if (!first && memory > kMaxExpansionMemory) {
    client.HeldUntil = now + std::chrono::milliseconds(10);
    return false;
  }
  // Every client's expansions together get a share of the round.
  if (roundExpansion_ == 0) return false;
  // A slice, or what is left, once the client's budget holds it.
  const size_t sliceBytes = std::min(kExpansionSlice, roundExpansion_);
  // The one added keeps the amount asked for above zero when nothing remains: the last step then
  // waits for 1 byte of budget instead of passing for free.
  const double slice = static_cast<double>(std::min(sliceBytes, expansion.Remaining() + 1));
  if (client.ExpansionBudget.Available(now) < slice) {
    client.HeldUntil = client.ExpansionBudget.When(slice, now);
    return false;
  }
  const size_t before = expansion.Expanded();
  bool done = false;
  try {
    done = expansion.Step(sliceBytes);
  } catch (const Exception& e) {
    fail(e);
    return false;
  }
  // The budgets are charged with what the step really produced, which may be less than the slice
  // asked for above.
  const size_t expanded = expansion.Expanded() - before;
  client.ExpansionBudget.Spend(static_cast<double>(expanded));
  roundExpansion_ -= std::min(roundExpansion_, expanded);
  // Not done: the next slice comes next round, after the other clients' turn.
  if (!done) return false;
  // A large message is decoded on the decoding thread, the other clients served meanwhile; its
  // sender waits for it.
  if (expansion.Expanded() > kExpansionSlice) {
    // Read before the move below gives the expansion away. A value above zero also tells Decoded
    // that a result is expected.
    client.DecodingBytes = expansion.Capacity();
    decoder_.Decode(client.Number(), std::move(client.Expansion));
    return false;
  }
  TReceivedMessage message;
  try {
    message = expansion.Finish();
  } catch (const Exception& e) {
    fail(e);
    return false;
  }
  // Released before the message is dispatched; if it stayed, Work would take it for an envelope
  // still under way and step it again. The reference expansion must not be used from here on.
  client.Expansion.reset();
  Dispatch(client, message);
  UpdateLogonDeadline(client);
  return true;
}

// Runs on the server's thread, as work posted by the decoding thread. A null message means that
// decoding failed, and failure then says why.
void TListServer::Decoded(int number, TReceivedMessage* message, const std::string& failure) {
  TClientConnection* client = FindClient(number);
  // A client that went meanwhile: its message is dropped with it.
  if (client == nullptr || client->DecodingBytes == 0) return;
  client->DecodingBytes = 0;
  if (message == nullptr) {
    const std::string when = RequiresLogon() && !client->Session.IsLoggedOn ? " before logon" : "";
    CloseClient(*client, "msg 12044 does not decode" + when + ": " + failure);
    return;
  }
  Dispatch(*client, *message);
  UpdateLogonDeadline(*client);
}

void TListServer::DropWork(TClientConnection& client) {
  std::string work;
  // Decoding is checked first because the expansion has by then been moved to the other thread.
  // The text is put together before the resets below take away the numbers it reports.
  if (client.DecodingBytes > 0) {
    work = "an envelope of " + std::to_string(client.DecodingBytes) + " bytes being decoded";
  } else if (client.Expansion) {
    work = "an envelope expanded to " + std::to_string(client.Expansion->Expanded()) + " of " +
           std::to_string(client.Expansion->Expanded() + client.Expansion->Remaining()) + " bytes";
  } else if (client.Retried) {
    work = "msg " + std::to_string(client.Retried->MsgId) + " held back";
  } else {
    work = "messages held back";
  }
  client.Expansion.reset();
  client.Retried.reset();
  client.DecodingBytes = 0;
  LogRepeats(client);
  WriteForAddress(client.Peer(),
                  ClientPrefix(client) + "disconnected; its waiting work dropped: " + work);
  EndClient(client);
}

void TListServer::Dispatch(TClientConnection& client, TReceivedMessage& message, bool again) {
  // Lines logged while the message is handled are the client's to pay for.
  TClientConnection* const outer = std::exchange(cause_, &client);
  // A destructor puts the former cause back, so the early returns below need no code for it.
  struct TRestore {
    TClientConnection*& cause;
    TClientConnection* outer;
    ~TRestore() { cause = outer; }
  } restore{cause_, outer};
  if (!again) {
    const std::string envelope = message.FromEnvelope
                                     ? " from envelope (" + std::to_string(message.CompressedSize) +
                                           " -> " + std::to_string(message.ExpandedSize) + " bytes)"
                                     : std::string();
    // A retried message was logged when it first came, so it gets no second line.
    LogMessage(client, "received ", message.MsgId, *message.Object, envelope);
  }
  if (CheckMuted()) {
    LogFor(client,
           ClientPrefix(client) + Describe(message.MsgId, *message.Object) + " dropped: muted");
    return;
  }
  // A handler set for the id wins over the default one. With neither, the message is dropped and
  // the line about it written once per kind.
  const auto it = handlers_.find(message.MsgId);
  const THandler* handler = it != handlers_.end() ? &it->second : nullptr;
  if (handler == nullptr && defaultHandler_) handler = &defaultHandler_;
  if (handler == nullptr) {
    LogRepeatable(client, Describe(message.MsgId, *message.Object) + " ignored: no handler");
    return;
  }
  retryAt_.reset();
  try {
    (*handler)(client, message.MsgId, *message.Object);
  } catch (const std::exception& e) {
    CloseClient(client, "exception in the handler of msg " + std::to_string(message.MsgId) + ": " +
                            e.what());
  }
  // The same object is kept, with any change the handler made to it, and Work hands it over again
  // when the hold ends. If the handler asked for a retry and then threw, the client is closed by
  // now and nothing is kept.
  if (retryAt_ && client.IsOpen()) {
    client.Retried = std::make_unique<TReceivedMessage>(std::move(message));
  }
  retryAt_.reset();
}

void TListServer::FlushClient(TClientConnection& client) {
  // What was logged is on disk before the peer can see the answer it logged.
  FlushLog();
  try {
    client.Flush();
  } catch (const Exception& e) {
    CloseClient(client, e.Message());
  }
}

TListServer::TDecoder::TDecoder(TListServer& server) : server_(server) {}

TListServer::TDecoder::~TDecoder() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Jobs still queued are thrown away, but Run looks at stopping_ only between jobs, so the join
    // may wait for one whole decoding to finish.
    stopping_ = true;
    jobs_.clear();
  }
  changed_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void TListServer::TDecoder::Decode(int client, std::unique_ptr<TEnvelopeExpansion> expansion) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The thread is started with the first job, so a server that gets no large envelopes runs
    // without it. There is one thread, and it takes the jobs in the order they were given.
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    jobs_.push_back({client, std::move(expansion)});
  }
  changed_.notify_one();
}

void TListServer::TDecoder::Run() {
  for (;;) {
    TJob job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Shared because std::function needs a callable that can be copied, which a unique_ptr in the
    // capture would rule out.
    auto message = std::make_shared<TReceivedMessage>();
    std::string failure;
    try {
      *message = job.Expansion->Finish();
    } catch (const Exception& e) {
      // The empty pointer is how Decoded is told of the failure.
      message.reset();
      failure = e.Message();
    }
    // The expanded bytes go here, off the server's thread, as they came.
    job.Expansion.reset();
    // The clients belong to the server's thread, so the result is posted there with the client's
    // number and not a pointer; the client may be gone before it is looked up.
    server_.Post([server = &server_, number = job.Client, message, failure] {
      server->Decoded(number, message.get(), failure);
    });
  }
}
