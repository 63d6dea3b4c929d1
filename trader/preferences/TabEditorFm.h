#pragma once

// TTabEditorForm: the "Tab Editor" of the main window's event tabs: a list of the tab names with
// "Add" and "Edit" (through the "New Tab" prompt; a blank answer changes nothing), "Delete", "Up"
// and "Down". OK gives the names back in their new order; Cancel leaves the caller's list. It
// keeps no position.
//
// GUI thread only. Execute makes the form, runs it modally and frees it before it returns.

#include <QDialog>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <string>
#include <vector>

class TTabEditorForm : public QDialog {
  Q_OBJECT

 public:
  explicit TTabEditorForm(QWidget* parent = nullptr);

  // Edits names (Windows-1252) in place: OK replaces the list, Cancel leaves it.
  static void Execute(std::vector<std::string>& names, QWidget* parent = nullptr);

  QListWidget* ListBox1;
  QPushButton* AddBtn;
  QPushButton* EditBtn;
  QPushButton* DeleteBtn;
  QPushButton* UpBtn;
  QPushButton* DownBtn;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;

  // The steps of the dialog, callable without running it.
  void Load(const std::vector<std::string>& names);
  std::vector<std::string> Names() const;
  // The tabs ("Tab <n>", by position) whose names the window cannot show whole and the user has
  // not renamed.
  QStringList KeptNames() const;
  void AddClick();
  void EditClick();
  void DeleteClick();
  // Swaps the selected name with its neighbour (by -1 above, +1 below) and keeps it selected;
  // nothing at either end.
  void MoveSelected(int by);
};
