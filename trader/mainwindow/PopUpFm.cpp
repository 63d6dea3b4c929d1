#include "trader/mainwindow/PopUpFm.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop/DialogParts.h"
#include "desktop/ItemKeys.h"
#include "desktop/ShownText.h"
#include "desktop/SlotGuards.h"
#include "framework/text/ShownValue.h"
#include "platform/WinText.h"

namespace {

// Room beside an entry's text within the list.
constexpr int kEntryMargin = 12;

// The one window; a QPointer so that a test may free it and the next event make it anew.
QPointer<TPopUpForm>& TheForm() {
  static QPointer<TPopUpForm> form;
  return form;
}

}  // namespace

void TPopUpForm::AddEvent(const std::string& title, const std::string& text, TDateTime time) {
  QPointer<TPopUpForm>& form = TheForm();
  // Never freed before the program ends, as a parentless window that only hides.
  if (form == nullptr) form = new TPopUpForm;
  form->Add(title, text, time);
}

TPopUpForm* TPopUpForm::Instance() { return TheForm().data(); }

TPopUpForm::TPopUpForm(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PopUpForm"));
  setWindowTitle(QStringLiteral("Notification"));
  // Sizeable, no system menu, the maximise button its only title-bar button.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowMaximizeButtonHint);
  setAttribute(Qt::WA_ShowWithoutActivating);
  resize(620, 260);

  lbEvents = new QListWidget(this);
  lbEvents->setObjectName(QStringLiteral("lbEvents"));
  lbEvents->setSelectionMode(QAbstractItemView::SingleSelection);
  Memo1 = new QTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setReadOnly(true);
  QFont font(QStringLiteral("Arial"));
  font.setPixelSize(27);
  Memo1->setFont(font);
  btnRemoveAll = NamedButton("btnRemoveAll", QStringLiteral("Remove All"), this);
  btnRemove = NamedButton("btnRemove", QStringLiteral("Remove"), this);
  btnHide = NamedButton("btnHide", QStringLiteral("Hide"), this);
  // Nothing here takes the keyboard focus from the window the trader types in.
  for (QWidget* widget :
       std::initializer_list<QWidget*>{lbEvents, Memo1, btnRemoveAll, btnRemove, btnHide}) {
    widget->setFocusPolicy(Qt::ClickFocus);
  }

  connect(lbEvents, &QListWidget::itemSelectionChanged, this,
          [this] { ShowingErrors([this] { lbEventsClick(); }); });
  connect(btnRemove, &QPushButton::clicked, this,
          [this] { ShowingErrors([this] { btnRemoveClick(); }); });
  connect(btnRemoveAll, &QPushButton::clicked, this,
          [this] { ShowingErrors([this] { btnRemoveAllClick(); }); });
  connect(btnHide, &QPushButton::clicked, this,
          [this] { ShowingErrors([this] { btnHideClick(); }); });

  auto* top = new QHBoxLayout;
  top->addWidget(lbEvents, 2);
  top->addWidget(Memo1, 3);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top, 1);
  layout->addLayout(ButtonRow({btnRemoveAll, btnRemove, btnHide}));
}

void TPopUpForm::Add(const std::string& title, const std::string& text, TDateTime time) {
  // A time that is no date reads "??": the alert still reaches the user.
  const QString line = FromCp1252(FormatDateTimeOr("hh:nn:ss", time, kUnshown) + "    " + title);
  auto* item = new QListWidgetItem(ShortLine(line));
  if (ShortLine(line) != line) item->setToolTip(CutTextToolTip(line));
  item->setData(kMessageTextRole, FromCp1252(text));
  lbEvents->insertItem(0, item);
  lbEvents->setCurrentItem(item);
  FitListToEntries();
  ShowSelected();
  show();
  raise();
}

void TPopUpForm::FitListToEntries() {
  // The list widens, and the window with it, until its widest entry shows whole, up to half the
  // screen; beyond that it scrolls.
  int widest = 0;
  const QFontMetrics metrics(lbEvents->font());
  for (int i = 0; i < lbEvents->count(); ++i) {
    widest = std::max(widest, metrics.horizontalAdvance(lbEvents->item(i)->text()));
  }
  int needed = widest + kEntryMargin + 2 * lbEvents->frameWidth() +
               lbEvents->verticalScrollBar()->sizeHint().width();
  if (const QScreen* screen = this->screen()) {
    needed = std::min(needed, screen->availableGeometry().width() / 2);
  }
  if (needed <= lbEvents->minimumWidth()) return;
  const int grow = std::max(0, needed - lbEvents->width());
  lbEvents->setMinimumWidth(needed);
  if (grow > 0) resize(width() + grow, height());
}

void TPopUpForm::lbEventsClick() { ShowSelected(); }

void TPopUpForm::btnRemoveClick() {
  const int row = lbEvents->currentRow();
  QListWidgetItem* item = lbEvents->currentItem();
  if (item == nullptr || !item->isSelected()) return;
  delete lbEvents->takeItem(row);
  if (lbEvents->count() == 0) {
    Memo1->clear();
    hide();
    return;
  }
  lbEvents->setCurrentRow(std::min(row, lbEvents->count() - 1));
  ShowSelected();
}

void TPopUpForm::btnRemoveAllClick() {
  while (lbEvents->count() > 0) delete lbEvents->takeItem(0);
  Memo1->clear();
  hide();
}

void TPopUpForm::btnHideClick() { hide(); }

void TPopUpForm::keyPressEvent(QKeyEvent* event) {
  // "Hide" is the cancel button.
  if (event->key() == Qt::Key_Escape) {
    btnHideClick();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TPopUpForm::ShowSelected() {
  const QListWidgetItem* item = lbEvents->currentItem();
  Memo1->setPlainText(
      item != nullptr && item->isSelected() ? item->data(kMessageTextRole).toString() : QString());
  QTextCursor cursor(Memo1->document());
  cursor.select(QTextCursor::Document);
  QTextBlockFormat centred;
  centred.setAlignment(Qt::AlignHCenter);
  cursor.mergeBlockFormat(centred);
}
