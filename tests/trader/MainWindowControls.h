/*
 * Looks up a main window's controls by object name once, when the object is built, and keeps plain
 * pointers that tests read and trigger directly. All lookups start from the window given to the
 * constructor, so the window must already have its menus, status bar and event list by then. The
 * pointers own nothing and are not refreshed.
 */
#pragma once

// The controls of a main window, found by their object names as a test reaches every window's
// controls: its status bar, its menus and their entries, and its event list. A control that is
// not found fails the test where it is asked for. GUI thread only.

#include <QAction>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QTabBar>
#include <QWidget>

#include "tests/testsupport/gui/FindControl.h"
#include "trader/mainwindow/EventList.h"

// An instance must not be used after its window is destroyed, because the plain pointers do not
// become null when a control is deleted.
class TMainWindowControls {
 public:
  // Takes a reference, so there is no null window to handle. Explicit, so a widget is not turned
  // into a full set of lookups by an implicit conversion.
  explicit TMainWindowControls(QWidget& mainWindow) : window(&mainWindow) {}

  // Must stay the first member: members are initialised in the order they are declared, and each
  // initialiser below reads window.
  QWidget* window;
  // Each lookup runs for every instance, even when a test uses a single control, so a renamed
  // control affects all tests that build this object.
  QLabel* StatusPanel0 = FindControl<QLabel>(window, "StatusPanel0");
  QLabel* StatusPanel1 = FindControl<QLabel>(window, "StatusPanel1");
  QLabel* StatusPanel2 = FindControl<QLabel>(window, "StatusPanel2");
  QMenu* File1 = FindControl<QMenu>(window, "File1");
  QMenu* New1 = FindControl<QMenu>(window, "New1");
  QAction* MarketWindow1 = FindControl<QAction>(window, "MarketWindow1");
  QAction* DealBlotter1 = FindControl<QAction>(window, "DealBlotter1");
  QAction* E1 = FindControl<QAction>(window, "E1");
  QAction* U1 = FindControl<QAction>(window, "U1");
  QAction* SpeedKeys1 = FindControl<QAction>(window, "SpeedKeys1");
  QAction* SaveScreenSettings1 = FindControl<QAction>(window, "SaveScreenSettings1");
  QAction* ChangePassword1 = FindControl<QAction>(window, "ChangePassword1");
  QAction* Exit1 = FindControl<QAction>(window, "Exit1");
  QMenu* Edit1 = FindControl<QMenu>(window, "Edit1");
  QAction* Settings1 = FindControl<QAction>(window, "Settings1");
  QAction* InstrumentEditor1 = FindControl<QAction>(window, "InstrumentEditor1");
  QAction* UserEditor = FindControl<QAction>(window, "UserEditor");
  QAction* ConfirmationSetup1 = FindControl<QAction>(window, "ConfirmationSetup1");
  QMenu* YieldCurves1 = FindControl<QMenu>(window, "YieldCurves1");
  QAction* Curve_USD = FindControl<QAction>(window, "Curve_USD");
  QAction* Curve_EUR = FindControl<QAction>(window, "Curve_EUR");
  QAction* Curve_GBP = FindControl<QAction>(window, "Curve_GBP");
  QAction* HolidayEditor = FindControl<QAction>(window, "HolidayEditor");
  QAction* SessionInformation1 = FindControl<QAction>(window, "SessionInformation1");
  QAction* DListViewer1 = FindControl<QAction>(window, "DListViewer1");
  QMenu* Data1 = FindControl<QMenu>(window, "Data1");
  QAction* CreateTestData1 = FindControl<QAction>(window, "CreateTestData1");
  QAction* SaveLocally1 = FindControl<QAction>(window, "SaveLocally1");
  QAction* LoadFromLocal1 = FindControl<QAction>(window, "LoadFromLocal1");
  QAction* SyncToDatabase1 = FindControl<QAction>(window, "SyncToDatabase1");
  QAction* LoadFromFile1 = FindControl<QAction>(window, "LoadFromFile1");
  QAction* LookupAllAssets1 = FindControl<QAction>(window, "LookupAllAssets1");
  QAction* A1 = FindControl<QAction>(window, "A1");
  QTabBar* TabControl1 = FindControl<QTabBar>(window, "TabControl1");
  QListView* lbEvents = FindControl<QListView>(window, "lbEvents");
  // Found by its own object name under the main window, not through lbEvents.
  TEventRows* EventRows = FindControl<TEventRows>(window, "EventRows");
  QMenu* PopupMenu1 = FindControl<QMenu>(window, "PopupMenu1");
  QAction* Copy1 = FindControl<QAction>(window, "Copy1");
  QAction* EditTabs = FindControl<QAction>(window, "EditTabs");
  QAction* EditEventRules1 = FindControl<QAction>(window, "EditEventRules1");
};

// Each call repeats all the lookups, so a test keeps the result and reuses it, as when it triggers
// DealBlotter1 a second time after closing the first blotter.
inline TMainWindowControls MainWindow(QWidget& mainWindow) {
  return TMainWindowControls(mainWindow);
}
