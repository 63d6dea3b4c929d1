#pragma once

// What a stack shows of one live order to the user looking at it: whether its texts are bold (the
// viewer's own order), whether its account's name is written beside it and whether it carries the
// withdraw cross; whether a press on a cross withdraws; and whether a history event is drawn bold
// as the viewer's own. The trader window and the curve matrix panel draw the same rows under
// different rules; both ask here. Pure: no client, no Qt, any thread.

#include <cstdint>

// Which stack is drawn.
enum class TStackWindow {
  TraderWindow,  // a trader window's detail area: its active account is the viewer's own
  CurveMatrix,   // the curve matrix panel: no own orders, crosses for brokers who trade
};

// The one looking: the local user's role and the window's active account (0: none).
struct TStackViewer {
  bool IsBroker = false;
  bool CanExecuteTrades = false;
  uint32_t ActiveAccountId = 0;
};

// The order as far as the decision goes: the account it was placed on behalf of, and whether that
// account is in the client's list (a name to show).
struct TStackOrderOwner {
  uint32_t AccountId = 0;
  bool AccountKnown = false;
};

struct TStackShown {
  bool Bold = false;
  bool AccountName = false;
  bool Cross = false;
};

// A trader window: a broker sees every order's account and cross; anyone sees his active
// account's orders bold, with their account's name. The curve matrix: only a broker sees accounts,
// and only one who may execute trades sees the crosses of orders whose account is known.
TStackShown StackShown(TStackWindow window, const TStackViewer& viewer,
                       const TStackOrderOwner& order);

// Whether an order or event of accountId is the viewer's own (drawn bold): in a trader window the
// active account's, never in the curve matrix.
bool StackOwnAccount(TStackWindow window, const TStackViewer& viewer, uint32_t accountId);

// Whether a press on a stack's cross withdraws the order: in a trader window for a broker, in the
// curve matrix for a broker who may execute trades.
bool StackMayWithdraw(TStackWindow window, const TStackViewer& viewer);
