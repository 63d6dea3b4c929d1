// The user's screen: the main window's menus, a new market window, saving the layout to the
// server and getting it back at the next start-up (with "/SETTINGS:" lending another user's), and
// the About box. Against the list server on a loopback port, over verified TLS.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <climits>
#include <csignal>
#include <memory>
#include <set>

#include "framework/protocol/PasswordDigest.h"
#include "framework/text/DateTime.h"
#include "platform/MessageBox.h"
#include "tests/testsupport/Folders.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "tests/trader/MainWindowControls.h"
#include "tests/trader/TraderScreenHarness.h"
#include "trader/mainwindow/AboutFm.h"
#include "trader/mainwindow/BrokerAppClientMainFm.h"
#include "trader/traderwindow/TraderClientFm.h"

namespace {

// ---- Pure parts --------------------------------------------------------------------------------

TEST(ScreenSettingsCommandLine, SettingsTextJoinsTheRestOfTheCommandLine) {
  using TTexts = std::vector<std::string>;
  // clang-format off
  const struct { const char* name; TTexts parameters; TTexts texts; } rows[] = {
    {"none",            {"/SERVER:h:1", "/LOG"},              {}},
    {"two words",       {"/SERVER:h:1", "/settings:Jo", "Smith"}, {"/SETTINGS:JO SMITH"}},
    {"prefix alone",    {"/SETTINGS:", " Ann "},              {"/SETTINGS:  ANN"}},
    {"two parameters",  {"/Settings:a", "b", "/SETTINGS:c"},  {"/SETTINGS:A B /SETTINGS:C", "/SETTINGS:C"}},
    {"prefix cut",      {"/SETTINGS", "x"},                   {}},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // One text comes back for each parameter that begins with the prefix in any letter case,
    // holding everything from there to the end. So "/Settings:a", "b", "/SETTINGS:c" gives two
    // texts, the first containing the second. In "prefix alone" the joining blank and the
    // parameter's own leading blank both stay, which makes two, while the trailing blank goes.
    EXPECT_EQ(SettingsTexts(row.parameters), row.texts);
  }
}

// The result is an index into the user list, or no value. The search covers the whole text with
// its prefix, so "tings" at index 1 is found inside "/SETTINGS:" and beats "jo smith" at index 2,
// although the second name is the one typed. Names are compared without outer blanks and
// regardless of case: "x " matches the final X, whereas names that are blank throughout are passed
// over.
TEST(ScreenSettingsCommandLine, TheFirstUserWhoseNameOccursWins) {
  using TNames = std::vector<std::string>;
  // clang-format off
  const struct { const char* name; const char* text; TNames users; std::optional<size_t> found; } rows[] = {
    {"two-word name",          "/SETTINGS: JO SMITH", {"tina", "Jo Smith"},        1},
    {"inside the prefix",      "/SETTINGS:JO SMITH",  {"tina", "tings", "jo smith"}, 1},
    {"list order decides",     "/SETTINGS:JO SMITH",  {"jo smith", "tings"},      0},
    {"blank names never match", "/SETTINGS:X",        {"", "  ", "x "},          2},
    {"no match",               "/SETTINGS:NOBODY",    {"tina", "jo"},            std::nullopt},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(FirstNameIn(row.text, row.users), row.found);
  }
}

TEST(ScreenSettingsAbout, LinesFollowTheVersionTextAndLastError) {
  QTemporaryDir folder;
  // A temporary file stands in the program's place, because the build date line comes from the
  // file's modification time and the test needs to know that time exactly.
  const QString program = folder.path() + "/vantric";
  {
    QFile file(program);
    // Qt sets a file time only on an open file. The enclosing block then closes it before
    // AboutLines looks at it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_TRUE(file.setFileTime(QDateTime(QDate(2026, 12, 7), QTime(14, 30, 5)),
                                 QFileDevice::FileModificationTime));
  }
  const std::string path = program.toStdString();
  // Given out of order: the box lists the keys in its own order.
  const TVersionEntry someVersion[] = {{"ProductName", "Vantric"}, {"CompanyName", "Acme"}};
  // Rows pass this by pointer; a null pointer means that there is no about text, and its line and
  // the blank line after it are then left out.
  const std::string aboutText = "Call the desk on 1234";
  using TLines = std::vector<std::string>;
  // clang-format off
  const struct {
    // The tail is what follows the three lines common to every row: path, blank, build date.
    const char* name; std::span<const TVersionEntry> version; const std::string* text;
    const char* lastError; TLines tail;
  } rows[] = {
    {"no version information", {},          nullptr,    "",
     {"No version information found", " "}},
    {"some keys, text, error", someVersion, &aboutText, "Socket closed",
     {"CompanyName = Acme", "ProductName = Vantric", " ", aboutText, " ",
      "Last Error: Socket closed"}},
    {"blank error left out",   someVersion, nullptr,    "   ",
     {"CompanyName = Acme", "ProductName = Vantric", " "}},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const TLines lines = AboutLines(path, row.version, row.text, row.lastError);
    // Checked before the indexing below. For the row with text and error this is 3 + 6 = 9 lines.
    // An error of three blanks adds neither a line nor a separator, so that row ends at 3 + 3 = 6.
    ASSERT_EQ(lines.size(), 3 + row.tail.size());
    EXPECT_EQ(lines[0], path);
    EXPECT_EQ(lines[1], " ");
    EXPECT_EQ(lines[2], "Build Date: 07-Dec-26 14:30:05");
    EXPECT_EQ(TLines(lines.begin() + 3, lines.end()), row.tail);
  }
  // The program's own information names the product.
  const TLines own = AboutLines(path, ProgramVersionInfo(), nullptr, "");
  // Searched for rather than compared by position, so further keys in the program's own
  // information do not break the test.
  EXPECT_NE(std::find(own.begin(), own.end(), "ProductName = Vantric"), own.end());
  EXPECT_NE(std::find(own.begin(), own.end(), "CompanyName = Vantric"), own.end());
}

// ---- Against the server ------------------------------------------------------------------------

struct TSavedTab {
  uint32_t owner;
  // Window 0 is the main window, whose tabs are the event tabs. Other numbers refer to the same
  // owner's saved window; a tab whose number has no window record is shown nowhere.
  int32_t window;
  std::string name;
  // Group ids separated by commas, in the order saved. An id may carry a minus sign, as in "-4,7",
  // and the sign has to survive a save and a reload.
  std::string groups;
};

// One saved window as a test states it; StartServer turns it into a list record. Window numbers
// are counted per owner, so two users may both have a window 1.
struct TSavedWindow {
  uint32_t owner;
  int32_t window;
  QRect geometry;
  // 0 is normal, 1 minimized and 2 maximized. With another value the window keeps the state it
  // already has.
  int32_t state;
};

// The saved records of one user as the client's lists hold them, in list order.
template <class TList>
auto OwnRecords(TList& list, uint32_t owner) {
  // Holds the list's own pointers, not copies, so the result must not be used after the client has
  // taken in further server messages that may remove records.
  std::vector<decltype(list.Item(0))> found;
  for (int i = 0; i < list.Count(); ++i) {
    // Records marked as deleted can still sit in the list. Skipping them lets a caller see at once
    // whether a save has marked anything.
    if (!list.Item(i)->IsDeleted && list.Item(i)->DLSUserId == owner) found.push_back(list.Item(i));
  }
  return found;
}
auto OwnWindows(TBrokerAppClient& client, uint32_t owner) {
  return OwnRecords(*client.GetClientWindowSettingsDList(), owner);
}
auto OwnTabs(TBrokerAppClient& client, uint32_t owner) {
  return OwnRecords(*client.GetClientTabSettingsDList(), owner);
}

// Names in tab order, read from the settings behind the tabs and not from the tab captions.
std::vector<std::string> TabNames(TTraderClientForm& window) {
  std::vector<std::string> names;
  for (int i = 0; i < window.GetTabCount(); ++i) {
    names.push_back(window.GetClientTabSettings(i)->Name);
  }
  return names;
}

// The server's log lines about the saved windows and tabs, from offset on.
std::vector<std::string> LayoutLogLines(const std::string& log, size_t offset) {
  std::vector<std::string> lines;
  // The offset is the log's length noted earlier, so lines written before that moment are not
  // counted. An offset at or past the end gives an empty result.
  size_t start = offset;
  while (start < log.size()) {
    size_t end = log.find('\n', start);
    // A last line without a line break is taken up to the end of the log.
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(start, end - start);
    if (line.find("class 14017: key") != std::string::npos ||
        line.find("class 14018: key") != std::string::npos) {
      lines.push_back(line);
    }
    // After an unterminated last line this is one past the log's size, which ends the loop.
    start = end + 1;
  }
  return lines;
}

// Tests describe users and layouts as plain rows. StartServer writes them as the server's list
// files and starts it, LogOnAndStart brings a client up against it, and WaitForSavedSet lets a
// test go on once the answers to a save are in.
class ScreenSettings : public TraderScreenTest {
 protected:
  struct TUser {
    uint32_t id;
    std::string name;
    // Sets two separate rights on the user's record, broker and administration, which the About
    // test later switches one by one.
    bool brokerAdmin = false;
  };

  // Users (each may log on with kPassword), three instrument groups, a "DEFAULT" palette and the
  // saved layouts.
  void StartServer(const std::vector<TUser>& users, const std::vector<TSavedWindow>& windows,
                   const std::vector<TSavedTab>& tabs) {
    // All files are written before the server is started at the end, so it finds the complete data
    // when it loads. Each user goes into two lists, the logins and the broker's users, joined by
    // the same DLSUserId.
    const std::string folder = DataFolder();
    std::vector<std::unique_ptr<TDLSUserInfo>> logins;
    std::vector<std::unique_ptr<TUserInfo>> brokerUsers;
    for (const TUser& user : users) {
      auto login = std::make_unique<TDLSUserInfo>();
      login->DLSUserId = user.id;
      login->UserName = user.name;
      // The login record holds the digest, whereas the tests type the plain password.
      login->Password = PasswordDigest(kPassword);
      logins.push_back(std::move(login));
      auto record = std::make_unique<TUserInfo>();
      record->DLSUserId = user.id;
      record->UserName = user.name;
      record->CanExecuteTrades = true;
      record->IsBroker = user.brokerAdmin;
      record->CanPerformAdminFunctions = user.brokerAdmin;
      brokerUsers.push_back(std::move(record));
    }
    WriteListFile(folder, logins);
    WriteListFile(folder, brokerUsers);
    std::vector<std::unique_ptr<TInstrumentGroup>> groups;
    // The ids have gaps, so a group's id differs from its position in the list; a new window's
    // "-4,-7,-9" can only come from the ids.
    for (uint32_t id : {4u, 7u, 9u}) {
      auto group = std::make_unique<TInstrumentGroup>();
      group->GroupId = id;
      group->Description = "Group " + std::to_string(id);
      groups.push_back(std::move(group));
    }
    WriteListFile(folder, groups);
    TClientWindowPalette other;
    other.PaletteID = 1;
    other.PaletteName = "Night";
    other.FontGrpName = "Night_Font,9,0,0,0,0,0";
    TClientWindowPalette standard;
    standard.PaletteID = 2;
    // The blanks and the small letters are deliberate test data: the lookup of "DEFAULT" has to
    // ignore both. The other palette is written first, so simply taking the first one would fail.
    standard.PaletteName = " default ";
    standard.FontGrpName = "DejaVu_Sans,9,1,0,0,16777215,8388608";
    standard.FontTrdBltPrc = "DejaVu_Sans,10,1,0,1,255,65535";
    WriteListFile(folder, {&other, &standard});

    std::vector<std::unique_ptr<TClientWindowSettings>> windowRecords;
    for (const TSavedWindow& saved : windows) {
      auto record = std::make_unique<TClientWindowSettings>();
      // The size is read before the record is pushed, so keys run 1, 2, 3 in the order of the
      // rows, across all owners.
      record->ID = static_cast<uint32_t>(windowRecords.size() + 1);
      record->DLSUserId = saved.owner;
      record->WindowID = saved.window;
      record->IsMainWindow = saved.window == 0;
      record->Left = saved.geometry.x();
      record->Top = saved.geometry.y();
      record->Width = saved.geometry.width();
      record->Height = saved.geometry.height();
      record->State = saved.state;
      windowRecords.push_back(std::move(record));
    }
    WriteListFile(folder, windowRecords);
    std::vector<std::unique_ptr<TClientTabSettings>> tabRecords;
    for (const TSavedTab& saved : tabs) {
      auto record = std::make_unique<TClientTabSettings>();
      // Tabs are numbered from 1 on their own, independently of the window keys. Their order in
      // the rows becomes the order in which a window shows them.
      record->ID = static_cast<uint32_t>(tabRecords.size() + 1);
      record->DLSUserId = saved.owner;
      record->WindowID = static_cast<uint32_t>(saved.window);
      record->Name = saved.name;
      record->GroupIDString = saved.groups;
      tabRecords.push_back(std::move(record));
    }
    WriteListFile(folder, tabRecords);
    StartServerOnData();
  }

  TTraderScreen& LogOnAndStart(const std::string& user, std::vector<std::string> more = {}) {
    // The answers to the disclaimer and the logon dialog are arranged first, because RunStartup
    // does not return until start-up has passed them.
    AgreeAndLogOn(user, kPassword);
    // The server parameter goes in front. A "/SETTINGS:" text takes in all that follows it on the
    // command line, so a server parameter at the end would become part of the text searched for
    // names.
    more.insert(more.begin(), ServerParameter());
    TTraderScreen& screen = RunStartup(std::move(more));
    // An EXPECT, since a fatal assertion cannot be used in a function that returns a value. The
    // test goes on with the screen even after a failure here.
    EXPECT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
    return screen;
  }

  // Waits until the server's answers to a save have arrived: the own records are windows and
  // tabs in number, and none of the keys in gone is held any more.
  static bool WaitForSavedSet(TBrokerAppClient& client, uint32_t owner, size_t windows, size_t tabs,
                              const std::set<uint32_t>& gone = {}) {
    // The wait runs the event loop, which is what lets the server's answers reach the client's
    // lists while the condition is polled.
    return QTest::qWaitFor(
        [&] {
          const auto ownWindows = OwnWindows(client, owner);
          // Counts alone do not prove a second save: with 3 windows and 4 tabs before and after,
          // this test would already pass before any answer arrives. The keys in gone tell the two
          // sets apart.
          if (ownWindows.size() != windows || OwnTabs(client, owner).size() != tabs) return false;
          // A window with ID 0 has not been given its key yet. Only window keys are compared with
          // gone; tabs are checked by number alone.
          return std::none_of(ownWindows.begin(), ownWindows.end(),
                              [&](const auto* w) { return w->ID == 0 || gone.count(w->ID) != 0; });
        },
        kServerWaitMs);
  }
};

TEST_F(ScreenSettings, TheMenusHoldEveryEntryWithItsCaption) {
  // The user has both broker and administration rights, and the rows expect every entry, those of
  // the Data menu included, to be visible.
  StartServer({{1, "sysadmin", true}}, {}, {});
  TTraderScreen& screen = LogOnAndStart("sysadmin");
  const TMainWindowControls controls = MainWindow(screen);
  // clang-format off
  const struct { const char* name; const char* caption; bool shown; } rows[] = {
    {"MarketWindow1",       "Market Window",        true},
    {"DealBlotter1",        "Deal Blotter",         true},
    {"E1",                  "Excel Link...",        true},
    {"U1",                  "User Settings",        true},
    {"SpeedKeys1",          "Speed Keys",           true},
    {"SaveScreenSettings1", "Save Screen Settings", true},
    {"ChangePassword1",     "Change Password...",   true},
    {"Exit1",               "E&xit",                true},
    {"Settings1",           "Settings",             true},
    {"InstrumentEditor1",   "Instruments",          true},
    {"UserEditor",          "Users",                true},
    {"ConfirmationSetup1",  "ConfirmationSetup",    true},
    {"Curve_USD",           "USD",                  true},
    {"Curve_EUR",           "EUR",                  true},
    {"Curve_GBP",           "GBP",                  true},
    {"HolidayEditor",       "Holiday Editor",       true},
    {"SessionInformation1", "Session Information",  true},
    {"DListViewer1",        "DList Viewer",         true},
    {"CreateTestData1",     "CreateTestData",       true},
    {"SaveLocally1",        "Save Locally",         true},
    {"LoadFromLocal1",      "Load From Local",      true},
    {"SyncToDatabase1",     "Sync To Database",     true},
    {"LoadFromFile1",       "Load From File",       true},
    {"LookupAllAssets1",    "Lookup All Assets",    true},
    {"A1",                  "About",                true},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Looked up by object name in the running window, so renaming an action breaks this test even
    // where its caption is unchanged.
    auto* action = screen.findChild<QAction*>(row.name);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), row.caption);
    EXPECT_EQ(action->isVisible(), row.shown);
  }
  // Where they sit.
  EXPECT_TRUE(controls.New1->actions().contains(controls.MarketWindow1));
  // A submenu appears in its parent as its menuAction(), which is why that is searched for and not
  // the menu itself.
  EXPECT_TRUE(controls.File1->actions().contains(controls.New1->menuAction()));
  EXPECT_TRUE(controls.YieldCurves1->actions().contains(controls.Curve_GBP));
  EXPECT_TRUE(controls.Edit1->actions().contains(controls.YieldCurves1->menuAction()));
  EXPECT_TRUE(controls.YieldCurves1->menuAction()->isVisible());
  EXPECT_TRUE(controls.Data1->actions().contains(controls.LookupAllAssets1));
  EXPECT_TRUE(screen.menuBar()->actions().contains(controls.A1));
  EXPECT_TRUE(screen.DataMenuShown());
  // Doing nothing is all CreateTestData does.
  controls.CreateTestData1->trigger();

  SaveScreenshot(screen, "TraderScreenMenus");
  for (QMenu* menu :
       {controls.File1, controls.New1, controls.Edit1, controls.YieldCurves1, controls.Data1}) {
    // popup() returns at once, unlike exec(), so the loop can wait for the menu to be exposed,
    // take its picture and hide it before the next one.
    menu->popup(screen.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    SaveScreenshot(*menu, "TraderScreen" + menu->objectName());
    menu->hide();
  }
}

TEST_F(ScreenSettings, ANewMarketWindowShowsEveryGroupInTheDefaultPalette) {
  StartServer({{1, "tina"}}, {}, {});
  TTraderScreen& screen = LogOnAndStart("tina");
  // No windows were saved for this user, so the one counted below can only come from the menu
  // entry.
  ASSERT_TRUE(screen.TraderWindows.empty());
  MainWindow(screen).MarketWindow1->trigger();
  ASSERT_EQ(screen.TraderWindows.size(), 1u);
  TTraderClientForm& window = *screen.TraderWindows[0];
  EXPECT_TRUE(window.isVisible());
  ASSERT_EQ(window.GetTabCount(), 1);
  const TClientTabSettings& tab = *window.GetClientTabSettings(0);
  EXPECT_EQ(tab.Name, "New");
  // Each of the three groups from StartServer appears with a minus sign, in list order.
  EXPECT_EQ(tab.GroupIDString, "-4,-7,-9");
  EXPECT_TRUE(tab.ShowMarket);
  EXPECT_TRUE(tab.ShowBlotter);
  EXPECT_TRUE(tab.ShowHeaders);
  EXPECT_FALSE(tab.ShowAmounts);
  // " default " is the palette "DEFAULT"; "Night" comes first but is another.
  EXPECT_EQ(tab.FontGrpName, "DejaVu_Sans,9,1,0,0,16777215,8388608");
  EXPECT_EQ(tab.FontTrdBltPrc, "DejaVu_Sans,10,1,0,1,255,65535");
  EXPECT_EQ(tab.FontInstName, "");

  // Without the user's own record nothing opens.
  TUserInfoClientDList& users = *screen.BC->GetUserInfoDList();
  // The pointer belongs to the list until RemoveElem below. The test then takes it over and frees
  // it, so the order must be removal first, ownership second.
  TUserInfo* ownRecord = users.FindElem(screen.BC->DLSUserId);
  ASSERT_NE(ownRecord, nullptr);
  users.RemoveElem(ownRecord);
  const std::unique_ptr<TUserInfo> own(ownRecord);
  // Called directly, without the menu. The count stays at the one window opened earlier.
  screen.MarketWindow1Click();
  EXPECT_EQ(screen.TraderWindows.size(), 1u);
}

// The layout of a user comes back at the next start-up, and two saves in a row leave one set.
TEST_F(ScreenSettings, ASavedScreenComesBackForTheNextClient) {
  // Left, top, width, height.
  const QRect mainAt(30, 40, 700, 420);
  const QRect firstAt(50, 60, 700, 380);
  const QRect secondAt(70, 80, 600, 300);
  // The rows are interleaved on purpose of the check: "All" and "Two" belong to window 1 but have
  // another window's tab between them, user 2 also has a window 1, and "No window" names a window
  // 5 that does not exist. Each tab must still end up in its own place or in none.
  StartServer({{1, "tina"}, {2, "other"}},
              {{1, 0, mainAt, 0}, {1, 1, firstAt, 0}, {1, 2, secondAt, 2}, {2, 1, firstAt, 0}},
              {{1, 0, "Events", ""},
               {1, 1, "All", "-4,-7,-9"},
               {1, 2, "Pair", "-4,7"},
               {1, 1, "Two", "9"},
               {2, 1, "Theirs", "-4"},
               {1, 0, "Trades", ""},
               {1, 5, "No window", ""}});
  {
    TTraderScreen& screen = LogOnAndStart("tina");
    EXPECT_EQ(screen.pos(), mainAt.topLeft());
    EXPECT_EQ(screen.size(), mainAt.size());
    EXPECT_EQ(screen.EventTabNames(), (std::vector<std::string>{"Events", "Trades"}));
    ASSERT_EQ(screen.TraderWindows.size(), 2u);
    TTraderClientForm& first = *screen.TraderWindows[0];
    TTraderClientForm& second = *screen.TraderWindows[1];
    EXPECT_EQ(TabNames(first), (std::vector<std::string>{"All", "Two"}));
    // The first tab is the current one after a restore, and TabSettings already points to its
    // settings.
    EXPECT_EQ(first.TabControl1->currentIndex(), 0);
    ASSERT_NE(first.TabSettings, nullptr);
    EXPECT_EQ(first.TabSettings->Name, "All");
    EXPECT_EQ(TabNames(second), (std::vector<std::string>{"Pair"}));
    EXPECT_EQ(first.pos(), firstAt.topLeft());
    EXPECT_EQ(first.size(), firstAt.size());
    EXPECT_TRUE(first.isVisible());
    EXPECT_EQ(first.windowState(), Qt::WindowNoState);
    // Only the state is checked for this window; while it is maximized its size is the screen's
    // and not the saved 600 by 300.
    EXPECT_TRUE(second.isMaximized());

    // A third window, one closed (it is no longer saved), one moved.
    screen.MarketWindow1Click();
    ASSERT_EQ(screen.TraderWindows.size(), 3u);
    TTraderClientForm& third = *screen.TraderWindows[2];
    third.move(90, 100);
    third.resize(700, 400);
    // Closing takes the window out of TraderWindows straight away, so three become two and the
    // save below leaves it out.
    first.close();
    EXPECT_FALSE(first.isVisible());
    ASSERT_EQ(screen.TraderWindows.size(), 2u);
    screen.move(15, 25);

    TMessageBoxScript boxes;
    screen.SaveScreenSettings1Click();
    // Main window, the maximized one and the new one; two event tabs and two trader tabs.
    ASSERT_TRUE(WaitForSavedSet(*screen.BC, 1, 3, 4)) << server_->StderrText();
    // LastError holds the last text logged, not only failures. Here it shows that the new window's
    // tab was the last thing saved.
    EXPECT_EQ(screen.LastError, "Saving tab \"New\"");
    std::set<uint32_t> firstSet;
    // The keys of the first save, which must all have vanished once the second save is complete.
    for (const auto* w : OwnWindows(*screen.BC, 1)) firstSet.insert(w->ID);
    // Noted before the second save; taken any later, some of its lines could already lie before
    // the offset and be missed.
    const size_t logBefore = server_->StderrText().size();
    screen.SaveScreenSettings1Click();
    ASSERT_TRUE(WaitForSavedSet(*screen.BC, 1, 3, 4, firstSet)) << server_->StderrText();
    EXPECT_EQ(boxes.Count(), 0u);
    // The second save deleted the first set before it added anything.
    std::vector<std::string> lines;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          lines = LayoutLogLines(server_->StderrText(), logBefore);
          // 3 windows and 4 tabs make 7 records, each deleted once and added once: 14 lines.
          return lines.size() >= 14;
        },
        kServerWaitMs));
    // The wait accepts 14 or more, so this catches a save that wrote too many lines.
    ASSERT_EQ(lines.size(), 14u);
    for (size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(lines[i]);
      EXPECT_TRUE(lines[i].ends_with(i < 7 ? " deleted" : " added"));
    }
    // The other user's layout is not touched.
    EXPECT_EQ(OwnWindows(*screen.BC, 2).size(), 1u);
    EXPECT_EQ(OwnTabs(*screen.BC, 2).size(), 1u);
    // Ends the first client before the next one starts. The references to its screen and windows
    // in this block are invalid from here on, and the block's end keeps later code from using
    // them.
    screen_.reset();
  }

  // The next start-up, as the same user, in the same profile (no disclaimer).
  LogOnWhenAsked("tina", kPassword);
  TTraderScreen& again = RunStartup({ServerParameter()});
  ASSERT_EQ(again.StartupResult, TTraderScreen::TStartup::Ran);
  EXPECT_EQ(again.pos(), QPoint(15, 25));
  EXPECT_EQ(again.EventTabNames(), (std::vector<std::string>{"Events", "Trades"}));
  // The closed window stays away, and the two remaining ones keep their order: the maximized one
  // moves up to index 0.
  ASSERT_EQ(again.TraderWindows.size(), 2u);
  TTraderClientForm& maximized = *again.TraderWindows[0];
  TTraderClientForm& added = *again.TraderWindows[1];
  EXPECT_EQ(TabNames(maximized), (std::vector<std::string>{"Pair"}));
  EXPECT_EQ(maximized.GetClientTabSettings(0)->GroupIDString, "-4,7");
  EXPECT_TRUE(maximized.isMaximized());
  EXPECT_EQ(TabNames(added), (std::vector<std::string>{"New"}));
  EXPECT_EQ(added.GetClientTabSettings(0)->GroupIDString, "-4,-7,-9");
  // The palette's fonts were saved with the tab and come back from its record.
  EXPECT_EQ(added.GetClientTabSettings(0)->FontTrdBltPrc, "DejaVu_Sans,10,1,0,1,255,65535");
  EXPECT_EQ(added.pos(), QPoint(90, 100));
  EXPECT_EQ(added.size(), QSize(700, 400));
  EXPECT_EQ(added.windowState(), Qt::WindowNoState);
}

// The demo trader's saved screen: one trader window with two tabs, two event tabs.
TEST_F(ScreenSettings, TheDemoTraderGetsHisScreenBack) {
  // Runs on the demo data folder itself, so a change to those files has to be matched by the names
  // and groups expected here.
  StartServerOnData(SourceFolder() + "/tools/listserver/demo");
  AgreeAndLogOn("demo", "demo1");
  TTraderScreen& screen = RunStartup({ServerParameter()});
  ASSERT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
  EXPECT_EQ(screen.EventTabNames(), (std::vector<std::string>{"Events", "My Alerts"}));
  ASSERT_EQ(screen.TraderWindows.size(), 1u);
  TTraderClientForm& window = *screen.TraderWindows[0];
  EXPECT_EQ(TabNames(window), (std::vector<std::string>{"Credit", "Watchlist"}));
  EXPECT_EQ(window.GetClientTabSettings(0)->GroupIDString, "-1,-2,-3");
  // The second tab lists group 3 before group 2; the saved order is kept and not sorted.
  EXPECT_EQ(window.GetClientTabSettings(1)->GroupIDString, "-3,-2");
  EXPECT_TRUE(window.isVisible());
  SaveScreenshot(window, "DemoTraderWindow");
}

TEST_F(ScreenSettings, AStateOtherThanNormalMinimizedOrMaximizedKeepsTheWindowsState) {
  const QRect at(30, 40, 700, 420);
  StartServer({{1, "tina"}}, {{1, 0, at, 7}, {1, 1, at, 1}, {1, 2, at, 7}}, {});
  AgreeAndLogOn("tina", kPassword);
  // The screen is built by hand, without RunStartup, because its state must be set between
  // construction and start-up.
  screen_ = std::make_unique<TTestTraderScreen>(std::vector<std::string>{ServerParameter()},
                                                ca_.CaFile());
  screen_->setWindowState(Qt::WindowMaximized);
  // Start-up runs inside this wait, from the event loop. That is why the maximized state set above
  // is already in place when the saved state 7 is applied.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return screen_->StartupResult != TTraderScreen::TStartup::NotRun; },
                      kStartupTimeoutMs));
  EXPECT_TRUE(screen_->isMaximized());
  ASSERT_EQ(screen_->TraderWindows.size(), 2u);
  EXPECT_TRUE(screen_->TraderWindows[0]->isMinimized());
  // Also saved with state 7, but this window had no state set beforehand, so it stays normal while
  // the main window stays maximized.
  EXPECT_EQ(screen_->TraderWindows[1]->windowState(), Qt::WindowNoState);
}

// Places no screen shows, or sizes beyond every screen, are held to the screens present: each
// window is restored whole and within reach.
TEST_F(ScreenSettings, SavedPlacesAreHeldToTheScreensPresent) {
  // The main window has the extremes: leftmost position, lowest position, greatest width and a
  // negative height. The second is larger than a screen and far outside it, and the third only
  // hangs over the left edge by 300.
  StartServer({{1, "tina"}},
              {{1, 0, QRect(INT_MIN, INT_MAX, INT_MAX, -1), 0},
               {1, 1, QRect(40000, -40000, 100000, 100000), 0},
               {1, 2, QRect(-300, 20, 500, 400), 0}},
              {});
  TTraderScreen& screen = LogOnAndStart("tina");
  ASSERT_EQ(screen.TraderWindows.size(), 2u);
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  for (QWidget* window :
       std::vector<QWidget*>{&screen, screen.TraderWindows[0], screen.TraderWindows[1]}) {
    SCOPED_TRACE(window->objectName().toStdString());
    // The frame includes the title bar and borders where the platform draws them, so a window
    // whose contents alone fit the screen would not pass.
    const QRect frame = window->frameGeometry();
    EXPECT_TRUE(available.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
  }
  // A window partly off the screen is moved onto it, its top kept.
  EXPECT_EQ(screen.TraderWindows[1]->pos(), QPoint(available.x(), 20));
}

// "/SETTINGS:" lends the layout of the first user, in list order, whose name occurs in the rest
// of the command line, and says so.
TEST_F(ScreenSettings, SettingsParameterLendsAnotherUsersScreen) {
  using TTexts = std::vector<std::string>;
  // clang-format off
  const struct {
    // Each user's only tab bears that user's name, so the tab expected in the last field tells
    // whose layout was loaded.
    const char* name; std::vector<TUser> users; TTexts parameters; TTexts boxes; const char* tab;
  } rows[] = {
    {"two-word name",       {{1, "tina"}, {2, "Jo Smith"}, {3, "ann"}}, {"/settings:jo", "smith"},
     {"Using screen configuration of: Jo Smith"}, "Jo Smith"},
    {"name inside the prefix", {{1, "tina"}, {2, "Tings"}, {3, "Jo Smith"}}, {"/SETTINGS:", "jo", "smith"},
     {"Using screen configuration of: Tings"}, "Tings"},
    {"a later parameter again", {{1, "tina"}, {2, "Jo Smith"}, {3, "ann"}},
     {"/SETTINGS:jo smith", "/SETTINGS:ANN"},
     {"Using screen configuration of: Jo Smith", "Using screen configuration of: ann"}, "ann"},
    {"nobody matches",      {{1, "tina"}, {2, "Jo Smith"}}, {"/SETTINGS:nobody"}, {}, "tina"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<TSavedWindow> windows;
    std::vector<TSavedTab> tabs;
    for (const TUser& user : row.users) {
      windows.push_back({user.id, 1, QRect(10, 10, 400, 300), 0});
      tabs.push_back({user.id, 1, user.name, ""});
    }
    // The old server goes before the data files are written again for this row's users; the new
    // one then loads only the finished files.
    server_.reset();
    StartServer(row.users, windows, tabs);
    // Created anew for each row and before start-up, since the notices appear while start-up runs.
    TMessageBoxScript boxes;
    TTraderScreen& screen = LogOnAndStart("tina", row.parameters);
    TTexts shown;
    for (const TMessageBoxRequest& box : boxes.Shown()) {
      EXPECT_EQ(CaptionOf(box), "Notice");
      shown.push_back(box.Text);
    }
    // With "/SETTINGS:jo smith" and "/SETTINGS:ANN" the first text contains both names and list
    // order picks Jo Smith; the second contains only ANN. Two notices appear in that order.
    EXPECT_EQ(shown, row.boxes);
    ASSERT_EQ(screen.TraderWindows.size(), 1u);
    // The last match decides, so the row with two parameters ends with ann's tab. Without a match
    // the user's own layout is used.
    EXPECT_EQ(TabNames(*screen.TraderWindows[0]), TTexts{row.tab});
    screen_.reset();
    // Removed only after the screen is gone. The next row then starts with a fresh profile, in
    // which the disclaimer is asked again as LogOnAndStart expects.
    QDir(home_.path() + "/config").removeRecursively();
  }
}

TEST_F(ScreenSettings, SavingWhileNotConnectedSaysSoAndMarksNothing) {
  StartServer({{1, "tina"}}, {{1, 0, QRect(30, 40, 700, 420), 0}}, {{1, 0, "Events", ""}});
  TTraderScreen& screen = LogOnAndStart("tina");
  ASSERT_EQ(server_->Stop(), 0);
  // The client learns of the lost connection only through its event loop; saving before that would
  // still find it logged on.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.BC->IsLoggedOn; }, kServerWaitMs));
  TMessageBoxScript boxes;
  screen.SaveScreenSettings1Click();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(CaptionOf(boxes.Shown()[0]), "Error");
  EXPECT_EQ(boxes.Shown()[0].Text,
            "Not connected to the server: the screen settings were not saved.");
  // Counted without records marked as deleted, so a save that had begun by marking the old layout
  // would give 0 here.
  EXPECT_EQ(OwnWindows(*screen.BC, 1).size(), 1u);
  EXPECT_EQ(OwnTabs(*screen.BC, 1).size(), 1u);
}

TEST_F(ScreenSettings, AboutOffersChangingItsTextToBrokerAdministratorsOnly) {
  StartServer({{1, "tina", true}}, {}, {});
  TTraderScreen& screen = LogOnAndStart("tina");
  const TMainWindowControls controls = MainWindow(screen);
  struct TShown {
    std::vector<std::string> lines;
    bool mayChange = false;
  };
  std::vector<TShown> shown;
  std::string answer;
  // Replaces the real dialog: it records what it was given, hands back the prepared answer and
  // returns true when that answer is not empty, which stands for a requested change.
  screen.AboutBox = [&](const std::vector<std::string>& lines, bool mayChange,
                        std::string& newText) {
    shown.push_back({lines, mayChange});
    newText = answer;
    return !answer.empty();
  };
  // Reads the client's own copy of the parameter, which follows the server's notices. "(none)"
  // means that no such parameter is in the list.
  const auto aboutText = [&]() -> std::string {
    TSystemParameterClientDList& parameters = *screen.BC->GetSystemParameterDList();
    for (int i = 0; i < parameters.Count(); ++i) {
      if (parameters.Item(i)->Name == "ABOUT TEXT") return parameters.Item(i)->Value;
    }
    return "(none)";
  };
  // clang-format off
  const struct { const char* name; bool broker; bool admin; const char* answer; bool mayChange; } rows[] = {
    {"trader",               false, false, "Nope",  false},
    {"broker",               true,  false, "Nope",  false},
    {"administrator",        false, true,  "Nope",  false},
    {"broker administrator, empty answer", true, true, "", true},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Changes the rights in the client's memory only. The last row leaves both set, and the steps
    // after the loop rely on that to change the text.
    TUserInfo& own = *screen.BC->LocalUserInfo();
    own.IsBroker = row.broker;
    own.CanPerformAdminFunctions = row.admin;
    answer = row.answer;
    shown.clear();
    controls.A1->trigger();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].mayChange, row.mayChange);
    // The first three rows return "Nope" as a requested change, yet nothing is stored because the
    // user lacks one of the two rights. In the fourth the rights are there but the answer is
    // empty.
    EXPECT_EQ(aboutText(), "(none)");
  }
  EXPECT_EQ(shown[0].lines[0], QCoreApplication::applicationFilePath().toStdString());
  EXPECT_TRUE(shown[0].lines[2].starts_with("Build Date: "));

  // A new text is added as the parameter, then shown and changed: the change shows with the
  // server's notice.
  answer = "Desk: 555 0100";
  screen.A1Click();
  // The server's log shows the record arrived there; the wait on the next line is for the notice
  // that brings it back to this client.
  ASSERT_TRUE(server_->WaitForLog("class 14014: key 1 added"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return aboutText() == "Desk: 555 0100"; }, kServerWaitMs));
  // Sets LastError, which the box is to show as its last line.
  screen.Log("Socket closed");
  answer = "Desk: 555 0199";
  shown.clear();
  screen.A1Click();
  ASSERT_EQ(shown.size(), 1u);
  const std::vector<std::string>& lines = shown[0].lines;
  // Guards the step back by four from the end in the next check.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{" ", "Desk: 555 0100", " ", "Last Error: Socket closed"}));
  // Read without letting the event loop run after the click. The old text must still be there,
  // since the client does not change its own copy ahead of the server's notice.
  EXPECT_EQ(aboutText(), "Desk: 555 0100");
  EXPECT_TRUE(server_->WaitForLog("class 14014: key 1 updated"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return aboutText() == "Desk: 555 0199"; }, kServerWaitMs));
  // The same key 1 as when it was added: the second text updated the record and did not create
  // another.
  const TSystemParameter* parameter = screen.BC->GetSystemParameterDList()->FindElem(1);
  ASSERT_NE(parameter, nullptr);
  EXPECT_EQ(parameter->Description, "Text that appears in the \"About Box\"");
  EXPECT_FALSE(parameter->IsBoolean);
  EXPECT_FALSE(parameter->IsNumber);

  // A trader window's logo opens the same box.
  controls.MarketWindow1->trigger();
  ASSERT_EQ(screen.TraderWindows.size(), 1u);
  // An empty answer makes the replaced box report no change, so this click leaves the text alone.
  answer.clear();
  shown.clear();
  QTest::mouseClick(screen.TraderWindows[0]->Image1, Qt::LeftButton);
  EXPECT_EQ(shown.size(), 1u);

  // The real box: the lines in its memo, "Change" offered to a broker administrator.
  screen.AboutBox = TTraderScreen::TAboutBox();
  // With an empty callback the screen goes back to opening the real dialog.
  bool changeOffered = false;
  WhenDialogOpens<TAboutForm>([&](TAboutForm& about) {
    // Asks whether the button would show along with its dialog, so the result does not depend on
    // the dialog being on screen at that moment.
    changeOffered = about.Button2->isVisibleTo(&about);
    EXPECT_TRUE(about.Memo1->toPlainText().contains("Desk: 555 0199"));
    QTest::mouseClick(about.Button1, Qt::LeftButton);
  });
  screen.A1Click();
  EXPECT_TRUE(changeOffered);

  // A failure is logged with two blanks before its message.
  screen.AboutBox = [](const std::vector<std::string>&, bool, std::string&) -> bool {
    // Must be caught inside A1Click; if it got out, the call below would end the test before the
    // log text is checked.
    throw Exception("no box");
  };
  screen.A1Click();
  EXPECT_EQ(screen.LastError, "Exception in A1Click  no box");
}

}  // namespace
