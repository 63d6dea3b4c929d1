#pragma once

// What the list server's message handlers share: the log prefix naming a client, the check that
// a message carries the class its id stands for, and the check that its sender is logged on.
// Server thread only.

#include <cstdint>
#include <string>

#include "framework/Exceptions.h"
#include "framework/Serializable.h"
#include "tools/listserver/ClientConnection.h"
#include "tools/listserver/ListServer.h"

// "client N: ", the start of every log line about one client.
inline std::string ClientPrefix(const TClientConnection& client) {
  return "client " + std::to_string(client.Number()) + ": ";
}

// The object of a message as the class its id carries. A client that sends another class under
// the id has a faulty writer: this raises, and the dispatcher closes the client.
template <class T>
T& Expect(uint16_t msgId, TSerializable& object) {
  T* typed = dynamic_cast<T*>(&object);
  if (typed == nullptr) {
    throw Exception("msg " + std::to_string(msgId) + " carries a " + object.ClassName() +
                    ", not a " + T::StaticClass().ClassName);
  }
  return *typed;
}

// True for a logged-on client; otherwise logs the message as dropped (once per kind).
inline bool RequireLogon(TListServer& server, TClientConnection& client, uint16_t msgId,
                         const TSerializable& object) {
  if (client.Session.IsLoggedOn) return true;
  server.LogRepeatable(client, "msg " + std::to_string(msgId) + " " + object.ClassName() +
                                   " dropped: not logged on");
  return false;
}
