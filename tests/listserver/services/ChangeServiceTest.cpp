// Element changes through the listserver program, seen from clients made of loopback sockets
// and the records: each applied change reaches every subscriber of its list once and in order,
// the requester included; wrapped lists travel as wrappers; requests that cannot apply change
// nothing; a batch delete touches only the keys held.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "framework/protocol/DListDefs.h"
#include "framework/protocol/MessageIds.h"
#include "tests/listserver/ChangeRequests.h"
#include "tests/listserver/DLSPeer.h"
#include "tests/listserver/PeerServerTest.h"
#include "tests/listserver/TestPeer.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/TestTimes.h"

namespace {

constexpr uint32_t kChangeDomain = 7;
constexpr uint16_t kParameters = TDLSSystemParameter::kClassId;
using TRanges = std::vector<std::pair<uint32_t, uint32_t>>;

// Unlike a fixture that starts the server in its constructor, this one leaves it to the test,
// because the list file has to be in the folder before the server runs.
class ChangeServiceTest : public TPeerServerTest {
 protected:
  // The server on the folder as the test has filled it.
  void Start() { TPeerServerTest::Start({"--domain", std::to_string(kChangeDomain)}); }

  // Waits for the text, since a log line and a message on a socket reach the test by separate ways
  // and either may come first.
  bool LogHas(const std::string& text) const { return server_->WaitForLog(text); }
};

// The record a plain notice carries, as T; nullptr (and a failure) for anything else.
template <class T>
const T* ElemOf(const TSerializable& elem) {
  // The pointer goes into the notice's element, so it is good for as long as the caller keeps the
  // notice.
  const T* record = dynamic_cast<const T*>(&elem);
  EXPECT_NE(record, nullptr) << elem.ClassName();
  return record;
}

TEST_F(ChangeServiceTest, EveryChangeReachesEverySubscriberOnceInOrder) {
  // The keys 10 and 30 leave a gap: the first add below has to get 31, one above the highest, and
  // not 11.
  const auto first = DLSParameter(10, "Client Stale", "20");
  const auto second = DLSParameter(30, "Client Disconnect", "60");
  WriteListFile(data_.Path(), {first.get(), second.get()});
  Start();
  auto alice = LoggedOn("alice", "secret");
  auto bob = LoggedOn("bob", "hunter2");
  // Logged on, subscribed elsewhere: hears nothing of this list.
  auto bystander = LoggedOn("alice", "secret");
  ASSERT_NE(alice->SubscribeAndWait(kParameters), nullptr);
  ASSERT_NE(bob->SubscribeAndWait(kParameters), nullptr);
  ASSERT_NE(bystander->SubscribeAndWait(TDLSUserInfo::kClassId), nullptr);
  // The two subscribers every notice is checked on; the bystander is left for the check that
  // nothing else arrived.
  TDLSPeer* const both[] = {alice.get(), bob.get()};

  // An add without a key gets one above the highest held; the requester alone gets the answer.
  ASSERT_TRUE(alice->Send(kMsgAddDListElem, *AddRequest(*DLSParameter(0, "Feed", "on"), 77)));
  for (TDLSPeer* peer : both) {
    const auto added = peer->Expect<TDLSMsgDListElemAdded>(kMsgDListElemAdded);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->ListId, kParameters);
    EXPECT_EQ(added->ElemId, 31u);
    EXPECT_FALSE(added->WrappedList);
    // The clocks are compared with five seconds of room either way, while the record's own stamp
    // further down has to equal the notice's time exactly.
    EXPECT_LT(std::fabs(added->ServerTime - Now()), 5 * kOneSecond);
    const auto* record = ElemOf<TDLSSystemParameter>(*added->Elem);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->ParameterId, 31u);
    EXPECT_EQ(record->Value, "on");
    // Stamped: the responsible user is the session's when the request names none.
    EXPECT_EQ(record->SYSTEM_UserID, 11u);
    EXPECT_EQ(record->SYSTEM_DateTime, added->ServerTime);
  }
  // Read after the notice because it follows it on the connection. The 77 sent with the request
  // comes back as its transaction number, so a client can match the response to its request.
  const auto answer = alice->Expect<TDLSMsgAddElemResponse>(kMsgAddElemResponse);
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->OriginatingSessionId, 1u);
  EXPECT_EQ(answer->TransactionNumber, 77u);
  EXPECT_EQ(answer->ElemId, 31u);
  EXPECT_EQ(answer->ListId, kParameters);

  // Bob updates on behalf of user 5.
  ASSERT_TRUE(bob->Send(kMsgUpdateDListElems, *UpdateRequest(*DLSParameter(31, "Feed", "off"), 5)));
  for (TDLSPeer* peer : both) {
    const auto updated = peer->Expect<TDLSMsgDListElemUpdated>(kMsgDListElemUpdated);
    ASSERT_NE(updated, nullptr);
    EXPECT_EQ(updated->ElemId, 31u);
    const auto* record = ElemOf<TDLSSystemParameter>(*updated->Elem);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Value, "off");
    // The user named in the request wins over the session's: bob is user 12, yet the record is
    // stamped with 5.
    EXPECT_EQ(record->SYSTEM_UserID, 5u);
  }

  // Deleting the highest key does not give it out again.
  ASSERT_TRUE(alice->Send(kMsgDelDListElem, *DeleteRequest(kParameters, 31)));
  ASSERT_TRUE(alice->Send(kMsgAddDListElem, *AddRequest(*DLSParameter(0, "Feed", "again"))));
  ASSERT_TRUE(alice->Send(kMsgDelDListElem, *DeleteRequest(kParameters, 10, /*archive=*/true)));
  for (TDLSPeer* peer : both) {
    const auto deleted = peer->Expect<TDLSMsgDListElemDeleted>(kMsgDListElemDeleted);
    ASSERT_NE(deleted, nullptr);
    EXPECT_EQ(deleted->ListId, kParameters);
    EXPECT_EQ(deleted->ElemId, 31u);
    EXPECT_FALSE(deleted->IsArchived);
    EXPECT_TRUE(deleted->SYSTEM_IsDeleted);
    const auto added = peer->Expect<TDLSMsgDListElemAdded>(kMsgDListElemAdded);
    ASSERT_NE(added, nullptr);
    // After the delete the highest key held is 30, so counting from what is held would give 31
    // again. The list has to remember the highest key it gave out.
    EXPECT_EQ(added->ElemId, 32u);
    if (peer == alice.get()) {
      EXPECT_NE(peer->Expect<TDLSMsgAddElemResponse>(kMsgAddElemResponse), nullptr);
    }
    // Archiving arrives as the same kind of notice as a delete; the flags tell them apart.
    const auto archived = peer->Expect<TDLSMsgDListElemDeleted>(kMsgDListElemDeleted);
    ASSERT_NE(archived, nullptr);
    EXPECT_EQ(archived->ElemId, 10u);
    EXPECT_TRUE(archived->IsArchived);
    EXPECT_TRUE(archived->SYSTEM_IsArchived);
  }

  // The widest range names the two keys left.
  ASSERT_TRUE(
      alice->Send(kMsgBatchDelDListElems, *BatchDeleteRequest(kParameters, {{0, 4294967295u}})));
  for (TDLSPeer* peer : both) {
    const auto batch = peer->Expect<TDLSMsgBatchDListElemsDeleted>(kMsgBatchDListElemsDeleted);
    ASSERT_NE(batch, nullptr);
    EXPECT_EQ(batch->ListId, kParameters);
    // The notice names what was removed, not what was asked for. Key 31 was already gone, so 30
    // and 32 stay two ranges and are not joined into {30, 32}.
    EXPECT_EQ(RangesOf(*batch->IDRangeList.As()), (TRanges{{30, 30}, {32, 32}}));
  }

  // For bob this also rules out copies of the responses that were alice's, and for the bystander
  // any word of the list at all.
  for (TDLSPeer* peer : {alice.get(), bob.get(), bystander.get()}) {
    EXPECT_TRUE(peer->NothingElseArrived());
  }
  // Subscribing again brings the list as it stands, so this shows that the deletes reached the
  // held records and not just the notices.
  const auto now = alice->SubscribeAndWait(kParameters);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->ObjList.As()->Count(), 0);
  EXPECT_TRUE(LogHas("client 2: list 12054: key 31 updated"));
  EXPECT_TRUE(LogHas("client 1: list 12054: 2 keys deleted in a batch"));
}

TEST_F(ChangeServiceTest, WrappedChangesTravelAsWrappersToTheirSubscribersOnly) {
  // The record in the file holds key 1, so the add below gets 2.
  const auto held = Range(1, 10);
  WriteListFile(data_.Path(), {held.get()});
  Start();
  const auto filter = TDListWrapperFilter::Make(TIDRange::kClassId, kChangeDomain);
  // The same record class in another domain is a different list, and its subscriber must hear
  // nothing of the changes in domain 7.
  const auto otherDomain = TDListWrapperFilter::Make(TIDRange::kClassId, 9);
  auto owner = LoggedOn("alice", "secret");
  ASSERT_NE(owner->SubscribeAndWait(TDListElemWrapper::kClassId, filter.get()), nullptr);
  // Subscribed to the wrapper list as a whole and to the record class: still hears once.
  auto whole = LoggedOn("bob", "hunter2");
  ASSERT_NE(whole->SubscribeAndWait(TDListElemWrapper::kClassId), nullptr);
  ASSERT_NE(whole->SubscribeAndWait(TDListElemWrapper::kClassId, filter.get()), nullptr);
  auto other = LoggedOn("bob", "hunter2");
  ASSERT_NE(other->SubscribeAndWait(TDListElemWrapper::kClassId, otherDomain.get()), nullptr);
  TDLSPeer* const hearing[] = {owner.get(), whole.get()};

  // The wrapper's LocalElemId is the key, not what the packed record says: 0 asks for one.
  ASSERT_TRUE(owner->Send(
      kMsgAddDListElem,
      *AddRequest(*TDListElemWrapper::Wrap(*Range(99, 5), kChangeDomain, TIDRange::kClassId, 0))));
  // Relies on the add before it having produced key 2, though no answer has been read yet:
  // requests of one connection are applied in order.
  ASSERT_TRUE(
      owner->Send(kMsgUpdateDListElems, *UpdateRequest(*TDListElemWrapper::Wrap(
                                            *Range(2, 6), kChangeDomain, TIDRange::kClassId, 2))));
  // Names the file's record by domain, class and key; the last argument asks for it to be archived
  // instead of deleted.
  ASSERT_TRUE(owner->Send(kMsgDelDListElem,
                          *WrappedDeleteRequest(kChangeDomain, TIDRange::kClassId, 1, true)));

  for (TDLSPeer* peer : hearing) {
    struct Row {
      uint16_t msgId;
      uint32_t rangeEnd;
    };
    // Both rows concern key 2; the end of the range, 5 and then 6, tells the added record from the
    // updated one.
    const Row rows[] = {{kMsgDListElemAdded, 5}, {kMsgDListElemUpdated, 6}};
    for (const Row& row : rows) {
      SCOPED_TRACE(row.msgId);
      // Receives without naming a type because the rows expect different ones; the id is asserted
      // before the cast below depends on it.
      std::optional<TDLSMessage> message = peer->Receive();
      ASSERT_TRUE(message.has_value());
      ASSERT_EQ(message->MsgId, row.msgId);
      // Added and updated notices share their members.
      const auto& notice = static_cast<const TDLSMsgDListElemAdded&>(*message->Object);
      EXPECT_EQ(notice.ListId, TDListElemWrapper::kClassId);
      EXPECT_EQ(notice.ElemId, 2u);
      EXPECT_TRUE(notice.WrappedList);
      auto* wrapper = dynamic_cast<TDListElemWrapper*>(notice.Elem.Get());
      ASSERT_NE(wrapper, nullptr);
      EXPECT_EQ(wrapper->DomainId, kChangeDomain);
      EXPECT_EQ(wrapper->LocalListId, TIDRange::kClassId);
      EXPECT_EQ(wrapper->LocalElemId, 2u);
      // The file's record is wrapper 1; this one keeps its number through the update.
      EXPECT_EQ(wrapper->WrapperId, 2u);
      const auto record = wrapper->UnwrapElem();
      const auto* range = dynamic_cast<const TIDRange*>(record.get());
      ASSERT_NE(range, nullptr);
      // The packed record was sent with 99 as its start. The key the server chose is written into
      // the record as well, so the wrapper and its content agree.
      EXPECT_EQ(range->RangeStart, 2u);
      EXPECT_EQ(range->RangeEnd, row.rangeEnd);
      EXPECT_EQ(range->SYSTEM_UserID, 11u);
      // The owner's response stands between the two notices and has to be read here, or the next
      // Receive() would return it in place of the update.
      if (peer == owner.get() && row.msgId == kMsgDListElemAdded) {
        const auto answer = peer->Expect<TDLSMsgAddElemResponse>(kMsgAddElemResponse);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(answer->ElemId, 2u);
      }
    }
    const auto archived = peer->Expect<TDLSMsgDListElemDeleted>(kMsgDListElemDeleted);
    ASSERT_NE(archived, nullptr);
    EXPECT_EQ(archived->ListId, TDListElemWrapper::kClassId);
    EXPECT_TRUE(archived->WrappedList);
    EXPECT_EQ(archived->WrappedDomainId, kChangeDomain);
    EXPECT_EQ(archived->WrappedLocalListId, TIDRange::kClassId);
    // For a wrapped list the notice gives the key twice, here and in ElemId, next to the domain
    // and class that say which list is meant.
    EXPECT_EQ(archived->WrappedElemId, 1u);
    EXPECT_EQ(archived->ElemId, 1u);
    EXPECT_TRUE(archived->IsArchived);
  }
  // One Receive per change was enough for the client with two overlapping subscriptions; a second
  // copy of a notice would show up here.
  for (TDLSPeer* peer : {owner.get(), whole.get(), other.get()}) {
    EXPECT_TRUE(peer->NothingElseArrived());
  }
}

TEST_F(ChangeServiceTest, RequestsThatCannotApplyChangeNothing) {
  const auto held = DLSParameter(10, "Client Stale", "20");
  WriteListFile(data_.Path(), {held.get()});
  Start();
  auto peer = LoggedOn("alice", "secret");
  // Subscribed to the parameters and to the wrapped ranges, so a change wrongly made to either
  // list would arrive as a notice.
  ASSERT_NE(peer->SubscribeAndWait(kParameters), nullptr);
  const auto wrapped = TDListWrapperFilter::Make(TIDRange::kClassId, kChangeDomain);
  ASSERT_NE(peer->SubscribeAndWait(TDListElemWrapper::kClassId, wrapped.get()), nullptr);

  auto undecodable = TDListElemWrapper::Wrap(*Range(3, 4), kChangeDomain, TIDRange::kClassId, 3);
  // The wrapper's own fields stay valid and just the packed bytes are replaced by a class id,
  // 0xFFFF, that does not decode. The refusal therefore has to come from unpacking the record.
  undecodable->ElemMS.As()->Stream.Clear();
  const uint8_t unknownClass[] = {0xFF, 0xFF};
  undecodable->ElemMS.As()->Stream.Write(unknownClass, sizeof unknownClass);
  auto otherDomain =
      UpdateRequest(*TDListElemWrapper::Wrap(*Range(3, 4), kChangeDomain, TIDRange::kClassId, 3));
  // The request was built for domain 7, the wrapper still says 7, and now the two disagree.
  otherDomain->LocalDomainId = 8;
  // Each row owns its request, and the lambdas build those that need a field changed. The rows for
  // user names differ from the stored ones in case and in blanks at the ends: \" ALICE\" is still
  // alice, user 11, and \"Bob\\t\" is bob, user 12, so names are compared without regard to
  // either.
  struct Row {
    const char* name;
    uint16_t msgId;
    std::unique_ptr<TSerializable> request;
    const char* reason;
  };
  // clang-format off
  Row rows[] = {
      {"update of a key not held", kMsgUpdateDListElems, UpdateRequest(*DLSParameter(77, "x", "y")),
       "msg 8 TDLSMsgUpdateDListElems refused: key 77 is not held in list 12054"},
      {"delete of a key not held", kMsgDelDListElem,     DeleteRequest(kParameters, 77),
       "msg 7 TDLSMsgDelDListElem refused: key 77 is not held in list 12054"},
      {"record of another class",  kMsgAddDListElem,     [] { auto r = AddRequest(TDLSDomain()); r->ListId = kParameters; return r; }(),
       "refused: list 12054 holds TDLSSystemParameter records, not a TDLSDomain"},
      {"record without a key",     kMsgAddDListElem,     AddRequest(TDLSMsgGetDListSummary()),
       "refused: a TDLSMsgGetDListSummary has no key"},
      {"wrapped list unnamed",     kMsgDelDListElem,     WrappedDeleteRequest(kChangeDomain, 0, 1),
       "refused: list 12027 needs the class id of its records, not 0"},
      {"wrapper undecodable",      kMsgAddDListElem,     AddRequest(*undecodable),
       "refused: the wrapper's record does not decode"},
      {"wrapper of another class", kMsgAddDListElem,     AddRequest(*TDListElemWrapper::Wrap(TDLSDomain(), kChangeDomain, TIDRange::kClassId, 3)),
       "refused: list 12027 domain 7 class 12050 holds TIDRange records, not a TDLSDomain"},
      {"update naming two domains", kMsgUpdateDListElems, std::move(otherDomain),
       "refused: LocalDomainId 8 differs from the wrapper's 7"},
      // Two users of one name could not be told apart at logon.
      {"rename onto a user's name", kMsgUpdateDListElems, [] { TDLSUserInfo u; u.DLSUserId = 12; u.UserName = " ALICE"; return UpdateRequest(u); }(),
       "msg 8 TDLSMsgUpdateDListElems refused: user 11 has the name already"},
      {"new user of a name in use", kMsgAddDListElem,     [] { TDLSUserInfo u; u.UserName = "Bob\t"; return AddRequest(u); }(),
       "refused: user 12 has the name already"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // All rows use the one connection, so a refusal that closed it would fail the next Send.
    ASSERT_TRUE(peer->Send(row.msgId, *row.request));
    // Waiting for the reason also makes sure that the request has been dealt with before the final
    // check for silence.
    EXPECT_TRUE(LogHas(row.reason));
  }
  // No notice, no answer; the connection serves on.
  EXPECT_TRUE(peer->NothingElseArrived());
}

TEST_F(ChangeServiceTest, ABatchDeleteVisitsOnlyTheKeysHeld) {
  std::vector<std::unique_ptr<TDLSSystemParameter>> held;
  // 4000000000 is above 2147483647, the largest signed 32-bit number, so a signed comparison
  // anywhere would put this key before the others.
  for (const uint32_t key : {1u, 2u, 3u, 7u, 4000000000u})
    held.push_back(DLSParameter(key, "p", "v"));
  WriteListFile(data_.Path(), held);
  Start();
  auto peer = LoggedOn("alice", "secret");
  ASSERT_NE(peer->SubscribeAndWait(kParameters), nullptr);

  // One after the other on the same list: each row removes what it names of what is left.
  struct Row {
    const char* name;
    // Both ends belong to a range. From the keys 1, 2, 3, 7 and 4000000000, the range 5 to 3 names
    // nothing and 8 to 3999999999 falls between two keys. Then 2 to 3 with 1 to 2 removes three
    // keys, 2 being named twice but removed once. The widest range takes the last two, and its
    // repetition finds nothing more.
    TRanges ranges;
    TRanges told;  // none: nothing is removed and nothing is told
  };
  // clang-format off
  const Row rows[] = {
      {"inverted",          {{5, 3}},                        {}},
      {"between the keys",  {{8, 3999999999u}},              {}},
      {"overlapping",       {{2, 3}, {1, 2}},                {{1, 3}}},
      {"four billion wide", {{0, 4294967295u}, {0, 4294967295u}},
                                                             {{7, 7}, {4000000000u, 4000000000u}}},
      {"of an empty list",  {{0, 4294967295u}},              {}},
  };
  // clang-format on
  for (const Row& row : rows) {
    // A range four billion wide has to be answered by walking the held keys; counting through the
    // range would outlast the wait for the notice.
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(peer->Send(kMsgBatchDelDListElems, *BatchDeleteRequest(kParameters, row.ranges)));
    if (row.told.empty()) {
      // With no key removed there is not even an empty notice, and the next row starts from the
      // same keys.
      EXPECT_TRUE(peer->NothingElseArrived());
      continue;
    }
    const auto batch = peer->Expect<TDLSMsgBatchDListElemsDeleted>(kMsgBatchDListElemsDeleted);
    ASSERT_NE(batch, nullptr);
    // The keys told are in ascending order with neighbours joined: 1, 2 and 3 come back as {1, 3},
    // while 7 and 4000000000 stay apart.
    EXPECT_EQ(RangesOf(*batch->IDRangeList.As()), row.told);
  }
}

}  // namespace
