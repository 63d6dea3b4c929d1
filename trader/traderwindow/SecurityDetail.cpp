/*
 * Turns the client's orders and trade events for one security into the rows of two lists, and
 * paints those rows. For the history, HistoryEvents picks and sorts the events, AddHistoryItems
 * stores their ids in the list, and HistoryLineAt looks an event up again to give DrawHistoryItem
 * its line. For the order stack, PlanOrderStack pairs sorted bids and offers into levels,
 * AddStackItems adds their texts, ShowStackSide settles what a viewer sees of a side, and
 * DrawStackItem paints the row. In both lists row 0 is the header and the data starts at row 1.
 */
#include "trader/traderwindow/SecurityDetail.h"

#include <QListWidget>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "broker/BrokerAppClient.h"
#include "desktop/ItemKeys.h"
#include "desktop/NamedColours.h"
#include "desktop/ShownText.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/DateTime.h"
#include "framework/text/NumberText.h"
#include "framework/text/ShownValue.h"
#include "framework/text/TextConvert.h"
#include "platform/WinText.h"
#include "trader/traderwindow/DrawnList.h"

namespace {

using namespace NamedColour;

// The whole part of a TDateTime is its day and the fraction its time, so 45000.25 and 45000.9 fall
// on the same day.
bool IsToday(TDateTime when) { return std::floor(when) == std::floor(Now()); }

// Negative when a goes before b. Prices compare as numbers, so "99.5" and "99.50" tie and the
// lower OrderId goes first; prices that read as no number come after those that do, ordered by
// their text. This keeps the order consistent for any mix, which sorting requires.
int CompareLevels(const TStackOrder& a, const TStackOrder& b, bool higherFirst) {
  const std::optional<double> x = TryStrToFloat(a.Price);
  const std::optional<double> y = TryStrToFloat(b.Price);
  if (a.Price == b.Price || (x && y && *x == *y)) {
    if (a.OrderId == b.OrderId) return 0;
    return a.OrderId < b.OrderId ? -1 : 1;
  }
  if (x && y) return (higherFirst ? *x > *y : *x < *y) ? -1 : 1;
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

// Row i pairs the i-th bid with the i-th offer, and the longer side sets the number of rows. With
// three bids and one offer there are three rows, the last two with OfferOrderId 0, a white offer
// side and nothing after the " | ".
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
    std::stable_sort(side.begin(), side.end(),
                     [&](const TStackOrder& a, const TStackOrder& b) { return compare(a, b) < 0; });
  };
  // Inverted, each side takes the other's order: bids then run from the lowest price up and offers
  // from the highest down.
  sortBy(bids, inverted ? CompareOfferLevels : CompareBidLevels);
  sortBy(offers, inverted ? CompareBidLevels : CompareOfferLevels);

  std::vector<TStackLevel> levels;
  const size_t count = std::max(bids.size(), offers.size());
  for (size_t i = 0; i < count; ++i) {
    const TStackOrder* bid = i < bids.size() ? &bids[i] : nullptr;
    const TStackOrder* offer = i < offers.size() ? &offers[i] : nullptr;
    TStackLevel level;
    level.BidOrderId = bid != nullptr ? bid->OrderId : 0;
    level.OfferOrderId = offer != nullptr ? offer->OrderId : 0;
    if (i == 0) {
      // The first row starts the colours that the later rows are derived from: bids at 99, 99 and
      // 98 become yellow, yellow and nextColour(yellow).
      level.BidColour = bid != nullptr ? kYellow : kWhite;
      level.OfferColour = offer != nullptr ? kYellow : kWhite;
    } else {
      // This refers into levels, so it must not be used after the push_back below, which may move
      // the elements.
      const TStackLevel& above = levels.back();
      level.BidColour = SideColour(bid, i - 1 < bids.size() ? &bids[i - 1] : nullptr,
                                   above.BidColour, nextColour);
      level.OfferColour = SideColour(offer, i - 1 < offers.size() ? &offers[i - 1] : nullptr,
                                     above.OfferColour, nextColour);
    }
    if (bid != nullptr) {
      level.Text += ShownNumberText(bid->Amount) + " @ " + ShownNumberText(bid->Price);
    }
    level.Text += " | ";
    if (offer != nullptr) {
      level.Text += ShownNumberText(offer->Amount) + " @ " + ShownNumberText(offer->Price);
    }
    levels.push_back(std::move(level));
  }
  return levels;
}

// ---- History -----------------------------------------------------------------------------------

std::vector<std::pair<std::string, uint32_t>> HistoryEvents(TBrokerAppClient& bc,
                                                            uint32_t securityId) {
  std::vector<std::pair<std::string, uint32_t>> keys;
  TTradeEventClientDList& events = *bc.GetTradeEventDList();
  for (int i = 0; i < events.Count(); ++i) {
    const TTradeEvent* e = events.Item(i);
    if (e == nullptr || e->IsDeleted || e->SecurityId != securityId) continue;
    // A trade event still marked new is left out, while a new bid or offer stays and is shown in
    // green by HistoryLineOf.
    if (e->BuySell && e->IsNew) continue;
    // EventIDs padded so that "10" follows "9" within one millisecond.
    char id[16];
    // Ten digits hold the largest 32-bit number, 4294967295, and with the closing zero fit the 16
    // bytes.
    std::snprintf(id, sizeof id, "%010u", static_cast<unsigned>(e->EventID));
    keys.emplace_back(FormatDateTimeOr("yyyy-mm-dd hh:nn:ss.zzz", e->EventTime, "") + id,
                      e->EventID);
  }
  // Sorting through reverse iterators puts the largest key first. The keys run from year to
  // millisecond in fixed widths, so text order is time order and the newest event leads.
  std::sort(keys.rbegin(), keys.rend());
  return keys;
}

std::optional<THistoryLine> HistoryLineOf(TBrokerAppClient& bc, uint32_t eventId,
                                          const std::function<bool(uint32_t userId)>& isOwn) {
  const TTradeEvent* e = bc.GetTradeEventDList()->FindElem(eventId);
  // The event may have left the list since its id was stored.
  if (e == nullptr) return std::nullopt;
  THistoryLine line;
  line.Time =
      FormatDateTimeOr(IsToday(e->EventTime) ? "hh:nn:ss" : "dd-mmm-yy", e->EventTime, kUnshown);
  line.Colour = Qt::black;
  // An empty isOwn counts no user as own; calling it unchecked would throw.
  const auto own = [&](uint32_t userId) { return isOwn && isOwn(userId); };
  // A price, or the yield where the price is blank.
  const std::string price = ShownNumberText(Trim(e->Price).empty() ? e->Yield : e->Price);
  if (e->BidOffer) {
    line.Bold = own(e->TraderDLSUserId);
    line.Column = e->IsBid ? 0 : 1;
    line.Text = price;
    // Cancelling is tested before new, so an event with both marks shows as cancelled: a price
    // shown as "99.5" becomes "99.5C", red and struck through.
    if (e->IsCancel) {
      line.Text += "C";
      line.Colour = kRed;
      line.Struck = true;
    } else if (e->IsNew) {
      line.Colour = kGreen;
    }
  } else if (e->BuySell) {
    // A trade is bold when either of its two traders is own.
    line.Bold = own(e->BuyerTraderDLSUserId) || own(e->SellerTraderDLSUserId);
    line.Column = 2;
    line.Text = price;
  }
  return line;
}

void AddHistoryItems(QListWidget& list, TBrokerAppClient& bc, uint32_t securityId) {
  // The empty item stands for the header, which DrawHistoryItem paints itself. HistoryLineAt
  // relies on it being at index 0, so the list has to be empty on entry.
  list.addItem(QString());
  for (const auto& [key, eventId] : HistoryEvents(bc, securityId)) {
    auto* item = new QListWidgetItem(QString::fromLatin1(key.c_str()));
    item->setData(kItemKeyRole, eventId);
    list.addItem(item);
  }
}

std::optional<THistoryLine> HistoryLineAt(const QListWidget& list, int index, TBrokerAppClient& bc,
                                          const std::function<bool(uint32_t userId)>& isOwn) {
  // An index outside the list finds no item and gives no line, as the header does.
  const QListWidgetItem* item = list.item(index);
  if (item == nullptr || index == 0) return std::nullopt;
  return HistoryLineOf(bc, item->data(kItemKeyRole).toUInt(), isOwn);
}

namespace {

// The widest time a history row shows, in bold, with its indents.
int HistoryTimeWidth(QFont font) {
  // The header and own events are drawn in bold, so the column is measured that way.
  font.setBold(true);
  const QFontMetrics metrics(font);
  int widest = metrics.horizontalAdvance(QStringLiteral("00:00:00"));
  for (int month = 1; month <= 12; ++month) {
    // Month names differ in width, so all twelve are measured; day 28 exists in each month and has
    // two digits.
    const TDateTime day = EncodeDateTime({.Year = 2000, .Month = month, .Day = 28});
    widest = std::max(
        widest, metrics.horizontalAdvance(FromCp1252(FormatDateTimeOr("dd-mmm-yy", day, ""))));
  }
  return widest + 2 * kHistoryItemIndent;
}

}  // namespace

THistoryColumns HistoryColumnsOf(const QRect& rect, const QFont& font) {
  const int left = rect.x();
  // The time column gets a quarter of the row, or more where its text needs it. In a row 400 wide
  // from 0, with times needing 70, bids start at 100; of the remaining 300, offers start at 100 +
  // 99 = 199 and trades at 100 + 198 = 298.
  const int bid = left + std::max(static_cast<int>(rect.width() * 0.25), HistoryTimeWidth(font));
  const int rest = rect.x() + rect.width() - bid;
  return {bid, bid + rest * 33 / 100, bid + rest * 66 / 100};
}

void DrawHistoryItem(QPainter& painter, const QRect& rect, int index,
                     const std::optional<THistoryLine>& line, QFont font) {
  painter.fillRect(rect, index % 2 == 1 ? kCream : kWhite);
  painter.setPen(Qt::black);
  const int left = rect.x();
  const THistoryColumns columns = HistoryColumnsOf(rect, font);
  const int at[] = {columns.Bid, columns.Offer, columns.Trade};
  // Takes font by reference, so the bold and strike-out set between the calls below apply to the
  // next text.
  const auto textAt = [&](int x, const std::string& text) {
    painter.setFont(font);
    const QFontMetrics metrics(font);
    // drawText wants the baseline: in a row 20 high, a font 14 high with an ascent of 11 is drawn
    // at 3 + 11 = 14 below the top.
    painter.drawText(x + kHistoryItemIndent,
                     rect.y() + (rect.height() - metrics.height()) / 2 + metrics.ascent(),
                     FromCp1252(text));
  };
  if (index == 0) {
    font.setBold(true);
    textAt(left, "Time");
    textAt(at[0], "Bid");
    textAt(at[1], "Offer");
    textAt(at[2], "Trade");
    const int bottom = rect.y() + rect.height() - 1;
    painter.drawLine(left, bottom, rect.x() + rect.width() - 1, bottom);
    return;
  }
  // An event that is gone leaves just the striped background.
  if (!line) return;
  font.setBold(line->Bold);
  textAt(left, line->Time);
  if (line->Column < 0) return;
  // Set after the time is drawn, so that only the price is struck through and coloured.
  font.setStrikeOut(line->Struck);
  painter.setPen(line->Colour);
  // Column indexes the three positions above and must not exceed 2.
  textAt(at[line->Column], line->Text);
}

// ---- Drawing a stack row -----------------------------------------------------------------------

void AddStackItems(QListWidget& list, const std::vector<TStackLevel>& levels) {
  list.addItem(kStackHeaderText);
  for (const TStackLevel& level : levels) list.addItem(FromCp1252(level.Text));
}

namespace {

// What a stack row's drawing shares: the row's geometry, texts placed on its middle line, the
// line between the sides and the header ("Bid" right of the middle minus 4, "Offer" after it).
class TStackRowPainter {
 public:
  // Keeps a reference to the painter, so it must not outlive it. Right and Bottom lie one past the
  // last pixel, unlike QRect's own right() and bottom(), which is why lines end at Bottom - 1 and
  // Right - 1. The white fill is all that shows of a row without data.
  TStackRowPainter(QPainter& painter, const QRect& rect, QFont font)
      : Left(rect.x()),
        Top(rect.y()),
        Right(rect.x() + rect.width()),
        Bottom(rect.y() + rect.height()),
        Middle(rect.x() + rect.width() / 2),
        Height(rect.height()),
        painter_(painter),
        font_(std::move(font)) {
    painter_.fillRect(rect, kWhite);
    painter_.setPen(Qt::black);
  }

  void TextAt(int x, const std::string& text, bool bold) { DrawAt(x, FromCp1252(text), bold); }

  void DrawAt(int x, const QString& text, bool bold) {
    if (text.isEmpty()) return;
    font_.setBold(bold);
    painter_.setFont(font_);
    const QFontMetrics metrics(font_);
    painter_.drawText(x, Top + (Height - metrics.height()) / 2 + metrics.ascent(), text);
  }

  // A side's account name and price placed in [from, to) (PlaceStackSide) and drawn.
  void Side(int from, int to, const std::string& name, const std::string& price, bool bold,
            bool isBid) {
    // Bold changes the widths, so it is set before measuring and the same flag is passed on for
    // drawing; otherwise the texts could miss their places.
    font_.setBold(bold);
    const TStackSideTexts texts =
        PlaceStackSide(QFontMetrics(font_), FromCp1252(name), FromCp1252(price), from, to, isBid);
    DrawAt(texts.NameX, texts.Name, bold);
    DrawAt(texts.PriceX, texts.Price, bold);
  }

  int Width(const std::string& text, bool bold) {
    font_.setBold(bold);
    return QFontMetrics(font_).horizontalAdvance(FromCp1252(text));
  }

  void MiddleLine() {
    // The pen stays set afterwards, and DrawHeader draws its bottom line with it.
    painter_.setPen(QPen(Qt::black, 1));
    painter_.drawLine(Middle, Top, Middle, Bottom - 1);
  }

  void DrawHeader() {
    TextAt(Middle - 4 - Width("Bid", true), "Bid", true);
    TextAt(Middle + 4, "Offer", true);
    MiddleLine();
    painter_.drawLine(Left, Bottom - 1, Right - 1, Bottom - 1);
  }

  // A red cross of the row's size less 6 at x, 2 below the top; the pen back to black.
  void Cross(int x) {
    painter_.setPen(QPen(Qt::red, 2));
    DrawCross(painter_, Height - 6, x, Top + 2);
    painter_.setPen(QPen(Qt::black, 1));
  }

  void Fill(int from, int to, const QColor& colour) {
    // The end is exclusive, so fills up to Middle and from Middle meet without a gap or an
    // overlap.
    painter_.fillRect(QRect(from, Top, to - from, Height), colour);
  }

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

}  // namespace

// side.Order must be set, as it is read unchecked. An account missing from the list is reported to
// StackShown as not found. side.Account stays null when the name is not to be shown or the account
// is unknown, and DrawStackItem then draws no name; otherwise it points at the list's element,
// which the side does not own.
void ShowStackSide(TStackSide& side, TBrokerAppClient& bc, TStackWindow window,
                   const TStackViewer& viewer) {
  const uint32_t accountId = side.Order->OnBehalfOfAccountId;
  const TTradingAccount* account = bc.GetTradingAccountDList()->FindElem(accountId);
  const TStackShown shown = StackShown(window, viewer, {accountId, account != nullptr});
  side.Own = shown.Bold;
  side.Account = shown.AccountName ? account : nullptr;
  side.Cross = shown.Cross;
}

TStackSideTexts PlaceStackSide(const QFontMetrics& metrics, const QString& name,
                               const QString& price, int from, int to, bool isBid) {
  // Between the name and the price, in pixels.
  constexpr int kGap = 4;
  TStackSideTexts texts;
  // The price is fitted first and the name gets what is left: in 100 pixels a price 40 wide leaves
  // 100 - 40 - 4 = 56 for the name. A range that ends before it starts counts as no room.
  const int room = std::max(0, to - from);
  texts.Price = ElidedLine(price, metrics, room);
  // Not even the mark fits.
  if (metrics.horizontalAdvance(texts.Price) > room) texts.Price.clear();
  const int priceWidth = metrics.horizontalAdvance(texts.Price);
  const int nameRoom = room - priceWidth - kGap;
  // A name with no room for one character and its mark is left out.
  if (!name.isEmpty() && nameRoom > 0) {
    texts.Name = ElidedLine(name, metrics, nameRoom);
    if (texts.Name == QString(QChar(0x2026))) texts.Name.clear();
  }
  const int nameWidth = metrics.horizontalAdvance(texts.Name);
  // The prices sit next to the middle line and the names at the outer edges, so a bid has its
  // price on the right and an offer on the left. With the price above, from 0 to 100, a bid's
  // price starts at 60, an offer's at 0.
  if (isBid) {
    texts.NameX = from;
    texts.PriceX = to - priceWidth;
  } else {
    texts.PriceX = from;
    texts.NameX = to - nameWidth;
  }
  return texts;
}

void DrawStackItem(QPainter& painter, const QRect& rect, int index,
                   const std::optional<TStackRow>& row, const QFont& font, int nameIndent) {
  TStackRowPainter line(painter, rect, font);
  if (index == 0) {
    line.DrawHeader();
    return;
  }
  if (!row) return;
  const int middle = line.Middle;
  const TStackSide& bid = row->Bid;
  line.Fill(line.Left, middle, bid.Colour);
  if (bid.Order != nullptr) {
    int x = line.Left;
    if (bid.Cross) {
      line.Cross(line.Left + 1);
      // The cross takes a square as wide as the row is high; without a cross the name starts at
      // the edge.
      x += line.Height;
    }
    // The star marks an amount other than the default. It stands on the outer side of the price,
    // before it for a bid and after it for an offer.
    const std::string price = (bid.Order->OrderCurrentAmount != row->DefaultAmount ? "* " : "") +
                              ShownNumberText(bid.Order->OrderPrice);
    line.Side(x + nameIndent, middle - 2, bid.Account != nullptr ? bid.Account->ShortName : "",
              price, bid.Own, true);
  }
  const TStackSide& offer = row->Offer;
  line.Fill(middle, line.Right, offer.Colour);
  if (offer.Order != nullptr) {
    const std::string price = ShownNumberText(offer.Order->OrderPrice) +
                              (offer.Order->OrderCurrentAmount != row->DefaultAmount ? " *" : "");
    // On this side the square is kept free whether or not there is a cross: in a row 20 high that
    // ends at 300 it starts at 280, and the texts end by 278.
    const int square = line.Right - line.Height;
    line.Side(middle + 2, square - 2, offer.Account != nullptr ? offer.Account->ShortName : "",
              price, offer.Own, false);
    if (offer.Cross) line.Cross(square);
  }
  // Drawn last, because the offer side's fill starts at the middle and would cover the line.
  line.MiddleLine();
}
