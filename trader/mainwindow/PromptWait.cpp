#include "trader/mainwindow/PromptWait.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>
#include <utility>

TPromptWait::TPromptWait(QDialog& prompt, QLabel& notice, std::function<QString()> waitingFor)
    : prompt_(prompt), notice_(notice), waitingFor_(std::move(waitingFor)) {}

TPromptWait::~TPromptWait() {
  if (qApp != nullptr) qApp->removeEventFilter(this);
}

int TPromptWait::Exec() {
  prompt_.setWindowModality(Qt::WindowModal);
  qApp->installEventFilter(this);
  const int result = prompt_.exec();
  qApp->removeEventFilter(this);
  return result;
}

bool TPromptWait::TakesInput(QObject* watched) const {
  const QWidget* top = nullptr;
  if (watched->isWidgetType()) {
    top = static_cast<QWidget*>(watched)->window();
  } else if (const auto* window = qobject_cast<QWindow*>(watched)) {
    for (const QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->windowHandle() == window) top = widget;
    }
  }
  // Not a window's input (an action, a timer, a window of no widget): nothing to refuse.
  if (top == nullptr) return true;
  if (top == &prompt_ || prompt_.isAncestorOf(top)) return true;
  if (top == QApplication::activeModalWidget()) return true;
  const Qt::WindowType type = top->windowType();
  return type == Qt::Popup || type == Qt::ToolTip;
}

bool TPromptWait::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
      if (TakesInput(watched)) return false;
      Refuse();
      return true;
    case QEvent::MouseButtonRelease:
    case QEvent::KeyRelease:
    case QEvent::ContextMenu:
      return !TakesInput(watched);
    case QEvent::ShortcutOverride:
      // Accepted, the key goes to the focus widget as a key press (refused above) instead of
      // firing a shortcut of the other window.
      if (TakesInput(watched)) return false;
      event->accept();
      return true;
    default:
      return false;
  }
}

void TPromptWait::Refuse() {
  ++refused_;
  notice_.setText(waitingFor_());
  notice_.show();
  prompt_.raise();
  prompt_.activateWindow();
  QApplication::beep();
}
