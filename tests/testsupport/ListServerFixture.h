#pragma once

// A fixture for clients against the list server on a loopback port: a data folder in which the
// user alice (password "secret") may log on, the server started on it, clients logged on as alice
// and lists downloaded. TearDown stops the server first and waits for each client's connection to
// end, so no socket is destroyed while its reader still takes in the server's bytes.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "framework/client/ClientDList.h"
#include "framework/client/DListClient.h"
#include "framework/protocol/PasswordDigest.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/ListServerProcess.h"
#include "tests/testsupport/LoopbackSession.h"

class TListServerFixture : public ::testing::Test {
 protected:
  void SetUp() override { WriteLogons(Folder(), {{1, "alice", "secret"}}); }
  void TearDown() override {
    // Exit code 0: the server ended cleanly, with no sanitizer report.
    if (server_) {
      EXPECT_EQ(server_->Stop(), 0) << server_->StderrText();
    }
    for (TDListClient* client : clients_) {
      client->AutoReconnect = false;
      client->SessionTimer().stop();
      EXPECT_TRUE(WaitFor([&] { return !client->IsConnected; }));
    }
  }

  std::string Folder() const { return dir_.path().toStdString(); }
  void StartServer(const std::string& port, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--data", Folder(), "--port", port};
    args.insert(args.end(), extra.begin(), extra.end());
    server_ = std::make_unique<TListServerProcess>(args);
  }
  // Connects client, logs on as alice and waits for the session. The client must outlive
  // TearDown, which waits for its connection to end.
  void LogOn(TDListClient& client) {
    clients_.push_back(&client);
    PointAt(client, server_->Port());
    client.DomainName = "US Treasuries";
    client.UserName = "alice";
    client.Password = PasswordDigest("secret");
    client.AutoReconnect = true;
    client.Connect();
    ASSERT_TRUE(WaitFor([&] { return client.IsLoggedOn; })) << server_->StderrText();
  }
  // Subscribes list and waits for its download.
  void Load(TClientDList& list) {
    ASSERT_TRUE(list.SubscribeIfNeeded());
    ASSERT_TRUE(WaitFor([&] { return list.Loaded; })) << server_->StderrText();
  }

  QTemporaryDir dir_;
  std::unique_ptr<TListServerProcess> server_;
  // Those that logged on, for TearDown.
  std::vector<TDListClient*> clients_;
};
