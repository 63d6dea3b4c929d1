/*
 * Runs a timed Yes/No prompt and keeps prompts that overlap from covering one another. Execute
 * loads the text, which also places the window, then starts the one-second timer and blocks in
 * TPromptWait until a button, Escape or the countdown closes the dialog. The static Cascade is
 * shared by prompts nested inside that event loop, so placing has to come before the wait and the
 * reset after it.
 */
#include "trader/mainwindow/WorkMissedFm.h"

#include <QFont>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

#include "desktop/DialogParts.h"
#include "desktop/MainServices.h"
#include "desktop/ShownText.h"
#include "platform/WinText.h"
#include "trader/mainwindow/PromptWait.h"

void TPromptCascade::Place(QWidget& form) {
  // The first form is not moved; its position becomes the base of the cascade. From the designed
  // place, 185 down and 328 across, a second prompt gets 210 and 353.
  if (Top == 0) {
    Top = form.y();
    Left = form.x();
    return;
  }
  Top += kCascadeStep;
  Left += kCascadeStep;
  // Only these copies are pulled back to the screen edge. Top and Left keep the unclamped
  // position, so the next step is counted from there.
  int top = Top;
  int left = Left;
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    // Added up by hand because QRect::bottom() and right() give the last pixel inside, one less
    // than the edge needed here.
    const int areaBottom = area.y() + area.height();
    const int areaRight = area.x() + area.width();
    if (top + form.height() > areaBottom) top = areaBottom - form.height();
    if (left + form.width() > areaRight) left = areaRight - form.width();
  }
  form.move(left, top);
}

TPromptCascade TWorkMissedForm::Cascade;

TWorkMissedForm::TWorkMissedForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("WorkMissedForm"));
  setWindowTitle(QStringLiteral("Trade Confirmation"));
  resize(360, 170);
  move(kDesignLeft, kDesignTop);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  QFont memoFont = Memo1->font();
  memoFont.setPixelSize(16);
  Memo1->setFont(memoFont);

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  btnYes = NamedButton("btnYes", QStringLiteral("Yes"), Panel1);
  btnNo = NamedButton("btnNo", QStringLiteral("No"), Panel1);
  lblCtr = NamedLabel("lblCtr", QString(), Panel1);
  QFont counterFont = lblCtr->font();
  counterFont.setPixelSize(19);
  lblCtr->setFont(counterFont);
  lblCtr->setMinimumWidth(40);
  lblWaiting = NamedLabel("lblWaiting", QString(), Panel1);
  lblWaiting->setWordWrap(true);
  lblWaiting->setStyleSheet(QStringLiteral("color: #c00000;"));
  lblWaiting->hide();
  connect(btnYes, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnNo, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout(Panel1);
  buttons->setContentsMargins(8, 4, 8, 4);
  buttons->addWidget(lblCtr);
  buttons->addWidget(lblWaiting, 1);
  buttons->addStretch();
  buttons->addWidget(btnYes);
  buttons->addWidget(btnNo);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Memo1, 1);
  layout->addWidget(Panel1);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
}

bool TWorkMissedForm::Execute(const std::string& text, int seconds) {
  TWorkMissedForm form;
  form.Load(text, seconds);
  // The timer starts here and not in the constructor, so a form that is only loaded does not count
  // down.
  form.Timer1->start();
  TPromptWait wait(form, *form.lblWaiting, [] { return QStringLiteral("Answer Yes or No."); });
  const bool yes = wait.Exec() == QDialog::Accepted;
  form.Timer1->stop();
  // Runs while the form still exists, since it is destroyed on return; without main services the
  // position is simply not saved.
  if (TMainServices* services = MainServices()) services->SaveFormPos(form);
  Cascade.Reset();
  return yes;
}

void TWorkMissedForm::Load(const std::string& text, int seconds) {
  Cascade.Place(*this);
  remaining_ = seconds;
  lblCtr->setText(QString::number(remaining_));
  Memo1->setPlainText(PageLines(FromCp1252(text)));
}

void TWorkMissedForm::Timer1Timer() {
  // Started with 3, the ticks show 2, 1 and 0, and the third one rejects. A start of 0 or less
  // closes at the first tick.
  --remaining_;
  lblCtr->setText(QString::number(remaining_));
  if (remaining_ <= 0) reject();
}
