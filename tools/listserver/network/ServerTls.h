#pragma once

// TLS for the list server, through OpenSSL memory BIOs: the server's loop moves bytes between the
// socket and the session, so a secured client is read, written and bounded exactly like a plain
// one. TServerTlsContext holds the certificate and key (TLS 1.2 at least); TServerTlsSession is
// one client's session. Both belong to the server's single thread.

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/errors/Exceptions.h"

class TServerTlsContext {
 public:
  // Loads the PEM certificate chain and its private key. Raises Exception with OpenSSL's reason
  // when either does not load or they do not match.
  TServerTlsContext(const std::string& certFile, const std::string& keyFile);
  ~TServerTlsContext();
  TServerTlsContext(const TServerTlsContext&) = delete;
  TServerTlsContext& operator=(const TServerTlsContext&) = delete;

  SSL_CTX* Get() const { return context_; }

 private:
  SSL_CTX* context_ = nullptr;
};

class TServerTlsSession {
 public:
  explicit TServerTlsSession(SSL_CTX* context);
  ~TServerTlsSession();
  TServerTlsSession(const TServerTlsSession&) = delete;
  TServerTlsSession& operator=(const TServerTlsSession&) = delete;

  // Takes bytes received from the socket and appends the plaintext they complete to plain.
  // Returns false once the peer has closed its side of TLS. Raises Exception with OpenSSL's
  // reason for a failed handshake or a damaged record.
  bool Receive(const uint8_t* data, size_t size, std::vector<uint8_t>& plain);

  // Encrypts plaintext for the peer. Before the handshake completes it is held, and encrypted
  // once the handshake is done.
  void Send(const uint8_t* data, size_t size);

  // Appends the encrypted bytes waiting for the socket to out.
  void TakeOutput(std::vector<uint8_t>& out);

  // Plaintext held until the handshake completes.
  size_t HeldPlaintext() const { return held_.size(); }

  // Queues a close_notify alert for the peer (best effort).
  void Shutdown();

 private:
  void Encrypt(const uint8_t* data, size_t size);

  SSL* ssl_ = nullptr;
  BIO* fromPeer_ = nullptr;  // owned by ssl_
  BIO* toPeer_ = nullptr;    // owned by ssl_
  std::vector<uint8_t> held_;
};
