/*
 * Asks a lookup server for a bond's details or a curve's rates and hands the answers back as
 * texts. Both lookups connect to the given host at the configured port, add their securities, run
 * the request through RunRequest and then read the results by position. The request has a worker
 * thread of its own, and results are read only after that thread has been joined. Standard
 * exceptions raised on the way end in the two lookups as a log line and false, whereas
 * ParseBloombergDate throws to its caller.
 */
#include "backoffice/instruments/bb_lookup.h"

#include <atomic>
#include <exception>
#include <thread>

#include "desktop/MainServices.h"
#include "framework/client/Wait.h"
#include "framework/logging/ConfigParams.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/FormatFloat.h"
#include "framework/text/NumberText.h"

namespace {

std::chrono::milliseconds timeout = kDefaultLookupTimeout;
// The GUI thread waits this much longer than the connection's own time-out, which ends the
// request first and says why; only a connection that overstays it is cancelled.
constexpr std::chrono::milliseconds kWaitMargin{2000};

TLookupServerAddress ServerAddress(const std::string& host) {
  if (host.empty()) {
    throw ELookupError("No lookup server: the system parameter \"Bloomberg Address\" is empty");
  }
  const std::optional<std::string> port = ConfigParams().Value(kLookupPortKey);
  // A missing setting reads as an empty text and fails like a malformed one. Zero lies within the
  // accepted range, so it needs the test of its own below.
  const std::optional<int64_t> number =
      ReadInteger(port.value_or(""), {TBlanks::Spaces, false, false, 0, 65535}).Whole();
  if (!number || *number == 0) {
    throw ELookupError("No lookup port for " + host + ": Config.Ini has no valid " +
                       std::string(kLookupPortKey));
  }
  return {host, static_cast<uint16_t>(*number)};
}

// Runs the request on a thread of its own while the event loop keeps running.
void RunRequest(TLookupConnection& connection, const TLookupFieldList& fields) {
  // Atomic because the worker sets it while the waiting thread polls it; error needs no lock,
  // being read only after the join.
  std::atomic<bool> done{false};
  std::exception_ptr error;
  std::thread worker([&] {
    try {
      connection.Request(fields);
    } catch (...) {
      // An exception leaving the thread function would end the program, so it is carried over and
      // rethrown by the waiting thread.
      error = std::current_exception();
    }
    done = true;
  });
  // With a time-out of 10 seconds this waits up to 12.
  const TWaitResult waited = WaitUntil([&] { return done.load(); }, timeout + kWaitMargin);
  // Read again after the wait, so a request that completes right at the deadline still counts as
  // finished.
  const bool finished = done.load();
  // Cancel has to precede the join, which would otherwise block the event loop until the request
  // ended by itself. The join in turn precedes any throw, because the worker uses these locals and
  // destroying a joinable thread ends the program.
  if (!finished) connection.Cancel();
  worker.join();
  if (!finished) {
    throw ELookupError(waited == TWaitResult::kCancelled ? "Lookup cancelled"
                                                         : "Lookup server did not answer in time");
  }
  if (error) std::rethrow_exception(error);
}

TLookupSecurity& AddSecurity(TLookupConnection& connection, const std::string& sector,
                             const std::string& identifier) {
  auto security = std::make_unique<TLookupSecurity>();
  security->MarketSector = sector;
  security->Identifier = identifier;
  return connection.Securities().Add(std::move(security));
}

// A part of a "mm/dd/yyyy" text as a number.
int DatePart(std::string_view text, size_t from, size_t length) {
  // Without the test, substr would throw out_of_range on a short text; an empty part fails below
  // as a conversion error instead.
  const std::string_view part = from < text.size() ? text.substr(from, length) : std::string_view();
  const std::optional<int64_t> value = ReadInteger(part, {TBlanks::None, false}).Whole();
  if (!value) throw EConvertError("'" + std::string(part) + "' is not a valid integer value");
  return static_cast<int>(*value);
}

}  // namespace

std::chrono::milliseconds LookupTimeout() { return timeout; }
void SetLookupTimeout(std::chrono::milliseconds value) { timeout = value; }

bool BloombergBondLookup(const std::string& host, const std::string& isin, TBondLookup& out) {
  try {
    const std::unique_ptr<TLookupConnection> connection =
        CreateLookupConnection(ServerAddress(host), timeout);
    TLookupSecurity& security = AddSecurity(*connection, "Corp", isin);
    TLookupFieldList fields;
    for (const int32_t code : kBondFieldCodes) fields.Add({code, {}});
    RunRequest(*connection, fields);
    // The first write to out, so a failed request leaves the caller's values as they were.
    out.IssueDate = security.Attribute(kAttrIssueDate);
    out.FirstCouponDate = security.Attribute(kAttrFirstCouponDate);
    out.MaturityDate = security.Attribute(kAttrMaturityDate);
    out.Coupon = security.Attribute(kAttrCoupon);
    out.Name = security.Attribute(kAttrName);
    out.SettlementDate = security.Attribute(kAttrSettlementDate);
    out.Frequency = security.Attribute(kAttrFrequency);
    out.DayCount = security.Attribute(kAttrDayCount);
    const TLookupFieldList& results = security.Results;
    // These indexes have to match the order of kBondFieldCodes; reordering that list would put
    // values in the wrong members.
    out.Spread = results.Item(0).Value;
    out.CallableFlag = results.Item(1).Value;
    out.CallableDate = out.CallableFlag == "Y" ? results.Item(2).Value : std::string();
    out.Redemption = results.Item(3).Value;
    return true;
  } catch (const std::exception& e) {
    LogToClient("Bloomberg bond lookup of " + isin + " failed: " + e.what());
    return false;
  }
}

std::vector<std::string> CurveIdentifiers(const std::string& prefix) {
  std::vector<std::string> identifiers;
  identifiers.push_back(prefix == "EUR" ? "EONIA" : prefix + "0O/N");
  identifiers.push_back(prefix + "001W");
  identifiers.push_back(prefix + "002W");
  for (int n = 1; n <= 12; ++n) {
    // Pads the month to three digits: 9 gives "009M" and 10 gives "010M".
    identifiers.push_back(prefix + (n < 10 ? "00" : "0") + std::to_string(n) + "M");
  }
  return identifiers;
}

std::string RateFraction(std::string_view quoted) {
  // A quote of 4.25 percent becomes 0.0425. An unreadable quote becomes "0", so one missing rate
  // does not fail the whole curve.
  const std::optional<double> value = TryStrToFloat(quoted);
  return value ? FormatFloat("", *value / 100) : "0";
}

bool BloombergCurveLookup(const std::string& host, const std::string& prefix,
                          std::vector<std::string>& rates, std::string& errorText) {
  errorText.clear();
  try {
    const std::unique_ptr<TLookupConnection> connection =
        CreateLookupConnection(ServerAddress(host), timeout);
    for (const std::string& identifier : CurveIdentifiers(prefix)) {
      AddSecurity(*connection, "Index", identifier);
    }
    TLookupFieldList fields;
    fields.Add({kRateFieldCode, {}});
    RunRequest(*connection, fields);
    rates.clear();
    // One overnight, two weekly and twelve monthly identifiers make 15, and rate k belongs to
    // identifier k, so this count and CurveIdentifiers have to change together.
    for (int k = 0; k < 15; ++k) {
      rates.push_back(RateFraction(connection->Securities().Item(k).Results.Item(0).Value));
    }
    return true;
  } catch (const std::exception& e) {
    errorText = e.what();
    LogToClient("Bloomberg curve lookup of " + prefix + " failed: " + errorText);
    return false;
  }
}

TDateTime ParseBloombergDate(std::string_view text) {
  // Positions are fixed: "03/15/2024" gives 3, 15 and 2024, while "3/15/2024" fails on the part
  // "3/".
  const int month = DatePart(text, 0, 2);
  const int day = DatePart(text, 3, 2);
  const int year = DatePart(text, 6, 4);
  try {
    // Numbers that form no date, such as month 13, fail here, and the error is replaced by one
    // quoting the whole text.
    return EncodeDateTime({year, month, day});
  } catch (const EConvertError&) {
    throw EConvertError("'" + std::string(text) + "' is not a valid date");
  }
}
