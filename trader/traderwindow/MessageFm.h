#pragma once

// TMessageForm: the small box the trader grid opens at a place of its choosing, without a title
// bar: a Yes/No question, or an error note on red with a single "OK". The text fills the box,
// centred and word-wrapped; a CR (or CR LF) starts a new line. Escape answers No; on an error
// note, whose only answer is OK, it closes the note as OK does.
//
// GUI thread only. Execute makes the form, runs it modally and frees it before it returns.

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <string>

class TMessageForm : public QDialog {
  Q_OBJECT

 public:
  explicit TMessageForm(QWidget* parent = nullptr);

  // Client area as designed, in pixels.
  static constexpr int kClientWidth = 300;
  static constexpr int kClientHeight = 120;

  // text: Windows-1252; top, left: the box's top-left corner in screen coordinates. True when
  // closed with Yes (or OK on an error note).
  static bool Execute(const std::string& text, int top, int left, bool isError);

  QLabel* Label1;
  QWidget* Panel1;
  QPushButton* Button1;
  QPushButton* Button2;

  // Fills the box and places it: at (left, top), moved back inside the screen's work area when
  // it would reach past it, so that its buttons can always be pressed.
  void Load(const std::string& text, int top, int left, bool isError);
  // Whether the box was closed with Yes.
  bool Answer() const { return result() == QDialog::Accepted; }

  void reject() override;

 protected:
  // The single border of a window without a frame.
  void paintEvent(QPaintEvent* event) override;

 private:
  bool isError_ = false;
};
