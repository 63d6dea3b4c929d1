#include "tests/testsupport/gui/ModalDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace {

constexpr int kPollIntervalMs = 10;
constexpr int kSentryIntervalMs = 50;
// More modal windows than any test stacks: a window that will not close is not waited on.
constexpr int kMaxModalDepth = 32;

// Watches registered and not yet ended, and tests' own drivers: while one is, it is in charge of
// what is modal, not the sentry.
int pendingWatches = 0;

// Not a QObject: GoogleTest frees its listeners after the application object has gone. Its
// timer is the application's child.
class TModalSentry : public ::testing::EmptyTestEventListener {
 public:
  explicit TModalSentry(int undrivenMs) : undrivenMs_(undrivenMs) {
    timer_ = new QTimer(QCoreApplication::instance());
    timer_->setInterval(kSentryIntervalMs);
    QObject::connect(timer_, &QTimer::timeout, [this] { Tick(); });
  }
  int SetTimeout(int undrivenMs) { return std::exchange(undrivenMs_, undrivenMs); }

  void OnTestStart(const ::testing::TestInfo&) override {
    seen_ = nullptr;
    if (timer_ != nullptr) timer_->start();
  }
  void OnTestEnd(const ::testing::TestInfo& test) override {
    if (timer_ != nullptr) timer_->stop();
    if (QCoreApplication::instance() == nullptr) return;
    const std::string closed = CloseModalsAbove(nullptr);
    if (!closed.empty()) {
      ADD_FAILURE() << test.test_suite_name() << "." << test.name()
                    << " ended with a modal window open, now closed: " << closed;
    }
  }

 private:
  void Tick() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || pendingWatches > 0) {
      seen_ = nullptr;
      return;
    }
    if (seen_ != modal) {
      seen_ = modal;
      since_.start();
      return;
    }
    if (since_.elapsed() < undrivenMs_) return;
    seen_ = nullptr;
    const std::string closed = CloseModalsAbove(nullptr);
    ADD_FAILURE() << "a modal window no test drove was open for " << undrivenMs_
                  << " ms and is now closed: " << closed;
  }

  QPointer<QTimer> timer_;
  int undrivenMs_;
  QPointer<QWidget> seen_;
  QElapsedTimer since_;
};

TModalSentry* sentry = nullptr;

}  // namespace

std::string DescribeModal(QWidget& modal) {
  std::string text = modal.metaObject()->className();
  text += " \"" + modal.windowTitle().toStdString() + "\"";
  if (!modal.objectName().isEmpty()) text += " (" + modal.objectName().toStdString() + ")";
  if (auto* box = qobject_cast<QMessageBox*>(&modal)) {
    text += ": " + box->text().toStdString();
  }
  return text;
}

std::string CloseModalsAbove(QWidget* stopAt) {
  std::string closed;
  for (int depth = 0; depth < kMaxModalDepth; ++depth) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || modal == stopAt) break;
    if (!closed.empty()) closed += "; ";
    closed += DescribeModal(*modal);
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      // Ends its exec(), whatever the dialog's own reject() would ask first.
      dialog->done(QDialog::Rejected);
    } else {
      modal->close();
    }
    if (QApplication::activeModalWidget() == modal) modal->hide();
  }
  return closed;
}

void WhenModalOpens(std::function<void(QDialog& dialog)> action, int timeoutMs) {
  WhenModalOpens([](QWidget* modal) { return qobject_cast<QDialog*>(modal); }, std::move(action),
                 timeoutMs, true);
}

QPointer<QTimer> WhenModalOpens(const std::function<QDialog*(QWidget* modal)>& pick,
                                std::function<void(QDialog& dialog)> action, int timeoutMs,
                                bool mustOpen) {
  // The timer frees itself once it has seen its dialog closed or has given up; nothing else owns
  // it. It counts as a pending watch until then, however it goes.
  auto* timer = new QTimer(QCoreApplication::instance());
  timer->setInterval(kPollIntervalMs);
  ++pendingWatches;
  QObject::connect(timer, &QObject::destroyed, [] { --pendingWatches; });
  const QPointer<QWidget> alreadyOpen = QApplication::activeModalWidget();
  auto elapsed = std::make_shared<QElapsedTimer>();
  elapsed->start();
  // Set once the action has run: the dialog it ran on, which must now close within timeoutMs.
  auto driven = std::make_shared<QPointer<QDialog>>();
  auto acted = std::make_shared<bool>(false);
  QObject::connect(
      timer, &QTimer::timeout, timer,
      [timer, alreadyOpen, elapsed, driven, acted, timeoutMs, mustOpen, pick,
       action = std::move(action)] {
        if (*acted) {
          QDialog* dialog = *driven;
          if (dialog == nullptr || !dialog->isVisible()) {
            timer->stop();
            timer->deleteLater();
            return;
          }
          if (elapsed->elapsed() < timeoutMs) return;
          timer->stop();
          timer->deleteLater();
          // Whatever opened above it (a box its accept raised) goes first, then the dialog.
          std::string closed = CloseModalsAbove(dialog);
          if (dialog->isVisible()) {
            if (!closed.empty()) closed += "; ";
            closed += DescribeModal(*dialog);
            dialog->done(QDialog::Rejected);
          }
          ADD_FAILURE() << "a modal dialog was still open " << timeoutMs
                        << " ms after the test's action on it and is now closed: " << closed;
          return;
        }
        QDialog* dialog = pick(QApplication::activeModalWidget());
        if (dialog == nullptr || dialog == alreadyOpen || !dialog->isVisible()) {
          if (elapsed->elapsed() < timeoutMs) return;
          timer->stop();
          timer->deleteLater();
          if (mustOpen) {
            const std::string closed = CloseModalsAbove(alreadyOpen);
            ADD_FAILURE() << "no modal dialog of the kind awaited opened within " << timeoutMs
                          << " ms"
                          << (closed.empty() ? std::string()
                                             : "; closed what was open instead: " + closed);
          }
          return;
        }
        timer->stop();
        // The action may close the dialog, and whatever runs its exec() may then free it.
        const QPointer<QDialog> guard = dialog;
        const bool failedBefore = ::testing::Test::HasFatalFailure();
        std::string error;
        try {
          action(*dialog);
        } catch (const std::exception& e) {
          error = e.what();
          if (error.empty()) error = "exception";
        } catch (...) {
          error = "unknown exception";
        }
        if (!error.empty()) ADD_FAILURE() << "the action on the modal dialog threw: " << error;
        const bool failed = !error.empty() || (!failedBefore && ::testing::Test::HasFatalFailure());
        if (failed && guard != nullptr && guard->isVisible()) {
          CloseModalsAbove(guard);
          guard->done(QDialog::Rejected);
        }
        // Only now: the action's own event loops must not free the timer that runs it. From here
        // the watch waits for the dialog to close, its time-out counted afresh.
        *acted = true;
        *driven = guard;
        elapsed->start();
        timer->start();
      });
  timer->start();
  return timer;
}

TModalDriverScope::TModalDriverScope() { ++pendingWatches; }

TModalDriverScope::~TModalDriverScope() { --pendingWatches; }

void InstallModalSentry(int undrivenMs) {
  if (sentry != nullptr) return;
  sentry = new TModalSentry(undrivenMs);
  // GoogleTest owns its listeners; the sentry lives as long as the program.
  ::testing::UnitTest::GetInstance()->listeners().Append(sentry);
}

int SetModalSentryTimeout(int undrivenMs) {
  return sentry != nullptr ? sentry->SetTimeout(undrivenMs) : 0;
}
