/*
 * Checks the wire form and the class descriptions of the protocol's records. The Make functions
 * build sample objects whose exact bytes are listed in kGoldenMessages; the tests encode them,
 * decode them again and cut them short. Further tests compare sizes, member counts, keys and names
 * with fixed tables, so a change to a record shows up here as a change to the protocol. The rest
 * covers the message id catalogue, the password digest, and wrappers that carry one encoded record
 * inside another.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "framework/protocol/DListDefs.h"
#include "framework/protocol/MessageIds.h"
#include "framework/protocol/PasswordDigest.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The output begins with the object's class id, which is how DeSerializeFromStream can rebuild the
// object without being told its class.
Bytes Encoded(const TSerializable& object) {
  TMemoryStream stream;
  object.SerializeToStream(stream);
  return stream.Bytes();
}

// Lets an expected message be put together from literal bytes, zero runs and the named blocks, in
// wire order.
Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Fourteen zero bytes: SYSTEM_DateTime 0, SYSTEM_UserID 0, both flags False.
const Bytes kZeroSystem(14, 0);

// DLSUserId 7, UserName "ab", Password 0, Domains "1", SYSTEM_DateTime 1.5.
const Bytes kUserInfo = {0xE0, 0x2E,                                      // class id 12000
                         0x07, 0x00, 0x00, 0x00,                          // DLSUserId
                         0x02, 0x00, 'a',  'b',                           // UserName
                         0x00, 0x00, 0x00, 0x00,                          // Password
                         0x01, 0x00, '1',                                 // Domains
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F,  // SYSTEM_DateTime 1.5
                         0x00, 0x00, 0x00, 0x00,                          // SYSTEM_UserID
                         0x00, 0x00};  // SYSTEM_IsArchived, SYSTEM_IsDeleted

// Password and the other system members keep their zero defaults, as kUserInfo expects. Numbers go
// out low byte first: 12000 is 0x2EE0 and becomes E0 2E, and the double 1.5 ends in F8 3F. A
// string is a two-byte length and then its characters.
std::unique_ptr<TSerializable> MakeUserInfo() {
  auto r = std::make_unique<TDLSUserInfo>();
  r->DLSUserId = 7;
  r->UserName = "ab";
  r->Domains = "1";
  r->SYSTEM_DateTime = 1.5;
  return r;
}

// The delete request for element 7 of list 12000 from user 5; archive sets SYSTEM_IsArchived.
std::unique_ptr<TSerializable> MakeDelete(bool archive) {
  auto m = std::make_unique<TDLSMsgDelDListElem>();
  m->ListId = 12000;
  m->ResponsibleDLSUserId = 5;
  m->ElemId = 7;
  // The only difference between the two requests. It turns the thirteenth of the fourteen system
  // bytes into 01 and leaves kDeleteHead unchanged.
  m->SYSTEM_IsArchived = archive;
  return m;
}

// Stops before the system members, because the delete and archive requests share these 23 bytes
// and differ only after them.
const Bytes kDeleteHead = {
    0xE7, 0x2E, 0x00,        // class id 12007, bit byte
    0xE0, 0x2E, 0x00, 0x00,  // ListId 12000, four bytes wide
    0x00, 0x00, 0x00, 0x00,  // LocalDomainId
    0x00, 0x00, 0x00, 0x00,  // LocalListId
    0x05, 0x00, 0x00, 0x00,  // ResponsibleDLSUserId
    0x07, 0x00, 0x00, 0x00,  // ElemId
};

// First subscription of the wrapped order list (record class 14009) in domain 1.
std::unique_ptr<TSerializable> MakeWrappedSubscription() {
  auto m = std::make_unique<TDLSMsgDListSubscription>();
  // For a wrapped list, ListId is the class id of the wrapper, 12027, and the class of the records
  // inside travels in the filter.
  m->ListId = 12027;
  m->WrappedList = true;
  m->FilterObj.Reset(TDListWrapperFilter::Make(14009, 1));
  return m;
}

std::unique_ptr<TSerializable> MakePlainSubscription() {
  auto m = std::make_unique<TDLSMsgDListSubscription>();
  // A plain list is named by its record class directly, and its filter carries no choice of its
  // own.
  m->ListId = 12000;
  m->FilterObj.Reset(std::make_unique<TDLSDListEmptyFilterObj>());
  return m;
}

// The nested form of class 12032 (0x2F00), 17 bytes long. It also serves as a golden message in
// its own right.
const Bytes kEmptyFilter = Joined({{0x00, 0x2F, 0x00}, kZeroSystem});

// Builds a list from pairs of start and end, in the order given. Each range is handed over to the
// list, and the caller owns the result.
std::unique_ptr<TIDRangeList> Ranges(std::initializer_list<std::pair<uint32_t, uint32_t>> rs) {
  auto list = std::make_unique<TIDRangeList>();
  for (const auto& [start, end] : rs) {
    auto range = std::make_unique<TIDRange>();
    range->RangeStart = start;
    range->RangeEnd = end;
    list->Add(std::move(range));
  }
  return list;
}

// Batch delete of ids 3 to 9 of the wrapped order list in domain 1, by user 5.
std::unique_ptr<TSerializable> MakeBatchDelete() {
  auto m = std::make_unique<TDLSMsgBatchDelDListElems>();
  m->ListId = 12027;
  m->LocalDomainId = 1;
  m->LocalListId = 14009;
  m->ResponsibleDLSUserId = 5;
  m->WrappedList = true;
  // Reset takes over the new list. On the wire it is the list's class id, a two-byte count, and
  // then the range with its own class id, bounds and system members.
  m->IDRangeList.Reset(Ranges({{3, 9}}));
  return m;
}

// IDRangeList is left untouched on purpose: the default must go out as an empty list with count 0,
// not be left out of the message.
std::unique_ptr<TSerializable> MakeBatchDeletedEmpty() {
  auto m = std::make_unique<TDLSMsgBatchDListElemsDeleted>();
  m->ListId = 12027;
  m->WrappedDomainId = 1;
  m->WrappedLocalListId = 14009;
  m->IsArchived = true;
  return m;
}

std::unique_ptr<TSerializable> MakeMemberMetaData() {
  auto m = std::make_unique<TMemberMetaData>();
  m->IsPrimaryKey = true;
  m->MemberName = "Id";
  m->MemberType = 12;
  return m;
}

std::unique_ptr<TSerializable> MakeHeartbeat() { return std::make_unique<TDLSMsgHeartbeat>(); }

std::unique_ptr<TSerializable> MakeHeartbeatAck() {
  auto m = std::make_unique<TDLSMsgHeartbeatAck>();
  m->ServerTime = 1.5;
  // This flag is the last system byte, so the message ends in 00 01.
  m->SYSTEM_IsDeleted = true;
  return m;
}

std::unique_ptr<TSerializable> MakeSyncupData() {
  auto m = std::make_unique<TDLSDMsgSyncupData>();
  m->ListId = 12027;
  m->LocalListID = 14009;
  m->IsWrappedList = true;
  return m;
}

std::unique_ptr<TSerializable> MakeChangeQueueElem() {
  auto m = std::make_unique<TDListChangeQueueElem>();
  // The two flags occupy bits 0 and 2 of the bit byte, 1 + 4 = 5. The nested message that is not
  // set goes out as class id 1 alone.
  m->IsAdd = true;
  m->IsDelete = true;
  return m;
}

std::unique_ptr<TSerializable> MakeRegisterHttpPort() {
  auto m = std::make_unique<TDLSMsgRegisterHttpPort>();
  m->UseHttps = true;
  return m;
}

// The bytes serve as expected output and as input for decoding. The object comes from a function,
// so a test gets a fresh one for its row.
struct TGolden {
  const char* name;
  std::function<std::unique_ptr<TSerializable>()> make;
  Bytes bytes;
};

// This table copies the byte blocks defined above it. Globals of one file are initialised from top
// to bottom, so it has to stay below them or it would read vectors not yet built. Note that the
// width of ListId depends on the message: two bytes in a subscription, four in a delete request.
const TGolden kGoldenMessages[] = {
    {"user info", MakeUserInfo, kUserInfo},
    // As the client sends it: SentTime 0 and zero system members.
    {"heartbeat", MakeHeartbeat, Joined({{0xF9, 0x2E}, Bytes(8, 0), kZeroSystem})},
    {"heartbeat ack", MakeHeartbeatAck,
     Joined({{0xFA, 0x2E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F},  // ServerTime 1.5
             Bytes(12, 0),
             {0x00, 0x01}})},
    {"delete request", [] { return MakeDelete(false); }, Joined({kDeleteHead, kZeroSystem})},
    {"archive request", [] { return MakeDelete(true); },
     Joined({kDeleteHead, Bytes(12, 0), {0x01, 0x00}})},
    {"wrapped subscription", MakeWrappedSubscription,
     Joined({{0xEA, 0x2E, 0x01, 0xFB, 0x2E},  // class id 12010, WrappedList, ListId 12027
             Bytes(8, 0),                     // LastUpdateTime
             {0x00, 0x00},                    // DomainStr
             {0xE9, 0x2E, 0xB9, 0x36, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},  // filter 14009, 1
             kZeroSystem,
             kZeroSystem})},
    {"plain subscription", MakePlainSubscription,
     Joined({{0xEA, 0x2E, 0x00, 0xE0, 0x2E}, Bytes(10, 0), kEmptyFilter, kZeroSystem})},
    {"empty filter", [] { return std::make_unique<TDLSDListEmptyFilterObj>(); }, kEmptyFilter},
    {"batch delete", MakeBatchDelete,
     Joined({{0x14, 0x2F, 0x01},        // class id 12052, WrappedList
             {0xFB, 0x2E, 0x00, 0x00},  // ListId 12027, four bytes wide
             {0x01, 0x00, 0x00, 0x00},  // LocalDomainId
             {0xB9, 0x36, 0x00, 0x00},  // LocalListId 14009
             {0x05, 0x00, 0x00, 0x00},  // ResponsibleDLSUserId
             {0x13, 0x2F, 0x01, 0x00},  // TIDRangeList, one range
             {0x12, 0x2F, 0x03, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00},
             kZeroSystem,
             kZeroSystem})},
    {"batch deleted, no ranges", MakeBatchDeletedEmpty,
     Joined({{0x15, 0x2F, 0x02},        // class id 12053, IsArchived in bit 1
             {0xFB, 0x2E},              // ListId 12027, two bytes wide
             {0x01, 0x00, 0x00, 0x00},  // WrappedDomainId
             {0xB9, 0x36, 0x00, 0x00},  // WrappedLocalListId
             Bytes(8, 0),               // ServerTime
             {0x13, 0x2F, 0x00, 0x00},  // empty TIDRangeList
             kZeroSystem})},
    {"member description", MakeMemberMetaData,
     Joined({{0xE4, 0x2E, 0x01},        // class id 12004, IsPrimaryKey
             {0x00, 0x00, 0x00, 0x00},  // DomainId
             {0x02, 0x00, 'I', 'd'},    // MemberName
             {0x0C, 0x00, 0x00, 0x00},  // MemberType 12
             {0x00, 0x00, 0x00, 0x00},
             kZeroSystem})},  // LocalClassId
    {"list summary request",
     [] { return std::make_unique<TDLSMsgGetDListSummary>(); },
     {0x04, 0x2F}},
    // A whole byte for the BOOLEAN member, no bit byte.
    {"sync-up data", MakeSyncupData,
     Joined({{0x09, 0x2F, 0xFB, 0x2E},  // class id 12041, ListId 12027
             {0x0A, 0x2F, 0x00, 0x00},  // empty TDListSyncupDataObjList
             Bytes(4, 0),               // MaxID
             {0xB9, 0x36, 0x00, 0x00},  // LocalListID
             {0x01},
             kZeroSystem})},  // IsWrappedList
    {"change queue element", MakeChangeQueueElem,
     Joined({{0xFC, 0x2E, 0x05}, Bytes(32, 0), {0x01, 0x00}, kZeroSystem})},
    {"register http port", MakeRegisterHttpPort,
     Joined({{0x10, 0x2F, 0x01}, Bytes(12, 0), kZeroSystem})},
};

TEST(DListDefsCompactForm, GoldenBytes) {
  for (const TGolden& row : kGoldenMessages) {
    SCOPED_TRACE(row.name);
    const std::unique_ptr<TSerializable> made = row.make();
    EXPECT_EQ(Encoded(*made), row.bytes);

    TMemoryStream stream(row.bytes);
    const std::unique_ptr<TSerializable> decoded = DeSerializeFromStream(stream);
    // The decoder must use up the row exactly, since bytes left over would be taken for the start
    // of the next object in a longer stream.
    EXPECT_EQ(stream.Position(), row.bytes.size());
    // Comparing addresses shows that the class id led back to the very same class description, not
    // just to one with equal content.
    EXPECT_EQ(&decoded->Class(), &made->Class());
    EXPECT_TRUE(decoded->IsEqual(*made));
  }
}

TEST(DListDefsCompactForm, EveryPrefixOfAGoldenObjectIsRefused) {
  for (const TGolden& row : kGoldenMessages) {
    SCOPED_TRACE(row.name);
    // Runs from the empty input to one byte short of the full message. For the list summary
    // request, which is only a class id, that means 0 and 1 bytes.
    for (size_t n = 0; n < row.bytes.size(); ++n) {
      SCOPED_TRACE(n);
      TMemoryStream stream(Bytes(row.bytes.begin(), row.bytes.begin() + n));
      EXPECT_THROW(DeSerializeFromStream(stream), EDeserializationException);
    }
  }
}

TEST(DListDefsCompactForm, BitBytesReadBack) {
  // Bit byte 03: WrappedList and IsArchived.
  const Bytes bytes = Joined({{0xEF, 0x2E, 0x03}, Bytes(26, 0), kZeroSystem});
  TMemoryStream stream(bytes);
  const auto decoded = DeSerializeFromStream(stream);
  const auto* deleted = dynamic_cast<const TDLSMsgDListElemDeleted*>(decoded.get());
  ASSERT_NE(deleted, nullptr);
  EXPECT_TRUE(deleted->WrappedList);
  EXPECT_TRUE(deleted->IsArchived);
  // Three bytes of class id and bits, 26 of members and 14 of system members.
  EXPECT_EQ(stream.Position(), 43u);
}

// Nominal sizes with default nested objects, member counts and keys.
TEST(DListDefsClasses, SizesMemberCountsAndKeys) {
  // clang-format off
  const struct { uint16_t id; int size; int members; const char* key; } cases[] = {
    {12000,  48,  8, "DLSUserId"},
    {12006,  68, 12, "ListId"},           // 56 + a plain Elem
    {12007,  56, 11, "ListId"},
    {12008,  68, 11, "ListId"},
    {12009,  40,  6, "LocalListId"},
    {12010,  60,  9, "ListId"},           // 48 + a plain FilterObj
    {12011, 116, 10, "SubscriptionID"},   // 48 + 12 + 28 + 28
    {12012,  68,  9, "ListId"},
    {12013,  48,  8, "OriginatingSessionId"},
    {12014,  68,  9, "ListId"},
    {12015,  64, 12, "ListId"},
    {12016,  32,  5, "ul"},
    {12019,  64, 13, "Password"},
    {12020,  48, 10, "CurrentDLSVersion"},
    {12021,  56, 10, "ServerSerialNumber"},
    {12022,  88, 17, "SessionId"},
    {12023,  56, 10, "LocalDomainId"},
    {12024,  80, 13, "DLSSessionInfoId"},
    {12025,  40,  5, "SYSTEM_UserID"},
    {12026,  40,  5, "SYSTEM_UserID"},
    {12027,  68,  9, "WrapperId"},        // 48 + an empty stream
    {12028,  84, 15, "ChangeId"},         // 72 + a plain AddUpdDelMsg
    {12029,  88, 16, "EntryId"},
    {12030,  84, 11, "ActionID"},         // 64 + an empty stream
    {12031,  56, 10, "ActionId"},
    {12032,  32,  5, "SYSTEM_UserID"},
    {12034,  -1,  5, "SYSTEM_UserID"},
    {12035,  -1,  6, "TableCount"},
    {12036,  12,  0, ""},
    {12037,  -1,  7, "ListCount"},
    {12039,  -1,  6, "SYSTEM_UserID"},
    {12041,  -1,  9, "ListId"},
    {12043,  -1,  6, "ListId"},
    {12044,  60,  7, "MsgId"},            // 40 + an empty stream
    {12045,  -1, 11, "QueryID"},
    {12046,  -1,  9, "StatusCode"},
    {12050,  40,  6, "RangeStart"},
    {12052,  84, 11, "ListId"},           // 56 + an empty range list
    {12053,  84, 11, "ListId"},
    {12054,  48, 10, "ParameterId"},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.id);
    const TSerializableClass* cls = FindSerializableClass(row.id);
    ASSERT_NE(cls, nullptr);
    const std::unique_ptr<TSerializable> object = cls->Create();
    // A size of -1 in the table means that no size is checked for that class.
    if (row.size >= 0) {
      EXPECT_EQ(object->MemorySize(), row.size);
    }
    std::string name, type, extra;
    int size = 0, flag = 0;
    // The return value is the member count, and the text and size outputs are not looked at here.
    // System members count too: TDLSUserInfo has four of its own and four SYSTEM_ ones, which
    // makes 8. Index 0 is passed even for class 12036, which has no members.
    EXPECT_EQ(object->GetMemberInfo(0, name, type, extra, size, flag), row.members);
    EXPECT_EQ(object->GetPrimaryKeyName(), row.key);
  }
}

TEST(DListDefsClasses, NominalSizeFollowsNestedContent) {
  // An envelope's own instance is 40 bytes; its compressed bytes come on top.
  EXPECT_EQ(TMsgEnvelope::StaticMembers().InstanceSize(), 40);
  TMsgEnvelope envelope;
  // Only the number of bytes matters here; the user record merely supplies ten of them, for a
  // total of 70.
  envelope.CompressedData.As()->Stream.Write(kUserInfo.data(), 10);
  EXPECT_EQ(envelope.MemorySize(), 40 + 16 + 4 + 10);
  // A wrapper adds 16 + 4 + the byte count of its record; batches 40 per range.
  TDListElemWrapper wrapper;
  wrapper.ElemMS.As()->Stream.Write(kUserInfo.data(), kUserInfo.size());
  EXPECT_EQ(wrapper.MemorySize(), 48 + 16 + 4 + 31);
  TDLSMsgBatchDListElemsDeleted batch;
  batch.IDRangeList.Reset(Ranges({{1, 2}, {5, 9}}));
  // 56 for the message, 28 for the list itself and 40 for each of the two ranges, 164 in all.
  EXPECT_EQ(batch.MemorySize(), 56 + 28 + 2 * 40);
  TDLSMsgDListSubscription subscription;
  subscription.FilterObj.Reset(TDListWrapperFilter::Make(14009, 1));
  // The instance takes 48 and this filter 40. Reset replaces the nested object, so the next check
  // gives 48 + 32 and not a growing sum.
  EXPECT_EQ(subscription.MemorySize(), 88);
  subscription.FilterObj.Reset(std::make_unique<TDLSDListEmptyFilterObj>());
  EXPECT_EQ(subscription.MemorySize(), 80);
  // Only the instance size counts a String, whatever its length.
  TDLSUserInfo user;
  user.UserName = std::string(1000, 'x');
  EXPECT_EQ(user.MemorySize(), 48);
}

TEST(DListDefsClasses, TypedListsHaveNoMembersAndMakeTheirItems) {
  // clang-format off
  const struct { uint16_t listId; uint16_t itemId; } cases[] = {
    {12005, 12004}, {12017, 12016}, {12018, 1}, {12042, 1}, {12047, 1}, {12051, 12050},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.listId);
    const std::unique_ptr<TSerializable> object = FindSerializableClass(row.listId)->Create();
    auto* list = dynamic_cast<TSerializableList*>(object.get());
    ASSERT_NE(list, nullptr);
    // Item id 1 is the general base class, used by lists that are not tied to one record type. The
    // other lists make their own item class.
    EXPECT_EQ(list->CreateItem()->ClassId(), row.itemId);
    std::string name = "n", type = "t", extra;
    int size = 0, flag = 0;
    EXPECT_EQ(list->GetMemberInfo(0, name, type, extra, size, flag), 0);
    EXPECT_EQ(list->IndexOfMember("ListId"), -1);
    // A list gives no member description at all, which is different from an empty one.
    EXPECT_FALSE(list->GetMemberTypeList().has_value());
    EXPECT_EQ(list->InstanceCount(), 0);
  }
}

TEST(DListDefsClasses, NestedMemberLinesNameTheObjectHeld) {
  TDLSDMsgListSubscrResponse response;
  const auto lines = response.GetMemberTypeList();
  ASSERT_TRUE(lines.has_value());
  // A nested member is described by its name, a type word and the class id of the object held at
  // that moment. The default filter is the base class, id 1; after the Reset below, the same line
  // ends in 12009.
  EXPECT_EQ((*lines)[3], "FilterObj=TSERIALIZABLE,1");
  EXPECT_EQ((*lines)[4], "ElemIdList=TSERIALIZABLELIST,12017");
  EXPECT_EQ((*lines)[5], "ObjList=TSERIALIZABLELIST,12018");
  response.FilterObj.Reset(TDListWrapperFilter::Make(14009, 1));
  EXPECT_EQ((*response.GetMemberTypeList())[3], "FilterObj=TSERIALIZABLE,12009");
  TQueryDB query;
  EXPECT_EQ((*query.GetMemberTypeList())[1], "QuerySQL=STRING");
  TDLSDMsgSyncupData syncup;
  EXPECT_EQ((*syncup.GetMemberTypeList())[4], "IsWrappedList=BOOLEAN");
}

TEST(DListDefsClasses, ListSummaryRequestEqualsAnyOther) {
  TDLSMsgGetDListSummary a, b;
  EXPECT_TRUE(a.IsEqual(b));
  EXPECT_EQ(a.GetPrimaryKeyValue(), 0u);
  // The class has no members, so there is nowhere to keep the flag. The call must be harmless, and
  // reading the flag back must not give true.
  a.SetIsDeleted(true);
  bool deleted = false;
  a.GetIsDeleted(deleted);
  EXPECT_FALSE(deleted);
}

// The protocol's class names, odd spellings included, in class-id order.
const char* const kDListClassNames[] = {
    "TDLSUserInfo",
    "TDLSDomain",
    "TDLSList",
    "TClassMetaData",
    "TMemberMetaData",
    "TMemberMetaDataList",
    "TDLSMsgAddDListElem",
    "TDLSMsgDelDListElem",
    "TDLSMsgUpdateDListElems",
    "TDListWrapperFilter",
    "TDLSMsgDListSubscription",
    "TDLSDMsgListSubscrResponse",
    "TDLSMsgDListElemAdded",
    "TDLSMsgAddElemResponse",
    "TDLSMsgDListElemUpdated",
    "TDLSMsgDListElemDeleted",
    "TULONG",
    "TULONGList",
    "TDListSubscrResponseObjList",
    "TDLSMsgLogon",
    "TDLSMsgSoftwareVersionAdvisory",
    "TDLSMsgAppServerLogon",
    "TDLSAppServerSessionInfo",
    "TDLSMsgLogonResponse",
    "TDLSSessionInfo",
    "TDLSMsgHeartbeat",
    "TDLSMsgHeartbeatAck",
    "TDListElemWrapper",
    "TDListChangeQueueElem",
    "TDLSGlobalEventLogEntry",
    "TAppServerActionMsgWrapper",
    "TAppServerActionMsgResponse",
    "TDLSDListEmptyFilterObj",
    "TDLSMsgMDPLoaded",
    "TDLSMsgStartDBSyncup",
    "TDLSMsgDBSyncupCompleted",
    "TDLSMsgGetDListSummary",
    "TDLSMsgDListSummary",
    "TDLSMsgMDPLoadedAck",
    "TDLSMsgPing",
    "TDlsMsgPingAck",
    "TDLSDMsgSyncupData",
    "TDListSyncupDataObjList",
    "TDLSDMsgSyncupDataAck",
    "TMsgEnvelope",
    "TQueryDB",
    "TQueryResultsFromDB",
    "TQueryResultsList",
    "TDLSMsgRegisterHttpPort",
    "TDLSMsgRegisterHttpPortAck",
    "TIDRange",
    "TIDRangeList",
    "TDLSMsgBatchDelDListElems",
    "TDLSMsgBatchDListElemsDeleted",
    "TDLSSystemParameter",
};

TEST(DListDefsRegistry, FrameworkClassesInIdOrder) {
  // Test-only records (ids from 60000) follow the framework's classes in this program.
  std::vector<const TSerializableClass*> framework;
  for (const TSerializableClass* cls : SerializableClasses()) {
    if (cls->ClassId < 60000) framework.push_back(cls);
  }
  // Three base classes and the 55 names listed above.
  ASSERT_EQ(framework.size(), 58u);
  EXPECT_STREQ(framework[0]->ClassName, "TSerializable");
  EXPECT_STREQ(framework[1]->ClassName, "TSerializableList");
  EXPECT_STREQ(framework[2]->ClassName, "TSerMemoryStream");
  for (size_t i = 0; i < std::size(kDListClassNames); ++i) {
    SCOPED_TRACE(kDListClassNames[i]);
    // Ids run from 12000 without a gap, so the place in the name table gives the id. A class
    // inserted in the middle would shift every later id and break the wire form.
    EXPECT_EQ(framework[i + 3]->ClassId, 12000 + i);
    EXPECT_STREQ(framework[i + 3]->ClassName, kDListClassNames[i]);
  }
  ASSERT_NE(FindSerializableClass(12032), nullptr);
  EXPECT_STREQ(FindSerializableClass(12032)->ClassName, "TDLSDListEmptyFilterObj");
  // The first id after the last protocol class, which must not be found.
  EXPECT_EQ(FindSerializableClass(12055), nullptr);
}

TEST(DListMessageIds, CatalogueAndRegisteredNames) {
  // Ids in this set go to the client and the other ids from 1 to 32 go to the server, so a new
  // message needs an entry here only if the client receives it.
  const std::set<uint16_t> toClient = {2, 3, 5, 10, 11, 12, 13, 14, 19, 21, 22, 24, 25, 26, 30, 32};
  for (uint16_t id = 1; id <= 32; ++id) {
    SCOPED_TRACE(id);
    const TDListMessageId* row = FindDListMessageId(id);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->MsgId, id);
    const bool isToClient = toClient.count(id) > 0;
    EXPECT_EQ(row->Direction, isToClient ? TMsgDirection::ToClient : TMsgDirection::ToServer);
    // The name is the direction's prefix, the class name and one blank.
    EXPECT_EQ(row->Name, std::string(isToClient ? "MSG2C_TDList" : "MSG2S_TDList") +
                             row->Class().ClassName + " ");
    const std::string* registered = MessageIdName(id);
    ASSERT_NE(registered, nullptr);
    // The catalogue and the name registry are looked up separately and must agree, down to the
    // blank at the end.
    EXPECT_EQ(*registered, row->Name);
  }
  EXPECT_EQ(*MessageIdName(kMsgLogon), "MSG2S_TDListTDLSMsgLogon ");
  // One class per query direction, under two ids each.
  EXPECT_EQ(FindDListMessageId(25)->Class().ClassId, 12045);
  EXPECT_EQ(FindDListMessageId(27)->Class().ClassId, 12045);
  EXPECT_EQ(FindDListMessageId(26)->Class().ClassId, 12046);
  EXPECT_EQ(FindDListMessageId(28)->Class().ClassId, 12046);
  // 0 and 33 lie just outside the range, and 12044 is a class id, which must not pass for a
  // message id. An unknown id gives a null pointer.
  EXPECT_EQ(FindDListMessageId(0), nullptr);
  EXPECT_EQ(FindDListMessageId(33), nullptr);
  EXPECT_EQ(FindDListMessageId(12044), nullptr);
  EXPECT_EQ(MessageIdName(33), nullptr);
}

TEST(PasswordDigest, CaseAndOrderDoNotMatter) {
  // Evaluated by the compiler, so PasswordDigest has to remain usable in constant expressions.
  static_assert(PasswordDigest("") == kPasswordDigestBase);
  // The digest is the base plus the codes of the upper-cased characters, here 65 + 66 + 67 = 198.
  // A sum ignores order, so "abc" and "CBA" give the same digest.
  EXPECT_EQ(PasswordDigest("abc"), kPasswordDigestBase + 'A' + 'B' + 'C');
  EXPECT_EQ(PasswordDigest("abc"), PasswordDigest("CBA"));
  EXPECT_EQ(PasswordDigest("aBc"), PasswordDigest("bca"));
  EXPECT_NE(PasswordDigest("abc"), PasswordDigest("abd"));
}

TEST(PasswordDigest, BytesFrom128AreUnsignedAndKeptAsTheyAre) {
  // Where char is signed, this character is negative; it must still add 233 and not take something
  // away.
  EXPECT_EQ(PasswordDigest("\xE9"), kPasswordDigestBase + 233);
  EXPECT_NE(PasswordDigest("\xE9"), PasswordDigest("\xC9"));  // no upper-casing beyond ASCII
}

TEST(PasswordDigest, NeverZeroAndBounded) {
  // The largest sum cannot wrap: the digest stays above the base.
  const std::string longest(kMaxPasswordLength, '\xFF');
  // Also fixes the longest password at 65535 characters. At 255 each they add 16,711,425, and the
  // next check would fail if that sum wrapped round to below the base.
  EXPECT_EQ(PasswordDigest(longest), kPasswordDigestBase + 65535u * 255u);
  EXPECT_GT(PasswordDigest(longest), kPasswordDigestBase);
  EXPECT_NE(PasswordDigest(""), 0u);
  // One character more is refused with an exception and not cut off.
  EXPECT_THROW(PasswordDigest(longest + "x"), EInvalidParameter);
}

TEST(DListElemWrapper, WrapsTheCompactFormAndUnwrapsAnEqualRecord) {
  const std::unique_ptr<TSerializable> user = MakeUserInfo();
  // The arguments after the record are the domain, the record's list and the element id. WrapperId
  // is not among them and goes out as 0. The record itself is stored as class id 3, a four-byte
  // length of 31 (1F) and its complete encoded form.
  const std::unique_ptr<TDListElemWrapper> wrapper = TDListElemWrapper::Wrap(*user, 1, 12000, 7);
  const Bytes expected = Joined({{0xFB, 0x2E},                          // class id 12027
                                 {0x00, 0x00, 0x00, 0x00},              // WrapperId
                                 {0x01, 0x00, 0x00, 0x00},              // DomainId
                                 {0xE0, 0x2E, 0x00, 0x00},              // LocalListId
                                 {0x07, 0x00, 0x00, 0x00},              // LocalElemId
                                 {0x03, 0x00, 0x1F, 0x00, 0x00, 0x00},  // ElemMS: 31 bytes
                                 kUserInfo,
                                 kZeroSystem});
  EXPECT_EQ(Encoded(*wrapper), expected);

  // As received: read from the wire, then unwrapped, twice (each unwrap starts at byte 0).
  TMemoryStream wire(expected);
  std::unique_ptr<TSerializable> received = DeSerializeFromStream(wire);
  auto* receivedWrapper = dynamic_cast<TDListElemWrapper*>(received.get());
  ASSERT_NE(receivedWrapper, nullptr);
  for (int i = 0; i < 2; ++i) {
    // Unwrapping returns a separate record owned by the caller and leaves the wrapper's bytes in
    // place, so the second round must succeed as well.
    const std::unique_ptr<TSerializable> record = receivedWrapper->UnwrapElem();
    EXPECT_EQ(record->ClassId(), 12000);
    EXPECT_TRUE(record->IsEqual(*user));
  }
}

TEST(DListElemWrapper, UnwrappingBadBytesRaises) {
  // clang-format off
  const struct { const char* name; Bytes elem; } cases[] = {
    {"empty",              {}},
    {"class id 0",         {0x00, 0x00}},
    {"unregistered id",    {0xE7, 0x03}},
    {"truncated record",   Bytes(kUserInfo.begin(), kUserInfo.begin() + 20)},
    {"string past end",    {0xE0, 0x2E, 0x07, 0x00, 0x00, 0x00, 0xFF, 0xFF, 'a'}},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    TDListElemWrapper wrapper;
    // The bytes go in unchecked, and the error appears only on unwrapping. E7 03 is id 999, which
    // no class has; the 20-byte record ends three bytes into SYSTEM_DateTime; and the last case
    // announces a string of 65535 characters but supplies one.
    wrapper.ElemMS.As()->Stream.Write(row.elem.data(), row.elem.size());
    EXPECT_THROW(wrapper.UnwrapElem(), EDeserializationException);
  }
}

TEST(DListElemWrapper, ElemMSOfAnotherClassRaisesOnUnwrap) {
  // The stream names the class of ElemMS; here a TULONG stands where the byte stream belongs.
  const Bytes bytes =
      Joined({{0xFB, 0x2E}, Bytes(16, 0), {0xF0, 0x2E}, Bytes(4, 0), kZeroSystem, kZeroSystem});
  TMemoryStream wire(bytes);
  // Reading succeeds, because the nested object is valid in itself: F0 2E is 12016, a TULONG with
  // its value and system members. The wrong class is noticed only when UnwrapElem needs the byte
  // stream.
  std::unique_ptr<TSerializable> received = DeSerializeFromStream(wire);
  auto* wrapper = dynamic_cast<TDListElemWrapper*>(received.get());
  ASSERT_NE(wrapper, nullptr);
  EXPECT_THROW(wrapper->UnwrapElem(), EDeserializationException);
}

TEST(DListWrapperFilter, NamesRecordClassAndDomain) {
  const auto filter = TDListWrapperFilter::Make(14009, 3);
  EXPECT_EQ(filter->LocalListId, 14009u);
  EXPECT_EQ(filter->DomainId, 3u);
  // The key of a filter is the record class, not the domain, so filters for two domains of one
  // list have the same key value.
  EXPECT_EQ(filter->GetPrimaryKeyValue(), 14009u);
}

}  // namespace
