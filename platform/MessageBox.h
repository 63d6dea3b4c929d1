#pragma once

// The one entry through which the program shows message boxes, confirmations and text prompts.
// Every box passes through a replaceable handler: by default a modal Qt dialog, in tests a
// TMessageBoxScript that records each box and answers from its script, so no test ever waits on
// a modal dialog. Texts are the system's 8-bit texts (Windows-1252 bytes), converted for Qt here.
//
// A box opened while a list message is being dispatched would run a nested event loop inside the
// dispatch; PostMessageBox queues the box to the event loop instead, so it opens once the current
// event has returned.
//
// GUI thread only. The default handler shows the Qt dialogs once the program has installed them
// (platform/gui/MessageDialogs.h); until then (a program or test built on QCoreApplication) it
// writes the box to Qt's warning log and gives the box's safe answer (OK, No, Cancel) instead of
// opening anything.

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The four kinds of box and their captions: "Error", "Confirm", "Notice", "Warning".
enum class TMessageBoxKind { Error, Confirm, Notice, Warning };
enum class TMessageBoxButtons { Ok, YesNo, OkCancel };
enum class TMessageBoxAnswer { Ok, Cancel, Yes, No };

struct TMessageBoxRequest {
  TMessageBoxKind Kind = TMessageBoxKind::Notice;
  // Empty: the kind's caption.
  std::string Caption;
  std::string Text;
  TMessageBoxButtons Buttons = TMessageBoxButtons::Ok;
  // A text prompt: Text is the label, Value the text the edit box starts with; its buttons are
  // OK and Cancel whatever Buttons says.
  bool Prompt = false;
  std::string Value;
  // An OK box that leaves every window free: it is shown and returned from at once (answer OK),
  // and stays until closed. One such box at a time: while it is open, the next one's caption and
  // text replace its own.
  bool Modeless = false;
};

struct TMessageBoxReply {
  TMessageBoxAnswer Answer = TMessageBoxAnswer::Ok;
  // A prompt's text when it was answered OK.
  std::string Value;
};

// "Error", "Confirm", "Notice" or "Warning".
const char* MessageBoxCaption(TMessageBoxKind kind);
// The caption a request is shown with: its own, or its kind's.
std::string CaptionOf(const TMessageBoxRequest& request);
// What closing the box without a choice answers: OK for an OK box, No for Yes/No, Cancel for
// OK/Cancel and prompts.
TMessageBoxReply SafeAnswer(const TMessageBoxRequest& request);

using TMessageBoxHandler = std::function<TMessageBoxReply(const TMessageBoxRequest& request)>;
// Replaces the handler and returns the previous one; an empty function restores the default.
TMessageBoxHandler SetMessageBoxHandler(TMessageBoxHandler handler);
// Sets what the default handler does; an empty function makes it log only again.
void SetDefaultMessageBoxHandler(TMessageBoxHandler handler);

// Shows the box now (modal) and returns its answer.
TMessageBoxReply ShowMessageBox(const TMessageBoxRequest& request);
// Queues the box to the event loop; it is shown once control returns there. Its answer is not
// reported. An exception raised while it is shown is written to Qt's warning log.
void PostMessageBox(TMessageBoxRequest request);

// Shortcuts: an OK box of each kind, a Yes/No confirmation (true for Yes), and a text prompt
// (nothing when cancelled). An error box may carry its own caption; empty is "Error".
void ShowErrorBox(const std::string& text);
void ShowErrorBox(const std::string& caption, const std::string& text);
void ShowNoticeBox(const std::string& text);
// A notice box that leaves every window free (TMessageBoxRequest::Modeless); it opens no event
// loop, so it may be shown while a list message is being dispatched.
void ShowModelessNotice(const std::string& text);
void ShowWarningBox(const std::string& text);
bool ConfirmBox(const std::string& text);
std::optional<std::string> PromptText(const std::string& caption, const std::string& label,
                                      const std::string& value);

// Scripted boxes: while one exists it is the handler. Each box is recorded and answered with the
// next scripted reply, or with its safe answer when the script has run out. The previous handler
// comes back when it is destroyed; boxes posted meanwhile and not yet shown are shown through the
// script first, so none outlives it to open a real dialog. GUI thread only.
class TMessageBoxScript {
 public:
  TMessageBoxScript();
  ~TMessageBoxScript();
  TMessageBoxScript(const TMessageBoxScript&) = delete;
  TMessageBoxScript& operator=(const TMessageBoxScript&) = delete;

  void Answer(TMessageBoxReply reply) { replies_.push_back(std::move(reply)); }
  void AnswerYes() { Answer({TMessageBoxAnswer::Yes, ""}); }
  void AnswerNo() { Answer({TMessageBoxAnswer::No, ""}); }
  void AnswerText(std::string value) { Answer({TMessageBoxAnswer::Ok, std::move(value)}); }

  const std::vector<TMessageBoxRequest>& Shown() const { return shown_; }
  size_t Count() const { return shown_.size(); }
  // Replies scripted and not yet used.
  size_t Pending() const { return replies_.size(); }

 private:
  TMessageBoxReply Show(const TMessageBoxRequest& request);

  std::vector<TMessageBoxRequest> shown_;
  std::deque<TMessageBoxReply> replies_;
  TMessageBoxHandler previous_;
};
