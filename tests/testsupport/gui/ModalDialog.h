#pragma once

// Driving a real modal dialog from a test: register the action, then call the code that runs
// the dialog's exec(); the action runs inside the dialog's own event loop once it is up.
//
//   WhenModalOpens([](QDialog& dialog) {
//     dialog.findChild<QLineEdit*>("NewPwdEdit1")->setText("hunter");
//     QTest::mouseClick(dialog.findChild<QPushButton*>("OKBtn"), Qt::LeftButton);
//   });
//   const uint32_t digest = TChangePasswordForm::Execute(0);
//
// A dialog that the action opens in turn (a set-up dialog behind a button) is driven by a second
// call made inside the action, so that it does not pick the first dialog.
//
// No test hangs on a modal window. A modal window that is not closed in time is closed, and the
// test fails naming its class and title (and a message box's text):
// - a watch that gives up waiting for its dialog closes whatever opened above the modal window
//   that was open when it was registered;
// - a dialog still open timeoutMs after its action returned is closed, with whatever opened above
//   it (an action that throws or ends in a fatal failure closes it at once);
// - a modal window that no watch is waiting for, in a test that does not drive modal windows by
//   its own means (TModalDriverScope), is closed once it has been open for the sentry's time-out
//   (InstallModalSentry);
// - a modal window still open when a test ends is closed.
// GUI thread only.

#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <string>

// Runs action once on the next modal dialog that becomes QApplication::activeModalWidget() (other
// than one already open when this is called), polling with a QTimer every 10 ms. After timeoutMs
// without one it records a test failure (ADD_FAILURE) and stops.
void WhenModalOpens(std::function<void(QDialog& dialog)> action, int timeoutMs = 10000);

// The same for the next modal dialog of class T; other modal windows that open meanwhile (a
// download wait, a message box) are passed over. With mustOpen false, none opening within
// timeoutMs is no failure: the watch just ends, and a T that opens later stays undriven.
// Returns the watch; deleting it (while no dialog is being driven) ends it early, so a test that
// knows the dialog did not open need not wait its time out.
QPointer<QTimer> WhenModalOpens(const std::function<QDialog*(QWidget* modal)>& pick,
                                std::function<void(QDialog& dialog)> action, int timeoutMs,
                                bool mustOpen);
template <class T>
QPointer<QTimer> WhenDialogOpens(std::function<void(T& dialog)> action, int timeoutMs = 10000,
                                 bool mustOpen = true) {
  return WhenModalOpens([](QWidget* modal) -> QDialog* { return qobject_cast<T*>(modal); },
                 [action = std::move(action)](QDialog& dialog) { action(static_cast<T&>(dialog)); },
                 timeoutMs, mustOpen);
}

// How a modal window is named in a failure: its class, its title in quotes, and a message box's
// text.
std::string DescribeModal(QWidget& modal);

// Closes the modal windows open above stopAt (all of them when stopAt is null), topmost first,
// and returns their descriptions joined by "; "; empty when none was open.
std::string CloseModalsAbove(QWidget* stopAt);

// While one lives, the test drives modal windows by its own means (a sweep that looks at every
// window it opens and closes it, however long the look takes): the sentry leaves them to it.
class TModalDriverScope {
 public:
  TModalDriverScope();
  ~TModalDriverScope();
  TModalDriverScope(const TModalDriverScope&) = delete;
  TModalDriverScope& operator=(const TModalDriverScope&) = delete;
};

// Installs, once, the sentry of every test of the program: a modal window that no watch waits
// for, open for undrivenMs, is closed and fails the running test; one still open when a test ends
// is closed and fails the program. The test main of window tests installs it.
void InstallModalSentry(int undrivenMs = 30000);
// Sets the sentry's time-out; returns the one it had. For the helper's own tests.
int SetModalSentryTimeout(int undrivenMs);
