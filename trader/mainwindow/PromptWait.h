#pragma once

// TPromptWait: runs a prompt (the upsize window, the work-the-balance question) modally so that no
// click or key aimed at another window is dropped without a word. While the prompt waits, the
// other windows of the program take no input; a click or a key aimed at one of them brings the
// prompt to the front, sounds the bell and shows, on the prompt's notice label, what it waits for.
//
// Qt's own application modality drops such input before any handler of the program sees it, so
// the prompt cannot answer it. The prompt is therefore made window-modal without a parent window:
// Qt then blocks no other window, the prompt still is QApplication::activeModalWidget() and
// exec() still runs its own event loop, and this object's application-wide event filter does the
// refusing. Windows opened above the prompt (a message box, a second prompt) are the active modal
// widget in their turn and take their input; popups and tool tips are left alone.
//
// GUI thread only. The dialog and the label belong to the caller and outlive the call.

#include <QDialog>
#include <QLabel>
#include <QObject>
#include <QString>
#include <functional>

class TPromptWait : public QObject {
 public:
  // waitingFor: the notice shown when input elsewhere is refused, asked at that moment.
  TPromptWait(QDialog& prompt, QLabel& notice, std::function<QString()> waitingFor);
  ~TPromptWait() override;
  TPromptWait(const TPromptWait&) = delete;
  TPromptWait& operator=(const TPromptWait&) = delete;

  // The prompt's exec(), with the other windows refusing input meanwhile.
  int Exec();
  // How many clicks and keys aimed elsewhere were refused.
  int Refused() const { return refused_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Whether input to watched is for the prompt (or a window above it) rather than another window.
  bool TakesInput(QObject* watched) const;
  void Refuse();

  QDialog& prompt_;
  QLabel& notice_;
  std::function<QString()> waitingFor_;
  int refused_ = 0;
};
