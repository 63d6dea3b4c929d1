#pragma once

// The rules of the main window's event list, apart from the window: which trade events an event
// filter selects (PassesFilter), the rows of one event tab (FillEventRows), how one event reads on
// the screen and on the clipboard (TradeEventText, AccountUserLabel), and TEventRows, the list
// model the window shows: the EventIDs of the rows only, each event looked up by key when it is
// drawn or copied, since the next message may free it.
//
// The rules read the client's lists through a TEventContext that borrows the client. Lookups by key
// sort the list searched (framework/records/SerializableList.h): nothing here searches the
// trade-event or event-filter lists it walks. PassesFilter allocates nothing, so a refill costs the
// tests alone. GUI thread only.

#include <QAbstractListModel>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "broker/BrokerAppClientBase.h"
#include "framework/text/DateTime.h"

// What the rules read: the client's lists, the user whose list it is and the time now (whole
// days decide: only events of today and later pass).
struct TEventContext {
  TBrokerAppClientBase& Client;
  // The client's own DLS user id.
  uint32_t Me = 0;
  TDateTime Now = 0;
  // Where a failing rule writes "Exception in <name> <message>"; may be empty.
  std::function<void(const std::string& line)> Log;
};

// Whether item occurs in the comma-separated list as a whole item: a comma or the list's start
// before it, a comma or the list's end after it ("12" is in "1,12", "2" is not).
bool CommaListHolds(std::string_view list, std::string_view item);

// Whether filter selects event: not deleted, dated today or later, the filter's user choice
// (My, MyAcct, Any) and actions (BidOffer, Bettered, Trade), then the assets: a non-empty
// Instrumnets decides alone by SecurityId; otherwise each non-empty list of Groups, Terms and
// Classes must hold the security's group id, Term and BondClass. Accounts are the users' default
// accounts, compared by plain equality. An exception is logged and selects nothing.
bool PassesFilter(const TEventFilter& filter, const TTradeEvent& event, TEventContext& context);

// A filter of the own user's that is not deleted: the only ones the list reads.
bool IsOwnFilter(const TEventFilter& filter, uint32_t me);

// The EventIDs of the tab's rows, top first: for each own filter whose TabDisplay is the tab's
// name (exactly, not empty), in list order, each passing event in list order, each put on top of
// the rows so far. The last passing event stands on top; an event passing two filters of the tab
// is listed twice. rows is cleared first; nothing when tab is empty.
void FillEventRows(TEventContext& context, const std::string& tab, std::vector<uint32_t>& rows);

// The account short name, "-" and the user name of the user; "??" when the user or the account
// is unknown.
std::string AccountUserLabel(uint32_t userId, TEventContext& context);

// One event as a row shows it (forCopy false: time, action, amount "@" price, board label, and
// for events of the own account who entered or traded it), or as a line of the copy, its fields
// separated by TAB. An unknown security shows "??" as its board label.
std::string TradeEventText(const TTradeEvent& event, bool forCopy, TEventContext& context);

// The copy of the rows: each row whose event still exists, as TradeEventText(event, true)
// followed by a carriage return alone.
std::string EventRowsCopyText(const std::vector<uint32_t>& rows, TEventContext& context);

// The rows of the event list: EventIDs only, one column, drawn by the window's delegate. The
// window sets the rows as a whole; a refill resets the model.
class TEventRows : public QAbstractListModel {
  Q_OBJECT

 public:
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // Nothing: every row is drawn by the window from the event its key names.
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  const std::vector<uint32_t>& Keys() const { return keys_; }
  // The key of the event shown in row; 0 outside the rows.
  uint32_t KeyOfRow(int row) const;
  // Replaces the rows; keys is left with the old rows (to reuse its room).
  void SetKeys(std::vector<uint32_t>& keys);

 private:
  std::vector<uint32_t> keys_;
};
