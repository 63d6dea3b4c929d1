#pragma once

// The market-data lookup server as its callers see it: a connection that owns a list of
// securities (each an identifier and a market sector in, its attributes and a result list of
// fields out) and runs one request for all of them with a list of fields (a code in, a value
// text out). The result list of a security holds one field a requested field, in request order.
//
// The server lies outside this program. The default connection carries the request over the
// lookup protocol (platform/LookupProtocol.h) to a host and port; a test may install another
// factory. Ownership: the caller owns the connection; the connection owns its securities and
// their results; items handed out are borrowed from their list.
//
// Threads: a connection is used by one thread at a time. Request blocks until the answer is in,
// the time-out given at creation passes, or Cancel (callable from any thread) abandons it; it
// raises ELookupError with the reason, naming the host.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/LookupProtocol.h"

struct TLookupField {
  int32_t Code = 0;
  std::string Value;
};

class TLookupFieldList {
 public:
  void Add(TLookupField field) { fields_.push_back(std::move(field)); }
  // Raises ELookupError outside 0 to Count() - 1.
  const TLookupField& Item(int index) const;
  int Count() const { return static_cast<int>(fields_.size()); }

 private:
  std::vector<TLookupField> fields_;
};

class TLookupSecurity {
 public:
  std::string Identifier;
  // "Corp" or "Index".
  std::string MarketSector;
  // Filled by the request.
  std::string Attributes[kLookupAttributeCount];
  TLookupFieldList Results;
  const std::string& Attribute(TLookupAttribute attribute) const { return Attributes[attribute]; }
};

class TLookupSecurityList {
 public:
  TLookupSecurity& Add(std::unique_ptr<TLookupSecurity> security);
  // Raises ELookupError outside 0 to Count() - 1.
  TLookupSecurity& Item(int index) const;
  int Count() const { return static_cast<int>(securities_.size()); }

 private:
  std::vector<std::unique_ptr<TLookupSecurity>> securities_;
};

class TLookupConnection {
 public:
  virtual ~TLookupConnection() = default;
  TLookupSecurityList& Securities() { return securities_; }
  // Asks for fields of every security and fills their attributes and results.
  virtual void Request(const TLookupFieldList& fields) = 0;
  // Any thread: a running or later Request ends at once with an error.
  virtual void Cancel() = 0;

 protected:
  TLookupSecurityList securities_;
};

struct TLookupServerAddress {
  std::string Host;
  uint16_t Port = 0;
};
using TLookupConnectionFactory = std::function<std::unique_ptr<TLookupConnection>(
    const TLookupServerAddress& address, std::chrono::milliseconds timeout)>;

// A connection to the server at address through the installed factory.
std::unique_ptr<TLookupConnection> CreateLookupConnection(const TLookupServerAddress& address,
                                                          std::chrono::milliseconds timeout);
// Replaces the factory and returns the previous one; an empty function restores the default,
// the lookup protocol over TCP. GUI thread only, while no lookup runs.
TLookupConnectionFactory SetLookupConnectionFactory(TLookupConnectionFactory factory);
