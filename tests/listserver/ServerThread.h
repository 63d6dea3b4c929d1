#pragma once

// TServerThread: a TListServer in the test process, on its own thread, with handlers, services
// and limits of the test's choosing; its log is kept for the test. Handlers are set before
// Start, so the thread's start orders them before any use.

#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "tools/listserver/network/ListServer.h"

class TServerThread {
 public:
  explicit TServerThread(TListServerOptions options = {})
      : server_(std::move(options), [this](std::string_view line) {
          std::lock_guard<std::mutex> lock(mutex_);
          log_.append(line).append("\n");
        }) {
    server_.Listen();
  }
  ~TServerThread() {
    server_.Stop();
    if (thread_.joinable()) thread_.join();
  }
  TServerThread(const TServerThread&) = delete;
  TServerThread& operator=(const TServerThread&) = delete;

  TListServer& Server() { return server_; }
  void Start() {
    thread_ = std::thread([this] { server_.Run(); });
  }
  std::string Log() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
  }

 private:
  // Guards log_.
  mutable std::mutex mutex_;
  std::string log_;
  TListServer server_;
  std::thread thread_;
};
