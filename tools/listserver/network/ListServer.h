#pragma once

// TListServer: the loopback list server that integration tests and the demo talk to. It accepts
// any number of clients, plain or TLS, on one single-threaded poll() loop: every socket is
// non-blocking, every client has its own input frame reader and output buffer, so a slow client
// never holds up the others. Received frames are decoded (envelopes expanded), logged and
// dispatched by message id through one table of handlers; replies go out as plain frames, or as
// envelopes under 12044 once an object's nominal size exceeds the server's own compression
// threshold (by default the client's rule: above 100 bytes).
//
// Threads: Listen, Run and everything a handler calls run on the server's thread; Stop,
// ToggleMute and DropAllClients may be called from any thread and from a signal handler.
// Handlers borrow the client and the object for the call; the object is freed after dispatch, so
// keepers clone it.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/listserver/network/ClientConnection.h"
#include "tools/listserver/network/ServerFrames.h"
#include "tools/listserver/network/ServerTls.h"

// A client that lets this much output pile up unread is closed: the server's memory is not the
// peer's buffer.
inline constexpr size_t kMaxPendingOutput = 256u << 20;
// Clients served at once. With this many connected, a new connection takes the place of the
// oldest one that has not logged on; when every one has, the new one is closed at once.
inline constexpr size_t kMaxClients = 256;
// A connection that has not logged on (its TLS handshake included) this long after it was
// accepted, or after a refused logon logged it off, is closed: a socket that never logs on holds
// a place and memory for nothing.
inline constexpr std::chrono::milliseconds kLogonTimeout{10000};
// The largest frame a connection may announce, and an envelope expand to, before it has logged
// on: a logon is a few hundred bytes, and a stranger's bytes are not worth more memory than this.
inline constexpr uint32_t kMaxFrameBeforeLogon = 64u << 10;
// Output for a client is written once this much is queued, and whatever is queued at the end of
// each round: a burst of small messages goes out in few system calls.
inline constexpr size_t kFlushOutputAt = 64u << 10;
// The log is written likewise, at the end of each round or once this much is waiting.
inline constexpr size_t kFlushLogAt = 64u << 10;
// The kinds of repeated line counted per client; a stranger that varies its messages cannot grow
// the server's memory with them.
inline constexpr size_t kMaxRepeatKinds = 64;
// A kind is known by at most this many bytes of its text.
inline constexpr size_t kMaxRepeatKindLength = 200;
// The output waiting for every client together; above it the slowest reader (the client with
// the most output waiting) is closed, then the next, until the rest fits.
inline constexpr size_t kMaxTotalPendingOutput = 512u << 20;
// The log one connection's messages may add: a burst at once, then a rate. Together with the
// lines about its connecting and closing (at most kMaxRepeatKinds counts) a connection adds less
// than 1 MB of log in any minute.
inline constexpr size_t kLogBurst = 256u << 10;
inline constexpr size_t kLogRate = 10u << 10;
// The log the lines about one address's connections (connected, closed, their repeat counts)
// may add: a burst at once, then a rate; what is left out is counted and the count written with
// the next line that fits. A stranger that connects and resets again and again adds less than
// 1 MB of log a minute.
inline constexpr size_t kAddressLogBurst = 256u << 10;
inline constexpr size_t kAddressLogRate = 10u << 10;
// The same for the connection lines of every address together: connections from many addresses
// (127.x.y.z are all loopback) add less than 2 MB of log a minute, however many addresses.
inline constexpr size_t kAllAddressesLogBurst = 512u << 10;
inline constexpr size_t kAllAddressesLogRate = 20u << 10;
// Addresses whose connection lines are budgeted; past this, those with a full budget and nothing
// left out are forgotten.
inline constexpr size_t kMaxLoggedAddresses = 4096;
// The bytes of envelopes one client may have expanded a second (and at once).
inline constexpr size_t kExpansionRate = 16u << 20;
// An envelope is expanded at most this much a round, the other clients served in between.
inline constexpr size_t kExpansionSlice = 1u << 20;
// The bytes expanded in one round for every client together, and the messages taken out of
// expanded envelopes (decoded and handled, each counting its size): the rest waits for the next
// round, so a flood of envelopes from many clients cannot stretch a round for the others.
inline constexpr size_t kRoundExpansion = 2u << 20;
// The bytes of frames part-way received, every client's together; above it the client holding
// the most is closed, then the next, until the rest fits.
inline constexpr size_t kMaxTotalPartialInput = 256u << 20;
// The output buffers of the envelopes part-way expanded, together: above it only the expansion
// that started first goes on.
inline constexpr size_t kMaxExpansionMemory = 256u << 20;
// A refused logon is answered after this delay, doubled for each refusal in a row from the same
// address up to kMaxLogonRefusalDelay; meanwhile no other logon from that address is looked at.
inline constexpr std::chrono::milliseconds kLogonRefusalDelay{500};
inline constexpr std::chrono::milliseconds kMaxLogonRefusalDelay{5000};
// A connection is closed after this many refused logons.
inline constexpr int kMaxRefusedLogons = 3;

struct TListServerOptions {
  // Address to listen on; loopback unless told otherwise.
  std::string Host = "127.0.0.1";
  // 0 takes an ephemeral port (see TListServer::Port).
  uint16_t Port = 0;
  // The folder of the server's data (lists loaded at start).
  std::filesystem::path DataFolder;
  // Both set: the server speaks TLS only.
  std::string TlsCertFile;
  std::string TlsKeyFile;
  // Every message goes back to its sender under its own id (transport tests); the protocol's
  // handlers are not installed.
  bool Echo = false;
  // The domain id given to every client at logon; wrapped-list files hold this domain's records.
  uint32_t DomainId = 1;
  // The most records one subscription answer carries (the list form counts them in 16 bits);
  // tests lower it.
  size_t MaxAnswerObjects = kMaxListCount;
  // A message whose nominal size (MemorySize) exceeds this goes in an envelope; 0 sends every
  // message plain. The server's own setting, whatever the client in the same process uses.
  int CompressionThreshold = kDefaultCompressionThreshold;
  TFrameLimits Limits;
  size_t MaxPendingOutput = kMaxPendingOutput;
  // How long a connection may stay without logging on; tests shorten it. Without a DLS session
  // (Echo) nobody logs on, and neither this nor kMaxFrameBeforeLogon applies.
  std::chrono::milliseconds LogonTimeout = kLogonTimeout;
  // The first delay of a refused logon's answer (0: at once); tests shorten it.
  std::chrono::milliseconds LogonRefusalDelay = kLogonRefusalDelay;
  size_t MaxTotalPendingOutput = kMaxTotalPendingOutput;
  // Bytes of log a connection may add at once, and a second.
  size_t LogBurst = kLogBurst;
  size_t LogRate = kLogRate;
  // Bytes of envelopes a client may have expanded a second.
  size_t ExpansionRate = kExpansionRate;
  // Bytes of log the lines about one address's connections may add at once, and a second.
  size_t AddressLogBurst = kAddressLogBurst;
  size_t AddressLogRate = kAddressLogRate;
  // Bytes of log the lines about every address's connections together may add.
  size_t AllAddressesLogBurst = kAllAddressesLogBurst;
  size_t AllAddressesLogRate = kAllAddressesLogRate;
  size_t MaxTotalPartialInput = kMaxTotalPartialInput;
};

class TListServer {
 public:
  using THandler =
      std::function<void(TClientConnection& client, uint16_t msgId, TSerializable& object)>;
  // Receives every log line, without its line end.
  using TLogSink = std::function<void(std::string_view line)>;

  // Loads the TLS certificate when one is given (raises Exception when it does not load).
  // Without a sink, lines go to standard error.
  explicit TListServer(TListServerOptions options, TLogSink log = nullptr);
  ~TListServer();
  TListServer(const TListServer&) = delete;
  TListServer& operator=(const TListServer&) = delete;

  // Binds and listens; raises Exception when the address cannot be had.
  void Listen();
  // The port listened on, known after Listen.
  uint16_t Port() const { return port_; }
  // Serves until Stop; then closes every client.
  void Run();
  // Ends Run at its next turn, or at once when called before it. Async-signal-safe.
  void Stop();
  // Muted, the server reads and drops every message (logged) and so answers nothing, while
  // connections stay open and new ones are accepted. Each call turns muting on or off; a message
  // read after the call returns is handled in the new state. Async-signal-safe.
  void ToggleMute();
  bool IsMuted() const { return muted_.load(); }
  // Closes every client at the next turn, as if each had dropped its connection; the server goes
  // on accepting. Async-signal-safe.
  void DropAllClients();
  // Runs run on the server's thread at its next round: how work done on another thread hands
  // its result back. Thread-safe; not for a signal handler.
  void Post(std::function<void()> run);

  // The handler of one message id; replaces an earlier one.
  void SetHandler(uint16_t msgId, THandler handler);
  // The handler of ids that have none; without it such messages are logged and ignored.
  void SetDefaultHandler(THandler handler);
  // Called once for every client that closes, whichever side ends it, after it is marked closed
  // (nothing more can be sent to it) and before it is freed.
  using TCloseHandler = std::function<void(TClientConnection& client)>;
  void SetCloseHandler(TCloseHandler handler);
  // Calls tick every interval (at least 1 ms) while Run runs, at the end of a round, so what it
  // sends goes out with the round; the loop wakes for it. A muted server skips its ticks: it
  // changes nothing while it plays silent. Each call adds a timer; timers due in the same round
  // tick in the order they were added.
  void AddTimer(std::chrono::milliseconds interval, std::function<void()> tick);

  // Sends object to one client under msgId, inside an envelope when its MemorySize exceeds
  // Options().CompressionThreshold. The bytes are queued and written by the end of the current
  // round. A client whose pending output then exceeds the limit is closed. Raises EFrameError for
  // an object larger than a frame. Nothing is sent to a closed client.
  void Send(TClientConnection& client, uint16_t msgId, const TSerializable& object);
  // The same to every open client for which `to` answers true (every open client without it);
  // the frame is built once.
  void SendToAll(uint16_t msgId, const TSerializable& object,
                 const std::function<bool(const TClientConnection&)>& to = nullptr);

  // Open clients, in the order they were accepted.
  std::vector<TClientConnection*> Clients() const;
  // The open client with that number or session id, or nullptr.
  TClientConnection* FindClient(int number) const;
  TClientConnection* FindSession(uint32_t sessionId) const;

  // Logs the reason and closes the client, after one last attempt to write its output; it is
  // freed after the current round.
  void CloseClient(TClientConnection& client, const std::string& reason);

  // For a handler: the client's later messages wait until `until` (a moment passed, such as
  // {}, ends a hold).
  void Hold(TClientConnection& client, std::chrono::steady_clock::time_point until);
  // For a handler that cannot do its message yet: the message is handled again at `until` (its
  // received line is not written again); the client's later messages wait for it.
  void Retry(TClientConnection& client, std::chrono::steady_clock::time_point until);
  // Calls run with the client at `when` (at the end of that round), unless it has closed by then.
  void At(TClientConnection& client, std::chrono::steady_clock::time_point when,
          std::function<void(TClientConnection&)> run);

  // One line to the log, stamped with the time of day; escaped and cut as LogLine does. While a
  // client's message is handled, the line counts against that client's log budget and is left
  // out (counted) when the budget is spent. A client's own texts go through ClientText.
  void Log(std::string_view line) const;
  // The same, charged to client's log budget whichever message is being handled: for a line
  // about its work written after its message's dispatch.
  void LogAbout(TClientConnection& client, std::string_view line) const { LogFor(client, line); }
  // A line about one client's message that it may send again and again: a refusal, a message
  // ignored or dropped, and before logon any line about its messages. The first line of each
  // kind is written (prefixed "client N: "); later ones of the kind are only counted, and the
  // counts are written when the client closes, so a client cannot flood the log. kind names
  // what repeats (the text without its changing numbers); empty: the text itself.
  void LogRepeatable(TClientConnection& client, const std::string& text,
                     const std::string& kind = {});
  // Whether lines about the client's messages are counted rather than written every time:
  // before logon, when a DLS session is served.
  bool IsStranger(const TClientConnection& client) const {
    return RequiresLogon() && !client.Session.IsLoggedOn;
  }

  const TListServerOptions& Options() const { return options_; }

 private:
  struct TOutgoing {
    std::vector<uint8_t> Bytes;
    // For the log: " in envelope (S -> P bytes)" or nothing.
    std::string Note;
  };
  TOutgoing Encode(uint16_t msgId, const TSerializable& object);
  // Keeps an encoded frame's buffer for the next Encode.
  void Recycle(TOutgoing& outgoing);
  void Deliver(TClientConnection& client, uint16_t msgId, const TSerializable& object,
               const TOutgoing& outgoing);
  void AcceptClients();
  // True when a place is free for a new client, made by closing the oldest client that has not
  // logged on when need be.
  bool MakeRoom();
  // True when the logon rules (time-out, smaller frames) apply: a DLS session is served.
  bool RequiresLogon() const { return !options_.Echo; }
  // The frame limits that apply to the client now.
  TFrameLimits LimitsFor(const TClientConnection& client) const;
  // Starts or ends the client's logon deadline as its logon state now is.
  void UpdateLogonDeadline(TClientConnection& client);
  // Closes every client whose logon deadline has passed (not while muted).
  void CloseLateClients();
  void ServeInput(TClientConnection& client);
  // Handles what the client has sent, until it is all done or the client must wait (a hold, its
  // expansion budget, an envelope expanded a slice per round).
  void Work(TClientConnection& client);
  // One slice of the client's envelope; true when its message was handled and work goes on.
  bool Expand(TClientConnection& client, std::chrono::steady_clock::time_point now);
  // Closes a client that went while its work waited: the work is dropped.
  void DropWork(TClientConnection& client);
  // On the server's thread: the message of the client numbered number that the decoding thread
  // took out of its envelope, or (message null) why it did not decode.
  void Decoded(int number, TReceivedMessage* message, const std::string& failure);
  void Dispatch(TClientConnection& client, TReceivedMessage& message, bool again = false);
  // Runs the calls of At that are due.
  void RunDeferred();
  // Closes the slowest readers while the output waiting for every client exceeds its budget.
  void LimitTotalOutput();
  // Closes the clients holding the largest partial frames while every client's together exceed
  // their budget.
  void LimitPartialInput();
  // Runs what other threads posted.
  void RunPosted();
  // Whether a line of lineLength bytes fits the client's log budget; notes a line left out, or
  // writes the note of those left out before it.
  bool Charge(TClientConnection& client, size_t lineLength) const;
  // Writes one line whatever the budgets say: the server's own lines.
  void Write(std::string_view line) const;
  // A line about a connection's start or end, charged to its address's budget.
  void WriteForAddress(const std::string& peer, std::string_view line);
  // A line charged to client.
  void LogFor(TClientConnection& client, std::string_view line) const;
  void FlushClient(TClientConnection& client);
  // Writes the log lines held back during a round.
  void FlushLog() const;
  // Marks the client closed and tells the close handler.
  void EndClient(TClientConnection& client);
  // Writes the counts of the client's repeated lines.
  void LogRepeats(TClientConnection& client);
  // The line "<verb>msg <id> <class><note>" about one of the client's messages: written, or
  // counted for a stranger (its kind the line without the note).
  void LogMessage(TClientConnection& client, std::string_view verb, uint16_t msgId,
                  const TSerializable& object, std::string_view note);
  // Applies what the async-signal-safe calls asked for; logs a change of muting.
  void ApplyRequests();
  // The muting state now, logged when it changed since last looked at.
  bool CheckMuted();
  // Milliseconds poll may wait before the timer is due or a logon deadline passes; -1 when
  // neither will happen.
  int PollWait() const;
  // Ticks the timers that are due.
  void RunTimers();
  void Wake();

  TListServerOptions options_;
  TLogSink log_;
  // Lines for standard error, held while a round runs (Log is const: logging is not a change).
  mutable std::string pendingLog_;
  bool inRound_ = false;
  std::unique_ptr<TServerCompressor> compressor_;
  std::unique_ptr<TServerTlsContext> tls_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  // The self-pipe that Stop writes to and Run polls.
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  int nextClientNumber_ = 1;
  // Keyed by client number: iteration follows acceptance order.
  std::map<int, std::unique_ptr<TClientConnection>> clients_;
  std::map<uint16_t, THandler> handlers_;
  THandler defaultHandler_;
  TCloseHandler closeHandler_;
  struct TTimer {
    std::chrono::milliseconds Interval;
    std::function<void()> Tick;
    std::chrono::steady_clock::time_point Next;
  };
  std::vector<TTimer> timers_;
  struct TDeferred {
    int Client;
    std::chrono::steady_clock::time_point When;
    std::function<void(TClientConnection&)> Run;
  };
  std::vector<TDeferred> deferred_;
  // The client whose message is being handled: lines logged meanwhile are charged to it.
  TClientConnection* cause_ = nullptr;
  // Set by Retry while a message is handled.
  std::optional<std::chrono::steady_clock::time_point> retryAt_;
  // Buffers of encoded frames kept for the next messages: a message's frame takes no allocation.
  // More than one, since a close handler may send while another frame is being delivered.
  std::vector<std::vector<uint8_t>> spareFrames_;
  // Output queued since the total was last counted, with that total.
  size_t pendingOutput_ = 0;
  uint64_t nextExpansionOrder_ = 1;
  // What is left of this round's expansion budget (kRoundExpansion).
  size_t roundExpansion_ = 0;
  // The log budget of each address's connection lines, and the lines left out of it.
  struct TAddressLog {
    TRateBudget Budget;
    uint64_t LeftOut = 0;
  };
  std::map<std::string, TAddressLog> addressLogs_;
  // The budget of every address's connection lines together, and the lines left out of it.
  TAddressLog allAddressesLog_;
  // Work posted by other threads (Post), guarded by postedMutex_.
  std::mutex postedMutex_;
  std::vector<std::function<void()>> posted_;
  // The decoding thread: takes the messages out of large expanded envelopes, one at a time, and
  // posts each back. Started at its first message; joined (its waiting messages dropped) when the
  // server goes.
  class TDecoder {
   public:
    explicit TDecoder(TListServer& server);
    ~TDecoder();
    TDecoder(const TDecoder&) = delete;
    TDecoder& operator=(const TDecoder&) = delete;
    void Decode(int client, std::unique_ptr<TEnvelopeExpansion> expansion);

   private:
    struct TJob {
      int Client = 0;
      std::unique_ptr<TEnvelopeExpansion> Expansion;
    };
    void Run();
    TListServer& server_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<TJob> jobs_;
    bool stopping_ = false;
    std::thread thread_;
  };
  // Last: it goes first, before anything its posts may touch.
  TDecoder decoder_{*this};
  // Set from any thread or signal handler, read by the server's thread. Lock-free, so they are
  // safe in a signal handler.
  std::atomic<bool> stopRequested_{false};
  std::atomic<bool> dropRequested_{false};
  std::atomic<bool> muted_{false};
  static_assert(std::atomic<bool>::is_always_lock_free);
  // The muting state last logged.
  bool mutedLogged_ = false;
};
