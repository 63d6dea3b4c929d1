// Client lists and their views: creation, requests forwarded to the client, key search, the
// loaded notice, views or lists freed from inside a callback, and the notice of the list's end.
#include <gtest/gtest.h>

#include "framework/client/ClientDList.h"
#include "framework/client/DListClientBase.h"
#include "tests/testsupport/LogKeeping.h"

namespace {

// Records the requests a list forwards instead of sending them.
class TRequestRecorder : public TLogKeeping<TDListClientBase> {
 public:
  // One entry per forwarded call. A subscription has no element, so its key and user stay 0; the
  // other requests leave time at 0 and filtered false.
  struct TRequest {
    std::string op;
    uint16_t listId;
    uint32_t key;
    uint32_t user;
    TDateTime time;
    bool filtered;
  };
  std::vector<TRequest> requests;

  void Subscribe(const TSerializable* filter, uint16_t listId, TDateTime time) override {
    requests.push_back({"subscribe", listId, 0, 0, time, filter != nullptr});
  }
  // The key is read from the element during the call and the element itself is not kept, so a test
  // may pass a temporary and check the entry later.
  void AddMainDList(const TSerializable& elem, TClientDList& list, uint32_t user) override {
    requests.push_back({"add", list.ListId, list.GetElemId(elem), user, 0, false});
  }
  void UpdateMainDList(const TSerializable& elem, TClientDList& list, uint32_t user) override {
    requests.push_back({"update", list.ListId, list.GetElemId(elem), user, 0, false});
  }
  void DeleteMainDList(const TSerializable& elem, TClientDList& list, uint32_t user) override {
    requests.push_back({"delete", list.ListId, list.GetElemId(elem), user, 0, false});
  }
};

std::unique_ptr<TDLSUserInfo> User(uint32_t id, const std::string& name = "") {
  auto user = std::make_unique<TDLSUserInfo>();
  user->DLSUserId = id;
  user->UserName = name;
  return user;
}

class ClientDListTest : public ::testing::Test {
 protected:
  // A request made with responsible user 0 is expected to carry this 77. Lists local to a test
  // body are destroyed before client_, which belongs to the fixture.
  ClientDListTest() { client_.DLSUserId = 77; }
  TRequestRecorder client_;
};

TEST_F(ClientDListTest, ANewListWaitsForItsFirstAnswerAndSubscribesOnlyThen) {
  // Made before the list under test, so that list must come last in ClientLists, and on the heap
  // so that it can be freed halfway through the test.
  auto other = std::make_unique<TDLSSystemParameterClientDList>(&client_);
  TDLSUserInfoClientDList list(&client_);
  EXPECT_FALSE(list.Loaded);
  EXPECT_EQ(list.SubscriptionId, -1);
  EXPECT_EQ(list.ListId, TDLSUserInfo::kClassId);
  ASSERT_EQ(client_.ClientLists.size(), 2u);
  EXPECT_EQ(client_.ClientLists.back(), &list);

  // Nothing records a pending subscription: a second call before the answer sends again.
  EXPECT_TRUE(list.SubscribeIfNeeded());
  EXPECT_TRUE(list.SubscribeIfNeeded());
  ASSERT_EQ(client_.requests.size(), 2u);
  EXPECT_EQ(client_.requests[0].op, "subscribe");
  EXPECT_EQ(client_.requests[0].listId, 12000);
  EXPECT_EQ(client_.requests[0].time, 0);
  EXPECT_FALSE(client_.requests[0].filtered);

  // Stands for the server's answer. From here on SubscribeIfNeeded returns false and records
  // nothing, so the count of requests stays at two.
  list.SetLoaded(5);
  EXPECT_FALSE(list.SubscribeIfNeeded());
  // A list holding an element is not subscribed this way either.
  other->InsertElem(User(1));
  EXPECT_FALSE(other->SubscribeIfNeeded());
  EXPECT_EQ(client_.requests.size(), 2u);

  other.reset();
  ASSERT_EQ(client_.ClientLists.size(), 1u);
  EXPECT_EQ(client_.ClientLists[0], &list);
}

TEST_F(ClientDListTest, RequestsLeaveTheCopyAloneButAnUpdateOfAKnownKey) {
  TDLSUserInfoClientDList list(&client_);
  list.InsertElem(User(3, "old"));
  // Kept to show that an update of a known key writes into the element already held: the address
  // stays the same and only the contents change.
  TSerializable* held = list.Items(0);

  list.AddOrUpdateElem(*User(3, "new"));
  EXPECT_EQ(list.Item(0), held);
  EXPECT_EQ(list.Item(0)->UserName, "new");

  // Key 4 is not in the list, so this becomes an add request. The copy does not grow until
  // something inserts the element, and the explicit user 9 is passed on unchanged.
  list.AddOrUpdateElem(*User(4, "added"), 9);
  EXPECT_EQ(list.Count(), 1);

  list.DeleteElem(*list.Item(0));
  EXPECT_EQ(list.Count(), 1);

  // clang-format off
  const struct { const char* op; uint32_t key; uint32_t user; } expected[] = {
    {"update", 3, 77},  // responsible user 0 stands for the client's own
    {"add",    4, 9},
    {"delete", 3, 77},
  };
  // clang-format on
  ASSERT_EQ(client_.requests.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].op);
    EXPECT_EQ(client_.requests[i].op, expected[i].op);
    EXPECT_EQ(client_.requests[i].key, expected[i].key);
    EXPECT_EQ(client_.requests[i].user, expected[i].user);
  }
}

TEST_F(ClientDListTest, KeySearchSortsTheListAndTypedAccessorsCast) {
  TDLSUserInfoClientDList list(&client_);
  // Inserted out of key order, so that the positions checked below can only come from sorting.
  for (uint32_t key : {9u, 5u, 7u}) list.InsertElem(User(key));
  // The search reorders the list from 9, 5, 7 to 5, 7, 9, so an index taken before a search may
  // point to another element after it.
  TDLSUserInfo* found = list.FindElem(5);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->DLSUserId, 5u);
  EXPECT_EQ(list.Item(0)->DLSUserId, 5u);
  EXPECT_EQ(list.Item(1)->DLSUserId, 7u);
  EXPECT_EQ(list.Item(2)->DLSUserId, 9u);
  EXPECT_EQ(list.FindElem(6), nullptr);
  EXPECT_EQ(list.GetElemId(*list.Item(2)), 9u);
  EXPECT_THROW(list.Items(3), EListError);
}

TEST_F(ClientDListTest, LoadedIsToldToEveryViewInCreationOrderOrAtOnceWhenLate) {
  TDLSUserInfoClientDList list(&client_);
  std::vector<int> calls;
  auto first = list.CreateView();
  auto second = list.CreateView();
  // Set in the reverse of creation order: the expected {1, 2} then shows that the order of the
  // views counts, not the order in which callbacks were set.
  second->SetOnLoaded([&](TDListView*) { calls.push_back(2); });
  first->SetOnLoaded([&](TDListView*) { calls.push_back(1); });
  EXPECT_TRUE(calls.empty());
  list.SetLoaded(3);
  EXPECT_EQ(calls, (std::vector<int>{1, 2}));
  EXPECT_EQ(list.SubscriptionId, 3);

  auto late = list.CreateView();
  // The list is already loaded, so the callback runs inside SetOnLoaded. By then late holds the
  // view, which makes the comparison with sender valid. The two earlier views are not called
  // again.
  late->SetOnLoaded([&](TDListView* sender) {
    EXPECT_EQ(sender, late.get());
    calls.push_back(3);
  });
  EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
}

// What a view's OnLoaded does to the views and the list around it, returning or raising.
TEST_F(ClientDListTest, ACallbackMayFreeViewsOrTheListItWasCalledFrom) {
  // What view 0 does in its callback; views 1 and 2 only record that they were called.
  enum TAct { kNothing, kFreeSelf, kFreeNext, kFreeList, kAddView };
  // clang-format off
  const struct { const char* name; TAct act; bool raises; std::vector<int> called; } cases[] = {
    {"frees its own view",             kFreeSelf, false, {0, 1, 2}},
    {"frees the next view",            kFreeNext, false, {0, 2}},
    {"frees the list",                 kFreeList, false, {0}},
    {"makes another view",             kAddView,  false, {0, 1, 2}},
    {"raises",                         kNothing,  true,  {0, 1, 2}},
    {"frees its own view and raises",  kFreeSelf, true,  {0, 1, 2}},
    {"frees the next view and raises", kFreeNext, true,  {0, 2}},
    {"frees the list and raises",      kFreeList, true,  {0}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    client_.logLines.clear();
    auto list = std::make_unique<TDLSUserInfoClientDList>(&client_);
    std::vector<std::unique_ptr<TDListView>> views;
    std::unique_ptr<TDListView> added;
    std::vector<int> called;
    for (int i = 0; i < 3; ++i) views.push_back(list->CreateView());
    for (int i = 0; i < 3; ++i) {
      // After freeing its own view the callback still reads its captures, so the callable being
      // run has to outlive the view that held it.
      views[i]->OnLoaded = [&, i](TDListView*) {
        called.push_back(i);
        if (i != 0) return;
        if (c.act == kFreeSelf) views[0].reset();
        if (c.act == kFreeNext) views[1].reset();
        if (c.act == kFreeList) list.reset();
        if (c.act == kAddView) {
          // A view made during the walk is not part of it.
          added = list->CreateView();
          added->OnLoaded = [&](TDListView*) { called.push_back(9); };
        }
        // Raised after the act, so the combined rows both free something and throw from the same
        // call.
        if (c.raises) throw Exception("boom");
      };
    }
    // In the rows that free the list, it is destroyed inside its own SetLoaded: the walk has to
    // stop there, giving {0}, and list is null afterwards. If only view 1 is freed, the walk goes
    // on to view 2, giving {0, 2}. An exception from a view must not leave this call.
    list->SetLoaded(1);
    EXPECT_EQ(called, c.called);
    if (c.act == kFreeList) {
      // A list that is gone cannot say which client to tell: its line goes to the trace log.
      for (const auto& view : views) EXPECT_EQ(view->List(), nullptr);
    } else {
      EXPECT_TRUE(list->Loaded);
      const std::vector<std::string> logged =
          c.raises ? std::vector<std::string>{"TClientDList.SetLoaded - Exception in a view: boom"}
                   : std::vector<std::string>{};
      EXPECT_EQ(client_.logLines, logged);
    }
  }
}

// Whoever shows a list's elements learns of its end before the elements go.
TEST_F(ClientDListTest, AFreedListTellsEachViewWhileItsElementsAreStillThere) {
  auto list = std::make_unique<TDLSUserInfoClientDList>(&client_);
  list->InsertElem(User(7));
  // A raw pointer into the list, usable in the callbacks only because the views are told before
  // the elements are destroyed.
  const TSerializable* elem = list->Items(0);
  std::vector<std::unique_ptr<TDListView>> views;
  for (int i = 0; i < 3; ++i) views.push_back(list->CreateView());
  std::vector<int> called;
  for (int i = 0; i < 3; ++i) {
    views[i]->OnListFreed = [&, i](TDListView* sender) {
      called.push_back(i);
      // The view is already detached when its callback runs, so a callback cannot reach the
      // elements through sender.
      EXPECT_EQ(sender->List(), nullptr);
      EXPECT_EQ(elem->ClassId(), TDLSUserInfo::kClassId) << "the element is still alive";
      if (i != 0) return;
      views[1].reset();
      // Thrown while the list's destructor runs, where an escaping exception would end the
      // program. It has to be caught for each view, so that view 2 is still told.
      throw Exception("boom");
    };
  }
  list.reset();
  EXPECT_EQ(called, (std::vector<int>{0, 2}));
  EXPECT_EQ(views[0]->List(), nullptr);
  EXPECT_EQ(views[2]->List(), nullptr);
}

TEST_F(ClientDListTest, AListOutlivingItsClientRefusesRequests) {
  // A client of its own instead of the fixture's, because it has to be destroyed before the list.
  auto client = std::make_unique<TRequestRecorder>();
  TDLSUserInfoClientDList list(client.get());
  auto view = list.CreateView();
  client.reset();
  EXPECT_EQ(list.Client(), nullptr);
  // Without a client, subscribing just reports false, while a request to change the list throws,
  // so the caller learns that the change was not sent.
  EXPECT_FALSE(list.SubscribeIfNeeded());
  EXPECT_THROW(list.AddElem(*User(1)), Exception);
  // The view outlives the list too.
  {
    // A list may be made with no client at all. The assignment below frees the earlier view while
    // its list still exists; the new view then loses its list at the end of this block.
    TDLSUserInfoClientDList shortLived(nullptr);
    view = shortLived.CreateView();
  }
  EXPECT_EQ(view->List(), nullptr);
}

}  // namespace
