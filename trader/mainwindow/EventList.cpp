/*
 * Turns a user's event filters into the rows of one tab, and those rows into text. FillEventRows
 * pairs the tab's filters with the trade events and asks PassesFilter about each pair, which tests
 * the users first, then the action, then the security. The resulting keys go into TEventRows
 * through SetKeys. EventRowsCopyText turns keys back into events, so an event that has gone by
 * then drops out of the copy. Beyond the model's keys no state is kept: users, accounts and
 * securities are read afresh from the client's lists.
 */
#include "trader/mainwindow/EventList.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <utility>

#include "framework/text/ShownDateTime.h"
#include "framework/text/ShownValue.h"

namespace {

constexpr const char* kUnknown = "??";

// A user's default account; 0 for an unknown user.
uint32_t AccountOf(uint32_t userId, TEventContext& context) {
  const TUserInfo* user = context.Client.GetUserInfoDList()->FindElem(userId);
  return user != nullptr ? user->DefaultAccountId : 0;
}

bool SameAccount(uint32_t userId, uint32_t ownAccount, TEventContext& context) {
  return AccountOf(userId, context) == ownAccount;
}

// Whether the event's users are the ones the filter's user choice asks for.
bool PassesUserTest(const TEventFilter& f, const TTradeEvent& e, TEventContext& context) {
  const uint32_t me = context.Me;
  // For a trade the choices rank My, then MyAcct, then Any, and the first one set decides alone.
  // With My and Any both set, a trade between two other users is refused.
  if (e.BuySell) {
    if (f.My) return e.BuyerTraderDLSUserId == me || e.SellerTraderDLSUserId == me;
    if (f.MyAcct) {
      const uint32_t own = AccountOf(me, context);
      return SameAccount(e.BuyerTraderDLSUserId, own, context) ||
             SameAccount(e.SellerTraderDLSUserId, own, context);
    }
    return f.Any;
  }
  // Bid and offer events, MyAcct: the events of the own account, as for trades.
  const auto ownAccount = [&] { return AccountOf(me, context); };
  // For bids and offers the choices add up: one that does not match falls through to the next, and
  // Bettered falls through to BidOffer. A BetteredTraderDLSUserId of 0 names nobody, so Any does
  // not take it here.
  if (f.Bettered) {
    if (f.My && e.BetteredTraderDLSUserId == me) return true;
    if (f.MyAcct && SameAccount(e.BetteredTraderDLSUserId, ownAccount(), context)) return true;
    if (f.Any && e.BetteredTraderDLSUserId != 0) return true;
  }
  if (f.BidOffer) {
    if (f.My && e.TraderDLSUserId == me) return true;
    if (f.MyAcct && SameAccount(e.TraderDLSUserId, ownAccount(), context)) return true;
    if (f.Any) return true;
  }
  return false;
}

// PassesUserTest lets a trade through without looking at Trade, so both tests are needed. Either
// BidOffer or Bettered is enough to admit a bid or offer event.
bool PassesActionTest(const TEventFilter& f, const TTradeEvent& e) {
  return ((f.BidOffer || f.Bettered) && e.BidOffer) || (f.Trade && e.BuySell);
}

// Whether a non-empty list holds value; an empty list does not restrict.
bool ListAllows(const std::string& list, std::string_view value) {
  return list.empty() || CommaListHolds(list, value);
}

// The decimal text of value in buffer, without allocating.
std::string_view Decimal(uint32_t value, char (&buffer)[16]) {
  // to_chars writes no terminating zero, so its end pointer gives the length. The largest value,
  // 4294967295, takes 10 of the 16 characters. The view points into buffer and holds only until
  // the next call writes there.
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  return std::string_view(buffer, static_cast<size_t>(end - buffer));
}

bool PassesAssetTest(const TEventFilter& f, const TTradeEvent& e, TEventContext& context) {
  char buffer[16];
  // This comes before the security lookup, so a listed id passes even when its definition is
  // unknown.
  if (!f.Instrumnets.empty()) return CommaListHolds(f.Instrumnets, Decimal(e.SecurityId, buffer));
  const TSecurityDefinition* d =
      context.Client.GetSecurityDefinitionDList()->FindElem(e.SecurityId);
  // Without a definition there is no group, term or class to compare, so the event is refused even
  // when all three lists are empty.
  if (d == nullptr) return false;
  return ListAllows(f.Groups, Decimal(d->InstrumentGroupId, buffer)) &&
         ListAllows(f.Terms, d->Term) && ListAllows(f.Classes, d->BondClass);
}

void LogException(TEventContext& context, const char* name, const std::exception& e) {
  // Calling an empty std::function throws, and PassesFilter calls this from its catch block, where
  // a new exception would escape.
  if (context.Log) context.Log(std::string("Exception in ") + name + " " + e.what());
}

}  // namespace

bool CommaListHolds(std::string_view list, std::string_view item) {
  // A hit inside a longer item is passed over and the search goes on one character later. For "12"
  // in "112,12" the hit at 1 follows a '1' and fails; the next, at 4, follows a comma and ends the
  // list, so it counts. An empty item matches only an empty place, as in "a,", or an empty list.
  for (size_t at = list.find(item); at != std::string_view::npos; at = list.find(item, at + 1)) {
    const size_t end = at + item.size();
    if ((at == 0 || list[at - 1] == ',') && (end == list.size() || list[end] == ',')) return true;
  }
  return false;
}

bool PassesFilter(const TEventFilter& filter, const TTradeEvent& event, TEventContext& context) {
  try {
    if (event.IsDeleted) return false;
    // The whole part of a time is its day: with Now at 45000.75, an event at 44999.99 is refused
    // and one at 45000.01 passes.
    if (std::floor(event.EventTime) < std::floor(context.Now)) return false;
    // The security lookup stands last, so it is spent only on events that the other tests let
    // through.
    return PassesUserTest(filter, event, context) && PassesActionTest(filter, event) &&
           PassesAssetTest(filter, event, context);
  } catch (const std::exception& e) {
    LogException(context, "PassesFilter", e);
    return false;
  }
}

bool IsOwnFilter(const TEventFilter& filter, uint32_t me) {
  return !filter.IsDeleted && filter.DLSUserId == me;
}

void FillEventRows(TEventContext& context, const std::string& tab, std::vector<uint32_t>& rows) {
  rows.clear();
  if (tab.empty()) return;
  TEventFilterClientDList& filters = *context.Client.GetEventFilterDList();
  TTradeEventClientDList& events = *context.Client.GetTradeEventDList();
  // Keys are appended and reversed once at the end, which spares moving the whole vector for each
  // insertion at the front. If the first filter passes 10 and 20 and the second passes 30, the
  // vector goes from 10, 20, 30 to 30, 20, 10.
  for (int f = 0; f < filters.Count(); ++f) {
    const TEventFilter& filter = *filters.Item(f);
    if (!IsOwnFilter(filter, context.Me) || filter.TabDisplay != tab) continue;
    for (int e = 0; e < events.Count(); ++e) {
      const TTradeEvent& event = *events.Item(e);
      if (PassesFilter(filter, event, context)) rows.push_back(event.EventID);
    }
  }
  // Each passing event went on top of the ones before it.
  std::reverse(rows.begin(), rows.end());
}

std::string AccountUserLabel(uint32_t userId, TEventContext& context) {
  const TUserInfo* user = context.Client.GetUserInfoDList()->FindElem(userId);
  if (user == nullptr) return kUnknown;
  const TTradingAccount* account =
      context.Client.GetTradingAccountDList()->FindElem(user->DefaultAccountId);
  if (account == nullptr) return kUnknown;
  return account->ShortName + "-" + user->UserName;
}

std::string TradeEventText(const TTradeEvent& e, bool forCopy, TEventContext& context) {
  const char* const tab = forCopy ? "\t" : "";
  // A time that is no date shows as unknown, like a missing user.
  std::string text = forCopy
                         ? FormatDateTimeOr("yyyy-mmm-dd hh:nn:ss", e.EventTime, kUnknown) + "\t"
                         : FormatDateTimeOr("hh:nn:ss", e.EventTime, kUnknown) + "   ";
  const std::string amountAndPrice =
      ShownNumberText(e.Amount) + (forCopy ? "\t" : " @ ") + ShownNumberText(e.Price);
  if (e.BidOffer) {
    // The first flag set names the action; with none set its place stays empty.
    if (e.IsNew) {
      text += "New";
    } else if (e.IsUpdate) {
      text += "Update";
    } else if (e.IsActivated) {
      text += "Activated";
    } else if (e.IsCancel) {
      text += "Cancel";
    }
    text += tab;
    text += e.IsBid ? " Bid " : " Offer ";
    text += tab + amountAndPrice;
  } else {
    if (e.IsNew) {
      text += "Start Trade ";
    } else if (e.IsUpdate) {
      text += "Complete Trade ";
    }
    text += amountAndPrice;
  }
  text += tab;
  const TSecurityDefinition* d =
      context.Client.GetSecurityDefinitionDList()->FindElem(e.SecurityId);
  text += "  " + (d != nullptr ? d->BoardLabel : std::string(kUnknown)) + " ";
  text += tab;
  const uint32_t own = AccountOf(context.Me, context);
  // One side in the own account is enough for a trade to show both names. Otherwise nothing is
  // added, and a copied line ends with the TAB already written.
  if (!e.BuySell) {
    if (SameAccount(e.TraderDLSUserId, own, context)) {
      text += AccountUserLabel(e.TraderDLSUserId, context);
    }
  } else if (SameAccount(e.BuyerTraderDLSUserId, own, context) ||
             SameAccount(e.SellerTraderDLSUserId, own, context)) {
    text += AccountUserLabel(e.BuyerTraderDLSUserId, context) + " / " +
            AccountUserLabel(e.SellerTraderDLSUserId, context);
  }
  return text;
}

std::string EventRowsCopyText(const std::vector<uint32_t>& rows, TEventContext& context) {
  std::string text;
  TTradeEventClientDList& events = *context.Client.GetTradeEventDList();
  for (const uint32_t key : rows) {
    if (const TTradeEvent* event = events.FindElem(key)) {
      text += TradeEventText(*event, true, context) + "\r";
    }
  }
  return text;
}

// ---- TEventRows --------------------------------------------------------------------------------

int TEventRows::rowCount(const QModelIndex& parent) const {
  // The list is flat: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : static_cast<int>(keys_.size());
}

QVariant TEventRows::data(const QModelIndex&, int) const { return QVariant(); }

uint32_t TEventRows::KeyOfRow(int row) const {
  return row >= 0 && row < rowCount() ? keys_[static_cast<size_t>(row)] : 0;
}

// The swap must stand between the two reset calls, which make attached views drop their old
// indexes and read the row count again. FillEventRows clears the vector it is given, so the old
// rows handed back here serve only as room.
void TEventRows::SetKeys(std::vector<uint32_t>& keys) {
  beginResetModel();
  keys_.swap(keys);
  endResetModel();
}
