// The list download under its window, end to end against the list server on a loopback port:
// a logged-on client downloads four lists one after another; while the second list's
// subscription is unanswered the server drops every client; the client reconnects, logs on
// again, subscribes its lists again, and the download ends with every list equal to the
// server's files (as the user may read them: other users' password digests travel as 0). The
// session timer ticks every 10 ms and the reconnect waits 10 ms, so the whole run takes well
// under a second; every wait is bounded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop/ConnectionStatusFm.h"
#include "desktop/WaitForDListFm.h"
#include "framework/client/Wait.h"
#include "framework/protocol/PasswordDigest.h"
#include "tests/desktop/WaitWindowSupport.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/ListServerProcess.h"
#include "tests/testsupport/LoopbackSession.h"
#include "tests/testsupport/TestDListClient.h"

namespace {

using namespace std::chrono_literals;

// The download has no time-out of its own; past this the test ends it as failed.
constexpr int kDownloadLimitMs = 20000;

template <class T>
std::vector<std::unique_ptr<T>> Records(int count, const std::function<void(T&, int)>& fill) {
  std::vector<std::unique_ptr<T>> records;
  for (int i = 1; i <= count; ++i) {
    records.push_back(std::make_unique<T>());
    fill(*records.back(), i);
  }
  return records;
}

// Whether list holds exactly records, compared member by member.
template <class T>
::testing::AssertionResult Holds(TClientDList& list,
                                 const std::vector<std::unique_ptr<T>>& records) {
  if (list.Count() != static_cast<int>(records.size())) {
    return ::testing::AssertionFailure()
           << list.Count() << " elements, the server holds " << records.size();
  }
  for (const auto& record : records) {
    const uint32_t key = record->GetPrimaryKeyValue();
    const TSerializable* elem = list.FindByKey(key);
    if (elem == nullptr) return ::testing::AssertionFailure() << "key " << key << " missing";
    if (!elem->IsEqual(*record))
      return ::testing::AssertionFailure() << "key " << key << " differs";
  }
  return ::testing::AssertionSuccess();
}

class DownloadOverListServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    users_ = Records<TDLSUserInfo>(3, [](TDLSUserInfo& u, int i) {
      u.DLSUserId = i;
      u.UserName = "user" + std::to_string(i);
      u.Password = PasswordDigest("secret" + std::to_string(i));
      u.Domains = "US Treasuries";
    });
    domains_ = Records<TDLSDomain>(2, [](TDLSDomain& d, int i) {
      d.DomainId = i;
      d.DomainName = "Domain " + std::to_string(i);
      d.PrimaryNetworkAddress = "127.0.0.1";
      d.PrimaryLocalPort = 9000 + i;
      d.CurrentDomainVersion = 3;
    });
    catalogue_ = Records<TDLSList>(4, [](TDLSList& l, int i) {
      l.DLSListId = 10 * i;
      l.DomainId = 1;
      l.Persistent = i % 2 == 0;
      l.LocalListId = 12027;
      l.LocalClassName = "TRecord" + std::to_string(i);
      l.LocalClassId = 20000 + i;
      l.HighestPrimaryKey = 100 * i;
    });
    parameters_ = Records<TDLSSystemParameter>(2, [](TDLSSystemParameter& p, int i) {
      p.ParameterId = 100 + i;
      p.IsNumber = true;
      p.Name = "Spare " + std::to_string(i);
      p.Value = std::to_string(7 * i);
    });
    const std::string folder = dir_.path().toStdString();
    WriteListFile(folder, users_);
    WriteListFile(folder, domains_);
    WriteListFile(folder, catalogue_);
    WriteListFile(folder, parameters_);
    server_ = StartListServer(folder);

    TConnectionStatusForm::SlideInIntervalMs = 1;
    TConnectionStatusForm::SlideOutIntervalMs = 1;
    TConnectionStatusForm::LiveDelayMs = 5;
    status_.OnBeep = [] {};
    SetConnectionStatusForm(&status_);

    PointAt(client_, server_->Port());
    client_.DomainName = "US Treasuries";
    client_.MonotonicClock = [] { return std::chrono::steady_clock::now(); };
    client_.SetSessionTimerInterval(10);
    client_.SessionTimer().start();
    client_.OnConnectionStatus = [this](TClient*, TConnectionStatus s) {
      statuses_.push_back(s);
      // The status window is told of each change after this, so it still shows the one before.
      if (status_.Showing && status_.isVisible()) statusShown_ = true;
    };
  }
  void TearDown() override {
    // The server goes first and the client sees its connection end, so the socket is not
    // destroyed while its reader is still taking in the server's bytes.
    client_.AutoReconnect = false;
    client_.SessionTimer().stop();
    if (server_) {
      server_->Stop();
      EXPECT_TRUE(WaitFor([&] { return !client_.IsConnected; }));
    }
    SetConnectionStatusForm(nullptr);
    TConnectionStatusForm::SlideInIntervalMs = 20;
    TConnectionStatusForm::SlideOutIntervalMs = 10;
    TConnectionStatusForm::LiveDelayMs = 2000;
    if (ProgramTerminating()) UndoProgramTermination();
  }

  QTemporaryDir dir_;
  std::vector<std::unique_ptr<TDLSUserInfo>> users_;
  std::vector<std::unique_ptr<TDLSDomain>> domains_;
  std::vector<std::unique_ptr<TDLSList>> catalogue_;
  std::vector<std::unique_ptr<TDLSSystemParameter>> parameters_;
  std::unique_ptr<TListServerProcess> server_;
  TConnectionStatusForm status_;
  TTestClient client_;
  std::vector<TConnectionStatus> statuses_;
  // The status window was seen in, showing a connection that was not live.
  bool statusShown_ = false;
};

TEST_F(DownloadOverListServerTest, ADownloadCutByTheServerDroppingItsClientsCompletes) {
  client_.AutoReconnect = true;
  client_.UserName = "user2";
  client_.Password = PasswordDigest("secret2");
  client_.Connect();
  ASSERT_TRUE(WaitFor([&] {
    return client_.IsLoggedOn && client_.ConnectionStatus == csConnectedLive;
  })) << server_->StderrText();
  // From here on the status window follows the connection, as after the program's logon.
  client_.StatusWindowEnabled = true;

  TClientDList users(TDLSUserInfo::StaticClass(), &client_);
  TClientDList domains(TDLSDomain::StaticClass(), &client_);
  TClientDList catalogue(TDLSList::StaticClass(), &client_);
  TClientDList parameters(TDLSSystemParameter::StaticClass(), &client_);

  // Once the first list is in, the server stops answering, so the second list's subscription
  // is read and dropped; then it answers again and drops every client.
  enum class TStep { kDownloading, kMuted, kUnmuting, kDropped } step = TStep::kDownloading;
  auto firstLoaded = users.CreateView();
  firstLoaded->OnLoaded = [&](TDListView*) {
    if (step != TStep::kDownloading) return;
    server_->Signal(SIGUSR1);
    step = TStep::kMuted;
  };
  std::string captionWhenDropped;
  QTimer driver;
  QObject::connect(&driver, &QTimer::timeout, [&] {
    const std::string log = server_->StderrText();
    if (step == TStep::kMuted &&
        log.find("TDLSMsgDListSubscription dropped: muted") != std::string::npos) {
      server_->Signal(SIGUSR1);
      step = TStep::kUnmuting;
    } else if (step == TStep::kUnmuting && log.find("listserver: unmuted") != std::string::npos) {
      if (const TWaitForDListForm* form = RunningForm(); form != nullptr) {
        captionWhenDropped = form->Panel1->text().toStdString();
      }
      server_->Signal(SIGUSR2);
      step = TStep::kDropped;
    }
  });
  driver.start(5);
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [] { TerminateProgram(); });
  watchdog.start(kDownloadLimitMs);
  const size_t statusesBefore = statuses_.size();

  std::vector<std::pair<std::string, TClientDList*>> entries{
      {"", &users}, {"", &domains}, {"", &catalogue}, {"", &parameters}};
  const bool downloaded = WaitForDLists(entries);
  driver.stop();
  watchdog.stop();

  ASSERT_FALSE(ProgramTerminating()) << "the download did not end\n" << server_->StderrText();
  EXPECT_TRUE(downloaded);
  EXPECT_TRUE(entries.empty());
  ASSERT_EQ(step, TStep::kDropped) << server_->StderrText();
  EXPECT_EQ(captionWhenDropped, "Downloading DLSDomain...");
  EXPECT_TRUE(statusShown_);
  // The connection went down within the download and came back: logged on again (the list
  // answers may come before the heartbeat answer that makes it live).
  const std::vector<TConnectionStatus> during(statuses_.begin() + statusesBefore, statuses_.end());
  EXPECT_NE(std::find(during.begin(), during.end(), csInit), during.end());
  EXPECT_TRUE(client_.IsLoggedOn);
  EXPECT_TRUE(WaitFor([&] { return client_.ConnectionStatus == csConnectedLive; }));
  EXPECT_EQ(client_.Count(kMsgLogon), 2u);
  // The list that was cut off was subscribed again and loaded from the second answer.
  const std::vector<uint16_t> subscribed = client_.SubscribedListIds();
  EXPECT_GE(std::count(subscribed.begin(), subscribed.end(), TDLSDomain::StaticClass().ClassId), 2);

  for (TClientDList* list : {&users, &domains, &catalogue, &parameters}) {
    SCOPED_TRACE(list->ElemClass().ClassName);
    EXPECT_TRUE(list->Loaded);
  }
  // The users as user2 reads them: another user's password digest travels as 0.
  std::vector<std::unique_ptr<TDLSUserInfo>> usersRead;
  for (const auto& user : users_) {
    usersRead.emplace_back(static_cast<TDLSUserInfo*>(user->Clone().release()));
    if (user->DLSUserId != 2) usersRead.back()->Password = 0;
  }
  EXPECT_TRUE(Holds(users, usersRead));
  EXPECT_TRUE(Holds(domains, domains_));
  EXPECT_TRUE(Holds(catalogue, catalogue_));
  EXPECT_TRUE(Holds(parameters, parameters_));
}

}  // namespace
