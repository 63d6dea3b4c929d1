#pragma once

// Scripted answers for the trader window's message window (TMessageForm), which tests cannot
// answer through the message-box script. GUI thread only.

#include <QApplication>
#include <QLabel>
#include <QPoint>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <string>
#include <vector>

#include "trader/traderwindow/MessageFm.h"

// Answers every message window that opens, as the trader would: the next queued answer, or No
// (OK on an error note) when none is queued; each is kept with its text and place.
class TMessageScript {
 public:
  struct TShown {
    std::string Text;
    bool IsError = false;
    QPoint Place;
  };

  TMessageScript() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }

  std::deque<bool> Answers;
  std::vector<TShown> Shown;

  // For a test that drives the message window itself.
  void Stop() { timer_.stop(); }

  std::vector<std::string> Texts() const {
    std::vector<std::string> texts;
    for (const TShown& shown : Shown)
      texts.push_back((shown.IsError ? "error: " : "") + shown.Text);
    return texts;
  }

 private:
  void Poll() {
    auto* form = qobject_cast<TMessageForm*>(QApplication::activeModalWidget());
    if (form == nullptr || !form->isVisible() || form->property("answered").toBool()) return;
    form->setProperty("answered", true);
    const bool isError = form->Button2->isHidden();
    // The window shows each CR of its text as a line break; the text is kept as it was given.
    Shown.push_back(
        {form->Label1->text().replace(QLatin1Char('\n'), QLatin1Char('\r')).toStdString(), isError,
         form->pos()});
    bool yes = isError;
    if (!isError && !Answers.empty()) {
      yes = Answers.front();
      Answers.pop_front();
    }
    (yes ? form->Button1 : form->Button2)->click();
  }

  QTimer timer_;
};
