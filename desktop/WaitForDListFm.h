#pragma once

// TWaitForDListForm: the small window that shows a running list wait (framework/client/DListWait.h)
// while it holds the caller: "Downloading <record>..." in yellow on the highlight colour, or the
// wait's caption followed by " FAILED" on red for a few seconds when it times out. It is modal to
// the main window alone, so the status window's "Terminate Program" stays usable; Escape and
// closing it do not end the wait.
//
// The session windows (desktop/SessionWindows.h) make one for each wait that runs; the wait owns
// it and frees it when it ends. Execute and its siblings are the waits themselves, run with
// whatever display is installed. GUI thread only.

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <cstdint>
#include <string>

#include "framework/client/DListWait.h"
#include "framework/client/SessionDisplay.h"

class TWaitForDListForm : public QDialog, public TWaitView {
  Q_OBJECT

 public:
  // wait: the wait shown, nullptr for a form on its own (pictures).
  explicit TWaitForDListForm(TDListWait* wait, QWidget* parent = nullptr);
  ~TWaitForDListForm() override;

  // Client area as designed, in pixels.
  static constexpr int kClientWidth = 521;
  static constexpr int kClientHeight = 52;
  // Caption font height in pixels, and the least it shrinks to for a long caption.
  static constexpr int kCaptionPixelSize = 19;
  static constexpr int kMinCaptionPixelSize = 10;
  // How long a failed wait shows " FAILED" before it ends, in milliseconds; tests shorten it.
  static inline int DismissIntervalMs = 5000;
  // The application's main window, which a wait is centred on and modal to (it alone is
  // blocked, so the status window stays usable). The program sets it; unset, the first visible
  // QMainWindow serves, and without one the wait is centred on the screen and blocks nothing.
  static inline QPointer<QWidget> MainForm;
  // The window a new wait is shown over, as above.
  static QWidget* MainWindow();

  QLabel* Panel1;
  QTimer* DismissTimer;

  // The waits: list mode, message mode, one list loaded.
  static bool Execute(TDListWait::TLists& lists) { return TDListWait::Lists(lists); }
  static bool ExecuteForMessage(TClient& client, uint16_t msgId, int timeoutMs,
                                const std::string& caption) {
    return TDListWait::Message(client, msgId, timeoutMs, caption);
  }
  static bool ExecuteForLoaded(TClient& client, TClientDList& list, int timeoutMs) {
    return TDListWait::Loaded(client, list, timeoutMs);
  }

  // Shows caption (8-bit text) in Panel1 on one line, in a smaller font when it is long.
  void SetCaption(const std::string& caption);

  static std::string DownloadCaption(const TClientDList& list) {
    return TDListWait::DownloadCaption(list);
  }

  // The wait's view.
  void WaitCaption(const std::string& caption) override { SetCaption(caption); }
  void WaitShow() override { ShowCentred(); }
  void WaitTimedOut() override { TimeoutTimerTimer(); }
  void WaitEnded(bool succeeded) override;

  // Event handlers.
  // Shows the failure: the caption (already ending " FAILED") on red, for DismissIntervalMs.
  void TimeoutTimerTimer();
  void DismissTimerTimer();

  // Escape and closing the window do not end a wait.
  void reject() override;
  bool Finished() const { return wait_ == nullptr || wait_->Finished(); }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void ShowCentred();

  TDListWait* wait_;
};
