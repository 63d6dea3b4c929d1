#pragma once

// TDisclaimerForm: the user agreement shown before the first logon of a user profile. "Agree"
// accepts it and "Disagree" refuses it; the window has no close button and Escape does nothing,
// so the user must press one of the two. The start-up records an acceptance in the registry so
// the form is shown once per profile.
//
// GUI thread only. Execute makes the form, runs it modally and frees it before it returns.

#include <QDialog>
#include <QPushButton>
#include <QTextEdit>

class TDisclaimerForm : public QDialog {
  Q_OBJECT

 public:
  explicit TDisclaimerForm(QWidget* parent = nullptr);

  // True when "Agree" closed the form.
  static bool Execute(QWidget* parent = nullptr);

  QTextEdit* RichEdit1;
  QPushButton* AgreeBtn;
  QPushButton* DisagreeBtn;

 protected:
  // Escape does not refuse the agreement by itself: the user must press a button.
  void keyPressEvent(QKeyEvent* event) override;
};
