#pragma once

// Starting the real main window against the list server on a loopback port, over verified TLS,
// for the trader tests: each test gets its own configuration, state and data folders, a test CA
// with a server certificate, and a main window whose client trusts that CA and retries fast.
// The test writes the server's data folder, starts the server, scripts the disclaimer and the
// logon, and runs the start-up to its end. GUI thread only.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "tests/testsupport/ListServerProcess.h"
#include "tests/testsupport/ScopedEnv.h"
#include "tests/testsupport/TestCa.h"
#include "trader/mainwindow/BrokerAppClientMainFm.h"

// The main window with its client made for the test's server.
// How long a screen test waits for the list server to answer.
inline constexpr int kServerWaitMs = 10000;
// The password of the users in the screen tests' data folders.
inline constexpr const char* kPassword = "tiger";

class TTestTraderScreen : public TTraderScreen {
 public:
  TTestTraderScreen(std::vector<std::string> parameters, std::string caFile)
      : TTraderScreen(std::move(parameters)), caFile_(std::move(caFile)) {}

 protected:
  std::unique_ptr<TBrokerAppClient> CreateClient() override;

 private:
  std::string caFile_;
};

class TraderScreenTest : public ::testing::Test {
 protected:
  static constexpr int kStartupTimeoutMs = 30000;

  void SetUp() override;
  void TearDown() override;

  // Starts the server over TLS on the data folder the test has written, or on folder, with the
  // extra arguments, on port (0: a free one).
  void StartServerOnData(const std::string& folder = {}, const std::vector<std::string>& extra = {},
                         uint16_t port = 0);
  std::string ServerParameter() const;
  // Makes the main window and lets its start-up run to its end.
  TTraderScreen& RunStartup(std::vector<std::string> parameters);

  // Agrees to the disclaimer, then logs on with password.
  static void AgreeAndLogOn(const std::string& user, const std::string& password);
  static void LogOnWhenAsked(const std::string& user, const std::string& password);

  std::string DataFolder() const { return data_.path().toStdString(); }
  // Writes a trader into the data folder: his logon, his user record (may trade, of accountId)
  // and that account (ShortName "A" + id).
  void WriteTrader(uint32_t userId, const std::string& name, const std::string& password,
                   uint32_t accountId) const;

  QTemporaryDir home_;
  QTemporaryDir data_;
  TScopedEnv env_;
  TTestCa ca_;
  TTestCert cert_;
  std::unique_ptr<TListServerProcess> server_;
  std::unique_ptr<TTestTraderScreen> screen_;
};
