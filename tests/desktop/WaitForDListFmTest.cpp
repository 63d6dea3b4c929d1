/*
 * Runs the blocking waits for lists and messages against a client that answers from the event
 * loop. A wait holds up the test while events still run, so a test queues its timers first and
 * then calls the wait. Those timers find the wait window through RunningForm, then send a message,
 * load or free a list, or terminate the program. The dismiss interval, the registered main window
 * and the termination mark are shared by the whole process, so a test that changes one relies on
 * TearDown or UndoProgramTermination to put it back.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontMetrics>
#include <QImage>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop/ConnectionStatusFm.h"
#include "desktop/WaitForDListFm.h"
#include "framework/client/DListClientBase.h"
#include "framework/client/Wait.h"
#include "framework/protocol/DListDefs.h"
#include "tests/desktop/WaitWindowSupport.h"
#include "tests/testsupport/TestRecords.h"
#include "tests/testsupport/gui/Screenshot.h"

namespace {

using namespace std::chrono_literals;
using TEntries = std::vector<std::pair<std::string, TClientDList*>>;

// The click goes to the native window, not to the button widget, so the button's centre is first
// mapped into window coordinates. The window must have been shown, since a widget has no window
// handle before that.
void ClickThroughWindow(QWidget* button) {
  QWidget* window = button->window();
  QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {},
                    button->mapTo(window, button->rect().center()));
}

std::string Caption(const TWaitForDListForm* form) { return form->Panel1->text().toStdString(); }

// A client that records subscriptions instead of sending them and, when told to, answers each
// a few milliseconds later, noting what the wait window showed meanwhile.
class TRecordingClient : public TDListClientBase {
 public:
  // A failing subscription throws before it is recorded, so its id never appears in subscribed.
  // For the others the callback is queued at 0 ms and the answer at 5 ms, so the callback comes
  // first. Both timers hold a bare this, so a client may only be freed when no timer of its own is
  // still pending.
  void Subscribe(const TSerializable*, uint16_t listId, TDateTime) override {
    if (listId == failOn) throw std::runtime_error("no socket");
    subscribed.push_back(listId);
    if (onSubscribed) {
      // From the event loop, as a handler would; the call may free this client.
      QTimer::singleShot(0, [this, listId] {
        // Called through a copy, because the call may destroy this client and with it the member
        // function object that would still be running.
        const auto call = onSubscribed;
        call(listId);
      });
    }
    // A silent list returns before an answer is queued. That is what lets the callback free the
    // client: no later timer is left pointing at it.
    if (!answer || silent.count(listId) != 0) return;
    QTimer::singleShot(5, [this, listId] {
      const TWaitForDListForm* form = RunningForm();
      // The caption is read before SetLoaded, which may end the wait or move it on to the next
      // list.
      shown.push_back(form != nullptr && form->isVisible() ? Caption(form) : "(none)");
      ListFromListId(listId)->SetLoaded(static_cast<int32_t>(listId));
    });
  }

  bool answer = true;
  // The lists here have ids from 60000 up, so 0 makes no subscription fail.
  uint16_t failOn = 0;
  // Lists whose subscriptions stay unanswered.
  std::set<uint16_t> silent;
  std::function<void(uint16_t listId)> onSubscribed;
  std::vector<uint16_t> subscribed;
  // One entry for each answer given, not for each subscription; a list left unanswered adds
  // nothing.
  std::vector<std::string> shown;
};

// Supplies one client and four empty lists. TearDown also checks that the wait cleaned up after
// itself: no wait window is left among the top-level widgets and no message handler is still
// registered with the client.
class WaitForDListFormTest : public ::testing::Test {
 protected:
  // Shortens the failure display, which a timed-out wait sits through before it returns.
  void SetUp() override { TWaitForDListForm::DismissIntervalMs = 20; }
  void TearDown() override {
    TWaitForDListForm::DismissIntervalMs = 5000;
    TWaitForDListForm::MainForm = nullptr;
    EXPECT_EQ(RunningForm(), nullptr);
    EXPECT_EQ(client.MessageReceivedHandlerCount(), 0u);
  }

  // Runs body from the event loop once the wait has started.
  static void Soon(int ms, std::function<void()> body) { QTimer::singleShot(ms, std::move(body)); }

  // Declared before the lists that are given its address, so it is destroyed after them.
  TRecordingClient client;
  TClientDList flags{TTestFlagRecord::StaticClass(), &client};
  TClientDList bits{TTestBitRecord::StaticClass(), &client};
  TClientDList nine{TTestNineBits::StaticClass(), &client};
  TClientDList every{TTestEveryType::StaticClass(), &client};
};

TEST_F(WaitForDListFormTest, DownloadCaptionNamesTheRecord) {
  // Only a wrapped list takes its caption from LocalClassId. Id 60001 belongs to TestBitRecord,
  // and 125537 is 65536 + 60001: cut to 16 bits it would wrongly name that record, so the row
  // expects the wrapper's own name instead.
  TClientDList wrapped(TDListElemWrapper::StaticClass(), nullptr);
  wrapped.IsWrapped = true;
  struct Row {
    const char* name;
    TClientDList* list;
    uint32_t localClassId;
    const char* caption;
  };
  // clang-format off
  const Row rows[] = {
    {"plain",                    &flags,   0,      "Downloading TestFlagRecord..."},
    {"plain, class id ignored",  &flags,   60001,  "Downloading TestFlagRecord..."},
    {"wrapped, registered",      &wrapped, 60001,  "Downloading TestBitRecord..."},
    {"wrapped, unregistered",    &wrapped, 59999,  "Downloading DListElemWrapper..."},
    {"wrapped, beyond 16 bits",  &wrapped, 125537, "Downloading DListElemWrapper..."},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    row.list->LocalClassId = row.localClassId;
    EXPECT_EQ(TWaitForDListForm::DownloadCaption(*row.list), row.caption);
  }
}

TEST_F(WaitForDListFormTest, DownloadsListAfterListPassingOverThoseThatNeedNothing) {
  // Two lists need no download for different reasons: bits is marked loaded, while nine merely
  // holds an element. Only flags (60000) and every (60003) are subscribed, the second under the
  // caption given in its entry.
  bits.SetLoaded(7);
  auto elem = std::make_unique<TTestFlagRecord>();
  elem->Number = 1;
  nine.InsertElem(std::move(elem));
  TEntries entries{{"", &flags}, {"", &bits}, {"", &nine}, {"Settings please", &every}};
  EXPECT_TRUE(WaitForDLists(entries));
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(client.subscribed, (std::vector<uint16_t>{60000, 60003}));
  EXPECT_EQ(client.shown,
            (std::vector<std::string>{"Downloading TestFlagRecord...", "Settings please"}));
  EXPECT_TRUE(flags.Loaded);
  EXPECT_TRUE(every.Loaded);
  // Passing over a list does not mark it loaded.
  EXPECT_FALSE(nine.Loaded);
}

TEST_F(WaitForDListFormTest, EmptyEntriesEndAtOnce) {
  TEntries entries;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitForDLists(entries));
  // Milliseconds of work: a bound far above it, so that a loaded machine does not fail it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_TRUE(client.subscribed.empty());
}

TEST_F(WaitForDListFormTest, OneListDownload) {
  EXPECT_TRUE(WaitForDList(flags, ""));
  EXPECT_EQ(client.shown, (std::vector<std::string>{"Downloading TestFlagRecord..."}));
}

TEST_F(WaitForDListFormTest, AListWhoseSubscriptionFailsIsPassedOver) {
  // The subscription of flags throws, so 60000 is never recorded and only 60001 is. The failure
  // neither escapes the wait nor makes its result false.
  client.failOn = 60000;
  TEntries entries{{"", &flags}, {"", &bits}};
  EXPECT_TRUE(WaitForDLists(entries));
  EXPECT_EQ(client.subscribed, (std::vector<uint16_t>{60001}));
  EXPECT_FALSE(flags.Loaded);
}

TEST_F(WaitForDListFormTest, AListFreedDuringTheDownloadIsPassedOver) {
  // Three lists: the middle one is never answered, and it, or its client, is freed from the
  // event loop when the given list is subscribed. The download goes on with the last list and
  // never reads the freed one again (the sanitizer would tell).
  constexpr uint16_t kFirst = 60000, kMiddle = 60003, kLast = 60001;
  // The id in freeWhenSubscribed sets the moment of the freeing. With kMiddle the list is already
  // being awaited; with kFirst it is still waiting its turn, so it is gone before it can be
  // subscribed and only two ids are expected.
  struct Row {
    const char* name;
    uint16_t freeWhenSubscribed;
    bool ownClient;
    std::vector<uint16_t> subscribed;
  };
  // clang-format off
  const Row rows[] = {
    {"awaited list freed",          kMiddle, false, {kFirst, kMiddle, kLast}},
    {"waiting list freed",          kFirst,  false, {kFirst, kLast}},
    {"awaited list's client freed", kMiddle, true,  {kFirst, kMiddle, kLast}},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TRecordingClient lists;
    auto other = std::make_unique<TRecordingClient>();
    TRecordingClient* middleClient = row.ownClient ? other.get() : &lists;
    // With ownClient false this silences the middle list on the shared client, which still answers
    // the first and last lists.
    middleClient->silent = {kMiddle};
    TClientDList first(TTestFlagRecord::StaticClass(), &lists);
    auto middle = std::make_unique<TClientDList>(TTestEveryType::StaticClass(), middleClient);
    TClientDList last(TTestBitRecord::StaticClass(), &lists);
    // Subscriptions of both clients, in order.
    std::vector<uint16_t> subscribed;
    // Runs from the zero timer in Subscribe, so the freeing happens while the wait is running its
    // event loop and not inside the subscription call.
    auto freeIt = [&](uint16_t listId) {
      subscribed.push_back(listId);
      if (listId != row.freeWhenSubscribed) return;
      if (row.ownClient) {
        other.reset();
      } else {
        middle.reset();
      }
    };
    lists.onSubscribed = freeIt;
    other->onSubscribed = freeIt;
    // A download that waits for the freed list would never end; this ends it.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] { TerminateProgram(); });
    watchdog.start(5000);

    TEntries entries{{"", &first}, {"", middle.get()}, {"", &last}};
    EXPECT_TRUE(WaitForDLists(entries));
    EXPECT_FALSE(ProgramTerminating());
    // Clears the mark left by the watchdog, so that one failed row does not cut short the waits of
    // the following rows.
    if (ProgramTerminating()) UndoProgramTermination();
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(subscribed, row.subscribed);
    EXPECT_TRUE(first.Loaded);
    EXPECT_TRUE(last.Loaded);
    // The middle list was never answered, so its caption is missing here although it may have been
    // subscribed.
    EXPECT_EQ(lists.shown, (std::vector<std::string>{"Downloading TestFlagRecord...",
                                                     "Downloading TestBitRecord..."}));
  }
}

TEST_F(WaitForDListFormTest, DownloadWaitsThroughALostConnection) {
  // The first answer is lost with the connection; the re-subscription after the reconnect is
  // answered.
  client.answer = false;
  TConnectionStatusForm status;
  status.OnBeep = [] {};
  // At about 10 ms the connection drops, and about 10 ms later it is back. Answers are switched on
  // before Subscribe is called by hand, so this second subscription of 60000 is the one that loads
  // flags. The download then moves on to 60001, which gives the expected order 60000, 60000,
  // 60001.
  Soon(10, [&] {
    status.ShowConnectionStatus(csDisconnected);
    Soon(10, [&] {
      status.ShowConnectionStatus(csConnectedLive);
      client.answer = true;
      client.Subscribe(nullptr, 60000, 0);
    });
  });
  TEntries entries{{"", &flags}, {"", &bits}};
  EXPECT_TRUE(WaitForDLists(entries));
  EXPECT_EQ(client.subscribed, (std::vector<uint16_t>{60000, 60000, 60001}));
  EXPECT_TRUE(flags.Loaded);
  EXPECT_TRUE(bits.Loaded);
}

TEST_F(WaitForDListFormTest, DownloadBlocksTheMainWindowButNotTheStatusWindow) {
  // With no answers the download cannot finish by itself; the click on the status window's button
  // has to end it.
  client.answer = false;
  QMainWindow main;
  auto* mainButton = new QPushButton("Act", &main);
  main.setCentralWidget(mainButton);
  main.resize(800, 500);
  main.show();
  int mainClicks = 0;
  QObject::connect(mainButton, &QPushButton::clicked, [&] { ++mainClicks; });
  // Another main-window-like window is about; the registered main window is the one used.
  QMainWindow other;
  other.show();
  TWaitForDListForm::MainForm = &main;
  TConnectionStatusForm status;
  status.OnBeep = [] {};

  bool checked = false;
  // Runs inside the wait. If there is no wait window, or the last click does not terminate the
  // program, it terminates the program itself, so that a failure is reported instead of hanging
  // the test.
  Soon(20, [&] {
    TWaitForDListForm* form = RunningForm();
    if (form == nullptr) {
      ADD_FAILURE() << "no wait window";
      TerminateProgram();
      return;
    }
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->parentWidget(), &main);
    EXPECT_EQ(form->windowModality(), Qt::WindowModal);
    EXPECT_EQ(Caption(form), "Downloading TestFlagRecord...");
    // Centred on the main window.
    EXPECT_NEAR(form->geometry().center().x(), main.frameGeometry().center().x(), 1);
    // Clicks through the window system, which is where a modal window blocks the others.
    ClickThroughWindow(mainButton);
    status.ShowConnectionStatus(csDisconnected);
    checked = true;
    ClickThroughWindow(status.Button1);
    if (!ProgramTerminating()) {
      ADD_FAILURE() << "the status window's button was blocked";
      TerminateProgram();
    }
  });
  TEntries entries{{"", &flags}, {"", &bits}};
  EXPECT_FALSE(WaitForDLists(entries));
  EXPECT_TRUE(checked);
  EXPECT_EQ(mainClicks, 0);
  EXPECT_TRUE(ProgramTerminating());
  // One of the two entries had been taken off the list when the program was terminated; the other
  // is still there.
  EXPECT_EQ(entries.size(), 1u);
  UndoProgramTermination();
}

TEST_F(WaitForDListFormTest, WithoutARegisteredMainWindowAShownOneServes) {
  QMainWindow main;
  main.show();
  QWidget* parent = nullptr;
  // MainForm is null here, so the wait has to find a parent itself. The parent is noted first,
  // because the message sent next ends the wait.
  Soon(5, [&] {
    parent = RunningForm()->parentWidget();
    client.NotifyMessageReceivedHandlers(10, nullptr);
  });
  EXPECT_TRUE(WaitForDListMessage(client, 10, "Waiting", 5000));
  EXPECT_EQ(parent, &main);
}

TEST_F(WaitForDListFormTest, EscapeDoesNotEndADownload) {
  client.answer = false;
  Soon(10, [&] {
    TWaitForDListForm* form = RunningForm();
    if (form != nullptr) {
      // Tries both ways a user could dismiss the window, the Escape key and a close request, and
      // neither may finish the wait. Loading the list afterwards is what ends it, whether or not
      // the window was found.
      QTest::keyClick(form, Qt::Key_Escape);
      form->close();
      EXPECT_FALSE(form->Finished());
    } else {
      ADD_FAILURE() << "no wait window";
    }
    flags.SetLoaded(1);
  });
  EXPECT_TRUE(WaitForDList(flags, ""));
}

TEST_F(WaitForDListFormTest, MessageWaitEndsOnItsIdOnly) {
  std::vector<bool> hiddenWhileWaiting;
  // With an empty caption the wait window exists but stays hidden. Message 9 must leave the wait
  // running, which is checked 5 ms later by the window still being there; then message 10 ends it.
  Soon(5, [&] {
    const TWaitForDListForm* form = RunningForm();
    hiddenWhileWaiting.push_back(form != nullptr && !form->isVisible());
    EXPECT_EQ(client.MessageReceivedHandlerCount(), 1u);
    client.NotifyMessageReceivedHandlers(9, nullptr);
    Soon(5, [&] {
      hiddenWhileWaiting.push_back(RunningForm() != nullptr);
      client.NotifyMessageReceivedHandlers(10, nullptr);
    });
  });
  EXPECT_TRUE(WaitForDListMessage(client, 10, "", 5000));
  EXPECT_EQ(hiddenWhileWaiting, (std::vector<bool>{true, true}));
}

TEST_F(WaitForDListFormTest, MessageWaitTimesOutShowingFailedOnRed) {
  struct Row {
    const char* name;
    const char* caption;
    bool visibleBefore;
    const char* failed;
  };
  // clang-format off
  const Row rows[] = {
    {"with caption",  "Waiting for news", true,  "Waiting for news FAILED"},
    {"empty caption", "",                 false, " FAILED"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Starts as the opposite of the expected value, so the row fails if the timer below never
    // runs.
    bool visibleBefore = !row.visibleBefore;
    Soon(1, [&] { visibleBefore = RunningForm()->isVisible(); });
    std::string failed;
    QColor failedColour;
    QSize failedSize;
    // Polls for the failure display, which lasts DismissIntervalMs.
    QTimer poll;
    // An active DismissTimer marks the failure display. Only the first sighting is kept. A hidden
    // window records an empty size, so the later size check also proves that the wait with an
    // empty caption became visible once it failed.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      const TWaitForDListForm* form = RunningForm();
      if (form != nullptr && form->DismissTimer->isActive() && failed.empty()) {
        failed = Caption(form);
        failedColour = form->Panel1->palette().color(QPalette::Window);
        failedSize = form->isVisible() ? form->size() : QSize();
      }
    });
    poll.start(1);
    TWaitForDListForm::DismissIntervalMs = 200;
    const auto start = std::chrono::steady_clock::now();
    // The 30 ms time-out and the 200 ms display add up to 230 ms. At 5% early that is 218.5 ms,
    // still above the bound of 210 ms, which a wait that skipped the display would miss.
    EXPECT_FALSE(WaitForDListMessage(client, 10, row.caption, 30));
    // Qt's coarse timers may fire up to 5% early.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 210ms);
    EXPECT_EQ(visibleBefore, row.visibleBefore);
    EXPECT_EQ(failed, row.failed);
    EXPECT_EQ(failedColour, QColor(Qt::red));
    EXPECT_EQ(failedSize, QSize(521, 52));
  }
}

TEST_F(WaitForDListFormTest, MessageDuringTheFailureDisplayStillSucceeds) {
  // A display far longer than the wait, so that a loaded machine still tells the two apart.
  TWaitForDListForm::DismissIntervalMs = 60000;
  QTimer poll;
  // The wait times out after 10 ms, and message 10 is sent only once the failure display is up.
  // Returning true well before the 60 seconds are over shows that the message, not the dismiss
  // timer, ended the wait.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const TWaitForDListForm* form = RunningForm();
    if (form != nullptr && form->DismissTimer->isActive()) {
      client.NotifyMessageReceivedHandlers(10, nullptr);
    }
  });
  poll.start(1);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(WaitForDListMessage(client, 10, "", 10));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
}

TEST_F(WaitForDListFormTest, TerminateEndsAMessageWaitWithoutTimeOut) {
  Soon(10, [] { TerminateProgram(); });
  EXPECT_FALSE(WaitForDListMessage(client, 10, "Forever", 0));
  UndoProgramTermination();
}

TEST_F(WaitForDListFormTest, LoadedWaitEndsAtOnceForALoadedList) {
  flags.SetLoaded(1);
  const auto start = std::chrono::steady_clock::now();
  bool formSeen = false;
  // Had the wait run its event loop, this timer would have fired inside it and seen the window.
  Soon(0, [&] { formSeen = RunningForm() != nullptr; });
  EXPECT_TRUE(WaitForDListLoaded(client, flags, 60000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  // Fires the timer now if the wait did not. Left pending, it would run in a later event loop and
  // write to a local variable that no longer exists.
  QCoreApplication::processEvents();
  EXPECT_FALSE(formSeen);
}

TEST_F(WaitForDListFormTest, LoadedWaitWaitsForItsOwnList) {
  bool flagsLoadedWhenBitsAnswered = true;
  // Loading bits and sending an unrelated message must not end the wait for flags. The variable
  // starts as true, so the test also fails if this step never runs.
  Soon(5, [&] {
    bits.SetLoaded(2);
    client.NotifyMessageReceivedHandlers(10, nullptr);
    flagsLoadedWhenBitsAnswered = flags.Loaded;
    Soon(10, [&] { flags.SetLoaded(1); });
  });
  EXPECT_TRUE(WaitForDListLoaded(client, flags, 5000));
  EXPECT_FALSE(flagsLoadedWhenBitsAnswered);
  EXPECT_TRUE(flags.Loaded);
}

TEST_F(WaitForDListFormTest, LoadedWaitTimesOutNamingTheList) {
  std::string failed;
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, [&] {
    const TWaitForDListForm* form = RunningForm();
    if (form != nullptr && form->DismissTimer->isActive() && form->isVisible()) {
      failed = Caption(form);
    }
  });
  poll.start(1);
  // No caption is passed, so the text checked below comes from the list's own record name with the
  // failure suffix added.
  EXPECT_FALSE(WaitForDListLoaded(client, every, 20));
  EXPECT_EQ(failed, "Downloading TestEveryType... FAILED");
}

TEST_F(WaitForDListFormTest, LoadedWaitEndsWhenItsListIsFreed) {
  auto doomed = std::make_unique<TClientDList>(TTestFlagRecord::StaticClass(), &client);
  // The wait holds a reference to the list, which is destroyed under it after about 10 ms. It must
  // notice this and return false without reading the list again.
  Soon(10, [&] { doomed.reset(); });
  EXPECT_FALSE(WaitForDListLoaded(client, *doomed, 0));
}

TEST_F(WaitForDListFormTest, Picture) {
  // No wait is running here; the test calls the form's wait methods itself, in the order caption,
  // time-out, end.
  TWaitForDListForm form(nullptr);
  form.SetCaption("Downloading SecurityDefinition...");
  form.show();
  const QImage image = form.grab().toImage();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(521, 52));
  // A wait that times out gives its view the caption with " FAILED" added, then the time-out.
  form.WaitCaption("Downloading AppServerActionMsgResponse... FAILED");
  form.WaitTimedOut();
  const QImage failed = form.grab().toImage();
  EXPECT_EQ(form.Panel1->text(), "Downloading AppServerActionMsgResponse... FAILED");
  // The failure caption must fit the form's fixed width of 521 pixels in the label's font.
  EXPECT_LE(QFontMetrics(form.Panel1->font()).horizontalAdvance(form.Panel1->text()), 521);
  // A pixel near the corner, so that it shows the background and not the text.
  EXPECT_EQ(failed.pixelColor(2, 2), QColor(Qt::red));
  form.DismissTimer->stop();
  SaveScreenshot(image, "WaitForDListForm");
  SaveScreenshot(failed, "WaitForDListFormFailed");
  form.WaitEnded(true);
}

}  // namespace
