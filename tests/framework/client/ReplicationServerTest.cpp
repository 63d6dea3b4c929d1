// Replication end to end against the list server on a loopback port: a wrapped list downloads
// the records of its own domain and class only; a server killed while a client downloads, then
// restarted with another list, leaves the client's replica equal to the server's list (nothing
// doubled, missing or stale, unchanged elements kept in place); the application client sets up
// its lists once, at its first logon, and keeps them through a reconnect.
//
// The wrapped lists hold TDLSSystemParameter records (a class both programs register) in the
// wrapper file of the server's data folder.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <map>
#include <set>

#include "framework/client/AppClients.h"
#include "framework/client/DListWait.h"
#include "framework/client/Wait.h"
#include "framework/protocol/PasswordDigest.h"
#include "tests/framework/client/ReplicaTestSupport.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/ListServerFixture.h"
#include "tests/testsupport/ListServerProcess.h"
#include "tests/testsupport/LoopbackSession.h"

namespace {

using namespace std::chrono_literals;

class ReplicationServerTest : public TListServerFixture {
 protected:
  void SetUp() override {
    TListServerFixture::SetUp();
    StartServer("0");
  }

  // The wrapper file: domain's parameter records with content, and a few of another domain.
  void WriteWrapped(const TContent& content) {
    std::vector<std::unique_ptr<TDListElemWrapper>> wrappers;
    for (const auto& [key, value] : content) {
      wrappers.push_back(Wrapped(*Parameter(key, value), kDomain, key));
    }
    for (uint32_t key : {1u, 2u, 3u}) {
      wrappers.push_back(Wrapped(*Parameter(key, "other domain"), kDomain + 1, key));
    }
    WriteListFile(Folder(), wrappers);
  }

  TReplicaClient client_;
  std::unique_ptr<TAppClient> app_;
};

TEST_F(ReplicationServerTest, AWrappedListDownloadsTheRecordsOfItsOwnDomainAndClass) {
  const TContent content = Range(1, 50, "v");
  WriteWrapped(content);
  TDLSSystemParameter stale;
  stale.ParameterId = 1;
  stale.Name = "Client Stale";
  stale.Value = "20";
  WriteListFile<TDLSSystemParameter>(Folder(), {&stale});
  server_.reset();
  StartServer("0");

  LogOn(client_);
  ASSERT_EQ(client_.DomainId, kDomain);
  TWrappedParameterList parameters(&client_, client_.DomainId);
  TViewRecorder recorder(parameters);
  ASSERT_TRUE(parameters.SubscribeIfNeeded());
  ASSERT_TRUE(WaitFor([&] { return parameters.Loaded; })) << server_->StderrText();
  EXPECT_EQ(ContentOf(parameters), content);
  EXPECT_EQ(recorder.events, std::vector<std::string>{"loaded"});
  // The plain list of the same record class is another list.
  client_.windowWaitMs = 5000;
  TDLSSystemParameterClientDList* plain = client_.GetDLSSystemParameterDList();
  ASSERT_EQ(plain->Count(), 1);
  EXPECT_EQ(plain->Item(0)->Name, "Client Stale");
  EXPECT_EQ(parameters.Count(), 50);
}

TEST_F(ReplicationServerTest, AKilledAndRestartedServerLeavesTheReplicaEqualToItsList) {
  // The download is cut short by the kill; the restarted server's list has lost some records,
  // changed others and gained new ones. Small enough for a sanitized run; bench/ soaks larger.
  constexpr uint32_t kRecords = 2000;
  const TContent before = Range(1, kRecords, "old");
  TContent after = Range(kRecords / 5 + 1, kRecords * 6 / 5, "new");
  for (uint32_t key = kRecords / 2 + 1; key <= kRecords; ++key) after[key] = before.at(key);
  WriteWrapped(before);
  server_.reset();
  StartServer("0");

  LogOn(client_);
  TWrappedParameterList parameters(&client_, client_.DomainId);
  // A window's view that follows the notices: from its first load on, it holds at each load
  // what the list holds, every removal, addition and change having been told one by one.
  std::set<uint32_t> shown;
  int loads = 0;
  TViewRecorder recorder(parameters, [&](const std::string& event, TSerializable* elem) {
    if (event == "loaded") {
      const std::vector<uint32_t> keys = Keys(parameters);
      if (loads++ > 0) {
        EXPECT_EQ(shown, std::set<uint32_t>(keys.begin(), keys.end()));
      }
      shown.insert(keys.begin(), keys.end());
      return;
    }
    EXPECT_TRUE(elem->IsInList(&parameters)) << event;
    const uint32_t key = parameters.GetElemId(*elem);
    if (event == "deleted") {
      shown.erase(key);
    } else {
      shown.insert(key);
    }
  });
  ASSERT_TRUE(parameters.SubscribeIfNeeded());
  // Killed once it has taken the subscription, while the answer is on its way.
  ASSERT_TRUE(server_->WaitForLog(
      "to list 12027 domain 1 class 12054: " + std::to_string(kRecords) + " records"));
  const std::string port = std::to_string(server_->Port());
  server_->Stop(SIGKILL);
  WriteWrapped(after);
  StartServer(port);

  ASSERT_TRUE(WaitFor([&] { return parameters.Loaded && ContentOf(parameters) == after; }))
      << "replica holds " << parameters.Count() << "\n"
      << server_->StderrText();
  EXPECT_EQ(Keys(parameters).size(), after.size()) << "no key twice";

  // Once more, now with a fully loaded replica: unchanged elements stay the same objects.
  std::map<uint32_t, const TSerializable*> kept;
  for (uint32_t key = kRecords / 2 + 1; key <= kRecords; ++key) {
    kept[key] = parameters.FindByKey(key);
  }
  const int loadsBefore = loads;
  server_->Stop(SIGKILL);
  TContent last = after;
  for (uint32_t key = kRecords / 5 + 1; key <= kRecords / 2; ++key) last.erase(key);
  WriteWrapped(last);
  StartServer(port);
  ASSERT_TRUE(WaitFor([&] { return loads > loadsBefore; })) << server_->StderrText();
  EXPECT_EQ(ContentOf(parameters), last);
  EXPECT_EQ(Keys(parameters).size(), last.size());
  for (const auto& [key, elem] : kept) EXPECT_EQ(parameters.FindByKey(key), elem) << key;
  // The view heard of each element the restart took away.
  for (uint32_t key = kRecords / 5 + 1; key <= kRecords / 2; ++key) {
    EXPECT_EQ(std::count(recorder.events.begin(), recorder.events.end(),
                         "deleted " + std::to_string(key)),
              1)
        << key;
  }
}

TEST_F(ReplicationServerTest, TheApplicationClientSetsUpItsListsOnceAndKeepsThemAcrossAReconnect) {
  app_ = std::make_unique<TAppClient>(ConfigWith("UseCompression=1\n"));
  TAppClient& client = *app_;
  LogOn(client);
  ASSERT_TRUE(WaitFor([&] { return client.ActionView != nullptr; })) << server_->StderrText();
  EXPECT_TRUE(client.ListsInitialized);
  ASSERT_EQ(client.ClientLists.size(), 8u);
  for (TClientDList* list : client.ClientLists) {
    SCOPED_TRACE(list->ElemClass().ClassName);
    EXPECT_TRUE(list->Loaded);
  }
  ASSERT_EQ(client.DLSUserInfoDList()->Count(), 1);
  const TDListView* view = client.ActionView.get();
  const std::vector<TClientDList*> lists = client.ClientLists;
  std::vector<int> loaded(lists.size(), 0);
  std::vector<std::unique_ptr<TDListView>> views;
  for (size_t i = 0; i < lists.size(); ++i) {
    views.push_back(lists[i]->CreateView());
    views.back()->OnLoaded = [&loaded, i](TDListView*) { ++loaded[i]; };
  }

  const std::string port = std::to_string(server_->Port());
  EXPECT_EQ(server_->Stop(), 0);
  StartServer(port);
  // Logged on again, every list subscribed again and answered; nothing set up twice.
  ASSERT_TRUE(WaitFor([&] {
    return std::all_of(loaded.begin(), loaded.end(), [](int n) { return n == 1; });
  })) << server_->StderrText();
  EXPECT_EQ(client.ClientLists, lists);
  EXPECT_EQ(client.ActionView.get(), view);
}

}  // namespace
