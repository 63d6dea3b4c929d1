// The tests' modal-dialog helper: a dialog left open, one the watch never sees, a box raised by
// the dialog's own accept and a dialog nobody watches are closed, and the test fails naming them
// instead of hanging.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <functional>

#include "tests/testsupport/gui/ModalDialog.h"

namespace {

constexpr int kShortMs = 100;

// Runs a dialog titled title, as the code under test would, and returns what exec() answered.
int RunDialog(const char* title) {
  QDialog dialog;
  dialog.setWindowTitle(title);
  return dialog.exec();
}

TEST(ModalDialogHelper, ADrivenDialogEndsAsItsActionSays) {
  WhenModalOpens([](QDialog& dialog) { dialog.accept(); }, kShortMs);
  EXPECT_EQ(RunDialog("Driven"), QDialog::Accepted);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(ModalDialogHelper, AModalLeftOpenIsClosedAndNamedInsteadOfHanging) {
  struct TRow {
    const char* name;
    std::function<void()> watch;
    const char* failure;
  };
  // clang-format off
  const TRow rows[] = {
    {"the action leaves its dialog open",
     [] { WhenModalOpens([](QDialog&) {}, kShortMs); },
     "still open 100 ms after the test's action on it and is now closed: QDialog \"Left\""},
    // As a file dialog's accept says "File not found" in a box of its own.
    {"the action's accept raises a box",
     [] {
       WhenModalOpens([](QDialog& dialog) {
         QTimer::singleShot(0, &dialog, [&dialog] {
           QMessageBox::warning(&dialog, "Open", "snapshots.db\nFile not found.");
         });
       }, kShortMs);
     },
     "QMessageBox \"Open\": snapshots.db\nFile not found.; QDialog \"Left\""},
    {"the watch waits for another kind of dialog",
     [] { WhenDialogOpens<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); }, kShortMs); },
     "no modal dialog of the kind awaited opened within 100 ms; closed what was open instead: "
     "QDialog \"Left\""},
  };
  // clang-format on
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.name);
    int result = -1;
    const auto run = [&] {
      row.watch();
      result = RunDialog("Left");
    };
    EXPECT_NONFATAL_FAILURE(run(), row.failure);
    EXPECT_EQ(result, QDialog::Rejected);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  }
}

TEST(ModalDialogHelper, TheSentryClosesAModalNoWatchAwaits) {
  const int before = SetModalSentryTimeout(kShortMs);
  int result = -1;
  const auto run = [&] { result = RunDialog("Nobody's"); };
  EXPECT_NONFATAL_FAILURE(run(),
                          "a modal window no test drove was open for 100 ms and is now "
                          "closed: QDialog \"Nobody's\"");
  SetModalSentryTimeout(before);
  EXPECT_EQ(result, QDialog::Rejected);
}

// A test that drives modal windows by its own means keeps them however long it takes.
TEST(ModalDialogHelper, ADriverOfItsOwnKeepsTheSentryOff) {
  const int before = SetModalSentryTimeout(kShortMs);
  int result = -1;
  {
    TModalDriverScope driver;
    QDialog dialog;
    QTimer::singleShot(3 * kShortMs, &dialog, [&dialog] { dialog.accept(); });
    result = dialog.exec();
  }
  SetModalSentryTimeout(before);
  EXPECT_EQ(result, QDialog::Accepted);
}

// A watch the test ends early leaves the sentry in charge again.
TEST(ModalDialogHelper, AWatchEndedEarlyHandsBackToTheSentry) {
  QPointer<QTimer> watch =
      WhenDialogOpens<QFileDialog>([](QFileDialog& dialog) { dialog.reject(); }, 60000, false);
  delete watch.data();
  const int before = SetModalSentryTimeout(kShortMs);
  const auto run = [] { RunDialog("After"); };
  EXPECT_NONFATAL_FAILURE(run(), "QDialog \"After\"");
  SetModalSentryTimeout(before);
}

}  // namespace
