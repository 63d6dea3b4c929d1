/*
 * Checks the description that TMetaDataHelper builds from a live record object: class id, class
 * name, primary key and a list of members with their type codes. BuildClassMetaData fills a
 * TClassMetaData that the helper keeps, ClassMetaData looks at it, and TakeClassMetaData hands it
 * over and leaves the helper without one. The helper also remembers the object last given, so a
 * later build with null can describe it again.
 */
#include <gtest/gtest.h>

#include <functional>

#include "framework/protocol/DListDefs.h"
#include "framework/protocol/MetaDataHelper.h"

namespace {

// Letter case does not matter, so "ulong" and "ULONG" both give 12, but the rest must match
// exactly: "ULONG " with its trailing space gives 0, as do the empty text and the don't-serialize
// names.
TEST(MetaDataHelper, MemberTypeCodes) {
  // clang-format off
  const struct { const char* text; uint32_t code; } cases[] = {
    {"BIT",       1}, {"Boolean",  2}, {"BOOLEAN",    2}, {"BYTE",   4}, {"SHORT",    6},
    {"USHORT",    8}, {"LONG",    10}, {"ulong",     12}, {"ULONG", 12}, {"DOUBLE",  16},
    {"EXTENDED", 18}, {"Int64",   20}, {"TDateTime", 22}, {"String", 24}, {"STRING", 24},
    {"TSERIALIZABLE", 26}, {"TSerializableList", 27}, {"TSERIALIZABLELIST", 27},
    {"DONTSERIALIZE", 0}, {"TDontSerialize", 0}, {"", 0}, {"ULONG ", 0},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(TMetaDataHelper::MemberTypeCode(row.text), row.code);
  }
}

TEST(MetaDataHelper, DescribesARecordClass) {
  TDLSUserInfo user;
  user.DLSUserId = 7;
  TMetaDataHelper helper;
  const TClassMetaData& meta = helper.BuildClassMetaData(&user);
  EXPECT_EQ(helper.ClassMetaData(), &meta);
  EXPECT_EQ(meta.LocalClassId, 12000u);
  EXPECT_EQ(meta.ClassName, "TDLSUserInfo");
  EXPECT_EQ(meta.PrimaryKey, "DLSUserId");
  EXPECT_EQ(meta.MetaDataId, 0u);
  EXPECT_EQ(meta.DomainId, 0u);

  const TMemberMetaDataList& members = *meta.MemberMetaDataList.As();
  // Expected codes in member order: 12 is a ULONG, 24 a String, 22 a TDateTime and 2 a Boolean.
  const uint32_t codes[] = {12, 24, 12, 24, 22, 12, 2, 2};
  // Fatal on purpose: with more than 8 members the loop would read past the end of codes.
  ASSERT_EQ(members.Count(), 8);
  for (int i = 0; i < members.Count(); ++i) {
    SCOPED_TRACE(i);
    const TMemberMetaData* member = members.Item(i);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->MemberType, codes[i]);
    EXPECT_EQ(member->LocalClassId, 0u);
    // Holds for DLSUserId too: the key is named in the class's PrimaryKey, not flagged on the
    // member.
    EXPECT_FALSE(member->IsPrimaryKey);
  }
  EXPECT_EQ(members.Item(0)->MemberName, "DLSUserId");
  EXPECT_EQ(members.Item(7)->MemberName, "SYSTEM_IsDeleted");
}

TEST(MetaDataHelper, NestedMembersCarryTheirObjectsClassId) {
  // clang-format off
  const struct { const char* name; std::function<std::unique_ptr<TSerializable>()> make;
                 // index is the member's place in the list, counted from 0; code is 26 for a
                 // nested object and 27 for a nested list.
                 int index; uint32_t code; uint32_t classId; } cases[] = {
    {"member list",  [] { return std::make_unique<TClassMetaData>(); },           6, 27, 12005},
    {"envelope",     [] { return std::make_unique<TMsgEnvelope>(); },             0, 26, 3},
    {"plain elem",   [] { return std::make_unique<TDLSMsgAddDListElem>(); },      7, 26, 1},
    {"query answer", [] { return std::make_unique<TQueryResultsFromDB>(); },      2, 26, 12045},
    {"query rows",   [] { return std::make_unique<TQueryResultsFromDB>(); },      3, 27, 12047},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const std::unique_ptr<TSerializable> object = row.make();
    TMetaDataHelper helper;
    const TClassMetaData& meta = helper.BuildClassMetaData(object.get());
    const TMemberMetaData* member = meta.MemberMetaDataList.As()->Item(row.index);
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->MemberType, row.code);
    EXPECT_EQ(member->LocalClassId, row.classId);
  }
}

TEST(MetaDataHelper, ClassesWithoutMembersGiveAnEmptyDescription) {
  TMetaDataHelper helper;
  TIDRangeList list;
  // One helper serves both objects, so the second build must replace the first description, not
  // add to it.
  EXPECT_EQ(helper.BuildClassMetaData(&list).MemberMetaDataList.As()->Count(), 0);
  EXPECT_EQ(helper.ClassMetaData()->ClassName, "TIDRangeList");
  TDLSMsgGetDListSummary summary;
  EXPECT_EQ(helper.BuildClassMetaData(&summary).MemberMetaDataList.As()->Count(), 0);
  EXPECT_EQ(helper.ClassMetaData()->PrimaryKey, "");
}

TEST(MetaDataHelper, NothingGivenDescribesTheObjectGivenBefore) {
  TMetaDataHelper helper;
  // With no earlier object to fall back on, null is refused and no description is left behind.
  EXPECT_THROW(helper.BuildClassMetaData(nullptr), EInvalidParameter);
  EXPECT_EQ(helper.ClassMetaData(), nullptr);

  TDLSSystemParameter parameter;
  helper.BuildClassMetaData(&parameter);
  std::unique_ptr<TClassMetaData> first = helper.TakeClassMetaData();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(helper.ClassMetaData(), nullptr);

  const TClassMetaData& again = helper.BuildClassMetaData(nullptr);
  // first still owns its description, so a different address proves that a new one was built.
  EXPECT_NE(&again, first.get());
  EXPECT_EQ(again.LocalClassId, 12054u);
  EXPECT_TRUE(again.IsEqual(*first));
}

}  // namespace
