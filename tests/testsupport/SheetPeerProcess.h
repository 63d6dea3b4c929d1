#pragma once

// TSheetPeerProcess: the built stand-in spreadsheet (tools/sheetpeer) serving a folder of TSV
// sheets for a test, started and ended as the list server is (TListServerProcess). Its socket
// lies in the link-service folder of the test's environment, so a test points XDG_RUNTIME_DIR at
// a folder of its own first. One thread uses an object.

#include <string>

#include "tests/testsupport/ListServerProcess.h"

class TSheetPeerProcess : public TListServerProcess {
 public:
  // pollMs: how often the sheets' files are checked for changes.
  explicit TSheetPeerProcess(const std::string& folder, const std::string& service = "excel",
                             int pollMs = 20);
  // The socket it listens on.
  const std::string& SocketPath() const { return Announced(); }
  static std::string ExecutablePath();
};
