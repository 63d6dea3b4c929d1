#include "trader/orders/MsgForm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "desktop/ConnectionStatusFm.h"
#include "desktop/MainServices.h"
#include "desktop/ShownText.h"
#include "framework/client/Wait.h"
#include "platform/WinText.h"

TMsgDisplayFm::TMsgDisplayFm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setObjectName(QStringLiteral("MsgDisplayFm"));
  // Its closing, when the program closes it, is never the program's last window closing.
  setAttribute(Qt::WA_QuitOnClose, false);
  resize(kClientWidth, kClientHeight);

  pnlMessage = new QLabel(QStringLiteral("Downloading"), this);
  pnlMessage->setObjectName(QStringLiteral("pnlMessage"));
  pnlMessage->setTextFormat(Qt::PlainText);
  pnlMessage->setAlignment(Qt::AlignCenter);
  pnlMessage->setFrameStyle(QFrame::Panel | QFrame::Raised);
  pnlMessage->setAutoFillBackground(true);
  QPalette palette = pnlMessage->palette();
  palette.setColor(QPalette::Window, QColor(0, 0, 255));
  palette.setColor(QPalette::WindowText, Qt::white);
  pnlMessage->setPalette(palette);
  QFont font = pnlMessage->font();
  font.setBold(true);
  font.setPointSize(12);
  pnlMessage->setFont(font);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pnlMessage);
}

TMsgDisplayFm::~TMsgDisplayFm() { EnableOtherWindows(); }

TMsgDisplayFm::TGuard TMsgDisplayFm::Show(const std::string& text) {
  auto form = std::make_unique<TMsgDisplayFm>();
  form->pnlMessage->setText(PageLines(FromCp1252(text)));
  const QWidget* main = MainServices() != nullptr ? MainServices()->MainWindow() : nullptr;
  QRect area;
  if (main != nullptr && main->isVisible()) {
    area = main->frameGeometry();
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    area = screen->availableGeometry();
  }
  if (area.isValid()) {
    form->move(area.center() - QPoint(form->width() / 2, form->height() / 2));
  }
  form->show();
  form->raise();
  form->DisableOtherWindows();
  // The action runs on without returning to the event loop: draw now.
  form->repaint();
  return TGuard(std::move(form));
}

void TMsgDisplayFm::SetMessage(const std::string& text) noexcept {
  try {
    pnlMessage->setText(PageLines(FromCp1252(text)));
    repaint();
  } catch (...) {
    // The text is only a progress note; the action goes on whatever it says.
  }
}

void TMsgDisplayFm::DisableOtherWindows() {
  const QWidget* status = ConnectionStatusForm();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window == this || window == status || !window->isVisible() || !window->isEnabled()) {
      continue;
    }
    // Menus and tips open and close by themselves.
    if (window->windowType() == Qt::Popup || window->windowType() == Qt::ToolTip) continue;
    window->setEnabled(false);
    window->installEventFilter(this);
    disabled_.emplace_back(window);
  }
}

void TMsgDisplayFm::EnableOtherWindows() {
  // Taken first: enabling a window may run code that shows or frees windows.
  const std::vector<QPointer<QWidget>> windows = std::move(disabled_);
  disabled_.clear();
  for (const QPointer<QWidget>& window : windows) {
    if (window == nullptr) continue;
    window->removeEventFilter(this);
    window->setEnabled(true);
  }
}

std::vector<QWidget*> TMsgDisplayFm::DisabledWindows() const {
  std::vector<QWidget*> windows;
  for (const QPointer<QWidget>& window : disabled_) {
    if (window != nullptr) windows.push_back(window);
  }
  return windows;
}

void TMsgDisplayFm::closeEvent(QCloseEvent* event) {
  // Alt+F4 and the window system's close button come from the window system; the program's own
  // closes (quitting) do not, nor does any close while the program ends.
  if (event->spontaneous() && !ProgramTerminating()) {
    event->ignore();
    return;
  }
  EnableOtherWindows();
  QWidget::closeEvent(event);
}

void TMsgDisplayFm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F4 && (event->modifiers() & Qt::AltModifier)) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool TMsgDisplayFm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close && event->spontaneous() && !ProgramTerminating()) {
    event->ignore();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}
