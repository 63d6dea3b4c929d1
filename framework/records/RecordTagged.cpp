// The tagged form of records, lists and memory streams (layout in framework/records/TaggedForm.h),
// written once over the member table. Readers check every length against what remains of the
// record or field that holds it, so malformed bytes raise EDeserializationException rather than
// loop or read into the next record.
#include <cstring>
#include <string>
#include <string_view>

#include "framework/records/Record.h"
#include "framework/records/SerializableList.h"
#include "framework/records/TaggedForm.h"

namespace {

// Nesting depth of the tagged records the calling thread is reading.
thread_local int taggedDepth = 0;

class TTaggedDepthGuard {
 public:
  TTaggedDepthGuard() {
    if (taggedDepth >= kMaxTaggedNesting) {
      throw EDeserializationException("Tagged records nested deeper than " +
                                      std::to_string(kMaxTaggedNesting));
    }
    ++taggedDepth;
  }
  ~TTaggedDepthGuard() { --taggedDepth; }
  TTaggedDepthGuard(const TTaggedDepthGuard&) = delete;
  TTaggedDepthGuard& operator=(const TTaggedDepthGuard&) = delete;
};

[[noreturn]] void Malformed(const TSerializable& object, const std::string& detail) {
  throw EDeserializationException(std::string("Tagged ") + object.ClassName() + ": " + detail);
}

// Writes a u16 placeholder for a length that counts from its own first byte; returns where.
size_t BeginLength(TMemoryStream& stream) {
  const size_t at = stream.Position();
  TSerializable::WriteUShort(stream, 0);
  return at;
}

// Fills the placeholder at `at` with the bytes written since, refusing what 16 bits cannot hold.
void EndLength(TMemoryStream& stream, size_t at, const TSerializable& object,
               std::string_view what) {
  const size_t end = stream.Position();
  const size_t length = end - at;
  if (length > kMaxTaggedLength) {
    throw EInvalidParameter(std::string("Tagged ") + object.ClassName() + ": " + std::string(what) +
                            " of " + std::to_string(length) + " bytes is longer than 65535");
  }
  stream.Seek(at);
  TSerializable::WriteUShort(stream, static_cast<uint16_t>(length));
  stream.Seek(end);
}

void WriteField(TMemoryStream& stream, const TMemberRow& row, const TSerializable& object) {
  TSerializable::WriteString(stream, row.Name);
  const std::string what = std::string("field ") + row.Name;
  if (row.Kind == TMemberKind::Object) {
    const TSerializable& nested = *row.Of<TNestedBase>(object);
    // A list writes its own length before its compact form.
    if (dynamic_cast<const TSerializableList*>(&nested) != nullptr) {
      nested.SaveTagged(stream);
      return;
    }
    const size_t at = BeginLength(stream);
    nested.SaveTagged(stream);
    EndLength(stream, at, object, what);
    return;
  }
  const size_t at = BeginLength(stream);
  switch (row.Kind) {
    case TMemberKind::ULong:
      TSerializable::WriteULong(stream, row.Of<uint32_t>(object));
      break;
    case TMemberKind::Long:
      TSerializable::WriteLong(stream, row.Of<int32_t>(object));
      break;
    case TMemberKind::UShort:
      TSerializable::WriteUShort(stream, row.Of<uint16_t>(object));
      break;
    case TMemberKind::Int64:
      TSerializable::WriteInt64(stream, row.Of<int64_t>(object));
      break;
    case TMemberKind::String:
      TSerializable::WriteString(stream, row.Of<std::string>(object));
      break;
    case TMemberKind::Bit:
    case TMemberKind::Boolean:
      TSerializable::WriteBoolean(stream, row.Of<bool>(object));
      break;
    case TMemberKind::DateTime:
      TSerializable::WriteDateTime(stream, row.Of<double>(object));
      break;
    case TMemberKind::Object:
    case TMemberKind::DontSerialize:
      break;
  }
  EndLength(stream, at, object, what);
}

// Bytes a scalar value takes at least: its fixed width; a String's 16-bit count, which its bytes
// follow.
size_t ValueSize(TMemberKind kind) {
  return kind == TMemberKind::String ? 2 : static_cast<size_t>(FixedValueWidth(kind));
}

// Reads the value of a known field whose value part is the next `size` bytes of stream; the
// caller moves on to the field's end afterwards.
void ReadField(TMemoryStream& stream, size_t size, const TMemberRow& row, TSerializable& object) {
  if (row.Kind == TMemberKind::Object) {
    // The nested reader sees only its field's bytes, so it cannot run into the next field.
    TMemoryStream value(stream.Data() + stream.Position(), size);
    (*row.Of<TNestedBase>(object)).LoadTagged(value);
    return;
  }
  size_t needed = ValueSize(row.Kind);
  if (row.Kind == TMemberKind::String && size >= 2) {
    uint16_t count = 0;
    std::memcpy(&count, stream.Data() + stream.Position(), 2);
    needed += count;
  }
  if (size < needed) {
    Malformed(object, std::string("field ") + row.Name + " holds " + std::to_string(size) +
                          " value bytes, too few for its value");
  }
  switch (row.Kind) {
    case TMemberKind::ULong:
      row.Of<uint32_t>(object) = TSerializable::ReadULong(stream);
      break;
    case TMemberKind::Long:
      row.Of<int32_t>(object) = TSerializable::ReadLong(stream);
      break;
    case TMemberKind::UShort:
      row.Of<uint16_t>(object) = TSerializable::ReadUShort(stream);
      break;
    case TMemberKind::Int64:
      row.Of<int64_t>(object) = TSerializable::ReadInt64(stream);
      break;
    case TMemberKind::String:
      TSerializable::ReadStringInto(stream, row.Of<std::string>(object));
      break;
    case TMemberKind::Bit:
    case TMemberKind::Boolean:
      row.Of<bool>(object) = TSerializable::ReadBoolean(stream);
      break;
    case TMemberKind::DateTime:
      row.Of<double>(object) = TSerializable::ReadDateTime(stream);
      break;
    case TMemberKind::Object:
    case TMemberKind::DontSerialize:
      break;
  }
}

// The member a field names: exact, case-sensitive; DONTSERIALIZE members never match.
const TMemberRow* FindField(const TMemberTable& table, std::string_view name) {
  for (const TMemberRow& row : table.Rows()) {
    if (row.Kind != TMemberKind::DontSerialize && name == row.Name) return &row;
  }
  return nullptr;
}

}  // namespace

void TRecord::SaveTagged(TMemoryStream& stream) const {
  WriteString(stream, ClassName());
  const size_t at = BeginLength(stream);
  for (const TMemberRow& row : Members()->Rows()) {
    if (row.Kind != TMemberKind::DontSerialize) WriteField(stream, row, *this);
  }
  EndLength(stream, at, *this, "record");
}

void TRecord::LoadTagged(TMemoryStream& stream) {
  TTaggedDepthGuard depth;
  // The class that reads decides what the record is; the name it was written under is not used.
  const uint16_t nameLength = ReadUShort(stream);
  if (nameLength > stream.Remaining()) Malformed(*this, "class name runs past the end");
  stream.Seek(stream.Position() + nameLength);

  const size_t recordAt = stream.Position();
  const uint16_t length = ReadUShort(stream);
  if (length < 2) Malformed(*this, "record length " + std::to_string(length) + " is below 2");
  if (length - 2u > stream.Remaining()) {
    Malformed(*this, "record of " + std::to_string(length) + " bytes runs past the end");
  }
  const size_t end = recordAt + length;
  const TMemberTable& table = *Members();
  while (stream.Position() < end) {
    if (end - stream.Position() < 2) Malformed(*this, "field name runs past the record's end");
    const uint16_t fieldNameLength = ReadUShort(stream);
    if (fieldNameLength > end - stream.Position()) {
      Malformed(*this, "field name runs past the record's end");
    }
    const std::string name(reinterpret_cast<const char*>(stream.Data() + stream.Position()),
                           fieldNameLength);
    stream.Seek(stream.Position() + fieldNameLength);
    if (end - stream.Position() < 2) {
      Malformed(*this, "field " + name + " has no length before the record's end");
    }
    const size_t fieldAt = stream.Position();
    const uint16_t fieldLength = ReadUShort(stream);
    if (fieldLength < 2) {
      Malformed(*this, "field " + name + " length " + std::to_string(fieldLength) + " is below 2");
    }
    if (fieldLength - 2u > end - stream.Position()) {
      Malformed(*this, "field " + name + " of " + std::to_string(fieldLength) +
                           " bytes runs past the record's end");
    }
    if (const TMemberRow* row = FindField(table, name)) {
      ReadField(stream, fieldLength - 2u, *row, *this);
    }
    stream.Seek(fieldAt + fieldLength);
  }
}

void TSerializableList::SaveTagged(TMemoryStream& stream) const {
  const size_t at = BeginLength(stream);
  SerializeToStream(stream);
  EndLength(stream, at, *this, "list");
}

void TSerializableList::LoadTagged(TMemoryStream& stream) {
  std::unique_ptr<TSerializable> read = DeSerializeFromStream(stream);
  auto* source = dynamic_cast<TSerializableList*>(read.get());
  if (source == nullptr) {
    Malformed(*this, std::string("list field holds a ") + read->ClassName() + ", not a list");
  }
  // The list owns its items: the ones replaced are freed, the ones read change owner.
  FreeAll();
  AssignReferences(*source);
  source->Clear();
}

void TSerMemoryStream::SaveTagged(TMemoryStream& stream) const {
  WriteULong(stream, static_cast<uint32_t>(Stream.Size()));
  stream.Write(Stream.Data(), Stream.Size());
}

void TSerMemoryStream::LoadTagged(TMemoryStream& stream) {
  const uint32_t size = ReadULong(stream);
  if (size > stream.Remaining()) Malformed(*this, "stream bytes run past the end");
  Stream.Clear();
  Stream.Write(stream.Data() + stream.Position(), size);
  stream.Seek(stream.Position() + size);
}
