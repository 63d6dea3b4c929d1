#pragma once

// What the detail areas show of one security: the stack of its live orders (bids and offers
// side by side, level by level, each side coloured by its price level) and the history of its
// day's events, and how both lists are filled and drawn: the trader window's detail area and the
// curve matrix panel share them, each with its own level colours and its own rules for what a
// side shows. Rows hold OrderIds and EventIDs, looked up again when a row is drawn or used.

#include <QColor>
#include <QFont>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "trader/traderwindow/StackVisibility.h"

class QFontMetrics;
class QListWidget;
class QPainter;
class QRect;
class TBrokerAppClient;
class TOrder;
class TTradingAccount;

struct TStackOrder {
  uint32_t OrderId = 0;
  std::string Price;
  std::string Amount;
};

// Orders of one price level (the same text or the same number) run by OrderId; otherwise the
// better price first: the higher for bids, the lower for offers. Prices that are no numbers
// follow every number, by their text.
int CompareBidLevels(const TStackOrder& a, const TStackOrder& b);
int CompareOfferLevels(const TStackOrder& a, const TStackOrder& b);

// One level row: the orders at that depth of each side (0: none), their colours, and the row's
// text ("10 @ 101.5 | 5 @ 102").
struct TStackLevel {
  uint32_t BidOrderId = 0;
  uint32_t OfferOrderId = 0;
  QColor BidColour;
  QColor OfferColour;
  std::string Text;
};

// The colour of the next price level down a side.
using TNextLevelColour = QColor (*)(const QColor& colour);

// The live orders of securityId in list order, split by side and sorted best first (inverted:
// each side sorted as the other); the first row's sides yellow where they have an order, later
// rows white without an order, the row above's colour at its price, else nextColour of it.
std::vector<TStackLevel> PlanOrderStack(TBrokerAppClient& bc, uint32_t securityId, bool inverted,
                                        TNextLevelColour nextColour);

// ---- History -----------------------------------------------------------------------------------

// The security's events (deleted ones and trades begun but not done left out), newest first, each
// with its sort key: the event time "yyyy-mm-dd hh:nn:ss.zzz" (empty for a time that is no date)
// and the EventID in 10 digits.
std::vector<std::pair<std::string, uint32_t>> HistoryEvents(TBrokerAppClient& bc,
                                                            uint32_t securityId);

// One event row of a history list as it is drawn. Column 0 bid, 1 offer, 2 trade, -1 none.
struct THistoryLine {
  std::string Time;
  int Column = -1;
  std::string Text;
  bool Bold = false;
  bool Struck = false;
  QColor Colour;
};
// The line of the event eventId; nullopt when it is gone. isOwn says whether a user's events are
// drawn bold (none when empty).
std::optional<THistoryLine> HistoryLineOf(TBrokerAppClient& bc, uint32_t eventId,
                                          const std::function<bool(uint32_t userId)>& isOwn);
// Where a history row's columns start: the time column takes the first quarter of rect, wider
// where the widest bold time ("28-Sep-00") would not fit it; the rest is split in thirds.
struct THistoryColumns {
  int Bid = 0;
  int Offer = 0;
  int Trade = 0;
};
THistoryColumns HistoryColumnsOf(const QRect& rect, const QFont& font);
// Each text of a history row starts this many pixels into its column.
inline constexpr int kHistoryItemIndent = 2;
// Appends a history list's header item and one item per event of securityId (HistoryEvents): its
// sort key as text, its EventID as data.
void AddHistoryItems(QListWidget& list, TBrokerAppClient& bc, uint32_t securityId);
// The line of item index of such a list (not the header); nullopt when its event is gone.
std::optional<THistoryLine> HistoryLineAt(const QListWidget& list, int index, TBrokerAppClient& bc,
                                          const std::function<bool(uint32_t userId)>& isOwn);
// Draws item index of a history list: the header at 0, else line (nothing when it is gone), on
// cream and white stripes; the time in its column, the others after it.
void DrawHistoryItem(QPainter& painter, const QRect& rect, int index,
                     const std::optional<THistoryLine>& line, QFont font);

// ---- Drawing a stack row -----------------------------------------------------------------------

// The stack list's first item, drawn as "Bid" and "Offer" either side of the middle line.
inline constexpr const char* kStackHeaderText = "BID | OFFER";
// Appends the header and one item per level, its Text.
void AddStackItems(QListWidget& list, const std::vector<TStackLevel>& levels);

// One half of a level row as drawn: its colour, and without an order nothing more.
struct TStackSide {
  const TOrder* Order = nullptr;
  QColor Colour;
  bool Own = false;                          // texts bold
  const TTradingAccount* Account = nullptr;  // nullptr: no account name
  bool Cross = false;                        // the cancel cross at the outer end
};
// Sets side's Own, Account and Cross for its order (which it must hold) as StackShown decides for
// viewer in window, the account looked up in bc's list.
void ShowStackSide(TStackSide& side, TBrokerAppClient& bc, TStackWindow window,
                   const TStackViewer& viewer);
struct TStackRow {
  TStackSide Bid;
  TStackSide Offer;
  // The amount an order is expected at; a price of another amount is marked "*".
  std::string DefaultAmount;
};
// A stack side's texts as drawn in [from, to) of a row: the price whole where it fits, at the
// side's middle end (a bid's at to, an offer's at from), and the account name at the other end in
// the room the price leaves, 4 pixels apart; each cut to its room with a mark (ElidedLine), and a
// name left out where not one character fits. X is each text's left edge.
struct TStackSideTexts {
  QString Name;
  int NameX = 0;
  QString Price;
  int PriceX = 0;
};
TStackSideTexts PlaceStackSide(const QFontMetrics& metrics, const QString& name,
                               const QString& price, int from, int to, bool isBid);
// Draws item index of a stack list on white: the header at 0, else row (nothing when there is
// none). The bid half holds its cross at the left, 1 in, the account name after it (nameIndent
// further) and its price ("* " first at another amount) right-aligned 2 before the middle; the
// offer half mirrors it: its price (" *" after) 2 after the middle, the account name 2 before the
// cross, which takes the row's height at the right; a side's texts never overlap
// (PlaceStackSide). The middle line is drawn last.
void DrawStackItem(QPainter& painter, const QRect& rect, int index,
                   const std::optional<TStackRow>& row, const QFont& font, int nameIndent);
