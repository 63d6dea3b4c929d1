#pragma once

// The list server's command line:
//   listserver --data <folder> --port <n> [--host <address>] [--domain <id>]
//              [--tls-cert <pem> --tls-key <pem>] [--echo]
// Parsing checks everything that can be checked before the server starts (the data folder
// exists, the port and the domain are numbers in range, TLS options come as a pair) and raises
// EUsageError with one line saying what is wrong; main prints it with the usage text and exits
// with 2.

#include <string>
#include <vector>

#include "framework/Exceptions.h"
#include "tools/listserver/ListServer.h"

class EUsageError : public Exception {
 public:
  using Exception::Exception;
};

// The usage text, several lines, ending with a line end.
extern const char* const kListServerUsage;

// args are the arguments after the program name.
TListServerOptions ParseCommandLine(const std::vector<std::string>& args);
