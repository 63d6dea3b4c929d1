// The main window's start-up against the list server on a loopback port, over verified TLS: the
// disclaimer, the logon with its retry, the download, the caption, the rights and an expired
// password; and the frame's pieces that need no server: the command line, the status bar and the
// window-position store.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QMenuBar>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <memory>

#include "backoffice/deals/DealBlotterFm.h"
#include "backoffice/users/ChangePasswordFm.h"
#include "framework/client/Wait.h"
#include "framework/logging/ConfigParams.h"
#include "framework/protocol/PasswordDigest.h"
#include "framework/text/DateTime.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "tests/desktop/WaitWindowSupport.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/ListServerProcess.h"
#include "tests/testsupport/ScopedEnv.h"
#include "tests/testsupport/TestCa.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "tests/trader/MainWindowControls.h"
#include "tests/trader/TraderScreenHarness.h"
#include "trader/mainwindow/BrokerAppClientMainFm.h"
#include "trader/mainwindow/DisclaimerFm.h"
#include "trader/mainwindow/LogonFm.h"
#include "trader/traderwindow/TraderClientFm.h"

namespace {

// The logon and the user record both carry this id; it is also the key awaited in the server's log
// after a password change.
constexpr uint32_t kUserId = 1;

// ---- Command line ------------------------------------------------------------------------------

TEST(TraderCommandLine, ServerParameter) {
  // clang-format off
  const struct { const char* parameter; bool found; const char* host; const char* port; } rows[] = {
    {"/SERVER:Alpha.example:52000", true,  "Alpha.example", "52000"},
    {"/server:Alpha.example:52000", true,  "Alpha.example", "52000"},
    {"/Server:10.0.0.5:7",          true,  "10.0.0.5",      "7"},
    {"/SERVER:hostonly",            false, "",              ""},
    {"/SERVER::52000",              true,  "",              "52000"},
    {"/SERVER:h:",                  true,  "h",             ""},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.parameter);
    // Only the prefix is compared, without regard to case, so "/SERVER:hostonly" passes here
    // although it has no port to parse.
    EXPECT_TRUE(ParameterIs(row.parameter, "/SERVER:"));
    const std::optional<TServerParameter> server = ParseServerParameter(row.parameter);
    // Parsing only splits the text: "/SERVER::52000" gives an empty host and "/SERVER:h:" an empty
    // port, both with a result. Only the missing colon in "hostonly" gives none. Whether host and
    // port are usable is decided later, during start-up.
    ASSERT_EQ(server.has_value(), row.found);
    if (!server) continue;
    EXPECT_EQ(server->Host, row.host);
    EXPECT_EQ(server->Port, row.port);
  }
  // The host is read up to 99 characters after the prefix.
  const std::string longHost(120, 'h');
  // With 120 characters of host, the colon lies beyond the 99 that are read, so there is no
  // result.
  EXPECT_FALSE(ParseServerParameter("/SERVER:" + longHost + ":1"));
  EXPECT_FALSE(ParameterIs("/SERVE", "/SERVER:"));
}

// ---- Start-up ----------------------------------------------------------------------------------

struct TUserRights {
  std::string name = "tina";
  bool isBroker = false;
  bool admin = false;
  // A date counted in days, so Now() - 1 is this time yesterday. It matters only when StartServer
  // is also given a positive number of expiration days.
  TDateTime passwordExpiration = 0;
};

class TraderStartup : public TraderScreenTest {
 protected:
  // The data folder: the user, its broker record and the market's parameters.
  void StartServer(const TUserRights& rights, int passwordExpirationDays = 0) {
    const std::string folder = DataFolder();
    TDLSUserInfo login;
    login.DLSUserId = kUserId;
    login.UserName = rights.name;
    login.Password = PasswordDigest(kPassword);
    WriteListFile(folder, {&login});
    TUserInfo user;
    user.DLSUserId = kUserId;
    user.UserName = rights.name;
    user.IsBroker = rights.isBroker;
    user.CanPerformAdminFunctions = rights.admin;
    user.CanExecuteTrades = true;
    user.PasswordExpiration = rights.passwordExpiration;
    WriteListFile(folder, {&user});
    std::vector<std::unique_ptr<TSystemParameter>> parameters;
    const auto parameter = [&](const char* name, const char* value) {
      auto p = std::make_unique<TSystemParameter>();
      // Ids follow the order of the calls: the size before the push plus one, so 1 for the title
      // and 4 for the password expiration.
      p->ParameterId = static_cast<uint32_t>(parameters.size() + 1);
      p->Name = name;
      p->Value = value;
      parameters.push_back(std::move(p));
    };
    // The title and the "TRUE" below together make the caption "Northgate CDS Test".
    parameter("Application Title", "Northgate CDS");
    parameter("Test System", "TRUE");
    // State 1 is what the status bar's clock shows as "Open".
    parameter("Market State", "1");
    const std::string days = std::to_string(passwordExpirationDays);
    parameter("Password Expiration", days.c_str());
    WriteListFile(folder, parameters);
    TInstrumentGroup group;
    // The id that the /GENHTML test expects as the single entry of the queue.
    group.GroupId = 3;
    group.Description = "Northwind names";
    WriteListFile(folder, {&group});
    // The server starts last, when every list file it is to serve has been written.
    StartServerOnData();
  }
};

TEST_F(TraderStartup, ARefusedDisclaimerEndsTheProgramBeforeTheLogon) {
  StartServer({});
  // No logon handler is set, as the logon must not open after a refusal.
  WhenDialogOpens<TDisclaimerForm>([](TDisclaimerForm& disclaimer) {
    QTest::mouseClick(disclaimer.DisagreeBtn, Qt::LeftButton);
  });
  TTraderScreen& screen = RunStartup({ServerParameter()});
  EXPECT_EQ(screen.StartupResult, TTraderScreen::TStartup::Refused);
  EXPECT_TRUE(ProgramTerminating());
  EXPECT_FALSE(screen.isVisible());
  EXPECT_FALSE(screen.BC->IsConnected);
}

TEST_F(TraderStartup, AnAcceptedLogonDownloadsTitlesAndAppliesTheCommandLine) {
  StartServer({});
  // Made before the start-up so that it catches any message box; the count of 0 below shows that
  // none came up.
  TMessageBoxScript boxes;
  AgreeAndLogOn("tina", kPassword);
  // The options also test leniency: "/top:12x" is in lower case and has a trailing letter, yet
  // gives 12.
  TTraderScreen& screen = RunStartup({ServerParameter(), "/GENHTML", "/top:12x", "/LEFT:30"});
  const TMainWindowControls controls = MainWindow(screen);
  ASSERT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
  EXPECT_FALSE(ProgramTerminating());
  EXPECT_EQ(boxes.Count(), 0u);
  EXPECT_TRUE(screen.isVisible());
  EXPECT_TRUE(screen.BC->IsLoggedOn);
  EXPECT_TRUE(screen.BC->StatusWindowEnabled);
  // The logon alone is not enough: the start-up may count as run only when every list has been
  // downloaded.
  for (int i = 0; i < screen.BC->GetDListCount(false); ++i) {
    SCOPED_TRACE(TBrokerAppClientBase::BrokerDListName(i));
    EXPECT_TRUE(screen.BC->GetBrokerDList(i)->Loaded);
  }
  EXPECT_EQ(screen.windowTitle(), "Northgate CDS Test");
  EXPECT_EQ(controls.StatusPanel1->text(), "tina");
  EXPECT_EQ(controls.StatusPanel0->text(), "Connected");
  ASSERT_TRUE(screen.HtmlQueue.has_value());
  EXPECT_EQ(*screen.HtmlQueue, std::vector<uint32_t>{3});
  EXPECT_EQ(screen.y(), 12);
  EXPECT_EQ(screen.x(), 30);
  EXPECT_EQ(screen.LastError, "Window Position (Top/Left): 12/30");
  // The address given on the command line is the one the client keeps.
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(screen.BC->RegistryKey, false));
  EXPECT_EQ(registry.ReadString("PrimaryHostPort"), std::to_string(server_->Port()));
  EXPECT_EQ(registry.ReadString("LastLogonUser"), "tina");
  // The disclaimer is not asked again in this profile.
  EXPECT_TRUE(registry.KeyExists(screen.BC->RegistryKey + "\\DisclaimerShown"));

  // The status bar's clock shows once a heartbeat has answered.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen.BC->ServerTime > 0; }, 10000));
  // Called directly, so the test need not wait for the timer to fire.
  screen.Timer1Timer();
  EXPECT_TRUE(controls.StatusPanel2->text().startsWith("Open "));
  SaveScreenshot(screen, "TraderScreen");
}

TEST_F(TraderStartup, ARefusedLogonShowsTheReasonAndAllowsAnotherTry) {
  StartServer({});
  WhenDialogOpens<TDisclaimerForm>([](TDisclaimerForm& disclaimer) {
    // Set inside the disclaimer's handler and before the click on Agree, so it is ready when the
    // logon opens.
    WhenDialogOpens<TLogonForm>([](TLogonForm& logon) {
      logon.UserNameEdit->setText("tina");
      logon.PasswordEdit->setText("wrong");
      QTest::mouseClick(logon.LoginBtn, Qt::LeftButton);
      // The refusal comes back from the server, so the handler must keep the event loop turning
      // until the memo shows it.
      ASSERT_TRUE(QTest::qWaitFor(
          [&] { return logon.StatusMemo->toPlainText().contains("Logon Failure:"); }, 10000));
      // Only the end is compared, since the memo may hold earlier status lines.
      EXPECT_TRUE(logon.StatusMemo->toPlainText().endsWith(
          "Logon Failure:\nInvalid user name or password"));
      // The same dialog stays open for the second try, so its button must work again; a click on a
      // disabled button would do nothing.
      ASSERT_TRUE(logon.LoginBtn->isEnabled());
      logon.PasswordEdit->setText(kPassword);
      QTest::mouseClick(logon.LoginBtn, Qt::LeftButton);
    });
    QTest::mouseClick(disclaimer.AgreeBtn, Qt::LeftButton);
  });
  TTraderScreen& screen = RunStartup({ServerParameter()});
  EXPECT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
  EXPECT_TRUE(screen.BC->IsLoggedOn);
}

TEST_F(TraderStartup, ABadServerParameterIsRefusedAndNothingIsWritten) {
  // clang-format off
  const struct { const char* parameter; const char* text; } rows[] = {
    {"/SERVER:otherhost:70000", "The port in /SERVER:otherhost:70000 is not a number from 1 to 65535."},
    {"/SERVER::52000",          "The host in /SERVER::52000 is empty."},
  };
  // clang-format on
  StartServer({});
  // One server serves both rows, because neither start-up gets as far as logging on to it.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.parameter);
    // A refused start-up leaves the program marked as ending, and the next row must begin without
    // that mark.
    ResetProgramTermination();
    TMessageBoxScript boxes;
    WhenDialogOpens<TDisclaimerForm>([](TDisclaimerForm& disclaimer) {
      // The logon still opens after a bad parameter; rejecting it is what brings the start-up to
      // its end.
      WhenDialogOpens<TLogonForm>([](TLogonForm& logon) { logon.reject(); });
      QTest::mouseClick(disclaimer.AgreeBtn, Qt::LeftButton);
    });
    TTraderScreen& screen = RunStartup({row.parameter});
    EXPECT_EQ(screen.StartupResult, TTraderScreen::TStartup::Refused);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Shown()[0].Text, row.text);
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(screen.BC->RegistryKey, true));
    // The second row has a valid port but an empty host, and its 52000 must not be stored either:
    // a parameter is taken whole or not at all.
    EXPECT_NE(registry.ReadString("PrimaryHostName"), "otherhost");
    EXPECT_NE(registry.ReadString("PrimaryHostPort"), "70000");
    EXPECT_NE(registry.ReadString("PrimaryHostPort"), "52000");
    // The window goes first, so that nothing still uses the profile when its folder is removed.
    // The next row then gets a fresh profile, in which the disclaimer is asked again and its
    // handler has a dialog to answer.
    screen_.reset();
    QDir(home_.path() + "/config").removeRecursively();
  }
}

TEST_F(TraderStartup, AFailureBeforeTheLogonIsShownAndEndsTheProgram) {
  class TFailingScreen : public TTraderScreen {
   protected:
    std::unique_ptr<TBrokerAppClient> CreateClient() override {
      // Thrown before there is a client, so neither a server nor a dialog handler is needed.
      throw std::runtime_error("no client today");
    }
  };
  TMessageBoxScript boxes;
  // Built here and not by RunStartup, which would make a TTestTraderScreen with a working client.
  TFailingScreen screen;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return screen.StartupResult != TTraderScreen::TStartup::NotRun; }, kStartupTimeoutMs));
  EXPECT_EQ(screen.StartupResult, TTraderScreen::TStartup::Refused);
  EXPECT_TRUE(ProgramTerminating());
  ASSERT_EQ(boxes.Count(), 1u);
  // The box carries a general text; the exception's own words, "no client today", are not shown to
  // the user.
  EXPECT_EQ(boxes.Shown()[0].Text, "The program could not start. See the log for the reason.");
}

TEST_F(TraderStartup, RightsDecideTheEditMenuAndItsDataSubmenu) {
  // clang-format off
  const struct { const char* name; TUserRights rights; bool edit; bool data; } rows[] = {
    {"trader",                    {"tina",     false, false}, false, false},
    {"broker without admin",      {"tina",     true,  false}, false, false},
    {"broker administrator",      {"tina",     true,  true},  true,  false},
    {"the data menu's own user",  {"sysadmin", true,  true},  true,  true},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The old server ends before its data folder is rewritten. Otherwise it would still be running
    // when the new one starts, since assigning server_ builds the new process before it destroys
    // the old.
    server_.reset();
    StartServer(row.rights);
    AgreeAndLogOn(row.rights.name, kPassword);
    TTraderScreen& screen = RunStartup({ServerParameter()});
    ASSERT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
    // The Edit menu needs both rights: a broker without the admin right does not get it.
    EXPECT_EQ(screen.EditMenuShown(), row.edit);
    // The last two rows differ only in the name, so it is the name "sysadmin" that brings the Data
    // submenu, not a further right.
    EXPECT_EQ(screen.DataMenuShown(), row.data);
    screen_.reset();
    // A new profile each time, so the disclaimer comes again.
    QDir(home_.path() + "/config").removeRecursively();
  }
}

// File > Exit ends the program at once, whatever is open: a trader window (which only hides when
// closed by itself), the deal blotter, a dialog over it. The application's own loop runs, so a
// window that refused to close would keep it running; a watchdog ends it then, with code 1.
TEST_F(TraderStartup, OneExitEndsTheProgramWhateverWindowsAreOpen) {
  // clang-format off
  const struct { const char* name; bool traderWindow; bool blotter; bool dialog; } rows[] = {
    {"the main window alone",                     false, false, false},
    {"a trader window",                           true,  false, false},
    {"a trader window, the blotter and a dialog", true,  true,  true},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    server_.reset();
    StartServer({"tina", true, true});
    AgreeAndLogOn("tina", kPassword);
    TTraderScreen& screen = RunStartup({ServerParameter()});
    const TMainWindowControls controls = MainWindow(screen);
    ASSERT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
    // The topmost window so far, which becomes the parent of the dialog in the last row.
    QWidget* over = &screen;
    if (row.traderWindow) {
      TTraderClientForm& trader = screen.NewTraderClientFm();
      trader.show();
      over = &trader;
    }
    // The result is checked below, before the pointer is used.
    if (row.blotter) over = TDealBlotterForm::Create(&screen, 0);
    ASSERT_NE(over, nullptr);
    ASSERT_TRUE(over->isVisible());
    // Turns null by itself when the dialog is deleted, which lets the check after the loop see
    // that it is gone.
    QPointer<QDialog> dialog;
    if (row.dialog) {
      // The dialog's exec blocks, so it has to start from within the application's loop. The
      // lambda may hold references to locals, because that loop runs further down in the same
      // scope.
      QTimer::singleShot(0, [&] {
        dialog = new QDialog(over);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        // Queued before the dialog's exec, so Exit is triggered inside the dialog's own nested
        // loop, with the dialog still open.
        QTimer::singleShot(0, controls.Exit1, &QAction::trigger);
        dialog->exec();
      });
    } else {
      QTimer::singleShot(0, controls.Exit1, &QAction::trigger);
    }
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // The different code tells a forced end from a proper one: the check on exec expects 0.
    QObject::connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    watchdog.start(kStartupTimeoutMs);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(ProgramTerminating());
    // The list also holds windows that are merely hidden, so visibility is checked and not an
    // empty list.
    for (QWidget* window : QApplication::topLevelWidgets()) {
      EXPECT_FALSE(window->isVisible()) << window->metaObject()->className();
    }
    EXPECT_EQ(dialog, nullptr);
    // The next row starts another main window in the same process, so the end that Exit set must
    // be taken back first.
    UndoProgramTermination();
    screen_.reset();
    QDir(home_.path() + "/config").removeRecursively();
  }
}

// Without a password expiry the password never expires, however old the user's date.
TEST_F(TraderStartup, AnExpiredPasswordMustBeChangedOrTheProgramEnds) {
  // clang-format off
  const struct { const char* name; int days; bool change; bool asked; bool terminated; } rows[] = {
    {"changed",               30, true,  true,  false},
    {"not changed",           30, false, true,  true},
    {"expiry switched off",    0, false, false, false},
    {"expiry below zero",     -5, false, false, false},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    server_.reset();
    ResetProgramTermination();
    // The password ran out a day ago in every row, so only the number of days decides whether the
    // dialog comes: 30 asks, while 0 and -5 do not.
    StartServer({"tina", false, false, Now() - 1}, row.days);
    TMessageBoxScript boxes;
    AgreeAndLogOn("tina", kPassword);
    // Watched in every row, so a dialog that opens where it should not is closed, not waited on.
    auto asked = std::make_shared<bool>(false);
    WhenDialogOpens<TChangePasswordForm>(
        [asked, change = row.change](TChangePasswordForm& dialog) {
          *asked = true;
          if (!change) {
            // Cancelling leaves an expired password in place, and the program must end.
            QTest::mouseClick(dialog.CancelBtn, Qt::LeftButton);
            return;
          }
          dialog.OldPwdEdit->setText(kPassword);
          dialog.NewPwdEdit1->setText("lion55");
          dialog.NewPwdEdit2->setText("lion55");
          QTest::mouseClick(dialog.OKBtn, Qt::LeftButton);
        },
        kStartupTimeoutMs, row.asked);
    TTraderScreen& screen = RunStartup({ServerParameter()});
    EXPECT_EQ(*asked, row.asked);
    EXPECT_EQ(ProgramTerminating(), row.terminated);
    // Where the dialog is not due, the number of boxes is left unchecked.
    if (row.asked) {
      ASSERT_EQ(boxes.Count(), 1u);
      EXPECT_EQ(boxes.Shown()[0].Text, "Your password has expired.");
      EXPECT_EQ(CaptionOf(boxes.Shown()[0]), "Notice");
    }
    if (row.change) {
      // A logon after a reconnect sends the new password, and the server holds it too.
      EXPECT_EQ(screen.BC->Password, PasswordDigest("lion55"));
      // The update reaches the server after the dialog has closed, so the test waits for the log
      // line instead of looking once.
      EXPECT_TRUE(server_->WaitForLog("list 12000: key 1 updated"));
      const TUserInfo* user = screen.BC->LocalUserInfo();
      ASSERT_NE(user, nullptr);
      // The new date counts whole days from today's midnight, not from the moment of the change.
      // With 30 days, a change at day 46000.6 gives 46030. The day is read again here, so a run
      // across midnight would compare two different days.
      EXPECT_EQ(user->PasswordExpiration, std::floor(Now()) + row.days);
    } else {
      // Both the cancelled change and the rows without expiry keep the password used at the logon.
      EXPECT_EQ(screen.BC->Password, PasswordDigest(kPassword));
    }
    screen_.reset();
    QDir(home_.path() + "/config").removeRecursively();
  }
}

// ---- Frame -------------------------------------------------------------------------------------

TEST_F(TraderStartup, WindowPositionsAreStoredUnderTheClientsKey) {
  StartServer({});
  AgreeAndLogOn("tina", kPassword);
  TTraderScreen& screen = RunStartup({ServerParameter()});
  ASSERT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);

  QWidget sizeable;
  // The object name is the name under which a position is stored when the caller gives none, so
  // each window needs its own.
  sizeable.setObjectName("Sizeable");
  sizeable.setGeometry(40, 50, 300, 200);
  QWidget fixed;
  fixed.setObjectName("Fixed");
  fixed.setGeometry(10, 20, 100, 80);
  fixed.setFixedSize(100, 80);

  // Without a saved position nothing moves.
  screen.SetFormPos(sizeable);
  EXPECT_EQ(sizeable.geometry(), QRect(40, 50, 300, 200));

  screen.SaveFormPos(sizeable);
  // The second argument replaces the object name; it is how a form is stored under a title such as
  // "Deal Log".
  screen.SaveFormPos(sizeable, "Deal Log");
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(screen.BC->RegistryKey, false));
  // The order is top, left, height, width, while setGeometry takes left, top, width, height: (40,
  // 50, 300, 200) becomes "50,40,200,300". Mixing the two up would swap the sides on restoring.
  EXPECT_EQ(registry.ReadString("Sizeable"), "50,40,200,300");
  EXPECT_TRUE(registry.KeyExists(screen.BC->RegistryKey + "\\Deal Log"));

  // Moved away first, so that the check below can pass only if the stored position was applied.
  sizeable.setGeometry(0, 0, 10, 10);
  screen.SetFormPos(sizeable);
  EXPECT_EQ(sizeable.geometry(), QRect(40, 50, 300, 200));

  // A dialog that cannot be resized takes only the position.
  registry.WriteString("Fixed", "5,6,999,999");
  ASSERT_TRUE(registry.OpenKey(screen.BC->RegistryKey + "\\Fixed", true));
  registry.CloseKey();
  screen.SetFormPos(fixed);
  // "5,6,999,999" gives top 5 and left 6, thus x 6 and y 5; the 999s are dropped and the fixed 100
  // by 80 stays.
  EXPECT_EQ(fixed.geometry(), QRect(6, 5, 100, 80));

  // A value that is not exactly four integers is ignored.
  // clang-format off
  const char* const bad[] = {"1,2,3", "1,2,3,4,5", "1,2,x,4", "", "1,,3,4", "1,+-2,3,4"};
  // clang-format on
  for (const char* value : bad) {
    SCOPED_TRACE(value);
    // The key was closed above, so it is opened again before each write.
    ASSERT_TRUE(registry.OpenKey(screen.BC->RegistryKey, false));
    registry.WriteString("Sizeable", value);
    // None of the bad values could produce this geometry: reading the first numbers of "1,2,3,4,5"
    // would move the window to x 2, y 1. An unchanged window therefore means that the whole value
    // was ignored.
    sizeable.setGeometry(7, 8, 90, 60);
    screen.SetFormPos(sizeable);
    EXPECT_EQ(sizeable.geometry(), QRect(7, 8, 90, 60));
  }
}

TEST_F(TraderStartup, StatusBarFollowsTheConnection) {
  StartServer({});
  AgreeAndLogOn("tina", kPassword);
  TTraderScreen& screen = RunStartup({ServerParameter()});
  const TMainWindowControls controls = MainWindow(screen);
  ASSERT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
  // clang-format off
  const struct { TConnectionStatus status; const char* text; } rows[] = {
    {csConnectedStale, "Stale"},
    {csInit,           "Stale"},
    {csDisconnected,   "Disconnected"},
    {csConnected,      "Disconnected"},
    {csConnectedLive,  "Connected"},
  };
  // clang-format on
  for (const auto& row : rows) {
    // The handler is called directly with each status, while the real connection stays as it is.
    screen.ConnectionStatusChanged(screen.BC.get(), row.status);
    EXPECT_EQ(controls.StatusPanel0->text(), row.text);
  }
  // Before the first heartbeat answer the clock stays empty; a closed market says so.
  screen.BC->ServerTime = 0;
  // Called at once after the field is set, with no turn of the event loop between, so no heartbeat
  // answer can overwrite the 0.
  screen.Timer1Timer();
  EXPECT_TRUE(controls.StatusPanel2->text().isEmpty());
  screen.BC->ServerTime = EncodeDateTime({2026, 12, 7, 14, 30, 5, 0});
  // State 2 gives "Closed" where the 1 from the data folder gives "Open". The time is the server
  // time set above, 14:30:05, and the trailing spaces belong to the text.
  screen.BC->MarketState = 2;
  screen.Timer1Timer();
  EXPECT_EQ(controls.StatusPanel2->text(), "Closed 14:30:05     ");
}

}  // namespace
