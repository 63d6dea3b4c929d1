/*
 * Turns the folder, service name and poll interval into command-line arguments and passes them
 * with the executable's path to TListServerProcess.
 */
#include "tests/testsupport/SheetPeerProcess.h"

TSheetPeerProcess::TSheetPeerProcess(const std::string& folder, const std::string& service,
                                     int pollMs)
    : TListServerProcess(
          ExecutablePath(),
          {"--folder", folder, "--service", service, "--poll-ms", std::to_string(pollMs)},
          kStartTimeout, false) {}

std::string TSheetPeerProcess::ExecutablePath() { return VANTRIC_SHEETPEER_PATH; }
