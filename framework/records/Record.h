#pragma once

// The generated record pattern. A record class declares its members once, as a list of
// (type, name) pairs in declaration order; VANTRIC_RECORD turns that list into the fields, the
// member table and, per class as straight-line code, the operations that run for every message
// and element change: the compact writer and reader (BIT members packed in front), the copy
// (AssignFrom) and the key value. TRecord implements the rest once, over the table: clone,
// equality, size, key name, system stamp, member description, XML and tagged forms.
//
//   #define TDLSUserInfo_MEMBERS(M) M(ULONG, DLSUserId) M(String, UserName) ...
//       VANTRIC_SYSTEM_MEMBERS(M)       (one macro line, continued with backslashes)
//   class TDLSUserInfo : public TRecord {
//    public:
//     VANTRIC_RECORD(TDLSUserInfo, 12000, TDLSUserInfo_MEMBERS)
//   };
//
// Member types: ULONG, LONG, USHORT, Int64, String (or STRING), BIT, Boolean (or BOOLEAN),
// TDateTime, DontSerialize_ULONG / DontSerialize_TDateTime (kept in memory only), and
// Nested<TClass> for an owned nested object (record, list or memory stream). Nested members are
// never null: the record's construction makes the declared class, reading and cloning replace
// it with the class the stream or the source holds.

#include <atomic>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "framework/records/SerializableList.h"

enum class TMemberKind : uint8_t {
  ULong,
  Long,
  UShort,
  Int64,
  String,
  Bit,
  Boolean,
  DateTime,
  Object,
  DontSerialize,
};

// Bytes a fixed-width value of kind holds, in memory and in every serialized form alike: 2 for
// UShort, 4 for ULong and Long, 8 for Int64 and DateTime, 1 for Bit and Boolean. 0 for the kinds
// whose width is not the value's own: a String (a reference in memory, a 16-bit count and its
// bytes when serialized), a nested Object and DontSerialize.
int FixedValueWidth(TMemberKind kind);

// The owned object of a nested member.
class TNestedBase {
 public:
  explicit TNestedBase(std::unique_ptr<TSerializable> object) : object_(std::move(object)) {}
  TSerializable* Get() const { return object_.get(); }
  TSerializable& operator*() const { return *object_; }
  // Replaces the object; nothing is refused but null, which would break the invariant.
  void Reset(std::unique_ptr<TSerializable> object);

 private:
  std::unique_ptr<TSerializable> object_;
};

template <class T>
class TNested : public TNestedBase {
 public:
  TNested() : TNestedBase(std::make_unique<T>()) {}
  // The object as its declared class, or nullptr when the stream or a copy put another there.
  T* As() const { return dynamic_cast<T*>(Get()); }
};

// One member of a record class. Code outside the record machinery reads and writes its value
// through framework/records/MemberAccess.h.
struct TMemberRow {
  const char* Name;
  // The declared type text ("ULONG", "STRING", "DONTSERIALIZE"; "TSerializable" when nested).
  const char* TypeText;
  TMemberKind Kind;
  // The kind of the value held: Kind itself, or for a DONTSERIALIZE member what it keeps.
  TMemberKind ValueKind;
  // The field inside an object of the record class.
  void* (*Field)(TSerializable&);
  // Nested members: the declared class, which the record's construction makes.
  const TSerializableClass& (*NestedClass)();

  template <class T>
  T& Of(TSerializable& object) const {
    return *static_cast<T*>(Field(object));
  }
  template <class T>
  const T& Of(const TSerializable& object) const {
    return *static_cast<const T*>(Field(const_cast<TSerializable&>(object)));
  }
  // Width of the value in the nominal instance layout: its fixed width, else 4 (a reference:
  // strings, nested objects).
  int NominalWidth() const;
  // Property type name: Cardinal, Integer, Word, Int64, String, Boolean, TDateTime or the
  // nested class's name.
  std::string PropertyTypeName() const;
};

// The members of one record class, with what follows from them.
class TMemberTable {
 public:
  TMemberTable(std::initializer_list<TMemberRow> rows);
  TMemberTable(const TMemberTable&) = delete;
  TMemberTable& operator=(const TMemberTable&) = delete;

  const std::vector<TMemberRow>& Rows() const { return rows_; }
  int Count() const { return static_cast<int>(rows_.size()); }
  // The first ULONG or USHORT member, or -1.
  int KeyIndex() const { return keyIndex_; }
  int BitCount() const { return bitCount_; }
  // Nominal instance size: a 12-byte object header, each member at an offset aligned to its own
  // width, the total rounded to 4 (to 8 with a TDateTime or Int64 member).
  int InstanceSize() const { return instanceSize_; }
  // System members, or -1 in a class without them.
  int DateTimeIndex() const { return systemDateTime_; }
  int UserIdIndex() const { return systemUserId_; }
  int IsArchivedIndex() const { return systemIsArchived_; }
  int IsDeletedIndex() const { return systemIsDeleted_; }
  // Declaration index of the named member, any ASCII case, or -1.
  int IndexOf(std::string_view name) const;

 private:
  std::vector<TMemberRow> rows_;
  int keyIndex_ = -1;
  int bitCount_ = 0;
  int instanceSize_ = 12;
  int systemDateTime_ = -1;
  int systemUserId_ = -1;
  int systemIsArchived_ = -1;
  int systemIsDeleted_ = -1;
};

// A record or message class: every operation over its member table.
class TRecord : public TSerializable {
 public:
  // Written per class by VANTRIC_RECORD, as are the compact writer and reader
  // (SerializeToStream, ReadFromStream).
  const TMemberTable* Members() const override = 0;
  // Raises EInvalidParameter for an object of another class, before copying anything. A nested
  // member is copied only onto a nested object of the source's nested class; otherwise the
  // target keeps its own.
  void AssignFrom(const TSerializable& other) override = 0;
  // The first ULONG or USHORT member's value (a USHORT zero-extended); 0 without one.
  uint32_t GetPrimaryKeyValue() const override = 0;

  std::unique_ptr<TSerializable> Clone() const override;
  int MemorySize() const override;

  // XML form (RecordXml.cpp): an empty tag writes the class name without its leading T.
  // FromXML fills nested objects in place; a conversion error propagates, members read before it
  // keep their new values.
  void ToXML(const std::string& tag, std::string& xml) const override;
  void FromXML(const std::string& xml) override;
  // Tagged form (RecordTagged.cpp, layout in framework/records/TaggedForm.h).
  void SaveTagged(TMemoryStream& stream) const override;
  void LoadTagged(TMemoryStream& stream) override;

  std::string GetPrimaryKeyName() const override;

  void SetSystemStamp(uint32_t userId, TDateTime dateTime) override;
  void GetSystemStamp(uint32_t& userId, TDateTime& dateTime) const override;
  void SetIsArchived(bool value) override;
  void GetIsArchived(bool& value) const override;
  void SetIsDeleted(bool value) override;
  void GetIsDeleted(bool& value) const override;

  int GetMemberInfo(int index, std::string& name, std::string& typeName, std::string& extra,
                    int& size, int& flag) const override;
  int IndexOfMember(std::string_view name) const override;
  std::optional<std::vector<std::string>> GetMemberTypeList() const override;

  // False for another class; else every member, DONTSERIALIZE and system members included.
  bool IsEqual(const TSerializable& other) const override;

 protected:
  // AssignFrom's refusal of an object of another class.
  [[noreturn]] void ThrowNotOwnClass() const;
};

namespace vantric {

// Reads the object at the stream's position into target, when the stream names the registered
// byte stream class and target is a TSerMemoryStream; false (nothing read) otherwise.
bool ReadSerMemoryStreamInPlace(TMemoryStream& stream, TSerializable& target);

// Member type tags: what a member holds in memory, how it is declared, and how it travels in
// the compact form. The record macro expands each member into these calls, so a class's compact
// writer and reader are straight-line code with no table walk.
namespace mt {
template <class V, TMemberKind K, TMemberKind VK = K>
struct Tag {
  using Value = V;
  static constexpr TMemberKind kKind = K;
  static constexpr TMemberKind kValueKind = VK;
  static constexpr int kIsBit = 0;
  // The first member that is a key (ULONG or USHORT) is the record's key.
  static constexpr bool kIsKey = false;
  static const TSerializableClass& NestedClass() { return TSerializable::StaticClass(); }
  // AssignFrom of a plain value.
  static void Assign(V& to, const V& from) { to = from; }
  // Members other than BITs have no bit; members that do not travel write nothing.
  static void PackBit(uint8_t*, int&, const V&) {}
  static void UnpackBit(const uint8_t*, int&, V&) {}
  static void Write(TMemoryStream&, const V&) {}
  static void Read(TMemoryStream&, V&) {}
};
struct ULONG : Tag<uint32_t, TMemberKind::ULong> {
  static constexpr const char* kText = "ULONG";
  static constexpr bool kIsKey = true;
  static void Write(TMemoryStream& s, uint32_t v) { TSerializable::WriteULong(s, v); }
  static void Read(TMemoryStream& s, uint32_t& v) { v = TSerializable::ReadULong(s); }
};
struct LONG : Tag<int32_t, TMemberKind::Long> {
  static constexpr const char* kText = "LONG";
  static void Write(TMemoryStream& s, int32_t v) { TSerializable::WriteLong(s, v); }
  static void Read(TMemoryStream& s, int32_t& v) { v = TSerializable::ReadLong(s); }
};
struct USHORT : Tag<uint16_t, TMemberKind::UShort> {
  static constexpr const char* kText = "USHORT";
  static constexpr bool kIsKey = true;
  static void Write(TMemoryStream& s, uint16_t v) { TSerializable::WriteUShort(s, v); }
  static void Read(TMemoryStream& s, uint16_t& v) { v = TSerializable::ReadUShort(s); }
};
struct Int64 : Tag<int64_t, TMemberKind::Int64> {
  static constexpr const char* kText = "Int64";
  static void Write(TMemoryStream& s, int64_t v) { TSerializable::WriteInt64(s, v); }
  static void Read(TMemoryStream& s, int64_t& v) { v = TSerializable::ReadInt64(s); }
};
struct String : Tag<std::string, TMemberKind::String> {
  static constexpr const char* kText = "String";
  static void Write(TMemoryStream& s, const std::string& v) { TSerializable::WriteString(s, v); }
  static void Read(TMemoryStream& s, std::string& v) { TSerializable::ReadStringInto(s, v); }
};
struct STRING : String {
  static constexpr const char* kText = "STRING";
};
struct BIT : Tag<bool, TMemberKind::Bit> {
  static constexpr const char* kText = "BIT";
  static constexpr int kIsBit = 1;
  static void PackBit(uint8_t* bytes, int& bit, bool v) {
    if (v) bytes[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    ++bit;
  }
  static void UnpackBit(const uint8_t* bytes, int& bit, bool& v) {
    v = (bytes[bit / 8] >> (bit % 8)) & 1;
    ++bit;
  }
};
struct Boolean : Tag<bool, TMemberKind::Boolean> {
  static constexpr const char* kText = "Boolean";
  static void Write(TMemoryStream& s, bool v) { TSerializable::WriteBoolean(s, v); }
  static void Read(TMemoryStream& s, bool& v) { v = TSerializable::ReadBoolean(s); }
};
struct BOOLEAN : Boolean {
  static constexpr const char* kText = "BOOLEAN";
};
struct TDateTime : Tag<double, TMemberKind::DateTime> {
  static constexpr const char* kText = "TDateTime";
  static void Write(TMemoryStream& s, double v) { TSerializable::WriteDateTime(s, v); }
  static void Read(TMemoryStream& s, double& v) { v = TSerializable::ReadDateTime(s); }
};
struct DontSerialize_ULONG : Tag<uint32_t, TMemberKind::DontSerialize, TMemberKind::ULong> {
  static constexpr const char* kText = "DONTSERIALIZE";
};
struct DontSerialize_TDateTime : Tag<double, TMemberKind::DontSerialize, TMemberKind::DateTime> {
  static constexpr const char* kText = "DONTSERIALIZE";
};
template <class T>
struct Nested : Tag<TNested<T>, TMemberKind::Object> {
  static constexpr const char* kText = "TSerializable";
  static const TSerializableClass& NestedClass() { return T::StaticClass(); }
  static void Write(TMemoryStream& s, const TNested<T>& v) { (*v).SerializeToStream(s); }
  // The member takes whatever class the stream names. Byte streams (the element in every
  // wrapper) are read into the stream object the record was made with, which saves an object
  // per wrapper; reading replaces all of a stream object's state, so this is what a new one
  // would hold.
  static void Read(TMemoryStream& s, TNested<T>& v) {
    if constexpr (std::is_same_v<T, TSerMemoryStream>) {
      if (ReadSerMemoryStreamInPlace(s, *v)) return;
    }
    v.Reset(DeSerializeFromStream(s));
  }
  // Copied onto a nested object of the source's nested class only; otherwise the target keeps
  // its own.
  static void Assign(TNested<T>& to, const TNested<T>& from) {
    TSerializable& target = *to;
    const TSerializable& source = *from;
    if (typeid(target) == typeid(source)) target.AssignFrom(source);
  }
};
}  // namespace mt

// A key member's value (only ULONG and USHORT members are keys).
template <class V>
uint32_t KeyValue(const V& value) {
  if constexpr (std::is_integral_v<V>) {
    return static_cast<uint32_t>(value);
  } else {
    return 0;
  }
}

template <class C, class M>
C ClassOfMember(M C::*);

template <auto Member>
void* FieldOf(TSerializable& object) {
  using C = decltype(ClassOfMember(Member));
  return &(static_cast<C&>(object).*Member);
}

template <class Tag, auto Member>
TMemberRow MakeRow(const char* name) {
  using C = decltype(ClassOfMember(Member));
  static_assert(std::is_same_v<std::remove_cvref_t<decltype(std::declval<C&>().*Member)>,
                               typename Tag::Value>,
                "field type does not match its member type");
  return TMemberRow{
      name, Tag::kText, Tag::kKind, Tag::kValueKind, &FieldOf<Member>, &Tag::NestedClass};
}

// Counts the live instances of one class.
template <class C>
class TInstanceCounter {
 public:
  TInstanceCounter() { count_.fetch_add(1, std::memory_order_relaxed); }
  TInstanceCounter(const TInstanceCounter&) { count_.fetch_add(1, std::memory_order_relaxed); }
  TInstanceCounter& operator=(const TInstanceCounter&) = default;
  ~TInstanceCounter() { count_.fetch_sub(1, std::memory_order_relaxed); }
  static int Count() { return count_.load(std::memory_order_relaxed); }

 private:
  static inline std::atomic<int> count_{0};
};

}  // namespace vantric

#define VANTRIC_FIELD(Type, Name) ::vantric::mt::Type::Value Name{};
#define VANTRIC_ROW(Type, Name) ::vantric::MakeRow<::vantric::mt::Type, &Self::Name>(#Name),
#define VANTRIC_COUNT_BIT(Type, Name) +::vantric::mt::Type::kIsBit
#define VANTRIC_PACK_BIT(Type, Name) ::vantric::mt::Type::PackBit(bits, bit, Name);
#define VANTRIC_UNPACK_BIT(Type, Name) ::vantric::mt::Type::UnpackBit(bits, bit, Name);
#define VANTRIC_WRITE(Type, Name) ::vantric::mt::Type::Write(stream, Name);
#define VANTRIC_READ(Type, Name) ::vantric::mt::Type::Read(stream, Name);
#define VANTRIC_KEY(Type, Name) \
  if constexpr (::vantric::mt::Type::kIsKey) return ::vantric::KeyValue(Name);
#define VANTRIC_ASSIGN(Type, Name) ::vantric::mt::Type::Assign(Name, from.Name);

// The four members that close every record with members.
#define VANTRIC_SYSTEM_MEMBERS(M) \
  M(TDateTime, SYSTEM_DateTime)   \
  M(ULONG, SYSTEM_UserID) M(Boolean, SYSTEM_IsArchived) M(Boolean, SYSTEM_IsDeleted)

// Declares a record class's identity, fields and member table inside its class body. Leaves the
// class body in the public section.
#define VANTRIC_RECORD(ClassName_, Id, MEMBERS)                                             \
 public:                                                                                    \
  using Self = ClassName_;                                                                  \
  [[maybe_unused]] static constexpr uint16_t kClassId = Id;                                 \
  MEMBERS(VANTRIC_FIELD)                                                                    \
  static const TSerializableClass& StaticClass() {                                          \
    static const TSerializableClass cls{                                                    \
        Id, #ClassName_,                                                                    \
        [] { return std::unique_ptr<TSerializable>(std::make_unique<ClassName_>()); }};     \
    return cls;                                                                             \
  }                                                                                         \
  const TSerializableClass& Class() const override { return StaticClass(); }                \
  static const TMemberTable& StaticMembers() {                                              \
    static const TMemberTable table{MEMBERS(VANTRIC_ROW)};                                  \
    return table;                                                                           \
  }                                                                                         \
  const TMemberTable* Members() const override { return &StaticMembers(); }                 \
  static constexpr int kBitBytes = (0 MEMBERS(VANTRIC_COUNT_BIT) + 7) / 8;                  \
  void SerializeToStream(TMemoryStream& stream) const override {                            \
    TSerializable::WriteUShort(stream, Id);                                                 \
    if constexpr (kBitBytes > 0) {                                                          \
      [[maybe_unused]] uint8_t bits[kBitBytes > 0 ? kBitBytes : 1] = {};                    \
      [[maybe_unused]] int bit = 0;                                                         \
      MEMBERS(VANTRIC_PACK_BIT)                                                             \
      stream.Write(bits, kBitBytes);                                                        \
    }                                                                                       \
    MEMBERS(VANTRIC_WRITE)                                                                  \
  }                                                                                         \
  void ReadFromStream(TMemoryStream& stream) override {                                     \
    TSerializable::ReadUShort(stream);                                                      \
    if constexpr (kBitBytes > 0) {                                                          \
      [[maybe_unused]] uint8_t bits[kBitBytes > 0 ? kBitBytes : 1];                         \
      stream.ReadExact(bits, kBitBytes);                                                    \
      [[maybe_unused]] int bit = 0;                                                         \
      MEMBERS(VANTRIC_UNPACK_BIT)                                                           \
    }                                                                                       \
    MEMBERS(VANTRIC_READ)                                                                   \
  }                                                                                         \
  /* The key and the copy read and write the fields themselves: both run for every element  \
     change a client list applies. */                                                       \
  uint32_t GetPrimaryKeyValue() const override {                                            \
    MEMBERS(VANTRIC_KEY)                                                                    \
    return 0;                                                                               \
  }                                                                                         \
  void AssignFrom(const TSerializable& other) override {                                    \
    if (&other == this) return;                                                             \
    if (typeid(other) != typeid(*this)) ThrowNotOwnClass();                                 \
    [[maybe_unused]] const Self& from = static_cast<const Self&>(other);                    \
    MEMBERS(VANTRIC_ASSIGN)                                                                 \
  }                                                                                         \
  int InstanceCount() const override { return ::vantric::TInstanceCounter<Self>::Count(); } \
                                                                                            \
 private:                                                                                   \
  [[no_unique_address]] ::vantric::TInstanceCounter<Self> instanceCounter_;                 \
                                                                                            \
 public:

// A record with no members at all.
#define VANTRIC_NO_MEMBERS(M)
