#include <gtest/gtest.h>

#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionTitleBar>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <string>

#include "desktop/ConnectionStatusFm.h"
#include "framework/client/Wait.h"
#include "tests/desktop/WaitWindowSupport.h"
#include "tests/testsupport/gui/Screenshot.h"

namespace {

using namespace std::chrono_literals;

// A status window on a fixed 1280 x 1024 screen, 365 x 140 with its border and title bar, with
// its beeps counted and its intervals short.
class ConnectionStatusFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form.ScreenGeometry = [] { return QRect(0, 0, 1280, 1024); };
    form.OuterSize = [] { return QSize(365, 140); };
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
  EXPECT_EQ(form.minimumSize(), form.maximumSize());
  EXPECT_EQ(form.windowTitle(), "Quillmark Connection Status");
  EXPECT_TRUE(form.isWindow());
  // On top, with a title bar and none of its buttons.
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  EXPECT_TRUE(flags & Qt::CustomizeWindowHint);
  EXPECT_FALSE(flags & Qt::FramelessWindowHint);
  EXPECT_FALSE(flags & (Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                        Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                        Qt::WindowContextHelpButtonHint));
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
  // Goal: ((1280 - 2 * 365) / 2, (1024 - 140) / 2) = (275, 442).
  form.ShowConnectionStatus(csInit);
  EXPECT_EQ(form.TargetLeft, 275);
  EXPECT_EQ(form.TargetTop, 442);
  // From the centre (457, 442): 182 pixels to go, 10 a tick until within 25.
  EXPECT_EQ(form.SlideLeft(), 457);
  EXPECT_EQ(form.SlideTop(), 442);
  EXPECT_EQ(form.pos(), QPoint(457, 442));
  EXPECT_EQ(TicksUntilBeep(), 17);
  EXPECT_EQ(form.SlideLeft(), 297);
  EXPECT_EQ(form.SlideTop(), 442);
  EXPECT_EQ(form.pos(), QPoint(297, 442));
  EXPECT_FALSE(form.PositionTimer->isActive());
  EXPECT_TRUE(form.isVisible());

  // Live: waits out the delay, then slides down towards (915, 1024) and hides.
  TConnectionStatusForm::LiveDelayMs = 30;
  form.ShowConnectionStatus(csConnectedLive);
  EXPECT_EQ(form.TargetLeft, 915);
  EXPECT_EQ(form.TargetTop, 1024);
  form.PositionTimer->stop();
  for (int i = 0; i < 3; ++i) form.PositionTimerTimer();
  EXPECT_EQ(form.DelayMs, 0);
  EXPECT_EQ(form.SlideLeft(), 297);
  // 618 across and 582 down: 60 horizontal moves to 897, 57 vertical to 1012.
  EXPECT_EQ(TicksUntilBeep(), 61);
  EXPECT_EQ(form.SlideLeft(), 897);
  EXPECT_EQ(form.SlideTop(), 1012);
  EXPECT_FALSE(form.isVisible());

  // Every later slide-in starts at the corner (915, 884): 62 moves across (to 295), 43 up (to
  // 454), the beep on the 63rd tick.
  form.ShowConnectionStatus(csConnectedStale);
  EXPECT_EQ(form.SlideLeft(), 915);
  EXPECT_EQ(form.SlideTop(), 884);
  EXPECT_EQ(TicksUntilBeep(), 63);
  EXPECT_EQ(form.SlideLeft(), 295);
  EXPECT_EQ(form.SlideTop(), 454);
  EXPECT_EQ(beeps, 3);
}

TEST_F(ConnectionStatusFormTest, SlideEndsWhereTheWindowSystemIgnoresMoves) {
  form.ShowSliding();
  form.HideSliding();
  form.ShowSliding();
  // The window is put back after every move, as a window system that refuses them would.
  EXPECT_EQ(TicksUntilBeep([this] { form.move(0, 0); }), 63);
  EXPECT_EQ(form.SlideLeft(), 295);
  EXPECT_EQ(form.SlideTop(), 454);
  EXPECT_EQ(beeps, 1);

  // And a slide ends after its bounded number of moves whatever it is told.
  TConnectionStatusForm::MaxSlideTicks = 5;
  form.HideSliding();
  EXPECT_EQ(TicksUntilBeep(), 6);
  EXPECT_EQ(form.SlideTicks(), 0);
  EXPECT_FALSE(form.PositionTimer->isActive());
  EXPECT_FALSE(form.isVisible());
}

TEST_F(ConnectionStatusFormTest, SlidesPlaceTheWindowByItsOuterSize) {
  // The window system's own frame: the slide's corner is the frame's, not the client area's.
  TConnectionStatusForm f;
  f.ScreenGeometry = form.ScreenGeometry;
  f.OnBeep = [] {};
  f.show();
  EXPECT_EQ(WaitUntil([&] { return f.frameGeometry().size() != f.size(); }, 5000ms),
            TWaitResult::kDone);
  const QSize outer = f.frameGeometry().size();
  EXPECT_GT(outer.width(), 359);
  EXPECT_GT(outer.height(), 114);
  EXPECT_EQ(f.OuterSize(), outer);
  f.ShowSliding();
  EXPECT_EQ(f.TargetLeft, (1280 - 2 * outer.width()) / 2);
  EXPECT_EQ(f.TargetTop, (1024 - outer.height()) / 2);
  f.HideSliding();
  f.ShowSliding();
  EXPECT_EQ(f.frameGeometry().bottomRight(), QPoint(1279, 1023));
  f.PositionTimer->stop();
}

TEST_F(ConnectionStatusFormTest, SecondSlideInOnlyChangesTextsAndColour) {
  form.ShowConnectionStatus(csInit);
  form.PositionTimer->stop();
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
  EXPECT_EQ(form.DelayMs, 1990);
  form.ShowConnectionStatus(csConnectedStale);
  EXPECT_EQ(form.DelayMs, 0);
  EXPECT_TRUE(form.Showing);
  EXPECT_EQ(form.SlideLeft(), 915);
  EXPECT_EQ(form.SlideTop(), 884);
  EXPECT_EQ(TicksUntilBeep(), 63);
  EXPECT_EQ(beeps, 2);
}

TEST_F(ConnectionStatusFormTest, SlidesRunOnTheirTimers) {
  TConnectionStatusForm::SlideInIntervalMs = 1;
  TConnectionStatusForm::SlideOutIntervalMs = 1;
  TConnectionStatusForm::LiveDelayMs = 5;
  form.ShowConnectionStatus(csDisconnected);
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
  EXPECT_EQ(WaitUntil([] { return false; }, 5000ms), TWaitResult::kCancelled);
  EXPECT_TRUE(ProgramTerminating());
  UndoProgramTermination();

  int calls = 0;
  form.OnTerminate = [&] { ++calls; };
  QTest::mouseClick(form.Button1, Qt::LeftButton);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(ProgramTerminating());
}

TEST_F(ConnectionStatusFormTest, GlobalAccessorForgetsAFreedWindow) {
  EXPECT_EQ(ConnectionStatusForm(), nullptr);
  {
    TConnectionStatusForm other;
    SetConnectionStatusForm(&other);
    EXPECT_EQ(ConnectionStatusForm(), &other);
  }
  EXPECT_EQ(ConnectionStatusForm(), nullptr);
}

// Why the last connection ended shows under the status, elided to the window's width and whole
// in its tooltip, until the next reason replaces it. How often it happened stays in sight: a long
// reason is cut before its count.
TEST_F(ConnectionStatusFormTest, ShowsWhyTheLastConnectionEnded) {
  EXPECT_EQ(form.findChild<QLabel*>("DisconnectReasonLbl"), form.DisconnectReasonLbl);
  EXPECT_TRUE(form.DisconnectReasonLbl->text().isEmpty());
  // clang-format off
  const struct { const char* reason; const char* shown; } rows[] = {
    {"Frame length 4294967295 is outside 4 to 67108864",
     "Last closed: Frame length 4294967295 is outside 4 to 67108864"},
    {"message 23 does not decode: Unknown ClassId: 9999 in DeSerializeFromStream (12 times)",
     "Last closed: message 23 does not decode: Unknown ClassId: 9999 in DeSerializeFromStream (12 times)"},
    {"the server closed the connection (3 times)",
     "Last closed: the server closed the connection (3 times)"},
    {"TLS failed: TLS connection closed by the peer, and more words than fit (3 times)",
     "Last closed: TLS failed: TLS connection closed by the peer, and more words than fit (3 times)"},
    {"a reason that says (3 times) in its middle and runs on past the window's right edge",
     "Last closed: a reason that says (3 times) in its middle and runs on past the window's right edge"},
    {"", ""},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reason);
    form.ShowDisconnectReason(row.reason);
    form.ShowConnectionStatus(csInit);  // the status that follows leaves the reason alone
    const QString shown = QString::fromLatin1(row.shown);
    EXPECT_EQ(form.DisconnectReasonLbl->toolTip(), shown);
    const QString text = form.DisconnectReasonLbl->text();
    EXPECT_LE(form.DisconnectReasonLbl->fontMetrics().horizontalAdvance(text),
              form.DisconnectReasonLbl->width());
    EXPECT_EQ(text.isEmpty(), shown.isEmpty());
    if (text.isEmpty() || text == shown) continue;
    // Cut: what is left of the reason, the ellipsis, then the count as it stands, if any.
    const qsizetype count =
        shown.endsWith(QStringLiteral(" times)")) ? shown.lastIndexOf(" (") : -1;
    const QString tail = count < 0 ? QString() : shown.mid(count);
    EXPECT_TRUE(text.endsWith(QChar(0x2026) + tail)) << text.toStdString();
    EXPECT_TRUE(shown.startsWith(text.chopped(tail.size() + 1))) << text.toStdString();
  }
}

TEST_F(ConnectionStatusFormTest, Picture) {
  form.ShowConnectionStatus(csConnectedStale);
  // Long enough to be cut: the count stays in sight.
  form.ShowDisconnectReason(
      "message 23 does not decode: Unknown ClassId: 9999 in DeSerializeFromStream (3 times)");
  form.PositionTimer->stop();
  const QImage image = form.grab().toImage();
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(image.size(), QSize(359, 114));
  EXPECT_EQ(image.pixelColor(2, 40), QColor(255, 255, 128));
  SaveScreenshot(image, "ConnectionStatusForm");

  // The offscreen platform draws no window frames, so the title bar is painted here by the
  // style from the window's own title and flags, above the client area, to be looked at: the
  // caption shows and no button does.
  QStyleOptionTitleBar bar;
  bar.initFrom(&form);
  bar.text = form.windowTitle();
  bar.titleBarFlags = form.windowFlags();
  bar.titleBarState = Qt::WindowActive;
  bar.state |= QStyle::State_Active;
  bar.subControls = QStyle::SC_All;
  const int barHeight = form.style()->pixelMetric(QStyle::PM_TitleBarHeight, &bar, &form);
  bar.rect = QRect(0, 0, image.width(), barHeight);
  QImage window(image.width(), barHeight + image.height(), QImage::Format_ARGB32);
  window.fill(Qt::white);
  QPainter painter(&window);
  form.style()->drawComplexControl(QStyle::CC_TitleBar, &bar, &painter, &form);
  painter.drawImage(0, barHeight, image);
  painter.end();
  SaveScreenshot(window, "ConnectionStatusFormWindow");
}

}  // namespace
