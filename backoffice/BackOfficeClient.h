#pragma once

// How the back office's windows reach the one broker client and the main window's log, both
// through MainServices(). GUI thread only; look the client up again after anything that runs
// the event loop.

#include <string_view>

class TBrokerAppClient;

// The broker client; raises Exception "No connection to the server" before it exists.
TBrokerAppClient& RequireClient();
// Writes line to the main window's log; nothing without a main window.
void LogLine(std::string_view line);
