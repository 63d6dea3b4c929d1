#include "tests/testsupport/gui/ModalDialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <exception>
#include <memory>
#include <string>

namespace {

constexpr int kPollIntervalMs = 10;

}  // namespace

void WhenModalOpens(std::function<void(QDialog& dialog)> action, int timeoutMs) {
  WhenModalOpens([](QWidget* modal) { return qobject_cast<QDialog*>(modal); }, std::move(action),
                 timeoutMs, true);
}

QPointer<QTimer> WhenModalOpens(const std::function<QDialog*(QWidget* modal)>& pick,
                                std::function<void(QDialog& dialog)> action, int timeoutMs,
                                bool mustOpen) {
  // The timer frees itself once it has run the action or given up; nothing else owns it.
  auto* timer = new QTimer(QCoreApplication::instance());
  timer->setInterval(kPollIntervalMs);
  const QPointer<QWidget> alreadyOpen = QApplication::activeModalWidget();
  auto elapsed = std::make_shared<QElapsedTimer>();
  elapsed->start();
  QObject::connect(
      timer, &QTimer::timeout, timer,
      [timer, alreadyOpen, elapsed, timeoutMs, mustOpen, pick, action = std::move(action)] {
        QDialog* dialog = pick(QApplication::activeModalWidget());
        if (dialog == nullptr || dialog == alreadyOpen || !dialog->isVisible()) {
          if (elapsed->elapsed() < timeoutMs) return;
          timer->stop();
          timer->deleteLater();
          if (mustOpen) {
            ADD_FAILURE() << "no modal dialog opened within " << timeoutMs << " ms";
          }
          return;
        }
        timer->stop();
        // The action may close the dialog, and whatever runs its exec() may then free
        // it.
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
        if (failed && guard != nullptr && guard->isVisible()) guard->reject();
        // Only now: the action's own event loops must not free the timer that runs it.
        timer->deleteLater();
      });
  timer->start();
  return timer;
}
