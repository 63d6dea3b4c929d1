// The main window's event list against the list server on a loopback port: the rows of the
// selected tab as events arrive, change and go, tabs made by arriving events, pop-ups, the copy,
// the fresh events' colour, the Tab Editor, and the event tabs kept across a restart.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <functional>
#include <memory>

#include "framework/protocol/PasswordDigest.h"
#include "framework/text/DateTime.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "tests/testsupport/FakeClock.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/TestTimes.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "tests/trader/MainWindowControls.h"
#include "tests/trader/TraderScreenHarness.h"
#include "trader/mainwindow/BrokerAppClientMainFm.h"
#include "trader/preferences/TabEditorFm.h"

namespace {

constexpr uint32_t kMe = 1;
constexpr uint32_t kOther = 2;
// The fake clock's day; events of the day before never show.
const TDateTime kStart = EncodeDateTime({2024, 1, 2, 10, 0, 0, 0});

struct TFilterRow {
  uint32_t id;
  uint32_t owner;
  const char* tab;
  bool my, any, bidOffer, trade, popUp;
  bool deleted = false;
};

struct TEventRow {
  uint32_t id;
  TDateTime time;
  bool trade;
  uint32_t trader;  // a bid's trader, a trade's buyer
  uint32_t seller = 0;
};

void FillEvent(TTradeEvent& e, const TEventRow& row) {
  e.EventID = row.id;
  e.EventTime = row.time;
  e.BidOffer = !row.trade;
  e.BuySell = row.trade;
  e.IsNew = true;
  e.IsBid = true;
  e.SecurityId = 17;
  e.Amount = "10";
  e.Price = "72";
  if (row.trade) {
    e.BuyerTraderDLSUserId = row.trader;
    e.SellerTraderDLSUserId = row.seller;
  } else {
    e.TraderDLSUserId = row.trader;
  }
  e.Description = "Event " + std::to_string(row.id);
}

class EventListScreen : public TraderScreenTest {
 protected:
  struct TTab {
    uint32_t owner;
    const char* name;
    bool deleted = false;
  };

  // Users "tina" (1, account 1) and "other" (2, account 2), security 17 "NWRAIL 3Y", a main
  // window record of each user with its event tabs, the filters and the events.
  void StartServer(const std::vector<TTab>& tabs, const std::vector<TFilterRow>& filters,
                   const std::vector<TEventRow>& events) {
    const std::string folder = DataFolder();
    std::vector<std::unique_ptr<TDLSUserInfo>> logins;
    std::vector<std::unique_ptr<TUserInfo>> users;
    std::vector<std::unique_ptr<TTradingAccount>> accounts;
    std::vector<std::unique_ptr<TClientWindowSettings>> windows;
    for (const auto& [id, name] : {std::pair{kMe, "tina"}, std::pair{kOther, "other"}}) {
      auto login = std::make_unique<TDLSUserInfo>();
      login->DLSUserId = id;
      login->UserName = name;
      login->Password = PasswordDigest(kPassword);
      logins.push_back(std::move(login));
      auto user = std::make_unique<TUserInfo>();
      user->DLSUserId = id;
      user->UserName = name;
      user->DefaultAccountId = id;
      user->CanExecuteTrades = true;
      users.push_back(std::move(user));
      auto account = std::make_unique<TTradingAccount>();
      account->AccountId = id;
      account->ShortName = id == kMe ? "ACME" : "OTHR";
      accounts.push_back(std::move(account));
      auto window = std::make_unique<TClientWindowSettings>();
      window->ID = id;
      window->DLSUserId = id;
      window->IsMainWindow = true;
      window->Left = 20;
      window->Top = 20;
      window->Width = 560;
      window->Height = 300;
      windows.push_back(std::move(window));
    }
    WriteListFile(folder, logins);
    WriteListFile(folder, users);
    WriteListFile(folder, accounts);
    WriteListFile(folder, windows);
    TSecurityDefinition security;
    security.SecurityId = 17;
    security.BoardLabel = "NWRAIL 3Y";
    WriteListFile(folder, {&security});
    std::vector<std::unique_ptr<TClientTabSettings>> tabRecords;
    for (const TTab& tab : tabs) {
      auto record = std::make_unique<TClientTabSettings>();
      record->ID = static_cast<uint32_t>(tabRecords.size() + 1);
      record->DLSUserId = tab.owner;
      record->Name = tab.name;
      record->IsDeleted = tab.deleted;
      tabRecords.push_back(std::move(record));
    }
    WriteListFile(folder, tabRecords);
    std::vector<std::unique_ptr<TEventFilter>> filterRecords;
    for (const TFilterRow& row : filters) {
      auto f = std::make_unique<TEventFilter>();
      f->EventFilterID = row.id;
      f->DLSUserId = row.owner;
      f->TabDisplay = row.tab;
      f->My = row.my;
      f->Any = row.any;
      f->BidOffer = row.bidOffer;
      f->Trade = row.trade;
      f->PopUp = row.popUp;
      f->IsDeleted = row.deleted;
      filterRecords.push_back(std::move(f));
    }
    WriteListFile(folder, filterRecords);
    std::vector<std::unique_ptr<TTradeEvent>> eventRecords;
    for (const TEventRow& row : events) {
      eventRecords.push_back(std::make_unique<TTradeEvent>());
      FillEvent(*eventRecords.back(), row);
    }
    WriteListFile(folder, eventRecords);
    StartServerOnData();
  }

  TTraderScreen& Start() {
    AgreeAndLogOn("tina", kPassword);
    TTraderScreen& screen = RunStartup({ServerParameter()});
    EXPECT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
    screen.PopUpEvent = [this](const std::string& title, const std::string& text, TDateTime time) {
      popUps_.push_back({title, text, time});
    };
    return screen;
  }

  // Sends a new event through the change service and waits until the client holds it and the
  // refill it asked for has run.
  void Arrive(TTraderScreen& screen, const TEventRow& row) {
    TTradeEventClientDList& events = *screen.BC->GetTradeEventDList();
    TTradeEvent event;
    FillEvent(event, row);
    events.AddElem(event);
    ASSERT_TRUE(QTest::qWaitFor([&] { return events.FindElem(row.id) != nullptr; }, kServerWaitMs));
    QCoreApplication::processEvents();
  }

  static std::vector<uint32_t> Rows(TTraderScreen& screen) {
    return MainWindow(screen).EventRows->Keys();
  }

  struct TPopUp {
    std::string title;
    std::string text;
    TDateTime time;
  };
  std::vector<TPopUp> popUps_;
  TFakeClock clock_{kStart};
};

// The rows of the selected tab as events arrive: the last passing event on top, an event of two
// filters twice, nothing of yesterday, other users' and deleted filters ignored, and only one
// refill however many events arrive in one pass.
TEST_F(EventListScreen, TheSelectedTabListsTheDaysPassingEventsLastOnTop) {
  // clang-format off
  StartServer({{kMe, "Events"}, {kMe, "Trades"}, {kOther, "Theirs"}},
              {{1, kMe,    "Events", false, true,  true,  true,  false},
               {2, kMe,    "Events", true,  false, true,  false, false},
               {3, kMe,    "Trades", false, true,  false, true,  false},
               {4, kOther, "Events", false, true,  true,  true,  false},
               {5, kMe,    "Events", false, true,  true,  true,  false, true}},
              {{1, kStart - 60 * kOneSecond, false, kMe},
               {2, kStart - 1,            false, kOther},
               {3, kStart - 30 * kOneSecond, true,  kOther, kMe}});
  // clang-format on
  TTraderScreen& screen = Start();
  const TMainWindowControls controls = MainWindow(screen);
  EXPECT_TRUE(controls.TabControl1->isVisible());
  EXPECT_TRUE(controls.lbEvents->isVisible());
  EXPECT_EQ(screen.EventTabNames(), (std::vector<std::string>{"Events", "Trades"}));
  EXPECT_EQ(controls.TabControl1->currentIndex(), 0);
  EXPECT_EQ(controls.TabControl1->shape(), QTabBar::RoundedSouth);
  // Filter 1 takes the bid 1 and the trade 3, filter 2 my bid 1 again; each on top.
  EXPECT_EQ(Rows(screen), (std::vector<uint32_t>{1, 3, 1}));

  const int refills = screen.EventRefills;
  TTradeEventClientDList& events = *screen.BC->GetTradeEventDList();
  for (uint32_t id = 4; id <= 6; ++id) {
    TTradeEvent event;
    FillEvent(event, {id, kStart, false, kOther});
    events.AddElem(event);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return events.FindElem(6) != nullptr; }, kServerWaitMs));
  QCoreApplication::processEvents();
  EXPECT_EQ(Rows(screen), (std::vector<uint32_t>{1, 6, 5, 4, 3, 1}));
  // Three arrivals, at most one refill each; together in one pass, one refill.
  EXPECT_GE(screen.EventRefills - refills, 1);
  EXPECT_LE(screen.EventRefills - refills, 3);
  // The three new ones red, the others black, striped.
  SaveScreenshot(screen, "TraderScreenEvents");

  // The other tab, through the tab bar.
  controls.TabControl1->setCurrentIndex(1);
  EXPECT_EQ(Rows(screen), (std::vector<uint32_t>{3}));
  EXPECT_TRUE(popUps_.empty());
}

// Several changes handled in one pass of the event loop share one refill, run after them.
TEST_F(EventListScreen, ChangesInOnePassShareOneRefill) {
  StartServer({{kMe, "Events"}}, {{1, kMe, "Events", false, true, true, true, false}}, {});
  TTraderScreen& screen = Start();
  const int refills = screen.EventRefills;
  for (uint32_t id = 1; id <= 50; ++id) {
    TTradeEvent event;
    FillEvent(event, {id, kStart, false, kOther});
    screen.OnNewEvent(event);
  }
  EXPECT_EQ(screen.EventRefills, refills);
  QCoreApplication::processEvents();
  EXPECT_EQ(screen.EventRefills, refills + 1);
}

// An event passing a filter whose tab does not exist makes the tab (as the filter spells it),
// selects it without the change handler and fills it; a PopUp filter pops up every event but a
// trade's start.
TEST_F(EventListScreen, AnEventForAnUnknownTabMakesSelectsAndFillsIt) {
  // clang-format off
  StartServer({{kMe, "Events"}},
              {{1, kMe, "Events",  false, true, true, true, false},
               {2, kMe, " Alerts", false, true, true, true, true},
               {3, kMe, "   ",     false, true, true, true, false}},
              {});
  // clang-format on
  TTraderScreen& screen = Start();
  EXPECT_EQ(screen.EventTabNames(), std::vector<std::string>{"Events"});
  const int refills = screen.EventRefills;
  Arrive(screen, {7, kStart, false, kOther});
  EXPECT_EQ(screen.EventTabNames(), (std::vector<std::string>{"Events", " Alerts"}));
  EXPECT_EQ(MainWindow(screen).TabControl1->currentIndex(), 1);
  EXPECT_EQ(Rows(screen), std::vector<uint32_t>{7});
  // Only the one refill the arrival asked for: the selection ran no change handler.
  EXPECT_EQ(screen.EventRefills, refills + 1);
  ASSERT_EQ(popUps_.size(), 1u);
  EXPECT_EQ(popUps_[0].title, "Event 7");
  EXPECT_EQ(popUps_[0].text, "10:00:00   New Bid 10 @ 72  NWRAIL 3Y ");
  EXPECT_EQ(popUps_[0].time, kStart);

  // A trade's start does not pop up, its completion does; no tab is made twice.
  Arrive(screen, {8, kStart, true, kMe, kOther});
  EXPECT_EQ(popUps_.size(), 1u);
  TTradeEvent completed;
  FillEvent(completed, {9, kStart, true, kMe, kOther});
  completed.IsNew = false;
  completed.IsUpdate = true;
  screen.BC->GetTradeEventDList()->AddElem(completed);
  ASSERT_TRUE(QTest::qWaitFor([&] { return popUps_.size() == 2; }, kServerWaitMs));
  EXPECT_EQ(popUps_[1].text, "10:00:00   Complete Trade 10 @ 72  NWRAIL 3Y ACME-tina / OTHR-other");
  QCoreApplication::processEvents();
  EXPECT_EQ(screen.EventTabNames(), (std::vector<std::string>{"Events", " Alerts"}));
  EXPECT_EQ(Rows(screen), (std::vector<uint32_t>{9, 8, 7}));
}

// An event struck out (IsDeleted) or deleted leaves the list with no row behind.
TEST_F(EventListScreen, AGoneEventLeavesNoRow) {
  StartServer({{kMe, "Events"}}, {{1, kMe, "Events", false, true, true, true, false}},
              {{1, kStart, false, kOther}, {2, kStart, false, kOther}, {3, kStart, false, kOther}});
  TTraderScreen& screen = Start();
  ASSERT_EQ(Rows(screen), (std::vector<uint32_t>{3, 2, 1}));
  TTradeEventClientDList& events = *screen.BC->GetTradeEventDList();

  TTradeEvent* struck = events.FindElem(2);
  ASSERT_NE(struck, nullptr);
  struck->IsDeleted = true;
  events.AddOrUpdateElem(*struck);
  ASSERT_TRUE(server_->WaitForLog("class 14020: key 2 updated"));
  const std::vector<uint32_t> kept{3, 1};
  ASSERT_TRUE(QTest::qWaitFor([&] { return Rows(screen) == kept; }, kServerWaitMs));

  TTradeEvent* deleted = events.FindElem(3);
  ASSERT_NE(deleted, nullptr);
  events.DeleteElem(*deleted);
  ASSERT_TRUE(QTest::qWaitFor([&] { return events.FindElem(3) == nullptr; }, kServerWaitMs));
  QCoreApplication::processEvents();
  EXPECT_EQ(Rows(screen), std::vector<uint32_t>{1});
  for (const uint32_t key : Rows(screen)) EXPECT_NE(events.FindElem(key), nullptr);
}

// "Copy" puts every row on the clipboard, fields apart by TAB and lines ended by CR; an empty
// list empties the clipboard.
TEST_F(EventListScreen, CopyGivesTheRowsAndAnEmptyListStillReplacesTheClipboard) {
  StartServer({{kMe, "Events"}, {kMe, "Empty"}},
              {{1, kMe, "Events", false, true, true, true, false}},
              {{1, kStart - 90 * kOneSecond, false, kMe}, {2, kStart, true, kOther, kMe}});
  TTraderScreen& screen = Start();
  const TMainWindowControls controls = MainWindow(screen);
  QGuiApplication::clipboard()->setText("old");
  controls.Copy1->trigger();
  EXPECT_EQ(ToCp1252(QGuiApplication::clipboard()->text()),
            "2024-Jan-02 10:00:00\tStart Trade 10\t72\t  NWRAIL 3Y \tOTHR-other / ACME-tina\r"
            "2024-Jan-02 09:58:30\tNew\t Bid \t10\t72\t  NWRAIL 3Y \tACME-tina\r");
  controls.TabControl1->setCurrentIndex(1);
  ASSERT_TRUE(Rows(screen).empty());
  screen.Copy1Click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString());
  // The pop-up menu holds the commands.
  EXPECT_EQ(controls.PopupMenu1->actions(),
            (QList<QAction*>{controls.Copy1, controls.EditTabs, controls.EditEventRules1}));
}

// A row is red while its event is at most 5 seconds old, black after; rows stripe cream and white.
TEST_F(EventListScreen, FreshEventsAreRedForFiveSeconds) {
  StartServer({{kMe, "Events"}}, {{1, kMe, "Events", false, true, true, true, false}},
              {{1, kStart - 60 * kOneSecond, false, kOther}});
  TTraderScreen& screen = Start();
  Arrive(screen, {2, kStart, false, kOther});
  ASSERT_EQ(Rows(screen), (std::vector<uint32_t>{2, 1}));
  const auto draw = [&](int row) {
    QImage image(400, 13, QImage::Format_RGB32);
    image.fill(QColor(128, 128, 128));
    QPainter painter(&image);
    screen.lbEventsDrawItem(painter, row, image.rect());
    return image;
  };
  // Whether a pixel of the image is of the colour (text is smoothed: the strokes' cores).
  const auto holds = [](const QImage& image, const std::function<bool(QColor)>& colour) {
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (colour(image.pixelColor(x, y))) return true;
      }
    }
    return false;
  };
  const auto red = [](QColor c) { return c.red() > 200 && c.green() < 80 && c.blue() < 80; };
  const auto black = [](QColor c) { return c.red() < 60 && c.green() < 60 && c.blue() < 60; };
  const QRgb cream = qRgb(255, 251, 240);
  const QRgb white = qRgb(255, 255, 255);
  clock_.Advance(4 * kOneSecond);
  const QImage fresh = draw(0);
  EXPECT_TRUE(holds(fresh, red));
  EXPECT_FALSE(holds(fresh, black));
  EXPECT_EQ(fresh.pixel(399, 0), white);
  const QImage old = draw(1);
  EXPECT_TRUE(holds(old, black));
  EXPECT_FALSE(holds(old, red));
  EXPECT_EQ(old.pixel(399, 0), cream);
  clock_.Advance(2 * kOneSecond);
  EXPECT_FALSE(holds(draw(0), red));
  EXPECT_TRUE(holds(draw(0), black));
  // A row beyond the list draws nothing.
  EXPECT_EQ(draw(5).pixel(0, 0), qRgb(128, 128, 128));
}

// The Tab Editor: Cancel keeps the tabs; OK gives the new names (a blank one is not taken), the
// selected tab stays selected, and the three tabs saved come back, in order, at the next start.
TEST_F(EventListScreen, EditedEventTabsAreSavedAndComeBack) {
  // clang-format off
  StartServer({{kMe, "Events"}, {kMe, "Gone", true}, {kOther, "Theirs"}, {kMe, "Trades"}},
              {{1, kMe, "Trades", false, true, true, true, false}},
              {{1, kStart, false, kOther}});
  // clang-format on
  TTraderScreen& screen = Start();
  const TMainWindowControls controls = MainWindow(screen);
  ASSERT_EQ(screen.EventTabNames(), (std::vector<std::string>{"Events", "Trades"}));
  controls.TabControl1->setCurrentIndex(1);
  ASSERT_EQ(Rows(screen), std::vector<uint32_t>{1});

  TMessageBoxScript boxes;
  boxes.AnswerText("Dropped");
  WhenDialogOpens<TTabEditorForm>([](TTabEditorForm& editor) {
    EXPECT_EQ(editor.windowTitle(), "Tab Editor");
    QTest::mouseClick(editor.AddBtn, Qt::LeftButton);
    EXPECT_EQ(editor.ListBox1->count(), 3);
    QTest::mouseClick(editor.CancelBtn, Qt::LeftButton);
  });
  controls.EditTabs->trigger();
  EXPECT_EQ(screen.EventTabNames(), (std::vector<std::string>{"Events", "Trades"}));

  boxes.AnswerText("  ");
  boxes.AnswerText("Bids");
  boxes.AnswerText("Trades ");
  WhenDialogOpens<TTabEditorForm>([](TTabEditorForm& editor) {
    QTest::mouseClick(editor.AddBtn, Qt::LeftButton);  // blank: nothing
    QTest::mouseClick(editor.AddBtn, Qt::LeftButton);  // "Bids", last
    editor.ListBox1->setCurrentRow(2);
    QTest::mouseClick(editor.UpBtn, Qt::LeftButton);
    QTest::mouseClick(editor.UpBtn, Qt::LeftButton);
    QTest::mouseClick(editor.UpBtn, Qt::LeftButton);  // at the top already
    EXPECT_EQ(editor.ListBox1->currentRow(), 0);
    editor.ListBox1->setCurrentRow(2);
    QTest::mouseClick(editor.DownBtn, Qt::LeftButton);  // at the bottom already
    SaveScreenshot(editor, "TabEditorForm");
    QTest::mouseClick(editor.EditBtn, Qt::LeftButton);  // "Trades " for "Trades"
    QTest::mouseClick(editor.OKBtn, Qt::LeftButton);
  });
  screen.EditTabsClick();
  ASSERT_EQ(boxes.Count(), 4u);
  EXPECT_EQ(boxes.Shown()[3].Caption, "New Tab");
  EXPECT_EQ(boxes.Shown()[3].Text, "Enter Tab Name");
  EXPECT_EQ(boxes.Shown()[3].Value, "Trades");
  EXPECT_EQ(screen.EventTabNames(), (std::vector<std::string>{"Bids", "Events", "Trades "}));
  // "Trades" is gone: the first tab is selected, and its filters' list shown (none).
  EXPECT_EQ(controls.TabControl1->currentIndex(), 0);
  EXPECT_TRUE(Rows(screen).empty());

  screen.SaveScreenSettings1Click();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        int own = 0;
        TClientTabSettingsClientDList& tabs = *screen.BC->GetClientTabSettingsDList();
        for (int i = 0; i < tabs.Count(); ++i) {
          own +=
              !tabs.Item(i)->IsDeleted && tabs.Item(i)->DLSUserId == kMe && tabs.Item(i)->ID != 0;
        }
        return own == 3;
      },
      kServerWaitMs))
      << server_->StderrText();
  screen_.reset();

  LogOnWhenAsked("tina", kPassword);
  TTraderScreen& again = RunStartup({ServerParameter()});
  ASSERT_EQ(again.StartupResult, TTraderScreen::TStartup::Ran);
  EXPECT_EQ(again.EventTabNames(), (std::vector<std::string>{"Bids", "Events", "Trades "}));
}

}  // namespace
