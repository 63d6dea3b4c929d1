#pragma once

// What the list server's message handlers share: the check that its sender is logged on (the log
// prefix naming a client is the connection's, network/ClientConnection.h). A handler takes its
// message's object through MessageAs (framework/protocol/MessageIds.h), which raises for another
// class under the id, a faulty writer: the dispatcher then closes the client. Server thread only.

#include <cstdint>
#include <string>

#include "framework/errors/Exceptions.h"
#include "framework/protocol/MessageIds.h"
#include "framework/records/Serializable.h"
#include "tools/listserver/network/ClientConnection.h"
#include "tools/listserver/network/ListServer.h"

// True for a logged-on client; otherwise logs the message as dropped (once per kind).
inline bool RequireLogon(TListServer& server, TClientConnection& client, uint16_t msgId,
                         const TSerializable& object) {
  if (client.Session.IsLoggedOn) return true;
  server.LogRepeatable(client, "msg " + std::to_string(msgId) + " " + object.ClassName() +
                                   " dropped: not logged on");
  return false;
}
