#pragma once

// TConnectionStatusForm: the small always-on-top window that slides in from the bottom-right
// corner of the screen while the connection to the list server is not live, and slides out two
// seconds after it has become live. It has a fixed border and a title bar without buttons: the
// user can neither close, minimise nor resize it. It knows nothing of the connection: the DList
// client sets its texts, colour and delay through ShowConnectionStatus (or directly) and starts the
// slides. Its "Terminate Program" button ends every running wait and the program.
//
// One instance per process: the program creates it hidden right after the main window, without
// a parent (so a wait window modal to the main window never blocks its button), and registers it
// with SetConnectionStatusForm; the program owns it. GUI thread only.

#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <string>

#include "framework/transport/CommControl.h"

class TConnectionStatusForm : public QWidget {
  Q_OBJECT

 public:
  explicit TConnectionStatusForm(QWidget* parent = nullptr);
  ~TConnectionStatusForm() override;

  // Client area as designed, in pixels.
  static constexpr int kClientWidth = 359;
  static constexpr int kClientHeight = 114;

  // Timer intervals in milliseconds; tests shorten them. The live delay is what
  // ShowConnectionStatus puts in DelayMs for a live connection.
  static inline int SlideInIntervalMs = 20;
  static inline int SlideOutIntervalMs = 10;
  static inline int LiveDelayMs = 2000;
  // A slide ends after this many moves whatever happens (a real slide takes at most a tenth of
  // the screen's width in pixels); tests lower it.
  static inline int MaxSlideTicks = 1000;

  QLabel* StaleStatusLbl;
  // Why the last connection ended; empty until one has. Elided to its width, whole in its
  // tooltip.
  QLabel* DisconnectReasonLbl;
  QLabel* ConnStatusLbl;
  QPushButton* Button1;
  QTimer* PositionTimer;

  // A slide-in has started and no slide-out since.
  bool Showing = false;
  // Screen position the running slide moves towards.
  int TargetLeft = 0;
  int TargetTop = 0;
  // Milliseconds to wait before the slide moves.
  int DelayMs = 0;

  // What the "Terminate Program" button does; TerminateProgram() unless replaced.
  std::function<void()> OnTerminate;
  // What ends a slide audibly; QApplication::beep() unless replaced.
  std::function<void()> OnBeep;
  // The whole primary screen (not its work area); tests replace it.
  std::function<QRect()> ScreenGeometry;
  // The window's outer size, border and title bar included, which the slides place; the
  // client size until the window system has told its frame. Tests replace it.
  std::function<QSize()> OuterSize;

  void ShowSliding();
  void HideSliding();
  // Sets the two labels, the window colour and the delay for status and starts the slide in or
  // out. The caller decides whether the window is to show the status at all.
  void ShowConnectionStatus(TConnectionStatus status);
  // Shows why the last connection ended (8-bit text); it stays until the next one ends.
  void ShowDisconnectReason(const std::string& reason);

  void SetColor(const QColor& color);
  QColor Color() const;

  // Event handlers.
  void PositionTimerTimer();
  void Button1Click();

  // Moves of the running slide so far.
  int SlideTicks() const { return slideTicks_; }
  // Where the slides have put the window, relative to the screen's top-left corner.
  int SlideLeft() const { return left_; }
  int SlideTop() const { return top_; }

 private:
  void MoveTo(int left, int top);

  // The window's designed place is the middle of the screen; the first slide-in of its life
  // starts there, every later one from the bottom-right corner.
  bool shownBefore_ = false;
  // Where the running slide has put the window. Kept here rather than read back from the
  // window, because a window system may ignore or delay programmatic moves.
  int left_ = 0;
  int top_ = 0;
  int slideTicks_ = 0;
};

// The one status window of the process, or nullptr.
TConnectionStatusForm* ConnectionStatusForm();
void SetConnectionStatusForm(TConnectionStatusForm* form);
