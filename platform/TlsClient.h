#pragma once

// TSSLClient: the TLS client engine of one connection, over OpenSSL memory BIOs. It never
// touches a socket: ciphertext comes in through DataAvailable and leaves through OnSend;
// plaintext goes in through SendData and comes out through OnData. The peer is always verified:
// its chain against the system trust store (SSL_CERT_FILE and SSL_CERT_DIR are honoured) or
// against a CA file set for tests, and the host given to Open against the certificate (a name
// is also sent as SNI; an IP literal is checked as an address and sends no SNI). TLS 1.2 at
// least; renegotiation is refused.
//
// Threads: any thread may call the operations, also at the same time (the reader feeds
// DataAvailable while the sender calls SendData); one mutex serialises the OpenSSL calls.
// Events are never raised while that mutex is held, so a handler may call back into the engine.
// Ciphertext leaves through OnSend in the order it was produced, one OnSend at a time: a thread
// that finds another thread already writing leaves its bytes to that thread, and SendData then
// waits until they are written, so its bytes are on their way when it returns.
//
// The reader reads and the sender writes. While the handshake runs, Open and DataAvailable write
// its flights themselves (nothing else is under way, and the peer waits for them); once it has
// finished, DataAvailable never writes. A reader that wrote would stop reading while the socket
// is full, and a peer that stops reading while its own writes block would then wait for us as
// we wait for it. What reading produces for the peer from then on (the refusal of a
// renegotiation), and plaintext queued before the handshake finished, waits for the writing
// thread: OnSendPending tells the owner, whose writing thread calls SendPending. Only an engine
// that fails writes its alert from the failing thread, before OnError, unless another thread is
// writing.
//
// DataAvailable is fed by one thread at a time (byte order matters); OnOpenConnection, OnData,
// OnSendPending and OnError are raised on the thread that fed the bytes.
//
// Set the events and SetCAFile before Open; they are not changed afterwards. The engine is
// destroyed only when no thread is inside it.

#include <openssl/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ConnectFailure.h"

// The kind of a failed handshake: from the certificate verification's result when it failed
// (an X509_V_ERR_* code: a name or address mismatch, else an untrusted certificate), otherwise
// from the TLS library's reason codes (SSL_R_*) of the failure: a version refused either way is
// kProtocolVersion, anything else kOther.
TConnectFailureKind TlsFailureKind(long verifyResult, const std::vector<int>& sslReasons);

class TSSLClient {
 public:
  // Plaintext queued by SendData while the handshake runs, at most. Beyond it the engine fails
  // rather than grow without bound.
  static constexpr size_t kMaxPendingPlaintext = 4u << 20;
  // Ciphertext that may wait in the engine for the rest of a record, at most. A well-formed
  // record is at most 16 KiB plus overhead, so only a broken engine state can exceed it.
  static constexpr size_t kMaxBufferedCiphertext = 64u << 10;
  // Plaintext encrypted per step of SendData (one hold of the mutex, one write to the socket):
  // several full records, so a large frame costs a few writes instead of one per record, while
  // the reader, which decrypts under the same mutex, never waits long for a step to end.
  static constexpr size_t kSendStep = 64u << 10;

  using TBytesEvent = std::function<void(const uint8_t* data, size_t size)>;
  // Answers whether the bytes were written.
  using TSendEvent = std::function<bool(const uint8_t* data, size_t size)>;

  // Ciphertext to write to the socket, in order. False when the socket did not take it (the
  // connection is lost): the engine fails at once, encrypts nothing more and hands nothing more to
  // OnSend, and SendData answers false. No OnError follows; the handler knows already.
  TSendEvent OnSend;
  // Plaintext received, in order.
  TBytesEvent OnData;
  // The handshake finished and the peer was verified; raised once, before any OnData.
  std::function<void()> OnOpenConnection;
  // Bytes for the peer wait for the writing thread (see above); it should call SendPending. A
  // single-threaded owner may call SendPending from the handler.
  std::function<void()> OnSendPending;
  // The engine failed (handshake, verification, a bad record, the peer's close, a limit) with
  // OpenSSL's reason; raised once, after any alert has left through OnSend. The connection is
  // finished: the engine takes no more bytes and the owner closes the socket.
  std::function<void(const std::string& reason)> OnError;

  TSSLClient();
  ~TSSLClient();
  TSSLClient(const TSSLClient&) = delete;
  TSSLClient& operator=(const TSSLClient&) = delete;

  // Trust only the CA certificates in this PEM file instead of the system store (tests).
  void SetCAFile(std::string path);

  // Starts the client handshake for host (a DNS name or an IPv4/IPv6 literal); the first
  // handshake bytes leave through OnSend. Called once.
  void Open(const std::string& host);

  // Feeds ciphertext received from the socket. Returns the bytes taken: all of them while the
  // engine works, fewer once it has failed (0 after that, and before Open), so a caller's loop
  // that repeats while bytes are left always ends.
  size_t DataAvailable(const uint8_t* data, size_t size);

  // Encrypts plaintext; before the handshake has finished it is queued and leaves after it, in
  // order. False when the engine has failed (the bytes are dropped).
  bool SendData(const uint8_t* data, size_t size);

  // Encrypts the plaintext queued before the handshake finished and writes whatever waits, on this
  // thread, as SendData does. False when the engine has failed.
  bool SendPending();

  // The handshake finished and the engine has not failed.
  bool IsOpen() const;
  // Once the engine has failed: the kind of its failure (TlsFailureKind for a failed handshake,
  // kOther for every other failure). kOther before.
  TConnectFailureKind FailureKind() const;
  // The engine ended because the peer closed the connection in order (its close_notify): no
  // fault of TLS, the peer has simply gone.
  bool ClosedByPeer() const;

 private:
  enum class TState { kIdle, kHandshaking, kOpen, kFailed };

  // What one step produced, raised after the mutex is released.
  struct TEvents {
    bool opened = false;
    // Plaintext read, at the start of readBuffer_.
    size_t plaintextSize = 0;
    bool sendPending = false;
    bool failed = false;
    std::string reason;
  };

  // Adds plaintext (at most kSlice bytes) to pending_ and encrypts pending_ once open, or fails;
  // then writes, as SendData and SendPending do. Takes mutex_ itself.
  bool Send(const uint8_t* data, size_t size);

  // All under mutex_.
  void Fail(TEvents& events, const std::string& reason,
            TConnectFailureKind kind = TConnectFailureKind::kOther);
  void Advance(TEvents& events);
  // Encrypts up to size bytes in records; answers how many OpenSSL took (all unless it wants
  // more input first, or failed).
  size_t WriteRecords(TEvents& events, const uint8_t* data, size_t size);
  void WritePending(TEvents& events);
  void ReadAvailable(TEvents& events);
  void CollectCiphertext();

  // Hands every ciphertext chunk up to chunk number upTo to OnSend on this thread, or leaves
  // them to the thread that is writing already and, with wait, waits until it has. Takes
  // mutex_ itself.
  void Flush(uint64_t upTo, bool wait);
  void Raise(TEvents& events);

  std::string caFile_;
  // Plaintext of the step being fed: filled under mutex_ and handed to OnData after it, both by
  // the one thread that feeds DataAvailable (or runs Open); no other thread touches it. Kept from
  // step to step.
  std::vector<uint8_t> readBuffer_;

  mutable std::mutex mutex_;  // guards everything below
  TState state_ = TState::kIdle;
  TConnectFailureKind failureKind_ = TConnectFailureKind::kOther;
  bool closedByPeer_ = false;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  BIO* inbound_ = nullptr;                       // owned by ssl_: ciphertext from the peer
  BIO* outbound_ = nullptr;                      // owned by ssl_: ciphertext for the peer
  std::vector<uint8_t> pending_;                 // plaintext not yet given to OpenSSL
  std::deque<std::vector<uint8_t>> ciphertext_;  // chunks not yet handed to OnSend
  std::vector<std::vector<uint8_t>> spareChunks_;  // written chunks kept for reuse
  uint64_t producedChunks_ = 0;                  // chunks ever put into ciphertext_
  uint64_t sentChunks_ = 0;                      // chunks ever handed to OnSend
  bool flushing_ = false;                        // a thread is calling OnSend
  std::thread::id flusher_;
  std::condition_variable flushed_;  // signalled when sentChunks_ or flushing_ changes
};
