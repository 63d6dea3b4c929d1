#pragma once

// What the list server's benchmarks share: a blocking loopback connection that sends raw bytes
// and reads whole frames, and the server's peak memory.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "framework/transport/Frame.h"

namespace listserver_load {

using TBytes = std::vector<uint8_t>;
constexpr size_t kMiB = 1 << 20;

// A blocking loopback connection whose every wait ends after 10 s.
class TConnection {
 public:
  explicit TConnection(uint16_t port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval timeout{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      throw Exception(std::string("connect failed: ") + std::strerror(errno));
    }
  }
  ~TConnection() { ::close(fd_); }
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  // False once the server refuses the bytes (it closed the connection).
  bool Send(const uint8_t* data, size_t size) {
    while (size > 0) {
      const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  bool Send(const TBytes& bytes) { return Send(bytes.data(), bytes.size()); }
  // True when the server ends the connection within the time-out; what arrives first is dropped.
  bool WaitClosed() {
    uint8_t buffer[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
      if (n < 0) return false;
    }
  }
  // Whether one whole frame arrived within the time-out.
  bool ReadFrame() { return ReadFrameId() >= 0; }
  // The message id of the next whole frame, or -1 when none arrived within the time-out.
  int ReadFrameId() {
    uint8_t header[4];
    if (!Read(header, sizeof header)) return -1;
    const uint32_t length = header[0] | header[1] << 8 | header[2] << 16 | header[3] << 24;
    if (length < 2) return -1;
    std::vector<uint8_t> rest(length);
    if (!Read(rest.data(), rest.size())) return -1;
    return rest[0] | rest[1] << 8;
  }
  int Fd() const { return fd_; }

 private:
  bool Read(uint8_t* data, size_t size) {
    while (size > 0) {
      const ssize_t n = ::recv(fd_, data, size, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }

  int fd_ = -1;
};

// The server's peak resident memory in bytes, from /proc.
inline size_t PeakMemory(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  }
  return 0;
}

inline void PutU32(TBytes& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace listserver_load
