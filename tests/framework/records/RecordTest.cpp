/*
 * Tests what records offer besides their stored forms: descriptions of members, the primary key,
 * system stamps, copying, comparison and instance counts. These work from the member list that a
 * class declares, with own members first and system members after them. Clone, AssignFrom and
 * IsEqual do not cover the same members, so the tests often use AssignFrom after Clone to get a
 * full copy. Nested members own their object and must hold one at all times.
 */
#include <gtest/gtest.h>

#include "framework/records/Record.h"
#include "tests/testsupport/SampleRecords.h"
#include "tests/testsupport/TestRecords.h"

namespace {

TEST(Record, MemberDescription) {
  TTestEveryType r;
  std::string name, type, extra;
  // Starting at -1 shows that the call writes both numbers even where the result is 0.
  int size = -1, flag = -1;
  // The return value is the number of members, 11 declared plus 4 system members, and does not
  // depend on the index. An index outside the range returns the same 15 with empty texts.
  EXPECT_EQ(r.GetMemberInfo(3, name, type, extra, size, flag), 15);
  EXPECT_EQ(name, "Upper");
  EXPECT_EQ(type, "STRING");
  EXPECT_EQ(size, 30);
  EXPECT_EQ(flag, 1);
  // clang-format off
  const struct { int index; const char* name; const char* type; } cases[] = {
    {0,  "Code",     "USHORT"},
    {5,  "Inner",    "TSerializable"},
    {6,  "Items",    "TSerializable"},
    {9,  "LeftCell", "TDontSerialize"},
    {99, "",         ""},
    {-1, "",         ""},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.index);
    EXPECT_EQ(r.GetMemberInfo(row.index, name, type, extra, size, flag), 15);
    EXPECT_EQ(name, row.name);
    EXPECT_EQ(type, row.type);
    EXPECT_EQ(size, 0);
  }
  EXPECT_EQ(r.IndexOfMember("bYTES"), 7);
  EXPECT_EQ(r.IndexOfMember("nothing"), -1);

  const auto lines = r.GetMemberTypeList();
  ASSERT_TRUE(lines.has_value());
  ASSERT_EQ(lines->size(), 15u);
  EXPECT_EQ(lines->front(), "Code=USHORT");
  // For a nested member this list gives the declared class and its class number, whereas
  // GetMemberInfo above reports just "TSerializable".
  EXPECT_EQ((*lines)[5], "Inner=TSERIALIZABLE,60000");
  EXPECT_EQ((*lines)[6], "Items=TSERIALIZABLELIST,2");
  EXPECT_EQ((*lines)[9], "LeftCell=DONTSERIALIZE");
  EXPECT_EQ(lines->back(), "SYSTEM_IsDeleted=Boolean");
  // Having no description at all differs from an empty one, hence the optional.
  EXPECT_FALSE(TSerializableList().GetMemberTypeList().has_value());
}

// The two lists run in parallel, so sorting the names has to move the types along with them.
TEST(Record, PropertyNamesAreSortedWithoutRegardToCase) {
  TTestFlagRecord r;
  std::vector<std::string> names, types;
  r.GetPropNames(names, types);
  EXPECT_EQ(names, (std::vector<std::string>{"Prop_Flag", "Prop_Number", "Prop_SYSTEM_DateTime",
                                             "Prop_SYSTEM_IsArchived", "Prop_SYSTEM_IsDeleted",
                                             "Prop_SYSTEM_UserID", "Prop_Text", "Prop_When"}));
  EXPECT_EQ(types, (std::vector<std::string>{"Boolean", "Cardinal", "TDateTime", "Boolean",
                                             "Boolean", "Cardinal", "String", "TDateTime"}));
}

// The search goes in declaration order and passes over other kinds, so a String before Number does
// not matter. System members take part in it, which makes SYSTEM_UserID the fallback. Without any
// candidate the name is empty and the value 0.
TEST(Record, KeyIsTheFirstULongOrUShortMember) {
  TTestEveryType everyType;
  everyType.Code = 65535;
  EXPECT_EQ(everyType.GetPrimaryKeyName(), "Code");
  EXPECT_EQ(everyType.GetPrimaryKeyValue(), 65535u);
  TTestFlagRecord flag;
  flag.Number = 4294967295u;
  EXPECT_EQ(flag.GetPrimaryKeyName(), "Number");
  EXPECT_EQ(flag.GetPrimaryKeyValue(), 4294967295u);
  TTestNineBits bits;  // only BITs before the system members: SYSTEM_UserID is the key
  EXPECT_EQ(bits.GetPrimaryKeyName(), "SYSTEM_UserID");
  TTestNoMembers none;
  EXPECT_EQ(none.GetPrimaryKeyName(), "");
  EXPECT_EQ(none.GetPrimaryKeyValue(), 0u);
}

TEST(Record, SystemMembers) {
  TTestFlagRecord r;
  r.SetSystemStamp(42, 38000.25);
  r.SetIsArchived(true);
  r.SetIsDeleted(true);
  uint32_t user = 0;
  TDateTime when = 0;
  bool archived = false, deleted = false;
  r.GetSystemStamp(user, when);
  r.GetIsArchived(archived);
  r.GetIsDeleted(deleted);
  EXPECT_EQ(user, 42u);
  EXPECT_EQ(when, 38000.25);
  EXPECT_TRUE(archived);
  EXPECT_TRUE(deleted);

  TTestNoMembers none;
  none.SetSystemStamp(42, 1);
  // A class without system members must leave the output argument alone, so a caller has to
  // initialize it before the call.
  user = 7;
  none.GetSystemStamp(user, when);
  EXPECT_EQ(user, 7u);
}

TEST(Record, DontSerializeMembersAreCopiedAndComparedButNeitherStreamedNorCloned) {
  TTestEveryType r;
  r.LeftCell = 3;
  r.HighlightUntil = 40000.5;
  auto clone = r.Clone();
  // The cast holds because Clone makes an object of the same class as its source.
  auto& c = static_cast<TTestEveryType&>(*clone);
  EXPECT_EQ(c.LeftCell, 0u);
  EXPECT_EQ(c.HighlightUntil, 0.0);
  EXPECT_FALSE(c.IsEqual(r));
  // AssignFrom fills in what Clone left out; only after both does the full comparison succeed.
  c.AssignFrom(r);
  EXPECT_EQ(c.LeftCell, 3u);
  EXPECT_EQ(c.HighlightUntil, 40000.5);
  EXPECT_TRUE(c.IsEqual(r));
  EXPECT_TRUE(r.SerializedEquals(&c));
  c.LeftCell = 4;
  EXPECT_TRUE(r.SerializedEquals(&c));  // not streamed
  EXPECT_FALSE(c.IsEqual(r));
  // Counted in the nominal size: header 12, Code 2 (+2), Signed 4 (+4), Big 8, Upper 4, Yes 1
  // (+3), four references 16, LeftCell 4 (+4), HighlightUntil 8, then the system members 8, 4,
  // 1, 1, rounded to 8.
  EXPECT_EQ(TTestEveryType::StaticMembers().InstanceSize(), 88);
}

// Walks the member table and alters one member of a fresh copy per round, so a member that IsEqual
// forgets is named by the trace. A new member kind needs its own change in the switch.
TEST(Record, IsEqualSeesEveryMember) {
  TTestEveryType a;
  FillSample(a, 1);
  for (const TMemberRow& row : TTestEveryType::StaticMembers().Rows()) {
    SCOPED_TRACE(row.Name);
    auto b = a.Clone();
    // Clone leaves some members at zero, so without this step the copy would differ before
    // anything was changed.
    b->AssignFrom(a);
    ASSERT_TRUE(b->IsEqual(a));
    switch (row.ValueKind) {
      case TMemberKind::ULong:
        row.Of<uint32_t>(*b) += 1;
        break;
      case TMemberKind::Long:
        row.Of<int32_t>(*b) += 1;
        break;
      case TMemberKind::UShort:
        row.Of<uint16_t>(*b) += 1;
        break;
      case TMemberKind::Int64:
        row.Of<int64_t>(*b) += 1;
        break;
      case TMemberKind::String:
        row.Of<std::string>(*b) += "x";
        break;
      case TMemberKind::Bit:
      case TMemberKind::Boolean:
        row.Of<bool>(*b) = !row.Of<bool>(*b);
        break;
      case TMemberKind::DateTime:
        // One second is 1/86400 of a day.
        row.Of<double>(*b) += 1.0 / 86400;
        break;
      case TMemberKind::Object: {
        auto other = std::make_unique<TTestFlagRecord>();
        other->Number = 12345;
        // The replacement is of another class or has other content than the sample, so the nested
        // comparison must notice it.
        row.Of<TNestedBase>(*b).Reset(std::move(other));
        break;
      }
      case TMemberKind::DontSerialize:
        // Nothing is altered for this kind, so a row that reports it as its ValueKind fails the
        // check below.
        break;
    }
    EXPECT_FALSE(b->IsEqual(a));
  }
  TTestNoMembers x, y;
  EXPECT_TRUE(x.IsEqual(y));
  // The class counts too: a record without members still differs from the plain base object.
  EXPECT_FALSE(x.IsEqual(TSerializable()));
}

TEST(Record, AssignFromAnotherClassRaisesBeforeCopying) {
  TTestFlagRecord target;
  target.Number = 5;
  TTestBitRecord source;
  source.Number = 9;
  // A try block is used instead of EXPECT_THROW because the message is checked as well; FAIL
  // catches the case where nothing is raised.
  try {
    target.AssignFrom(source);
    FAIL();
  } catch (const EInvalidParameter& e) {
    EXPECT_EQ(e.Message(), "AnObj is not a TTestFlagRecord");
  }
  // Both classes have a Number member, so a copy that began before the class check would show up
  // as 9.
  EXPECT_EQ(target.Number, 5u);
  TSerializable().AssignFrom(source);  // the base copies nothing and never raises
}

TEST(Record, AssignFromSkipsANestedObjectOfAnotherClass) {
  TTestEveryType source;
  FillSample(source, 3);
  source.Any.Reset(std::make_unique<TTestFlagRecord>());
  TTestEveryType target;
  target.AssignFrom(source);
  // The plain object the target made stays: it cannot take a record's members.
  const TSerializable& kept = *target.Any.Get();
  // typeid on a reference to a polymorphic object gives its actual class, so this would notice a
  // replaced object.
  EXPECT_EQ(typeid(kept), typeid(TSerializable));
  EXPECT_TRUE(target.Inner.Get()->IsEqual(*source.Inner.Get()));
  // Equal content at a different address shows a deep copy; sharing one object would give it two
  // owners.
  EXPECT_NE(target.Inner.Get(), source.Inner.Get());
  // Clone copies nested objects of any class.
  auto clone = source.Clone();
  EXPECT_TRUE(clone->IsEqual(source));
  EXPECT_NE(static_cast<TTestEveryType&>(*clone).Any.Get(), source.Any.Get());
}

// The count is kept per class and must include clones, so both a and b raise it by 2 and leaving
// the block takes both away. The base class does not count and reports 0.
TEST(Record, InstanceCountFollowsConstructionAndDestruction) {
  const TTestNineBits probe;
  const int before = probe.InstanceCount();
  {
    TTestNineBits a;
    auto b = a.Clone();
    EXPECT_EQ(probe.InstanceCount(), before + 2);
  }
  EXPECT_EQ(probe.InstanceCount(), before);
  EXPECT_EQ(TSerializable().InstanceCount(), 0);
}

TEST(Record, NestedMembersAreNeverNull) {
  TTestEveryType r;
  EXPECT_NE(r.Inner.As(), nullptr);
  EXPECT_NE(r.Items.As(), nullptr);
  // A refused Reset must leave the old object in place, as the next line checks.
  EXPECT_THROW(r.Inner.Reset(nullptr), EInvalidParameter);
  EXPECT_NE(r.Inner.Get(), nullptr);
  r.Inner.Reset(std::make_unique<TSerializable>());
  EXPECT_EQ(r.Inner.As(), nullptr);  // present, but not of the declared class
  // The record's nominal 88 bytes are followed by its four nested objects. The two plain ones are
  // just a 12-byte header each, and the total is 160.
  EXPECT_EQ(r.MemorySize(), 88 + 12 + 28 + 20 + 12);
}

}  // namespace
