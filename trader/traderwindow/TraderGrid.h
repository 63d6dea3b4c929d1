#pragma once

// What a trader window's grid is made of, without a screen: the kinds of rows and cells, the
// descriptor every cell holds, and the collection and sort of a group's securities that the fill,
// the copy and the report share. A descriptor holds keys, never a record: the records it names
// are looked up in their lists when a cell is painted or used, so a record freed by the next list
// message is never touched.
//
// Pure functions over the client's lists; GUI thread (the lists belong to it).

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TBrokerAppClient;
class TClientTabSettings;
class TClientDList;
class TDListView;
class TInstrumentGroup;
class TOrder;
class TOrderClientDList;
class TSecurityDefinition;
class TSecurityMarketView;
class TSerializable;

enum TGridRowKind : uint8_t { rkNone = 0, rkHeader = 1, rkGroup = 4, rkSecurity = 8 };

// One bit each, so a set of kinds is their sum.
enum TGridCellKind : uint16_t {
  ckNone = 0,
  ckName = 1,
  ckMktBidAmt = 2,  // also every cell of a group row after its name cell
  ckMktBidPrc = 4,
  ckMktOfrPrc = 8,
  ckMktOfrAmt = 16,
  ckBltBidAmt = 32,
  ckBltBidPrc = 64,
  ckBltOfrPrc = 128,
  ckBltOfrAmt = 256,
  ckBltBidCancel = 512,
  ckBltOfrCancel = 1024,
};

// What a cell is. RowKind rkNone: an empty cell. GroupId names the group of a group row;
// SecurityId the security of a security row (its market view has the same key). The own orders
// of a blotter cell are found when needed (FindMyOrder).
struct TGridCellDescriptor {
  uint32_t GroupId = 0;
  uint32_t SecurityId = 0;
  TGridRowKind RowKind = rkNone;
  TGridCellKind CellKind = ckNone;
  bool Expanded = false;
  // The last cell of a group row, drawn and used as the "Off" button.
  bool IsOffCell = false;

  bool Empty() const { return RowKind == rkNone; }
  bool operator==(const TGridCellDescriptor&) const = default;
};

// A security's DefaultAmount, or "10" when it is empty: the amount every mark, hit and lift
// compares and trades with. The record itself is never written.
std::string EffectiveDefaultAmount(const TSecurityDefinition& def);

// One sort-key part of a security: "Board Label", "Ticker", "Class" or "Term" (a one-letter
// term as "_" + term), anything else empty; padded with blanks and cut to 10 characters.
std::string SortKeyPart(const TSecurityDefinition& def, const std::string& name);

// The securities of group that a tab shows, in display order: those of the definition list (in
// list order) in the group, neither deleted nor inactive, with a market view, passing the tab's
// Filter (1: a market, 2: a live order of accountId) and, when checkTerms, its Terms; then sorted
// by the tab's three sort keys, compared without case (equal keys keep list order).
// With index, the Filter 2 test asks it instead of scanning the order list.
class TMyOrderIndex;
std::vector<const TSecurityDefinition*> CollectSecurities(TBrokerAppClient& bc,
                                                          const TClientTabSettings& tab,
                                                          const TInstrumentGroup& group,
                                                          uint32_t accountId, bool checkTerms,
                                                          TMyOrderIndex* index = nullptr);

// The live order of accountId on one side of a security, the latest in the order list; nullptr
// for account 0 or none. Scans the whole list: TMyOrderIndex answers the same faster.
const TOrder* FindMyOrder(TBrokerAppClient& bc, uint32_t securityId, bool isBid,
                          uint32_t accountId);

// FindMyOrder over an index of the order list: the same answer as the backward scan, without
// scanning. The index files every order under its side, security and account and keeps itself
// up to date from its own view of the list: an order added, updated (it may change its place) or
// deleted changes one entry, so a busy order list costs each change a few steps, not a pass over
// the list. While the list is in key order (a key search sorts it, and every received change
// makes one) the latest order is the one with the highest key; an unsorted list (appended to by
// a download) is answered from the positions of its orders, built once until it changes.
// IsLive is read at lookup, since a cancel marks an order not live without a notice. The index
// is built anew over the whole list when it is loaded, when its count differs from what the
// notices told (elements added or removed without one), and when an entry no longer names an
// order of its own side, security and account. Borrows the list; the list may be freed first
// (lookups then answer nullptr).
class TMyOrderIndex {
 public:
  explicit TMyOrderIndex(TOrderClientDList& orders);
  ~TMyOrderIndex();
  TMyOrderIndex(const TMyOrderIndex&) = delete;
  TMyOrderIndex& operator=(const TMyOrderIndex&) = delete;

  const TOrder* Find(uint32_t securityId, bool isBid, uint32_t accountId);
  // The list indexed; nullptr once it has been freed.
  TClientDList* List() const;
  // How often the index was built over the whole list; for tests and the benchmark.
  int Builds() const { return builds_; }

 private:
  // Where an order is filed: its side (offer 0, bid 1) and its security and account.
  struct TSlot {
    int side;
    uint64_t securityAccount;
  };
  struct TEntry {
    int position;
    uint32_t key;
  };
  void BuildKeys(TOrderClientDList& orders);
  void File(const TOrder& order);
  void Unfile(uint32_t key);
  void Added(TSerializable* elem);
  void Updated(TSerializable* elem);
  void Deleted(TSerializable* elem);
  // Whether the list holds as many orders as the notices told. The list is in key order.
  bool CountAgrees(TOrderClientDList& orders);
  const TOrder* FindByKey(TOrderClientDList& orders, uint32_t securityId, bool isBid,
                          uint32_t accountId);
  const TOrder* FindByPosition(TOrderClientDList& orders, uint32_t securityId, bool isBid,
                               uint32_t accountId);
  void BuildPositions(TOrderClientDList& orders);

  std::unique_ptr<TDListView> view_;
  int builds_ = 0;
  // The keyed index: per side, (security, account) -> the keys of its orders, ascending; and
  // each key's slot. Complete once built, kept so by the notices.
  bool keysComplete_ = false;
  std::unordered_map<uint64_t, std::vector<uint32_t>> keys_[2];
  std::unordered_map<uint32_t, TSlot> slots_;
  // The list's count as the notices told it, and the deleted orders told of that may still be
  // in the list (a view is told before the element leaves).
  int count_ = 0;
  std::vector<uint32_t> leaving_;
  // The positional index of an unsorted list: per side, (security, account) -> matching orders,
  // latest position first; stale after any notice, a change of count or a sort.
  bool positionsDirty_ = true;
  int positionsCount_ = -1;
  std::unordered_map<uint64_t, std::vector<TEntry>> positions_[2];
};

// The entries of a GroupIDString: decimal group ids joined by ",", negative for an expanded
// group. An empty text has none; an entry that is no 32-bit integer (an empty one too) is passed
// over, and the others kept. Take the absolute value as int64_t: -2147483648 is an entry.
std::vector<int32_t> GroupIdEntries(const std::string& groupIdString);
// "'<entry>' is not a valid integer value" for one bad entry, each named for more ("'x', '' are
// not valid integer values"); empty for none. An entry is named by its first kMaxNamedEntry bytes.
inline constexpr size_t kMaxNamedEntry = 40;
std::string BadGroupIdEntries(const std::vector<std::string>& bad);

// ---- Layout ------------------------------------------------------------------------------------

// Columns per block: the name; the market's bid and offer prices (ShowMarket); the own bid and
// offer prices (ShowBlotter); an amount beside each price (ShowAmounts); the two cancel squares
// (ShowBlotter). 11 with every flag, 1 with none.
int BlockWidth(bool showMarket, bool showBlotter, bool showAmounts);
int BlockWidth(const TClientTabSettings& tab);
// The cell kinds of one block's columns, left to right; BlockWidth(tab) of them.
std::vector<TGridCellKind> BlockColumns(const TClientTabSettings& tab);

// One GroupIDString entry whose group exists, and the securities it shows (CollectSecurities,
// Terms tested), in display order.
struct TGridGroupRows {
  int32_t Entry = 0;  // negative: expanded
  uint32_t GroupId = 0;
  std::vector<uint32_t> SecurityIds;
};

// The groups a tab shows, in GroupIDString order; entries without a group are passed over. An
// entry that is no 32-bit integer spoils only itself: the other groups are kept and Error names
// the bad entries (BadGroupIdEntries).
struct TGridGroups {
  std::vector<TGridGroupRows> Groups;
  std::string Error;
};
TGridGroups CollectGridGroups(TBrokerAppClient& bc, const TClientTabSettings& tab,
                              uint32_t accountId, TMyOrderIndex* index = nullptr);

struct TGridCellPos {
  int Col = -1;
  int Row = -1;
  bool Valid() const { return Col >= 0 && Row >= 0; }
  bool operator==(const TGridCellPos&) const = default;
};

// The descriptors of a whole grid, column by column.
struct TGridLayout {
  int BlockWidth = 0;
  int ColCount = 0;
  int RowCount = 0;
  // ColCount * RowCount descriptors, cell (col, row) at col * RowCount + row.
  std::vector<TGridCellDescriptor> Cells;
  // The name cell of the tab's SelectedSecID (the last placed), or none.
  TGridCellPos Selected;
  // The name cell of each security's first row (blocks from the left, rows from the top).
  std::unordered_map<uint32_t, TGridCellPos> FirstRows;

  const TGridCellDescriptor& At(int col, int row) const;
  bool Holds(int col, int row) const {
    return col >= 0 && row >= 0 && col < ColCount && row < RowCount;
  }
  // The name cell of a security's first row: blocks from the left, rows from the top.
  TGridCellPos FindSecurityRow(uint32_t securityId) const;
  // The cell of kind in the block row of a security's first row; none when the block lacks it.
  TGridCellPos FindSecurityCell(uint32_t securityId, TGridCellKind kind) const;
};

// The fewest rows a block can hold: the two header rows and one row of data, or one row.
int MinGridRows(const TClientTabSettings& tab);

// Lays groups out in blocks of BlockWidth(tab) columns and windowRows rows (at least
// MinGridRows): a group row (its last cell the "Off" button), then the securities of an expanded
// group; a full block goes on in the next block to the right, whose first two rows are headers
// with ShowHeaders. BlankBetweenGroups leaves a row between groups and StartOnTop begins each
// group in a new block, except where a group begins a block anyway. Without ShowEmpty a group
// without securities is left out. When everything fits one block, RowCount is the rows used.
TGridLayout LayoutGrid(const TClientTabSettings& tab, const std::vector<TGridGroupRows>& groups,
                       int windowRows);

// ---- Texts and styles --------------------------------------------------------------------------

// The records a cell's descriptor names, looked up for one paint; nullptr where there is none.
// BidOrder and OfferOrder: the active account's live orders on the security (FindMyOrder).
struct TCellRecords {
  const TInstrumentGroup* Group = nullptr;
  const TSecurityDefinition* Security = nullptr;
  const TSecurityMarketView* MarketView = nullptr;
  const TOrder* BidOrder = nullptr;
  const TOrder* OfferOrder = nullptr;
};

// What a cell shows (8-bit text). Headers: "Market" and "Blotter" over the bid prices in row 0,
// the column names in row 1. A group's name behind "- " (expanded) or "+ ". A market price
// behind "* " (bid) or before " *" (offer) when its size is not the security's
// EffectiveDefaultAmount; without a price the last bid or offer, else the last trade, unmarked.
// An own price followed by "*" when the order's current amount is not EffectiveDefaultAmount.
std::string CellText(const TGridCellDescriptor& d, int row, const TCellRecords& records);

// The style code of a cell: "G" for a group row; "I" + "N" for a security's name; "I" + the
// column part ("MA", "MP", "BA", "BP") + its state: "T" traded (flashing), "N" new
// (highlighted), "D" a live price, "O" nothing live. Empty for headers and empty cells, which
// keep the grid's own look.
std::string StyleCode(const TGridCellDescriptor& d, const TCellRecords& records);
// Whether a code is in a plain state: neither traded nor new.
bool StyleIsPlain(const std::string& code);
// The tab's cell-format string of a style code; nullptr for a code without one.
const std::string* FontStringOfStyle(const TClientTabSettings& tab, const std::string& code);
// The kinds of one side of a security row: market or blotter, bid or offer.
std::vector<TGridCellKind> SideKinds(bool isMarket, bool isBid);
