// Clients against the list server on a loopback port: changes made by one client reach every
// subscribed replica and its views in order and once; a server killed just after one client
// subscribed and while another changes elements, then restarted, leaves every replica equal to
// the server's list; queries are answered from the server's database to the caller that asked;
// actions travel to the server's handler and back to the session that sent them only.
//
// Parameter records (TDLSSystemParameter) stand for the records of both kinds of list: the plain
// system list of their class, and the wrapped list of their class in the server's domain (from
// the wrapper file), since the test program registers the framework's classes only.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <csignal>
#include <map>

#include "framework/client/AppClients.h"
#include "framework/client/Wait.h"
#include "framework/protocol/PasswordDigest.h"
#include "tests/framework/client/ReplicaTestSupport.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/ListServerFixture.h"
#include "tests/testsupport/ListServerProcess.h"
#include "tests/testsupport/LoopbackSession.h"
#include "tests/testsupport/QueryDatabase.h"

namespace {

using namespace std::chrono_literals;

std::unique_ptr<TIDRange> IdRange(uint32_t start, uint32_t end) {
  auto range = std::make_unique<TIDRange>();
  range->RangeStart = start;
  range->RangeEnd = end;
  return range;
}

// An application client that writes down every action handed to it.
class TRecordingAppClient : public TAppClient {
 public:
  TRecordingAppClient() : TAppClient(ConfigWith("UseCompression=1\n")) {}
  struct THandled {
    uint32_t originalSessionId;
    std::unique_ptr<TSerializable> msg;
  };
  std::vector<THandled> handled;
  void HandleAppServerAction(uint32_t originalSessionId, TSerializable& msg) override {
    handled.push_back({originalSessionId, msg.Clone()});
  }
};

class ReplicationEndToEndTest : public TListServerFixture {
 protected:
  // The same content in the plain parameter list and in the server domain's wrapped one.
  void WriteParameters(const TContent& content) {
    std::vector<std::unique_ptr<TDLSSystemParameter>> plain;
    std::vector<std::unique_ptr<TDListElemWrapper>> wrappers;
    for (const auto& [key, value] : content) {
      plain.push_back(Parameter(key, value));
      wrappers.push_back(Wrapped(*plain.back(), kDomain, key));
    }
    WriteListFile(Folder(), plain);
    WriteListFile(Folder(), wrappers);
  }

  // The clients outlive the test body: TearDown waits for their connections to end.
  TReplicaClient writer_;
  TReplicaClient reader_;
  TReplicaClient fresh_;
  TRecordingAppClient sender_;
  TRecordingAppClient other_;
};

TEST_F(ReplicationEndToEndTest, ChangesByOneClientReachEveryReplicaAndViewInOrderOnce) {
  const TContent initial = Range(1, 10, "v");
  WriteParameters(initial);
  StartServer("0");
  TReplicaClient& writer = writer_;
  TReplicaClient& reader = reader_;
  LogOn(writer);
  LogOn(reader);

  // clang-format off
  const struct { const char* name; bool wrapped; } kinds[] = {
    {"plain",   false},
    {"wrapped", true},
  };
  // clang-format on
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    std::vector<std::unique_ptr<TClientDList>> owned;
    std::vector<TClientDList*> lists;
    for (TReplicaClient* client : {&writer, &reader}) {
      if (kind.wrapped) {
        owned.push_back(std::make_unique<TWrappedParameterList>(client, kDomain));
        lists.push_back(owned.back().get());
        Load(*lists.back());
      } else {
        client->windowWaitMs = 5000;
        lists.push_back(client->GetDLSSystemParameterDList());
      }
      ASSERT_TRUE(lists.back()->Loaded);
      ASSERT_EQ(ContentOf(*lists.back()), initial);
    }
    std::vector<std::unique_ptr<TViewRecorder>> recorders;
    for (TClientDList* list : lists) recorders.push_back(std::make_unique<TViewRecorder>(*list));

    // Sent at once: the server applies them in the order they were sent.
    TClientDList& list = *lists[0];
    list.AddElem(*Parameter(20, "new"));
    writer.UpdateMainDList(*Parameter(1, "changed"), list, 0);
    list.DeleteElem(*Parameter(5));
    TDLSMsgBatchDelDListElems batch;
    batch.ListId = kind.wrapped ? kWrapperListId : kParameterClass;
    batch.WrappedList = kind.wrapped;
    batch.LocalDomainId = kind.wrapped ? kDomain : 0;
    batch.LocalListId = kind.wrapped ? kParameterClass : 0;
    batch.IDRangeList.As()->Add(IdRange(2, 4));
    batch.IDRangeList.As()->Add(IdRange(8, 4294967295u));
    ASSERT_GE(writer.SendDLSMsgBatchDelDListElems(batch), 0);
    // Whatever came of the changes has arrived once this last addition has.
    list.AddElem(*Parameter(30, "last"));

    const std::vector<std::string> expected{"added 20",   "updated 1",  "deleted 5", "deleted 2",
                                            "deleted 3",  "deleted 4",  "deleted 8", "deleted 9",
                                            "deleted 10", "deleted 20", "added 30"};
    TContent final{{1, "changed"}, {6, "v6"}, {7, "v7"}, {30, "last"}};
    for (size_t i = 0; i < lists.size(); ++i) {
      SCOPED_TRACE(i == 0 ? "writer" : "reader");
      ASSERT_TRUE(WaitFor([&] { return lists[i]->FindByKey(30) != nullptr; }))
          << server_->StderrText();
      EXPECT_EQ(recorders[i]->events, expected);
      EXPECT_EQ(ContentOf(*lists[i]), final);
      EXPECT_EQ(Keys(*lists[i]).size(), final.size()) << "no key twice";
    }
  }
}

TEST_F(ReplicationEndToEndTest, AServerKilledDuringDownloadAndChangesLeavesEveryReplicaEqual) {
  // Small enough for a sanitized run; bench/ soaks larger lists.
  constexpr uint32_t kRecords = 2000;
  const TContent before = Range(1, kRecords, "old");
  WriteParameters(before);
  StartServer("0");
  TReplicaClient& writer = writer_;
  TReplicaClient& reader = reader_;
  LogOn(writer);
  LogOn(reader);
  TWrappedParameterList written(&writer, kDomain);
  TViewRecorder writerRecorder(written);
  Load(written);
  // A hundred more, applied before the reader subscribes, so its subscription is told apart.
  for (uint32_t key = kRecords + 1; key <= kRecords + 100; ++key) {
    written.AddElem(*Parameter(key, "added"));
  }
  ASSERT_TRUE(WaitFor([&] { return written.Count() == static_cast<int>(kRecords) + 100; }));

  TWrappedParameterList read(&reader, kDomain);
  ASSERT_TRUE(read.SubscribeIfNeeded());
  // The reader's subscription is answered before the writer changes anything: the two clients'
  // messages travel on two connections, so without this wait the writer's deletes could reach
  // the server first and the count logged would differ.
  const std::string list = "list 12027 domain 1 class 12054: ";
  ASSERT_TRUE(server_->WaitForLog(list + std::to_string(kRecords + 100) + " records"));
  // Changes while the reader's download is under way.
  for (uint32_t key = 1; key <= 200; ++key) {
    writer.UpdateMainDList(*Parameter(key, "during"), written, 0);
  }
  for (uint32_t key = 201; key <= 300; ++key) written.DeleteElem(*Parameter(key));
  // Killed once it has logged the hundredth update. How much of the answer and of the later
  // changes it had sent by then, and how much of that the clients had taken in, is left to the
  // scheduler: the download may be whole, cut short or not yet read. The replicas must converge
  // in every case.
  ASSERT_TRUE(server_->WaitForLog(list + "key 100 updated"));
  const std::string port = std::to_string(server_->Port());
  server_->Stop(SIGKILL);
  // The restarted server has lost some records, changed others and gained new ones.
  TContent restarted = Range(kRecords / 5 + 1, kRecords * 6 / 5, "new");
  for (uint32_t key = kRecords / 2 + 1; key <= kRecords; ++key) restarted[key] = before.at(key);
  WriteParameters(restarted);
  StartServer(port);

  // The writer changes elements again as soon as its list is downloaded anew (its second load),
  // while the reader may still be reconnecting or downloading.
  ASSERT_TRUE(WaitFor([&] {
    return std::count(writerRecorder.events.begin(), writerRecorder.events.end(), "loaded") == 2;
  })) << server_->StderrText();
  for (uint32_t key = kRecords / 5 + 1; key <= kRecords / 5 + 100; ++key) {
    writer.UpdateMainDList(*Parameter(key, "late"), written, 0);
  }
  for (uint32_t key = kRecords - 99; key <= kRecords; ++key) written.DeleteElem(*Parameter(key));
  for (uint32_t key = 10001; key <= 10100; ++key) written.AddElem(*Parameter(key, "late"));
  ASSERT_TRUE(WaitFor([&] { return written.FindByKey(10100) != nullptr; }))
      << server_->StderrText();

  // A client that logs on now downloads what the server holds.
  TReplicaClient& fresh = fresh_;
  LogOn(fresh);
  TWrappedParameterList truth(&fresh, kDomain);
  Load(truth);
  const TContent expected = ContentOf(truth);
  ASSERT_EQ(expected.size(), restarted.size());
  ASSERT_EQ(expected.at(10100), "late");
  ASSERT_EQ(expected.count(kRecords), 0u);

  for (const TWrappedParameterList* list : {&written, &read}) {
    SCOPED_TRACE(list == &written ? "writer" : "reader");
    EXPECT_TRUE(WaitFor([&] { return list->Loaded && ContentOf(*list) == expected; }))
        << "replica holds " << list->Count() << ", the server " << expected.size();
    EXPECT_EQ(Keys(*list).size(), expected.size()) << "no key twice";
  }
}

class ReplicationQueryTest : public ReplicationEndToEndTest {
 protected:
  void SetUp() override {
    ReplicationEndToEndTest::SetUp();
    WriteQueryDatabase(Folder(),
                       "create table parameter (ParameterId integer, Name text, Value text,"
                       "  Changed text collate DATETEXT);"
                       "insert into parameter values (1, 'Client Stale', '20', '2026-12-01');"
                       "insert into parameter values (2, 'Client Dead', '60', '2026-12-07 10:00');"
                       "insert into parameter values (3, 'Spread', '0.5', '2026-12-09');");
    StartServer("0");
    LogOn(writer_);
  }
  static std::unique_ptr<TQueryDB> Query(const std::string& sql) {
    auto query = std::make_unique<TQueryDB>();
    query->QuerySQL = sql;
    query->TableName = "[parameter]";
    query->LocalClassID = kParameterClass;
    query->LocalClassName = "TDLSSystemParameter";
    return query;
  }
  // Sends sql with its own handler and waits for the answer; the answer's copy.
  std::unique_ptr<TQueryResultsFromDB> Ask(const std::string& sql) {
    std::unique_ptr<TQueryResultsFromDB> answer;
    client_.OnQueryResults = [&](TQueryResultsFromDB& msg) {
      answer.reset(static_cast<TQueryResultsFromDB*>(msg.Clone().release()));
    };
    client_.SendQueryDB(*Query(sql));
    client_.OnQueryResults = nullptr;
    EXPECT_TRUE(WaitFor([&] { return answer != nullptr; })) << server_->StderrText();
    return answer;
  }

  TReplicaClient& client_ = writer_;
};

// ParameterId -> Value of the rows an answer holds, in their order.
std::vector<std::pair<uint32_t, std::string>> Rows(TQueryResultsFromDB& answer) {
  std::vector<std::pair<uint32_t, std::string>> rows;
  TSerializableList& list = *answer.ObjList.As();
  for (int i = 0; i < list.Count(); ++i) {
    const auto& parameter = dynamic_cast<const TDLSSystemParameter&>(*list.Items(i));
    rows.emplace_back(parameter.ParameterId, parameter.Value);
  }
  return rows;
}

TEST_F(ReplicationQueryTest, ASelectIsAnsweredWithRowsOfTheRequestedClass) {
  const auto answer =
      Ask("select [value], parameterid, 'x' as unknowncolumn from [parameter]"
          " where [Changed] >= '12/7/2026' order by ParameterId desc");
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->StatusCode, 0u) << answer->StatusDescription;
  using TRows = std::vector<std::pair<uint32_t, std::string>>;
  EXPECT_EQ(Rows(*answer), (TRows{{3, "0.5"}, {2, "60"}}));
  EXPECT_EQ(answer->OriginatingQueryRequest.As()->QuerySQL.find("select [value]"), 0u);
}

TEST_F(ReplicationQueryTest, TwoQueriesSentTogetherReachTheirOwnCallers) {
  std::vector<std::unique_ptr<TSerializable>> first, second;
  client_.OnQueryResults = [&](TQueryResultsFromDB& msg) { first.push_back(msg.Clone()); };
  client_.SendQueryDB(*Query("select * from parameter where ParameterId = 1"));
  client_.OnQueryResults = [&](TQueryResultsFromDB& msg) { second.push_back(msg.Clone()); };
  client_.SendQueryDB(*Query("select * from parameter where ParameterId > 1 order by 1"));
  client_.OnQueryResults = nullptr;
  ASSERT_TRUE(WaitFor([&] { return first.size() + second.size() == 2; })) << server_->StderrText();
  ASSERT_EQ(first.size(), 1u);
  ASSERT_EQ(second.size(), 1u);
  using TRows = std::vector<std::pair<uint32_t, std::string>>;
  EXPECT_EQ(Rows(dynamic_cast<TQueryResultsFromDB&>(*first[0])), (TRows{{1, "20"}}));
  EXPECT_EQ(Rows(dynamic_cast<TQueryResultsFromDB&>(*second[0])), (TRows{{2, "60"}, {3, "0.5"}}));
  EXPECT_EQ(client_.AwaitedQueryCount(), 0u);
}

TEST_F(ReplicationQueryTest, AStatementThatIsNotASingleSelectIsRefusedUnrun) {
  // clang-format off
  const struct { const char* sql; const char* description; } rows[] = {
    {"delete from parameter",                  "the statement does more than read"},
    {"select * from parameter; select 1",      "only one statement may be sent"},
    {"pragma table_info(parameter)",           "the statement does more than read"},
    {"select * from missing",                  "no such table: missing"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.sql);
    const auto answer = Ask(row.sql);
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer->StatusCode, 1u);
    EXPECT_NE(answer->StatusDescription.find(row.description), std::string::npos)
        << answer->StatusDescription;
    EXPECT_EQ(answer->ObjList.As()->Count(), 0);
  }
  // Nothing was changed: every row is still there.
  const auto all = Ask("select * from parameter");
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(Rows(*all).size(), 3u);
}

TEST_F(ReplicationEndToEndTest, AnActionReachesTheServerAndItsAnswerOnlyTheSendersSession) {
  StartServer("0", {"--action-reply", std::to_string(TIDRange::kClassId)});
  TRecordingAppClient& sender = sender_;
  TRecordingAppClient& other = other_;
  LogOn(sender);
  LogOn(other);
  ASSERT_TRUE(WaitFor([&] { return sender.ActionView && other.ActionView; }))
      << server_->StderrText();
  ASSERT_NE(sender.SessionId, other.SessionId);

  sender.SendAppServerAction(0, *IdRange(5, 6));
  ASSERT_TRUE(server_->WaitForLog("TIDRange handled")) << server_->StderrText();
  // The request and its answer reach every watcher of the action list, in order.
  for (TAppClient* client : {&sender, &other}) {
    ASSERT_TRUE(WaitFor([&] { return client->AppServerActionMsgWrapperDList()->Count() == 2; }))
        << server_->StderrText();
  }
  ASSERT_EQ(sender.handled.size(), 1u);
  EXPECT_EQ(sender.handled[0].originalSessionId, 0u);
  const auto& range = dynamic_cast<const TIDRange&>(*sender.handled[0].msg);
  EXPECT_EQ(range.RangeStart, 5u);
  EXPECT_EQ(range.RangeEnd, 6u);
  EXPECT_TRUE(other.handled.empty());

  // Addressed to the other session, an action goes to that session's handler alone.
  sender.SendAppServerAction(other.SessionId, *IdRange(7, 8));
  ASSERT_TRUE(WaitFor([&] { return !other.handled.empty(); })) << server_->StderrText();
  ASSERT_TRUE(WaitFor([&] { return sender.AppServerActionMsgWrapperDList()->Count() == 3; }));
  EXPECT_EQ(other.handled[0].originalSessionId, sender.SessionId);
  EXPECT_EQ(dynamic_cast<const TIDRange&>(*other.handled[0].msg).RangeStart, 7u);
  EXPECT_EQ(other.handled.size(), 1u);
  EXPECT_EQ(sender.handled.size(), 1u);
}

}  // namespace
