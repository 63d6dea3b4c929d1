// The Data menu's local snapshots against the list server: Save Locally at a fixed time, Load From
// Local sending back a changed record, Sync To Database with an SQLite file.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "backoffice/links/ExcelLinkFm.h"
#include "broker/LocalSnapshots.h"
#include "framework/protocol/PasswordDigest.h"
#include "platform/MessageBox.h"
#include "platform/Paths.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/testsupport/FakeClock.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/LoopbackSession.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/trader/MainWindowControls.h"
#include "tests/trader/TraderScreenHarness.h"

namespace {

namespace fs = std::filesystem;

const char* const kRootPassword = "root1";

class DataMenu : public TraderScreenTest {
 protected:
  // The broker's administrator "sysadmin", who sees the Data menu, and one order of key 123.
  TTraderScreen& Start() {
    const std::string folder = DataFolder();
    TDLSUserInfo login;
    login.DLSUserId = 1;
    login.UserName = "sysadmin";
    login.Password = PasswordDigest(kRootPassword);
    WriteListFile(folder, {&login});
    auto user = UserRecord(1, true, true, 7);
    user->UserName = "sysadmin";
    user->CanPerformAdminFunctions = true;
    WriteListFile(folder, {user.get()});
    auto order = LiveOrder(123, 11, true, 7);
    WriteListFile(folder, {order.get()});
    StartServerOnData();
    AgreeAndLogOn("sysadmin", kRootPassword);
    TTraderScreen& screen = RunStartup({ServerParameter()});
    EXPECT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
    EXPECT_TRUE(screen.DataMenuShown());
    return screen;
  }

  // Picks path in the next file dialog as a user does, typed into its name box, or cancels it when
  // path is empty. Typed, not given to selectFile(): the dialog leaves the box as it is while the
  // box has the focus, which it has once the dialog is active, and its accept() then finds no
  // choice and keeps the dialog open.
  static void PickWhenAsked(const std::string& path) {
    WhenDialogOpens<QFileDialog>([path](QFileDialog& dialog) {
      if (path.empty()) {
        dialog.reject();
        return;
      }
      auto* name = dialog.findChild<QLineEdit*>("fileNameEdit");
      ASSERT_NE(name, nullptr);
      name->setFocus();
      name->setText(QString::fromStdString(path));
      // The file dialog's own accept, which checks the choice, through QDialog's public one.
      static_cast<QDialog&>(dialog).accept();
    });
  }
};

TEST_F(DataMenu, SaveLocallyKeepsEachRecordAndLoadFromLocalSendsBackAChange) {
  TTraderScreen& screen = Start();
  const TMainWindowControls controls = MainWindow(screen);
  // An earlier run's snapshots folder left open to everyone is closed by the next save.
  const fs::path snapshots = ::DataFolder() / "DLists";
  fs::create_directories(snapshots);
  fs::permissions(snapshots, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec);
  fs::path root;
  {
    TFakeClock clock(EncodeDateTime({2026, 3, 4, 5, 6, 7, 89}));
    controls.SaveLocally1->trigger();
    root = screen.BC->LocalRoot;
  }
  EXPECT_TRUE(controls.SaveLocally1->isChecked());
  EXPECT_EQ(root, ::DataFolder() / "DLists" / "260304050607089");
  const fs::path file = root / "TOrder" / "00000123";
  ASSERT_TRUE(fs::exists(file));
  for (const fs::path& folder : {snapshots, root, root / "TOrder"}) {
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
  }
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  // Nothing is loaded while saving. The watch is ended before the next one is set: left to its
  // own time-out it could still be polling when the next picker opens, and reject that one.
  bool asked = false;
  QPointer<QTimer> noPicker = WhenDialogOpens<QFileDialog>(
      [&asked](QFileDialog& dialog) {
        asked = true;
        dialog.reject();
      },
      10000, false);
  controls.LoadFromLocal1->trigger();
  EXPECT_TRUE(HoldsFor([&] { return !asked; }));
  delete noPicker.data();

  controls.SaveLocally1->trigger();
  EXPECT_FALSE(controls.SaveLocally1->isChecked());
  EXPECT_FALSE(screen.BC->SaveLocally);
  // The snapshot's order changed on disk goes back to the server as one update.
  auto changed = LiveOrder(123, 11, true, 7);
  changed->OrderPrice = "101.25";
  WriteSnapshotFile(file, *changed);
  PickWhenAsked(root.string());
  controls.LoadFromLocal1->trigger();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const TOrder* order = screen.BC->GetOrderDList()->FindElem(123);
        return order != nullptr && order->OrderPrice == "101.25";
      },
      10000));
}

TEST_F(DataMenu, ExcelLinkOpensTheOneWindowOfTheProcess) {
  TTraderScreen& screen = Start();
  const TMainWindowControls controls = MainWindow(screen);
  EXPECT_TRUE(controls.E1->isVisible());
  controls.E1->trigger();
  TExcelLink* link = TExcelLink::Instance();
  ASSERT_NE(link, nullptr);
  EXPECT_TRUE(link->isVisible());
  link->close();
  controls.E1->trigger();
  EXPECT_EQ(TExcelLink::Instance(), link);
  EXPECT_TRUE(link->isVisible());
  EXPECT_EQ(link->parentWidget(), &screen);
}

TEST_F(DataMenu, SaveLocallyWithoutItsFolderGoesOffAgain) {
  TTraderScreen& screen = Start();
  const TMainWindowControls controls = MainWindow(screen);
  // The data folder's place is taken by a file: no folder can be made there.
  const fs::path blocked = ::DataFolder();
  fs::create_directories(blocked.parent_path());
  fs::remove_all(blocked);
  { std::ofstream(blocked.string()) << "not a folder"; }
  controls.SaveLocally1->trigger();
  EXPECT_FALSE(screen.BC->SaveLocally);
  EXPECT_FALSE(controls.SaveLocally1->isChecked());
  EXPECT_EQ(screen.LastError.rfind("Exception in SaveLocally1Click Cannot create folder", 0), 0u)
      << screen.LastError;
}

TEST_F(DataMenu, SyncToDatabaseOpensAnSQLiteFileAndCancelledGoesOff) {
  TTraderScreen& screen = Start();
  const TMainWindowControls controls = MainWindow(screen);
  const std::string database = (fs::path(DataFolder()) / "snapshots.db").string();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(database.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "create table t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);

  PickWhenAsked(database);
  controls.SyncToDatabase1->trigger();
  EXPECT_TRUE(controls.SyncToDatabase1->isChecked());
  ASSERT_NE(screen.BC->Database, nullptr);
  EXPECT_EQ(screen.BC->Database->File(), database);

  controls.SyncToDatabase1->trigger();
  EXPECT_FALSE(screen.BC->SyncToDatabase);
  EXPECT_EQ(screen.BC->Database, nullptr);

  // Cancelled, nothing is open and the entry is off again; the next click asks again.
  PickWhenAsked("");
  controls.SyncToDatabase1->trigger();
  EXPECT_FALSE(screen.BC->SyncToDatabase);
  EXPECT_FALSE(controls.SyncToDatabase1->isChecked());
  EXPECT_EQ(screen.BC->Database, nullptr);
  PickWhenAsked(database);
  controls.SyncToDatabase1->trigger();
  EXPECT_TRUE(controls.SyncToDatabase1->isChecked());
  ASSERT_NE(screen.BC->Database, nullptr);
  EXPECT_EQ(screen.BC->Database->File(), database);
}

TEST_F(DataMenu, SyncToDatabaseOnAFileThatIsNoDatabaseSaysSoAndGoesOff) {
  TTraderScreen& screen = Start();
  const TMainWindowControls controls = MainWindow(screen);
  const std::string text = (fs::path(DataFolder()) / "notes.db").string();
  { std::ofstream(text) << "plain text, no database\n"; }
  TMessageBoxScript boxes;
  PickWhenAsked(text);
  controls.SyncToDatabase1->trigger();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(boxes.Shown()[0].Kind, TMessageBoxKind::Error);
  EXPECT_NE(boxes.Shown()[0].Text.find("Not an SQLite database"), std::string::npos)
      << boxes.Shown()[0].Text;
  EXPECT_FALSE(screen.BC->SyncToDatabase);
  EXPECT_FALSE(controls.SyncToDatabase1->isChecked());
  EXPECT_EQ(screen.BC->Database, nullptr);
}

}  // namespace
