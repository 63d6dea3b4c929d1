#include "platform/MessageBox.h"

#include <QApplication>
#include <QInputDialog>
#include <QMessageBox>
#include <QMetaObject>
#include <QString>
#include <QtGlobal>
#include <exception>

#include "platform/WinText.h"

namespace {

TMessageBoxReply ShowQtDialog(const TMessageBoxRequest& request) {
  const std::string caption = CaptionOf(request);
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    qWarning("%s: %s", caption.c_str(), request.Text.c_str());
    return SafeAnswer(request);
  }
  if (request.Prompt) {
    bool ok = false;
    const QString value =
        QInputDialog::getText(nullptr, FromCp1252(caption), FromCp1252(request.Text),
                              QLineEdit::Normal, FromCp1252(request.Value), &ok);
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
  QMessageBox::StandardButton escape = QMessageBox::Ok;
  if (request.Buttons == TMessageBoxButtons::YesNo) {
    buttons = QMessageBox::Yes | QMessageBox::No;
    escape = QMessageBox::No;
  } else if (request.Buttons == TMessageBoxButtons::OkCancel) {
    buttons = QMessageBox::Ok | QMessageBox::Cancel;
    escape = QMessageBox::Cancel;
  }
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

TMessageBoxHandler& Handler() {
  static TMessageBoxHandler handler;
  return handler;
}

// Boxes posted and not yet shown.
int& PostedBoxes() {
  static int count = 0;
  return count;
}

TMessageBoxReply ShowKind(TMessageBoxKind kind, const std::string& text,
                          TMessageBoxButtons buttons) {
  TMessageBoxRequest request;
  request.Kind = kind;
  request.Text = text;
  request.Buttons = buttons;
  return ShowMessageBox(request);
}

}  // namespace

const char* MessageBoxCaption(TMessageBoxKind kind) {
  switch (kind) {
    case TMessageBoxKind::Error:
      return "Error";
    case TMessageBoxKind::Confirm:
      return "Confirm";
    case TMessageBoxKind::Notice:
      return "Notice";
    case TMessageBoxKind::Warning:
      return "Warning";
  }
  return "";
}

std::string CaptionOf(const TMessageBoxRequest& request) {
  return request.Caption.empty() ? MessageBoxCaption(request.Kind) : request.Caption;
}

TMessageBoxReply SafeAnswer(const TMessageBoxRequest& request) {
  if (request.Prompt) return {TMessageBoxAnswer::Cancel, ""};
  switch (request.Buttons) {
    case TMessageBoxButtons::Ok:
      return {TMessageBoxAnswer::Ok, ""};
    case TMessageBoxButtons::YesNo:
      return {TMessageBoxAnswer::No, ""};
    case TMessageBoxButtons::OkCancel:
      return {TMessageBoxAnswer::Cancel, ""};
  }
  return {TMessageBoxAnswer::Cancel, ""};
}

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler) {
  TMessageBoxHandler previous = std::move(Handler());
  Handler() = std::move(handler);
  return previous;
}

TMessageBoxReply ShowMessageBox(const TMessageBoxRequest& request) {
  // A copy: the box may replace the handler (a script ending inside a nested loop).
  const TMessageBoxHandler handler = Handler();
  return handler ? handler(request) : ShowQtDialog(request);
}

void PostMessageBox(TMessageBoxRequest request) {
  QCoreApplication* app = QCoreApplication::instance();
  ++PostedBoxes();
  auto show = [request = std::move(request)] {
    --PostedBoxes();
    try {
      ShowMessageBox(request);
    } catch (const std::exception& e) {
      qWarning("%s", e.what());
    }
  };
  if (app == nullptr) {
    // No event loop to queue to, so nothing is being dispatched either.
    show();
    return;
  }
  QMetaObject::invokeMethod(app, std::move(show), Qt::QueuedConnection);
}

void ShowErrorBox(const std::string& text) {
  ShowKind(TMessageBoxKind::Error, text, TMessageBoxButtons::Ok);
}

void ShowingErrors(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    ShowErrorBox(e.what());
  }
}

void ShowNoticeBox(const std::string& text) {
  ShowKind(TMessageBoxKind::Notice, text, TMessageBoxButtons::Ok);
}

void ShowWarningBox(const std::string& text) {
  ShowKind(TMessageBoxKind::Warning, text, TMessageBoxButtons::Ok);
}

bool ConfirmBox(const std::string& text) {
  return ShowKind(TMessageBoxKind::Confirm, text, TMessageBoxButtons::YesNo).Answer ==
         TMessageBoxAnswer::Yes;
}

std::optional<std::string> PromptText(const std::string& caption, const std::string& label,
                                      const std::string& value) {
  TMessageBoxRequest request;
  request.Caption = caption;
  request.Text = label;
  request.Prompt = true;
  request.Value = value;
  const TMessageBoxReply reply = ShowMessageBox(request);
  if (reply.Answer != TMessageBoxAnswer::Ok) return std::nullopt;
  return reply.Value;
}

TMessageBoxScript::TMessageBoxScript()
    : previous_(SetMessageBoxHandler(
          [this](const TMessageBoxRequest& request) { return Show(request); })) {}

TMessageBoxScript::~TMessageBoxScript() {
  // Boxes posted while the script stood are its own: shown now, they never reach a real dialog
  // after the test has ended.
  if (PostedBoxes() > 0 && QCoreApplication::instance() != nullptr) {
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
  }
  SetMessageBoxHandler(std::move(previous_));
}

TMessageBoxReply TMessageBoxScript::Show(const TMessageBoxRequest& request) {
  shown_.push_back(request);
  if (replies_.empty()) return SafeAnswer(request);
  TMessageBoxReply reply = std::move(replies_.front());
  replies_.pop_front();
  return reply;
}
