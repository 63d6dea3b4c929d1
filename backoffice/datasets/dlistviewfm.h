#pragma once

// TDListViewForm: the list viewer. The drop-down names the broker's lists by their record class
// (the class registered under a wrapped list's local class id, else the element class); once one
// is chosen, every element added to, updated in or deleted from it appends a line to the list
// box: the local time "hh:nn:ss.zzz", three blanks, "Add", "Upd" or "Del", a colon, two blanks
// and the element's XML form. Choosing again empties the box and follows the new list only.
//
// The box scrolls sideways over the widest line shown since the choice, plus 20 pixels: a longer
// line widens the range, a shorter one never narrows it. Closing only hides the window, and a
// hidden viewer goes on following its list.
//
// The lists come from the main window's client (desktop/MainServices.h) when the window is made;
// the window holds a list's index, and its view, which lets go when the list is freed. GUI thread
// only.

#include <QComboBox>
#include <QListWidget>
#include <QWidget>
#include <memory>
#include <string>

#include "framework/client/ClientDList.h"

class TDListViewForm : public QWidget {
  Q_OBJECT

 public:
  // A window of its own; parent owns it.
  explicit TDListViewForm(QWidget* parent = nullptr);
  ~TDListViewForm() override;

  QComboBox* cbList;
  QListWidget* lb;

  // Fills the drop-down from the client's broker lists.
  void FormCreate();
  void cbListChange();
  void AddLine(const std::string& action, const TSerializable& elem);
  // The scroll width in pixels: the widest line's width plus 20, 0 before any line.
  int HorizontalExtent() const { return extent_; }

 private:
  std::unique_ptr<TDListView> view_;
  int extent_ = 0;
};
