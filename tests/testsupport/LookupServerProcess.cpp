#include "tests/testsupport/LookupServerProcess.h"

#include <fstream>

#include "framework/errors/Exceptions.h"

std::string TLookupServerProcess::ExecutablePath() { return VANTRIC_LOOKUPSERVER_PATH; }

TLookupServerProcess::TLookupServerProcess(const std::string& dataFile)
    : TListServerProcess(ExecutablePath(), {"--data", dataFile, "--port", "0"}, kStartTimeout) {}

void WriteLookupData(const std::string& path, const std::vector<TLookupRow>& rows) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const TLookupRow& row : rows) {
    // Fields are written unescaped, so none may hold a tab or a line end.
    out << row.Identifier << '\t' << row.Key << '\t' << row.Value << '\n';
  }
  if (!out) throw Exception("cannot write " + path);
}
