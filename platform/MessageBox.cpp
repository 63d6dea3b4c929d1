/*
 * Sends box requests through two process-wide slots: a replaceable handler, empty until one is
 * set, and a fallback that begins as a log-only function. The shortcuts fill in a request and call
 * ShowMessageBox, which picks the slot and returns the answer; PostMessageBox queues the same call
 * on the application object and counts it. TMessageBoxScript takes the handler slot for its
 * lifetime and reads that count when it ends. Neither the slots nor the count has a lock, so one
 * thread must own them.
 */
#include "platform/MessageBox.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QtGlobal>
#include <exception>

namespace {

// Without the window layer's dialogs (a program or test on QCoreApplication) a box is written to
// Qt's warning log and given its safe answer.
TMessageBoxReply LogOnly(const TMessageBoxRequest& request) {
  qWarning("%s: %s", CaptionOf(request).c_str(), request.Text.c_str());
  return SafeAnswer(request);
}

TMessageBoxHandler& DefaultHandler() {
  static TMessageBoxHandler handler = LogOnly;
  return handler;
}

// Empty means that ShowMessageBox falls through to DefaultHandler(), which is how passing an empty
// function to SetMessageBoxHandler restores the default.
TMessageBoxHandler& MessageBoxHandler() {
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
  // Tested before Buttons, whose initial value is Ok: PromptText leaves it so, and the switch
  // would then report an abandoned prompt as accepted with an empty text.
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

void SetDefaultMessageBoxHandler(TMessageBoxHandler handler) {
  // The slot is never left empty, so ShowMessageBox can call it without a check.
  DefaultHandler() = handler ? std::move(handler) : LogOnly;
}

TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler) {
  TMessageBoxHandler previous = std::move(MessageBoxHandler());
  MessageBoxHandler() = std::move(handler);
  return previous;
}

TMessageBoxReply ShowMessageBox(const TMessageBoxRequest& request) {
  // A copy: the box may replace the handler (a script ending inside a nested loop).
  const TMessageBoxHandler handler = MessageBoxHandler();
  return handler ? handler(request) : DefaultHandler()(request);
}

void PostMessageBox(TMessageBoxRequest request) {
  QCoreApplication* app = QCoreApplication::instance();
  ++PostedBoxes();
  auto show = [request = std::move(request)] {
    // Counted down before the box opens, so a script that ends inside this box's handler sees only
    // the boxes still waiting.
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

void ShowErrorBox(const std::string& caption, const std::string& text) {
  TMessageBoxRequest request;
  request.Kind = TMessageBoxKind::Error;
  request.Caption = caption;
  request.Text = text;
  ShowMessageBox(request);
}

void ShowNoticeBox(const std::string& text) {
  ShowKind(TMessageBoxKind::Notice, text, TMessageBoxButtons::Ok);
}

void ShowModelessNotice(const std::string& text) {
  TMessageBoxRequest request;
  request.Kind = TMessageBoxKind::Notice;
  request.Text = text;
  request.Modeless = true;
  ShowMessageBox(request);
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
  // An accepted empty text comes back as an empty string, distinct from the nullopt of a cancelled
  // prompt.
  if (reply.Answer != TMessageBoxAnswer::Ok) return std::nullopt;
  return reply.Value;
}

// The handler captures this and is installed while previous_ is being initialized; previous_ is
// declared last, so shown_ and replies_ already exist. Scripts that overlap must end in reverse
// order, since each puts back the handler it found.
TMessageBoxScript::TMessageBoxScript()
    : previous_(SetMessageBoxHandler(
          [this](const TMessageBoxRequest& request) { return Show(request); })) {}

TMessageBoxScript::~TMessageBoxScript() {
  // Boxes posted while the script stood are its own: shown now, they never reach a real dialog
  // after the test has ended.
  if (PostedBoxes() > 0 && QCoreApplication::instance() != nullptr) {
    // Must run before the handler is restored below. It delivers the application object's other
    // queued calls too, hence the check that a box is really waiting.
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
