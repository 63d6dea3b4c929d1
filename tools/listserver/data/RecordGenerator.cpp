/*
 * Finds a record class by name and fills store lists with sample records of a class. For each
 * record GenerateRecords draws a key from the store, fills a new object from it, stamps it and
 * puts it in. Apart from the stamp, values depend only on the key and the member's name or
 * position, so equal keys give equal records.
 */
#include "tools/listserver/data/RecordGenerator.h"

#include <memory>
#include <string>
#include <type_traits>

#include "framework/errors/Exceptions.h"
#include "framework/records/MemberAccess.h"
#include "framework/text/TextConvert.h"

namespace {

// 2024-01-02 00:00.
constexpr TDateTime kFirstDate = 45293.0;
// Dates count in days, so this is one second.
constexpr double kSecond = 1.0 / 86400;

bool IsSystemMember(const TMemberTable& members, int index) {
  return index == members.DateTimeIndex() || index == members.UserIdIndex() ||
         index == members.IsArchivedIndex() || index == members.IsDeletedIndex();
}

}  // namespace

const TSerializableClass* FindClassByName(std::string_view name) {
  for (const TSerializableClass* cls : SerializableClasses()) {
    const std::string_view className = cls->ClassName;
    // The second test drops the class name's first letter, whatever it is: "TDLSUserInfo" and
    // "dlsuserinfo" both find TDLSUserInfo.
    if (SameText(className, name) ||
        (className.size() == name.size() + 1 && SameText(className.substr(1), name))) {
      return cls;
    }
  }
  return nullptr;
}

void FillSampleRecord(TSerializable& record, uint32_t key) {
  // The record must have a member table; GenerateRecords makes sure by calling KeyLimit on a
  // sample first.
  const TMemberTable& members = *record.Members();
  for (int i = 0; i < members.Count(); ++i) {
    if (i == members.KeyIndex() || IsSystemMember(members, i)) continue;
    const TMemberRow& row = members.Rows()[static_cast<size_t>(i)];
    if (row.Kind == TMemberKind::Object || row.Kind == TMemberKind::DontSerialize) continue;
    // Below 1000: every whole-number member holds it.
    const uint32_t number = (key * 7u + static_cast<uint32_t>(i)) % 1000u;
    // The exact overloads win over the generic one, which takes the remaining integer types. For
    // key 3 and member 2 the number is 23, a flag is false and a double is three seconds past
    // kFirstDate.
    VisitMemberValue(
        record, row,
        TOverloaded{
            [&](std::string& value) { value = std::string(row.Name) + " " + std::to_string(key); },
            [&](bool& value) { value = (key + static_cast<uint32_t>(i)) % 2 == 0; },
            [&](double& value) { value = kFirstDate + key * kSecond; },
            [&](auto& value) {
              value = static_cast<std::remove_reference_t<decltype(value)>>(number);
            },
        });
  }
  SetRecordKey(record, key);
}

void GenerateRecords(TListStore& store, const TSerializableClass& cls, uint32_t count,
                     uint32_t domainId, TDateTime now) {
  if (count > kMaxGeneratedRecords) {
    throw EInvalidParameter(std::to_string(count) + " records are more than the limit of " +
                            std::to_string(kMaxGeneratedRecords));
  }
  const std::unique_ptr<TSerializable> sample = cls.Create();
  const uint32_t limit = KeyLimit(*sample);
  const TListKey key = IsSystemListClass(cls.ClassId) ? TListKey::Plain(cls.ClassId)
                                                      : TListKey::Wrapped(domainId, cls.ClassId);
  for (uint32_t n = 0; n < count; ++n) {
    // Records stored before the keys run out stay: with a limit of 65535 and 65530 as the highest
    // key, five are added and the sixth raises.
    const std::optional<uint32_t> next = store.NextKey(key, limit);
    if (!next) throw EInvalidParameter(key.Text() + " has no key left for another record");
    std::unique_ptr<TSerializable> record = cls.Create();
    FillSampleRecord(*record, *next);
    record->SetSystemStamp(0, now);
    store.Put(key, std::move(record), now);
  }
}
