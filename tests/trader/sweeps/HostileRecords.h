#pragma once

// A list server data folder whose records carry what a faulty or hostile server could send, for
// the sweep over every window. The ordinary records come from the demo's data folder (so the
// windows have groups, securities, tab settings and confirmation layouts to show); added to them,
// with keys from kFirstHostileKey, are records of the shown classes whose texts, dates and keys
// are hostile:
// - dates of 1e10, -1e10, NaN, the infinities, 0, -693594 and 2958466;
// - number texts "x", "1e400", "-0", "", "nan", "inf", "1e308", "-1e308", "4.9e-324", 10 000
//   digits; texts of 64 KiB with CR and LF, with control bytes and with bytes Windows-1252 leaves
//   undefined, and texts of several lines;
//   ("nan" and "inf" only in members holding numbers as text, prices, amounts and rates; names
//   hold look-alikes, "nanny" and "info", so that a shown "nan" is always a figure);
// - signed, unsigned and 64-bit integers at their extremes, flags set and cleared;
// - keys that name missing records (a market view without its definition, an order of an unknown
//   account, a deal of an unknown security, a group without its extended record);
// Besides the market's records, hostile variants of flashes, indicatives, users, parameters, the
// window, tab, palette, event-filter and speed-key settings, institutions, confirmation layouts
// and confirmations, currencies, deal types, yield curve points and holidays.
// Beside them: the curve matrix's records of two hostile groups (kHostileMatrixGroup, one of
// them a fixing group) with hostile labels, prices and format strings; hostile points in the
// demo's curves; hostile DLS system parameters; and rows of the query database's history tables
// (orders, deals, CDS confirmations and overrides) whose dates, numbers and texts are hostile,
// some of them of the hostile deals.
// Every user logs on with kSweepPassword. GUI thread only (nothing here needs it, but the
// records' registry must be filled).

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "framework/records/Serializable.h"

inline constexpr uint32_t kFirstHostileKey = 900000;
// The hostile curve matrix's groups (two), securities and indicatives (100 a group), and the
// hostile points of the demo's curves.
inline constexpr uint32_t kHostileMatrixGroup = kFirstHostileKey + 500;
inline constexpr uint32_t kHostileMatrixSecurity = kFirstHostileKey + 1000;
inline constexpr uint32_t kHostileMatrixIndicative = kFirstHostileKey + 2000;
inline constexpr uint32_t kHostileCurvePoint = kFirstHostileKey + 3000;
inline constexpr const char* kSweepPassword = "sweep";
// The demo's trader and its broker administrator.
inline constexpr const char* kSweepTrader = "demo";
inline constexpr const char* kSweepBroker = "broker";

// Writes the demo's records, every user's password kSweepPassword, into folder (which must
// exist), with the values of the named system parameters changed. Raises Exception when a file
// cannot be read or written, or a parameter is not the demo's.
void WriteSweepDemoRecords(const std::string& folder,
                           const std::map<std::string, std::string>& parameters = {});

// Writes the folder (which must exist): the demo's records, with the values of the named system
// parameters changed, and the hostile ones. Raises Exception when a file cannot be read or
// written, or a parameter is not the demo's.
void WriteHostileRecords(const std::string& folder,
                         const std::map<std::string, std::string>& parameters = {});

// Variant v of a record like model (every text and date hostile, other keys naming missing
// records in every third variant), its key firstKey + v.
std::unique_ptr<TSerializable> HostileVariant(const TSerializable& model, uint32_t v,
                                              uint32_t firstKey);
