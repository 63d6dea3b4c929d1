#pragma once

// TAboutForm: "About Vantric", the lines the main window gathers (program, build, version, the
// about text, the last error) in a read-only memo. A user allowed to change the about text also
// gets "Change", which asks for the new text through the message-box entry's text prompt.
//
// GUI thread only. Execute makes the form, runs it modally and frees it before it returns.

#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <string>
#include <vector>

class TAboutForm : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutForm(QWidget* parent = nullptr);

  // The dialog's result when "Change" closed it.
  static constexpr int kChangeResult = 2;

  // lines: Windows-1252, one a line. newText: empty unless mayChange, the user chose "Change" and
  // entered a text (Windows-1252).
  static void Execute(const std::vector<std::string>& lines, bool mayChange, std::string& newText);

  QPlainTextEdit* Memo1;
  QWidget* Panel1;
  QPushButton* Button1;
  QPushButton* Button2;

  // Shows lines; "Change" is shown only when mayChange.
  void Load(const std::vector<std::string>& lines, bool mayChange);
  // After the dialog closed with result: the new about text the user entered, asked for here
  // ("About Text") when "Change" closed it; empty otherwise, and when the prompt was cancelled.
  std::string NewText(int result) const;
};
