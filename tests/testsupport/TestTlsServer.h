#pragma once

// The server side of TLS tests, made with OpenSSL directly so that it shares no code with the
// client under test.
//
// TTlsServerSession runs over memory BIOs on the test's own thread: the test moves ciphertext
// between it and the client. TTlsEchoServer listens on 127.0.0.1, accepts one connection on its
// own thread and echoes every byte back, asking the client for a key update every few reads so
// that the client must answer on its reader thread while its sender is writing.

#include <openssl/types.h>

#include <atomic>
#include <cstdint>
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

class TTlsEchoServer {
 public:
  explicit TTlsEchoServer(const TTestCert& cert);
  ~TTlsEchoServer();
  TTlsEchoServer(const TTlsEchoServer&) = delete;
  TTlsEchoServer& operator=(const TTlsEchoServer&) = delete;

  uint16_t Port() const { return port_; }
  // Key updates the server asked for.
  int KeyUpdates() const { return keyUpdates_.load(); }

 private:
  void Run();

  SSL_CTX* ctx_ = nullptr;
  int listener_ = -1;
  std::atomic<int> connection_{-1};
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> keyUpdates_{0};
  std::thread thread_;
};
