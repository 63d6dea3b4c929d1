#pragma once

// TSerializableList: a serializable list of serializable objects that frees its items when it is
// destroyed and finds them by key. An item may sit in several lists at once (AssignReferences);
// whichever list is destroyed first frees it, and the item leaves the others as it goes.
//
// FindByKey sorts a sortable list in place: after a search the list is in ascending key order,
// so a loop over indexes must not search the list it walks.
//
// TSerMemoryStream: raw bytes as a member of a record (an element's compact form in a wrapper, a
// compressed message in an envelope). Both belong to one thread at a time.

#include <algorithm>
#include <memory>
#include <vector>

#include "framework/records/Serializable.h"

class TSerializableList : public TSerializable {
 public:
  static constexpr uint16_t kClassId = 2;
  static const TSerializableClass& StaticClass();

  TSerializableList() = default;
  ~TSerializableList() override;
  const TSerializableClass& Class() const override { return StaticClass(); }

  int Count() const { return static_cast<int>(items_.size()); }
  // Raises EListError outside 0 to Count-1.
  TSerializable* Items(int index) const;
  // The list takes the item: it frees it when the list is destroyed or FreeAll runs.
  void Add(TSerializable* item);
  void Add(std::unique_ptr<TSerializable> item) { Add(item.release()); }
  void Insert(int index, TSerializable* item);
  // Detach without freeing; an item that the list does not hold is ignored.
  void Remove(TSerializable* item);
  // Detaches, in one pass, every item for which gone(item) answers true, the others keeping
  // their order (and the list its sorted state); frees nothing. Answers the items detached, in
  // the order they held. gone is asked once per item, first to last, and must not look at the
  // list meanwhile.
  template <class TPredicate>
  std::vector<TSerializable*> RemoveWhere(TPredicate gone);
  void Delete(int index);
  void Clear();
  // Frees every item.
  void FreeAll();
  // Room for count items without growing.
  void Reserve(int count) { items_.reserve(static_cast<size_t>(std::max(count, 0))); }
  // The same objects, not copies, so they end up in both lists.
  void AssignReferences(const TSerializableList& source);
  // A new item for the XML reader; typed lists make their item class.
  virtual std::unique_ptr<TSerializable> CreateItem() const;

  void Sort();
  TSerializable* FindByKey(uint32_t key);
  TSerializable* BinarySearch(int lo, int hi, uint32_t key) const;

  bool Sorted = false;
  bool Sortable = true;

  // Readings for work that walks the list over several passes of the event loop (a long answer
  // applied in slices) and must tell whether what it read still holds. MembershipChanges moves
  // whenever an item joins or leaves the list; OrderChanges moves then too, and whenever a sort
  // moves items to other indexes. While both read as before, every index read before still holds
  // the item it held.
  uint64_t MembershipChanges() const { return membershipChanges_; }
  uint64_t OrderChanges() const { return orderChanges_; }

  // Writing more than 65535 items raises EInvalidParameter: the count is 16 bits.
  void SerializeToStream(TMemoryStream& stream) const override;
  void ReadFromStream(TMemoryStream& stream) override;
  // Clones of the source's items replace our own; a list assigned to itself is unchanged.
  void AssignFrom(const TSerializable& other) override;
  std::unique_ptr<TSerializable> Clone() const override;
  int MemorySize() const override;
  void DumpToStrings(std::vector<std::string>& lines, int indent) const override;
  // XML form (RecordXml.cpp): an empty tag writes "LIST"; FromXML appends one CreateItem() item
  // per child element.
  void ToXML(const std::string& tag, std::string& xml) const override;
  void FromXML(const std::string& xml) override;
  // Tagged form (RecordTagged.cpp): SaveTagged writes a u16 length and the compact form;
  // LoadTagged reads the compact form alone and replaces the items, freeing the old ones.
  void SaveTagged(TMemoryStream& stream) const override;
  void LoadTagged(TMemoryStream& stream) override;

 private:
  friend class TSerializable;
  // Called by a dying item: forget it without touching its owner lists.
  void DropItem(TSerializable* item);
  void AttachItem(TSerializable* item);
  void DetachItem(TSerializable* item);

  // An item joined or left.
  void MembershipChanged() {
    ++membershipChanges_;
    ++orderChanges_;
  }

  std::vector<TSerializable*> items_;
  uint64_t membershipChanges_ = 0;
  uint64_t orderChanges_ = 0;
};

template <class TPredicate>
std::vector<TSerializable*> TSerializableList::RemoveWhere(TPredicate gone) {
  std::vector<TSerializable*> removed;
  size_t kept = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    TSerializable* item = items_[i];
    if (gone(static_cast<const TSerializable*>(item))) {
      DetachItem(item);
      removed.push_back(item);
    } else {
      items_[kept++] = item;
    }
  }
  items_.resize(kept);
  if (!removed.empty()) MembershipChanged();
  return removed;
}

// Declares a typed list inside its class body: its class, the item class that CreateItem makes
// and typed access. Typed lists have no members and do not count their instances.
#define VANTRIC_TYPED_LIST(ListClass, Id, ItemClass)                                   \
  static constexpr uint16_t kClassId = Id;                                             \
  static const TSerializableClass& StaticClass() {                                     \
    static const TSerializableClass cls{                                               \
        Id, #ListClass,                                                                \
        [] { return std::unique_ptr<TSerializable>(std::make_unique<ListClass>()); }}; \
    return cls;                                                                        \
  }                                                                                    \
  const TSerializableClass& Class() const override { return StaticClass(); }           \
  std::unique_ptr<TSerializable> CreateItem() const override {                         \
    return std::make_unique<ItemClass>();                                              \
  }                                                                                    \
  /* nullptr when the item at index is of another class */                             \
  ItemClass* Item(int index) const { return dynamic_cast<ItemClass*>(Items(index)); }

class TSerMemoryStream : public TSerializable {
 public:
  static constexpr uint16_t kClassId = 3;
  static const TSerializableClass& StaticClass();
  const TSerializableClass& Class() const override { return StaticClass(); }

  TMemoryStream Stream;

  // A large buffer goes back to TBufferPool for the next large message.
  ~TSerMemoryStream() override;

  void SerializeToStream(TMemoryStream& stream) const override;
  // A byte count larger than what remains raises before anything is allocated.
  void ReadFromStream(TMemoryStream& stream) override;
  void AssignFrom(const TSerializable& other) override;
  std::unique_ptr<TSerializable> Clone() const override;
  int MemorySize() const override { return 16 + 4 + static_cast<int>(Stream.Size()); }
  void DumpToStrings(std::vector<std::string>& lines, int indent) const override;
  // XML form (RecordXml.cpp): "Length" and "StreamData" elements; FromXML replaces the bytes only
  // once every token has converted.
  void ToXML(const std::string& tag, std::string& xml) const override;
  void FromXML(const std::string& xml) override;
  // Tagged form (RecordTagged.cpp): u32 byte count and the bytes.
  void SaveTagged(TMemoryStream& stream) const override;
  void LoadTagged(TMemoryStream& stream) override;
};
