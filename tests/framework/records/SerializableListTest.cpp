/*
 * Checks who owns the items of a serializable list and how lookup, sorting, copying and writing
 * treat them. The tests build lists from heap records made by one helper and read the keys back in
 * index order with another, so an expected vector shows both content and order. Ownership is seen
 * through instance counts, the lists an item reports as its owners, and pointer comparisons. The
 * file ends with the memory stream class, which shares the assign, clone and dump operations.
 */
#include <gtest/gtest.h>

#include "framework/records/SerializableList.h"
#include "tests/testsupport/TestRecords.h"

namespace {

// Returns a raw pointer that the caller must hand to a list or delete; in these tests the list
// that receives it frees it.
TTestFlagRecord* Keyed(uint32_t key) {
  auto* r = new TTestFlagRecord;
  r->Number = key;
  return r;
}

// Reads by index without sorting, so the result also shows the list's present order.
std::vector<uint32_t> Keys(const TSerializableList& list) {
  std::vector<uint32_t> keys;
  for (int i = 0; i < list.Count(); ++i) keys.push_back(list.Items(i)->GetPrimaryKeyValue());
  return keys;
}

TEST(SerializableList, DestroyingAListFreesItsItems) {
  const TTestFlagRecord probe;
  // The probe is alive during both counts, so the test compares differences and doesn't depend on
  // other live instances.
  const int before = probe.InstanceCount();
  {
    TSerializableList list;
    list.Add(Keyed(1));
    list.Add(Keyed(2));
    EXPECT_EQ(probe.InstanceCount(), before + 2);
  }
  EXPECT_EQ(probe.InstanceCount(), before);
}

TEST(SerializableList, ClearDetachesWithoutFreeing) {
  auto item = std::make_unique<TTestFlagRecord>();
  {
    TSerializableList list;
    list.Add(item.get());
    // The unique_ptr still owns the item, so Clear must drop the link on both sides: the list
    // forgets the item and the item forgets the list. If the list freed it too, the item would be
    // deleted twice.
    list.Clear();
    EXPECT_TRUE(item->OwnerLists().empty());
  }
  EXPECT_EQ(item->LifeMarker(), 98765);
}

TEST(SerializableList, AnItemDestroyedWhileTwoListsHoldItLeavesBoth) {
  TSerializableList owner;
  TSerializableList view;
  TTestFlagRecord* shared = Keyed(5);
  owner.Add(shared);
  owner.Add(Keyed(6));
  view.AssignReferences(owner);
  ASSERT_EQ(shared->OwnerLists().size(), 2u);
  // Deleting the item directly must take it out of both lists, or each would keep a dangling
  // pointer. Keys 5 and 6 become just 6 in both.
  delete shared;
  EXPECT_EQ(Keys(owner), (std::vector<uint32_t>{6}));
  EXPECT_EQ(Keys(view), (std::vector<uint32_t>{6}));
}

TEST(SerializableList, DestroyingOneOfTwoListsLeavesTheOtherEmpty) {
  TSerializableList view;
  {
    TSerializableList owner;
    owner.Add(Keyed(1));
    // The owner dies first, at the end of this block, and frees the shared item. The item's
    // removal from the view keeps the view from touching freed memory later.
    view.AssignReferences(owner);
  }
  EXPECT_EQ(view.Count(), 0);
}

TEST(SerializableList, RemoveIgnoresAnItemTheListDoesNotHold) {
  TSerializableList list;
  list.Add(Keyed(1));
  TTestFlagRecord stranger;
  list.Remove(&stranger);
  EXPECT_EQ(list.Count(), 1);
}

TEST(SerializableList, ItemsOutOfRangeRaises) {
  TSerializableList list;
  list.Add(Keyed(1));
  // Valid indexes run from 0 to Count() - 1, so with one item index 1 is already out of range.
  EXPECT_THROW(list.Items(1), EListError);
  EXPECT_THROW(list.Items(-1), EListError);
  EXPECT_THROW(list.Delete(3), EListError);
}

TEST(SerializableList, FindByKey) {
  // clang-format off
  const struct { const char* name; std::vector<uint32_t> keys; uint32_t find; bool found; } cases[] = {
    {"empty list",                 {},                        5,          false},
    {"one item, match",            {5},                       5,          true},
    {"one item, no match",         {5},                       6,          false},
    {"unsorted, middle",           {9, 5, 7},                 5,          true},
    {"neighbours, gap between",    {1, 3},                    2,          false},
    {"below every key",            {4, 8, 12},                1,          false},
    {"above every key",            {4, 8, 12},                13,         false},
    {"unsigned: top key",          {4294967295u, 1, 70000},   4294967295u, true},
    {"many keys, last",            {10, 20, 30, 40, 50, 60},  60,         true},
    {"many keys, inner",           {10, 20, 30, 40, 50, 60},  40,         true},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TSerializableList list;
    for (uint32_t k : row.keys) list.Add(Keyed(k));
    // Keys compare as unsigned: 4294967295 is the largest key, whereas a signed comparison would
    // treat it as -1 and place it before 1.
    TSerializable* hit = list.FindByKey(row.find);
    EXPECT_EQ(hit != nullptr, row.found);
    if (hit) {
      EXPECT_EQ(hit->GetPrimaryKeyValue(), row.find);
    }
  }
}

TEST(SerializableList, FindByKeySortsASortableListInPlace) {
  TSerializableList list;
  for (uint32_t k : {9u, 5u, 4294967295u, 7u}) list.Add(Keyed(k));
  // The lookup itself reorders the list, so indexes held from before the call may name other
  // items. Adding key 1 afterwards puts it behind larger keys, which is why Sorted must drop to
  // false.
  list.FindByKey(5);
  EXPECT_EQ(Keys(list), (std::vector<uint32_t>{5, 7, 9, 4294967295u}));
  EXPECT_TRUE(list.Sorted);
  list.Add(Keyed(1));
  EXPECT_FALSE(list.Sorted);

  TSerializableList unsortable;
  // With Sortable off the lookup must still find key 7 but leave the order 9, 5, 7 as it was.
  unsortable.Sortable = false;
  for (uint32_t k : {9u, 5u, 7u}) unsortable.Add(Keyed(k));
  EXPECT_NE(unsortable.FindByKey(7), nullptr);
  EXPECT_EQ(Keys(unsortable), (std::vector<uint32_t>{9, 5, 7}));
}

TEST(SerializableList, AssignFromCopiesWhileAssignReferencesShares) {
  TSerializableList source;
  source.Add(Keyed(1));
  TSerializableList copy;
  copy.Add(Keyed(99));
  // The old content, key 99, is replaced rather than extended. Changing the copied item to 2
  // leaves the source at 1, which proves the items were duplicated.
  copy.AssignFrom(source);
  ASSERT_EQ(Keys(copy), (std::vector<uint32_t>{1}));
  static_cast<TTestFlagRecord*>(copy.Items(0))->Number = 2;
  EXPECT_EQ(Keys(source), (std::vector<uint32_t>{1}));

  TSerializableList shared;
  shared.AssignReferences(source);
  EXPECT_EQ(shared.Items(0), source.Items(0));
}

TEST(SerializableList, AssignFromItselfOrAnotherClass) {
  TSerializableList list;
  list.Add(Keyed(3));
  // Assigning a list to itself must not empty it before copying. A source of another class must
  // likewise raise before the existing item is lost.
  list.AssignFrom(list);
  EXPECT_EQ(Keys(list), (std::vector<uint32_t>{3}));
  TSerMemoryStream stream;
  EXPECT_THROW(list.AssignFrom(stream), EInvalidParameter);
  EXPECT_EQ(Keys(list), (std::vector<uint32_t>{3}));
  try {
    stream.AssignFrom(list);
    FAIL();
  } catch (const EInvalidParameter& e) {
    EXPECT_EQ(e.Message(), "AnObj is not a TSerMemoryStream");
  }
}

TEST(SerializableList, CloneKeepsTheTypedClassAndStartsUnsorted) {
  TTestFlagList list;
  list.Add(Keyed(2));
  list.Add(Keyed(1));
  list.Sort();
  auto clone = list.Clone();
  auto* typed = dynamic_cast<TTestFlagList*>(clone.get());
  ASSERT_NE(typed, nullptr);
  // The clone holds the items in sorted order 1, 2, yet its flag starts false, so the flag tells
  // nothing about the actual order here.
  EXPECT_FALSE(typed->Sorted);
  EXPECT_EQ(Keys(*typed), (std::vector<uint32_t>{1, 2}));
  EXPECT_NE(typed->Item(0), list.Item(0));
  EXPECT_NE(dynamic_cast<TTestFlagRecord*>(list.CreateItem().get()), nullptr);
}

TEST(SerializableList, WritingMoreThan65535ItemsRaises) {
  TSerializableList list;
  // The count field has two bytes, so 65535 is the largest count that fits. The check must come
  // before the first write, since the stream has to stay empty on failure.
  for (int i = 0; i < 65536; ++i) list.Add(new TSerializable);
  TMemoryStream stream;
  EXPECT_THROW(list.SerializeToStream(stream), EInvalidParameter);
  EXPECT_EQ(stream.Size(), 0u);
  // Delete(0) detaches without freeing, so ownership is taken first; otherwise the item would
  // leak.
  std::unique_ptr<TSerializable> detached(list.Items(0));
  list.Delete(0);
  delete list.Items(0);  // an item freed elsewhere leaves the list
  list.SerializeToStream(stream);
  // Two items are gone, leaving 65534: two bytes of class id and two of count, then two bytes per
  // plain item, 131072 in total.
  EXPECT_EQ(stream.Size(), 4u + 65534u * 2u);
}

TEST(SerMemoryStream, CopyAndDump) {
  TSerMemoryStream a;
  const uint8_t bytes[] = {1, 2};
  a.Stream.Write(bytes, 2);
  a.AssignFrom(a);
  EXPECT_EQ(a.Stream.Size(), 2u);
  auto clone = a.Clone();
  auto& b = static_cast<TSerMemoryStream&>(*clone);
  EXPECT_EQ(b.Stream.Bytes(), a.Stream.Bytes());
  // The clone has the same bytes but its position is at the start, ready for reading.
  EXPECT_EQ(b.Stream.Position(), 0u);
  std::vector<std::string> lines;
  a.DumpToStrings(lines, 2);
  EXPECT_EQ(lines, (std::vector<std::string>{"  Length = 2 {", "  1, 2,  }"}));
}

}  // namespace
