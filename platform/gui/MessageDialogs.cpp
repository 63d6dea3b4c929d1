/*
 * Turns a message-box request into a Qt dialog and the user's choice into a reply. ShowQtDialog
 * takes the cases in order: no GUI application, prompt, modeless, and last a box that blocks until
 * answered. Texts go from Windows-1252 to Qt's strings, and a typed value goes back. The modeless
 * box outlives its call, so a static pointer keeps it for later ones.
 */
#include "platform/gui/MessageDialogs.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include "platform/WinText.h"

namespace {

// The one modeless box, while it is open; it frees itself when closed.
QPointer<QMessageBox>& ModelessBox() {
  // QPointer turns null when Qt deletes the box, so the next request builds a new one instead of
  // touching freed memory.
  static QPointer<QMessageBox> box;
  return box;
}

TMessageBoxReply ShowModeless(QMessageBox::Icon icon, const std::string& caption,
                              const std::string& text) {
  QPointer<QMessageBox>& box = ModelessBox();
  // A box still open is reused: two notices in a row leave one box with the second caption and
  // text.
  if (box == nullptr) {
    box = new QMessageBox(icon, QString(), QString(), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
  }
  box->setIcon(icon);
  box->setWindowTitle(FromCp1252(caption));
  box->setText(FromCp1252(text));
  box->show();
  box->raise();
  // Returned at once, before the user has closed the box.
  return {TMessageBoxAnswer::Ok, ""};
}

}  // namespace

TMessageBoxReply ShowQtDialog(const TMessageBoxRequest& request) {
  const std::string caption = CaptionOf(request);
  // The cast is also null for a plain QCoreApplication, under which no widget can be created.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    qWarning("%s: %s", caption.c_str(), request.Text.c_str());
    return SafeAnswer(request);
  }
  if (request.Prompt) {
    bool ok = false;
    const QString value =
        QInputDialog::getText(nullptr, FromCp1252(caption), FromCp1252(request.Text),
                              QLineEdit::Normal, FromCp1252(request.Value), &ok);
    // Cancel and an accepted empty text both carry an empty value; the answer tells them apart.
    if (!ok) return {TMessageBoxAnswer::Cancel, ""};
    return {TMessageBoxAnswer::Ok, ToCp1252(value)};
  }
  QMessageBox::Icon icon = QMessageBox::Information;
  switch (request.Kind) {
    case TMessageBoxKind::Error:
      icon = QMessageBox::Critical;
      break;
    case TMessageBoxKind::Confirm:
      icon = QMessageBox::Question;
      break;
    case TMessageBoxKind::Notice:
      icon = QMessageBox::Information;
      break;
    case TMessageBoxKind::Warning:
      icon = QMessageBox::Warning;
      break;
  }
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  // Has to be one of the buttons shown: with YesNo, Escape answers No.
  QMessageBox::StandardButton escape = QMessageBox::Ok;
  if (request.Buttons == TMessageBoxButtons::YesNo) {
    buttons = QMessageBox::Yes | QMessageBox::No;
    escape = QMessageBox::No;
  } else if (request.Buttons == TMessageBoxButtons::OkCancel) {
    buttons = QMessageBox::Ok | QMessageBox::Cancel;
    escape = QMessageBox::Cancel;
  }
  if (request.Modeless) return ShowModeless(icon, caption, request.Text);
  QMessageBox box(icon, FromCp1252(caption), FromCp1252(request.Text), buttons);
  box.setEscapeButton(escape);
  switch (box.exec()) {
    case QMessageBox::Yes:
      return {TMessageBoxAnswer::Yes, ""};
    case QMessageBox::No:
      return {TMessageBoxAnswer::No, ""};
    case QMessageBox::Cancel:
      return {TMessageBoxAnswer::Cancel, ""};
    case QMessageBox::Ok:
      return {TMessageBoxAnswer::Ok, ""};
    default:
      return SafeAnswer(request);
  }
}

void InstallMessageDialogs() { SetDefaultMessageBoxHandler(ShowQtDialog); }
