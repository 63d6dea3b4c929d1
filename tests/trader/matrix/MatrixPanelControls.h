#pragma once

// The curve matrix panel of a main window and its controls, found by their object names as a
// test reaches every window's controls. The panel's own queries (Matrix(), ShownGroup(), ...)
// through ->. A control that is not found fails the test where it is asked for.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTableView>
#include <QWidget>

#include "trader/matrix/CurveMatrixPanel.h"

class TMatrixPanelControls {
 public:
  explicit TMatrixPanelControls(QWidget& mainWindow)
      : panel(Find<TCurveMatrixPanel>(&mainWindow, "pnlShowGird")) {}

  TCurveMatrixPanel* operator->() const { return panel; }

  TCurveMatrixPanel* panel;
  QTabBar* tcInstGroups = Find<QTabBar>(panel, "tcInstGroups");
  QTabBar* tcSubInsts = Find<QTabBar>(panel, "tcSubInsts");
  QTableView* sg = Find<QTableView>(panel, "sg");
  QLabel* lblUpdates = Find<QLabel>(panel, "lblUpdates");
  QAction* UpdateAllLiveIndicatives1 = Find<QAction>(panel, "UpdateAllLiveIndicatives1");
  QAction* UpdateAllFixingIndicatives1 = Find<QAction>(panel, "UpdateAllFixingIndicatives1");
  QAction* UpdateSelectedIndicatives1 = Find<QAction>(panel, "UpdateSelectedIndicatives1");
  QWidget* pnlBottom = Find<QWidget>(panel, "pnlBottom");
  QLabel* Label1 = Find<QLabel>(panel, "Label1");
  QLabel* Label2 = Find<QLabel>(panel, "Label2");
  QLabel* lblSecID = Find<QLabel>(panel, "lblSecID");
  QListWidget* lbStack = Find<QListWidget>(panel, "lbStack");
  QListWidget* lbHistory = Find<QListWidget>(panel, "lbHistory");
  QWidget* PanelTrading = Find<QWidget>(panel, "PanelTrading");
  QComboBox* cmbAccts = Find<QComboBox>(panel, "cmbAccts");
  QComboBox* cmbTraders = Find<QComboBox>(panel, "cmbTraders");
  QLineEdit* edtRate = Find<QLineEdit>(panel, "edtRate");
  QLineEdit* edtAmt = Find<QLineEdit>(panel, "edtAmt");
  QPushButton* btnBid = Find<QPushButton>(panel, "btnBid");
  QPushButton* btnOfr = Find<QPushButton>(panel, "btnOfr");
  QPushButton* btnOffAll = Find<QPushButton>(panel, "btnOffAll");
  QPushButton* btnResubmit = Find<QPushButton>(panel, "btnResubmit");
  QWidget* pnlWait = Find<QWidget>(panel, "pnlWait");
  QLabel* lblIsBid = Find<QLabel>(panel, "lblIsBid");
  QLabel* lblEntryRefusal = Find<QLabel>(panel, "lblEntryRefusal");

 private:
  template <class T>
  static T* Find(QObject* owner, const char* name) {
    T* found = owner != nullptr ? owner->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    if (found == nullptr) ADD_FAILURE() << "no control named " << name;
    return found;
  }
};

inline TMatrixPanelControls MatrixPanel(QWidget& mainWindow) {
  return TMatrixPanelControls(mainWindow);
}
