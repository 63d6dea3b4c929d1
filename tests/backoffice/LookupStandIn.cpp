/*
 * Serves the test's rows from a file in a temporary folder and points the client's configuration
 * at that server. The environment is set and the server started before WritePort, which needs both
 * the folder and the port.
 */
#include "tests/backoffice/LookupStandIn.h"

#include <filesystem>
#include <fstream>

#include "framework/logging/ConfigParams.h"

TLookupStandIn::TLookupStandIn(const std::vector<TLookupRow>& rows) {
  const std::string home = home_.path().toStdString();
  env_.Set("XDG_CONFIG_HOME", home);
  WriteLookupData(home + "/lookup.tsv", rows);
  server_ = std::make_unique<TLookupServerProcess>(home + "/lookup.tsv");
  WritePort(std::to_string(server_->Port()));
}

TLookupStandIn::~TLookupStandIn() {
  server_.reset();
  ResetConfigParams();
}

void TLookupStandIn::WritePort(const std::string& port) {
  const std::string folder = home_.path().toStdString() + "/vantric";
  std::filesystem::create_directories(folder);
  // The temporary stream closes with this statement, so the file is complete before the reset.
  std::ofstream(folder + "/Config.Ini") << "[LocalServerInfo]\nBloombergPort=" << port << "\n";
  ResetConfigParams();
}
