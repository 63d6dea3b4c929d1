#pragma once

// TSerializable: the base of every record and message that travels to and from the list
// server, sits in a replicated list or is stored locally. It fixes the operations every class
// answers (compact form, copy, clone, equality, size, key, system stamp, member description) and
// keeps the back-references to the lists that hold it.
//
// The class registry maps the 16-bit class id that leads every compact object to the class that
// reads it. It is filled by explicit registration calls at start-up, before any thread runs, and
// only read afterwards. Objects belong to one thread at a time; a decoded object belongs to the
// caller of DeSerializeFromStream.

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/errors/Exceptions.h"
#include "framework/records/MemoryStream.h"
#include "framework/text/DateTime.h"

class TSerializable;
class TSerializableList;
class TMemberTable;

// What the registry holds for a class: its id, its name (with the leading T) and its virtual
// constructor.
struct TSerializableClass {
  uint16_t ClassId;
  const char* ClassName;
  std::unique_ptr<TSerializable> (*Create)();
};

// Limits of the compact form, applied to every decode.
// Objects nest (a list in a message in an envelope) only a few levels in real traffic; 64 keeps
// hostile input from exhausting the stack.
inline constexpr int kMaxNestingDepth = 64;
// The compact form counts string bytes and list items in 16 bits.
inline constexpr size_t kMaxStringLength = 65535;
inline constexpr size_t kMaxListCount = 65535;

class TSerializable {
 public:
  static constexpr uint16_t kClassId = 1;
  static const TSerializableClass& StaticClass();

  TSerializable() = default;
  TSerializable(const TSerializable&) = delete;
  TSerializable& operator=(const TSerializable&) = delete;
  // Leaves every list that still holds the object.
  virtual ~TSerializable();

  virtual const TSerializableClass& Class() const { return StaticClass(); }
  uint16_t ClassId() const { return Class().ClassId; }
  const char* ClassName() const { return Class().ClassName; }
  // Live instances of the object's class; classes that do not count answer 0.
  virtual int InstanceCount() const { return 0; }

  // Compact form: SerializeToStream writes the whole object, class id first. ReadFromStream
  // reads it into a freshly created object, class id included (read and dropped, unchecked:
  // DeSerializeFromStream has chosen the class). Readers raise EDeserializationException on
  // truncated or malformed bytes.
  virtual void SerializeToStream(TMemoryStream& stream) const;
  virtual void ReadFromStream(TMemoryStream& stream);
  virtual void WriteBitFields(TMemoryStream&) const {}
  virtual void ReadBitFields(TMemoryStream&) {}

  virtual void AssignFrom(const TSerializable&) {}
  virtual std::unique_ptr<TSerializable> Clone() const;
  // The nominal size the object reports for itself (compression threshold, traffic counters).
  virtual int MemorySize() const { return 12; }
  virtual void DumpToStrings(std::vector<std::string>&, int) const {}

  // XML and tagged forms; the base writes and reads nothing.
  virtual void ToXML(const std::string& tag, std::string& xml) const;
  virtual void FromXML(const std::string&) {}
  virtual void SaveTagged(TMemoryStream&) const {}
  virtual void LoadTagged(TMemoryStream&) {}

  virtual std::string GetPrimaryKeyName() const { return std::string(); }
  virtual uint32_t GetPrimaryKeyValue() const { return 0; }

  // System members; classes without them keep these no-ops.
  virtual void SetSystemStamp(uint32_t, TDateTime) {}
  virtual void GetSystemStamp(uint32_t&, TDateTime&) const {}
  virtual void SetIsArchived(bool) {}
  virtual void GetIsArchived(bool&) const {}
  virtual void SetIsDeleted(bool) {}
  virtual void GetIsDeleted(bool&) const {}

  // Member description. GetMemberInfo returns the member count whatever the index is.
  virtual int GetMemberInfo(int index, std::string& name, std::string& typeName, std::string& extra,
                            int& size, int& flag) const;
  virtual int IndexOfMember(std::string_view) const { return -1; }
  // One "name=type" line per member, or nothing for classes without members.
  virtual std::optional<std::vector<std::string>> GetMemberTypeList() const { return std::nullopt; }
  // The member table of a generated record, or nothing.
  virtual const TMemberTable* Members() const { return nullptr; }

  // Equality of values. The base compares compact forms.
  virtual bool IsEqual(const TSerializable& other) const { return SerializedEquals(&other); }
  // True for the same object; false for nothing or another class; else the compact forms match.
  bool SerializedEquals(const TSerializable* other) const;

  // The published properties ("Prop_" + member name) and their type names, sorted by name
  // without regard to ASCII case.
  void GetPropNames(std::vector<std::string>& names, std::vector<std::string>& types) const;

  // Every list that holds the object.
  std::vector<TSerializableList*> OwnerLists() const;
  // Whether list holds the object.
  bool IsInList(const TSerializableList* list) const;
  // 98765 while alive, 3333 once destruction has begun.
  int32_t LifeMarker() const { return lifeMarker_; }

  // Single values of the compact form, little-endian.
  static void WriteUShort(TMemoryStream& s, uint16_t v) { s.Write(&v, 2); }
  static void WriteULong(TMemoryStream& s, uint32_t v) { s.Write(&v, 4); }
  static void WriteLong(TMemoryStream& s, int32_t v) { s.Write(&v, 4); }
  static void WriteInt64(TMemoryStream& s, int64_t v) { s.Write(&v, 8); }
  static void WriteDateTime(TMemoryStream& s, TDateTime v) { s.Write(&v, 8); }
  static void WriteBoolean(TMemoryStream& s, bool v) {
    const uint8_t b = v ? 1 : 0;
    s.Write(&b, 1);
  }
  // Texts of more than 65535 bytes are cut to their first 65535, with a log line.
  static void WriteString(TMemoryStream& s, const std::string& v);

  static uint16_t ReadUShort(TMemoryStream& s) { return ReadValue<uint16_t>(s); }
  static uint32_t ReadULong(TMemoryStream& s) { return ReadValue<uint32_t>(s); }
  static int32_t ReadLong(TMemoryStream& s) { return ReadValue<int32_t>(s); }
  static int64_t ReadInt64(TMemoryStream& s) { return ReadValue<int64_t>(s); }
  static TDateTime ReadDateTime(TMemoryStream& s) { return ReadValue<double>(s); }
  // Any byte other than 0 is True.
  static bool ReadBoolean(TMemoryStream& s) { return ReadValue<uint8_t>(s) != 0; }
  static std::string ReadString(TMemoryStream& s);
  static void ReadStringInto(TMemoryStream& s, std::string& v);

 private:
  friend class TSerializableList;

  template <class T>
  static T ReadValue(TMemoryStream& s) {
    static_assert(std::endian::native == std::endian::little, "the wire is little-endian");
    T v;
    s.ReadExact(&v, sizeof v);
    return v;
  }

  // The lists that hold the object, in one word: almost every object sits in at most one list,
  // which is kept here as it is, so putting an object into its list allocates nothing. An
  // object in two lists or more keeps them in a vector instead, whose address is stored with
  // its lowest bit set (lists are aligned, so their addresses never have it).
  using TOwners = std::vector<TSerializableList*>;
  static constexpr uintptr_t kOwnerVector = 1;
  bool HasOwnerVector() const { return (owners_ & kOwnerVector) != 0; }
  TOwners* OwnerVector() const { return reinterpret_cast<TOwners*>(owners_ & ~kOwnerVector); }
  TSerializableList* SingleOwner() const { return reinterpret_cast<TSerializableList*>(owners_); }

  uintptr_t owners_ = 0;
  int32_t lifeMarker_ = 98765;
};

// Registry. RegisterSerializableClass ignores a class registered before; of two classes with one
// id the first registered wins every lookup.
void RegisterSerializableClass(const TSerializableClass& cls);
// nullptr when no class answers the id; id 0 raises "Illegal ClassId 0".
const TSerializableClass* FindSerializableClass(uint16_t classId);
// Every registered class in registration order.
const std::vector<const TSerializableClass*>& SerializableClasses();
// Registers TSerializable, TSerializableList and TSerMemoryStream, in that order.
void RegisterSerializableBaseClasses();

// Reads the object that starts at the stream's position, whatever its class. Unknown ids raise
// "Unknown ClassId: <id> in DeSerializeFromStream" with the stream left at the id; decoding
// deeper than kMaxNestingDepth, or past the end, raises. The caller owns the result.
std::unique_ptr<TSerializable> DeSerializeFromStream(TMemoryStream& stream);

// Protocol message ids and their names, for diagnostics. A second name for an id is ignored.
void RegisterMessageIdName(uint16_t msgId, std::string name);
const std::vector<std::pair<std::string, uint16_t>>& MessageIdNames();
// The registered name of an id, or nothing.
const std::string* MessageIdName(uint16_t msgId);
