#pragma once

// The lookup stand-in for a test: it serves the test's rows on a loopback port, and the client's
// Config.Ini (in a folder of the test's own) names that port, as scripts/run sets it up. The
// configuration is read again when it is made and when it goes. GUI thread only.

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "tests/testsupport/LookupServerProcess.h"
#include "tests/testsupport/ScopedEnv.h"

class TLookupStandIn {
 public:
  explicit TLookupStandIn(const std::vector<TLookupRow>& rows);
  ~TLookupStandIn();
  TLookupStandIn(const TLookupStandIn&) = delete;
  TLookupStandIn& operator=(const TLookupStandIn&) = delete;

  TLookupServerProcess& Server() { return *server_; }
  // Writes Config.Ini with BloombergPort=port (as text, so a test can write a bad one).
  void WritePort(const std::string& port);

 private:
  QTemporaryDir home_;
  TScopedEnv env_;
  std::unique_ptr<TLookupServerProcess> server_;
};
