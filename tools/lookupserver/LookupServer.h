#pragma once

// TLookupServer: the loopback stand-in for the market-data lookup server. It listens on one TCP
// port and serves each connection one request of the lookup protocol (platform/LookupProtocol.h)
// from its data (TLookupData): it reads the request up to its END line, writes the answer and
// closes. One thread, one poll() loop; every socket non-blocking, so a silent client holds up
// nobody. Each request leaves one line in the log (standard error): the peer, the identifiers
// asked for and how it was answered.
//
// Muted (SIGUSR1 in the program), the server reads requests and answers none, keeping their
// connections open: a silent server for the client's time-out.
//
// Threads: Listen and Run on the server's thread; Stop and ToggleMute from any thread or a
// signal handler.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/lookupserver/LookupData.h"

// Connections served at once; a new one beyond them is closed at once.
inline constexpr size_t kMaxLookupClients = 64;

class TLookupServer {
 public:
  TLookupServer(TLookupData data, std::string host, uint16_t port);
  ~TLookupServer();
  TLookupServer(const TLookupServer&) = delete;
  TLookupServer& operator=(const TLookupServer&) = delete;

  // Binds and listens; raises ELookupDataError with the reason when it cannot.
  void Listen();
  // The port listened on (the ephemeral one when 0 was asked for).
  uint16_t Port() const { return port_; }
  // Serves until Stop.
  void Run();
  void Stop() { stop_ = true; }
  void ToggleMute() { mute_ = !mute_; }

 private:
  struct TClient {
    int fd = -1;
    std::string peer;
    std::string input;
    std::string output;
    bool answered = false;
  };
  void Accept();
  // Reads what is there; false when the connection is done with.
  bool Read(TClient& client);
  bool Write(TClient& client);
  void Answer(TClient& client);
  void Log(const std::string& line);

  TLookupData data_;
  std::string host_;
  uint16_t port_;
  int listenFd_ = -1;
  std::vector<TClient> clients_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> mute_{false};
};
