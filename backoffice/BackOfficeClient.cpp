/*
 * Turns a missing client into an exception, so that callers need no null test.
 */
#include "backoffice/BackOfficeClient.h"

#include "desktop/MainServices.h"
#include "framework/errors/Exceptions.h"

TBrokerAppClient& RequireClient() {
  TBrokerAppClient* client = MainClient();
  if (client == nullptr) throw Exception("No connection to the server");
  return *client;
}
