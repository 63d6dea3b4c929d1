#pragma once

// TGetTextForm: asks for one line of text under a caption of the caller's. The edit starts with
// the caller's text, all of it selected, so typing replaces it. OK answers the edited text;
// Cancel (or Escape) leaves the caller's text as it was.
//
// GUI thread only. Execute makes the form, runs it modally and frees it before it returns.

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <string>

class TGetTextForm : public QDialog {
  Q_OBJECT

 public:
  explicit TGetTextForm(QWidget* parent = nullptr);

  // caption and text: Windows-1252. True on OK, with text replaced by the edited text.
  static bool Execute(const std::string& caption, std::string& text);

  QLineEdit* TextEdit;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

  // Sets the caption and the edit, focused with all of its text selected.
  void Load(const std::string& caption, const std::string& text);
  // The edit's text, as Windows-1252.
  std::string Text() const;
};
