/*
 * Implements a list that owns its items through raw pointers, and a byte buffer that serializes as
 * a single value. An item refers back to the lists holding it, so the list's vector and the item's
 * owner word must change together: AttachItem and DetachItem keep the item's side, while the
 * methods that add or remove keep the list's side and move the change counters. Freeing an item
 * through one list makes its destructor call DropItem on the others. Searching a sortable list
 * sorts it on demand, and adding an item marks it unsorted again.
 */
#include "framework/records/SerializableList.h"

#include <algorithm>

#include "framework/records/BufferPool.h"

namespace {

// Compares instead of subtracting: the keys are unsigned, so 1 - 2 would wrap to 4294967295 and
// look greater.
int CompareByPrimaryKey(const TSerializable* a, const TSerializable* b) {
  const uint32_t ka = a->GetPrimaryKeyValue();
  const uint32_t kb = b->GetPrimaryKeyValue();
  return ka > kb ? 1 : (ka < kb ? -1 : 0);
}

}  // namespace

const TSerializableClass& TSerializableList::StaticClass() {
  static const TSerializableClass cls{
      kClassId, "TSerializableList",
      [] { return std::unique_ptr<TSerializable>(std::make_unique<TSerializableList>()); }};
  return cls;
}

TSerializableList::~TSerializableList() { FreeAll(); }

TSerializable* TSerializableList::Items(int index) const {
  if (index < 0 || index >= Count()) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return items_[index];
}

// Takes the owner word from 0 to one list address, and from there to a tagged vector. An item held
// by list A and added to B ends up with the vector {A, B}; a third list is just appended.
void TSerializableList::AttachItem(TSerializable* item) {
  static_assert(alignof(TSerializableList) > 1, "the owner word's lowest bit marks a vector");
  if (item->HasOwnerVector()) {
    item->OwnerVector()->push_back(this);
    return;
  }
  TSerializableList* single = item->SingleOwner();
  if (single == nullptr) {
    item->owners_ = reinterpret_cast<uintptr_t>(this);
    return;
  }
  auto lists = std::make_unique<TSerializable::TOwners>(TSerializable::TOwners{single, this});
  item->owners_ = reinterpret_cast<uintptr_t>(lists.release()) | TSerializable::kOwnerVector;
}

// A vector stays a vector even when it shrinks to one list or none; the item's destructor frees
// it. In the single form the word is cleared only if it names this list.
void TSerializableList::DetachItem(TSerializable* item) {
  if (!item->HasOwnerVector()) {
    if (item->SingleOwner() == this) item->owners_ = 0;
    return;
  }
  auto& owners = *item->OwnerVector();
  const auto it = std::find(owners.begin(), owners.end(), this);
  // Erases one entry only, matching Remove, which takes out one position: an item added twice
  // keeps its other entry.
  if (it != owners.end()) owners.erase(it);
}

void TSerializableList::Add(TSerializable* item) {
  items_.push_back(item);
  AttachItem(item);
  // Cleared even if the new key is the highest; Sort then finds the order intact with one pass.
  Sorted = false;
  MembershipChanged();
}

void TSerializableList::Insert(int index, TSerializable* item) {
  // An index equal to Count() is allowed and appends.
  if (index < 0 || index > Count()) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  items_.insert(items_.begin() + index, item);
  AttachItem(item);
  Sorted = false;
  MembershipChanged();
}

// Sorted stays as it is, since taking an item out does not disturb the order of the rest.
void TSerializableList::Remove(TSerializable* item) {
  const auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  DetachItem(item);
  items_.erase(it);
  MembershipChanged();
}

// Frees nothing: a caller who wants the item gone must fetch it with Items first and free it
// afterwards. Items also raises on a bad index before anything changes.
void TSerializableList::Delete(int index) {
  TSerializable* item = Items(index);
  DetachItem(item);
  items_.erase(items_.begin() + index);
  MembershipChanged();
}

// Runs from the base destructor, when the derived parts of the item are already gone, so it may
// only compare the address and must not call the item's methods.
void TSerializableList::DropItem(TSerializable* item) {
  const auto it = std::find(items_.begin(), items_.end(), item);
  if (it == items_.end()) return;
  items_.erase(it);
  MembershipChanged();
}

void TSerializableList::Clear() {
  for (TSerializable* item : items_) DetachItem(item);
  items_.clear();
  MembershipChanged();
}

void TSerializableList::FreeAll() {
  // Detach the whole vector first: each dying item then only visits the other lists it is in,
  // and freeing n items stays linear.
  std::vector<TSerializable*> items = std::move(items_);
  // A moved-from vector is only guaranteed to be valid, not empty.
  items_.clear();
  MembershipChanged();
  for (TSerializable* item : items) {
    DetachItem(item);
    delete item;
  }
}

void TSerializableList::AssignReferences(const TSerializableList& source) {
  // Without this test Clear would empty the source before its items were read.
  if (&source == this) return;
  Clear();
  for (TSerializable* item : source.items_) Add(item);
}

std::unique_ptr<TSerializable> TSerializableList::CreateItem() const {
  return std::make_unique<TSerializable>();
}

// Sorted does not notice a key changed in place; whoever changes one must reset it, or a search
// may miss items. Items with equal keys may come out in either order.
void TSerializableList::Sort() {
  if (!Sortable || Sorted) return;
  const auto before = [](const TSerializable* a, const TSerializable* b) {
    return CompareByPrimaryKey(a, b) < 0;
  };
  // A list filled in key order (a download) needs one pass, not a sort.
  if (!std::is_sorted(items_.begin(), items_.end(), before)) {
    std::sort(items_.begin(), items_.end(), before);
    ++orderChanges_;
  }
  Sorted = true;
}

TSerializable* TSerializableList::FindByKey(uint32_t key) {
  // BinarySearch reads its bounds at once, so it must not be called on an empty list.
  if (items_.empty()) return nullptr;
  if (Sortable) {
    Sort();
    return BinarySearch(0, Count() - 1, key);
  }
  for (TSerializable* item : items_) {
    if (item->GetPrimaryKeyValue() == key) return item;
  }
  return nullptr;
}

// Needs ascending keys and 0 <= lo <= hi < Count(). With keys 10, 20, 30, 40, 50 and key 40, the
// middle 30 becomes the lower bound, then the middle 40 becomes the upper bound and is returned
// from index 3. Among equal keys any of the items may be returned.
TSerializable* TSerializableList::BinarySearch(int lo, int hi, uint32_t key) const {
  // Iterative form of the halving search: Lo and Hi are probed, then the half holding the key.
  // A probed key is read once: the bound that moves to the middle keeps the middle's key.
  uint32_t loKey = items_[lo]->GetPrimaryKeyValue();
  uint32_t hiKey = lo == hi ? loKey : items_[hi]->GetPrimaryKeyValue();
  while (true) {
    if (lo == hi) return loKey == key ? items_[lo] : nullptr;
    if (loKey == key) return items_[lo];
    if (hiKey == key) return items_[hi];
    const int mid = lo + (hi - lo) / 2;
    // The bounds are neighbours and both were probed, so the key is absent; going on could repeat
    // the same middle forever.
    if (mid == lo) return nullptr;
    const uint32_t midKey = items_[mid]->GetPrimaryKeyValue();
    if (midKey >= key) {
      hi = mid;
      hiKey = midKey;
    } else {
      lo = mid;
      loKey = midKey;
    }
  }
}

void TSerializableList::SerializeToStream(TMemoryStream& stream) const {
  // Checked before this list writes its first byte. An empty TSerializableList takes four bytes:
  // its id 2 and the count 0.
  if (items_.size() > kMaxListCount) {
    throw EInvalidParameter(std::string("TSerializableList: ") + ClassName() + " holds " +
                            std::to_string(items_.size()) + " items; at most 65535 can be written");
  }
  TSerializable::SerializeToStream(stream);
  WriteUShort(stream, static_cast<uint16_t>(items_.size()));
  for (const TSerializable* item : items_) item->SerializeToStream(stream);
}

void TSerializableList::ReadFromStream(TMemoryStream& stream) {
  TSerializable::ReadFromStream(stream);
  const uint16_t count = ReadUShort(stream);
  // Every item takes at least its two-byte class id.
  if (count > stream.Remaining() / 2) TMemoryStream::ThrowTruncated();
  items_.reserve(count);
  // Items are appended, so the list should be freshly created. If one fails to decode, those
  // already added stay in the list and are freed with it.
  for (uint16_t i = 0; i < count; ++i) Add(DeSerializeFromStream(stream));
}

void TSerializableList::AssignFrom(const TSerializable& other) {
  if (&other == this) return;
  const auto* source = dynamic_cast<const TSerializableList*>(&other);
  if (source == nullptr) throw EInvalidParameter("AnObj is not a TSerializableList");
  // Clone first, so a failing clone leaves the list as it was.
  std::vector<std::unique_ptr<TSerializable>> copies;
  copies.reserve(source->items_.size());
  for (const TSerializable* item : source->items_) copies.push_back(item->Clone());
  FreeAll();
  for (auto& copy : copies) Add(std::move(copy));
}

std::unique_ptr<TSerializable> TSerializableList::Clone() const {
  // Creating through the class descriptor keeps a typed list in its own type, which the cast below
  // relies on. Only items are copied; Sorted and Sortable are not.
  std::unique_ptr<TSerializable> copy = Class().Create();
  auto* list = static_cast<TSerializableList*>(copy.get());
  for (const TSerializable* item : items_) list->Add(item->Clone());
  return copy;
}

// Three plain TSerializable items give 28 + 3 * 12 = 64; nested lists add their own totals.
int TSerializableList::MemorySize() const {
  int size = 28;
  for (const TSerializable* item : items_) size += item->MemorySize();
  return size;
}

void TSerializableList::DumpToStrings(std::vector<std::string>& lines, int indent) const {
  lines.push_back(std::string(indent, ' ') + "Count = " + std::to_string(Count()));
  for (int i = 0; i < Count(); ++i) {
    lines.push_back(std::string(indent + 3, ' ') + "[" + std::to_string(i) + "] = ");
    items_[i]->DumpToStrings(lines, indent + 6);
  }
}

const TSerializableClass& TSerMemoryStream::StaticClass() {
  static const TSerializableClass cls{
      kClassId, "TSerMemoryStream",
      [] { return std::unique_ptr<TSerializable>(std::make_unique<TSerMemoryStream>()); }};
  return cls;
}

TSerMemoryStream::~TSerMemoryStream() { TBufferPool::Give(Stream.TakeBytes()); }

void TSerMemoryStream::SerializeToStream(TMemoryStream& stream) const {
  TSerializable::SerializeToStream(stream);
  // The byte count has 32 bits, so the 65535 limit of texts and lists does not apply here.
  WriteULong(stream, static_cast<uint32_t>(Stream.Size()));
  stream.Write(Stream.Data(), Stream.Size());
}

void TSerMemoryStream::ReadFromStream(TMemoryStream& stream) {
  TSerializable::ReadFromStream(stream);
  const uint32_t size = ReadULong(stream);
  if (size > stream.Remaining()) TMemoryStream::ThrowTruncated();
  // A large stream lands in a kept buffer (given back when this object goes): a run of large
  // messages does not fault in fresh pages for every one.
  Stream = TMemoryStream(TBufferPool::Take(size));
  Stream.Write(stream.Data() + stream.Position(), size);
  // The copy above reads the source's buffer directly and does not move its position; without this
  // step the next field would be read from the payload.
  stream.Seek(stream.Position() + size);
}

void TSerMemoryStream::AssignFrom(const TSerializable& other) {
  if (&other == this) return;
  const auto* source = dynamic_cast<const TSerMemoryStream*>(&other);
  if (source == nullptr) throw EInvalidParameter("AnObj is not a TSerMemoryStream");
  Stream = TMemoryStream(source->Stream.Bytes());
}

std::unique_ptr<TSerializable> TSerMemoryStream::Clone() const {
  auto copy = std::make_unique<TSerMemoryStream>();
  copy->AssignFrom(*this);
  return copy;
}

void TSerMemoryStream::DumpToStrings(std::vector<std::string>& lines, int indent) const {
  const std::string pad(indent, ' ');
  lines.push_back(pad + "Length = " + std::to_string(Stream.Size()) + " {");
  std::string line = pad;
  for (size_t i = 0; i < Stream.Size(); ++i) {
    line += std::to_string(Stream.Data()[i]) + ", ";
    // Tested after a whole entry is added, so no number is split; a line can reach indent + 85
    // characters.
    if (static_cast<int>(line.size()) > indent + 80) {
      lines.push_back(line);
      line = pad;
    }
  }
  lines.push_back(line);
  // The last line loses its final character and closes the dump.
  std::string& last = lines.back();
  // With indent 0 and no bytes the line is empty, and pop_back on an empty string is undefined.
  // Bytes 1 and 2 at indent 0 end as "1, 2,  }".
  if (!last.empty()) last.pop_back();
  last += "  }";
}
