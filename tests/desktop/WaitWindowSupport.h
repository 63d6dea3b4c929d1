#pragma once

// What the tests of waits, the download window and the status window share. GUI thread only.

#include <QApplication>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include "desktop/WaitForDListFm.h"
#include "framework/client/Wait.h"

// Undoes TerminateProgram for the tests that follow. QCoreApplication::exit also leaves Qt's
// "quit now" mark, which makes every later QEventLoop::exec return at once; only a run of the
// application's own loop clears it.
inline void UndoProgramTermination() {
  ResetProgramTermination();
  QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  QCoreApplication::exec();
}

// The wait window of the running wait, shown or not.
inline TWaitForDListForm* RunningForm() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* form = qobject_cast<TWaitForDListForm*>(w); form != nullptr) return form;
  }
  return nullptr;
}
