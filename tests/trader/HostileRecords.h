#pragma once

// A list server data folder whose records carry what a faulty or hostile server could send, for
// the sweep over every window. The ordinary records come from the demo's data folder (so the
// windows have groups, securities, tab settings and confirmation layouts to show); added to them,
// with keys from kFirstHostileKey, are records of the shown classes whose texts, dates and keys
// are hostile:
// - dates of 1e10, -1e10, NaN, the infinities and 0;
// - number texts "x", "1e400", "-0", "", 10 000 digits; texts of 64 KiB, with control bytes and
//   with bytes Windows-1252 leaves undefined;
// - keys that name missing records (a market view without its definition, an order of an unknown
//   account, a deal of an unknown security, a group without its extended record);
// - empty lists (yield curves, holidays).
// Every user logs on with kSweepPassword. GUI thread only (nothing here needs it, but the
// records' registry must be filled).

#include <cstdint>
#include <map>
#include <string>

inline constexpr uint32_t kFirstHostileKey = 900000;
inline constexpr const char* kSweepPassword = "sweep";
// The demo's trader and its broker administrator.
inline constexpr const char* kSweepTrader = "demo";
inline constexpr const char* kSweepBroker = "broker";

// Writes the demo's records, every user's password kSweepPassword, into folder (which must
// exist), with the values of the named system parameters changed. Raises Exception when a file
// cannot be read or written, or a parameter is not the demo's.
void WriteSweepDemoRecords(const std::string& folder,
                           const std::map<std::string, std::string>& parameters = {});

// Writes the folder (which must exist): the demo's records and the hostile ones. Raises Exception
// when a file cannot be read or written.
void WriteHostileRecords(const std::string& folder);
