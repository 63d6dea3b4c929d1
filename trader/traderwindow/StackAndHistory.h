#pragma once

// The stack and history lists of one security, as the trader window's detail area and the curve
// matrix panel show them: the stack of its live orders (bids and offers side by side, level by
// level, each side coloured by its price level, a broker's crosses withdrawing an order) and the
// history of its day's events. The lists fill, draw and take presses themselves; a window says
// only what a side shows (TRules) and places the two lists in its layout. What an order or event
// shows to whom is StackVisibility.h's decision.
//
// Rows and items hold OrderIds and EventIDs, looked up when drawn or used; the client is
// MainClient(), looked up at each use. The lists are Qt children of the parent given; handlers
// log their exceptions through the main window's log. GUI thread only.

#include <QFont>
#include <QObject>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "trader/traderwindow/SecurityDetail.h"
#include "trader/traderwindow/StackVisibility.h"

class QPainter;
class QRect;
class QWidget;
class TDrawnList;

class TStackAndHistory : public QObject {
 public:
  // What a window says about its lists.
  struct TRules {
    // Whose rules decide bold texts, account names and crosses.
    TStackWindow Window = TStackWindow::TraderWindow;
    // The run of level colours down a side.
    TNextLevelColour NextColour = nullptr;
    // Whether a group's inverted prices sort its sides the other way round.
    bool HonoursInvertedPrices = false;
    // How far a bid's account name stands from its cross.
    int NameIndent = 0;
    // Each list asks for this width while there is room; 0: the list's own size hint.
    int StackWidth = 0;
    int HistoryWidth = 0;
    // The window's active account (0: none), asked when a row is drawn or pressed.
    std::function<uint32_t()> ActiveAccount;
    // Asks before a cross withdraws an order ("Cancel" CR amount " @ " price); ask is the user's
    // ConfirmOffAll. True to go on.
    std::function<bool(bool ask, const std::string& text)> ConfirmCancel;
    // The history's double click.
    std::function<void()> OnHistoryDoubleClick;
  };

  static constexpr int kItemHeight = 16;

  TStackAndHistory(QWidget* parent, TRules rules);

  // The lists, named "lbStack" and "lbHistory"; the window places them.
  TDrawnList* Stack;
  TDrawnList* History;

  // Empties the stack, header included.
  void ClearStack();
  // The header and one row per price level of securityId's live orders; nullopt: the header
  // only. Nothing without a client.
  void FillStack(std::optional<uint32_t> securityId);
  // The rows behind the stack's items, header included (an empty row); empty after ClearStack.
  const std::vector<TStackLevel>& Rows() const { return rows_; }

  // Empties the history, or fills it with securityId's events (0: empty).
  void FillHistory(uint32_t securityId);
  // The line of the history's item index (not the header); nullopt when its event is gone.
  std::optional<THistoryLine> HistoryLine(int index);

  // The lists' handlers, guarded as "Exception in <name> <message>" (the stack's drawing under no
  // name, as the system's does).
  void StackDrawItem(QPainter& painter, int index, const QRect& rect);
  // A press on a cross withdraws that side's live order, when the user may (StackMayWithdraw).
  void StackMouseDown(Qt::MouseButton button, int x, int y);
  void HistoryDrawItem(QPainter& painter, int index, const QRect& rect);
  // What stack item index draws (not the header); nullopt outside the rows. A side whose order
  // has gone or is no longer live is drawn as a side without order.
  std::optional<TStackRow> StackRowAt(int index);

 private:
  // The one looking now: the user's role and the window's active account.
  TStackViewer Viewer();

  TRules rules_;
  std::vector<TStackLevel> rows_;
  // The security's default amount when the stack was built.
  std::string defaultAmount_;
};
