#pragma once

// The main window's services for window tests without a main window: a client of the test's
// choice (or none), no position store, and every logged line kept. Register it with
// SetMainServices for the test's length. GUI thread only.

#include <algorithm>
#include <string>
#include <vector>

#include "desktop/MainServices.h"

class TTestMainServices : public TMainServices {
 public:
  TTestMainServices() = default;
  explicit TTestMainServices(TBrokerAppClient* c) : client(c) {}

  TBrokerAppClient* client = nullptr;
  std::vector<std::string> lines;

  TBrokerAppClient* Client() override { return client; }
  QWidget* MainWindow() override { return nullptr; }
  void SetFormPos(QWidget&, const std::string&) override {}
  void SaveFormPos(QWidget&, const std::string&) override {}
  void Log(const std::string& text) override { lines.push_back(text); }
  uint32_t AccountIDFromUserID(uint32_t) override { return 0; }

  bool Logged(const std::string& line) const {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  bool LoggedStartingWith(const std::string& start) const {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& line) { return line.starts_with(start); });
  }
};
