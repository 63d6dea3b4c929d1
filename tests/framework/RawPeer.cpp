/*
 * Serves one TCP connection at a time from a background thread: Run polls the listener and the
 * current connection, gathers incoming bytes under mutex_ and signals changed_ after each change.
 * The Wait methods sleep on changed_ until their condition holds or time runs out, while Send and
 * CloseClient act on the current descriptor from the caller's thread. A newly accepted connection
 * replaces the old one and empties what was gathered. The destructor joins the thread before it
 * closes the descriptors that thread uses.
 */
#include "tests/framework/RawPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace {

int Listen(uint16_t port, uint16_t* actual) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
    close(fd);
    throw std::runtime_error("TRawPeer: cannot listen");
  }
  // With port 0 the kernel picks the number, so it has to be read back from the bound socket.
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  *actual = ntohs(address.sin_port);
  return fd;
}

}  // namespace

TRawPeer::TRawPeer(uint16_t port) {
  // Listening begins before the thread does, so a client may connect as soon as the constructor
  // returns; the kernel queues it until Run accepts.
  listener_ = Listen(port, &port_);
  thread_ = std::thread([this] { Run(); });
}

TRawPeer::~TRawPeer() {
  stopping_ = true;
  thread_.join();
  close(listener_);
  if (client_ >= 0) close(client_);
}

uint16_t TRawPeer::FreePort() {
  uint16_t port = 0;
  close(Listen(0, &port));
  return port;
}

void TRawPeer::Run() {
  while (!stopping_) {
    // poll skips a negative descriptor, so -1 leaves the second slot idle while there is no open
    // connection.
    pollfd fds[2] = {{listener_, POLLIN, 0}, {-1, POLLIN, 0}};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!clientClosed_) fds[1].fd = client_;
    }
    // The 10 ms limit bounds how long the destructor waits for stopping_ to be noticed.
    if (poll(fds, 2, 10) <= 0) continue;
    // The polled connection first: taking a new one closes it, and its descriptor's number may
    // then belong to the new connection or to nothing. A slow thread sees a first connection's
    // end and a second connection's arrival in the same poll.
    if (fds[1].fd >= 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      uint8_t buffer[65536];
      const ssize_t n = recv(fds[1].fd, buffer, sizeof buffer, 0);
      std::lock_guard<std::mutex> lock(mutex_);
      if (n > 0) {
        received_.insert(received_.end(), buffer, buffer + n);
      } else {
        clientClosed_ = true;
      }
      changed_.notify_all();
    }
    if (fds[0].revents & POLLIN) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd >= 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (client_ >= 0) close(client_);
        client_ = fd;
        received_.clear();
        clientClosed_ = false;
        ++accepted_;
        changed_.notify_all();
      }
    }
  }
}

std::vector<uint8_t> TRawPeer::WaitForBytes(size_t size, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  // A time-out is not an error here: the caller gets whatever has arrived, which may be shorter
  // than size.
  changed_.wait_for(lock, timeout, [&] { return received_.size() >= size; });
  return received_;
}

bool TRawPeer::WaitForClose(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return clientClosed_; });
}

bool TRawPeer::WaitForAccepted(int count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return accepted_.load() >= count; });
}

void TRawPeer::Send(const std::vector<uint8_t>& bytes) {
  int fd;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    fd = client_;
  }
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

void TRawPeer::CloseClient() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (client_ >= 0) shutdown(client_, SHUT_RDWR);
}
