#pragma once

// What the administration window tests share. TLocalAdmin: a broker client with no server whose
// lists the test fills, every request it sends decoded back (list, key, record), registered as the
// main window's services. TServedAdmin: the same client logged on to a list server process over
// loopback on a data folder the test wrote first, with every broker list downloaded; requests
// reach the server, whose log tells what it did with them. GUI thread only.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "desktop/MainServices.h"
#include "tests/broker/BrokerEndToEnd.h"
#include "tests/broker/SentChanges.h"
#include "tests/desktop/TestMainServices.h"
#include "tests/testsupport/ListDataFolder.h"

class TLocalAdmin : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainServices(&services_);
    client_.DLSUserId = 1;
    client_.IsLoggedOn = true;
  }
  void TearDown() override { SetMainServices(nullptr); }

  std::vector<TSentChange> Changes() const { return SentChanges(client_); }

  TTestBrokerClient client_;
  TTestMainServices services_{&client_};
};

class TServedAdmin : public ::testing::Test {
 protected:
  static constexpr uint32_t kAdminId = 1;

  void TearDown() override {
    if (server_) {
      Stop(*server_, {&client_});
    }
    SetMainServices(nullptr);
  }

  std::vector<TSentChange> Changes() const { return SentChanges(client_); }
  std::string Folder() const { return dir_.path().toStdString(); }
  // The administrator's logon and user record; the test writes the rest of the folder.
  void WriteAdmin(const std::vector<const TDLSUserInfo*>& others = {}) const {
    TDLSUserInfo admin;
    admin.DLSUserId = kAdminId;
    admin.UserName = "admin";
    admin.Password = PasswordDigest("admin1");
    std::vector<const TSerializable*> users{&admin};
    users.insert(users.end(), others.begin(), others.end());
    WriteListFile(Folder(), TDLSUserInfo::StaticClass(), users);
  }
  // Starts the server on the folder and logs the client on as the administrator.
  ::testing::AssertionResult StartAndLogOn() {
    server_ = StartListServer(Folder());
    Prepare(client_, *server_, "admin", "admin1");
    SetMainServices(&services_);
    return LogOnAndDownload(client_, *server_);
  }
  // The server's log line of a change of a record of class classId in the client's domain:
  // "<list>: key <key> <what>".
  std::string ChangeLine(uint32_t classId, uint32_t key, const std::string& what) const {
    return "list 12027 domain " + std::to_string(client_.DomainId) + " class " +
           std::to_string(classId) + ": key " + std::to_string(key) + " " + what;
  }

  QTemporaryDir dir_;
  TTestBrokerClient client_;
  TTestMainServices services_{&client_};
  std::unique_ptr<TListServerProcess> server_;
};
