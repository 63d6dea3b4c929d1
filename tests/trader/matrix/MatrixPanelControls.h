/*
 * Looks up the panel in a main window once, then each control inside that panel, and keeps the
 * results as plain pointers for a test to read and drive. The lookups run while the object is
 * being built, so the window must have its controls by then. Nothing here owns or frees a control,
 * so the pointers are good only while the window's controls live.
 */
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

#include "tests/testsupport/gui/FindControl.h"
#include "trader/matrix/CurveMatrixPanel.h"

class TMatrixPanelControls {
 public:
  // The body is empty because the member initializers below do the remaining lookups, each
  // starting from the panel found here.
  explicit TMatrixPanelControls(QWidget& mainWindow)
      : panel(FindControl<TCurveMatrixPanel>(&mainWindow, "pnlShowGird")) {}

  // Const applies to the holder alone: a const TMatrixPanelControls still gives a panel that can
  // be changed.
  TCurveMatrixPanel* operator->() const { return panel; }

  // Must stay the first member: members are initialized in declaration order, and every lookup
  // below reads this pointer.
  TCurveMatrixPanel* panel;
  QTabBar* tcInstGroups = FindControl<QTabBar>(panel, "tcInstGroups");
  QTabBar* tcSubInsts = FindControl<QTabBar>(panel, "tcSubInsts");
  QTableView* sg = FindControl<QTableView>(panel, "sg");
  QLabel* lblUpdates = FindControl<QLabel>(panel, "lblUpdates");
  QAction* UpdateAllLiveIndicatives1 = FindControl<QAction>(panel, "UpdateAllLiveIndicatives1");
  QAction* UpdateAllFixingIndicatives1 = FindControl<QAction>(panel, "UpdateAllFixingIndicatives1");
  QAction* UpdateSelectedIndicatives1 = FindControl<QAction>(panel, "UpdateSelectedIndicatives1");
  QWidget* pnlBottom = FindControl<QWidget>(panel, "pnlBottom");
  QLabel* Label1 = FindControl<QLabel>(panel, "Label1");
  QLabel* Label2 = FindControl<QLabel>(panel, "Label2");
  QLabel* lblSecID = FindControl<QLabel>(panel, "lblSecID");
  QListWidget* lbStack = FindControl<QListWidget>(panel, "lbStack");
  QListWidget* lbHistory = FindControl<QListWidget>(panel, "lbHistory");
  QWidget* PanelTrading = FindControl<QWidget>(panel, "PanelTrading");
  QComboBox* cmbAccts = FindControl<QComboBox>(panel, "cmbAccts");
  QComboBox* cmbTraders = FindControl<QComboBox>(panel, "cmbTraders");
  QLineEdit* edtRate = FindControl<QLineEdit>(panel, "edtRate");
  QLineEdit* edtAmt = FindControl<QLineEdit>(panel, "edtAmt");
  QPushButton* btnBid = FindControl<QPushButton>(panel, "btnBid");
  QPushButton* btnOfr = FindControl<QPushButton>(panel, "btnOfr");
  QPushButton* btnOffAll = FindControl<QPushButton>(panel, "btnOffAll");
  QPushButton* btnResubmit = FindControl<QPushButton>(panel, "btnResubmit");
  QWidget* pnlWait = FindControl<QWidget>(panel, "pnlWait");
  QLabel* lblIsBid = FindControl<QLabel>(panel, "lblIsBid");
  QLabel* lblEntryRefusal = FindControl<QLabel>(panel, "lblEntryRefusal");
};

// Inline lets several test sources include this header without defining the function twice.
inline TMatrixPanelControls MatrixPanel(QWidget& mainWindow) {
  return TMatrixPanelControls(mainWindow);
}
