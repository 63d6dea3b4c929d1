#include "backoffice/BackOfficeClient.h"

#include <string>

#include "desktop/MainServices.h"
#include "framework/Exceptions.h"

TBrokerAppClient& RequireClient() {
  TMainServices* services = MainServices();
  TBrokerAppClient* client = services != nullptr ? services->Client() : nullptr;
  if (client == nullptr) throw Exception("No connection to the server");
  return *client;
}

void LogLine(std::string_view line) {
  if (TMainServices* services = MainServices()) services->Log(std::string(line));
}
