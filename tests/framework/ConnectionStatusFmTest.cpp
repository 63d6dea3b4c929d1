/*
 * Checks the connection status window: the texts and colours of each status, and the slides that
 * bring it in and out. A status change sets a target and starts PositionTimer; its ticks use up
 * any delay, then move the window until the slide ends with a beep. Most tests stop that timer and
 * call the tick method themselves, so positions and tick counts are exact and independent of real
 * time. One test lets the timers run. The intervals, the live delay and the tick limit are static,
 * so the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <string>

#include "framework/ConnectionStatusFm.h"
#include "framework/Wait.h"

namespace {

using namespace std::chrono_literals;

// Undoes TerminateProgram for the tests that follow. QCoreApplication::exit also leaves Qt's
// "quit now" mark, which makes every later QEventLoop::exec return at once; only a run of the
// application's own loop clears it.
void UndoProgramTermination() {
  ResetProgramTermination();
  // Queued before exec, so that the loop has an event waiting that makes it return.
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
}

// A status window on a fixed 1280 x 1024 screen, with its beeps counted and its intervals short.
class ConnectionStatusFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Positions are worked out from the screen size, so a fixed one makes the expected numbers
    // hold on any machine.
    form.ScreenGeometry = [] { return QRect(0, 0, 1280, 1024); };
    form.OnBeep = [this] { ++beeps; };
    TConnectionStatusForm::SlideInIntervalMs = 20;
    TConnectionStatusForm::SlideOutIntervalMs = 10;
    TConnectionStatusForm::LiveDelayMs = 2000;
    TConnectionStatusForm::MaxSlideTicks = 1000;
  }
  void TearDown() override {
    TConnectionStatusForm::SlideInIntervalMs = 20;
    TConnectionStatusForm::SlideOutIntervalMs = 10;
    TConnectionStatusForm::LiveDelayMs = 2000;
    TConnectionStatusForm::MaxSlideTicks = 1000;
  }

  // Runs the slide's ticks by hand until it beeps; answers the number of ticks, the beeping one
  // included. afterTick runs after every tick.
  int TicksUntilBeep(const std::function<void()>& afterTick = {}) {
    // Stopped so that no timer tick can mix with those called here. The loop's limit turns a slide
    // that never ends into -1 instead of a hang.
    form.PositionTimer->stop();
    const int before = beeps;
    for (int tick = 1; tick <= 5000; ++tick) {
      form.PositionTimerTimer();
      if (afterTick) afterTick();
      if (beeps != before) return tick;
    }
    return -1;
  }

  TConnectionStatusForm form;
  int beeps = 0;
};

TEST_F(ConnectionStatusFormTest, ControlsAsDesigned) {
  EXPECT_EQ(form.size(), QSize(359, 114));
  EXPECT_EQ(form.windowTitle(), "Quillmark Connection Status");
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(form.isWindow());
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(form.Color(), QColor(255, 0, 255));
  EXPECT_EQ(form.findChild<QLabel*>("StaleStatusLbl"), form.StaleStatusLbl);
  EXPECT_EQ(form.findChild<QLabel*>("ConnStatusLbl"), form.ConnStatusLbl);
  EXPECT_EQ(form.findChild<QPushButton*>("Button1"), form.Button1);
  EXPECT_EQ(form.findChild<QTimer*>("PositionTimer"), form.PositionTimer);
  EXPECT_EQ(form.Button1->text(), "Terminate Program");
  EXPECT_EQ(form.Button1->geometry(), QRect(136, 88, 107, 25));
  EXPECT_EQ(form.StaleStatusLbl->geometry(), QRect(5, 7, 351, 21));
  EXPECT_EQ(form.ConnStatusLbl->geometry(), QRect(-1, 53, 353, 21));
  EXPECT_FALSE(form.PositionTimer->isActive());
}

TEST_F(ConnectionStatusFormTest, EachStatusSetsTextsColourDelayAndSlide) {
  struct Row {
    const char* name;
    TConnectionStatus status;
    const char* upper;
    const char* lower;
    QColor color;
    int delayMs;
    bool showing;
  };
  // clang-format off
  const Row rows[] = {
    {"init",         csInit,           "Attempting to connect",     "NOT CONNECTED", QColor(255, 255, 128), 0,    true },
    {"connected",    csConnected,      "Sending logon",             "",              QColor(255, 255, 128), 0,    true },
    {"live",         csConnectedLive,  "LIVE DATA - Heartbeat Ok",  "CONNECTED",     QColor(0, 255, 0),     2000, false},
    {"stale",        csConnectedStale, "STALE DATA - No Heartbeat", "NOT CONNECTED", QColor(255, 255, 128), 0,    true },
    {"disconnected", csDisconnected,   "DISCONNECTED",              "",              QColor(255, 0, 255),   0,    true },
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // A new window for each row, since what a status does depends on whether the window is already
    // showing.
    TConnectionStatusForm f;
    f.ScreenGeometry = form.ScreenGeometry;
    f.OnBeep = [] {};
    f.ShowConnectionStatus(row.status);
    EXPECT_EQ(f.StaleStatusLbl->text().toStdString(), row.upper);
    EXPECT_EQ(f.ConnStatusLbl->text().toStdString(), row.lower);
    EXPECT_EQ(f.Color(), row.color);
    EXPECT_EQ(f.DelayMs, row.delayMs);
    EXPECT_EQ(f.Showing, row.showing);
    // A slide-in shows the window at once; a slide-out leaves a hidden window hidden.
    EXPECT_EQ(f.isVisible(), row.showing);
    EXPECT_TRUE(f.PositionTimer->isActive());
    EXPECT_EQ(f.PositionTimer->interval(), row.showing ? 20 : 10);
  }
}

TEST_F(ConnectionStatusFormTest, FirstSlideInStartsCentredLaterOnesFromTheCorner) {
  // Goal: ((1280 - 2 * 359) / 2, (1024 - 114) / 2) = (281, 455).
  form.ShowConnectionStatus(csInit);
  EXPECT_EQ(form.TargetLeft, 281);
  EXPECT_EQ(form.TargetTop, 455);
  // From the centre (460, 455): 179 pixels to go, 10 a tick until within 25.
  EXPECT_EQ(form.SlideLeft(), 460);
  EXPECT_EQ(form.SlideTop(), 455);
  EXPECT_EQ(form.pos(), QPoint(460, 455));
  // 16 moves of 10 take it from 460 to 300, which is 19 from the goal of 281 and so within 25; the
  // 17th tick beeps.
  EXPECT_EQ(TicksUntilBeep(), 17);
  EXPECT_EQ(form.SlideLeft(), 300);
  EXPECT_EQ(form.SlideTop(), 455);
  EXPECT_EQ(form.pos(), QPoint(300, 455));
  EXPECT_FALSE(form.PositionTimer->isActive());
  EXPECT_TRUE(form.isVisible());

  // Live: waits out the delay, then slides down towards (921, 1024) and hides.
  TConnectionStatusForm::LiveDelayMs = 30;
  form.ShowConnectionStatus(csConnectedLive);
  // The goal of a slide-out is the right edge, 1280 - 359 = 921, with the top at the screen's
  // bottom, 1024.
  EXPECT_EQ(form.TargetLeft, 921);
  EXPECT_EQ(form.TargetTop, 1024);
  form.PositionTimer->stop();
  // Each slide-out tick takes its 10 ms interval off the delay, so three ticks use up the 30 ms
  // and the window has not moved yet.
  for (int i = 0; i < 3; ++i) form.PositionTimerTimer();
  EXPECT_EQ(form.DelayMs, 0);
  EXPECT_EQ(form.SlideLeft(), 300);
  // 621 across and 569 down: 60 horizontal moves to 900, 56 vertical to 1015.
  EXPECT_EQ(TicksUntilBeep(), 61);
  EXPECT_EQ(form.SlideLeft(), 900);
  EXPECT_EQ(form.SlideTop(), 1015);
  EXPECT_FALSE(form.isVisible());

  // Every later slide-in starts at the corner (921, 910): 62 moves across (to 301), 44 up (to
  // 470), the beep on the 63rd tick.
  form.ShowConnectionStatus(csConnectedStale);
  EXPECT_EQ(form.SlideLeft(), 921);
  EXPECT_EQ(form.SlideTop(), 910);
  EXPECT_EQ(TicksUntilBeep(), 63);
  EXPECT_EQ(form.SlideLeft(), 301);
  EXPECT_EQ(form.SlideTop(), 470);
  EXPECT_EQ(beeps, 3);
}

TEST_F(ConnectionStatusFormTest, SlideEndsWhereTheWindowSystemIgnoresMoves) {
  // The first slide-in would start centred, so it is started and broken off to make the next one
  // start at the corner. Neither broken-off slide beeps, which is why only one beep is counted
  // below.
  form.ShowSliding();
  form.HideSliding();
  form.ShowSliding();
  // The window is put back after every move, as a window system that refuses them would.
  EXPECT_EQ(TicksUntilBeep([this] { form.move(0, 0); }), 63);
  EXPECT_EQ(form.SlideLeft(), 301);
  EXPECT_EQ(form.SlideTop(), 470);
  EXPECT_EQ(beeps, 1);

  // And a slide ends after its bounded number of moves whatever it is told.
  TConnectionStatusForm::MaxSlideTicks = 5;
  form.HideSliding();
  // Five moves are allowed, and the sixth tick ends the slide far from its goal. It still beeps,
  // hides the window, stops the timer and resets the tick count.
  EXPECT_EQ(TicksUntilBeep(), 6);
  EXPECT_EQ(form.SlideTicks(), 0);
  EXPECT_FALSE(form.PositionTimer->isActive());
  EXPECT_FALSE(form.isVisible());
}

TEST_F(ConnectionStatusFormTest, SecondSlideInOnlyChangesTextsAndColour) {
  form.ShowConnectionStatus(csInit);
  form.PositionTimer->stop();
  // Five ticks bring the window from 460 to 410, in the middle of the slide. The next status also
  // wants it shown, so it must go on from there and not start again.
  for (int i = 0; i < 5; ++i) form.PositionTimerTimer();
  const int left = form.SlideLeft();
  form.ShowConnectionStatus(csConnected);
  EXPECT_EQ(form.SlideLeft(), left);
  EXPECT_EQ(form.StaleStatusLbl->text(), "Sending logon");
  EXPECT_EQ(form.Color(), QColor(255, 255, 128));
}

TEST_F(ConnectionStatusFormTest, StaleDuringTheLiveDelayCancelsItAndSlidesInFromTheCorner) {
  form.ShowConnectionStatus(csInit);
  TicksUntilBeep();
  form.ShowConnectionStatus(csConnectedLive);
  form.PositionTimer->stop();
  form.PositionTimerTimer();
  // One tick of 10 ms off the delay of 2000 ms.
  EXPECT_EQ(form.DelayMs, 1990);
  form.ShowConnectionStatus(csConnectedStale);
  EXPECT_EQ(form.DelayMs, 0);
  EXPECT_TRUE(form.Showing);
  // The window had not left its resting place, yet the new slide-in starts from the corner. The
  // cancelled slide-out never beeps, so the count ends at 2: one for each slide-in.
  EXPECT_EQ(form.SlideLeft(), 921);
  EXPECT_EQ(form.SlideTop(), 910);
  EXPECT_EQ(TicksUntilBeep(), 63);
  EXPECT_EQ(beeps, 2);
}

TEST_F(ConnectionStatusFormTest, SlidesRunOnTheirTimers) {
  TConnectionStatusForm::SlideInIntervalMs = 1;
  TConnectionStatusForm::SlideOutIntervalMs = 1;
  TConnectionStatusForm::LiveDelayMs = 5;
  form.ShowConnectionStatus(csDisconnected);
  // WaitUntil runs the event loop, so here the slide is moved by PositionTimer itself.
  EXPECT_EQ(WaitUntil([this] { return beeps == 1; }, 5000ms), TWaitResult::kDone);
  EXPECT_TRUE(form.isVisible());
  form.ShowConnectionStatus(csConnectedLive);
  EXPECT_EQ(WaitUntil([this] { return beeps == 2; }, 5000ms), TWaitResult::kDone);
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(form.PositionTimer->isActive());
}

TEST_F(ConnectionStatusFormTest, TerminateProgramEndsARunningWait) {
  form.ShowConnectionStatus(csDisconnected);
  QTimer::singleShot(10, &form, [this] { QTest::mouseClick(form.Button1, Qt::LeftButton); });
  // The condition is never true, so only the queued click can end this wait before its time-out.
  EXPECT_EQ(WaitUntil([] { return false; }, 5000ms), TWaitResult::kCancelled);
  EXPECT_TRUE(ProgramTerminating());
  UndoProgramTermination();

  int calls = 0;
  // With a handler set, the button calls it instead of terminating the program.
  form.OnTerminate = [&] { ++calls; };
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(ProgramTerminating());
}

TEST_F(ConnectionStatusFormTest, GlobalAccessorForgetsAFreedWindow) {
  EXPECT_EQ(ConnectionStatusForm(), nullptr);
  {
    // Destroyed at the end of this block while still registered; the accessor must then return
    // null and not the old address.
    TConnectionStatusForm other;
    SetConnectionStatusForm(&other);
    EXPECT_EQ(ConnectionStatusForm(), &other);
  }
  EXPECT_EQ(ConnectionStatusForm(), nullptr);
}

TEST_F(ConnectionStatusFormTest, Picture) {
  form.ShowConnectionStatus(csConnectedStale);
  form.PositionTimer->stop();
  const QImage image = form.grab().toImage();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(359, 114));
  // Lies left of both labels and between them (they cover rows 7 to 27 and 53 to 73), so it shows
  // the window's own colour.
  EXPECT_EQ(image.pixelColor(2, 40), QColor(255, 255, 128));
  const char* dir = std::getenv("VANTRIC_BINARY_DIR");
  const QString path =
      QDir(dir != nullptr ? dir : QDir::tempPath()).filePath("ConnectionStatusForm.png");
  EXPECT_TRUE(image.save(path));
}

}  // namespace
