#pragma once

// The rows of the "Resubmit Orders" window without the window: which finished orders of the three
// sources (the live order list, the historical-order list, the downloaded history data set) a
// choice of criteria selects, how they pair into rows of one account and asset with the bid and
// the offer side by side, the "Copy" text and the sorts; and the order history's query: the days
// the data set holds already and the SQL text that asks for the others.
//
// A row owns its orders (copies: the lists' elements may go with the next message) and its ten
// cell texts, which the window shows and edits. The filter reads the client's lists and the data
// set as they stand and never yields to the event loop, so nothing can change them under it.
//
// GUI thread only (the lists and the data set are the GUI thread's).

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "broker/BrokerAppClient.h"
#include "framework/text/DateTime.h"
#include "platform/DataSet.h"

// ---- "Time" ------------------------------------------------------------------------------------

struct TTimeChoice {
  const char* Text;
  // Orders cancelled within this many seconds before the server time; 0: a date period. "Today"
  // is marked kTodaySeconds and counts the seconds since midnight when the window opened.
  int Seconds;
};
inline constexpr int kTodaySeconds = -1;
inline constexpr TTimeChoice kTimeChoices[] = {
    {"30 Seconds", 30},       {"1 Minute", 60}, {"2 Minutes", 120}, {"15 Minutes", 900},
    {"30 Minutes", 1800},     {"1 Hour", 3600}, {"2 Hours", 7200},  {"4 Hours", 14400},
    {"Today", kTodaySeconds}, {"1 Week", 0},    {"2 Weeks", 0},     {"1 Month", 0},
    {"Date Range", 0},
};
// The seconds of a choice; opened is when the window opened (for "Today").
int TimeChoiceSeconds(const TTimeChoice& choice, TDateTime opened);
// The same day of the month before today's (January: December of the year before), moved back a
// day at a time while that month lacks it; a whole day.
TDateTime MonthBefore(TDateTime today);

// ---- The filter --------------------------------------------------------------------------------

struct TResubmitCriteria {
  // Above 0: orders by CancelTime, at least ServerTime - Seconds; 0: by SubmitTime from Start to
  // End + 1 day, both ends included (Start and End whole days).
  int Seconds = 30;
  TDateTime Start = 0;
  TDateTime End = 0;
  TDateTime ServerTime = 0;
  std::unordered_set<uint32_t> Assets;   // SecurityId
  std::unordered_set<uint32_t> Traders;  // DLSUserId
  // Keep only the first order met of each side, asset and account.
  bool LastOrderOnly = true;
};

// The columns of the order grid.
enum TResubmitColumn : int {
  kColAccount,
  kColAsset,
  kColBid,
  kColBidAmt,
  kColBidTime,
  kColBidSubmit,
  kColOffer,
  kColOfferAmt,
  kColOfferTime,
  kColOfferSubmit,
  kResubmitColumns
};
inline constexpr int kSideBid = 0;
inline constexpr int kSideOffer = 1;
// The price, amount, time and mark columns of a side.
int PriceColumn(int side);
int AmountColumn(int side);
int TimeColumn(int side);
int MarkColumn(int side);
// The side a column belongs to, or -1 (account and asset).
int SideOfColumn(int column);
inline constexpr const char* kMarked = "Y";

struct TResubmitRow {
  std::array<std::string, kResubmitColumns> Cells;
  // kSideBid and kSideOffer; nullptr for an empty side.
  std::array<std::unique_ptr<TOrder>, 2> Orders;
  bool Marked(int side) const { return Cells[MarkColumn(side)] == kMarked; }
};

struct TResubmitRows {
  std::vector<TResubmitRow> Rows;
  // The history list's entries in the order met: "-" + OrderId for the historical-order list, the
  // 1-based record number for a data-set row.
  std::vector<std::string> HistoryEntries;
  // Orders placed in a row.
  int Orders = 0;
};

// The data set of downloaded history is read only once it has more than one field.
bool HistoryDataSetOpen(const TDataSet* historicalOrders);

// A historical order as the order a row holds: the members a resubmitted order takes.
std::unique_ptr<TOrder> OrderFromHistorical(const THistoricalOrder& history);
// The user an order names: its trader, or its operator when it names no trader (0) and no user
// has that id; nullptr when there is none.
const TUserInfo* OrderUser(TBrokerAppClient& client, uint32_t traderId, uint32_t operatorId);

// A data-set row of the downloaded history as the order it stands for: the current record read
// back as a THistoricalOrder (what cannot be read stays empty), its members copied into a new
// TOrder.
std::unique_ptr<TOrder> OrderFromHistoryRow(const TDataSet& historicalOrders);

// Scans the live order list from its last element to its first, then the historical-order list
// likewise, then the data set from its first row to its last, and places every order passing the
// criteria. Each order (by OrderId) is read once, from the first source that holds it: the order
// list has its latest state, the downloaded history its oldest; of several data-set rows of one
// order the one with the latest SYSTEM_DateTime. The data set's current record is kept.
TResubmitRows FilterResubmitOrders(TBrokerAppClient& client, TDataSet* historicalOrders,
                                   const TResubmitCriteria& criteria);

// The "Copy" page: one line per row holding an order: the asset padded to 25 characters on the
// right, the bid price to 11 on the left, " / ", the offer price to 11 on the left (longer texts
// are not cut). Empty without rows.
std::vector<std::string> CopyLines(const std::vector<TResubmitRow>& rows);

enum class TResubmitSort { ByAccountAsset, ByAssetAccount, None };
// Rows holding an order sorted by account text then asset text, or the other way round, without
// regard to case; rows that compare equal keep their order.
void SortResubmitRows(std::vector<TResubmitRow>& rows, TResubmitSort sort);

// A SubmitTime as the grid and the history list show it: "dd-mmm-yy hh:nn"; empty for a date
// without a text form.
std::string ResubmitTimeText(TDateTime time);

// ---- Saved criteria ----------------------------------------------------------------------------

// A list criterion as saved: "*" when every entry is ticked (an empty list too), else "," + each
// ticked key + "," from the last entry to the first, or empty when none is ticked.
std::string CriteriaText(const std::vector<std::pair<uint32_t, bool>>& keysTicked);
// Whether a saved criterion ticks key: framed as "," + text + ",", ",*," ticks every key, else
// "," + key + "," must occur in it.
bool CriteriaTicks(const std::string& text, uint32_t key);

// ---- The order history's query -----------------------------------------------------------------

// The days the data set holds: each row's SubmitTime cut to its day, from start up to (not
// including) end + 1 day when end is today or earlier, else today; as "mm/dd/yyyy", sorted as
// texts, without repeats. Rows whose SubmitTime does not read as a date hold no day.
std::vector<std::string> HeldHistoryDays(TDataSet* historicalOrders, TDateTime start, TDateTime end,
                                         TDateTime today);
// The query text for submit times from start to end (whole days) without the held days. Dates
// are formatted here from values, never pasted from elsewhere.
std::string HistorySql(TDateTime start, TDateTime end, const std::vector<std::string>& heldDays);

// Appends the rows of a query answer to the history data set: with StatusCode 0, the fields are
// made once from the first record's member elements (text fields, size 20 declared, values not
// cut) unless the data set has more than one field already, then every record is appended. An
// element that has no field is left out of its row; the names so left out are returned, once
// each. An answer with another status adds nothing.
std::vector<std::string> AppendHistoryAnswer(TDataSet& historicalOrders,
                                             TQueryResultsFromDB& results);
