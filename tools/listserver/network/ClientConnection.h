#pragma once

// One accepted client of the list server: its non-blocking socket, its TLS session when the
// server is secured, the frame it is part-way through sending, the bytes waiting to go to it,
// and its session as the protocol's handlers see it.
//
// TListServer owns every connection and closes and frees it; handlers borrow a connection for
// one dispatch. Anything that outlives the dispatch keeps the client's Number or SessionId and
// looks the connection up again (TListServer::FindClient, FindSession), since the client may be
// gone by then. Server thread only.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/listserver/data/ClientSession.h"
#include "tools/listserver/data/ListKey.h"
#include "tools/listserver/network/ServerFrames.h"
#include "tools/listserver/network/ServerTls.h"

// The address part of "address:port" (an IPv6 address keeps its colons).
std::string PeerAddress(const std::string& peer);

// What a client may spend of something the server shares (bytes of log, bytes expanded): it
// refills at a rate up to a burst, so a client may use the burst at once and the rate for good.
class TRateBudget {
 public:
  using TClock = std::chrono::steady_clock;
  TRateBudget() = default;
  // rate per second; burst at most (and at first).
  TRateBudget(double rate, double burst) : rate_(rate), burst_(burst), available_(burst) {}
  // What may be spent at now. A reading earlier than the last (a coarser clock's) adds nothing
  // and keeps the last, so no time is counted twice.
  double Available(TClock::time_point now) {
    if (last_ != TClock::time_point{} && now > last_) {
      available_ =
          std::min(burst_, available_ + rate_ * std::chrono::duration<double>(now - last_).count());
    }
    last_ = std::max(last_, now);
    return available_;
  }
  void Spend(double amount) { available_ -= amount; }
  // When amount (at most the burst) may be spent, counted from now.
  TClock::time_point When(double amount, TClock::time_point now) {
    const double missing = std::min(amount, burst_) - Available(now);
    if (missing <= 0 || rate_ <= 0) return now;
    return now +
           std::chrono::ceil<TClock::duration>(std::chrono::duration<double>(missing / rate_));
  }

 private:
  double rate_ = 0;
  double burst_ = 0;
  double available_ = 0;
  TClock::time_point last_{};
};

// The kinds of log line a client repeats (TListServer::LogRepeatable) and how often each came
// again after its first line; at most kMaxRepeatKinds kinds, later ones counted together.
struct TRepeatedLines {
  std::map<std::string, uint64_t> Counts;
  uint64_t OtherKinds = 0;
};

class TClientConnection {
 public:
  // Takes ownership of the connected socket fd. tls is null for a plain server.
  TClientConnection(int number, int fd, std::string peer, SSL_CTX* tls, uint32_t maxFrameLength);
  ~TClientConnection();
  TClientConnection(const TClientConnection&) = delete;
  TClientConnection& operator=(const TClientConnection&) = delete;

  // 1, 2, ... in the order the server accepted them; names the client in the log.
  int Number() const { return number_; }
  // "address:port" of the peer.
  const std::string& Peer() const { return peer_; }
  bool IsOpen() const { return open_; }

  TClientSession Session;
  // Written by TListServer's log only.
  TRepeatedLines Repeats;
  // The bytes of log this client's messages may still add, and the lines left out for want of
  // them since the last line written.
  TRateBudget LogBudget;
  uint64_t LinesLeftOut = 0;

  // --- Work read from the peer and not done yet; TListServer's loop does it in turns. ---
  // An envelope part-way expanded, the order it started in among the clients' expansions, and
  // the bytes this client may still have expanded.
  std::unique_ptr<TEnvelopeExpansion> Expansion;
  uint64_t ExpansionOrder = 0;
  TRateBudget ExpansionBudget;
  // A message whose handler asked for it again later (TListServer::Retry).
  std::unique_ptr<TReceivedMessage> Retried;
  // Set once the peer has shut its side: work that would wait is dropped, not done.
  bool PeerGone = false;
  // A received frame waits for a round with room for its decoding.
  bool InputWaiting = false;
  // The expanded bytes of this client's envelope while the decoding thread takes its message
  // out; 0 when none is.
  size_t DecodingBytes = 0;
  // No message of this client is handled before this moment.
  std::chrono::steady_clock::time_point HeldUntil{};
  // True while the client has work waiting: nothing more is read from it until it is done.
  bool IsBusy(std::chrono::steady_clock::time_point now) const {
    return Expansion != nullptr || Retried != nullptr || DecodingBytes > 0 || HeldUntil > now;
  }

  // --- For TListServer's loop. ---
  int Fd() const { return fd_; }

  // Reads what the socket has (one bounded chunk) into the frame reader. Returns false when the
  // peer has closed the connection. Raises Exception for a socket or TLS failure.
  bool Receive();
  // The next complete frame; raises EFrameError for a bad Length.
  bool NextFrame(TRawFrame& frame) { return reader_.Next(frame); }
  // The largest Length the next frames may carry.
  void SetMaxFrameLength(uint32_t maxFrameLength) { reader_.SetMaxFrameLength(maxFrameLength); }
  // The Length of the frame that comes next, 0 while it is not known.
  size_t NextFrameLength() const { return reader_.NextLength(); }
  // Bytes received and not yet taken as frames.
  size_t BufferedInput() const { return reader_.Buffered(); }

  // While the client is not logged on, the moment by which it must be; time_point::max() while
  // it is logged on.
  std::chrono::steady_clock::time_point LogonDeadline =
      std::chrono::steady_clock::time_point::max();

  // Queues a complete frame for the peer (encrypted when secured).
  void Queue(const std::vector<uint8_t>& bytes);
  // Writes what the socket takes now. Raises Exception for a socket failure.
  void Flush();
  // Bytes accepted for this client and not yet written to its socket.
  size_t PendingOutput() const;
  // The memory this client's output takes: its buffer whole (the part already written and the
  // room to grow included) and what TLS holds for it. What the output caps count.
  size_t HeldOutput() const;
  bool WantsWrite() const { return out_.size() > outStart_; }

  // Marks the connection closed: a TLS close alert is attempted, the socket is closed, and the
  // server frees the object after the current round.
  void Close();

 private:
  void TakeTlsOutput();
  // Makes room for more bytes of output.
  void Reserve(size_t more);

  const int number_;
  int fd_;
  const std::string peer_;
  bool open_ = true;
  std::unique_ptr<TServerTlsSession> tls_;
  TServerFrameReader reader_;
  // Bytes for the socket; the first outStart_ of them are written already.
  std::vector<uint8_t> out_;
  size_t outStart_ = 0;
};

// "client N: ", the start of every log line about one client.
inline std::string ClientPrefix(const TClientConnection& client) {
  return "client " + std::to_string(client.Number()) + ": ";
}
