/*
 * Fills, draws and handles presses on the order stack and the event history of one security.
 * FillStack plans the levels and keeps them in rows_ behind an empty header row, so that an item's
 * index in the list is also its index in rows_. Drawing and pressing both start from that index
 * and look the orders up again by id, so an order that has gone since the fill shows as none and
 * cannot be withdrawn. History items carry their EventID, from which HistoryLine builds the line
 * when it is drawn.
 */
#include "trader/traderwindow/StackAndHistory.h"

#include <QListWidget>
#include <QPainter>
#include <utility>

#include "broker/BrokerAppClient.h"
#include "desktop/MainServices.h"
#include "desktop/NamedColours.h"
#include "desktop/SlotGuards.h"
#include "trader/traderwindow/DrawnList.h"
#include "trader/traderwindow/TraderGrid.h"

TStackAndHistory::TStackAndHistory(QWidget* parent, TRules rules)
    : QObject(parent), rules_(std::move(rules)) {
  Stack = new TDrawnList(parent, kItemHeight,
                         [this](QPainter& p, int i, const QRect& r) { StackDrawItem(p, i, r); });
  Stack->setObjectName("lbStack");
  Stack->OnPress = [this](Qt::MouseButton button, int x, int y) { StackMouseDown(button, x, y); };
  History = new TDrawnList(parent, kItemHeight, [this](QPainter& p, int i, const QRect& r) {
    HistoryDrawItem(p, i, r);
  });
  History->setObjectName("lbHistory");
  History->OnDoubleClick = [this] {
    // An empty rule is skipped here, as calling an empty std::function throws.
    if (rules_.OnHistoryDoubleClick) rules_.OnHistoryDoubleClick();
  };
  if (rules_.StackWidth > 0) Stack->SetPreferredWidth(rules_.StackWidth);
  if (rules_.HistoryWidth > 0) History->SetPreferredWidth(rules_.HistoryWidth);
}

// Built anew at each call, so a change of user or active account counts from the next draw or
// press. Without a client or user both rights are false.
TStackViewer TStackAndHistory::Viewer() {
  TStackViewer viewer;
  TBrokerAppClient* bc = MainClient();
  const TUserInfo* user = bc != nullptr ? bc->LocalUserInfo() : nullptr;
  viewer.IsBroker = user != nullptr && user->IsBroker;
  viewer.CanExecuteTrades = user != nullptr && user->CanExecuteTrades;
  viewer.ActiveAccountId = rules_.ActiveAccount ? rules_.ActiveAccount() : 0;
  return viewer;
}

// ---- Stack -------------------------------------------------------------------------------------

void TStackAndHistory::ClearStack() {
  Stack->clear();
  rows_.clear();
  defaultAmount_.clear();
}

void TStackAndHistory::FillStack(std::optional<uint32_t> securityId) {
  ClearStack();
  TBrokerAppClient* bc = MainClient();
  if (bc == nullptr) return;
  std::vector<TStackLevel> levels;
  if (securityId) {
    const TSecurityDefinition* def = bc->GetSecurityDefinitionDList()->FindElem(*securityId);
    const TExtendedInstrumentGroup* extended =
        def != nullptr && rules_.HonoursInvertedPrices
            ? bc->GetExtendedInstrumentGroupDList()->FindElem(def->InstrumentGroupId)
            : nullptr;
    const bool inverted = extended != nullptr && extended->InvertedPrices;
    defaultAmount_ = def != nullptr ? EffectiveDefaultAmount(*def) : "";
    levels = PlanOrderStack(*bc, *securityId, inverted, rules_.NextColour);
  }
  // Stands for the header item: with two levels rows_ has three entries, and item 1 is levels[0].
  rows_.push_back({});
  rows_.insert(rows_.end(), levels.begin(), levels.end());
  AddStackItems(*Stack, levels);
}

std::optional<TStackRow> TStackAndHistory::StackRowAt(int index) {
  TBrokerAppClient* bc = MainClient();
  if (bc == nullptr || index < 1 || index >= static_cast<int>(rows_.size())) return {};
  const TStackLevel& level = rows_[static_cast<size_t>(index)];
  const TStackViewer viewer = Viewer();
  const auto side = [&](uint32_t orderId, const QColor& colour) {
    TStackSide s;
    const TOrder* order = orderId != 0 ? bc->GetOrderDList()->FindElem(orderId) : nullptr;
    s.Order = order != nullptr && order->IsLive ? order : nullptr;
    // The level keeps the colour planned at the fill; once its order has gone or is no longer
    // live, white replaces it here.
    s.Colour = s.Order != nullptr ? colour : NamedColour::kWhite;
    if (s.Order != nullptr) ShowStackSide(s, *bc, rules_.Window, viewer);
    return s;
  };
  return TStackRow{side(level.BidOrderId, level.BidColour),
                   side(level.OfferOrderId, level.OfferColour), defaultAmount_};
}

void TStackAndHistory::StackDrawItem(QPainter& painter, int index, const QRect& rect) {
  LoggingToClient("", [&] {
    DrawStackItem(painter, rect, index, StackRowAt(index), Stack->font(), rules_.NameIndent);
  });
}

void TStackAndHistory::StackMouseDown(Qt::MouseButton button, int x, int y) {
  LoggingToClient("lbStackMouseDown", [&] {
    TBrokerAppClient* bc = MainClient();
    const TUserInfo* user = bc != nullptr ? bc->LocalUserInfo() : nullptr;
    if (button != Qt::LeftButton || user == nullptr) return;
    if (!StackMayWithdraw(rules_.Window, Viewer())) return;
    const int size = kItemHeight;
    // With the viewport 250 wide and squares of 16, x 0 to 15 is the bid's cross and 235 to 249
    // the offer's.
    const int width = Stack->viewport()->width();
    // Only the squares at either end withdraw.
    if (x >= size && x <= width - size) return;
    // Below the last item the row is -1, which the next test turns away together with the header.
    const int index = Stack->indexAt(QPoint(x, y)).row();
    if (index < 1 || index >= static_cast<int>(rows_.size())) return;
    const TStackLevel& row = rows_[static_cast<size_t>(index)];
    const auto live = [&](uint32_t orderId) -> const TOrder* {
      const TOrder* order = orderId != 0 ? bc->GetOrderDList()->FindElem(orderId) : nullptr;
      return order != nullptr && order->IsLive ? order : nullptr;
    };
    const TOrder* order = nullptr;
    if (x < size) order = live(row.BidOrderId);
    // In a very narrow list the squares overlap (30 wide: x 15 is in both); the bid goes first,
    // and the offer is tried when there is no live bid.
    if (order == nullptr && x > width - size) order = live(row.OfferOrderId);
    if (order == nullptr) return;
    // The id and text are copied before the question, since the order may have gone by the time it
    // is answered.
    const uint32_t orderId = order->OrderId;
    const std::string text = "Cancel\r" + order->OrderCurrentAmount + " @ " + order->OrderPrice;
    if (rules_.ConfirmCancel && !rules_.ConfirmCancel(user->ConfirmOffAll, text)) return;
    // The question may have let list messages through: what was asked about, if still live.
    bc = MainClient();
    if (bc == nullptr) return;
    TOrder* asked = bc->GetOrderDList()->FindElem(orderId);
    if (asked != nullptr && asked->IsLive) bc->CancelOrder(asked);
  });
}

// ---- History -----------------------------------------------------------------------------------

void TStackAndHistory::FillHistory(uint32_t securityId) {
  // Cleared before the tests, so that no client or security 0 leaves an empty list.
  History->clear();
  TBrokerAppClient* bc = MainClient();
  if (bc == nullptr || securityId == 0) return;
  AddHistoryItems(*History, *bc, securityId);
}

std::optional<THistoryLine> TStackAndHistory::HistoryLine(int index) {
  TBrokerAppClient* bc = MainClient();
  if (bc == nullptr) return std::nullopt;
  const TStackViewer viewer = Viewer();
  TMainServices* services = MainServices();
  return HistoryLineAt(*History, index, *bc, [&](uint32_t userId) {
    // Without an active account no user counts as own, so no event is drawn bold.
    return viewer.ActiveAccountId != 0 && services != nullptr &&
           StackOwnAccount(rules_.Window, viewer, services->AccountIDFromUserID(userId));
  });
}

void TStackAndHistory::HistoryDrawItem(QPainter& painter, int index, const QRect& rect) {
  LoggingToClient("lbHistoryDrawItem", [&] {
    DrawHistoryItem(painter, rect, index, HistoryLine(index), History->font());
  });
}
