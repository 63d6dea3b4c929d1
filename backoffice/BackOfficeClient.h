#pragma once

// How the back office's windows reach the one broker client: through MainClient()
// (desktop/MainServices.h, which also holds the log call, LogToClient). GUI thread only; look the
// client up again after anything that runs the event loop.

class TBrokerAppClient;

// The broker client; raises Exception "No connection to the server" before it exists.
TBrokerAppClient& RequireClient();
