/*
 * Turns a connection status into two texts, a window colour and a slide in or out.
 * ShowConnectionStatus sets the look and the delay, then ShowSliding or HideSliding sets the
 * target and starts PositionTimer. Each tick uses up the delay or moves the window one step; the
 * last one stops the timer, beeps and, after a slide-out, hides the window. Positions are relative
 * to the primary screen's corner, and Showing tells the shared tick handler which way the slide
 * goes.
 */
#include "desktop/ConnectionStatusFm.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QPalette>
#include <QRegularExpression>
#include <QScreen>
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>

#include "desktop/DialogParts.h"
#include "framework/client/Wait.h"
#include "framework/logging/XLogger.h"
#include "platform/WinText.h"

namespace {

// A plain pointer that owns nothing; the registered form's destructor clears it, so
// ConnectionStatusForm() does not hand out a destroyed window.
TConnectionStatusForm* statusForm = nullptr;

// The window colours of the connection states.
const QColor kPaleYellow(255, 255, 128);
const QColor kGreen(0, 255, 0);
const QColor kMagenta(255, 0, 255);

// The font height is in pixels like the bounds, so text and label keep their proportion whatever
// the screen's resolution in dots per inch.
QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, int pixelHeight, bool bold,
                  const QRect& bounds) {
  auto* label = Named(new QLabel(QString::fromLatin1(text), parent), name);
  label->setAlignment(Qt::AlignCenter);
  QFont font = label->font();
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  label->setFont(font);
  label->setGeometry(bounds);
  return label;
}

}  // namespace

TConnectionStatusForm::TConnectionStatusForm(QWidget* parent)
    // A title bar that shows the caption, and no buttons on it.
    : QWidget(parent,
              Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("ConnectionStatusForm"));
  setWindowTitle(QStringLiteral("Quillmark Connection Status"));
  setFixedSize(kClientWidth, kClientHeight);
  QFont font = this->font();
  font.setPointSize(8);
  setFont(font);
  setAutoFillBackground(true);
  SetColor(kMagenta);

  StaleStatusLbl = MakeLabel(this, "StaleStatusLbl", "STALE", 19, false, QRect(5, 7, 351, 21));
  DisconnectReasonLbl =
      MakeLabel(this, "DisconnectReasonLbl", "", 11, false, QRect(5, 31, 349, 18));
  ConnStatusLbl = MakeLabel(this, "ConnStatusLbl", "CONNECTED", 13, true, QRect(-1, 53, 353, 21));

  Button1 = new QPushButton(QStringLiteral("Terminate Program"), this);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(136, 88, 107, 25);
  connect(Button1, &QPushButton::clicked, this,
          [this] { Guarded("TConnectionStatusForm.Button1Click", [this] { Button1Click(); }); });

  PositionTimer = new QTimer(this);
  PositionTimer->setObjectName(QStringLiteral("PositionTimer"));
  PositionTimer->setInterval(100);
  connect(PositionTimer, &QTimer::timeout, this, [this] {
    Guarded("TConnectionStatusForm.PositionTimerTimer", [this] { PositionTimerTimer(); });
  });

  // Without a primary screen the slides still compute with a 1024 by 768 area instead of following
  // a null pointer.
  ScreenGeometry = [] {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : QRect(0, 0, 1024, 768);
  };
  OuterSize = [this] { return frameGeometry().size(); };
}

TConnectionStatusForm::~TConnectionStatusForm() {
  // Destroying an instance that is not the registered one leaves the registration alone.
  if (statusForm == this) statusForm = nullptr;
}

void TConnectionStatusForm::SetColor(const QColor& color) {
  QPalette pal = palette();
  pal.setColor(QPalette::Window, color);
  setPalette(pal);
}

QColor TConnectionStatusForm::Color() const { return palette().color(QPalette::Window); }

void TConnectionStatusForm::MoveTo(int left, int top) {
  left_ = left;
  top_ = top;
  const QRect screen = ScreenGeometry();
  // The primary screen need not start at 0,0 on a desktop with several screens, so its origin is
  // added here and nowhere else.
  move(screen.x() + left, screen.y() + top);
}

void TConnectionStatusForm::ShowSliding() {
  // Consecutive states that are not live therefore neither restart the slide nor send a window
  // already in place back to the corner.
  if (Showing) return;
  Showing = true;
  const QRect screen = ScreenGeometry();
  const QSize outer = OuterSize();
  const int w = outer.width();
  const int h = outer.height();
  // On a 1920 by 1080 screen a 359 by 114 window starts at 1561,966 and heads for 601,483. The
  // first slide-in starts at 780,483 instead, so it only moves sideways.
  MoveTo(screen.width() - w, screen.height() - h);
  // The goal leaves the window's right edge near the middle of the screen.
  TargetLeft = (screen.width() - 2 * w) / 2;
  TargetTop = (screen.height() - h) / 2;
  if (!shownBefore_) {
    // The first slide-in of the window's life starts from its designed place, the middle.
    shownBefore_ = true;
    MoveTo(std::max(0, (screen.width() - w) / 2), std::max(0, (screen.height() - h) / 2));
  }
  slideTicks_ = 0;
  PositionTimer->start(SlideInIntervalMs);
  show();
}

void TConnectionStatusForm::HideSliding() {
  const QRect screen = ScreenGeometry();
  // The target lies just below the screen's bottom edge, at the right; the window stays visible on
  // its way there.
  TargetTop = screen.height();
  TargetLeft = screen.width() - OuterSize().width();
  slideTicks_ = 0;
  PositionTimer->start(SlideOutIntervalMs);
  // Tells the final tick to hide the window, and lets a new ShowSliding take over before that tick
  // comes.
  Showing = false;
}

void TConnectionStatusForm::PositionTimerTimer() {
  if (DelayMs > 0) {
    // The wait is counted in ticks of the running timer: 2000 ms at the slide-out interval of 10
    // ms takes 200 ticks. These do not count towards MaxSlideTicks.
    DelayMs -= PositionTimer->interval();
    return;
  }
  const QRect screen = ScreenGeometry();
  int newLeft = left_;
  int newTop = top_;
  bool moved = false;
  // Sideways only while the top-left corner is on the screen.
  if (left_ <= screen.width() && top_ <= screen.height() && std::abs(left_ - TargetLeft) > 25) {
    moved = true;
    newLeft = TargetLeft > left_ ? left_ + 10 : left_ - 10;
  }
  // Steps are 10 pixels and the tolerances, 15 here and 25 sideways, are wider, so the window
  // cannot swing back and forth around its target. From top 966 towards 483 it takes 47 steps and
  // rests at 496.
  if (std::abs(top_ - TargetTop) > 15) {
    moved = true;
    newTop = TargetTop > top_ ? top_ + 10 : top_ - 10;
  }
  if (moved && slideTicks_ < MaxSlideTicks) {
    ++slideTicks_;
    MoveTo(newLeft, newTop);
    // Paints at once, so the window's content keeps up with the steps rather than waiting for a
    // later paint event.
    repaint();
    return;
  }
  slideTicks_ = 0;
  // Stopped before the beep, so a callback that runs an event loop gets no further ticks of this
  // slide.
  PositionTimer->stop();
  if (OnBeep) {
    OnBeep();
  } else {
    QApplication::beep();
  }
  if (!Showing) hide();
}

void TConnectionStatusForm::Button1Click() {
  if (OnTerminate) {
    OnTerminate();
  } else {
    TerminateProgram();
  }
}

void TConnectionStatusForm::ShowConnectionStatus(TConnectionStatus status) {
  struct TLook {
    const char* upper;
    const char* lower;
    QColor color;
    bool slideIn;
  };
  TLook look;
  switch (status) {
    case csInit:
      look = {"Attempting to connect", "NOT CONNECTED", kPaleYellow, true};
      break;
    case csConnected:
      look = {"Sending logon", "", kPaleYellow, true};
      break;
    case csConnectedLive:
      look = {"LIVE DATA - Heartbeat Ok", "CONNECTED", kGreen, false};
      break;
    case csConnectedStale:
      look = {"STALE DATA - No Heartbeat", "NOT CONNECTED", kPaleYellow, true};
      break;
    // A value outside the enumeration shares this look, so look is filled on every path.
    case csDisconnected:
    default:
      look = {"DISCONNECTED", "", kMagenta, true};
      break;
  }
  StaleStatusLbl->setText(QString::fromLatin1(look.upper));
  ConnStatusLbl->setText(QString::fromLatin1(look.lower));
  SetColor(look.color);
  // Set before the slide starts. A state that is not live also wipes out what is left of an
  // earlier live delay, so the window comes in without waiting.
  DelayMs = look.slideIn ? 0 : LiveDelayMs;
  if (look.slideIn) {
    ShowSliding();
  } else {
    HideSliding();
  }
}

void TConnectionStatusForm::ShowDisconnectReason(const std::string& reason) {
  // An empty reason clears both the label and its tooltip, without leaving the prefix behind.
  const QString text =
      reason.empty() ? QString() : QStringLiteral("Last closed: ") + FromCp1252(reason);
  DisconnectReasonLbl->setToolTip(text);
  // How often the same reason ended a connection (" (3 times)") says as much as the reason:
  // a long reason gives up its own end, never the count.
  static const QRegularExpression kCount(QStringLiteral(" \\(\\d+ times\\)$"));
  const QRegularExpressionMatch count = kCount.match(text);
  const QString tail = count.hasMatch() ? count.captured() : QString();
  const QFontMetrics metrics = DisconnectReasonLbl->fontMetrics();
  // The count is measured first and the reason gets the rest: in the 349 pixel label a count 60
  // pixels wide leaves 289. Should the count alone be wider than the label, the room is held at 0.
  const int room = DisconnectReasonLbl->width() - metrics.horizontalAdvance(tail);
  DisconnectReasonLbl->setText(
      metrics.elidedText(text.chopped(tail.size()), Qt::ElideRight, std::max(0, room)) + tail);
}

TConnectionStatusForm* ConnectionStatusForm() { return statusForm; }

void SetConnectionStatusForm(TConnectionStatusForm* form) { statusForm = form; }
