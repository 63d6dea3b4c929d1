#pragma once

// TPopUpForm: the "Notification" window of popped-up trade events, one per process. It is made
// by the first AddEvent and never freed before the program ends (closing only hides it). Each
// entry of lbEvents ("hh:nn:ss", four blanks, the title; the newest on top) carries its event's
// time, title and text; the selected entry's text stands in Memo1.
//
// It is shown without being activated: a trader typing a price elsewhere keeps the focus.
// GUI thread only.

#include <QListWidget>
#include <QPushButton>
#include <QTextEdit>
#include <QWidget>
#include <string>

#include "framework/text/DateTime.h"

class TPopUpForm : public QWidget {
  Q_OBJECT

 public:
  // Adds a notification at the top and shows the window without taking the focus.
  static void AddEvent(const std::string& title, const std::string& text, TDateTime time);
  // The window, or nullptr before the first AddEvent (or after a test has freed it).
  static TPopUpForm* Instance();

  explicit TPopUpForm(QWidget* parent = nullptr);

  // Inserts the entry at the top, selects it and shows its text.
  void Add(const std::string& title, const std::string& text, TDateTime time);
  // Selecting an entry shows its text; none selected, nothing.
  void lbEventsClick();
  // "Remove": deletes the selected entry; the entry now at its place (or the last) is selected,
  // and without entries the window hides.
  void btnRemoveClick();
  // "Remove All": deletes every entry and hides the window.
  void btnRemoveAllClick();
  // "Hide": hides the window and keeps the entries.
  void btnHideClick();

  QListWidget* lbEvents;
  QTextEdit* Memo1;
  QPushButton* btnRemoveAll;
  QPushButton* btnRemove;
  QPushButton* btnHide;

 protected:
  // Escape hides, as "Hide" does.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Puts the selected entry's text into Memo1, centred.
  void ShowSelected();
  // Widens the list (and the window) so that its widest entry shows whole, within half the screen.
  void FitListToEntries();
};
