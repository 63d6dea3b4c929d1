#pragma once

// The stack of a security's live orders as the detail areas show it: bids and offers side by
// side, level by level, each side coloured by its price level. Pure over the client's order list;
// the rows hold OrderIds, looked up again when a row is drawn or used.

#include <QColor>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
