/*
 * Implements the record operations that walk a member table instead of being expanded per class.
 * TMemberTable's constructor works out the key, the system members and the nominal size, and
 * TRecord's methods later reach fields through those indices and each row's Of. Of does not check
 * types, so the methods rely on the row's kind, or on an index set only for a matching kind.
 * Scalars are visited by their C++ type, while nested members go through TNestedBase, whose Reset
 * refuses null.
 */
#include "framework/records/Record.h"

#include <cstring>
#include <type_traits>

#include "framework/records/MemberAccess.h"
#include "framework/text/TextConvert.h"

namespace {

// Copies a scalar member of any kind; nested members are the caller's.
void CopyScalar(const TMemberRow& row, TSerializable& to, const TSerializable& from) {
  VisitMemberValue(to, row, [&](auto& value) {
    value = row.Of<std::remove_reference_t<decltype(value)>>(from);
  });
}

// Rounds offset up to a multiple of width, which must be positive: offset 14 with width 4 gives 17
// / 4 * 4 = 16.
int Align(int offset, int width) { return (offset + width - 1) / width * width; }

}  // namespace

bool vantric::ReadSerMemoryStreamInPlace(TMemoryStream& stream, TSerializable& target) {
  // The exact type is required, not a derived one, and two bytes must be left for the class id.
  if (typeid(target) != typeid(TSerMemoryStream) || stream.Remaining() < 2) return false;
  uint16_t classId = 0;
  // Copied without moving the position: whichever reader follows, ReadFromStream here or
  // DeSerializeFromStream after a false, must start at the class id.
  std::memcpy(&classId, stream.Data() + stream.Position(), 2);
  // The id must also resolve to this very class in the registry; otherwise the general path
  // decides what to create.
  if (classId != TSerMemoryStream::kClassId ||
      FindSerializableClass(classId) != &TSerMemoryStream::StaticClass()) {
    return false;
  }
  target.ReadFromStream(stream);
  return true;
}

// Null is refused before the move, so the old object survives a raise. On success the old object
// is destroyed, and pointers obtained from Get() before the call dangle.
void TNestedBase::Reset(std::unique_ptr<TSerializable> object) {
  if (!object) throw EInvalidParameter("A nested member cannot be empty");
  object_ = std::move(object);
}

int FixedValueWidth(TMemberKind kind) {
  switch (kind) {
    case TMemberKind::UShort:
      return 2;
    case TMemberKind::ULong:
    case TMemberKind::Long:
      return 4;
    case TMemberKind::Int64:
    case TMemberKind::DateTime:
      return 8;
    case TMemberKind::Bit:
    case TMemberKind::Boolean:
      return 1;
    case TMemberKind::String:
    case TMemberKind::Object:
    case TMemberKind::DontSerialize:
      break;
  }
  return 0;
}

// Goes by ValueKind, so a DontSerialize_TDateTime takes 8 bytes in the layout although it is never
// sent.
int TMemberRow::NominalWidth() const {
  const int width = FixedValueWidth(ValueKind);
  return width != 0 ? width : 4;
}

std::string TMemberRow::PropertyTypeName() const {
  switch (ValueKind) {
    case TMemberKind::ULong:
      return "Cardinal";
    case TMemberKind::Long:
      return "Integer";
    case TMemberKind::UShort:
      return "Word";
    case TMemberKind::Int64:
      return "Int64";
    case TMemberKind::String:
      return "String";
    case TMemberKind::Bit:
    case TMemberKind::Boolean:
      return "Boolean";
    case TMemberKind::DateTime:
      return "TDateTime";
    case TMemberKind::Object:
      // The declared class, even when the member currently holds an object of another one.
      return NestedClass().ClassName;
    case TMemberKind::DontSerialize:
      break;
  }
  return std::string();
}

TMemberTable::TMemberTable(std::initializer_list<TMemberRow> rows) : rows_(rows) {
  // For ULONG, BIT, TDateTime the ULONG sits at 12, the BIT at 16 and the TDateTime at 24, ending
  // at 32; one more BIT ends at 33, and the 8-byte alignment rounds the size to 40.
  int offset = 12;
  int alignment = 4;
  for (int i = 0; i < Count(); ++i) {
    const TMemberRow& row = rows_[i];
    // Kind, not ValueKind, so a DontSerialize_ULONG is never the key. This must choose the same
    // member as kIsKey does in VANTRIC_KEY, or the key's name and value would come from different
    // members.
    if (keyIndex_ < 0 && (row.Kind == TMemberKind::ULong || row.Kind == TMemberKind::UShort)) {
      keyIndex_ = i;
    }
    if (row.Kind == TMemberKind::Bit) ++bitCount_;
    const int width = row.NominalWidth();
    if (width == 8) alignment = 8;
    offset = Align(offset, width) + width;
    const std::string_view name = row.Name;
    // Name and kind must both match, because the stamp and flag methods later cast the field to
    // that type unchecked. The name is compared with exact case, unlike in IndexOf.
    if (name == "SYSTEM_DateTime" && row.Kind == TMemberKind::DateTime) systemDateTime_ = i;
    if (name == "SYSTEM_UserID" && row.Kind == TMemberKind::ULong) systemUserId_ = i;
    if (name == "SYSTEM_IsArchived" && row.Kind == TMemberKind::Boolean) systemIsArchived_ = i;
    if (name == "SYSTEM_IsDeleted" && row.Kind == TMemberKind::Boolean) systemIsDeleted_ = i;
  }
  instanceSize_ = Align(offset, alignment);
}

int TMemberTable::IndexOf(std::string_view name) const {
  for (int i = 0; i < Count(); ++i) {
    if (SameText(rows_[i].Name, name)) return i;
  }
  return -1;
}

void TRecord::ThrowNotOwnClass() const {
  throw EInvalidParameter(std::string("AnObj is not a ") + ClassName());
}

// Create makes a fresh object with its default nested members, which are then replaced by clones
// of the source's, whatever their class; AssignFrom, by contrast, keeps the target's own when the
// classes differ. DONTSERIALIZE members keep what Create gave them.
std::unique_ptr<TSerializable> TRecord::Clone() const {
  std::unique_ptr<TSerializable> copy = Class().Create();
  for (const TMemberRow& row : Members()->Rows()) {
    if (row.Kind == TMemberKind::DontSerialize) continue;
    if (row.Kind == TMemberKind::Object) {
      row.Of<TNestedBase>(*copy).Reset((*row.Of<TNestedBase>(*this)).Clone());
    } else {
      CopyScalar(row, *copy, *this);
    }
  }
  return copy;
}

// Nominal sizes, not heap use: a String counts as its 4-byte reference whatever its length, while
// nested objects add their own size on top of theirs.
int TRecord::MemorySize() const {
  const TMemberTable& table = *Members();
  int size = table.InstanceSize();
  for (const TMemberRow& row : table.Rows()) {
    if (row.Kind == TMemberKind::Object) size += (*row.Of<TNestedBase>(*this)).MemorySize();
  }
  return size;
}

// Empty when the class has no key member, where GetPrimaryKeyValue gives 0.
std::string TRecord::GetPrimaryKeyName() const {
  const TMemberTable& table = *Members();
  return table.KeyIndex() < 0 ? std::string() : table.Rows()[table.KeyIndex()].Name;
}

// Each member is handled on its own, so a class with only one of the two gets that one, and a
// class with neither is left unchanged.
void TRecord::SetSystemStamp(uint32_t userId, TDateTime dateTime) {
  const TMemberTable& table = *Members();
  if (table.UserIdIndex() >= 0) table.Rows()[table.UserIdIndex()].Of<uint32_t>(*this) = userId;
  if (table.DateTimeIndex() >= 0) table.Rows()[table.DateTimeIndex()].Of<double>(*this) = dateTime;
}

// An output whose member the class lacks is not touched, so the caller should set both beforehand.
void TRecord::GetSystemStamp(uint32_t& userId, TDateTime& dateTime) const {
  const TMemberTable& table = *Members();
  if (table.UserIdIndex() >= 0) userId = table.Rows()[table.UserIdIndex()].Of<uint32_t>(*this);
  if (table.DateTimeIndex() >= 0) dateTime = table.Rows()[table.DateTimeIndex()].Of<double>(*this);
}

void TRecord::SetIsArchived(bool value) {
  const TMemberTable& table = *Members();
  if (table.IsArchivedIndex() >= 0) table.Rows()[table.IsArchivedIndex()].Of<bool>(*this) = value;
}

// As in GetSystemStamp, value keeps what the caller put there when the class has no such member.
void TRecord::GetIsArchived(bool& value) const {
  const TMemberTable& table = *Members();
  if (table.IsArchivedIndex() >= 0) value = table.Rows()[table.IsArchivedIndex()].Of<bool>(*this);
}

void TRecord::SetIsDeleted(bool value) {
  const TMemberTable& table = *Members();
  if (table.IsDeletedIndex() >= 0) table.Rows()[table.IsDeletedIndex()].Of<bool>(*this) = value;
}

void TRecord::GetIsDeleted(bool& value) const {
  const TMemberTable& table = *Members();
  if (table.IsDeletedIndex() >= 0) value = table.Rows()[table.IsDeletedIndex()].Of<bool>(*this);
}

int TRecord::GetMemberInfo(int index, std::string& name, std::string& typeName, std::string& extra,
                           int& size, int& flag) const {
  const TMemberTable& table = *Members();
  // Runs first so that the row's values overwrite the base's; an index outside the table keeps the
  // base's answer, and the member count is returned either way.
  TSerializable::GetMemberInfo(index, name, typeName, extra, size, flag);
  if (index >= 0 && index < table.Count()) {
    const TMemberRow& row = table.Rows()[index];
    name = row.Name;
    switch (row.Kind) {
      case TMemberKind::Object:
        typeName = "TSerializable";
        break;
      case TMemberKind::DontSerialize:
        typeName = "TDontSerialize";
        break;
      default:
        typeName = row.TypeText;
        break;
    }
    if (row.Kind == TMemberKind::String) {
      size = 30;
      flag = 1;
    }
  }
  return table.Count();
}

int TRecord::IndexOfMember(std::string_view name) const { return Members()->IndexOf(name); }

// One "name=type" line per member in declaration order, such as "UserName=String". A nested member
// shows the class id of the object it holds now, so two records of one class can give different
// lists.
std::optional<std::vector<std::string>> TRecord::GetMemberTypeList() const {
  std::vector<std::string> lines;
  for (const TMemberRow& row : Members()->Rows()) {
    std::string type = row.TypeText;
    if (row.Kind == TMemberKind::Object) {
      const TSerializable& nested = *row.Of<TNestedBase>(*this);
      const bool isList = dynamic_cast<const TSerializableList*>(&nested) != nullptr;
      type = std::string(isList ? "TSERIALIZABLELIST," : "TSERIALIZABLE,") +
             std::to_string(nested.ClassId());
    }
    lines.push_back(std::string(row.Name) + "=" + type);
  }
  return lines;
}

bool TRecord::IsEqual(const TSerializable& other) const {
  if (&other == this) return true;
  // Must precede the loop: the rows cast other to this record's class without checking.
  if (typeid(other) != typeid(*this)) return false;
  for (const TMemberRow& row : Members()->Rows()) {
    const bool same =
        row.Kind == TMemberKind::Object
            ? (*row.Of<TNestedBase>(*this)).SerializedEquals(row.Of<TNestedBase>(other).Get())
            : VisitMemberValue(*this, row, [&](const auto& value) {
                // Doubles are compared with plain ==, so two NaN dates differ here, while
                // SameMemberValue takes them as alike.
                return value == row.Of<std::remove_cvref_t<decltype(value)>>(other);
              });
    if (!same) return false;
  }
  return true;
}
