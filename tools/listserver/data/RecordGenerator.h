#pragma once

// Made-up records for benchmarks and the demo (listserver --generate <ClassName>:<count>): a list
// of any size without a data file to write. Every member gets a value that follows from the
// record's key, so records differ and take the room real ones take. Server thread only.

#include <cstdint>
#include <string_view>

#include "framework/records/Serializable.h"
#include "framework/text/DateTime.h"
#include "tools/listserver/data/ListStore.h"

// More would only exhaust memory: a record of a broker class takes a few hundred bytes.
inline constexpr uint32_t kMaxGeneratedRecords = 5'000'000;

// The registered class named name, with or without its leading T, in any letter case; nullptr
// when there is none.
const TSerializableClass* FindClassByName(std::string_view name);

// Fills every member of record but its nested and system members from key: the key member is
// key, numbers follow from key and the member's position, each text is the member's name and the
// key ("OrderPrice 17"), flags alternate, dates count seconds from 2024-01-02.
void FillSampleRecord(TSerializable& record, uint32_t key);

// Adds count made-up records of cls to store, with keys following the list's highest: the plain
// list of a DLS system class, else the wrapped list of cls in domainId. Raises EInvalidParameter
// for a class without a key, for more than kMaxGeneratedRecords or more keys than the key
// member holds.
void GenerateRecords(TListStore& store, const TSerializableClass& cls, uint32_t count,
                     uint32_t domainId, TDateTime now);
