#pragma once

// A test of the listserver program through TDLSPeer connections: a data folder in which alice
// (user 11, password "secret") and bob (12, "hunter2") may log on, the program started on it and
// peers logged on to it. The server ends with the test.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/listserver/DLSPeer.h"
#include "tests/listserver/TestPeer.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/ListServerProcess.h"

class TPeerServerTest : public ::testing::Test {
 protected:
  TPeerServerTest() {
    WriteLogons(data_.Path(), {{11, "alice", "secret"}, {12, "bob", "hunter2"}});
  }

  // Starts the server on the folder as it stands, more arguments after.
  void Start(const std::vector<std::string>& more) {
    server_ = StartListServer(data_.Path(), more);
  }
  std::unique_ptr<TDLSPeer> LoggedOn(const std::string& name, const std::string& password) const {
    return LoggedOnPeer(server_->Port(), name, password);
  }

  TTempFolder data_;
  std::unique_ptr<TListServerProcess> server_;
};
