#pragma once

// TMultiLineEditForm: shows lines of text ("Edit") in a memo the user may select, copy and even
// change, until "Close"; nothing typed goes back to the caller. Its size and place are kept in
// the window-position store between uses.
//
// GUI thread only. Execute makes the form, runs it modally and frees it before it returns.

#include <QDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <string>
#include <vector>

class TMultiLineEditForm : public QDialog {
  Q_OBJECT

 public:
  explicit TMultiLineEditForm(QWidget* parent = nullptr);

  // lines: Windows-1252, one a line. The position is restored before and saved after, through
  // the main window's services when there are any.
  static void Execute(const std::vector<std::string>& lines);

  QPlainTextEdit* Memo1;
  QPushButton* Button1;

  // Shows lines in the memo.
  void Load(const std::vector<std::string>& lines);
};
