#pragma once

// A bare TCP peer on 127.0.0.1 for socket tests: it accepts connections on its own thread,
// collects what each sends and writes whatever the test gives it. It shares no code with the
// client's socket classes.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TRawPeer {
 public:
  // Listens on an ephemeral port (or the given one) of 127.0.0.1.
  explicit TRawPeer(uint16_t port = 0);
  ~TRawPeer();
  TRawPeer(const TRawPeer&) = delete;
  TRawPeer& operator=(const TRawPeer&) = delete;

  uint16_t Port() const { return port_; }
  int Accepted() const { return accepted_.load(); }
  // Waits until the newest connection has sent at least size bytes; its bytes so far.
  std::vector<uint8_t> WaitForBytes(size_t size, std::chrono::milliseconds timeout);
  // Waits until the newest connection was closed by the client.
  bool WaitForClose(std::chrono::milliseconds timeout);
  bool WaitForAccepted(int count, std::chrono::milliseconds timeout);
  // Writes to the newest connection.
  void Send(const std::vector<uint8_t>& bytes);
  // Closes the newest connection.
  void CloseClient();

  // A port on which nothing listens (bound, then released).
  static uint16_t FreePort();

 private:
  void Run();

  int listener_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> accepted_{0};
  std::thread thread_;

  std::mutex mutex_;  // guards everything below
  std::condition_variable changed_;
  int client_ = -1;
  std::vector<uint8_t> received_;
  bool clientClosed_ = false;
};
