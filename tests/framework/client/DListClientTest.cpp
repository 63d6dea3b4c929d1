// The DList client's dispatch, logon, heartbeat, supervision on a fake clock, subscription
// answers, the MessageReceived handlers, the lazy system lists and the status window's checks.
// Messages are handed to MessageReceived directly; what the client sends is recorded where it
// leaves the sender, before the socket.
#include <gtest/gtest.h>

#include <deque>

#include "framework/client/DListClient.h"
#include "framework/client/SessionDisplay.h"
#include "framework/client/Wait.h"
#include "framework/protocol/MessageIds.h"
#include "framework/protocol/PasswordDigest.h"
#include "framework/transport/TCPSerializableSocket.h"
#include "tests/framework/RawPeer.h"
#include "tests/testsupport/LogKeeping.h"
#include "tests/testsupport/LoopbackSession.h"
#include "tests/testsupport/TestDListClient.h"
#include "tests/testsupport/TestRecords.h"

namespace {

using namespace std::chrono_literals;

class DListClientTest : public ::testing::Test {
 protected:
  void LogOn() {
    client_.Connected();
    client_.Receive(kMsgLogonResponse, *LogonAnswer(true));
    ASSERT_TRUE(client_.IsLoggedOn);
  }
  void Tick(std::chrono::milliseconds advance) {
    client_.now += advance;
    client_.TimerTick();
  }
  TTestClient client_;
};

// ---- Dispatch ----------------------------------------------------------------------------

// Names the handler that ran.
class TDispatchRecorder : public TDListClientBase {
 public:
  std::vector<std::string> ran;
#define RECORD(Handler, Msg) \
  void Handler(Msg&) override { ran.push_back(#Handler); }
  RECORD(OnDLSMsgLogonResponse, TDLSMsgLogonResponse)
  RECORD(OnDLSMsgSoftwareVersionAdvisory, TDLSMsgSoftwareVersionAdvisory)
  RECORD(OnDLSMsgHeartbeatAck, TDLSMsgHeartbeatAck)
  RECORD(OnDLSDMsgListSubscrResponse, TDLSDMsgListSubscrResponse)
  RECORD(OnDLSMsgDListElemAdded, TDLSMsgDListElemAdded)
  RECORD(OnDLSMsgDListElemUpdated, TDLSMsgDListElemUpdated)
  RECORD(OnDLSMsgDListElemDeleted, TDLSMsgDListElemDeleted)
  RECORD(OnDLSMsgAddElemResponse, TDLSMsgAddElemResponse)
  RECORD(OnDLSMsgStartDBSyncup, TDLSMsgStartDBSyncup)
  RECORD(OnDLSMsgDListSummary, TDLSMsgDListSummary)
  RECORD(OnDLSMsgMDPLoadedAck, TDLSMsgMDPLoadedAck)
  RECORD(OnDLSDMsgSyncupDataAck, TDLSDMsgSyncupDataAck)
  RECORD(OnQueryDB, TQueryDB)
  RECORD(OnQueryResultsFromDB, TQueryResultsFromDB)
  RECORD(OnDLSMsgRegisterHttpPortAck, TDLSMsgRegisterHttpPortAck)
  RECORD(OnDLSMsgBatchDListElemsDeleted, TDLSMsgBatchDListElemsDeleted)
#undef RECORD
};

TEST(DListDispatch, EachIdTowardsTheClientReachesItsOwnHandler) {
  // clang-format off
  const struct { uint16_t id; const char* handler; } rows[] = {
    {2,  "OnDLSMsgLogonResponse"},          {3,  "OnDLSMsgSoftwareVersionAdvisory"},
    {5,  "OnDLSMsgHeartbeatAck"},           {10, "OnDLSDMsgListSubscrResponse"},
    {11, "OnDLSMsgDListElemAdded"},         {12, "OnDLSMsgDListElemUpdated"},
    {13, "OnDLSMsgDListElemDeleted"},       {14, "OnDLSMsgAddElemResponse"},
    {19, "OnDLSMsgStartDBSyncup"},          {21, "OnDLSMsgDListSummary"},
    {22, "OnDLSMsgMDPLoadedAck"},           {24, "OnDLSDMsgSyncupDataAck"},
    {25, "OnQueryDB"},                      {26, "OnQueryResultsFromDB"},
    {30, "OnDLSMsgRegisterHttpPortAck"},    {32, "OnDLSMsgBatchDListElemsDeleted"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.handler);
    TDispatchRecorder client;
    const std::unique_ptr<TSerializable> msg = FindDListMessageId(row.id)->Class().Create();
    client.MessageReceived(row.id, msg.get());
    EXPECT_EQ(client.ran, std::vector<std::string>{row.handler});
  }
}

TEST(DListDispatch, UnknownIdsAndMisfitMessagesRaiseAndRunNoHandler) {
  TDispatchRecorder client;
  TDLSMsgHeartbeat heartbeat;
  for (uint16_t id : {0, 1, 4, 6, 7, 8, 9, 15, 16, 17, 18, 20, 23, 27, 28, 29, 31, 33, 12044}) {
    SCOPED_TRACE(id);
    try {
      client.MessageReceived(id, &heartbeat);
      ADD_FAILURE() << "no exception";
    } catch (const EUnknownMessageId& e) {
      EXPECT_EQ(e.Message(), "Unknown Message Id: " + std::to_string(id));
    }
    EXPECT_THROW(client.DeSerializeFromBuffer(id, nullptr, 0), EUnknownMessageId);
  }
  // A heartbeat where a logon answer belongs, and no message at all.
  EXPECT_THROW(client.MessageReceived(kMsgLogonResponse, &heartbeat), EInvalidParameter);
  try {
    client.MessageReceived(kMsgRegisterHttpPortAck, nullptr);
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidParameter& e) {
    EXPECT_EQ(e.Message(), "Msg is nil");
  }
  EXPECT_TRUE(client.ran.empty());
}

TEST(DListDispatch, ARawBufferIsReadForIdsTowardsTheClient) {
  TDispatchRecorder client;
  const auto answer = LogonAnswer(false, "no");
  TMemoryStream stream;
  answer->SerializeToStream(stream);
  const auto obj =
      client.DeSerializeFromBuffer(kMsgLogonResponse, stream.Bytes().data(), stream.Bytes().size());
  ASSERT_NE(obj, nullptr);
  EXPECT_TRUE(obj->IsEqual(*answer));
}

// ---- Logon --------------------------------------------------------------------------------

TEST_F(DListClientTest, AnAcceptedLogonTakesTheIdsResubscribesAndStartsTheHeartbeat) {
  client_.UserName = "ann";
  client_.Password = PasswordDigest("secret");
  client_.DomainName = "US Treasuries";
  TDLSUserInfoClientDList list(&client_);
  list.LastUpdateTime = 45000.5;
  int responses = 0;
  client_.OnLogonResponse = [&](TDListClient* sender) {
    ++responses;
    EXPECT_EQ(sender, &client_);
    EXPECT_TRUE(sender->IsLoggedOn);
  };

  client_.Connected();
  EXPECT_EQ(client_.ConnectionStatus, csConnected);
  ASSERT_EQ(client_.SentIds(), std::vector<uint16_t>{kMsgLogon});
  const auto& logon = client_.Last<TDLSMsgLogon>(kMsgLogon);
  EXPECT_EQ(logon.UserName, "ann");
  EXPECT_EQ(logon.Password, PasswordDigest("SECRET"));
  EXPECT_EQ(logon.PrimaryDomainStr, "US Treasuries");
  EXPECT_EQ(logon.DLSMessagingVersion, 2004u);
  EXPECT_EQ(logon.DomainMessagingVersion, 1u);
  EXPECT_FALSE(logon.IsDBClient);

  client_.Receive(kMsgLogonResponse, *LogonAnswer(true));
  EXPECT_TRUE(client_.IsLoggedOn);
  EXPECT_TRUE(client_.LoggedOnBefore);
  EXPECT_EQ(client_.DomainId, 3u);
  EXPECT_EQ(client_.SessionId, 4u);
  EXPECT_EQ(client_.DLSUserId, 5u);
  EXPECT_EQ(responses, 1);
  EXPECT_EQ(client_.SentIds(),
            (std::vector<uint16_t>{kMsgLogon, kMsgDListSubscription, kMsgHeartbeat}));
  const auto& subscription = client_.Last<TDLSMsgDListSubscription>(kMsgDListSubscription);
  EXPECT_EQ(subscription.ListId, 12000);
  EXPECT_EQ(subscription.LastUpdateTime, 45000.5);
  EXPECT_FALSE(subscription.WrappedList);
  EXPECT_NE(dynamic_cast<const TDLSDListEmptyFilterObj*>(subscription.FilterObj.Get()), nullptr);
  // Logged on is not live: that takes the heartbeat's answer.
  EXPECT_EQ(client_.ConnectionStatus, csConnected);
}

TEST_F(DListClientTest, ARefusedFirstLogonIsAnAnswerLeftToTheUser) {
  client_.DomainId = 11;
  int responses = 0;
  client_.OnLogonResponse = [&](TDListClient*) { ++responses; };
  client_.Connected();
  client_.Receive(kMsgLogonResponse, *LogonAnswer(false, "Invalid password"));
  EXPECT_FALSE(client_.IsLoggedOn);
  EXPECT_FALSE(client_.LoggedOnBefore);
  EXPECT_EQ(client_.FailureReason, "Invalid password");
  EXPECT_EQ(client_.DomainId, 11u);
  EXPECT_EQ(responses, 1);
  // Ten minutes at the logon dialog: no heartbeat, no repeated logon, no stale, no force.
  for (int i = 0; i < 600; ++i) Tick(1s);
  EXPECT_EQ(client_.SentIds(), std::vector<uint16_t>{kMsgLogon});
  EXPECT_EQ(client_.ConnectionStatus, csConnected);
}

TEST_F(DListClientTest, ARefusedReLogonIsRepeatedWithTheCurrentPassword) {
  client_.Password = PasswordDigest("first");
  LogOn();
  client_.ClientConnDown();
  EXPECT_EQ(client_.ConnectionStatus, csDisconnected);
  client_.Password = PasswordDigest("second");
  client_.sent.clear();
  client_.Connected();
  client_.Receive(kMsgLogonResponse, *LogonAnswer(false, "busy"));
  Tick(5s);
  EXPECT_EQ(client_.Count(kMsgLogon), 1u);
  Tick(1ms);
  ASSERT_EQ(client_.Count(kMsgLogon), 2u);
  EXPECT_EQ(client_.Last<TDLSMsgLogon>(kMsgLogon).Password, PasswordDigest("second"));
  // The server stays silent about the repeated logons: stale once the first of them has waited
  // longer than the stale time.
  Tick(5001ms);
  EXPECT_EQ(client_.Count(kMsgLogon), 3u);
  client_.now += 20s;
  client_.OneSecondTimer();
  EXPECT_EQ(client_.ConnectionStatus, csConnectedStale);
  // A refusal that arrives only now still leads to another try, not to a session stuck stale.
  client_.Receive(kMsgLogonResponse, *LogonAnswer(false, "busy"));
  Tick(5001ms);
  EXPECT_EQ(client_.Count(kMsgLogon), 4u);
}

// ---- Heartbeat and supervision -------------------------------------------------------------

TEST_F(DListClientTest, OneHeartbeatIsOutstandingAndItsAnswerMakesTheConnectionLive) {
  Tick(1s);
  EXPECT_EQ(client_.Count(kMsgHeartbeat), 0u);  // not logged on
  LogOn();
  EXPECT_EQ(client_.Count(kMsgHeartbeat), 1u);
  Tick(1s);
  Tick(1s);
  EXPECT_EQ(client_.Count(kMsgHeartbeat), 1u);
  client_.Receive(kMsgHeartbeatAck, *HeartbeatAck(45000.25));
  EXPECT_EQ(client_.ConnectionStatus, csConnectedLive);
  EXPECT_EQ(client_.ServerTime, 45000.25);
  EXPECT_EQ(client_.Heartbeats.Waiting(), 0u);
  Tick(1s);
  EXPECT_EQ(client_.Count(kMsgHeartbeat), 2u);
}

TEST_F(DListClientTest, ASilentServerMakesTheConnectionStaleThenForcesItDown) {
  LogOn();
  client_.Receive(kMsgHeartbeatAck, *HeartbeatAck());
  Tick(0s);  // the heartbeat leaves now
  ASSERT_EQ(client_.Heartbeats.Waiting(), 1u);
  Tick(20s);
  EXPECT_EQ(client_.ConnectionStatus, csConnectedLive);
  Tick(1ms);
  EXPECT_EQ(client_.ConnectionStatus, csConnectedStale);
  // Other traffic postpones the forced disconnect while it keeps coming.
  client_.now += 39s;
  client_.Receive(kMsgSoftwareVersionAdvisory, TDLSMsgSoftwareVersionAdvisory());
  Tick(1s);
  EXPECT_TRUE(client_.Heartbeats.Oldest());
  Tick(1001ms);
  EXPECT_FALSE(client_.Heartbeats.Oldest()) << "forced down";
  // The connection was given up: an answer that no heartbeat waits for says nothing of it.
  client_.Receive(kMsgHeartbeatAck, *HeartbeatAck());
  EXPECT_EQ(client_.ConnectionStatus, csConnectedStale);
}

// The server's side of the heartbeat, in steps of 100 ms with the session timer's tick every
// second: each heartbeat is answered latency after it arrived, in the order they came; one that
// arrives while muted is dropped, and one that arrives while paused, or would be answered then,
// is answered at the resume. Busy, another message arrives at every tick. Each row says when the
// connection is to be live (a time in seconds, the first live status of an interval), when it is
// forced down, if ever, and that no heartbeat is counted against an answer it did not get.
TEST_F(DListClientTest, HeartbeatAnswersAreCountedInTheOrderTheyCame) {
  constexpr int kNo = -1;
  struct TRow {
    const char* name;
    int latencyMs;
    // Intervals [from, to) in seconds; kNo: none.
    int muteFrom, muteTo, pauseFrom, pauseTo;
    bool busy;
    int seconds;
    // Live at these seconds and not in between them (the first is the logon's).
    std::vector<int> liveAt;
    // The second at which the connection is forced down, or kNo.
    int forcedAt;
  };
  // clang-format off
  const TRow rows[] = {
    // name                                          lat    mute        pause       busy   s    live at      forced
    {"a prompt server",                              100,   kNo, kNo,   kNo, kNo,   false, 100, {0},         kNo},
    {"a server 25 s late, busy: never live",         25000, kNo, kNo,   kNo, kNo,   true,  500, {},          kNo},
    {"a server 15 s late, busy: live",               15000, kNo, kNo,   kNo, kNo,   true,  200, {15},        kNo},
    {"muted for good, busy: stale, never forced",    100,   10,  1000,  kNo, kNo,   true,  300, {0},         kNo},
    {"muted for good: forced down",                  100,   10,  1000,  kNo, kNo,   false, 300, {0},         71},
    {"muted until stale, 2 s more: live at once",    100,   10,  33,    kNo, kNo,   true,  200, {0, 34},     kNo},
    {"muted 30 s, busy: live at once",               100,   10,  40,    kNo, kNo,   true,  200, {0, 41},     kNo},
    {"muted 50 s, busy: live once the lost go",      100,   10,  60,    kNo, kNo,   true,  200, {0, 72},     kNo},
    {"muted 90 s, busy: live once the lost go",      100,   10,  100,   kNo, kNo,   true,  200, {0, 113},    kNo},
    {"paused 30 s: live at the resume",              100,   kNo, kNo,   10,  40,    false, 200, {0, 40},     kNo},
    {"paused 90 s: forced down before",              100,   kNo, kNo,   10,  100,   false, 200, {0},         71},
  };
  // clang-format on
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    TTestClient client;
    const TMonotonicTime start = client.now;
    const auto at = [&](TMonotonicTime t) {
      return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(t - start).count());
    };
    const auto within = [](int s, int from, int to) { return from != kNo && s >= from && s < to; };
    client.Connected();
    client.Receive(kMsgLogonResponse, *LogonAnswer(true));
    std::deque<TMonotonicTime> answers;  // when each heartbeat that will be answered is
    size_t heartbeats = 0;
    std::vector<int> liveAt;
    int forcedAt = kNo;
    TConnectionStatus last = client.ConnectionStatus;
    for (int step = 0; step < row.seconds * 10 && forcedAt == kNo; ++step) {
      client.now += 100ms;
      const int second = at(client.now);
      while (!answers.empty() && answers.front() <= client.now) {
        answers.pop_front();
        client.Receive(kMsgHeartbeatAck, *HeartbeatAck());
      }
      if (step % 10 == 9) {
        if (row.busy) client.Receive(kMsgSoftwareVersionAdvisory, TDLSMsgSoftwareVersionAdvisory());
        const bool waited = client.Heartbeats.Oldest().has_value();
        const bool oneAtATime = client.ConnectionStatus != csConnectedStale;
        const size_t waiting = client.Heartbeats.Waiting();
        const size_t sent = client.Count(kMsgHeartbeat);
        client.TimerTick();
        if (oneAtATime && waiting > 0) {
          ASSERT_EQ(client.Count(kMsgHeartbeat), sent) << "not stale: none while one waits";
        }
        ASSERT_LE(client.Heartbeats.Waiting(), StaleHeartbeatWindow(client.StaleTimeoutInSeconds));
        // Nothing but a forced disconnect leaves a stale connection with none outstanding.
        if (waited && !client.Heartbeats.Oldest() && client.ConnectionStatus == csConnectedStale) {
          forcedAt = second;
        }
      }
      for (; heartbeats < client.Count(kMsgHeartbeat); ++heartbeats) {
        if (within(second, row.muteFrom, row.muteTo)) continue;
        TMonotonicTime answered = client.now + std::chrono::milliseconds(row.latencyMs);
        if (within(second, row.pauseFrom, row.pauseTo) ||
            within(at(answered), row.pauseFrom, row.pauseTo)) {
          answered = std::max(answered, start + std::chrono::seconds(row.pauseTo));
        }
        if (!answers.empty()) answered = std::max(answered, answers.back());
        answers.push_back(answered);
      }
      if (client.ConnectionStatus != last && client.ConnectionStatus == csConnectedLive) {
        liveAt.push_back(second);
      }
      last = client.ConnectionStatus;
    }
    EXPECT_EQ(liveAt, row.liveAt);
    EXPECT_EQ(forcedAt, row.forcedAt);
  }
}

// ---- Subscription answers -----------------------------------------------------------------

TEST_F(DListClientTest, AnAnswerUpsertsByKeyAndACompleteOneDropsTheRest) {
  for (bool complete : {false, true}) {
    SCOPED_TRACE(complete ? "complete resynchronisation" : "changes only");
    TDLSUserInfoClientDList list(&client_);
    list.InsertElem(User(1, "a"));
    list.InsertElem(User(2, "b"));
    TSerializable* held = list.FindByKey(2);
    auto view = list.CreateView();
    int perElement = 0;
    int loaded = 0;
    view->OnElemAdded = view->OnElemUpdated =
        view->OnElemDeleted = [&](TDListView*, TSerializable*) { ++perElement; };
    view->OnLoaded = [&](TDListView*) { ++loaded; };
    auto domain = std::make_unique<TDLSDomain>();
    domain->DomainId = 9;  // of another class: skipped
    client_.Receive(
        kMsgListSubscrResponse,
        *Answer(12000, 8, Items(User(2, "b2"), User(3, "c"), std::move(domain), User(3, "c2")),
                complete));
    std::vector<std::pair<uint32_t, std::string>> held_now;
    for (int i = 0; i < list.Count(); ++i) {
      held_now.emplace_back(list.Item(i)->DLSUserId, list.Item(i)->UserName);
    }
    std::sort(held_now.begin(), held_now.end());
    std::vector<std::pair<uint32_t, std::string>> expected = {{2, "b2"}, {3, "c2"}};
    if (!complete) expected.insert(expected.begin(), {1, "a"});
    EXPECT_EQ(held_now, expected);
    EXPECT_EQ(list.FindByKey(2), held) << "updated in place";
    // A list not loaded before hears of what leaves it alone, the rest through OnLoaded.
    EXPECT_EQ(perElement, complete ? 1 : 0);
    EXPECT_EQ(loaded, 1);
    EXPECT_TRUE(list.Loaded);
    EXPECT_EQ(list.SubscriptionId, 8);
  }
}

TEST_F(DListClientTest, AnAnswerLoadsTheListItWasForAndNoOther) {
  TDLSUserInfoClientDList users(&client_);
  TDLSSystemParameterClientDList parameters(&client_);
  // Nothing in it can be applied, and still the list asked for is loaded.
  client_.Receive(kMsgListSubscrResponse, *Answer(12054, 2, Items(User(1))));
  EXPECT_TRUE(parameters.Loaded);
  EXPECT_EQ(parameters.Count(), 0);
  EXPECT_FALSE(users.Loaded);
  // An answer for a list the client does not have changes nothing.
  client_.Receive(kMsgListSubscrResponse, *Answer(12001, 3, Items(User(1))));
  EXPECT_FALSE(users.Loaded);
  EXPECT_EQ(users.Count(), 0);
}

TEST_F(DListClientTest, AViewMayFreeTheListOrAnswerAgainFromItsLoadedNotice) {
  auto list = std::make_unique<TDLSUserInfoClientDList>(&client_);
  auto view = list->CreateView();
  int calls = 0;
  view->OnLoaded = [&](TDListView*) {
    // A nested answer (as a modal window's loop would receive) waits until this notice has
    // returned, behind the answer that loaded the list; its own notice frees the list.
    if (++calls == 1) {
      client_.Receive(kMsgListSubscrResponse, *Answer(12000, 2, Items(User(7))));
      EXPECT_EQ(list->FindByKey(7), nullptr);
      return;
    }
    EXPECT_NE(list->FindByKey(7), nullptr);
    list.reset();
  };
  client_.Receive(kMsgListSubscrResponse, *Answer(12000, 1, Items(User(6))));
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(list, nullptr);
  EXPECT_EQ(view->List(), nullptr);
}

// ---- MessageReceived handlers ---------------------------------------------------------------

struct TWatcher {
  TClient* client = nullptr;
  std::vector<std::string>* log = nullptr;
  TWatcher* other = nullptr;
  std::string name;
  enum { kNote, kRemoveSelfAndOther, kThrow, kAddOther } act = kNote;

  void Arrived(TClient*, uint16_t msgId, TSerializable*) {
    log->push_back(name + ":" + std::to_string(msgId));
    switch (act) {
      case kNote:
        break;
      case kRemoveSelfAndOther:
        client->RemoveMessageReceivedHandler(this, &TWatcher::Arrived);
        client->RemoveMessageReceivedHandler(other, &TWatcher::Arrived);
        break;
      case kThrow:
        throw Exception("boom");
      case kAddOther:
        client->AddMessageReceivedHandler(other, &TWatcher::Arrived);
        break;
    }
  }
};

TEST_F(DListClientTest, HandlersRunOverASnapshotEachGuarded) {
  std::vector<std::string> log;
  TWatcher remover{&client_, &log, nullptr, "r", TWatcher::kRemoveSelfAndOther};
  TWatcher removed{&client_, &log, nullptr, "x"};
  TWatcher thrower{&client_, &log, nullptr, "t", TWatcher::kThrow};
  TWatcher late{&client_, &log, nullptr, "l"};
  TWatcher adder{&client_, &log, &late, "a", TWatcher::kAddOther};
  remover.other = &removed;
  for (TWatcher* w : {&remover, &removed, &thrower, &adder}) {
    client_.AddMessageReceivedHandler(w, &TWatcher::Arrived);
  }
  // An id the dispatch refuses still stamps the time and reaches the handlers.
  client_.now += 1s;
  client_.Receive(99, TDLSMsgHeartbeat());
  EXPECT_EQ(client_.LastMessageTime, client_.now);
  EXPECT_EQ(log, (std::vector<std::string>{"r:99", "t:99", "a:99"}));
  log.clear();
  client_.Receive(kMsgAddElemResponse, TDLSMsgAddElemResponse());
  EXPECT_EQ(log, (std::vector<std::string>{"t:14", "a:14", "l:14"}));
  EXPECT_EQ(client_.MessageReceivedHandlerCount(), 3u);
}

// ---- System lists ---------------------------------------------------------------------------

TEST_F(DListClientTest, AGetterCreatesSubscribesAndAwaitsItsOwnList) {
  // A list outside the system lists answers first; the getter keeps waiting for its own.
  TDLSDomainClientDList other(&client_);
  client_.answers[12000].push_back(Answer(12001, 1, Items()));
  client_.answers[12000].push_back(Answer(12000, 2, Items(User(1, "ann"))));
  client_.windowWaitMs = 5000;
  EXPECT_EQ(client_.DLSUserInfoDList(), nullptr);
  TDLSUserInfoClientDList* users = client_.GetDLSUserInfoDList();
  ASSERT_NE(users, nullptr);
  EXPECT_TRUE(users->Loaded);
  EXPECT_EQ(users->FindElem(1)->UserName, "ann");
  EXPECT_EQ(client_.waitTimeouts, std::vector<int>{4000});
  EXPECT_EQ(client_.SubscribedListIds(), std::vector<uint16_t>{12000});
  // Later calls answer the same list at once.
  EXPECT_EQ(client_.GetDLSUserInfoDList(), users);
  EXPECT_EQ(client_.DLSUserInfoDList(), users);
  EXPECT_EQ(client_.SubscribedListIds(), std::vector<uint16_t>{12000});
  EXPECT_EQ(client_.waitTimeouts.size(), 1u);
}

TEST_F(DListClientTest, AGetterWhoseAnswerNeverComesAnswersTheEmptyListInTime) {
  client_.windowWaitMs = 30;
  TDLSSystemParameterClientDList* parameters = client_.GetDLSSystemParameterDList();
  ASSERT_NE(parameters, nullptr);
  EXPECT_FALSE(parameters->Loaded);
  // The answer that comes late still fills it.
  client_.Receive(kMsgListSubscrResponse, *Answer(12054, 4, Items()));
  EXPECT_TRUE(parameters->Loaded);
}

TEST_F(DListClientTest, SystemListsAreNamedReachedByIndexAndFetchedInOrder) {
  const std::vector<std::string> names = client_.GetDListNames();
  ASSERT_EQ(names.size(), 12u);
  EXPECT_EQ(names.front(), "DLSUserInfoDList");
  EXPECT_EQ(names[9], "DListElemWrapperDList");
  EXPECT_EQ(names.back(), "DLSSystemParameterDList");
  EXPECT_EQ(client_.GetDListByIndex(12), nullptr);
  EXPECT_EQ(client_.GetDListCount(true), 0);
  EXPECT_THROW(client_.InitializeMetadataForClientDefinedDLists(), Exception);

  for (uint16_t id : {12002, 12001, 12000, 12054, 12024, 12003}) {
    client_.answers[id].push_back(Answer(id, id, Items()));
  }
  client_.windowWaitMs = 5000;
  client_.InitializeSystemLists();
  EXPECT_EQ(client_.SubscribedListIds(),
            (std::vector<uint16_t>{12002, 12001, 12000, 12054, 12024, 12003}));
  for (TClientDList* list : client_.ClientLists) EXPECT_TRUE(list->Loaded);
  EXPECT_EQ(client_.GetDListByIndex(11), client_.DLSSystemParameterDList());
  EXPECT_EQ(client_.DLSGlobalEventLogEntryDList(), nullptr);
}

// ---- Status window and configuration ------------------------------------------------------

// Records what the client asks the display to show.
class TRecordingDisplay : public TSessionDisplay {
 public:
  void ShowConnectionStatus(TConnectionStatus status) override { shown.push_back(status); }
  void ShowDisconnectReason(const std::string& reason) override { reasons.push_back(reason); }
  std::unique_ptr<TWaitView> CreateWaitView(TDListWait&) override { return nullptr; }
  std::vector<TConnectionStatus> shown;
  std::vector<std::string> reasons;
};

// A dropped connection's reason goes to the status window with the status itself.
TEST_F(DListClientTest, TheStatusWindowShowsWhyTheConnectionEnded) {
  TRecordingDisplay display;
  SetSessionDisplay(&display);
  client_.StatusWindowEnabled = true;
  client_.LastDisconnectReason = "Frame length 2 is outside 4 to 67108864 (3 times)";
  client_.ClientConnDown();
  SetSessionDisplay(nullptr);
  EXPECT_EQ(display.reasons, std::vector<std::string>{client_.LastDisconnectReason});
  EXPECT_EQ(display.shown, std::vector<TConnectionStatus>{csDisconnected});
}

TEST_F(DListClientTest, TheStatusWindowFollowsOnlyChangesOnceEnabled) {
  std::vector<TConnectionStatus> reported;
  client_.OnConnectionStatus = [&](TClient*, TConnectionStatus s) { reported.push_back(s); };
  client_.SetConnectionStatus(csConnected);  // no display yet: nothing remembered
  EXPECT_EQ(client_.LastShownStatus, csInit);

  TRecordingDisplay display;
  SetSessionDisplay(&display);
  client_.SetConnectionStatus(csConnectedLive);  // remembered, not shown
  EXPECT_EQ(client_.LastShownStatus, csConnectedLive);
  EXPECT_TRUE(display.shown.empty());
  client_.StatusWindowEnabled = true;
  client_.SetConnectionStatus(csConnectedLive);  // no change
  EXPECT_TRUE(display.shown.empty());
  client_.SetConnectionStatus(csConnectedStale);
  EXPECT_EQ(display.shown, std::vector<TConnectionStatus>{csConnectedStale});
  SetSessionDisplay(nullptr);
  EXPECT_EQ(reported, (std::vector<TConnectionStatus>{csConnected, csConnectedLive, csConnectedLive,
                                                      csConnectedStale}));
}

// A message the client cannot handle is dropped with a line in the client's log, once per kind:
// its repeats are counted, and the counts are written at the 10th repeat and when a session
// begins.
TEST(DListClientDroppedMessages, AreSaidInTheClientsLogOncePerKindWithACount) {
  TLogKeeping<TTestClient> client;
  TTestFlagRecord record;
  for (uint16_t id = 9990; id < 10002; ++id) client.Receive(id, record);  // 12 unknown ids
  client.Receive(kMsgHeartbeatAck, record);  // a known id with the wrong record
  client.Connected();
  client.Receive(kMsgLogonResponse, *LogonAnswer(true));
  EXPECT_EQ(client.logLines,
            (std::vector<std::string>{
                "Message 9990 dropped: Unknown Message Id: 9990",
                "Message # dropped: Unknown Message Id: #: 10 more",
                "Message 5 dropped: Message 5 carries TTestFlagRecord, not TDLSMsgHeartbeatAck",
                "Message # dropped: Unknown Message Id: #: 1 more"}));
}

TEST(DListClientConfig, SecureSocketsAndCompressionComeFromConfigIni) {
  // clang-format off
  const struct { const char* text; bool ssl; bool compression; } rows[] = {
    {"",                                      false, true},
    {"UseCompression=0\n",                    false, false},
    {"UseCompression=maybe\n",                false, true},
    {"[x]\nusesecuressl=TRUE\nUseCompression=False\n", true, false},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    TDListClient client(ConfigWith(row.text));
    EXPECT_EQ(client.UseSecureSSL, row.ssl);
    EXPECT_EQ(client.UseCompression, row.compression);
  }
}

// ---- Over a real connection ---------------------------------------------------------------

// The client connected to a bare peer on loopback. The peer only accepts and reads; the
// server's messages are posted as the socket's reader posts them, under a chosen connection id.
class DListClientOverTheWire : public ::testing::Test {
 protected:
  void SetUp() override {
    PointAt(client_, peer_.Port());
    client_.OnConnectionStatus = [this](TClient*, TConnectionStatus s) { statuses_.push_back(s); };
  }
  static constexpr auto kWait = kLoopbackWait;
  int32_t CurrentId() const { return client_.Socket->ConnectionId; }
  // Connected, with logons logons sent in all.
  bool ConnectedWith(size_t logons) {
    return WaitFor([&] {
      return client_.IsConnected && client_.Socket && client_.Count(kMsgLogon) == logons;
    });
  }
  void Deliver(uint16_t msgId, const TSerializable& msg, int32_t connectionId) {
    auto carrier = std::make_unique<QMTCPSerializableMessage>();
    carrier->Obj = msg.Clone();
    carrier->MsgId = msgId;
    carrier->ConnectionId = connectionId;
    client_.WindowHandle()->Post(WM_TCPSOCKETMESSAGE, std::move(carrier));
  }
  // Delivers a marker behind what was posted before and waits until it has been handled.
  void Settle() {
    TDLSMsgSoftwareVersionAdvisory marker;
    marker.DisplayMessage = "marker " + std::to_string(++markers_);
    Deliver(kMsgSoftwareVersionAdvisory, marker, CurrentId());
    ASSERT_TRUE(WaitFor([&] { return client_.DisplayMessage == marker.DisplayMessage; }));
  }

  TRawPeer peer_;
  TTestClient client_;
  std::vector<TConnectionStatus> statuses_;
  int markers_ = 0;
};

TEST_F(DListClientOverTheWire, AReplacedSocketsMessagesAreHandledButNotItsSessionAnswers) {
  TDLSUserInfoClientDList users(&client_);
  client_.Connect();
  ASSERT_TRUE(ConnectedWith(1));
  const int32_t oldId = CurrentId();
  Deliver(kMsgLogonResponse, *LogonAnswer(true), oldId);
  Settle();
  ASSERT_TRUE(client_.IsLoggedOn);

  client_.Connect();
  ASSERT_TRUE(ConnectedWith(2));
  ASSERT_NE(CurrentId(), oldId);
  // The new connection is not logged on until its own answer: no heartbeat ahead of it.
  EXPECT_FALSE(client_.IsLoggedOn);
  client_.TimerTick();
  const size_t heartbeats = client_.Count(kMsgHeartbeat);
  // Messages still on their way from the old socket: the server's change is applied, but its
  // session answers move nothing, and nothing of it stamps the current connection as alive.
  const std::optional<TMonotonicTime> lastMessage = client_.LastMessageTime;
  client_.now += 1s;
  TDLSMsgDListElemAdded added;
  added.ListId = TDLSUserInfo::kClassId;
  added.Elem.Reset(User(7, "queued"));
  Deliver(kMsgLogonResponse, *LogonAnswer(true), oldId);
  Deliver(kMsgHeartbeatAck, *HeartbeatAck(45000.5), oldId);
  Deliver(kMsgDListElemAdded, added, oldId);
  // Handled in the order posted: once the change is in, so are the answers before it.
  ASSERT_TRUE(WaitFor([&] { return users.Count() == 1; }));
  EXPECT_EQ(users.Item(0)->UserName, "queued");
  EXPECT_EQ(client_.LastMessageTime, lastMessage) << "stamped by the old socket";
  EXPECT_FALSE(client_.IsLoggedOn);
  EXPECT_EQ(client_.ConnectionStatus, csConnected);
  EXPECT_EQ(client_.ServerTime, 0);
  EXPECT_EQ(client_.Count(kMsgHeartbeat), heartbeats);

  Deliver(kMsgLogonResponse, *LogonAnswer(true), CurrentId());
  Deliver(kMsgHeartbeatAck, *HeartbeatAck(45000.75), CurrentId());
  Settle();
  EXPECT_EQ(client_.ConnectionStatus, csConnectedLive);
  EXPECT_EQ(client_.ServerTime, 45000.75);
}

TEST_F(DListClientOverTheWire, ASilencedServerIsForcedDownAndTheClientComesBack) {
  client_.AutoReconnect = true;
  client_.Password = PasswordDigest("old");
  TDLSUserInfoClientDList users(&client_);
  users.LastUpdateTime = 45001;
  client_.Connect();
  ASSERT_TRUE(ConnectedWith(1));
  Deliver(kMsgLogonResponse, *LogonAnswer(true), CurrentId());
  Deliver(kMsgHeartbeatAck, *HeartbeatAck(), CurrentId());
  Settle();
  ASSERT_EQ(client_.ConnectionStatus, csConnectedLive);

  // The server falls silent: a heartbeat leaves, and then nothing comes back.
  client_.TimerTick();
  client_.now += 21s;
  client_.TimerTick();
  EXPECT_EQ(client_.ConnectionStatus, csConnectedStale);
  client_.Password = PasswordDigest("new");
  client_.now += 40s;
  client_.TimerTick();
  client_.sent.clear();
  // Forced down; the socket's report brings the reconnect and a new logon.
  ASSERT_TRUE(ConnectedWith(1));
  // The client is connected once the kernel has completed the handshake; the peer's thread
  // takes the connection in at its own pace.
  ASSERT_TRUE(peer_.WaitForAccepted(2, kWait));
  EXPECT_EQ(peer_.Accepted(), 2);
  EXPECT_EQ(client_.Last<TDLSMsgLogon>(kMsgLogon).Password, PasswordDigest("new"));
  EXPECT_EQ(statuses_,
            (std::vector<TConnectionStatus>{csInit, csConnected, csConnectedLive, csConnectedStale,
                                            csDisconnected, csInit, csConnected}));

  // Logged on again, every list subscribes from its last change.
  Deliver(kMsgLogonResponse, *LogonAnswer(true), CurrentId());
  Settle();
  EXPECT_EQ(client_.SentIds(),
            (std::vector<uint16_t>{kMsgLogon, kMsgDListSubscription, kMsgHeartbeat}));
  EXPECT_EQ(client_.Last<TDLSMsgDListSubscription>(kMsgDListSubscription).LastUpdateTime, 45001);
}

TEST_F(DListClientOverTheWire, AfterTheServerDropsTheConnectionListsAreResynchronised) {
  client_.AutoReconnect = true;
  TDLSUserInfoClientDList users(&client_);
  auto view = users.CreateView();
  int loaded = 0;
  view->OnLoaded = [&](TDListView*) { ++loaded; };
  client_.Connect();
  ASSERT_TRUE(ConnectedWith(1));
  Deliver(kMsgLogonResponse, *LogonAnswer(true), CurrentId());
  Deliver(kMsgListSubscrResponse, *Answer(12000, 1, Items(User(1, "a"), User(2, "b"))),
          CurrentId());
  Settle();
  ASSERT_EQ(users.Count(), 2);

  // The client counts as connected once the kernel has completed the handshake, which may be
  // before the peer's thread has accepted the connection; closing it earlier would close
  // nothing, and the client would wait for a drop that never comes.
  ASSERT_TRUE(peer_.WaitForAccepted(1, kWait));
  peer_.CloseClient();
  ASSERT_TRUE(ConnectedWith(2));
  Deliver(kMsgLogonResponse, *LogonAnswer(true), CurrentId());
  // User 1 went while the client was away; user 2 changed.
  Deliver(kMsgListSubscrResponse, *Answer(12000, 2, Items(User(2, "b2")), true), CurrentId());
  Settle();
  EXPECT_EQ(client_.SubscribedListIds(), (std::vector<uint16_t>{12000, 12000}));
  ASSERT_EQ(users.Count(), 1);
  EXPECT_EQ(users.Item(0)->UserName, "b2");
  EXPECT_EQ(loaded, 2);
  EXPECT_EQ(users.SubscriptionId, 2);
}

}  // namespace
