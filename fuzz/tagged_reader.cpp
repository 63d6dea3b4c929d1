// Bytes -> LoadTagged into a fresh object of the class the first byte picks -> tagged form again.
// Malformed input must raise, never read past its end or loop. What loads must write again, and
// that writing must load into another fresh object as an equal one, consuming exactly what was
// written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>

#include "framework/protocol/DListDefs.h"
#include "framework/protocol/Registration.h"
#include "framework/records/SerializableList.h"

namespace {

// Between them every kind of member: scalars and BITs, a plain nested object, a nested record,
// lists of records and of any class, a memory stream, no members at all, and a list and a
// memory stream on their own.
const TSerializableClass* const kClasses[] = {
    &TDLSUserInfo::StaticClass(),                // 0: ULONG and String members
    &TDLSMsgDListSubscription::StaticClass(),    // 1: USHORT, BIT, TDateTime, plain nested object
    &TClassMetaData::StaticClass(),              // 2: a list of records with a BIT
    &TDLSDMsgListSubscrResponse::StaticClass(),  // 3: plain object, TULONGList, list of any class
    &TQueryResultsFromDB::StaticClass(),         // 4: a nested record and a list
    &TMsgEnvelope::StaticClass(),                // 5: a memory stream
    &TDLSMsgGetDListSummary::StaticClass(),      // 6: no members
    &TSerializableList::StaticClass(),           // 7: compact form alone
    &TSerMemoryStream::StaticClass(),            // 8: byte count and bytes
};

bool IsList(const TSerializable& object) {
  return dynamic_cast<const TSerializableList*>(&object) != nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RegisterFrameworkClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const TSerializableClass& cls = *kClasses[data[0] % std::size(kClasses)];
  TMemoryStream input(data + 1, size - 1);
  std::unique_ptr<TSerializable> object = cls.Create();
  try {
    object->LoadTagged(input);
  } catch (const Exception&) {
    return 0;
  }
  if (input.Position() > input.Size()) std::abort();

  TMemoryStream written;
  try {
    object->SaveTagged(written);
  } catch (const EInvalidParameter&) {
    // A nested record is written under its own class name, which may be longer than the name it
    // was read under, and so push a length past 16 bits.
    return 0;
  }
  // A list's length leads its compact form; the record holding the list reads it.
  written.Seek(IsList(*object) ? 2 : 0);
  std::unique_ptr<TSerializable> again = cls.Create();
  again->LoadTagged(written);
  if (written.Position() != written.Size()) std::abort();
  if (!again->SerializedEquals(object.get())) std::abort();
  return 0;
}
