#pragma once

// The market-data look-ups of the back office: a bond's static data by ISIN for the asset dialog,
// the fifteen short-end rates of one currency for the curve editor, and the reading of the
// server's "mm/dd/yyyy" dates. The server is the host of the system parameter "Bloomberg Address"
// on the port that Config.Ini names (BloombergPort); the connection comes from the platform's
// lookup factory (platform/MarketDataLookup.h).
//
// A request runs on a thread of its own while the GUI thread waits for it in a nested event loop
// (framework/client/Wait.h), so windows keep painting; it gives up after LookupTimeout(). Failures
// never raise: the bond lookup answers false and writes the reason to the main window's log, the
// curve lookup answers false with the reason.
//
// GUI thread only.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/text/DateTime.h"
#include "platform/MarketDataLookup.h"

// The Config.Ini key of the lookup server's port.
inline constexpr std::string_view kLookupPortKey = "BloombergPort";
// How long a lookup may take unless told otherwise.
inline constexpr std::chrono::milliseconds kDefaultLookupTimeout{10000};
std::chrono::milliseconds LookupTimeout();
void SetLookupTimeout(std::chrono::milliseconds timeout);

// The codes of the bond lookup's fields, in request order: spread, callable flag, callable date,
// redemption.
inline constexpr int32_t kBondFieldCodes[] = {1559, 3003, 1470, 4979};
// The code of a curve identifier's rate.
inline constexpr int32_t kRateFieldCode = 1;

struct TBondLookup {
  std::string IssueDate, FirstCouponDate, MaturityDate, Coupon, Name, SettlementDate, Frequency,
      DayCount, Spread, CallableFlag, CallableDate, Redemption;
};
// True with out filled; false after any failure, with the outputs filled so far as they are.
// The callable date is read only for the flag "Y"; otherwise it is empty.
bool BloombergBondLookup(const std::string& host, const std::string& isin, TBondLookup& out);

// The fifteen identifiers asked for a curve prefix ("US0", "BP0", "EUR"), O/N first.
std::vector<std::string> CurveIdentifiers(const std::string& prefix);
// A quoted percentage as the curve editor takes it: the value / 100 in 15 significant digits,
// "0" for a text that is no number.
std::string RateFraction(std::string_view quoted);
// True with fifteen rate texts in rates; false with the reason in errorText and rates as far as
// they were filled.
bool BloombergCurveLookup(const std::string& host, const std::string& prefix,
                          std::vector<std::string>& rates, std::string& errorText);

// Month from characters 1-2, day from 4-5, year from 7-10 of "mm/dd/yyyy"; a part that is no
// number, or a day that does not exist, raises EConvertError.
TDateTime ParseBloombergDate(std::string_view text);
