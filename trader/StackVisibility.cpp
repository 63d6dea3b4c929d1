#include "trader/StackVisibility.h"

TStackShown StackShown(TStackWindow window, const TStackViewer& viewer,
                       const TStackOrderOwner& order) {
  TStackShown shown;
  switch (window) {
    case TStackWindow::TraderWindow: {
      const bool own = viewer.ActiveAccountId != 0 && order.AccountId == viewer.ActiveAccountId;
      shown.Bold = own;
      shown.AccountName = order.AccountKnown && (viewer.IsBroker || own);
      shown.Cross = viewer.IsBroker && (order.AccountKnown || own);
      break;
    }
    case TStackWindow::CurveMatrix:
      shown.AccountName = viewer.IsBroker && order.AccountKnown;
      shown.Cross = viewer.IsBroker && viewer.CanExecuteTrades && order.AccountKnown;
      break;
  }
  return shown;
}
