/*
 * Decides from the window kind, the viewer's role and the accounts what a stack row shows and
 * permits. StackShown works out one order's marks, using StackOwnAccount in the trader window;
 * StackMayWithdraw looks at the viewer alone, not at the order.
 */
#include "trader/StackVisibility.h"

TStackShown StackShown(TStackWindow window, const TStackViewer& viewer,
                       const TStackOrderOwner& order) {
  TStackShown shown;
  switch (window) {
    case TStackWindow::TraderWindow: {
      const bool own = StackOwnAccount(window, viewer, order.AccountId);
      shown.Bold = own;
      shown.AccountName = order.AccountKnown && (viewer.IsBroker || own);
      shown.Cross = viewer.IsBroker && (order.AccountKnown || own);
      break;
    }
    // Bold is left at its default of false here.
    case TStackWindow::CurveMatrix:
      shown.AccountName = viewer.IsBroker && order.AccountKnown;
      shown.Cross = viewer.IsBroker && viewer.CanExecuteTrades && order.AccountKnown;
      break;
  }
  return shown;
}

bool StackOwnAccount(TStackWindow window, const TStackViewer& viewer, uint32_t accountId) {
  // Account 0 means none is active, so without this test an order with AccountId 0 would count as
  // own.
  return window == TStackWindow::TraderWindow && viewer.ActiveAccountId != 0 &&
         accountId == viewer.ActiveAccountId;
}

bool StackMayWithdraw(TStackWindow window, const TStackViewer& viewer) {
  switch (window) {
    case TStackWindow::TraderWindow:
      return viewer.IsBroker;
    case TStackWindow::CurveMatrix:
      return viewer.IsBroker && viewer.CanExecuteTrades;
  }
  return false;
}
