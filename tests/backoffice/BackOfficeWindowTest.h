#pragma once

// The fixture the back office's window tests start from: a test client logged on as user 5 with
// every broker list loaded (as after the start-up's download), registered as the main window's
// client, and a link-service folder of the test's own. GUI thread only.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "desktop/MainServices.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/desktop/TestMainServices.h"
#include "tests/testsupport/ScopedEnv.h"

class BackOfficeWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.Set("XDG_RUNTIME_DIR", runtime_.path().toStdString());
    SetMainServices(&services_);
    c_.LogOn();
    for (int i = 0; i < kBrokerDListCount; ++i) c_.GetBrokerDList(i)->SetLoaded(1);
  }
  void TearDown() override { SetMainServices(nullptr); }

  QTemporaryDir runtime_;
  TScopedEnv env_;
  TTestBrokerClient c_;
  TTestMainServices services_{&c_};
};
