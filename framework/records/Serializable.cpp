/*
 * Implements the base behaviour of serializable objects, the process-wide tables of classes and
 * message ids, and the decoder that turns bytes back into objects. DeSerializeFromStream peeks at
 * the leading class id, looks the class up, creates an empty object and lets its ReadFromStream
 * consume the bytes; a list calls back into it for its items, so decoding recurses. A class must
 * be registered before its first decode. The destructor and the owner queries depend on the owner
 * word that TSerializableList maintains.
 */
#include "framework/records/Serializable.h"

#include <algorithm>
#include <unordered_map>

#include "framework/logging/XLogger.h"
#include "framework/records/Record.h"
#include "framework/records/SerializableList.h"
#include "framework/text/TextConvert.h"

namespace {

// classes also keeps a class whose id was already taken. byId has a slot for every uint16_t value,
// so a lookup needs no range check and an unregistered id reads as nullptr.
struct TClassRegistry {
  std::vector<const TSerializableClass*> classes;
  // Indexed by class id, the first class registered for an id; looked up for every object read.
  std::vector<const TSerializableClass*> byId = std::vector<const TSerializableClass*>(65536);
};

TClassRegistry& Registry() {
  static TClassRegistry registry;
  return registry;
}

struct TMessageIdRegistry {
  std::vector<std::pair<std::string, uint16_t>> names;
  // Holds positions in names, not pointers, because a growing vector moves its strings.
  std::unordered_map<uint16_t, size_t> byId;
};

TMessageIdRegistry& MessageIds() {
  static TMessageIdRegistry registry;
  return registry;
}

// Decoding depth of the calling thread (the socket reader and the GUI thread decode apart).
thread_local int decodeDepth = 0;

// Counts one decoding level while it lives, so the count also falls when a reader throws. The
// check precedes the increment: a throwing constructor runs no destructor and must leave the count
// as it was.
class TDepthGuard {
 public:
  TDepthGuard() {
    if (decodeDepth >= kMaxNestingDepth) {
      throw EDeserializationException("Objects nested deeper than " +
                                      std::to_string(kMaxNestingDepth) +
                                      " in DeSerializeFromStream");
    }
    ++decodeDepth;
  }
  ~TDepthGuard() { --decodeDepth; }
  TDepthGuard(const TDepthGuard&) = delete;
  TDepthGuard& operator=(const TDepthGuard&) = delete;
};

std::unique_ptr<TSerializable> CreatePlain() { return std::make_unique<TSerializable>(); }

}  // namespace

const TSerializableClass& TSerializable::StaticClass() {
  static const TSerializableClass cls{kClassId, "TSerializable", &CreatePlain};
  return cls;
}

TSerializable::~TSerializable() {
  lifeMarker_ = 3333;
  // Each list drops the item without freeing it.
  if (HasOwnerVector()) {
    // Frees the owner vector after the loop. DropItem leaves this vector alone; DetachItem would
    // erase from it during the walk.
    const std::unique_ptr<TOwners> lists(OwnerVector());
    owners_ = 0;
    for (TSerializableList* list : *lists) list->DropItem(this);
  } else if (TSerializableList* list = SingleOwner()) {
    owners_ = 0;
    list->DropItem(this);
  }
}

std::vector<TSerializableList*> TSerializable::OwnerLists() const {
  if (HasOwnerVector()) return *OwnerVector();
  if (TSerializableList* list = SingleOwner()) return {list};
  return {};
}

bool TSerializable::IsInList(const TSerializableList* list) const {
  // An object in no list has a null single owner, which would otherwise match a null list.
  if (list == nullptr) return false;
  if (!HasOwnerVector()) return SingleOwner() == list;
  const TOwners& lists = *OwnerVector();
  return std::find(lists.begin(), lists.end(), list) != lists.end();
}

void TSerializable::SerializeToStream(TMemoryStream& stream) const {
  WriteUShort(stream, ClassId());
}

void TSerializable::ReadFromStream(TMemoryStream& stream) { ReadUShort(stream); }

std::unique_ptr<TSerializable> TSerializable::Clone() const {
  return std::make_unique<TSerializable>();
}

void TSerializable::ToXML(const std::string&, std::string& xml) const { xml.clear(); }

int TSerializable::GetMemberInfo(int, std::string& name, std::string& typeName, std::string& extra,
                                 int& size, int& flag) const {
  name.clear();
  typeName.clear();
  extra.clear();
  size = 0;
  flag = 0;
  return 0;
}

// Writes both objects out in full, so the order of list items counts, and a list too long to write
// raises here as well.
bool TSerializable::SerializedEquals(const TSerializable* other) const {
  if (other == this) return true;
  if (other == nullptr || other->ClassId() != ClassId()) return false;
  TMemoryStream mine;
  TMemoryStream theirs;
  SerializeToStream(mine);
  other->SerializeToStream(theirs);
  return mine.Bytes() == theirs.Bytes();
}

void TSerializable::GetPropNames(std::vector<std::string>& names,
                                 std::vector<std::string>& types) const {
  const TMemberTable* table = Members();
  if (table == nullptr) return;
  // Name and type are sorted as pairs to stay matched; the results are appended to whatever the
  // caller's vectors already hold.
  std::vector<std::pair<std::string, std::string>> props;
  for (const TMemberRow& row : table->Rows()) {
    props.emplace_back(std::string("Prop_") + row.Name, row.PropertyTypeName());
  }
  SortByText(props, &decltype(props)::value_type::first);
  for (auto& [name, type] : props) {
    names.push_back(std::move(name));
    types.push_back(std::move(type));
  }
}

void TSerializable::WriteString(TMemoryStream& s, const std::string& v) {
  size_t length = v.size();
  // Uncut, a text of 70000 bytes would go out with the length 4464 (70000 - 65536), and a reader
  // would take the rest for the next fields.
  if (length > kMaxStringLength) {
    XLog("TSerializable.WriteString - text of " + std::to_string(length) + " bytes cut to 65535");
    length = kMaxStringLength;
  }
  WriteUShort(s, static_cast<uint16_t>(length));
  s.Write(v.data(), length);
}

std::string TSerializable::ReadString(TMemoryStream& s) {
  std::string v;
  ReadStringInto(s, v);
  return v;
}

void TSerializable::ReadStringInto(TMemoryStream& s, std::string& v) {
  const uint16_t length = ReadUShort(s);
  // Checked before v is touched, so a truncated text leaves the old value in place.
  if (length > s.Remaining()) TMemoryStream::ThrowTruncated();
  v.assign(reinterpret_cast<const char*>(s.Data() + s.Position()), length);
  s.Seek(s.Position() + length);
}

void RegisterSerializableClass(const TSerializableClass& cls) {
  TClassRegistry& registry = Registry();
  // A class is recognised by the address of its descriptor, which is kept and not copied; the
  // descriptor must outlive the registry's use.
  if (std::find(registry.classes.begin(), registry.classes.end(), &cls) != registry.classes.end()) {
    return;
  }
  registry.classes.push_back(&cls);
  if (registry.byId[cls.ClassId] == nullptr) registry.byId[cls.ClassId] = &cls;
}

const TSerializableClass* FindSerializableClass(uint16_t classId) {
  if (classId == 0) throw EDeserializationException("Illegal ClassId 0");
  return Registry().byId[classId];
}

const std::vector<const TSerializableClass*>& SerializableClasses() { return Registry().classes; }

void RegisterSerializableBaseClasses() {
  RegisterSerializableClass(TSerializable::StaticClass());
  RegisterSerializableClass(TSerializableList::StaticClass());
  RegisterSerializableClass(TSerMemoryStream::StaticClass());
}

std::unique_ptr<TSerializable> DeSerializeFromStream(TMemoryStream& stream) {
  const size_t start = stream.Position();
  const uint16_t classId = TSerializable::ReadUShort(stream);
  // The id is only peeked at: ReadFromStream reads it again as its first two bytes.
  stream.Seek(start);
  const TSerializableClass* cls = FindSerializableClass(classId);
  if (cls == nullptr) {
    throw EDeserializationException("Unknown ClassId: " + std::to_string(classId) +
                                    " in DeSerializeFromStream");
  }
  // Held until the object is fully read, so nested calls count on top of this one.
  TDepthGuard depth;
  std::unique_ptr<TSerializable> object = cls->Create();
  object->ReadFromStream(stream);
  return object;
}

void RegisterMessageIdName(uint16_t msgId, std::string name) {
  TMessageIdRegistry& registry = MessageIds();
  if (registry.byId.count(msgId)) return;
  // The size before the append is the index the new name gets: the third name is stored under 2.
  registry.byId.emplace(msgId, registry.names.size());
  registry.names.emplace_back(std::move(name), msgId);
}

const std::vector<std::pair<std::string, uint16_t>>& MessageIdNames() { return MessageIds().names; }

// The pointer leads into names, so a later registration can invalidate it.
const std::string* MessageIdName(uint16_t msgId) {
  const TMessageIdRegistry& registry = MessageIds();
  const auto it = registry.byId.find(msgId);
  return it == registry.byId.end() ? nullptr : &registry.names[it->second].first;
}
