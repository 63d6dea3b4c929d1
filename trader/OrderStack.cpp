/*
 * Turns the client's order list into the rows of a two-sided price stack. PlanOrderStack picks the
 * live orders of one security, splits them into bids and offers, sorts each side through
 * CompareLevels and pairs the sides by index into rows. Colours run down each side on their own: a
 * row's colour is worked out from the row above it, so rows have to be built from the top.
 */
#include "trader/OrderStack.h"

#include <algorithm>

#include "broker/BrokerAppClient.h"
#include "framework/NumberText.h"

namespace {

const QColor kYellow(0xFF, 0xFF, 0x00);
const QColor kWhite(0xFF, 0xFF, 0xFF);

// Negative when a goes first. Prices are one level when their text or their number matches, so
// "101.5" and "101.50" fall back to the OrderId, lower first.
int CompareLevels(const TStackOrder& a, const TStackOrder& b, bool higherFirst) {
  const std::optional<double> x = TryStrToFloat(a.Price);
  const std::optional<double> y = TryStrToFloat(b.Price);
  if (a.Price == b.Price || (x && y && *x == *y)) {
    if (a.OrderId == b.OrderId) return 0;
    return a.OrderId < b.OrderId ? -1 : 1;
  }
  if (x && y) return (higherFirst ? *x > *y : *x < *y) ? -1 : 1;
  // A number beats a text whichever way higherFirst points; the text order below is reached only
  // when neither price parses.
  if (x) return -1;
  if (y) return 1;
  return a.Price < b.Price ? -1 : 1;
}

// A side's colour in a row below previous: white without an order, the previous row's colour at
// the same price, the next level's colour at another.
QColor SideColour(const TStackOrder* order, const TStackOrder* previous,
                  const QColor& previousColour, TNextLevelColour nextColour) {
  if (order == nullptr) return kWhite;
  if (previous != nullptr && previous->Price == order->Price) return previousColour;
  return nextColour(previousColour);
}

}  // namespace

int CompareBidLevels(const TStackOrder& a, const TStackOrder& b) {
  return CompareLevels(a, b, true);
}

int CompareOfferLevels(const TStackOrder& a, const TStackOrder& b) {
  return CompareLevels(a, b, false);
}

std::vector<TStackLevel> PlanOrderStack(TBrokerAppClient& bc, uint32_t securityId, bool inverted,
                                        TNextLevelColour nextColour) {
  std::vector<TStackOrder> bids;
  std::vector<TStackOrder> offers;
  TOrderClientDList& orders = *bc.GetOrderDList();
  for (int i = 0; i < orders.Count(); ++i) {
    const TOrder* order = orders.Item(i);
    if (order == nullptr || !order->IsLive || order->SecurityId != securityId) continue;
    (order->IsBid ? bids : offers)
        .push_back({order->OrderId, order->OrderPrice, order->OrderCurrentAmount});
  }
  const auto sortBy = [](std::vector<TStackOrder>& side, auto compare) {
    // The sort wants a strict "comes before", so only a negative result counts and equal orders
    // keep their list order.
    std::stable_sort(side.begin(), side.end(), [&](const TStackOrder& a, const TStackOrder& b) {
      return compare(a, b) < 0;
    });
  };
  sortBy(bids, inverted ? CompareOfferLevels : CompareBidLevels);
  sortBy(offers, inverted ? CompareBidLevels : CompareOfferLevels);

  std::vector<TStackLevel> levels;
  // The longer side sets the number of rows: 3 bids and 1 offer give 3 rows, the last two with
  // OfferOrderId 0 and a white offer side.
  const size_t count = std::max(bids.size(), offers.size());
  for (size_t i = 0; i < count; ++i) {
    const TStackOrder* bid = i < bids.size() ? &bids[i] : nullptr;
    const TStackOrder* offer = i < offers.size() ? &offers[i] : nullptr;
    TStackLevel level;
    level.BidOrderId = bid != nullptr ? bid->OrderId : 0;
    level.OfferOrderId = offer != nullptr ? offer->OrderId : 0;
    if (i == 0) {
      level.BidColour = bid != nullptr ? kYellow : kWhite;
      level.OfferColour = offer != nullptr ? kYellow : kWhite;
    } else {
      // This reference into levels is last used before push_back, which may move the elements.
      const TStackLevel& above = levels.back();
      level.BidColour = SideColour(bid, i - 1 < bids.size() ? &bids[i - 1] : nullptr,
                                   above.BidColour, nextColour);
      level.OfferColour = SideColour(offer, i - 1 < offers.size() ? &offers[i - 1] : nullptr,
                                     above.OfferColour, nextColour);
    }
    if (bid != nullptr) level.Text += bid->Amount + " @ " + bid->Price;
    // Written even when a side is empty, so a lone offer reads " | 5 @ 102".
    level.Text += " | ";
    if (offer != nullptr) level.Text += offer->Amount + " @ " + offer->Price;
    levels.push_back(std::move(level));
  }
  return levels;
}
