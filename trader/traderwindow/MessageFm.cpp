/*
 * Runs a small frameless modal box that asks a question or shows an error note. The constructor
 * builds the question look. Load then puts in the text, turns the box into an error note where
 * asked and moves it onto a screen, and Answer reads the dialog's result once exec has returned.
 * Load also sets isError_, which reject reads, so it has to run before the box is shown.
 */
#include "trader/traderwindow/MessageFm.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop/DialogParts.h"
#include "desktop/WinColors.h"
#include "platform/WinText.h"

namespace {

// Windows' inactive-caption-text colour, which label and panel are drawn on.
constexpr int32_t clInactiveCaptionText = SystemColor(19);

// The grid's texts break their lines with CR alone; a label breaks only at LF.
QString WithLineBreaks(QString text) {
  // The pairs go first: with single CRs replaced first, "a\r\nb" would become "a\n\nb" and show an
  // empty line in between.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

void SetBackground(QWidget* widget, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::Window, color);
  // A plain child widget does not paint its palette's Window colour by itself, so the fill has to
  // be switched on as well.
  widget->setPalette(palette);
  widget->setAutoFillBackground(true);
}

}  // namespace

TMessageForm::TMessageForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint) {
  setObjectName(QStringLiteral("MessageForm"));
  resize(kClientWidth, kClientHeight);

  Label1 = NamedLabel("Label1", QString(), this);
  // Left to detect the format, the label could take a text with tags for rich text, where an LF no
  // longer breaks the line.
  Label1->setTextFormat(Qt::PlainText);
  Label1->setAlignment(Qt::AlignCenter);
  Label1->setWordWrap(true);
  Label1->setMargin(8);
  Label1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Button1 = NamedButton("Button1", QStringLiteral("&Yes"), Panel1);
  Button2 = NamedButton("Button2", QStringLiteral("&No"), Panel1);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
  auto* buttons = new QHBoxLayout(Panel1);
  buttons->setContentsMargins(8, 6, 8, 6);
  buttons->addStretch();
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  buttons->addStretch();

  // Inside the one-pixel border that paintEvent draws.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(1, 1, 1, 1);
  layout->setSpacing(0);
  layout->addWidget(Label1, 1);
  layout->addWidget(Panel1);

  const QColor face = QColorFromColorValue(clInactiveCaptionText);
  SetBackground(Label1, face);
  SetBackground(Panel1, face);
  Button1->setFocus();
}

bool TMessageForm::Execute(const std::string& text, int top, int left, bool isError) {
  TMessageForm form;
  form.Load(text, top, left, isError);
  form.exec();
  return form.Answer();
}

void TMessageForm::Load(const std::string& text, int top, int left, bool isError) {
  isError_ = isError;
  Label1->setText(WithLineBreaks(FromCp1252(text)));
  // This only switches towards the error look; nothing here turns the colours, the caption or the
  // second button back, so a form that has shown an error cannot be loaded as a question.
  if (isError) {
    SetBackground(Label1, Qt::red);
    SetBackground(Panel1, Qt::red);
    Button1->setText(QStringLiteral("OK"));
    Button2->hide();
  }
  QPoint place(left, top);
  // No screen is found for a point outside all of them, for instance a place on a monitor since
  // unplugged; the primary screen then takes the box.
  const QScreen* screen = QGuiApplication::screenAt(place);
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen != nullptr) {
    const QRect area = screen->availableGeometry();
    // QRect's right() is the last pixel inside, hence the + 1: in an area from 0 to 1919 a box 300
    // wide asked for at 1800 moves to 1920 - 300 = 1620. The max comes last, so a box larger than
    // the area keeps its left and top edges visible.
    place.setX(std::max(area.left(), std::min(place.x(), area.right() + 1 - width())));
    place.setY(std::max(area.top(), std::min(place.y(), area.bottom() + 1 - height())));
  }
  move(place);
}

// QDialog sends Escape here. An error note is accepted instead, so that Answer is true however it
// was closed.
void TMessageForm::reject() {
  if (isError_) {
    accept();
    return;
  }
  QDialog::reject();
}

void TMessageForm::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::WindowText));
  // A one-pixel pen draws the right and bottom edges just outside the rectangle given, so without
  // the -1 both would be clipped away.
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
