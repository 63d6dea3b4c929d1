#pragma once

// TLookupServerProcess: the built lookup stand-in (tools/lookupserver) running as a child process
// for a test, started and stopped as TListServerProcess starts the list server: with
// "--data <file> --port 0" it announces its port; Signal(SIGUSR1) mutes it (requests read, none
// answered), Stop ends it. WriteLookupData writes a data file for it.

#include <string>
#include <vector>

#include "tests/testsupport/ListServerProcess.h"

class TLookupServerProcess : public TListServerProcess {
 public:
  // Serves dataFile on an ephemeral loopback port.
  explicit TLookupServerProcess(const std::string& dataFile);
  static std::string ExecutablePath();
};

// Writes rows (identifier, key, value) as the stand-in's TSV data file at path.
struct TLookupRow {
  std::string Identifier;
  std::string Key;
  std::string Value;
};
void WriteLookupData(const std::string& path, const std::vector<TLookupRow>& rows);
