// The listserver program's DLS session, seen from a client made of loopback sockets and the
// records: logon against the data folder's users, heartbeats, subscriptions of plain and
// wrapped lists, muting and dropping clients, and a data folder that stops the start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "framework/protocol/DListDefs.h"
#include "framework/protocol/MessageIds.h"
#include "framework/protocol/PasswordDigest.h"
#include "tests/listserver/ChangeRequests.h"
#include "tests/listserver/DLSPeer.h"
#include "tests/listserver/ServerThread.h"
#include "tests/listserver/TestPeer.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/ListServerProcess.h"
#include "tests/testsupport/TestTimes.h"
#include "tools/listserver/services/DLSService.h"

namespace {

constexpr uint32_t kServiceDomain = 7;

std::unique_ptr<TDLSUserInfo> User(uint32_t id, const std::string& name, uint32_t password) {
  auto user = std::make_unique<TDLSUserInfo>();
  user->DLSUserId = id;
  user->UserName = name;
  user->Password = password;
  user->Domains = "US Treasuries";
  return user;
}

// The records of an answer; a wrong class of list fails the test at the cast.
const TSerializableList& Objects(const TDLSDMsgListSubscrResponse& answer) {
  const TSerializableList* objects = answer.ObjList.As();
  EXPECT_NE(objects, nullptr);
  static const TDListSubscrResponseObjList kNone;
  return objects != nullptr ? *objects : kNone;
}

class DLSServiceTest : public ::testing::Test {
 protected:
  DLSServiceTest() {
    std::vector<std::unique_ptr<TDLSUserInfo>> users;
    users.push_back(User(11, "Alice", PasswordDigest("secret")));
    users.push_back(User(12, " bob ", PasswordDigest("hunter2")));
    users.push_back(User(13, "carol", 0));
    WriteListFile(data_.Path(), users);
  }

  std::unique_ptr<TListServerProcess> Start(std::vector<std::string> more = {}) {
    more.insert(more.begin(), {"--domain", std::to_string(kServiceDomain)});
    return StartListServer(data_.Path(), more);
  }

  // A client logged on as Alice.
  static std::unique_ptr<TDLSPeer> LoggedOn(const TListServerProcess& server) {
    return LoggedOnPeer(server.Port(), "Alice", "secret");
  }

  TTempFolder data_;
};

TEST_F(DLSServiceTest, LogonIsAnsweredAndARefusalKeepsTheConnectionForTwoMoreTries) {
  struct Row {
    const char* name;
    int connection;  // rows run on connection 1, then on connection 2
    const char* userName;
    uint32_t password;
    const char* logged;  // the reason the log keeps; "" when accepted
    uint32_t dlsUserId;
  };
  // clang-format off
  const Row rows[] = {
      {"unknown user",              1, "dave",     PasswordDigest("secret"),  "Unknown user name", 0},
      {"no name",                   1, "",         PasswordDigest(""),        "Unknown user name", 0},
      {"wrong password, third try", 1, "Alice",    PasswordDigest("secret!"), "Wrong password",    0},
      {"user without password",     2, "carol",    0,                         "No password set",   0},
      {"other case, blanks around", 2, " ALICE  ", PasswordDigest("SeCrEt"),  "",                  11},
      {"refused after a success",   2, "Alice",    PasswordDigest("hunter2"), "Wrong password",    0},
      {"stored name with blanks",   2, "BOB",      PasswordDigest("hunter2"), "",                  12},
  };
  // clang-format on
  auto server = Start({"--logon-refusal-delay", "0"});
  std::unique_ptr<TDLSPeer> peer;
  int connection = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.connection != connection) {
      // The first connection's third refusal closed it.
      if (peer) {
        EXPECT_TRUE(peer->Peer().WaitClosed());
      }
      peer = std::make_unique<TDLSPeer>(server->Port());
      connection = row.connection;
    }
    const auto answer = peer->Logon(row.userName, row.password);
    ASSERT_NE(answer, nullptr);
    const bool accepted = *row.logged == '\0';
    EXPECT_EQ(answer->Success, accepted);
    // Whatever the reason, a stranger reads the same answer.
    EXPECT_EQ(answer->FailureReason, accepted ? "" : kLogonRefused);
    EXPECT_EQ(answer->LocalDLSUserId, row.dlsUserId);
    // The session id names the connection: the same on every success.
    EXPECT_EQ(answer->LocalSessionId, accepted ? 1u : 0u);
    EXPECT_EQ(answer->LocalDomainId, accepted ? kServiceDomain : 0u);
    EXPECT_EQ(answer->Domains, accepted ? "US Treasuries" : "");
    if (!accepted) {
      EXPECT_TRUE(server->WaitForLog("client " + std::to_string(row.connection) + ": logon of \"" +
                                     row.userName + "\" refused: " + row.logged));
    }
  }
  TDLSPeer second(server->Port());
  const auto answer = second.Logon("alice", PasswordDigest("secret"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->LocalSessionId, 2u);
  const std::string log = server->StderrText();
  EXPECT_NE(log.find("client 1: closed: 3 refused logons"), std::string::npos) << log;
  EXPECT_NE(log.find("client 3: logged on as \"Alice\" (DLS user 11), session 2"),
            std::string::npos)
      << log;
}

// A guessing loop: the third refusal closes the connection, and each refusal of the name from
// the address is answered later than the one before, on any connection; meanwhile the name's
// other logons from there wait, so guesses sent at once are looked at one after another.
TEST_F(DLSServiceTest, GuessesAreSlowedPerAddressAndEndTheConnectionAfterThree) {
  using namespace std::chrono;
  constexpr milliseconds kFirst{10};
  auto server = Start({"--logon-refusal-delay", std::to_string(kFirst.count())});
  TDLSPeer guesser(server->Port());
  std::vector<milliseconds> waited;
  for (uint32_t guess = 1; guess <= 3; ++guess) {
    const auto sent = steady_clock::now();
    const auto answer = guesser.Logon("Alice", guess);
    ASSERT_NE(answer, nullptr);
    EXPECT_FALSE(answer->Success);
    waited.push_back(duration_cast<milliseconds>(steady_clock::now() - sent));
  }
  EXPECT_GE(waited[0], kFirst);
  EXPECT_GE(waited[1], 2 * kFirst);
  EXPECT_GE(waited[2], 4 * kFirst);
  // A fourth guess is not looked at: the connection is closed.
  guesser.Send(kMsgLogon, TDLSMsgLogon());
  EXPECT_TRUE(guesser.Peer().WaitClosed());
  EXPECT_TRUE(server->WaitForLog("client 1: closed: 3 refused logons"));

  // Three connections guess at once: the address's fourth, fifth and sixth refusals in a row
  // come one after another (8, 16 and 32 times the first delay).
  std::vector<std::unique_ptr<TDLSPeer>> many;
  const auto sent = steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    many.push_back(std::make_unique<TDLSPeer>(server->Port()));
    TDLSMsgLogon logon;
    logon.UserName = "Alice";
    logon.Password = 7;
    ASSERT_TRUE(many.back()->Send(kMsgLogon, logon));
  }
  for (auto& peer : many) {
    const auto answer = peer->Expect<TDLSMsgLogonResponse>(kMsgLogonResponse);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->FailureReason, kLogonRefused);
  }
  EXPECT_GE(duration_cast<milliseconds>(steady_clock::now() - sent), (8 + 16 + 32) * kFirst);
  // The right password still logs on from the address.
  EXPECT_TRUE(TDLSPeer(server->Port()).Logon("Alice", PasswordDigest("secret"))->Success);
}

// Twenty connections guess Alice's password from the address every test client shares, at the
// program's own refusal delay: their refusals wait, each name's guesses are looked at one after
// another, and another user's right password from the same address is answered at once, as is a
// stranger's refusal of another name; Alice's own right logon waits for the guesses of her name
// and is answered all the same.
TEST_F(DLSServiceTest, GuessesOfOneNameLeaveTheAddresssOtherUsersAnswered) {
  using namespace std::chrono;
  auto server = Start();
  std::vector<std::unique_ptr<TDLSPeer>> guessers;
  for (uint32_t guess = 1; guess <= 20; ++guess) {
    guessers.push_back(std::make_unique<TDLSPeer>(server->Port()));
    TDLSMsgLogon logon;
    logon.UserName = "alice";
    logon.Password = guess;
    ASSERT_TRUE(guessers.back()->Send(kMsgLogon, logon));
  }
  // The first refusal is under way: the others of the name wait behind it.
  ASSERT_TRUE(server->WaitForLog("logon of \"alice\" refused: Wrong password"));

  const auto sent = steady_clock::now();
  TDLSPeer bob(server->Port());
  const auto answer = bob.Logon("bob", PasswordDigest("hunter2"));
  const auto waited = duration_cast<milliseconds>(steady_clock::now() - sent);
  ASSERT_NE(answer, nullptr);
  EXPECT_TRUE(answer->Success);
  EXPECT_LT(waited, seconds(1)) << server->StderrText();

  // A refusal of another name waits its own first delay only, not behind Alice's guesses.
  TDLSPeer stranger(server->Port());
  const auto refusedAt = steady_clock::now();
  const auto refused = stranger.Logon("nobody", 1);
  ASSERT_NE(refused, nullptr);
  EXPECT_FALSE(refused->Success);
  EXPECT_LT(duration_cast<milliseconds>(steady_clock::now() - refusedAt), seconds(2));

  guessers.clear();
  // Alice herself is answered once the guess under way has had its turn (the others went with
  // their connections).
  TDLSPeer alice(server->Port());
  alice.Peer().SetTimeout(seconds(30));
  const auto own = alice.Logon("Alice", PasswordDigest("secret"));
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(own->Success);
}

TEST(LogonRefusalDelayTest, DoublesFromTheFirstUpToFiveSeconds) {
  using std::chrono::milliseconds;
  struct Row {
    milliseconds first;
    int inARow;  // refusals before this one
    milliseconds expected;
  };
  // clang-format off
  const Row rows[] = {
      {milliseconds(500), 0,    milliseconds(500)},
      {milliseconds(500), 1,    milliseconds(1000)},
      {milliseconds(500), 3,    milliseconds(4000)},
      {milliseconds(500), 4,    milliseconds(5000)},
      {milliseconds(500), 1000, milliseconds(5000)},
      {milliseconds(0),   5,    milliseconds(0)},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.inARow);
    EXPECT_EQ(LogonRefusalDelay(row.first, row.inARow), row.expected);
  }
}

TEST_F(DLSServiceTest, OnlyALoggedOnClientGetsHeartbeatsAndListsAnswered) {
  auto server = Start();
  TDLSPeer peer(server->Port());
  ASSERT_TRUE(peer.Send(kMsgHeartbeat, TDLSMsgHeartbeat()));
  peer.Subscribe(TDLSUserInfo::kClassId);
  // Neither is answered: the logon's answer is the first message back.
  const auto logon = peer.Logon("Alice", PasswordDigest("secret"));
  ASSERT_TRUE(logon && logon->Success);
  const std::string log = server->StderrText();
  EXPECT_NE(log.find("client 1: msg 4 TDLSMsgHeartbeat dropped: not logged on"), std::string::npos)
      << log;
  EXPECT_NE(log.find("client 1: msg 9 TDLSMsgDListSubscription dropped: not logged on"),
            std::string::npos)
      << log;

  ASSERT_TRUE(peer.Send(kMsgHeartbeat, TDLSMsgHeartbeat()));
  const auto ack = peer.Expect<TDLSMsgHeartbeatAck>(kMsgHeartbeatAck);
  ASSERT_NE(ack, nullptr);
  EXPECT_LT(std::fabs(ack->ServerTime - Now()), 5 * kOneSecond);

  // A refused logon ends the service until the next success.
  ASSERT_FALSE(peer.Logon("Alice", 1)->Success);
  ASSERT_TRUE(peer.Send(kMsgHeartbeat, TDLSMsgHeartbeat()));
  EXPECT_TRUE(peer.Logon("Alice", PasswordDigest("secret"))->Success);
}

// A stranger's flood leaves a handful of lines: each kind of line once, its count when the
// connection ends. A logged-on client's repeated refusal is written once as well.
TEST_F(DLSServiceTest, RepeatedMessagesCannotFloodTheLog) {
  const auto lines = [](const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
  };
  const auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  // The flood may take a while under a sanitizer: the stranger is not closed for being slow.
  auto server = Start({"--logon-timeout", "120000", "--logon-refusal-delay", "0"});
  ASSERT_TRUE(server->WaitForLog("listening on"));
  const size_t before = lines(server->StderrText());
  {
    TDLSPeer stranger(server->Port());
    // The refusal comes after the server has read the whole flood, which a loaded machine takes
    // long over.
    stranger.Peer().SetTimeout(std::chrono::seconds(60));
    const TBytes heartbeat = EncodeFrame(kMsgHeartbeat, TDLSMsgHeartbeat())->TakeBytes();
    TBytes burst;
    for (int i = 0; i < 1000; ++i) burst.insert(burst.end(), heartbeat.begin(), heartbeat.end());
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(stranger.Peer().Send(burst));
    for (int i = 0; i < 3; ++i) {
      const std::unique_ptr<TDLSMsgLogonResponse> refusal = stranger.Logon("Alice", 1);
      ASSERT_NE(refusal, nullptr);
      ASSERT_FALSE(refusal->Success);
    }
  }
  // The server reads every heartbeat before the third refused logon closes the connection.
  ASSERT_TRUE(server->WaitForLog("client 1: closed: 3 refused logons", std::chrono::minutes(2)));
  std::string log = server->StderrText();
  // Connected, then per kind (heartbeat received and dropped, logon received, refused and
  // answered) a first line and a count, then closed.
  EXPECT_LE(lines(log) - before, 12u) << log;
  EXPECT_EQ(count(log, "TDLSMsgHeartbeat dropped: not logged on"), 2u) << log;
  EXPECT_NE(log.find("client 1: msg 4 TDLSMsgHeartbeat dropped: not logged on: 99999 more"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("client 1: logon of \"Alice\" refused: Wrong password: 2 more"),
            std::string::npos)
      << log;

  // Logged on, the same refused change a hundred times: one refusal line, then its count.
  {
    auto peer = LoggedOn(*server);
    auto user = User(99, "nobody", 0);
    const auto update = UpdateRequest(*user);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(peer->Send(kMsgUpdateDListElems, *update));
    const auto logon = peer->Logon("Alice", PasswordDigest("secret"));
    ASSERT_TRUE(logon && logon->Success);
  }
  ASSERT_TRUE(server->WaitForLog("client 2: disconnected"));
  log = server->StderrText();
  EXPECT_EQ(count(log, "refused: key 99 is not held in list"), 2u) << log;
  EXPECT_NE(log.find("client 2: msg 8 TDLSMsgUpdateDListElems refused: key 99 is not held in list "
                     "12000: 99 more"),
            std::string::npos)
      << log;
}

TEST_F(DLSServiceTest, EverySubscriptionIsAnsweredWithTheWholeList) {
  std::vector<std::unique_ptr<TDLSSystemParameter>> parameters;
  parameters.push_back(DLSParameter(30, "Client Stale", "20"));
  parameters.push_back(DLSParameter(10, "Client Disconnect", "60"));
  parameters.push_back(DLSParameter(20, "DBDMailServerName", "mail <&> \xA3"));
  WriteListFile(data_.Path(), parameters);
  auto server = Start();
  auto peer = LoggedOn(*server);

  for (uint32_t round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    peer->Subscribe(TDLSSystemParameter::kClassId);
    const auto answer = peer->Expect<TDLSDMsgListSubscrResponse>(kMsgListSubscrResponse);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->SubscriptionID, round);
    EXPECT_EQ(answer->ListId, TDLSSystemParameter::kClassId);
    EXPECT_TRUE(answer->CompleteResynchWasNecessary);
    EXPECT_NE(dynamic_cast<TDLSDListEmptyFilterObj*>(answer->FilterObj.Get()), nullptr);
    const TSerializableList& objects = Objects(*answer);
    ASSERT_EQ(objects.Count(), 3);
    // In key order.
    EXPECT_TRUE(objects.Items(0)->IsEqual(*parameters[1]));
    EXPECT_TRUE(objects.Items(1)->IsEqual(*parameters[2]));
    EXPECT_TRUE(objects.Items(2)->IsEqual(*parameters[0]));
  }

  // Every system list is served, empty where the folder has no file.
  struct Row {
    uint16_t listId;
    int count;
  };
  // clang-format off
  const Row rows[] = {
      {12000, 3}, {12001, 0}, {12002, 0}, {12003, 0}, {12022, 0}, {12024, 1},
      {12027, 0}, {12028, 0}, {12029, 0}, {12030, 0}, {12031, 0}, {12054, 3},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.listId);
    peer->Subscribe(row.listId);
    const auto answer = peer->Expect<TDLSDMsgListSubscrResponse>(kMsgListSubscrResponse);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->ListId, row.listId);
    EXPECT_EQ(Objects(*answer).Count(), row.count);
  }
}

TEST_F(DLSServiceTest, TheSessionListHoldsTheConnectedSessions) {
  auto server = Start();
  LoggedOn(*server).reset();
  ASSERT_TRUE(server->WaitForLog("client 1: disconnected"));
  auto watcher = LoggedOn(*server);
  const auto answer = watcher->SubscribeAndWait(TDLSSessionInfo::kClassId);
  ASSERT_NE(answer, nullptr);
  // Session 1 has ended: only the watcher's own is listed.
  ASSERT_EQ(Objects(*answer).Count(), 1);
  const auto* session = dynamic_cast<TDLSSessionInfo*>(Objects(*answer).Items(0));
  ASSERT_NE(session, nullptr);
  EXPECT_EQ(session->DLSSessionInfoId, 2u);
  EXPECT_EQ(session->UserName, "Alice");
  EXPECT_EQ(session->DLSUserId, 11u);
  EXPECT_EQ(session->NetworkAddress, "10.1.2.3");
  EXPECT_LT(std::fabs(session->ConnectTime - Now()), 5 * kOneSecond);
  EXPECT_EQ(session->DisconnectTime, 0);

  // A subscriber sees a session come, then go when its connection closes.
  auto other = LoggedOn(*server);
  const auto added = watcher->Expect<TDLSMsgDListElemAdded>(kMsgDListElemAdded);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->ListId, TDLSSessionInfo::kClassId);
  EXPECT_EQ(added->ElemId, 3u);
  other.reset();
  const auto deleted = watcher->Expect<TDLSMsgDListElemDeleted>(kMsgDListElemDeleted);
  ASSERT_NE(deleted, nullptr);
  EXPECT_EQ(deleted->ListId, TDLSSessionInfo::kClassId);
  EXPECT_EQ(deleted->ElemId, 3u);
  EXPECT_EQ(Objects(*watcher->SubscribeAndWait(TDLSSessionInfo::kClassId)).Count(), 1);
}

// A digest is what a logon sends: a session reads its own user's and, as the system
// administrator, everyone's; every other digest reaches it as 0, in answers and in notices alike.
TEST_F(DLSServiceTest, OnlyTheSystemAdministratorReadsOtherUsersDigests) {
  std::vector<std::unique_ptr<TDLSUserInfo>> users;
  users.push_back(User(11, "Alice", PasswordDigest("secret")));
  users.push_back(User(12, " bob ", PasswordDigest("hunter2")));
  users.push_back(User(13, "carol", 0));
  users.push_back(User(14, " SysAdmin", PasswordDigest("root")));
  WriteListFile(data_.Path(), users);
  auto server = Start();
  const uint32_t alice = PasswordDigest("secret");
  const uint32_t bob = PasswordDigest("hunter2");
  const uint32_t admin = PasswordDigest("root");
  struct Row {
    const char* name;
    const char* user;
    const char* password;
    std::vector<uint32_t> digests;  // of users 11 to 14 as this session reads them
  };
  // clang-format off
  const Row rows[] = {
      {"a user reads his own",                "alice",    "secret",  {alice, 0,   0, 0}},
      {"another user likewise",               "BOB",      "hunter2", {0,     bob, 0, 0}},
      {"the system administrator reads all",  "sysadmin", "root",    {alice, bob, 0, admin}},
  };
  // clang-format on
  std::vector<std::unique_ptr<TDLSPeer>> peers;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    peers.push_back(std::make_unique<TDLSPeer>(server->Port()));
    ASSERT_TRUE(peers.back()->Logon(row.user, PasswordDigest(row.password))->Success);
    const auto answer = peers.back()->SubscribeAndWait(TDLSUserInfo::kClassId);
    ASSERT_NE(answer, nullptr);
    ASSERT_EQ(Objects(*answer).Count(), 4);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(static_cast<TDLSUserInfo*>(Objects(*answer).Items(i))->Password, row.digests[i])
          << "user " << 11 + i;
    }
  }

  // Alice renames bob with the 0 she was shown: his digest stays, and each session hears of the
  // change with the digest it may read.
  const auto renamed = User(12, "robert", 0);
  ASSERT_TRUE(peers[0]->Send(kMsgUpdateDListElems, *UpdateRequest(*renamed)));
  for (size_t i = 0; i < peers.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    const auto notice = peers[i]->Expect<TDLSMsgDListElemUpdated>(kMsgDListElemUpdated);
    ASSERT_NE(notice, nullptr);
    const auto* user = dynamic_cast<TDLSUserInfo*>(notice->Elem.Get());
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->UserName, "robert");
    EXPECT_EQ(user->Password, rows[i].digests[1]);
  }
  EXPECT_TRUE(TDLSPeer(server->Port()).Logon("robert", bob)->Success);

  // The system administrator may still clear a password: his 0 is not a digest he was kept from.
  ASSERT_TRUE(peers[2]->Send(kMsgUpdateDListElems, *UpdateRequest(*User(12, "robert", 0))));
  ASSERT_TRUE(server->WaitForLog("client 3: list 12000: key 12 updated"));
  EXPECT_EQ(TDLSPeer(server->Port()).Logon("robert", bob)->FailureReason, kLogonRefused);
  EXPECT_TRUE(server->WaitForLog("logon of \"robert\" refused: No password set"));
}

TEST_F(DLSServiceTest, WrappedListsAreAnsweredAsWrappersOfTheirDomain) {
  // TIDRange stands for an application record: its class has no system list.
  std::vector<std::unique_ptr<TIDRange>> ranges;
  ranges.push_back(Range(3, 30));
  ranges.push_back(Range(1, 10));
  WriteListFile(data_.Path(), ranges);
  const auto otherDomain = Range(5, 50);
  std::vector<std::unique_ptr<TDListElemWrapper>> wrappers;
  wrappers.push_back(TDListElemWrapper::Wrap(*otherDomain, 9, TIDRange::kClassId, 5));
  WriteListFile(data_.Path(), wrappers);
  auto server = Start();
  auto peer = LoggedOn(*server);

  struct Row {
    const char* name;
    std::unique_ptr<TSerializable> filter;  // nullptr: the wrapper list as a whole
    std::vector<const TIDRange*> records;   // in answer order
    uint32_t domainId;                      // 0: each record's own
  };
  Row rows[4] = {
      {"server's domain",
       TDListWrapperFilter::Make(TIDRange::kClassId, kServiceDomain),
       {ranges[1].get(), ranges[0].get()},
       kServiceDomain},
      {"another domain", TDListWrapperFilter::Make(TIDRange::kClassId, 9), {otherDomain.get()}, 9},
      {"a domain without records", TDListWrapperFilter::Make(TIDRange::kClassId, 8), {}, 8},
      // By wrapper id: the wrapper file loads first, then IDRange.xml in its order.
      {"every wrapper", nullptr, {otherDomain.get(), ranges[0].get(), ranges[1].get()}, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    peer->Subscribe(TDListElemWrapper::kClassId, row.filter.get());
    const auto answer = peer->Expect<TDLSDMsgListSubscrResponse>(kMsgListSubscrResponse);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->ListId, TDListElemWrapper::kClassId);
    EXPECT_TRUE(answer->CompleteResynchWasNecessary);
    if (row.filter) {
      EXPECT_TRUE(answer->FilterObj.Get()->IsEqual(*row.filter));
    }
    ASSERT_EQ(Objects(*answer).Count(), static_cast<int>(row.records.size()));
    uint32_t lastWrapperId = 0;
    for (size_t i = 0; i < row.records.size(); ++i) {
      auto* wrapper = dynamic_cast<TDListElemWrapper*>(Objects(*answer).Items(static_cast<int>(i)));
      ASSERT_NE(wrapper, nullptr);
      // A record class's list goes by key; the wrapper list by wrapper id.
      if (row.filter) {
        EXPECT_NE(wrapper->WrapperId, 0u);
      } else {
        EXPECT_GT(wrapper->WrapperId, lastWrapperId);
      }
      lastWrapperId = wrapper->WrapperId;
      EXPECT_EQ(wrapper->DomainId, row.domainId ? row.domainId : (i == 0 ? 9u : kServiceDomain));
      EXPECT_EQ(wrapper->LocalListId, TIDRange::kClassId);
      EXPECT_EQ(wrapper->LocalElemId, row.records[i]->RangeStart);
      EXPECT_TRUE(wrapper->UnwrapElem()->IsEqual(*row.records[i]));
    }
  }
}

TEST_F(DLSServiceTest, MutedItAnswersNothingAndDroppedClientsCanComeBack) {
  auto server = Start();
  auto peer = LoggedOn(*server);
  server->Signal(SIGUSR1);
  ASSERT_TRUE(server->WaitForLog("listserver: muted"));
  ASSERT_TRUE(peer->Send(kMsgHeartbeat, TDLSMsgHeartbeat()));
  ASSERT_TRUE(server->WaitForLog("client 1: msg 4 TDLSMsgHeartbeat dropped: muted"));
  server->Signal(SIGUSR1);
  ASSERT_TRUE(server->WaitForLog("listserver: unmuted"));
  // One heartbeat answered, then the list: the muted heartbeat never was.
  ASSERT_TRUE(peer->Send(kMsgHeartbeat, TDLSMsgHeartbeat()));
  EXPECT_NE(peer->Expect<TDLSMsgHeartbeatAck>(kMsgHeartbeatAck), nullptr);
  peer->Subscribe(TDLSUserInfo::kClassId);
  EXPECT_NE(peer->Expect<TDLSDMsgListSubscrResponse>(kMsgListSubscrResponse), nullptr);

  server->Signal(SIGUSR2);
  EXPECT_TRUE(peer->Raw().WaitClosed());
  EXPECT_TRUE(server->WaitForLog("client 1: closed: dropped on request"));
  auto again = std::make_unique<TDLSPeer>(server->Port());
  const auto answer = again->Logon("Alice", PasswordDigest("secret"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->LocalSessionId, 2u);
}

TEST_F(DLSServiceTest, ADataFolderThatDoesNotLoadStopsTheStart) {
  struct Row {
    const char* name;
    const char* file;
    std::string text;
    const char* reason;
  };
  // clang-format off
  const Row rows[] = {
      {"list cut off",      "DLSDomain.xml",   "<LIST><DLSDomain><DomainId>1</DomainId>", "DLSDomain.xml: the text ends before </LIST>"},
      {"no such class",     "Orders.xml",      "<LIST></LIST>",                           "Orders.xml: no record class is named TOrders"},
      {"users share names", "DLSUserInfo.xml", "<LIST><DLSUserInfo><DLSUserId>1</DLSUserId><UserName>Al</UserName></DLSUserInfo>"
                                               "<DLSUserInfo><DLSUserId>2</DLSUserId><UserName> al</UserName></DLSUserInfo></LIST>",
                                                                                          "DLSUserInfo.xml: users 1 and 2 share the name \" al\""},
      {"no query database", "History.sqlite",  std::string(512, 'x'),                      "History.sqlite: file is not a database"},
      {"history script",    "History.sql",     "create tabel x (a integer);",             "History.sql: near \"tabel\": syntax error"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TTempFolder folder;
    std::ofstream(folder.Path() + "/" + row.file) << row.text;
    const TListServerProcess::TExit exit =
        TListServerProcess::RunToExit({"--data", folder.Path(), "--port", "0"});
    EXPECT_EQ(exit.code, 1);
    EXPECT_EQ(exit.stdoutText, "");
    EXPECT_NE(exit.stderrText.find(row.reason), std::string::npos) << exit.stderrText;
  }
}

// A list longer than an answer may carry goes out in several answers under one subscription,
// only the first of them asking the client to drop what it does not carry.
TEST(DLSServiceSplitTest, ALongListTravelsInSeveralAnswers) {
  TListStore store;
  auto user = User(1, "alice", PasswordDigest("secret"));
  store.Put(TListKey::Plain(TDLSUserInfo::kClassId), user->Clone(), 1.0);
  for (uint32_t start = 1; start <= 5; ++start) {
    store.Put(TListKey::Wrapped(1, TIDRange::kClassId), Range(start, start), 1.0);
  }
  TListServerOptions options;
  options.MaxAnswerObjects = 2;
  // Declared before the server's thread, so it outlives the thread that calls it.
  std::unique_ptr<TDLSService> service;
  TServerThread thread(options);
  service = std::make_unique<TDLSService>(thread.Server(), store);
  thread.Start();

  TDLSPeer peer(thread.Server().Port());
  ASSERT_TRUE(peer.Logon("alice", PasswordDigest("secret"))->Success);
  const auto filter = TDListWrapperFilter::Make(TIDRange::kClassId, 1);
  peer.Subscribe(TDListElemWrapper::kClassId, filter.get());
  uint32_t next = 1;
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE(n);
    const auto answer = peer.Expect<TDLSDMsgListSubscrResponse>(kMsgListSubscrResponse);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->SubscriptionID, 1u);
    EXPECT_EQ(answer->CompleteResynchWasNecessary, n == 0);
    ASSERT_EQ(Objects(*answer).Count(), n < 2 ? 2 : 1);
    for (int i = 0; i < Objects(*answer).Count(); ++i) {
      EXPECT_EQ(static_cast<TDListElemWrapper*>(Objects(*answer).Items(i))->LocalElemId, next++);
    }
  }
  // The next message is the answer to the next request: nothing more of the list came.
  ASSERT_TRUE(peer.Send(kMsgHeartbeat, TDLSMsgHeartbeat()));
  EXPECT_NE(peer.Expect<TDLSMsgHeartbeatAck>(kMsgHeartbeatAck), nullptr);
  EXPECT_NE(thread.Log().find("subscription 1 to list 12027 domain 1 class 12050: 5 records in 3 "
                              "answers"),
            std::string::npos)
      << thread.Log();
}

}  // namespace
