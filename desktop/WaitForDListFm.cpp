#include "desktop/WaitForDListFm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPalette>
#include <QScreen>
#include <QVBoxLayout>

#include "framework/client/Wait.h"
#include "framework/logging/XLogger.h"
#include "platform/WinText.h"

QWidget* TWaitForDListForm::MainWindow() {
  if (MainForm != nullptr) return MainForm;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (qobject_cast<QMainWindow*>(w) != nullptr && w->isVisible()) return w;
  }
  return nullptr;
}

TWaitForDListForm::TWaitForDListForm(TDListWait* wait, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), wait_(wait) {
  setObjectName(QStringLiteral("WaitForDListForm"));
  setFixedSize(kClientWidth, kClientHeight);

  Panel1 = new QLabel(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setAlignment(Qt::AlignCenter);
  Panel1->setAutoFillBackground(true);
  QPalette pal = Panel1->palette();
  pal.setColor(QPalette::Window, QApplication::palette().color(QPalette::Highlight));
  pal.setColor(QPalette::WindowText, Qt::yellow);
  Panel1->setPalette(pal);
  QFont font = Panel1->font();
  font.setPixelSize(kCaptionPixelSize);
  font.setBold(true);
  Panel1->setFont(font);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(Panel1);

  DismissTimer = new QTimer(this);
  DismissTimer->setObjectName(QStringLiteral("DismissTimer"));
  DismissTimer->setInterval(DismissIntervalMs);
  connect(DismissTimer, &QTimer::timeout, this, [this] {
    Guarded("TWaitForDListForm.DismissTimerTimer", [this] { DismissTimerTimer(); });
  });
}

TWaitForDListForm::~TWaitForDListForm() = default;

void TWaitForDListForm::ShowCentred() {
  QRect around;
  if (QWidget* main = parentWidget(); main != nullptr) {
    around = main->frameGeometry();
    setWindowModality(Qt::WindowModal);
  } else if (const QScreen* screen = QGuiApplication::primaryScreen(); screen != nullptr) {
    around = screen->geometry();
  }
  move(around.x() + (around.width() - width()) / 2, around.y() + (around.height() - height()) / 2);
  show();
}

void TWaitForDListForm::SetCaption(const std::string& caption) {
  const QString text = FromCp1252(caption);
  // The longest record names with " FAILED" after them are wider than the window at the
  // designed size; a smaller font keeps them whole on one line.
  QFont font = Panel1->font();
  const int room = kClientWidth - 8;
  for (int px = kCaptionPixelSize; px >= kMinCaptionPixelSize; --px) {
    font.setPixelSize(px);
    if (QFontMetrics(font).horizontalAdvance(text) <= room) break;
  }
  Panel1->setFont(font);
  Panel1->setText(text);
}

void TWaitForDListForm::WaitEnded(bool succeeded) {
  DismissTimer->stop();
  QDialog::done(succeeded ? QDialog::Accepted : QDialog::Rejected);
  hide();
}

void TWaitForDListForm::reject() {
  // Escape does not end a wait: a download cut short would leave the program with lists that
  // never loaded. The way out is the status window's "Terminate Program".
}

void TWaitForDListForm::closeEvent(QCloseEvent* event) {
  // While the program ends every window must close, or the application's quit is refused.
  if (Finished() || ProgramTerminating()) {
    QDialog::closeEvent(event);
  } else {
    event->ignore();
  }
}

void TWaitForDListForm::TimeoutTimerTimer() {
  QPalette pal = Panel1->palette();
  pal.setColor(QPalette::Window, Qt::red);
  Panel1->setPalette(pal);
  DismissTimer->start(DismissIntervalMs);
  if (!isVisible()) ShowCentred();
}

void TWaitForDListForm::DismissTimerTimer() {
  DismissTimer->stop();
  if (wait_ != nullptr) wait_->Dismiss();
}
