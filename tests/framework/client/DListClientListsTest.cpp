// The list side of the DList client, message by message: the add, update, delete and archive
// requests; element notices on plain and wrapped lists; wrapped subscription answers; batch
// deletions; views that fail or let nested messages run; queries and their answers; the
// database-client hooks; the list summary. Messages are handed to MessageReceived; what the
// client sends is recorded before the socket.
#include <gtest/gtest.h>

#include <QTest>
#include <sstream>

#include "framework/client/DListClient.h"
#include "tests/framework/client/ReplicaTestSupport.h"

namespace {

// GoogleTest builds a new fixture for each TEST_F, so every test starts with a client that has
// sent nothing and counts transactions and queries from their start. Rows of a table inside one
// test share that client, which is why many loops clear its log or its sent messages first.
class DListClientListsTest : public ::testing::Test {
 protected:
  // Lists declared in a test body are destroyed before this member, so the client they were given
  // a pointer to outlives them.
  TReplicaClient client_;
};

// Live instances of record class T.
template <class T>
int Live() {
  // InstanceCount is called on an object, so one has to exist; the probe counts itself and is
  // taken off again. With two users alive the probe makes three and the result is 2. Tests compare
  // this number before and after an action instead of expecting a fixed total.
  const T probe;
  return probe.InstanceCount() - 1;
}

// Serialises into a stream of its own and returns all that was written, so a request can be
// compared byte for byte with a literal. Any change to the order or width of a field shows up
// there as a failure.
std::vector<uint8_t> CompactForm(const TSerializable& object) {
  TMemoryStream stream;
  object.SerializeToStream(stream);
  return stream.Bytes();
}

// ---- Requests ---------------------------------------------------------------------------------

TEST_F(DListClientListsTest, DeletionsAndArchivesNameTheElementByIds) {
  // Each head is 23 bytes long, so 14 zeros bring a request to 37 bytes. Index 35 is then the
  // thirteenth of those zeros, and the last byte stays 0. A head of another length would move the
  // archive flag, so the index and the heads must change together.
  const std::vector<uint8_t> kSystemZeros(14, 0);
  auto bytes = [&](std::vector<uint8_t> head, uint8_t archived) {
    head.insert(head.end(), kSystemZeros.begin(), kSystemZeros.end());
    head[35] = archived;
    return head;
  };
  // clang-format off
  const std::vector<uint8_t> kPlainHead = {
      0xE7, 0x2E, 0x00,        0xE0, 0x2E, 0x00, 0x00,  0x00, 0x00, 0x00, 0x00,
      0x00, 0x00, 0x00, 0x00,  0x05, 0x00, 0x00, 0x00,  0x07, 0x00, 0x00, 0x00};
  const std::vector<uint8_t> kWrappedHead = {
      0xE7, 0x2E, 0x01,        0xFB, 0x2E, 0x00, 0x00,  0x03, 0x00, 0x00, 0x00,
      0x16, 0x2F, 0x00, 0x00,  0x05, 0x00, 0x00, 0x00,  0x07, 0x00, 0x00, 0x00};
  // The two flags pick the path: wrapped chooses the list, archive chooses between the client's
  // ArchiveMainDList and the list's own DeleteElem. Both ways are expected to send the same kind
  // of message, with only the byte at index 35 telling an archive from a deletion.
  const struct { const char* name; bool wrapped; bool archive; std::vector<uint8_t> bytes; } rows[] = {
    {"plain delete",    false, false, bytes(kPlainHead, 0)},
    {"plain archive",   false, true,  bytes(kPlainHead, 1)},
    {"wrapped delete",  true,  false, bytes(kWrappedHead, 0)},
    {"wrapped archive", true,  true,  bytes(kWrappedHead, 1)},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The client is shared by the four rows. Without this, sent[0] below would still be the first
    // row's request, and a log line of one row would count for the next.
    client_.sent.clear();
    client_.logLines.clear();
    TDLSUserInfoClientDList users(&client_);
    TWrappedParameterList parameters(&client_, 3);
    users.InsertElem(User(7));
    parameters.InsertElem(Parameter(7));
    // The two lists have different classes, so one branch is cast to the base to give the
    // conditional a common type. It binds a reference, and the calls below therefore act on the
    // real list, not on a copy.
    TClientDList& list = row.wrapped ? static_cast<TClientDList&>(parameters) : users;
    if (row.archive) {
      // The user id 5 is passed here, while DeleteElem takes none. As the expected head is the
      // same for both, DeleteElem has to fill in 5 by itself.
      client_.ArchiveMainDList(*list.Items(0), list, 5);
    } else {
      list.DeleteElem(*list.Items(0));
    }
    ASSERT_EQ(client_.SentIds(), std::vector<uint16_t>{kMsgDelDListElem});
    EXPECT_EQ(CompactForm(*client_.sent[0].msg), row.bytes);
    EXPECT_EQ(list.Count(), 1) << "the element stays until the server's deletion";
    // This log line is expected in one row of the four, the wrapped deletion. It names 12054, the
    // id of the wrapped class, and not the wrapper list's id under which the message travels.
    EXPECT_EQ(client_.Logged("TDListClient.DeleteMainDList, ListID = 12054, ElemID = 7"),
              row.wrapped && !row.archive);
  }
}

// A request alone does not put an element into the list: after two additions, users is still empty
// and parameters still holds key 7 only, because the server's notice is what inserts.
// AddOrUpdateElem differs, as it also writes the new value into the element held.
TEST_F(DListClientListsTest, AdditionsAndUpdatesCarryTheRecordOrItsWrapper) {
  TDLSUserInfoClientDList users(&client_);
  TWrappedParameterList parameters(&client_, 3);
  parameters.InsertElem(Parameter(7, "old"));

  // No user is given, and the message is expected to carry 5; the wrapped addition below passes 6
  // and carries 6. The element id comes from the record's own key, 8.
  users.AddElem(*User(8, "h"));
  {
    const auto& add = client_.Last<TDLSMsgAddDListElem>(kMsgAddDListElem);
    EXPECT_EQ(add.ListId, 12000);
    EXPECT_FALSE(add.WrappedList);
    EXPECT_EQ(add.LocalListId, 0u);
    EXPECT_EQ(add.ElemId, 8u);
    EXPECT_EQ(add.ResponsibleDLSUserId, 5u);
    EXPECT_EQ(add.TransactionNumber, 0u);
    EXPECT_TRUE(add.Elem.Get()->IsEqual(*User(8, "h")));
  }
  parameters.AddElem(*Parameter(9, "x"), 6);
  {
    const auto& add = client_.Last<TDLSMsgAddDListElem>(kMsgAddDListElem);
    // A wrapped addition is addressed in two layers. ListId holds the wrapper list's id, the same
    // for every wrapped list, and LocalListId says which class is meant. A plain addition has its
    // own id in ListId and leaves LocalListId at 0.
    EXPECT_EQ(add.ListId, kWrapperListId);
    EXPECT_TRUE(add.WrappedList);
    EXPECT_EQ(add.LocalListId, kParameterClass);
    EXPECT_EQ(add.ElemId, 9u);
    EXPECT_EQ(add.ResponsibleDLSUserId, 6u);
    // The fatal assertion after this cast leaves the test when the element is no wrapper, so the
    // null pointer is not followed below.
    auto* wrapper = dynamic_cast<TDListElemWrapper*>(add.Elem.Get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper->WrapperId, 0u);
    EXPECT_EQ(wrapper->DomainId, 3u);
    EXPECT_EQ(wrapper->LocalListId, kParameterClass);
    EXPECT_EQ(wrapper->LocalElemId, 9u);
    EXPECT_TRUE(wrapper->UnwrapElem()->IsEqual(*Parameter(9, "x")));
  }
  // The one request that changes the copy at once.
  parameters.AddOrUpdateElem(*Parameter(7, "new"));
  {
    const auto& update = client_.Last<TDLSMsgUpdateDListElems>(kMsgUpdateDListElems);
    EXPECT_EQ(update.ListId, kWrapperListId);
    EXPECT_TRUE(update.WrappedList);
    EXPECT_EQ(update.LocalDomainId, 3u);
    EXPECT_EQ(update.LocalListId, kParameterClass);
    EXPECT_EQ(update.ElemId, 7u);
    auto* wrapper = dynamic_cast<TDListElemWrapper*>(update.Elem.Get());
    ASSERT_NE(wrapper, nullptr);
    EXPECT_TRUE(wrapper->UnwrapElem()->IsEqual(*Parameter(7, "new")));
  }
  // No message from the server has come in by now, so the new value can only have been written by
  // the AddOrUpdateElem call itself.
  EXPECT_EQ(parameters.FindElem(7)->Value, "new");
  EXPECT_EQ(Keys(users), std::vector<uint32_t>{});
  EXPECT_EQ(Keys(parameters), std::vector<uint32_t>{7});
  EXPECT_EQ(client_.SentIds(),
            (std::vector<uint16_t>{kMsgAddDListElem, kMsgAddDListElem, kMsgUpdateDListElems}));
}

// Losing the connection does not restart the numbering: 1 and 2 are given out before
// ClientConnDown and 3 after it, so a number is not reused by the next connection.
// LastTransactionNumber is the number given out last, not the next one.
TEST_F(DListClientListsTest, TransactionNumbersCountFromOneForTheLifeOfTheClient) {
  EXPECT_EQ(client_.NextTransactionNumber(), 1u);
  EXPECT_EQ(client_.NextTransactionNumber(), 2u);
  client_.ClientConnDown();
  EXPECT_EQ(client_.NextTransactionNumber(), 3u);
  EXPECT_EQ(client_.LastTransactionNumber, 3u);
}

// ---- Element notices on a plain list ----------------------------------------------------------

TEST_F(DListClientListsTest, NoticesUpsertByKeyAndIgnoreAnUnknownDeletion) {
  // clang-format off
  const struct {
    // Every row starts from a list of users 1 and 2. A null event means that the views hear
    // nothing, the time stays and a log line is written, which is how a deletion of key 3 ends.
    // Adding and updating are one operation here: the key held decides whether the views hear
    // "added" or "updated", not the kind of message.
    const char* name; uint16_t msgId; uint32_t key; const char* event; std::vector<uint32_t> after;
  } rows[] = {
    {"add of a new key",         kMsgDListElemAdded,   3, "added 3",   {1, 2, 3}},
    {"add of a key held",        kMsgDListElemAdded,   2, "updated 2", {1, 2}},
    {"update of a key held",     kMsgDListElemUpdated, 2, "updated 2", {1, 2}},
    {"update of a key not held", kMsgDListElemUpdated, 3, "added 3",   {1, 2, 3}},
    {"delete of a key held",     kMsgDListElemDeleted, 2, "deleted 2", {1}},
    {"delete of a key not held", kMsgDListElemDeleted, 3, nullptr,     {1, 2}},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    client_.logLines.clear();
    TDLSUserInfoClientDList users(&client_);
    users.InsertElem(User(1, "a"));
    users.InsertElem(User(2, "b"));
    // The notices below are built without a time and are expected to leave 45001 here. Starting
    // one lower makes it visible whether a notice was applied.
    users.LastUpdateTime = 45000;
    TSerializable* held = users.FindByKey(2);
    bool heldWhileTold = false;
    TViewRecorder recorder(users, [&](const std::string& event, TSerializable* elem) {
      // Looks the element up by key from inside the callback and compares addresses. That has to
      // succeed for all three events, so a view may search the list for the element it is being
      // told about, even during a deletion.
      heldWhileTold = users.FindByKey(users.GetElemId(*elem)) == elem;
      // Deleted elements are told before they go; the others after they are applied.
      if (event != "deleted") {
        EXPECT_EQ(users.FindElem(row.key)->UserName, "new");
      }
    });

    if (row.msgId == kMsgDListElemAdded) {
      client_.Receive(row.msgId, *Notice<TDLSMsgDListElemAdded>(12000, User(row.key, "new")));
    } else if (row.msgId == kMsgDListElemUpdated) {
      client_.Receive(row.msgId, *Notice<TDLSMsgDListElemUpdated>(12000, User(row.key, "new")));
    } else {
      client_.Receive(row.msgId, *Deletion(12000, row.key));
    }

    EXPECT_EQ(Keys(users), row.after);
    EXPECT_EQ(recorder.events,
              row.event ? std::vector<std::string>{row.event} : std::vector<std::string>{});
    EXPECT_EQ(heldWhileTold, row.event != nullptr);
    EXPECT_EQ(users.LastUpdateTime, row.event ? 45001 : 45000);
    // The address must not change when a held key is updated, because views and windows may keep
    // pointers to elements. Replacing the object would leave them pointing at a freed one. This
    // also covers an "added" notice for key 2, which is handled as an update.
    if (row.key == 2 && row.msgId != kMsgDListElemDeleted) {
      EXPECT_EQ(users.FindByKey(2), held) << "updated in place";
    }
    EXPECT_EQ(client_.Logged("ListElem = nil in OnDLSMsgDListElemDeleted: ListId=12000, ElemID=3"),
              row.event == nullptr);
  }
}

TEST_F(DListClientListsTest, SingleAdditionsKeepASearchedListInKeyOrder) {
  TDLSUserInfoClientDList users(&client_);
  for (uint32_t key : {9, 5, 7}) users.InsertElem(User(key));
  // This look-up is made for its side effect: searching by key sorts the list, which was filled as
  // 9, 5, 7. From here on each addition has to go to its place in the order instead of to the end.
  ASSERT_NE(users.FindByKey(5), nullptr);
  // Key 6 comes twice, and the second time is an update, so four notices leave six elements, not
  // seven. Key 1 goes in front of all the others and 10 behind them, which covers both ends of the
  // insertion.
  for (uint32_t key : {6, 1, 10, 6}) {
    client_.Receive(kMsgDListElemAdded, *Notice<TDLSMsgDListElemAdded>(12000, User(key)));
  }
  // Read by position, since the order itself is under test and not just which keys are held.
  std::vector<uint32_t> order;
  for (int i = 0; i < users.Count(); ++i) order.push_back(users.Item(i)->DLSUserId);
  EXPECT_EQ(order, (std::vector<uint32_t>{1, 5, 6, 7, 9, 10}));
  EXPECT_TRUE(users.Sorted);
}

// Both ends of a range belong to it, as 6..6 finds key 6. The widest range, 0 to 0xFFFFFFFF, has
// to go by the keys held: a 32-bit counter that runs while it is at most 0xFFFFFFFF would wrap to
// 0 and never stop. An inverted range such as 10..2 gives nothing.
TEST_F(DListClientListsTest, KeysInRangeVisitsOnlyTheKeysHeld) {
  TDLSUserInfoClientDList users(&client_);
  for (uint32_t key : {11u, 1u, 0xFFFFFFFFu, 6u, 0u}) users.InsertElem(User(key));
  // clang-format off
  const struct { uint32_t first; uint32_t last; std::vector<uint32_t> keys; } rows[] = {
    {0,  0xFFFFFFFF, {0, 1, 6, 11, 0xFFFFFFFF}},
    {2,  10,         {6}},
    {7,  10,         {}},
    {10, 2,          {}},
    {6,  6,          {6}},
    {12, 0xFFFFFFFF, {0xFFFFFFFF}},
  };
  // clang-format on
  for (bool sortable : {true, false}) {
    // The result must be ascending in both modes, although the users were inserted as 11, 1,
    // 0xFFFFFFFF, 6, 0. KeysInRange can therefore not depend on the list being allowed to sort
    // itself.
    users.Sortable = sortable;
    for (const auto& row : rows) {
      SCOPED_TRACE(std::to_string(row.first) + ".." + std::to_string(row.last) +
                   (sortable ? " sortable" : " unsorted"));
      EXPECT_EQ(users.KeysInRange(row.first, row.last), row.keys);
    }
  }
}

// ---- Element notices on wrapped lists ---------------------------------------------------------

// Two wrapped parameter lists (domains 3 and 4) and, created before them, the plain parameter
// list and the plain list of wrappers, whose ids (0 and 0) a wrapper of domain 0 and list 0
// would match if the wrapped lookup did not ask for wrapped lists.
struct TWrappedLists {
  explicit TWrappedLists(TDListClient* client)
      : plain(client), wrappers(client), domain3(client, 3), domain4(client, 4) {}
  // Tests read these counts by position as well: 0 is plain, 1 is wrappers, 2 is domain 3 and 3 is
  // domain 4. A new list belongs at the end.
  std::vector<int> Counts() const {
    return {plain.Count(), wrappers.Count(), domain3.Count(), domain4.Count()};
  }
  // Members are constructed in the order they are declared here, whatever order the initialiser
  // list has. The two plain lists must stay first, so that a look-up which ignored the difference
  // between plain and wrapped lists would come upon them before the right one.
  TDLSSystemParameterClientDList plain;
  TDListElemWrapperClientDList wrappers;
  TWrappedParameterList domain3;
  TWrappedParameterList domain4;
};

TEST_F(DListClientListsTest, AWrappedNoticeReachesOnlyTheWrappedListItNames) {
  TDLSDomain domainRecord;
  domainRecord.DomainId = 5;
  // clang-format off
  const struct {
    // Rows hold functions that make an element, because a unique_ptr can't be copied out of a
    // table and every notice needs an element of its own. The counts are in the order of
    // TWrappedLists::Counts. In the first two rows the packed record has key 99 while its wrapper
    // says 5, and the list must end up holding 5.
    const char* name; std::function<std::unique_ptr<TSerializable>()> elem; uint16_t listId;
    std::vector<int> counts; const char* logged;
  } rows[] = {
    {"its own domain's list",        [] { return Wrapped(*Parameter(99), 3, 5); },               kWrapperListId, {0, 0, 1, 0}, nullptr},
    {"the other domain's list",      [] { return Wrapped(*Parameter(99), 4, 5); },               kWrapperListId, {0, 0, 0, 1}, nullptr},
    {"domain 0 and list 0",          [] { return Wrapped(*Parameter(5), 0, 5, 0); },             kWrapperListId, {0, 0, 0, 0}, "no wrapped list for domain 0, class 0, key 5"},
    {"a record of another class",    [&] { return Wrapped(domainRecord, 3, 5); },                kWrapperListId, {0, 0, 0, 0}, "record of class TDLSDomain skipped"},
    {"bytes that are no record",     [] { return WrappedBytes({0x55, 0xFF, 0x00}, 3, 5); },      kWrapperListId, {0, 0, 0, 0}, "not read"},
    {"a wrapper of the wrapper list",[] { return Wrapped(*Parameter(5), 3, 5, kWrapperListId); },kWrapperListId, {0, 1, 0, 0}, nullptr},
    {"a record under list 12027",    [] { return Parameter(5); },                                kWrapperListId, {0, 0, 0, 0}, "element of class TDLSSystemParameter skipped in list 12027"},
    {"a wrapper under list 12054",   [] { return Wrapped(*Parameter(5), 3, 5); },                12054,          {0, 0, 0, 0}, "element of class TDListElemWrapper skipped in list 12054"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    client_.logLines.clear();
    TWrappedLists lists(&client_);
    // The list id of the notice comes first and the wrapper's own domain and list second. A
    // wrapper that names the wrapper list itself is not opened but kept whole in the plain list of
    // wrappers, hence the counts 0, 1, 0, 0. A bare record under 12027 and a wrapper under 12054
    // don't fit their list and are skipped.
    client_.Receive(kMsgDListElemAdded, *Notice<TDLSMsgDListElemAdded>(row.listId, row.elem()));
    EXPECT_EQ(lists.Counts(), row.counts);
    if (row.logged) {
      EXPECT_TRUE(client_.Logged(row.logged));
    }
    for (TWrappedParameterList* list : {&lists.domain3, &lists.domain4}) {
      // The key is the wrapper's, whatever key the packed record carried.
      if (list->Count() == 1) {
        EXPECT_EQ(Keys(*list), std::vector<uint32_t>{5});
      }
    }
  }
}

// Key 5 is put into all three parameter lists, so a deletion that went to the wrong one would
// change the wrong count. Domain 3 takes the counts from 1, 0, 1, 1 to 1, 0, 0, 1. Domain 0 with
// list 0 finds no wrapped list and must leave the plain one alone.
TEST_F(DListClientListsTest, AWrappedDeletionRemovesFromTheListItNamesOnly) {
  // clang-format off
  const struct {
    const char* name; uint32_t domainId; uint32_t localListId; std::vector<int> counts;
    const char* logged;
  } rows[] = {
    {"domain 3",            3, kParameterClass, {1, 0, 0, 1}, nullptr},
    {"domain 4",            4, kParameterClass, {1, 0, 1, 0}, nullptr},
    {"domain 0 and list 0", 0, 0,               {1, 0, 1, 1}, "DList = nil in OnDLSMsgDListElemDeleted: ListId=0, ElemID=5"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    client_.logLines.clear();
    TWrappedLists lists(&client_);
    lists.plain.InsertElem(Parameter(5));
    lists.domain3.InsertElem(Parameter(5));
    lists.domain4.InsertElem(Parameter(5));
    client_.Receive(kMsgDListElemDeleted,
                    *WrappedDeletion(row.domainId, 5, 45001, row.localListId));
    EXPECT_EQ(lists.Counts(), row.counts);
    if (row.logged) {
      EXPECT_TRUE(client_.Logged(row.logged));
    }
  }
}

// ---- Wrapped subscription answers -------------------------------------------------------------

TEST_F(DListClientListsTest, AWrappedAnswerUpsertsByKeyAndACompleteOneDropsTheRest) {
  TDLSDomain domainRecord;
  for (bool complete : {false, true}) {
    SCOPED_TRACE(complete ? "complete resynchronisation" : "changes only");
    // Built anew for each pass, so the complete answer does not start from what the partial one
    // left. Domain 3 holds 1:a, 2:b and 4:d before the first answer.
    TWrappedLists lists(&client_);
    lists.domain3.InsertElem(Parameter(1, "a"));
    lists.domain3.InsertElem(Parameter(2, "b"));
    lists.domain3.InsertElem(Parameter(4, "d"));
    TSerializable* held = lists.domain3.FindByKey(2);
    TViewRecorder recorder(lists.domain3);
    TViewRecorder other(lists.domain4);
    // The same answer twice, as after a reconnect: nothing doubles.
    for (int round = 0; round < 2; ++round) {
      // Of the seven items, three count: 2:b2, 3:c and then 3:c2, where the later value wins. Key
      // 2 is the wrapper's, although the packed record says 77. The item for key 4 can't be used,
      // but it still names the key, so even the complete answer keeps 4:d and drops only key 1.
      client_.Receive(
          kMsgListSubscrResponse,
          *WrappedAnswer(
              3, 8,
              Items(Wrapped(*Parameter(77, "b2"), 3, 2), Wrapped(*Parameter(3, "c"), 3, 3),
                    Wrapped(*Parameter(3, "other domain"), 4, 3),
                    Wrapped(domainRecord, 3, 4),  // of another class: key 4 kept
                    WrappedBytes({0x16}, 3, 6),   // unreadable
                    Parameter(9),                 // no wrapper
                    Wrapped(*Parameter(3, "c2"), 3, 3)),
              complete));
    }
    std::vector<std::pair<uint32_t, std::string>> held_now;
    for (int i = 0; i < lists.domain3.Count(); ++i) {
      held_now.emplace_back(lists.domain3.Item(i)->ParameterId, lists.domain3.Item(i)->Value);
    }
    // Sorted, so that positions don't matter to this check. As the list is copied pair by pair, a
    // key held twice would still show up as an extra entry.
    std::sort(held_now.begin(), held_now.end());
    std::vector<std::pair<uint32_t, std::string>> expected = {{2, "b2"}, {3, "c2"}, {4, "d"}};
    if (!complete) expected.insert(expected.begin(), {1, "a"});
    EXPECT_EQ(held_now, expected);
    EXPECT_EQ(lists.domain3.FindByKey(2), held) << "updated in place";
    // The first answer tells of removals alone; the second, to a loaded list, of every change
    // (key 3 twice: the answer carries it twice), not of what it leaves as it was.
    std::vector<std::string> events = {"loaded", "updated 3", "updated 3", "loaded"};
    // In the second round 2:b2 is already held, so nothing is told for it. Key 3 is held as c2,
    // becomes c and then c2 again, which gives the two updates. Key 1 went in the first round, so
    // its removal is told once and comes before everything else.
    if (complete) events.insert(events.begin(), "deleted 1");
    EXPECT_EQ(recorder.events, events);
    EXPECT_EQ(lists.domain3.SubscriptionId, 8);
    // The answer does carry an item for domain 4, yet that list gets neither the element nor the
    // load. An answer fills only the list its filter names.
    EXPECT_TRUE(other.events.empty());
    EXPECT_EQ(lists.domain4.Count(), 0);
    EXPECT_FALSE(lists.domain4.Loaded);
    EXPECT_EQ(lists.plain.Count() + lists.wrappers.Count(), 0);
  }
}

// The list to load is taken from the answer's filter and not from its items. An empty answer for
// domain 4 therefore still loads that list, with subscription 2. An answer for domain 3 that
// carries nothing but a domain 4 item loads domain 3 and adds nothing to domain 4.
TEST_F(DListClientListsTest, AWrappedAnswerLoadsTheListItsFilterNamesAndNoOther) {
  TWrappedLists lists(&client_);
  // Empty, or nothing in it usable: the list asked for is loaded all the same.
  client_.Receive(kMsgListSubscrResponse, *WrappedAnswer(4, 2, Items()));
  EXPECT_TRUE(lists.domain4.Loaded);
  EXPECT_EQ(lists.domain4.SubscriptionId, 2);
  client_.Receive(kMsgListSubscrResponse,
                  *WrappedAnswer(3, 3, Items(Wrapped(*Parameter(1), 4, 1)), true));
  EXPECT_TRUE(lists.domain3.Loaded);
  EXPECT_EQ(lists.domain4.Count(), 0);
  // A filter that names no list of the client changes nothing.
  client_.Receive(kMsgListSubscrResponse,
                  *WrappedAnswer(7, 4, Items(Wrapped(*Parameter(1), 7, 1))));
  // For domain 7 two lines are logged, one that says which wrapped list was looked for and a
  // general one. The search must not fall back to the plain lists, which is why both have to stay
  // unloaded.
  EXPECT_TRUE(client_.Logged(
      "TDListClient.OnDLSDMsgListSubscrResponse - could not find wrapped dlist for locallistid: "
      "12054"));
  EXPECT_TRUE(client_.Logged("TDListClient.OnDLSDMsgListSubscrResponse - could not find dlist"));
  EXPECT_FALSE(lists.wrappers.Loaded);
  EXPECT_FALSE(lists.plain.Loaded);
}

TEST_F(DListClientListsTest, ThePlainListOfWrappersIsNeverTakenForAWrappedOne) {
  // A wrapped list made first shares the list id 12027 and comes first in ClientLists.
  TWrappedParameterList first(&client_, 9);
  TDListElemWrapperClientDList wrappers(&client_);
  // Gives the two wrappers ids of their own, 11 and 12, so that they are two elements of the plain
  // list and not one element sent twice.
  auto numbered = [](std::unique_ptr<TDListElemWrapper> wrapper, uint32_t wrapperId) {
    wrapper->WrapperId = wrapperId;
    return wrapper;
  };
  // This is a plain answer for 12027, though its item names domain 9, the domain of the wrapped
  // list made first. The list has to be chosen by the kind of answer: taking the first list with
  // id 12027, or looking at the item, would both load the wrong one.
  client_.Receive(kMsgListSubscrResponse,
                  *Answer(kWrapperListId, 5, Items(numbered(Wrapped(*Parameter(1), 9, 1), 11))));
  client_.Receive(kMsgDListElemAdded,
                  *Notice<TDLSMsgDListElemAdded>(
                      kWrapperListId, numbered(Wrapped(*Parameter(2), 9, 2, kWrapperListId), 12)));
  EXPECT_TRUE(wrappers.Loaded);
  EXPECT_EQ(wrappers.Count(), 2);
  EXPECT_FALSE(first.Loaded);
  EXPECT_EQ(first.Count(), 0);
}

// ---- Batch deletions -------------------------------------------------------------------------

// Writes down every deletion the batch hands to the (overridable) delete handler.
class TBatchClient : public TReplicaClient {
 public:
  std::vector<uint32_t> deletions;
  // Notes the key before passing the message on, so a key the batch visits is recorded whatever
  // the real handler then does with it. A single deletion received by this client comes through
  // here too, and must then carry the same key in ElemId and WrappedElemId, as the batch's own
  // deletions do.
  void OnDLSMsgDListElemDeleted(TDLSMsgDListElemDeleted& msg) override {
    EXPECT_EQ(msg.ElemId, msg.WrappedElemId);
    deletions.push_back(msg.ElemId);
    TReplicaClient::OnDLSMsgDListElemDeleted(msg);
  }
};

// Builds a batch from pairs of first and last key, both included. The pairs are taken over as
// given, so inverted, overlapping or unordered ranges reach the client unchanged. The time 45002
// is one above what the single notices carry by default.
std::unique_ptr<TDLSMsgBatchDListElemsDeleted> Batch(
    uint16_t listId, const std::vector<std::pair<uint32_t, uint32_t>>& ranges) {
  auto batch = std::make_unique<TDLSMsgBatchDListElemsDeleted>();
  batch->ListId = listId;
  batch->ServerTime = 45002;
  for (const auto& [first, last] : ranges) {
    auto range = std::make_unique<TIDRange>();
    range->RangeStart = first;
    range->RangeEnd = last;
    batch->IDRangeList.As()->Add(std::move(range));
  }
  return batch;
}

// The keys held are 1, 5, 6, 8, 10 and 0xFFFFFFFF. Ranges are handled in the order given and the
// keys within each one ascending, so {10, 0xFFFFFFFF} before {0, 1} deletes 10, 0xFFFFFFFF and
// then 1. With {5, 8} and {6, 10} the second range finds just 10, because 6 and 8 are gone by
// then.
TEST(DListClientBatchTest, ABatchVisitsOnlyTheKeysHeldWithinEachRangeInOrder) {
  using TRanges = std::vector<std::pair<uint32_t, uint32_t>>;
  // clang-format off
  const struct { const char* name; TRanges ranges; std::vector<uint32_t> deleted; } rows[] = {
    {"two ranges",             {{5, 7}, {10, 10}},    {5, 6, 10}},
    {"no range",               {},                    {}},
    {"an inverted range",      {{9, 3}},              {}},
    {"a range between keys",   {{2, 4}},              {}},
    {"the widest range",       {{0, 0xFFFFFFFF}},     {1, 5, 6, 8, 10, 0xFFFFFFFF}},
    {"ranges out of order",    {{10, 0xFFFFFFFF}, {0, 1}}, {10, 0xFFFFFFFF, 1}},
    {"overlapping ranges",     {{5, 8}, {6, 10}},     {5, 6, 8, 10}},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TBatchClient client;
    TDLSUserInfoClientDList users(&client);
    for (uint32_t key : {10u, 1u, 5u, 6u, 8u, 0xFFFFFFFFu}) users.InsertElem(User(key));
    const std::vector<uint32_t> before = Keys(users);
    client.Receive(kMsgBatchDListElemsDeleted, *Batch(12000, row.ranges));
    EXPECT_EQ(client.deletions, row.deleted);
    // set_difference needs both inputs ascending, and the deletions may come as 10, 0xFFFFFFFF, 1.
    // A copy is sorted, as the recorded order has already been compared. The other input relies on
    // Keys returning ascending keys, since the users were inserted out of order.
    std::vector<uint32_t> sortedDeleted = client.deletions;
    std::sort(sortedDeleted.begin(), sortedDeleted.end());
    std::vector<uint32_t> expected;
    std::set_difference(before.begin(), before.end(), sortedDeleted.begin(), sortedDeleted.end(),
                        std::back_inserter(expected));
    EXPECT_EQ(Keys(users), expected);
    EXPECT_TRUE(client.Logged("OnDLSMsgBatchDListElemsDeleted"));
  }
}

TEST(DListClientBatchTest, AWrappedBatchArchivesInItsOwnListOnly) {
  TBatchClient client;
  TWrappedLists lists(&client);
  for (TClientDList* list :
       std::initializer_list<TClientDList*>{&lists.plain, &lists.domain3, &lists.domain4}) {
    for (uint32_t key : {1, 2, 3}) list->InsertElem(Parameter(key));
  }
  std::vector<bool> archived;
  TViewRecorder recorder(lists.domain3, [&](const std::string&, TSerializable* elem) {
    // Starts as false, so an element that does not report itself as archived is written down as
    // not archived. The flag is read inside the callback: the batch has to mark the element before
    // the views are told, because afterwards it is gone.
    bool flag = false;
    elem->GetIsArchived(flag);
    archived.push_back(flag);
  });
  // The range begins at 2 and is open to the top, so domain 3 keeps key 1 alone. The three
  // parameter lists hold the same keys, and the expected counts 3, 0, 1, 3 show that the domain
  // and the local list id together select the list.
  auto batch = Batch(kWrapperListId, {{2, 0xFFFFFFFF}});
  batch->WrappedList = true;
  batch->WrappedDomainId = 3;
  batch->WrappedLocalListId = kParameterClass;
  batch->IsArchived = true;
  client.Receive(kMsgBatchDListElemsDeleted, *batch);
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"deleted 2", "deleted 3"}));
  EXPECT_EQ(archived, (std::vector<bool>{true, true}));
  EXPECT_EQ(lists.Counts(), (std::vector<int>{3, 0, 1, 3}));
  // A wrapped batch moves the time of the list it was applied to, up to the server time it
  // carries, just as a single notice does.
  EXPECT_EQ(lists.domain3.LastUpdateTime, 45002);
}

// ---- Sequences of changes ------------------------------------------------------------------

// Applies a sequence of the server's messages to domain 3's wrapped list, and of what the window
// does between them. Each step is a word and its elements: "answer 1:a 2:b" (a subscription
// answer), "resync 1:a" (a complete one), "add 4:d", "update 2:b2", "delete 3", "batch 2-3",
// "other 7:g" (an addition to domain 4's list); "search 2" (a look-up of key 2, which sorts the
// list), "slice" (the next slice of the answer being applied).
void ApplySteps(TBatchClient& client, const std::vector<std::string>& steps) {
  for (const std::string& step : steps) {
    std::istringstream words(step);
    std::string verb;
    words >> verb;
    std::vector<std::pair<uint32_t, std::string>> elems;
    std::string word;
    while (words >> word) {
      // Splits a word at its first colon or hyphen: "1:a" becomes key 1 and value "a", while "2-3"
      // becomes key 2 and value "3", which the batch step turns back into a number. Without a
      // separator the position is npos, so substr takes the whole word as the key and the value is
      // empty.
      const size_t colon = word.find_first_of(":-");
      elems.emplace_back(static_cast<uint32_t>(std::stoul(word.substr(0, colon))),
                         colon == std::string::npos ? "" : word.substr(colon + 1));
    }
    // Both words build an answer for domain 3 with subscription id 8 and differ in the flag for a
    // complete answer alone. "resync" with no elements is allowed and means that the server's list
    // is empty, so everything held is dropped.
    if (verb == "answer" || verb == "resync") {
      std::vector<std::unique_ptr<TSerializable>> items;
      for (const auto& [key, value] : elems)
        items.push_back(Wrapped(*Parameter(key, value), 3, key));
      client.Receive(kMsgListSubscrResponse,
                     *WrappedAnswer(3, 8, std::move(items), verb == "resync"));
    } else if (verb == "add") {
      // Single steps use their first element and ignore any others. A step written without one
      // throws out_of_range here instead of sending a notice with a made-up key.
      const auto& [key, value] = elems.at(0);
      client.Receive(
          kMsgDListElemAdded,
          *Notice<TDLSMsgDListElemAdded>(kWrapperListId, Wrapped(*Parameter(key, value), 3, key)));
    } else if (verb == "update") {
      const auto& [key, value] = elems.at(0);
      client.Receive(kMsgDListElemUpdated,
                     *Notice<TDLSMsgDListElemUpdated>(kWrapperListId,
                                                      Wrapped(*Parameter(key, value), 3, key)));
    } else if (verb == "delete") {
      auto deletion = WrappedDeletion(3, elems.at(0).first);
      // TBatchClient expects both ids to be equal in every deletion that reaches its handler. A
      // batch fills in both, but the helper for single deletions is not relied on to do so, hence
      // the copy.
      deletion->ElemId = deletion->WrappedElemId;
      client.Receive(kMsgDListElemDeleted, *deletion);
    } else if (verb == "other") {
      const auto& [key, value] = elems.at(0);
      client.Receive(
          kMsgDListElemAdded,
          *Notice<TDLSMsgDListElemAdded>(kWrapperListId, Wrapped(*Parameter(key, value), 4, key)));
    } else if (verb == "search") {
      // The result is dropped; the search is made because it sorts the list, as a window looking
      // up a key would do at that moment. The list for domain 3 has to exist, since the pointer
      // found is followed without a check.
      client.FindWrappedDList(3, kParameterClass)->FindByKey(elems.at(0).first);
    } else if (verb == "slice") {
      // Runs the next slice at once, without a pass of the event loop, so that a test can place a
      // search exactly between two slices.
      client.RunAnswerSlices();
    } else if (verb == "batch") {
      auto batch = Batch(kWrapperListId, {{elems.at(0).first, std::stoul(elems.at(0).second)}});
      batch->WrappedList = true;
      batch->WrappedDomainId = 3;
      batch->WrappedLocalListId = kParameterClass;
      client.Receive(kMsgBatchDListElemsDeleted, *batch);
    } else {
      // FAIL returns from the function it stands in and needs that function to return void. The
      // remaining steps are skipped, but the calling test goes on with its own checks.
      FAIL() << "unknown step " << step;
    }
  }
}

// The list's elements in their order, as "key:value".
std::string InOrder(const TClientDList& list) {
  std::string text;
  for (int i = 0; i < list.Count(); ++i) {
    // The cast is to a reference, so an element of another class throws bad_cast and ends the
    // test, rather than being printed wrongly.
    const auto& parameter = dynamic_cast<const TDLSSystemParameter&>(*list.Items(i));
    // The space goes in front of every element but the first, so there is none at the end and an
    // empty list gives an empty string. The expected texts in the sequences rely on exactly this
    // form.
    text +=
        (text.empty() ? "" : " ") + std::to_string(parameter.ParameterId) + ":" + parameter.Value;
  }
  return text;
}

using TWords = std::vector<std::string>;
// One table of sequences serves two tests, the one that applies answers at once and the one that
// applies them in slices, so both are held to the same list and the same events. The field after
// uses the form of InOrder, where position counts, and events is what a view of domain 3 hears.
struct TSequence {
  const char* name;
  TWords steps;
  const char* after;
  TWords events;
};

// Sequences of the server's messages, the list they leave and what its view heard.
const std::vector<TSequence>& Sequences() {
  // clang-format off
  static const TSequence kRows[] = {
    {"a download in key order",
     {"answer 1:a 2:b 3:c"}, "1:a 2:b 3:c", {"loaded"}},
    {"a download out of order, a key twice",
     {"answer 3:c 1:a 3:c2 2:b"}, "3:c2 1:a 2:b", {"loaded"}},
    {"a download, then every kind of change",
     {"answer 1:a 2:b 3:c", "update 2:b2", "add 5:e", "add 4:d", "delete 1"},
     "2:b2 3:c 4:d 5:e", {"loaded", "updated 2", "added 5", "added 4", "deleted 1"}},
    {"an addition sorts a list downloaded out of order",
     {"answer 5:e 3:c", "add 4:d"}, "3:c 4:d 5:e", {"loaded", "added 4"}},
    {"an update of a key not held adds it",
     {"answer 1:a", "update 7:g"}, "1:a 7:g", {"loaded", "added 7"}},
    {"a batch deletion",
     {"answer 1:a 2:b 3:c 4:d", "batch 2-3"}, "1:a 4:d", {"loaded", "deleted 2", "deleted 3"}},
    {"a second answer updates in place and appends, each change told",
     {"answer 1:a 2:b", "answer 3:c 2:b2"}, "1:a 2:b2 3:c",
     {"loaded", "added 3", "updated 2", "loaded"}},
    {"a later answer among the keys held, the list read over several slices",
     {"answer 1:a 2:b 3:c 4:d", "answer 5:e 2:b2 1:a1"}, "1:a1 2:b2 3:c 4:d 5:e",
     {"loaded", "added 5", "updated 2", "updated 1", "loaded"}},
    {"a second answer of lower keys after a search",
     {"answer 5:e 6:f", "update 5:e2", "answer 1:a"}, "5:e2 6:f 1:a",
     {"loaded", "updated 5", "added 1", "loaded"}},
    {"a complete resynchronisation drops what it does not carry, removals told first",
     {"answer 1:a 2:b 3:c", "resync 2:b2 4:d"}, "2:b2 4:d",
     {"loaded", "deleted 1", "deleted 3", "updated 2", "added 4", "loaded"}},
    {"a complete resynchronisation that changes nothing tells only the load",
     {"answer 1:a 2:b", "resync 1:a 2:b"}, "1:a 2:b", {"loaded", "loaded"}},
    {"an empty complete resynchronisation empties the list",
     {"answer 1:a 2:b", "resync"}, "", {"loaded", "deleted 1", "deleted 2", "loaded"}},
    {"a first complete answer removes, and tells of, what notices added before it",
     {"add 2:b", "resync 1:a"}, "1:a", {"added 2", "deleted 2", "loaded"}},
    {"changes before any answer",
     {"add 2:b", "add 1:a", "update 2:b2", "delete 9"}, "1:a 2:b2",
     {"added 2", "added 1", "updated 2"}},
  };
  // clang-format on
  static const std::vector<TSequence> rows(std::begin(kRows), std::end(kRows));
  return rows;
}

// Notices and answers place new keys differently. "answer 5:e 3:c" and then "add 4:d" gives 3, 4,
// 5, as the addition sorts the list. An answer appends instead: after 5:e2 6:f, "answer 1:a"
// leaves key 1 at the end. The first answer tells only removals and the load, while later ones
// tell each real change too, so an item equal to the one held is silent.
TEST(DListClientSequenceTest, EachSequenceLeavesItsListAndToldItsViewsInOrder) {
  for (const TSequence& row : Sequences()) {
    SCOPED_TRACE(row.name);
    TBatchClient client;
    TWrappedLists lists(&client);
    TViewRecorder recorder(lists.domain3);
    ApplySteps(client, row.steps);
    EXPECT_EQ(client.AnswersInProgress(), 0u) << "an answer of a few items is applied at once";
    EXPECT_EQ(InOrder(lists.domain3), row.after);
    EXPECT_EQ(recorder.events, row.events);
    // Positions 3, 0 and 1 are domain 4, the plain parameters and the wrappers. None of the
    // sequences names them, so their sum must stay 0.
    EXPECT_EQ(lists.Counts()[3] + lists.Counts()[0] + lists.Counts()[1], 0);
  }
}

// Answers applied one item per slice, every later step arriving while an answer is still being
// applied: the messages wait behind it, so each sequence ends as when each answer is applied at
// once, each change told once and each answer's load once, after its last item.
TEST(DListClientSequenceTest, AnswersAppliedInSlicesEndEachSequenceTheSame) {
  for (const TSequence& row : Sequences()) {
    SCOPED_TRACE(row.name);
    TBatchClient client;
    // With no time allowed, a slice ends once it has done DownloadSliceItems items, so the two
    // settings together fix its size: one item here, however fast the machine is.
    client.DownloadSliceTime = std::chrono::microseconds(0);
    client.DownloadSliceItems = 1;
    TWrappedLists lists(&client);
    TViewRecorder recorder(lists.domain3);
    ApplySteps(client, row.steps);
    // qWaitFor runs the event loop, in which the remaining slices are applied, until the condition
    // holds or five seconds have passed. The fatal assertion keeps a half-applied list from being
    // compared below.
    ASSERT_TRUE(QTest::qWaitFor([&] { return client.AnswersInProgress() == 0; }, 5000));
    EXPECT_EQ(InOrder(lists.domain3), row.after);
    EXPECT_EQ(recorder.events, row.events);
    EXPECT_EQ(lists.Counts()[3] + lists.Counts()[0] + lists.Counts()[1], 0);
  }
}

// A download applied slice by slice: the list fills between passes of the event loop, its view
// hears nothing until the one OnLoaded after the last item, then every element is held once.
TEST(DListClientSequenceTest, ASlicedDownloadFillsBetweenPassesAndLoadsOnce) {
  TBatchClient client;
  client.DownloadSliceTime = std::chrono::microseconds(0);
  client.DownloadSliceItems = 3;
  TWrappedLists lists(&client);
  TViewRecorder recorder(lists.domain3);
  std::vector<std::unique_ptr<TSerializable>> items;
  for (uint32_t key = 1; key <= 10; ++key) items.push_back(Wrapped(*Parameter(key), 3, key));
  client.Receive(kMsgListSubscrResponse, *WrappedAnswer(3, 8, std::move(items)));
  EXPECT_EQ(lists.domain3.Count(), 3) << "the first slice runs inside the answer's dispatch";
  EXPECT_FALSE(lists.domain3.Loaded);
  std::vector<int> counts;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Notes a count only when it has changed, so passes that do nothing leave no entry. Ten
        // items in slices of three give 3, 6, 9 and 10. Should two slices run in one pass, a
        // number in between such as 6 would be missing.
        if (counts.empty() || counts.back() != lists.domain3.Count())
          counts.push_back(lists.domain3.Count());
        return client.AnswersInProgress() == 0;
      },
      5000));
  EXPECT_EQ(counts, (std::vector<int>{3, 6, 9, 10}));
  EXPECT_TRUE(lists.domain3.Loaded);
  EXPECT_EQ(lists.domain3.SubscriptionId, 8);
  EXPECT_EQ(recorder.events, TWords{"loaded"});
  EXPECT_EQ(Keys(lists.domain3), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
}

// A logon after a reconnect, while an answer is being applied, waits behind it with the changes
// received before it: the answer runs to its end, the changes follow in their order, and only
// then are the lists subscribed again, from the time those changes have moved the list to.
TEST(DListClientSequenceTest, AReconnectsLogonWaitsForTheAnswerBeingAppliedAndWhatCameBefore) {
  TBatchClient client;
  client.DownloadSliceTime = std::chrono::microseconds(0);
  client.DownloadSliceItems = 2;
  TWrappedLists lists(&client);
  // Set below the time carried by the changes that follow. A logon handled too early would ask
  // from 45000, while one handled after the update and the addition asks from 45001, as checked
  // further down.
  lists.domain3.LastUpdateTime = 45000;
  TViewRecorder recorder(lists.domain3);
  // Slices of two items leave 1:a 2:b in the list and the answer unfinished, so the update and the
  // addition have to wait. The logon joins them as the third, hence the three messages waiting.
  ApplySteps(client, {"answer 1:a 2:b 3:c 4:d 5:e", "update 1:a2", "add 6:f"});
  ASSERT_EQ(InOrder(lists.domain3), "1:a 2:b");
  // Marks the coming logon as one after a reconnect. The messages sent so far are then cleared, so
  // each subscription found later was caused by this logon.
  client.LoggedOnBefore = true;
  client.sent.clear();
  client.Receive(kMsgLogonResponse, *LogonAnswer(true));
  EXPECT_EQ(client.Count(kMsgDListSubscription), 0u) << "the logon waits for the answer";
  EXPECT_EQ(client.MessagesWaiting(), 3u);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return client.AnswersInProgress() == 0 && client.MessagesWaiting() == 0; }, 5000));
  EXPECT_EQ(InOrder(lists.domain3), "1:a2 2:b 3:c 4:d 5:e 6:f");
  EXPECT_EQ(recorder.events, (TWords{"loaded", "updated 1", "added 6"}));
  std::vector<TDateTime> askedFrom;
  for (const auto& sent : client.sent) {
    if (sent.msgId != kMsgDListSubscription) continue;
    const auto& msg = dynamic_cast<const TDLSMsgDListSubscription&>(*sent.msg);
    // The logon subscribes all lists of the client, and both wrapped ones go out under the same
    // list id. Only the domain in the filter tells them apart. For a subscription with another
    // kind of filter, or none, the cast gives null and it is passed over.
    const auto* filter = dynamic_cast<const TDListWrapperFilter*>(msg.FilterObj.Get());
    if (filter != nullptr && filter->DomainId == 3) askedFrom.push_back(msg.LastUpdateTime);
  }
  EXPECT_EQ(askedFrom, std::vector<TDateTime>{45001});
  // The server's complete answer carries exactly what is held by now, so it adds one more "loaded"
  // to the events and no removal or update.
  ApplySteps(client, {"resync 1:a2 2:b 3:c 4:d 5:e 6:f"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.AnswersInProgress() == 0; }, 5000));
  EXPECT_EQ(InOrder(lists.domain3), "1:a2 2:b 3:c 4:d 5:e 6:f");
  EXPECT_EQ(recorder.events, (TWords{"loaded", "updated 1", "added 6", "loaded"}));
}

// What the window does between the slices of an answer, and messages of another list received
// meanwhile: each key is held once, with the answer's value, and the other list's message is
// handled after the answer, as it arrived. Slices of two items; domain 3's list holds
// 5:e 1:a 4:d 2:b 3:c, in that order, when its answer 1:a2 .. 5:e2 arrives.
TEST(DListClientSequenceTest, WhatHappensBetweenSlicesLeavesEachKeyOnceAndTheArrivalOrder) {
  // clang-format off
  const struct { const char* name; TWords between; } rows[] = {
    {"a key search after the first slice",            {"search 2", "slice", "slice"}},
    {"a key search after every slice",                {"search 2", "slice", "search 9", "slice", "search 1", "slice"}},
    {"a key search after the second slice",           {"slice", "search 2", "slice", "slice"}},
    {"a key search while the index is read",          {"slice", "slice", "search 2", "slice", "slice", "slice"}},
    {"another list's notice, then searches",          {"other 7:g", "search 2", "slice", "search 4", "slice"}},
    {"another list's notice before any slice",        {"other 7:g", "slice", "slice", "slice"}},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TBatchClient client;
    TWrappedLists lists(&client);
    // Applied before slicing is set up, so it is complete at once and leaves the list in the order
    // 5, 1, 4, 2, 3. An unsorted list is needed: a search between slices then moves elements, and
    // a position remembered from an earlier slice would point at another key.
    ApplySteps(client, {"answer 5:e 1:a 4:d 2:b 3:c"});
    ASSERT_EQ(InOrder(lists.domain3), "5:e 1:a 4:d 2:b 3:c");
    client.DownloadSliceTime = std::chrono::microseconds(0);
    client.DownloadSliceItems = 2;
    std::vector<std::string> heard;
    // Both recorders write into one vector, with the domain in front, because the order of events
    // across the two lists is what the last check needs.
    TViewRecorder domain3(lists.domain3, [&](const std::string& event, TSerializable*) {
      heard.push_back("3 " + event);
    });
    TViewRecorder domain4(lists.domain4, [&](const std::string& event, TSerializable*) {
      heard.push_back("4 " + event);
    });
    ApplySteps(client, {"answer 1:a2 2:b2 3:c2 4:d2 5:e2"});
    ApplySteps(client, row.between);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return client.AnswersInProgress() == 0 && client.MessagesWaiting() == 0; }, 5000));
    EXPECT_EQ(Keys(lists.domain3), (std::vector<uint32_t>{1, 2, 3, 4, 5}));
    // Compares the values as well as the keys. An item applied to the wrong element after a search
    // had sorted the list would leave five correct keys with an old or a swapped value.
    EXPECT_EQ(ContentOf(lists.domain3),
              (TContent{{1, "a2"}, {2, "b2"}, {3, "c2"}, {4, "d2"}, {5, "e2"}}));
    ASSERT_FALSE(heard.empty());
    // Domain 4 holds something only in the rows with an "other" step. There its addition has to be
    // heard last, after "3 loaded"; in the other rows the load of domain 3 ends the sequence.
    EXPECT_EQ(heard.back(), Keys(lists.domain4).empty() ? "3 loaded" : "4 added")
        << "another list's message is handled after the answer that arrived before it";
  }
}

// A list freed while its answer is being applied ends the answer: no slice touches it again, and
// what waited behind it finds no list.
TEST(DListClientSequenceTest, AListFreedDuringItsDownloadEndsTheAnswer) {
  TBatchClient client;
  client.DownloadSliceTime = std::chrono::microseconds(0);
  client.DownloadSliceItems = 1;
  // Held by pointer so that the lists can be freed while the client lives on. One item of three
  // has been applied by then, and the update of key 2 waits behind the answer.
  auto lists = std::make_unique<TWrappedLists>(&client);
  ApplySteps(client, {"answer 1:a 2:b 3:c", "update 2:b2"});
  ASSERT_EQ(client.AnswersInProgress(), 1u);
  lists.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return client.AnswersInProgress() == 0; }, 5000));
  // Shows that the waiting update was still taken up after the answer had ended, found no list for
  // its domain and was dropped with a log line.
  EXPECT_TRUE(client.Logged("no wrapped list for"));
}

// ---- Views that fail, or let other messages run --------------------------------------------

TEST_F(DListClientListsTest, AFailingViewIsLoggedAndTheOthersAreStillTold) {
  // clang-format off
  const struct { const char* name; uint16_t msgId; std::vector<uint32_t> after; } rows[] = {
    {"TDListClient.OnDLSMsgDListElemAdded",   kMsgDListElemAdded,     {1, 2, 3}},
    {"TDListClient.OnDLSMsgDListElemUpdated", kMsgDListElemUpdated,   {1, 2}},
    {"TDListClient.OnDLSMsgDListElemDeleted", kMsgDListElemDeleted,   {1}},
    {"TClientDList.SetLoaded",                kMsgListSubscrResponse, {1, 2, 3}},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    client_.logLines.clear();
    TDLSUserInfoClientDList users(&client_);
    users.InsertElem(User(1));
    users.InsertElem(User(2));
    TViewRecorder first(users);
    // The throwing view sits between two others. The first shows what is normally heard, and the
    // last can only have the same events if telling goes on after the exception. The recorder
    // notes an event before it calls this function, so the failing view counts one event as well.
    TViewRecorder failing(users,
                          [](const std::string&, TSerializable*) { throw Exception("boom"); });
    TViewRecorder last(users);
    if (row.msgId == kMsgDListElemAdded) {
      client_.Receive(row.msgId, *Notice<TDLSMsgDListElemAdded>(12000, User(3)));
    } else if (row.msgId == kMsgDListElemUpdated) {
      client_.Receive(row.msgId, *Notice<TDLSMsgDListElemUpdated>(12000, User(2, "new")));
      EXPECT_EQ(users.FindElem(2)->UserName, "new");
    } else if (row.msgId == kMsgDListElemDeleted) {
      client_.Receive(row.msgId, *Deletion(12000, 2));
    } else {
      client_.Receive(row.msgId, *Answer(12000, 6, Items(User(3))));
      // The answer counts as applied although a view threw on hearing of the load, so the load
      // state and the subscription id do not depend on how the views behave.
      EXPECT_TRUE(users.Loaded);
      EXPECT_EQ(users.SubscriptionId, 6);
    }
    // One event fits all four rows. The answer row adds user 3 too, but a first answer tells only
    // of the load, not of each addition.
    EXPECT_EQ(first.events.size(), 1u);
    EXPECT_EQ(failing.events.size(), 1u);
    EXPECT_EQ(last.events, first.events);
    EXPECT_EQ(Keys(users), row.after);
    // The row's name doubles as the start of the log line, so each row also checks which method
    // reports the exception.
    EXPECT_TRUE(client_.Logged(std::string(row.name) + " - Exception in a view: boom"));
  }
}

TEST_F(DListClientListsTest, AnElementRemovedInANestedDispatchLivesUntilTheOutermostEnds) {
  TDLSUserInfoClientDList users(&client_);
  users.InsertElem(User(1, "a"));
  users.InsertElem(User(2, "b"));
  // Counted with both users in the list. The nested messages remove these two and bring in user 3,
  // so at the end there must be one fewer. A higher count would mean that a removed user was never
  // freed.
  const int usersBefore = Live<TDLSUserInfo>();
  std::string seen;
  TViewRecorder recorder(users, [&](const std::string& event, TSerializable* elem) {
    // The nested messages come back to this same function as "deleted" and "loaded". Returning for
    // everything but "updated" keeps them from being sent again without end.
    if (event != "updated") return;
    // A modal window's loop handles the deletion of this very element, and a complete answer
    // that drops the other one, before the callback goes on.
    client_.Receive(kMsgDListElemDeleted, *Deletion(12000, 2));
    // A complete answer with user 3 alone drops user 1. Unlike changes that arrive while a
    // deletion is being told, these two are handled at once inside the update's callback, as the
    // look-ups that follow and the order of the events show.
    client_.Receive(kMsgListSubscrResponse, *Answer(12000, 1, Items(User(3)), true));
    EXPECT_EQ(users.FindByKey(2), nullptr);
    EXPECT_EQ(users.FindByKey(1), nullptr);
    // Reads the element after it has been removed from the list. This works only if removed
    // elements are kept until the outermost message has been handled; freeing them at once would
    // leave elem dangling here.
    seen = static_cast<TDLSUserInfo*>(elem)->UserName;
  });
  client_.Receive(kMsgDListElemUpdated, *Notice<TDLSMsgDListElemUpdated>(12000, User(2, "b2")));
  EXPECT_EQ(seen, "b2");
  EXPECT_EQ(Keys(users), std::vector<uint32_t>{3});
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"updated 2", "deleted 2", "deleted 1", "loaded"}));
  // Both freed once the outermost dispatch ended; the new one stays.
  EXPECT_EQ(Live<TDLSUserInfo>(), usersBefore - 1);
}

TEST_F(DListClientListsTest, ADeletionRepeatedInsideItsOwnViewRemovesTheElementOnce) {
  TDLSUserInfoClientDList users(&client_);
  users.InsertElem(User(2));
  const int usersBefore = Live<TDLSUserInfo>();
  bool nested = false;
  TViewRecorder recorder(users, [&](const std::string& event, TSerializable*) {
    if (event != "deleted" || nested) return;
    nested = true;
    client_.Receive(kMsgDListElemDeleted, *Deletion(12000, 2));
  });
  // Created second, so it is told of the deletion after the first view has sent the repeated one.
  // Its single event shows that the repetition neither came in between nor told it twice.
  TViewRecorder after(users);
  client_.Receive(kMsgDListElemDeleted, *Deletion(12000, 2));
  EXPECT_EQ(users.Count(), 0);
  // The repeated deletion waits for the first to end, and then finds nothing: each view hears of
  // the element once.
  EXPECT_EQ(recorder.events, std::vector<std::string>{"deleted 2"});
  EXPECT_EQ(after.events, std::vector<std::string>{"deleted 2"});
  EXPECT_TRUE(client_.Logged("ListElem = nil in OnDLSMsgDListElemDeleted: ListId=12000, ElemID=2"));
  EXPECT_EQ(Live<TDLSUserInfo>(), usersBefore - 1);
}

TEST_F(DListClientListsTest, MessagesArrivingInsideAResynchronisationsViewsWaitForItsEnd) {
  TDLSUserInfoClientDList users(&client_);
  for (uint32_t key = 1; key <= 4; ++key) users.InsertElem(User(key));
  // Marks the list as loaded beforehand. The answer below then counts as a later one and tells of
  // the update of user 2, which a first answer would not.
  users.SetLoaded(1);
  const int usersBefore = Live<TDLSUserInfo>();
  bool nested = false;
  TViewRecorder recorder(users, [&](const std::string& event, TSerializable*) {
    if (event != "deleted" || nested) return;
    nested = true;
    // A modal window's loop, at the first removal: an element the answer does not name comes,
    // and one the answer leaves out goes; both are handled once the answer has been applied.
    client_.Receive(kMsgDListElemAdded, *Notice<TDLSMsgDListElemAdded>(12000, User(9)));
    client_.Receive(kMsgDListElemDeleted, *Deletion(12000, 3));
  });
  // This complete answer names user 2 alone, so 1, 3 and 4 are removed. Key 9 arrives during the
  // first removal and survives, because it is added after the answer has ended; applied at once,
  // it might have been dropped with the rest. The waiting deletion of 3 then finds nothing and is
  // logged. Four users become two.
  client_.Receive(kMsgListSubscrResponse, *Answer(12000, 6, Items(User(2, "b2")), true));
  EXPECT_EQ(Keys(users), (std::vector<uint32_t>{2, 9}));
  EXPECT_EQ(users.FindElem(2)->UserName, "b2");
  EXPECT_EQ(recorder.events, (std::vector<std::string>{"deleted 1", "deleted 3", "deleted 4",
                                                       "updated 2", "loaded", "added 9"}));
  EXPECT_TRUE(client_.Logged("ListElem = nil in OnDLSMsgDListElemDeleted"));
  EXPECT_EQ(Live<TDLSUserInfo>(), usersBefore - 2);
}

TEST_F(DListClientListsTest, AViewThatFreesTheListEndsTheDeletionThere) {
  auto users = std::make_unique<TDLSUserInfoClientDList>(&client_);
  users->InsertElem(User(2));
  auto view = users->CreateView();
  // Frees the list from inside the telling of its own deletion. After this returns, the client
  // can't touch the list or the element again, which would normally be removed next. The view
  // belongs to the test and outlives the list, and its List() has to become null.
  view->OnElemDeleted = [&](TDListView*, TSerializable*) { users.reset(); };
  client_.Receive(kMsgDListElemDeleted, *Deletion(12000, 2));
  EXPECT_EQ(users, nullptr);
  EXPECT_EQ(view->List(), nullptr);
}

// The users 1, 2 and 3 and a wrapped list of parameters, one of whose views lets messages arrive
// inside the first deletion it is told of, as a modal window's loop does.
struct TToldDeletion {
  // Declared first and so destroyed last, after the two lists that were made with a pointer to it.
  // The users are held by pointer because one of the arrivals frees them in the middle of a
  // deletion.
  TReplicaClient client;
  std::unique_ptr<TDLSUserInfoClientDList> users =
      std::make_unique<TDLSUserInfoClientDList>(&client);
  TWrappedParameterList parameters{&client, kDomain};
};

void AddParameter(TToldDeletion& told, uint32_t key) {
  told.client.Receive(
      kMsgDListElemAdded,
      *Notice<TDLSMsgDListElemAdded>(kWrapperListId, Wrapped(*Parameter(key), kDomain, key)));
}

TEST(DListClientDeletionTest, WhatArrivesForTheKeysOfADeletionBeingToldFollowsItInArrivalOrder) {
  using TArrive = std::function<void(TToldDeletion&)>;
  const TArrive readd2 = [](TToldDeletion& told) {
    told.client.Receive(kMsgDListElemAdded, *Notice<TDLSMsgDListElemAdded>(12000, User(2, "new")));
  };
  const TArrive update2 = [](TToldDeletion& told) {
    told.client.Receive(kMsgDListElemUpdated,
                        *Notice<TDLSMsgDListElemUpdated>(12000, User(2, "new")));
  };
  const TArrive delete2 = [](TToldDeletion& told) {
    told.client.Receive(kMsgDListElemDeleted, *Deletion(12000, 2));
  };
  const TArrive answer2 = [](TToldDeletion& told) {
    told.client.Receive(kMsgListSubscrResponse, *Answer(12000, 6, Items(User(2, "new"))));
  };
  // Key 4 is outside every deletion in the table, so on its own this message need not wait, unlike
  // those for key 2.
  const TArrive add4 = [](TToldDeletion& told) {
    told.client.Receive(kMsgDListElemAdded, *Notice<TDLSMsgDListElemAdded>(12000, User(4)));
  };
  const TArrive param7 = [](TToldDeletion& told) { AddParameter(told, 7); };
  const TArrive beat = [](TToldDeletion& told) {
    told.client.Receive(kMsgHeartbeatAck, *HeartbeatAck());
  };
  const TArrive lost = [](TToldDeletion& told) { told.client.ClientConnDown(); };
  const TArrive drop = [](TToldDeletion& told) { told.users.reset(); };
  using TKeys = std::vector<uint32_t>;
  using TEvents = std::vector<std::string>;
  struct TRow {
    const char* name;
    bool batch;  // 1..2 in one batch, else 2 alone
    std::vector<TArrive> arrivals;
    // The number of messages held back after each arrival. A message waits if it concerns a key
    // still being deleted, or if something is waiting already: with readd2 then param7 it is 1,
    // then 2, although param7 goes to another list. With add4 first it is 0, then 1. A heartbeat's
    // answer and a lost connection leave the number as it is.
    std::vector<size_t> waiting;  // after each arrival
    TKeys users;                  // none when the list was freed
    TKeys parameters;
    TEvents events;
  };
  // clang-format off
  const TRow rows[] = {
    {"the key re-added",            false, {readd2},             {1},       {1, 2, 3},    {},
     {"deleted 2", "added 2"}},
    {"the key updated",             false, {update2},            {1},       {1, 2, 3},    {},
     {"deleted 2", "added 2"}},
    {"the key deleted again",       false, {delete2},            {1},       {1, 3},       {},
     {"deleted 2"}},
    {"an answer of the list",       false, {answer2},            {1},       {1, 2, 3},    {},
     {"deleted 2", "loaded"}},
    {"another key, then the key",   false, {add4, readd2},       {0, 1},    {1, 2, 3, 4}, {},
     {"deleted 2", "added 4", "added 2"}},
    {"the key, then another list",  false, {readd2, param7},     {1, 2},    {1, 2, 3},    {7},
     {"deleted 2", "added 2"}},
    {"another list alone",          false, {param7},             {0},       {1, 3},       {7},
     {"deleted 2"}},
    {"a heartbeat's answer",        false, {readd2, beat},       {1, 1},    {1, 2, 3},    {},
     {"deleted 2", "added 2"}},
    {"the connection lost",         false, {readd2, lost},       {1, 1},    {1, 2, 3},    {},
     {"deleted 2", "added 2"}},
    {"the list freed",              false, {readd2, param7, drop}, {1, 2, 2}, {},         {7},
     {"deleted 2"}},
    {"a key of the batch to come",  true,  {readd2},             {1},       {2, 3},       {},
     {"deleted 1", "deleted 2", "added 2"}},
    {"a key above the batch",       true,  {add4},               {0},       {3, 4},       {},
     {"deleted 1", "added 4", "deleted 2"}},
  };
  // clang-format on
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    TToldDeletion told;
    for (uint32_t key = 1; key <= 3; ++key) told.users->InsertElem(User(key));
    bool nested = false;
    std::vector<size_t> waiting;
    TViewRecorder recorder(*told.users, [&](const std::string& event, TSerializable*) {
      // Only the first deletion told sends the arrivals. In the batch rows that is key 1, with key
      // 2 still to come: re-adding 2 must wait until the batch has deleted it, while adding 4 is
      // handled between the two deletions. Without the flag, "deleted 2" would send everything
      // again.
      if (event != "deleted" || nested) return;
      nested = true;
      for (const TArrive& arrive : row.arrivals) {
        arrive(told);
        waiting.push_back(told.client.MessagesWaiting());
      }
    });
    if (row.batch) {
      told.client.Receive(kMsgBatchDListElemsDeleted, *Batch(12000, {{1, 2}}));
    } else {
      told.client.Receive(kMsgDListElemDeleted, *Deletion(12000, 2));
    }
    EXPECT_EQ(waiting, row.waiting);
    // What waited has to be handled before the outer Receive returns, without a pass of the event
    // loop. In the row where the list was freed, the waiting addition of user 2 finds no list and
    // the parameter behind it is still applied.
    EXPECT_EQ(told.client.MessagesWaiting(), 0u);
    EXPECT_EQ(recorder.events, row.events);
    EXPECT_EQ(told.users ? Keys(*told.users) : std::vector<uint32_t>{}, row.users);
    EXPECT_EQ(Keys(told.parameters), row.parameters);
  }
}

// ---- Queries --------------------------------------------------------------------------------

std::unique_ptr<TQueryDB> Query(const std::string& sql, uint32_t localClassId = kParameterClass) {
  // The query is made without an id, which stays 0 until the client numbers the copy it sends. The
  // other fields are there so that a test can tell whether they are carried over.
  auto query = std::make_unique<TQueryDB>();
  query->QuerySQL = sql;
  query->TableName = "[parameter]";
  query->OriginatingSessionID = 4;
  query->LocalClassID = localClassId;
  query->LocalClassName = "TDLSSystemParameter";
  return query;
}

// The server's answer to the query sent under queryId, with rows.
std::unique_ptr<TQueryResultsFromDB> Results(const TQueryDB& sent,
                                             std::vector<std::unique_ptr<TSerializable>> rows,
                                             bool wrapped = false) {
  auto results = std::make_unique<TQueryResultsFromDB>();
  // The answer carries a copy of the query as it was sent, with its number. The client finds the
  // waiting handler by that number, so passing a query that was never sent gives an answer that
  // nobody waits for.
  results->OriginatingQueryRequest.As()->AssignFrom(sent);
  results->IsWrappedList = wrapped;
  for (auto& row : rows) results->ObjList.As()->Add(std::move(row));
  return results;
}

TEST_F(DListClientListsTest,
       EachQueryAnswerGoesToTheHandlerSetWhenItWasSentAnyOtherToTheOneSetNow) {
  std::vector<std::string> calls;
  auto handler = [&](const std::string& name) {
    // The name is captured by value, since it belongs to the call that makes the handler and is
    // gone when the answer comes. The calls are captured by reference and must outlive every use
    // of the handler.
    return [&calls, name](TQueryResultsFromDB& msg) {
      calls.push_back(name + ":" + msg.OriginatingQueryRequest.As()->QuerySQL);
    };
  };
  const auto first = Query("select 1");
  client_.OnQueryResults = handler("history");
  client_.SendQueryDB(*first);
  client_.OnQueryResults = handler("blotter");
  client_.SendQueryDB(*Query("select 2"));
  client_.OnQueryResults = handler("later");
  EXPECT_EQ(first->QueryID, 0u) << "the caller's query is left as it was";
  ASSERT_EQ(client_.Count(kMsgQueryDBToServer), 2u);
  const auto& sent1 = dynamic_cast<const TQueryDB&>(*client_.sent[0].msg);
  const TQueryDB& sent2 = client_.Last<TQueryDB>(kMsgQueryDBToServer);
  EXPECT_EQ(sent1.QueryID, 1u);
  EXPECT_EQ(sent2.QueryID, 2u);
  EXPECT_EQ(sent1.QuerySQL, "select 1");
  EXPECT_EQ(sent1.TableName, "[parameter]");
  EXPECT_EQ(client_.AwaitedQueryCount(), 2u);

  // A server that echoes no id, before the stamped answers come in the other order; then the
  // first answer again, and one to a query nobody sent.
  const auto unnumbered = Query("select 0");
  // Number 0 belongs to no query sent, so the handler set now, "later", gets this answer. The next
  // two go by number to "blotter" and "history", though they come in reverse. Each number is used
  // up by its first answer, so the repeated answer to query 1 goes to "later", as does 77.
  client_.Receive(kMsgQueryResultsToClient, *Results(*unnumbered, Items()));
  client_.Receive(kMsgQueryResultsToClient, *Results(sent2, Items()));
  client_.Receive(kMsgQueryResultsToClient, *Results(sent1, Items()));
  client_.Receive(kMsgQueryResultsToClient, *Results(sent1, Items()));
  TQueryDB stranger;
  stranger.QueryID = 77;
  stranger.QuerySQL = "select 77";
  client_.Receive(kMsgQueryResultsToClient, *Results(stranger, Items()));
  EXPECT_EQ(calls,
            (std::vector<std::string>{"later:select 0", "blotter:select 2", "history:select 1",
                                      "later:select 1", "later:select 77"}));
  EXPECT_EQ(client_.AwaitedQueryCount(), 0u);

  // With no handler set at all the answer is dropped, and says so.
  client_.OnQueryResults = nullptr;
  client_.Receive(kMsgQueryResultsToClient, *Results(*unnumbered, Items()));
  // Still the five calls from above: the handlers kept for queries 1 and 2 are used up and none is
  // called in place of the missing one.
  EXPECT_EQ(calls.size(), 5u);
  EXPECT_TRUE(client_.Logged(
      "TDListClient.OnQueryResultsFromDB - no handler is set: the answer to query 0 is dropped"));
}

TEST_F(DListClientListsTest, AHandlerMaySendTheNextQueryOfAChain) {
  std::vector<uint32_t> steps;
  client_.OnQueryResults = [&](TQueryResultsFromDB& msg) {
    steps.push_back(msg.OriginatingQueryRequest.As()->QueryID);
    // Replaces the handler while the old one is still running. The one running was kept when step
    // 1 was sent, so it goes on and sends step 2, and that query then takes the new handler along.
    // The 100 added shows which handler answered: 1 comes from the first, and 100 + 2 = 102 from
    // the second.
    client_.OnQueryResults = [&](TQueryResultsFromDB& next) {
      steps.push_back(100 + next.OriginatingQueryRequest.As()->QueryID);
    };
    client_.SendQueryDB(*Query("step 2"));
  };
  client_.SendQueryDB(*Query("step 1"));
  client_.Receive(kMsgQueryResultsToClient,
                  *Results(client_.Last<TQueryDB>(kMsgQueryDBToServer), Items()));
  client_.Receive(kMsgQueryResultsToClient,
                  *Results(client_.Last<TQueryDB>(kMsgQueryDBToServer), Items()));
  EXPECT_EQ(steps, (std::vector<uint32_t>{1, 102}));
}

TEST_F(DListClientListsTest, WrappedRowsBecomeTheirRecordsWhereTheyCanBeRead) {
  TDLSDomain domainRecord;
  using TRowsMaker = std::function<std::vector<std::unique_ptr<TSerializable>>()>;
  // A function and not a list, because each answer takes over its rows and the three cases need
  // the same ones afresh.
  const TRowsMaker rows = [&] {
    return Items(Wrapped(*Parameter(1), 3, 1), User(2), WrappedBytes({0xFF, 0xFF}, 3, 3),
                 Wrapped(domainRecord, 3, 4), Wrapped(*Parameter(5), 3, 5));
  };
  // clang-format off
  const struct {
    // The classes are in the order of the rows. In the first case rows 0 and 4 are opened, the
    // user was never wrapped, and the unreadable row and the one of another class stay as
    // wrappers. So no row is lost: a handler has to be ready for wrappers among its records. An
    // unregistered class, or an answer not marked as wrapped, leaves every wrapper closed.
    const char* name; bool wrapped; uint32_t localClassId; std::vector<std::string> classes;
  } cases[] = {
    {"wrapped rows of a registered class", true,  kParameterClass,
     {"TDLSSystemParameter", "TDLSUserInfo", "TDListElemWrapper", "TDListElemWrapper", "TDLSSystemParameter"}},
    {"a class not registered",             true,  60999,
     {"TDListElemWrapper", "TDLSUserInfo", "TDListElemWrapper", "TDListElemWrapper", "TDListElemWrapper"}},
    {"rows not said to be wrapped",        false, kParameterClass,
     {"TDListElemWrapper", "TDLSUserInfo", "TDListElemWrapper", "TDListElemWrapper", "TDListElemWrapper"}},
  };
  // clang-format on
  const int parameters = Live<TDLSSystemParameter>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> classes;
    std::vector<uint32_t> keys;
    client_.OnQueryResults = [&](TQueryResultsFromDB& msg) {
      const auto& list = *msg.ObjList.As();
      for (int i = 0; i < list.Count(); ++i) {
        classes.emplace_back(list.Items(i)->ClassName());
        keys.push_back(list.Items(i)->GetPrimaryKeyValue());
      }
    };
    client_.SendQueryDB(*Query("select *", c.localClassId));
    client_.Receive(kMsgQueryResultsToClient,
                    *Results(client_.Last<TQueryDB>(kMsgQueryDBToServer), rows(), c.wrapped));
    EXPECT_EQ(classes, c.classes);
    if (c.wrapped && c.localClassId == kParameterClass) {
      // Rows that were opened report the key of the record, 1 and 5, which is what a window would
      // look them up by.
      EXPECT_EQ(keys[0], 1u);
      EXPECT_EQ(keys[4], 5u);
    }
    // Nothing read from a wrapper outlives the answer.
    EXPECT_EQ(Live<TDLSSystemParameter>(), parameters);
  }
}

// A query no answer reaches is still answered, from the event loop, with why: its window never
// waits for good. A real answer that comes after that is dropped, and one that came in time is
// not answered again when its time-out passes.
TEST_F(DListClientListsTest, AQueryNoAnswerReachesIsAnsweredWithWhy) {
  // The time-out is static and so shared by all clients. It is set to 50 ms to keep the wait
  // short, and the old value is put back at the end for the tests that follow.
  const int timeout = TDListClient::QueryAnswerTimeoutMs;
  TDListClient::QueryAnswerTimeoutMs = 50;
  // clang-format off
  const struct {
    const char* name; bool connectionLost; const char* why;
  } rows[] = {
    {"no answer in time",   false, "no answer came within 50 ms"},
    {"the connection lost", true,  "the connection was lost before the answer came"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<std::string> calls;
    const auto handler = [&calls](const char* name) {
      return [&calls, name](TQueryResultsFromDB& msg) {
        // Puts the handler, the query number, the status and the reason into one string. A real
        // answer reads like "answered:1:0:", with status 0 and no reason, while one made up by the
        // client has the status 4294967295 and says why.
        calls.push_back(std::string(name) + ":" +
                        std::to_string(msg.OriginatingQueryRequest.As()->QueryID) + ":" +
                        std::to_string(msg.StatusCode) + ":" + msg.StatusDescription);
      };
    };
    client_.OnQueryResults = handler("answered");
    client_.SendQueryDB(*Query("select 1"));
    TQueryDB answered;
    // Copied, because Last returns whichever query was sent most recently, and another one is sent
    // before this row ends. The numbers go on counting from row to row, so the expected strings
    // take them from these copies.
    answered.AssignFrom(client_.Last<TQueryDB>(kMsgQueryDBToServer));
    client_.Receive(kMsgQueryResultsToClient, *Results(answered, Items()));
    client_.OnQueryResults = handler("unanswered");
    client_.SendQueryDB(*Query("select 2"));
    TQueryDB unanswered;
    unanswered.AssignFrom(client_.Last<TQueryDB>(kMsgQueryDBToServer));
    // Set after both queries were sent, so it should not be called at all. It would show up in
    // calls if the late answer were passed to the current handler.
    client_.OnQueryResults = handler("now");
    if (row.connectionLost) {
      // The lost connection empties the set of awaited queries at once, but the handler is called
      // later from the event loop. A handler may open a window or send another query, which should
      // not happen while the connection is still being taken down.
      client_.ClientConnDown();
      EXPECT_EQ(client_.AwaitedQueryCount(), 0u);
      EXPECT_EQ(calls.size(), 1u) << "not inside the connection's end";
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls.size() == 2; }, 5000));
    const std::string id = std::to_string(unanswered.QueryID);
    EXPECT_EQ(calls[0], "answered:" + std::to_string(answered.QueryID) + ":0:");
    EXPECT_EQ(calls[1], "unanswered:" + id + ":4294967295:" + row.why);
    EXPECT_TRUE(client_.Logged("query " + id + ": " + row.why));
    // Unlike an answer with an unknown number, which goes to the handler set now, this one is
    // recognised as given up and dropped. Otherwise the window would get a second answer to a
    // query it has already been told about.
    client_.Receive(kMsgQueryResultsToClient, *Results(unanswered, Items()));
    // Without a lost connection, the answered query's time-out, started first, has passed by the
    // other's.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_TRUE(client_.Logged("the answer to query " + id + " comes after it was given up"));
  }
  TDListClient::QueryAnswerTimeoutMs = timeout;
}

// ---- Database-client hooks and the list summary ----------------------------------------------

TEST_F(DListClientListsTest, OnlyADatabaseClientTakesQueryRequestsAndBatchesThroughItsHooks) {
  TDLSUserInfoClientDList users(&client_);
  users.InsertElem(User(5));
  int requests = 0;
  int batches = 0;
  int results = 0;
  client_.OnQueryRequest = [&](TQueryDB&) { ++requests; };
  client_.OnBatchElemsDeleted = [&](TDLSMsgBatchDListElemsDeleted&) { ++batches; };
  client_.OnQueryResults = [&](TQueryResultsFromDB&) { ++results; };
  // The same four messages are handled in both passes. The ordinary client calls its results
  // handler and carries out the batch itself; the database client calls the request and batch
  // hooks and leaves its results handler alone. So each counter ends at 1, not 2.
  for (bool db : {false, true}) {
    SCOPED_TRACE(db ? "database client" : "ordinary client");
    client_.IsDBClient = db;
    client_.SendQueryDB(*Query("select 1"));
    client_.Receive(kMsgQueryResultsToClient,
                    *Results(client_.Last<TQueryDB>(kMsgQueryDBToServer), Items()));
    client_.Receive(kMsgQueryDBToClient, *Query("select 2"));
    client_.Receive(kMsgBatchDListElemsDeleted, *Batch(12000, {{5, 5}}));
  }
  EXPECT_EQ(requests, 1);
  EXPECT_EQ(batches, 1);
  EXPECT_EQ(results, 1);
  EXPECT_EQ(users.Count(), 0) << "the ordinary client's batch deleted it";
}

TEST_F(DListClientListsTest, TheLatestListSummaryIsKept) {
  EXPECT_EQ(client_.DListSummary, nullptr);
  for (uint32_t count : {2, 3}) {
    // A local of each pass and gone before the check, so the client has to keep a summary of its
    // own. The second, with 3 lists, replaces the first.
    TDLSMsgDListSummary summary;
    summary.ListCount = count;
    client_.Receive(kMsgDListSummary, summary);
  }
  ASSERT_NE(client_.DListSummary, nullptr);
  EXPECT_EQ(client_.DListSummary->ListCount, 3u);
}

// ---- LastUpdateTime ------------------------------------------------------------------------

TEST_F(DListClientListsTest, EveryAppliedChangeMovesTheTimeTheNextSubscriptionAsksFrom) {
  TDLSUserInfoClientDList users(&client_);
  TWrappedParameterList parameters(&client_, 3);
  parameters.InsertElem(Parameter(1));
  // Three changes are applied: users move to 45001 and then 45002, and parameters to 45003. The
  // three later messages carry 45009 but change nothing. Moving the time for them would make the
  // next subscription ask from a moment up to which the list is not really current.
  client_.Receive(kMsgDListElemAdded, *Notice<TDLSMsgDListElemAdded>(12000, User(1), 45001));
  client_.Receive(kMsgDListElemUpdated, *Notice<TDLSMsgDListElemUpdated>(12000, User(1), 45002));
  client_.Receive(kMsgDListElemDeleted, *WrappedDeletion(3, 1, 45003));
  // Nothing applied: the times stay.
  client_.Receive(kMsgDListElemDeleted, *Deletion(12000, 9, 45009));
  client_.Receive(kMsgDListElemDeleted, *WrappedDeletion(3, 9, 45009));
  // An addition whose record can't be read counts as not applied, like the deletion of an element
  // not held, so it leaves the time of domain 3's list alone.
  client_.Receive(kMsgDListElemAdded, *Notice<TDLSMsgDListElemAdded>(
                                          kWrapperListId, WrappedBytes({0xFF}, 3, 9), 45009));
  EXPECT_EQ(users.LastUpdateTime, 45002);
  EXPECT_EQ(parameters.LastUpdateTime, 45003);

  client_.sent.clear();
  client_.Receive(kMsgLogonResponse, *LogonAnswer(true));
  std::vector<std::pair<uint16_t, TDateTime>> subscriptions;
  for (const auto& s : client_.sent) {
    if (s.msgId != kMsgDListSubscription) continue;
    const auto& msg = dynamic_cast<const TDLSMsgDListSubscription&>(*s.msg);
    // Each subscription repeats the time its list has reached, and the wrapped list goes out under
    // the wrapper list's id. The pairs are compared in the order sent, users first, which is also
    // the order in which the lists were made.
    subscriptions.emplace_back(msg.ListId, msg.LastUpdateTime);
  }
  EXPECT_EQ(subscriptions,
            (std::vector<std::pair<uint16_t, TDateTime>>{{12000, 45002}, {kWrapperListId, 45003}}));
}

}  // namespace
