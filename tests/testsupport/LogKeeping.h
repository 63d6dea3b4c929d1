#pragma once

// A client of the test's own kind whose diagnostic lines are kept rather than written, so that a
// test can ask what it said. Base is any client class with the virtual
// `void Log(const std::string&) const` (TClient and the clients built on it); its constructors
// are inherited. Not thread-safe: for clients that log on the test's thread.

#include <algorithm>
#include <string>
#include <vector>

template <class Base>
class TLogKeeping : public Base {
 public:
  using Base::Base;

  mutable std::vector<std::string> logLines;
  // Whether a kept line holds part.
  bool Logged(const std::string& part) const {
    return std::any_of(logLines.begin(), logLines.end(), [&](const std::string& line) {
      return line.find(part) != std::string::npos;
    });
  }

 protected:
  void Log(const std::string& text) const override { logLines.push_back(text); }
};
