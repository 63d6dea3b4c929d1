#pragma once

// What the detail areas show of one security: the stack of its live orders (bids and offers
// side by side, level by level, each side coloured by its price level) and the history of its
// day's events. Pure over the client's lists; rows hold OrderIds and EventIDs, looked up again
// when a row is drawn or used.

#include <QColor>
#include <QFont>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QPainter;
class QRect;
class TBrokerAppClient;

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
// Draws item index of a history list: the header at 0, else line (nothing when it is gone), on
// cream and white stripes; the time in its column, the others after it.
void DrawHistoryItem(QPainter& painter, const QRect& rect, int index,
                     const std::optional<THistoryLine>& line, QFont font);

// ---- Drawing a stack row -----------------------------------------------------------------------

// What a stack row's drawing shares: the row's geometry, texts placed on its middle line, the
// line between the sides and the header ("Bid" right of the middle minus 4, "Offer" after it).
class TStackRowPainter {
 public:
  TStackRowPainter(QPainter& painter, const QRect& rect, QFont font);
  void TextAt(int x, const std::string& text, bool bold);
  int Width(const std::string& text, bool bold);
  void MiddleLine();
  void DrawHeader();
  // A red cross of the row's size less 6 at x, 2 below the top; the pen back to black.
  void Cross(int x);

  const int Left;
  const int Top;
  const int Right;
  const int Bottom;
  const int Middle;
  const int Height;

 private:
  QPainter& painter_;
  QFont font_;
};
