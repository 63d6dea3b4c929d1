#pragma once

// TClientSession: what the protocol's handlers keep about a client between its messages, beneath
// the connection that carries it so that the data it reads (the users' digests) need not know of
// connections. Server thread only.

#include <cstdint>
#include <map>
#include <string>

#include "tools/listserver/data/ListKey.h"

// What the protocol's handlers keep about a client between its messages.
struct TClientSession {
  // 0 until a logon succeeds; then this connection's for good.
  uint32_t SessionId = 0;
  bool IsLoggedOn = false;
  uint32_t DLSUserId = 0;
  std::string UserName;
  // The lists this client subscribed to, each with the id of its latest subscription.
  std::map<TListKey, uint32_t> Subscriptions;
  // Logons refused on this connection.
  int RefusedLogons = 0;
};
