#pragma once

// TWorkMissedForm: the question asked after an upsize left one side short ("work the balance"):
// whether to enter that side's order again for a standard size. It answers No by itself when its
// countdown runs out. A prompt opened while another is open stands 25 pixels lower and further
// right, kept inside the screen's work area; once any prompt closes the next starts again at the
// designed place. Its position is saved when it closes, never restored.
//
// GUI thread only. Execute makes the form, runs it modally (TPromptWait: a click on another window
// brings it forward with a word) and frees it before it returns; list changes go on arriving
// meanwhile.

#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPoint>
#include <QPushButton>
#include <QTimer>
#include <string>

// Where prompts that open over each other stand. The first keeps its own place, which the cascade
// takes; each further one stands kCascadeStep pixels lower and further right than the one before,
// moved back so that its bottom and right edges stay inside the primary screen's work area.
struct TPromptCascade {
  static constexpr int kCascadeStep = 25;
  int Top = 0;  // 0: no prompt of this kind is open
  int Left = 0;
  // Moves form (already at its own place) to where it stands in the cascade.
  void Place(QWidget& form);
  void Reset() { Top = Left = 0; }
};

class TWorkMissedForm : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kDesignLeft = 328;
  static constexpr int kDesignTop = 185;

  explicit TWorkMissedForm(QWidget* parent = nullptr);

  // text: Windows-1252. True when "Yes" closed the prompt; No, the countdown or Escape give false.
  static bool Execute(const std::string& text, int seconds);

  QPlainTextEdit* Memo1;
  QWidget* Panel1;
  QPushButton* btnYes;
  QPushButton* btnNo;
  QLabel* lblCtr;
  // Hidden until a click or key aimed at another window is refused: then it says what the prompt
  // waits for.
  QLabel* lblWaiting;
  QTimer* Timer1;

  // Places the prompt (design place, or cascaded from the open one) and shows text and seconds.
  void Load(const std::string& text, int seconds);
  int Remaining() const { return remaining_; }
  // One second less; at 0 or below the prompt closes with No.
  void Timer1Timer();

  // The place of the last prompt opened while one is open.
  static TPromptCascade Cascade;

 private:
  int remaining_ = 0;
};
