/*
 * Shows lines of text in an editable memo inside a modal dialog. Execute restores the window's
 * position, loads the lines, runs the dialog and saves the position; the dialog's result and the
 * memo's text are not read afterwards.
 */
#include "trader/traderwindow/MultiLineEditFm.h"

#include <QVBoxLayout>

#include "desktop/DialogParts.h"
#include "desktop/MainServices.h"
#include "platform/WinText.h"

// These flags give a title bar without a close button; Close and Escape both end the dialog.
TMultiLineEditForm::TMultiLineEditForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("MultiLineEditForm"));
  setWindowTitle(QStringLiteral("Edit"));
  setSizeGripEnabled(true);
  resize(520, 360);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  // Without wrapping each entry stays on one row, and a long one is reached by scrolling.
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Button1 = NamedButton("Button1", QStringLiteral("Close"), this);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Memo1, 1);
  layout->addLayout(ButtonRow({Button1}));
}

void TMultiLineEditForm::Execute(const std::vector<std::string>& lines) {
  TMultiLineEditForm form;
  if (TMainServices* services = MainServices()) services->SetFormPos(form);
  form.Load(lines);
  form.exec();
  // Looked up again: the main window may have gone while the form was open.
  if (TMainServices* services = MainServices()) services->SaveFormPos(form);
}

void TMultiLineEditForm::Load(const std::vector<std::string>& lines) {
  QStringList text;
  text.reserve(static_cast<qsizetype>(lines.size()));
  for (const std::string& line : lines) text.append(FromCp1252(line));
  // Joined without a final LF, so no empty row follows the last line.
  Memo1->setPlainText(text.join(QLatin1Char('\n')));
}
