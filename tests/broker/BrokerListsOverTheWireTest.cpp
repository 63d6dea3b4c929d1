// Broker lists replicated from the list server: a getter used before logon takes the session's
// domain, the download unwraps each list's own records, and nothing of another list leaks in.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "broker/BrokerAppClientBase.h"
#include "framework/client/DListWait.h"
#include "framework/client/Wait.h"
#include "framework/protocol/PasswordDigest.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/ListServerProcess.h"

namespace {

using namespace std::chrono_literals;

// Gives the order acknowledgement handler an empty body: the test below sends no orders, so none
// of its checks depends on one.
class TWireBrokerClient : public TBrokerAppClientBase {
 public:
  void OnBMsgNewOrderAck(uint32_t, TBMsgNewOrderAck&) override {}
};

class BrokerListsOverTheWire : public ::testing::Test {
 protected:
  // The folder is filled before the server is started on it, and the client can be pointed at a
  // port only once the process exists. Order 5 names security 12, so the two lists hold related
  // but distinct records.
  void SetUp() override {
    const std::string folder = dir_.path().toStdString();
    WriteLogons(folder, {{1, "trader", "pw"}});
    std::vector<std::unique_ptr<TSecurityDefinition>> securities;
    for (uint32_t id : {11u, 12u, 13u}) {
      securities.push_back(std::make_unique<TSecurityDefinition>());
      securities.back()->SecurityId = id;
      securities.back()->Description = "CDS " + std::to_string(id);
    }
    WriteListFile(folder, securities);
    TOrder order;
    order.OrderId = 5;
    order.SecurityId = 12;
    WriteListFile(folder, {&order});
    // Domain 4 differs from the 0 a list has before logon, so the test can see the change.
    server_ = StartListServer(folder, {"--domain", "4"});
    client_.PrimaryHostName = "127.0.0.1";
    client_.PrimaryHostPort = server_->Port();
    client_.PrimaryConnectionMethod = 0;
    client_.UserName = "trader";
    client_.Password = PasswordDigest("pw");
  }
  void TearDown() override {
    if (!server_) return;  // it did not start
    server_->Stop();
    // The server goes first and the client is given time to notice, so that client_ is not
    // destroyed with its connection still open.
    WaitUntil([&] { return !client_.IsConnected; }, 10000ms);
  }

  // Members are destroyed in reverse order: the client, then the server process, then the folder
  // it was started on.
  QTemporaryDir dir_;
  std::unique_ptr<TListServerProcess> server_;
  TWireBrokerClient client_;
};

TEST_F(BrokerListsOverTheWire, AnEarlyGetterTakesTheDomainAndEachListGetsItsOwnRecords) {
  // Fetched before Connect on purpose; the same pointer is used after logon, so the list itself
  // must take the new domain.
  TSecurityDefinitionClientDList* securities = client_.GetSecurityDefinitionDList();
  ASSERT_EQ(securities->DomainId, 0u);
  client_.Connect();
  ASSERT_EQ(WaitUntil([&] { return client_.IsLoggedOn && client_.ListsInitialized; }, 20000ms),
            TWaitResult::kDone)
      << server_->StderrText();
  EXPECT_EQ(securities->DomainId, 4u);

  std::vector<std::pair<std::string, TClientDList*>> lists = {
      {"", securities}, {"", client_.GetOrderDList()}, {"", client_.GetFlashDList()}};
  ASSERT_TRUE(WaitForDLists(lists)) << server_->StderrText();
  ASSERT_EQ(securities->Count(), 3);
  EXPECT_EQ(securities->FindElem(12)->Description, "CDS 12");
  ASSERT_EQ(client_.GetOrderDList()->Count(), 1);
  EXPECT_EQ(client_.GetOrderDList()->Item(0)->SecurityId, 12u);
  // The folder has no flash file. Loaded tells a finished, empty download from one that never
  // came, which Count alone could not.
  EXPECT_TRUE(client_.GetFlashDList()->Loaded);
  EXPECT_EQ(client_.GetFlashDList()->Count(), 0);
}

}  // namespace
