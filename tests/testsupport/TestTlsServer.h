#pragma once

// The server side of TLS tests, made with OpenSSL directly so that it shares no code with the
// client under test.
//
// TTlsServerSession runs over memory BIOs on the test's own thread: the test moves ciphertext
// between it and the client. The loopback servers listen on 127.0.0.1 and serve one connection on
// their own thread: TTlsEchoServer echoes every byte back, asking the client for a key update
// every few reads so that the client must answer while its sender is writing; TTlsBulkServer
// sends a burst while it takes one, reading only between its own blocking writes (a peer that
// never expects its client to stop reading), over small socket buffers.

#include <openssl/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/testsupport/TestCa.h"

struct TTlsServerOptions {
  int maxVersion = 0;           // 0: OpenSSL's highest
  bool insecureLegacy = false;  // security level 0, so that old versions can be offered
};

class TTlsServerSession {
 public:
  explicit TTlsServerSession(const TTestCert& cert, TTlsServerOptions options = {});
  ~TTlsServerSession();
  TTlsServerSession(const TTlsServerSession&) = delete;
  TTlsServerSession& operator=(const TTlsServerSession&) = delete;

  // Ciphertext from the client: advances the handshake and collects plaintext.
  void Feed(const std::vector<uint8_t>& ciphertext);
  // Encrypts plaintext for the client (once the handshake is done).
  void Write(const std::string& plaintext);
  // Asks the client for a new handshake (TLS 1.2 and older); the request leaves with TakeOutput.
  void RequestRenegotiation();
  // Sends close_notify.
  void Close();
  // Ciphertext for the client, taken.
  std::vector<uint8_t> TakeOutput();

  bool HandshakeDone() const { return done_; }
  bool Failed() const { return failed_; }
  const std::string& Received() const { return received_; }
  // The server name the client sent (SNI), empty when none.
  std::string ServerName() const;

 private:
  void Advance();

  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  BIO* in_ = nullptr;
  BIO* out_ = nullptr;
  bool done_ = false;
  bool failed_ = false;
  std::string received_;
};

// Listens on 127.0.0.1, accepts one connection on its own thread and, once the handshake is
// done, runs serve on it. Destruction ends a serve that is blocked on the socket.
class TTlsLoopbackServer {
 public:
  // socketBuffer, when not 0, is the connection's send and receive buffer size (the kernel
  // doubles it), so that a test fills them with little data; segments are then a real network's
  // 1460 bytes, as against loopback's 64 KiB a buffer that small could close its window for good.
  TTlsLoopbackServer(const TTestCert& cert, int socketBuffer, std::function<void(SSL*)> serve);
  ~TTlsLoopbackServer();
  TTlsLoopbackServer(const TTlsLoopbackServer&) = delete;
  TTlsLoopbackServer& operator=(const TTlsLoopbackServer&) = delete;

  uint16_t Port() const { return port_; }

 private:
  void Run();

  std::function<void(SSL*)> serve_;
  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  std::atomic<int> connection_{-1};
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

class TTlsEchoServer {
 public:
  explicit TTlsEchoServer(const TTestCert& cert);

  uint16_t Port() const { return server_.Port(); }
  // Key updates the server asked for.
  int KeyUpdates() const { return keyUpdates_.load(); }

 private:
  void Serve(SSL* ssl);

  std::atomic<int> keyUpdates_{0};
  TTlsLoopbackServer server_;  // last: its thread ends before the count goes
};

// The byte at offset of a TTlsBulkServer burst, either way.
inline uint8_t BulkByte(uint64_t offset) { return static_cast<uint8_t>(offset % 251); }

class TTlsBulkServer {
 public:
  // Sends size bytes of BulkByte and takes size bytes, checking them against the same pattern.
  TTlsBulkServer(const TTestCert& cert, size_t size);

  uint16_t Port() const { return server_.Port(); }
  size_t Sent() const { return sent_.load(); }
  size_t Received() const { return received_.load(); }
  // A received byte broke the pattern.
  bool Mismatch() const { return mismatch_.load(); }

  // The connection's send and receive buffers, doubled by the kernel: full after a few records.
  static constexpr int kSocketBuffer = 32 << 10;

 private:
  void Serve(SSL* ssl);

  const size_t size_;
  std::atomic<size_t> sent_{0};
  std::atomic<size_t> received_{0};
  std::atomic<bool> mismatch_{false};
  TTlsLoopbackServer server_;  // last: its thread ends before the counts go
};
