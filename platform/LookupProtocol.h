#pragma once

// The market-data lookup protocol: one request and its answer over one TCP connection, shared by
// the client's lookup adapter (platform/MarketDataLookup.h) and the loopback stand-in
// (tools/lookupserver/). Text, one record a line ended by LF, the items of a line separated by
// TAB; the client connects, sends the request, and the server answers and closes.
//
// Request:
//   LOOKUP
//   FIELD <code>                      one a field, in request order (decimal 32-bit integer)
//   SECURITY <sector> <identifier>    one a security, in request order ("Corp", "Index")
//   END
// Answer, one of:
//   VALUES <identifier> <8 attributes> <one value a requested field>    one a security, in order
//   END
// or
//   ERROR <text>
// The attributes are, in order: name, issue date, first coupon date, maturity date, coupon,
// frequency, day-count basis, settlement date (dates as "mm/dd/yyyy"); any may be empty.
//
// Limits below keep a reader's memory bounded; a text that breaks the grammar or a limit raises
// ELookupProtocolError with one line saying what. Texts never hold TAB, CR or LF: the writers
// refuse them. Pure functions; any thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A line is a security's handful of short texts: far below this.
inline constexpr size_t kMaxLookupLine = 4096;
// The largest request (kMaxLookupSecurities lines) or answer a reader takes.
inline constexpr size_t kMaxLookupMessage = 512 * 1024;
// A request asks for one bond or one curve's fifteen tenors.
inline constexpr size_t kMaxLookupSecurities = 64;
inline constexpr size_t kMaxLookupFields = 64;

enum TLookupAttribute {
  kAttrName,
  kAttrIssueDate,
  kAttrFirstCouponDate,
  kAttrMaturityDate,
  kAttrCoupon,
  kAttrFrequency,
  kAttrDayCount,
  kAttrSettlementDate,
  kLookupAttributeCount
};
// "Name", "IssueDate", ... as the stand-in's data file spells them.
const char* LookupAttributeName(TLookupAttribute attribute);

// Every failure of a lookup: unreachable server, refused request, an answer that does not read.
class ELookupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};
class ELookupProtocolError : public ELookupError {
 public:
  using ELookupError::ELookupError;
};

struct TLookupRequestItem {
  std::string Sector;
  std::string Identifier;
};
struct TLookupRequest {
  std::vector<int32_t> Fields;
  std::vector<TLookupRequestItem> Securities;
};

struct TLookupValues {
  std::string Identifier;
  std::array<std::string, kLookupAttributeCount> Attributes;
  // One a requested field, in request order.
  std::vector<std::string> Fields;
};
struct TLookupAnswer {
  // Set: the server refused the request with this text.
  bool Failed = false;
  std::string Error;
  std::vector<TLookupValues> Securities;
};

std::string EncodeLookupRequest(const TLookupRequest& request);
// The whole request up to and including its END line; bytes after it are an error.
TLookupRequest DecodeLookupRequest(std::string_view text);
// Whether text holds a request's END line (or is beyond kMaxLookupMessage): a reader stops there.
bool LookupRequestComplete(std::string_view text);

std::string EncodeLookupAnswer(const TLookupAnswer& answer);
// The whole answer as the server wrote it before closing. Besides the grammar, the answer must
// match request: one VALUES line a security with its identifier, in order, with one value a
// requested field.
TLookupAnswer DecodeLookupAnswer(std::string_view text, const TLookupRequest& request);
