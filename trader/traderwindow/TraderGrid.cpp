/*
 * Works out what a trader window's grid shows, without drawing it. CollectGridGroups turns a tab's
 * group list into filtered and sorted security ids, LayoutGrid places them into blocks of columns
 * as cell descriptors, and CellText and StyleCode then turn a descriptor and its records into text
 * and a style. Descriptors carry ids and kinds rather than prices, so changed prices alone need no
 * new layout. TMyOrderIndex speeds up the search for an account's latest live order, which
 * FindMyOrder does by scanning the whole order list.
 */
#include "trader/traderwindow/TraderGrid.h"

#include <algorithm>
#include <cassert>
#include <functional>
#include <optional>

#include "broker/BrokerAppClient.h"
#include "framework/errors/Exceptions.h"
#include "framework/text/NumberText.h"
#include "framework/text/ShownValue.h"
#include "framework/text/TextConvert.h"

// The amount that needs no star beside a price: "10" unless the definition names its own. Callers
// compare it as text, so "10" and "10.0" count as different amounts.
std::string EffectiveDefaultAmount(const TSecurityDefinition& def) {
  return def.DefaultAmount.empty() ? std::string("10") : def.DefaultAmount;
}

// Each part is padded or cut to exactly ten characters, so that the three parts joined in
// ShownSecurities line up and a short first part cannot run into the second. An unknown or empty
// name gives ten blanks and has no say in the order. A one-character term such as "5" becomes "_5"
// before it is padded.
std::string SortKeyPart(const TSecurityDefinition& def, const std::string& name) {
  std::string part;
  if (name == "Board Label") {
    part = def.BoardLabel;
  } else if (name == "Ticker") {
    part = def.Ticker;
  } else if (name == "Class") {
    part = def.BondClass;
  } else if (name == "Term") {
    part = def.Term.size() == 1 ? "_" + def.Term : def.Term;
  }
  part.resize(10, ' ');
  return part;
}

namespace {

// Whether "," + item + "," occurs in "," + list + ",": how every comma list here is searched.
bool ListHolds(const std::string& list, const std::string& item) {
  return ("," + list + ",").find("," + item + ",") != std::string::npos;
}

}  // namespace

namespace {

// The definitions of the list in a group, in list order.
using TGroupDefinitions = std::vector<const TSecurityDefinition*>;

// The securities of a group's definitions (in list order) that a tab shows, in display order:
// CollectSecurities without the scan of the definition list.
std::vector<const TSecurityDefinition*> ShownSecurities(TBrokerAppClient& bc,
                                                        const TClientTabSettings& tab,
                                                        const TGroupDefinitions& definitions,
                                                        uint32_t accountId, bool checkTerms,
                                                        TMyOrderIndex* index) {
  TSecurityMarketViewClientDList& views = *bc.GetSecurityMarketViewDList();
  struct TKeyed {
    std::string key;
    const TSecurityDefinition* def;
  };
  std::vector<TKeyed> keyed;
  for (const TSecurityDefinition* def : definitions) {
    // Deleted and inactive securities are dropped whatever the tab's filter says, and so are those
    // without a market view, which leaves every returned security with a view at the time of the
    // call.
    if (def->IsDeleted || def->Inactive) continue;
    const TSecurityMarketView* view = views.FindElem(def->SecurityId);
    if (view == nullptr) continue;
    // Filter 1 keeps a security when at least one side of its market has a size; blanks alone
    // count as no size.
    if (tab.Filter == 1 && Trim(view->BidSizeStr).empty() && Trim(view->OfrSizeStr).empty()) {
      continue;
    }
    if (tab.Filter == 2) {
      const auto mine = [&](bool isBid) {
        // The index and the plain scan are meant to give the same order, so passing no index
        // changes only the speed. For account 0 both return nothing, and under filter 2 the tab is
        // then empty.
        return index != nullptr ? index->Find(def->SecurityId, isBid, accountId)
                                : FindMyOrder(bc, def->SecurityId, isBid, accountId);
      };
      if (mine(true) == nullptr && mine(false) == nullptr) continue;
    }
    if (checkTerms && !tab.Terms.empty() && !ListHolds(tab.Terms, def->Term)) continue;
    // The key is 30 characters long, with Order1 weighing most: Order2 matters only where the
    // first ten characters are equal, and Order3 only after that.
    keyed.push_back({SortKeyPart(*def, tab.Order1) + SortKeyPart(*def, tab.Order2) +
                         SortKeyPart(*def, tab.Order3),
                     def});
  }
  SortByText(keyed, &TKeyed::key);
  std::vector<const TSecurityDefinition*> result;
  result.reserve(keyed.size());
  for (const TKeyed& k : keyed) result.push_back(k.def);
  return result;
}

}  // namespace

// Scans the complete definition list on each call. That is fine for one group, but
// CollectGridGroups sorts the definitions by group in a single pass instead and goes straight to
// ShownSecurities.
std::vector<const TSecurityDefinition*> CollectSecurities(TBrokerAppClient& bc,
                                                          const TClientTabSettings& tab,
                                                          const TInstrumentGroup& group,
                                                          uint32_t accountId, bool checkTerms,
                                                          TMyOrderIndex* index) {
  TSecurityDefinitionClientDList& defs = *bc.GetSecurityDefinitionDList();
  TGroupDefinitions definitions;
  for (int i = 0; i < defs.Count(); ++i) {
    const TSecurityDefinition* def = defs.Item(i);
    if (def != nullptr && def->InstrumentGroupId == group.GroupId) definitions.push_back(def);
  }
  return ShownSecurities(bc, tab, definitions, accountId, checkTerms, index);
}

// Searches from the end of the list, so the first match is the live order that stands last.
// TMyOrderIndex::Find has to follow the same rule. An account id of 0 means no account and never
// matches.
const TOrder* FindMyOrder(TBrokerAppClient& bc, uint32_t securityId, bool isBid,
                          uint32_t accountId) {
  if (accountId == 0) return nullptr;
  TOrderClientDList& orders = *bc.GetOrderDList();
  for (int i = orders.Count() - 1; i >= 0; --i) {
    const TOrder* order = orders.Item(i);
    if (order != nullptr && order->IsBid == isBid && order->IsLive &&
        order->SecurityId == securityId && order->OnBehalfOfAccountId == accountId) {
      return order;
    }
  }
  return nullptr;
}

namespace {

// The entries of a GroupIDString that are 32-bit integers, in order, and the texts of those that
// are not.
TIdListRead ReadGroupIdEntries(const std::string& groupIdString) {
  return ReadIdList(groupIdString, ',');
}

}  // namespace

// The sign of each entry is kept, as callers read from it whether the group is expanded. Entries
// that are not integers are passed over here; only CollectGridGroups reports them.
std::vector<int32_t> GroupIdEntries(const std::string& groupIdString) {
  std::vector<int32_t> entries;
  for (const int64_t id : ReadGroupIdEntries(groupIdString).Ids) {
    entries.push_back(static_cast<int32_t>(id));
  }
  return entries;
}

// Two bad entries a and b give "'a', 'b' are not valid integer values", a single one "'a' is not a
// valid integer value". An empty list gives empty text, which means no error. Long entries are cut
// to kMaxNamedEntry characters.
std::string BadGroupIdEntries(const std::vector<std::string>& bad) {
  std::string text;
  for (const std::string& entry : bad) {
    text += (text.empty() ? "'" : ", '") + entry.substr(0, kMaxNamedEntry) + "'";
  }
  if (text.empty()) return text;
  return text +
         (bad.size() == 1 ? " is not a valid integer value" : " are not valid integer values");
}

// ---- The order index ---------------------------------------------------------------------------

TMyOrderIndex::TMyOrderIndex(TOrderClientDList& orders) : view_(orders.CreateView()) {
  // The handlers capture this, so the index must stay at one address for as long as the view can
  // call them.
  view_->OnElemAdded = [this](TDListView*, TSerializable* elem) { Added(elem); };
  view_->OnElemUpdated = [this](TDListView*, TSerializable* elem) { Updated(elem); };
  view_->OnElemDeleted = [this](TDListView*, TSerializable* elem) { Deleted(elem); };
  view_->OnLoaded = [this](TDListView*) {
    // A load can replace everything without a notice for each order, so both lookups are marked
    // out of date and are rebuilt at the next search, not here.
    keysComplete_ = false;
    positionsDirty_ = true;
  };
}

TMyOrderIndex::~TMyOrderIndex() = default;

TClientDList* TMyOrderIndex::List() const { return view_->List(); }

namespace {

// Packs both ids into one map key, the security in the upper 32 bits and the account in the lower.
// Security 3 with account 7 gives 12884901895, and no two different pairs share a key. The cast
// must come before the shift, or the security id would be shifted out of its 32 bits.
uint64_t SecurityAccount(uint32_t securityId, uint32_t accountId) {
  return (static_cast<uint64_t>(securityId) << 32) | accountId;
}

}  // namespace

// Puts an order's key into the list for its side, security and account, and records that place in
// slots_. A key that is already filed is taken out first, so an order stands in one list only,
// even after it has moved.
void TMyOrderIndex::File(const TOrder& order) {
  const uint32_t key = order.OrderId;
  if (slots_.contains(key)) Unfile(key);
  const TSlot slot{order.IsBid ? 1 : 0,
                   SecurityAccount(order.SecurityId, order.OnBehalfOfAccountId)};
  slots_.emplace(key, slot);
  std::vector<uint32_t>& keys = keys_[slot.side][slot.securityAccount];
  // New orders carry the highest keys: their place is at the end.
  if (keys.empty() || keys.back() < key) {
    keys.push_back(key);
  } else {
    // An older key goes to its sorted place, because Unfile searches the list by halves and
    // FindByKey reads it from the highest key down.
    keys.insert(std::upper_bound(keys.begin(), keys.end(), key), key);
  }
}

// Finds the order's place through slots_ and not through the order itself, whose side, security or
// account may already have changed. Lists that become empty are removed, so the maps hold only
// pairs with orders. An unknown key is ignored.
void TMyOrderIndex::Unfile(uint32_t key) {
  const auto slot = slots_.find(key);
  if (slot == slots_.end()) return;
  auto& side = keys_[slot->second.side];
  const auto keys = side.find(slot->second.securityAccount);
  if (keys != side.end()) {
    std::vector<uint32_t>& list = keys->second;
    const auto at = std::lower_bound(list.begin(), list.end(), key);
    if (at != list.end() && *at == key) list.erase(at);
    if (list.empty()) side.erase(keys);
  }
  slots_.erase(slot);
}

void TMyOrderIndex::BuildKeys(TOrderClientDList& orders) {
  for (auto& side : keys_) side.clear();
  slots_.clear();
  for (int i = 0; i < orders.Count(); ++i) {
    if (const TOrder* order = orders.Item(i)) File(*order);
  }
  // The count is taken from the list itself, entries without an order included, since CountAgrees
  // compares it with the list's own count.
  count_ = orders.Count();
  leaving_.clear();
  keysComplete_ = true;
  ++builds_;
}

void TMyOrderIndex::Added(TSerializable* elem) {
  ++count_;
  positionsDirty_ = true;
  const auto* order = dynamic_cast<const TOrder*>(elem);
  if (!keysComplete_) return;
  // An element that is not an order cannot be filed, so the key lists are given up and built anew
  // at the next search. The count was raised before this, as the element is in the list all the
  // same.
  if (order == nullptr) {
    keysComplete_ = false;
    return;
  }
  File(*order);
}

void TMyOrderIndex::Updated(TSerializable* elem) {
  positionsDirty_ = true;
  const auto* order = dynamic_cast<const TOrder*>(elem);
  if (!keysComplete_ || order == nullptr) return;
  // An update may move the order to another side, security or account.
  const auto slot = slots_.find(order->OrderId);
  // Most fields of an order have no effect on its place, so an update that leaves side, security
  // and account alone costs no refiling. IsLive is not stored in the index either; it is read from
  // the order at each search.
  if (slot != slots_.end() && slot->second.side == (order->IsBid ? 1 : 0) &&
      slot->second.securityAccount ==
          SecurityAccount(order->SecurityId, order->OnBehalfOfAccountId)) {
    return;
  }
  File(*order);
}

void TMyOrderIndex::Deleted(TSerializable* elem) {
  --count_;
  // The key is remembered because the order may still be in the list when this notice arrives.
  // Without it CountAgrees would take the list's higher count for a missed change and force a
  // rebuild.
  leaving_.push_back(elem->GetPrimaryKeyValue());
  positionsDirty_ = true;
  if (keysComplete_) Unfile(elem->GetPrimaryKeyValue());
}

// Tells whether the notices received explain the list's present size. With five orders and one
// deletion told, count_ is 4 and leaving_ holds one key: a list of 5 agrees while that key can
// still be found, and a list of 4 agrees and clears leaving_. Any other size means a change went
// untold, and FindByKey then rebuilds.
bool TMyOrderIndex::CountAgrees(TOrderClientDList& orders) {
  if (orders.Count() == count_) {
    leaving_.clear();
    return true;
  }
  // Deleted orders still in the list account for the difference only while they are there.
  if (orders.Count() != count_ + static_cast<int>(leaving_.size())) return false;
  return std::all_of(leaving_.begin(), leaving_.end(),
                     [&](uint32_t key) { return orders.FindElem(key) != nullptr; });
}

// Picks the lookup that fits the list's state. In a list sorted by key the last order is the one
// with the highest key, so the key lists are enough; in an unsorted one only the positions tell
// which order comes last. Returns nullptr for account 0 or when the view has no list.
const TOrder* TMyOrderIndex::Find(uint32_t securityId, bool isBid, uint32_t accountId) {
  if (accountId == 0) return nullptr;
  auto* orders = static_cast<TOrderClientDList*>(view_->List());
  if (orders == nullptr) return nullptr;
  if (orders->Sortable && orders->Sorted) {
    // Whatever reorders the list next also changes its count or tells of it.
    positionsDirty_ = true;
    return FindByKey(*orders, securityId, isBid, accountId);
  }
  return FindByPosition(*orders, securityId, isBid, accountId);
}

const TOrder* TMyOrderIndex::FindByKey(TOrderClientDList& orders, uint32_t securityId, bool isBid,
                                       uint32_t accountId) {
  if (!keysComplete_ || !CountAgrees(orders)) BuildKeys(orders);
  // A second pass after a rebuild when an entry no longer names an order of its place: the list
  // changed in a way no notice told.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass > 0) BuildKeys(orders);
    const auto& side = keys_[isBid ? 1 : 0];
    const auto found = side.find(SecurityAccount(securityId, accountId));
    if (found == side.end()) return nullptr;
    bool consistent = true;
    // The list is in key order: the latest order is the one with the highest key. The search
    // is a binary one, the list being sorted already.
    for (auto key = found->second.rbegin(); key != found->second.rend(); ++key) {
      const TOrder* order = orders.FindElem(*key);
      // The index is only a hint: each entry is checked against the list before use, so a stale
      // one leads to a rebuild and not to a wrong order. If the second pass does not fit either,
      // the search ends with nullptr and does not loop on.
      if (order == nullptr || order->SecurityId != securityId || order->IsBid != isBid ||
          order->OnBehalfOfAccountId != accountId) {
        consistent = false;
        break;
      }
      if (order->IsLive) return order;
    }
    // All entries were right but none was live, so the answer is final and a rebuild would not
    // change it.
    if (consistent) return nullptr;
  }
  return nullptr;
}

// Walks the list backwards, so each entry list begins with the highest position and FindByPosition
// meets the latest order first. The order id is stored beside the position to show later whether
// the same order still stands there.
void TMyOrderIndex::BuildPositions(TOrderClientDList& orders) {
  for (auto& side : positions_) side.clear();
  for (int i = orders.Count() - 1; i >= 0; --i) {
    const TOrder* order = orders.Item(i);
    if (order == nullptr) continue;
    positions_[order->IsBid ? 1 : 0][SecurityAccount(order->SecurityId, order->OnBehalfOfAccountId)]
        .push_back({i, order->OrderId});
  }
  positionsDirty_ = false;
  positionsCount_ = orders.Count();
  ++builds_;
}

const TOrder* TMyOrderIndex::FindByPosition(TOrderClientDList& orders, uint32_t securityId,
                                            bool isBid, uint32_t accountId) {
  for (int pass = 0; pass < 2; ++pass) {
    // The positions are rebuilt lazily: many notices between two searches cost one rebuild. The
    // second pass always rebuilds, for the case that orders changed places without a notice or a
    // change of count.
    if (pass > 0 || positionsDirty_ || positionsCount_ != orders.Count()) BuildPositions(orders);
    const auto& side = positions_[isBid ? 1 : 0];
    const auto found = side.find(SecurityAccount(securityId, accountId));
    if (found == side.end()) return nullptr;
    bool consistent = true;
    for (const TEntry& entry : found->second) {
      // The bounds check comes first because the position was taken at an earlier moment, and the
      // list may have become shorter since then.
      const TOrder* order = entry.position < orders.Count() ? orders.Item(entry.position) : nullptr;
      if (order == nullptr || order->OrderId != entry.key || order->SecurityId != securityId ||
          order->IsBid != isBid || order->OnBehalfOfAccountId != accountId) {
        consistent = false;
        break;
      }
      if (order->IsLive) return order;
    }
    if (consistent) return nullptr;
  }
  return nullptr;
}

// ---- Layout ------------------------------------------------------------------------------------

int BlockWidth(bool showMarket, bool showBlotter, bool showAmounts) {
  // Must give the number of columns that BlockColumns lists. With everything shown, the name and
  // two price pairs make 5, amounts raise that to 2 * 5 - 1 = 9, as each column but the name gains
  // an amount, and the two cancel columns make 11. The cancel columns are added last because they
  // have no amounts of their own.
  int width = 1;
  if (showMarket) width += 2;
  if (showBlotter) width += 2;
  if (showAmounts) width = 2 * width - 1;
  if (showBlotter) width += 2;
  return width;
}

int BlockWidth(const TClientTabSettings& tab) {
  return BlockWidth(tab.ShowMarket, tab.ShowBlotter, tab.ShowAmounts);
}

std::vector<TGridCellKind> BlockColumns(const TClientTabSettings& tab) {
  const bool market = tab.ShowMarket;
  const bool blotter = tab.ShowBlotter;
  const bool amounts = tab.ShowAmounts;
  std::vector<TGridCellKind> columns{ckName};
  const auto add = [&](bool present, TGridCellKind kind) {
    if (present) columns.push_back(kind);
  };
  // The order of these calls is the order of the columns from left to right. Amounts stand on the
  // outer edges with the prices between them, and a new kind needs the same change in BlockWidth,
  // which the assertion below checks in debug builds.
  add(market && amounts, ckMktBidAmt);
  add(market, ckMktBidPrc);
  add(market, ckMktOfrPrc);
  add(market && amounts, ckMktOfrAmt);
  add(blotter && amounts, ckBltBidAmt);
  add(blotter, ckBltBidCancel);
  add(blotter, ckBltBidPrc);
  add(blotter, ckBltOfrPrc);
  add(blotter, ckBltOfrCancel);
  add(blotter && amounts, ckBltOfrAmt);
  assert(static_cast<int>(columns.size()) == BlockWidth(tab));
  return columns;
}

// Keeps the entries in the tab's order and leaves out groups that are not in the group list.
// Collapsed groups get their security ids as well, so that LayoutGrid can tell an empty group from
// a collapsed one. Bad entries do not stop the rest; they are only named in Error.
TGridGroups CollectGridGroups(TBrokerAppClient& bc, const TClientTabSettings& tab,
                              uint32_t accountId, TMyOrderIndex* index) {
  TGridGroups result;
  TInstrumentGroupClientDList& groups = *bc.GetInstrumentGroupDList();
  const TIdListRead entries = ReadGroupIdEntries(tab.GroupIDString);
  // The definitions of the groups named, from one pass over the list rather than one a group.
  const auto groupIdOf = [](int32_t entry) {
    return static_cast<uint32_t>(std::abs(static_cast<int64_t>(entry)));
  };
  std::unordered_map<uint32_t, TGroupDefinitions> named;
  // The sign is removed, so 5 and -5 name the same group and share one list of definitions. All
  // wanted groups are entered before the pass over the definitions, which ignores every other
  // group.
  for (const int64_t id : entries.Ids) named.try_emplace(groupIdOf(static_cast<int32_t>(id)));
  TSecurityDefinitionClientDList& defs = *bc.GetSecurityDefinitionDList();
  for (int i = 0; i < defs.Count(); ++i) {
    const TSecurityDefinition* def = defs.Item(i);
    if (def == nullptr) continue;
    const auto found = named.find(def->InstrumentGroupId);
    if (found != named.end()) found->second.push_back(def);
  }
  for (const int64_t id : entries.Ids) {
    const auto entry = static_cast<int32_t>(id);
    const uint32_t groupId = groupIdOf(entry);
    if (groups.FindElem(groupId) == nullptr) continue;
    TGridGroupRows rows{entry, groupId, {}};
    for (const TSecurityDefinition* def :
         ShownSecurities(bc, tab, named[groupId], accountId, true, index)) {
      rows.SecurityIds.push_back(def->SecurityId);
    }
    result.Groups.push_back(std::move(rows));
  }
  result.Error = BadGroupIdEntries(entries.Bad);
  return result;
}

// Cells are stored column after column: with 40 rows, column 2 and row 3 is cell 2 * 40 + 3 = 83.
// A position outside the grid gives a shared empty descriptor, so callers such as
// TabControl1Change may ask without checking first.
const TGridCellDescriptor& TGridLayout::At(int col, int row) const {
  static const TGridCellDescriptor kEmpty;
  if (!Holds(col, row)) return kEmpty;
  return Cells[static_cast<size_t>(col) * static_cast<size_t>(RowCount) + static_cast<size_t>(row)];
}

// Gives the name cell of the security's first row. A security that is not in the layout gives a
// default position, which callers test with Valid().
TGridCellPos TGridLayout::FindSecurityRow(uint32_t securityId) const {
  const auto found = FirstRows.find(securityId);
  return found != FirstRows.end() ? found->second : TGridCellPos{};
}

// Searches only the block in which the security's row lies, since the same kinds of column repeat
// in every block. A kind the tab does not show gives a default position.
TGridCellPos TGridLayout::FindSecurityCell(uint32_t securityId, TGridCellKind kind) const {
  const TGridCellPos name = FindSecurityRow(securityId);
  if (!name.Valid()) return {};
  for (int col = name.Col; col < name.Col + BlockWidth; ++col) {
    if (At(col, name.Row).CellKind == kind) return {col, name.Row};
  }
  return {};
}

// Two header rows and one row for content, or one row without headers. LayoutGrid keeps to this
// minimum so that a fresh block always has room for at least one row.
int MinGridRows(const TClientTabSettings& tab) { return tab.ShowHeaders ? 3 : 1; }

namespace {

// The fill's cursor over a layout being built: the block being filled and its next row.
class TLayoutWriter {
 public:
  TLayoutWriter(const TClientTabSettings& tab, int rows)
      : tab_(tab), columns_(BlockColumns(tab)), rows_(rows) {
    layout_.BlockWidth = static_cast<int>(columns_.size());
    layout_.RowCount = rows;
    AddBlock();
  }

  int Row() const { return row_; }
  int Rows() const { return rows_; }
  // Leaves the rest of the block empty, so the next row begins a new block.
  void SkipRows(int n) { row_ = std::min(rows_, row_ + n); }

  // Before each row is placed: a full block goes on in the next.
  void StartNextBlock() {
    // The check is made before a row is placed and not after, so a layout that exactly fills its
    // block gets no empty block behind it.
    if (row_ < rows_) return;
    blockStart_ += layout_.BlockWidth;
    AddBlock();
  }
  void PlaceGroup(const TGridGroupRows& group) {
    StartNextBlock();
    for (int i = 0; i < layout_.BlockWidth; ++i) {
      TGridCellDescriptor& d = Cell(i, row_);
      d.GroupId = group.GroupId;
      d.RowKind = rkGroup;
      // Only the first cell of a group row is a name cell, so CellText writes the description once
      // and leaves the others blank. The last cell of the row is marked as IsOffCell; in a block
      // one column wide that is the name cell itself.
      d.CellKind = i == 0 ? ckName : ckMktBidAmt;
      d.Expanded = i == 0 && group.Entry < 0;
    }
    Cell(layout_.BlockWidth - 1, row_).IsOffCell = true;
    ++row_;
  }
  void PlaceSecurity(uint32_t securityId) {
    StartNextBlock();
    for (int i = 0; i < layout_.BlockWidth; ++i) {
      TGridCellDescriptor& d = Cell(i, row_);
      d.SecurityId = securityId;
      d.RowKind = rkSecurity;
      d.CellKind = columns_[static_cast<size_t>(i)];
    }
    // Finds the row of the tab's remembered security again after the layout has changed. If the
    // security was placed more than once, the last place wins here, whereas FirstRows keeps the
    // first because emplace does not replace an entry.
    if (securityId != 0 && securityId == tab_.SelectedSecID) layout_.Selected = {blockStart_, row_};
    layout_.FirstRows.emplace(securityId, TGridCellPos{blockStart_, row_});
    ++row_;
  }

  TGridLayout Finish() {
    // Everything in one block: the grid is as tall as what it holds.
    if (blockStart_ == 0 && row_ < rows_) {
      // The cells have to be copied, not just cut off, because the row count is part of the
      // storage order and a smaller one moves every column after the first. Positions in Selected
      // and FirstRows stay right, as column and row numbers in the first block do not change.
      TGridLayout trimmed = layout_;
      trimmed.RowCount = row_;
      trimmed.Cells.clear();
      for (int col = 0; col < layout_.ColCount; ++col) {
        for (int row = 0; row < row_; ++row) trimmed.Cells.push_back(layout_.At(col, row));
      }
      return trimmed;
    }
    return std::move(layout_);
  }

 private:
  TGridCellDescriptor& Cell(int blockColumn, int row) {
    // The same storage order as TGridLayout::At, counted from the start of the current block. The
    // reference holds only until AddBlock resizes the cells, so it must not be kept across a new
    // block.
    return layout_
        .Cells[static_cast<size_t>(blockStart_ + blockColumn) * static_cast<size_t>(rows_) +
               static_cast<size_t>(row)];
  }
  void AddBlock() {
    layout_.ColCount = blockStart_ + layout_.BlockWidth;
    // As cells are stored by column and the row count is fixed, new columns are simply added at
    // the end and the cells already placed keep their positions.
    layout_.Cells.resize(static_cast<size_t>(layout_.ColCount) * static_cast<size_t>(rows_));
    row_ = 0;
    if (!tab_.ShowHeaders) return;
    for (int i = 0; i < layout_.BlockWidth; ++i) {
      for (int row = 0; row < 2; ++row) {
        TGridCellDescriptor& d = Cell(i, row);
        d.RowKind = rkHeader;
        d.CellKind = columns_[static_cast<size_t>(i)];
      }
    }
    row_ = 2;
  }

  // Held by reference, so the tab must outlive the writer; LayoutGrid keeps the writer within its
  // own call.
  const TClientTabSettings& tab_;
  const std::vector<TGridCellKind> columns_;
  const int rows_;
  TGridLayout layout_;
  int blockStart_ = 0;
  int row_ = 0;
};

}  // namespace

// Fills blocks from top to bottom and then to the right, as many as the groups need. Groups
// without securities are left out unless the tab shows empty ones. The given window height is
// raised to MinGridRows, as a block with no row below its headers could never take anything.
TGridLayout LayoutGrid(const TClientTabSettings& tab, const std::vector<TGridGroupRows>& groups,
                       int windowRows) {
  TLayoutWriter writer(tab, std::max(windowRows, MinGridRows(tab)));
  bool placed = false;
  for (const TGridGroupRows& group : groups) {
    if (!tab.ShowEmpty && group.SecurityIds.empty()) continue;
    // No gap is made when the block is already full, because the next group then starts at the top
    // of a new block and a blank row has no use. Nor is there one before the first group placed.
    if (placed && writer.Row() != writer.Rows() && tab.BlankBetweenGroups) writer.SkipRows(1);
    if (placed && writer.Row() != writer.Rows() && tab.StartOnTop) {
      // Skipping as many rows as the block has is limited by SkipRows to its end, so the next row
      // placed opens a new block.
      writer.SkipRows(writer.Rows());
    }
    writer.PlaceGroup(group);
    placed = true;
    // An entry without a minus sign is a collapsed group: its title row is placed, its securities
    // are not.
    if (group.Entry >= 0) continue;
    for (uint32_t securityId : group.SecurityIds) writer.PlaceSecurity(securityId);
  }
  return writer.Finish();
}

// ---- Texts and styles --------------------------------------------------------------------------

namespace {

bool Blank(const std::string& text) { return Trim(text).empty(); }

std::string DefaultAmountOf(const TCellRecords& records) {
  return records.Security != nullptr ? EffectiveDefaultAmount(*records.Security)
                                     : std::string("10");
}

std::string HeaderText(TGridCellKind kind, int row) {
  // The upper header row names a section only above its bid price column; the lower one names the
  // single columns. Cancel columns have no text in either row.
  if (row == 0) {
    if (kind == ckMktBidPrc) return "Market";
    if (kind == ckBltBidPrc) return "Blotter";
    return {};
  }
  switch (kind) {
    case ckName:
      return "Asset Name";
    case ckMktBidAmt:
    case ckMktOfrAmt:
    case ckBltBidAmt:
    case ckBltOfrAmt:
      return "Amt";
    case ckMktBidPrc:
    case ckBltBidPrc:
      return "Bid";
    case ckMktOfrPrc:
    case ckBltOfrPrc:
      return "Offer";
    default:
      return {};
  }
}

// A market price, or the last price of its side, or the last trade.
std::string MarketPrice(const std::string& price, const std::string& size,
                        const std::string& lastSide, const std::string& lastTrade,
                        const std::string& defaultAmount, bool isBid) {
  // A star marks a size that differs from the default amount and stands on the outer side of the
  // price. With a default of "10" and a size of "5", a price of 99.5 reads "* 99.5" as a bid and
  // "99.5 *" as an offer. Without a current price the last one of that side is shown, or else the
  // last trade, both without a star.
  if (!Blank(price)) {
    const std::string shown = ShownNumberText(price);
    if (size == defaultAmount) return shown;
    return isBid ? "* " + shown : shown + " *";
  }
  return ShownNumberText(!Blank(lastSide) ? lastSide : lastTrade);
}

std::string OwnPrice(const TOrder& order, const std::string& defaultAmount) {
  const std::string shown = ShownNumberText(order.OrderPrice);
  // The amount is compared only for a live order; an order that is no longer live shows its bare
  // price.
  return order.IsLive && order.OrderCurrentAmount != defaultAmount ? shown + "*" : shown;
}

}  // namespace

// Each record may be missing: the cell is then empty, so a security whose order or market view has
// not been found still gets its row. The row number matters only for header cells, to tell the
// upper row from the lower.
std::string CellText(const TGridCellDescriptor& d, int row, const TCellRecords& records) {
  switch (d.RowKind) {
    case rkHeader:
      return HeaderText(d.CellKind, row);
    case rkGroup:
      if (d.CellKind != ckName || records.Group == nullptr) return {};
      return (d.Expanded ? "- " : "+ ") + records.Group->Description;
    case rkSecurity:
      break;
    default:
      return {};
  }
  const TSecurityMarketView* view = records.MarketView;
  const TOrder* bid = records.BidOrder;
  const TOrder* offer = records.OfferOrder;
  switch (d.CellKind) {
    case ckName:
      return records.Security != nullptr ? records.Security->BoardLabel : std::string();
    case ckMktBidAmt:
      return view != nullptr ? ShownNumberText(view->BidSizeStr) : std::string();
    case ckMktOfrAmt:
      return view != nullptr ? ShownNumberText(view->OfrSizeStr) : std::string();
    case ckMktBidPrc:
      if (view == nullptr) return {};
      return MarketPrice(view->BidPriceStr, view->BidSizeStr, view->LastBidPrice,
                         view->LastTradePrice, DefaultAmountOf(records), true);
    case ckMktOfrPrc:
      if (view == nullptr) return {};
      return MarketPrice(view->OfrPriceStr, view->OfrSizeStr, view->LastOfrPrice,
                         view->LastTradePrice, DefaultAmountOf(records), false);
    case ckBltBidAmt:
      return bid != nullptr ? ShownNumberText(bid->OrderCurrentAmount) : std::string();
    case ckBltOfrAmt:
      return offer != nullptr ? ShownNumberText(offer->OrderCurrentAmount) : std::string();
    case ckBltBidPrc:
      return bid != nullptr ? OwnPrice(*bid, DefaultAmountOf(records)) : std::string();
    case ckBltOfrPrc:
      return offer != nullptr ? OwnPrice(*offer, DefaultAmountOf(records)) : std::string();
    default:
      return {};
  }
}

namespace {

// The state letter of one side of the market.
char MarketState(bool flashing, bool highlighted, const std::string& price,
                 const std::string& size) {
  // The order of the tests decides: flashing wins over highlighted, and both win over the plain
  // states. 'D' needs both a price and a size; with either one blank the state is 'O', which is
  // also what a missing view gives.
  if (flashing) return 'T';
  if (highlighted) return 'N';
  return !Blank(price) && !Blank(size) ? 'D' : 'O';
}

char OrderState(const TOrder* order) { return order != nullptr && order->IsLive ? 'D' : 'O'; }

}  // namespace

// Builds the key that FontStringOfStyle looks up. The codes for security cells other than the name
// end in a state letter, so a bid price that is flashing gives "IMPT" and a live own bid gives
// "IBPD". Cancel cells share the code of the price beside them. Header cells give an empty code,
// for which no font is found.
std::string StyleCode(const TGridCellDescriptor& d, const TCellRecords& records) {
  if (d.RowKind == rkGroup) return "G";
  if (d.RowKind != rkSecurity) return {};
  const TSecurityMarketView* view = records.MarketView;
  const auto bidState = [&] {
    return view == nullptr ? 'O'
                           : MarketState(view->IsBidFlashing, view->IsBidPriceHighlighted,
                                         view->BidPriceStr, view->BidSizeStr);
  };
  const auto offerState = [&] {
    return view == nullptr ? 'O'
                           : MarketState(view->IsOfrFlashing, view->IsOfrPriceHighlighted,
                                         view->OfrPriceStr, view->OfrSizeStr);
  };
  switch (d.CellKind) {
    case ckName:
      return "IN";
    case ckMktBidAmt:
      return std::string("IMA") + bidState();
    case ckMktOfrAmt:
      return std::string("IMA") + offerState();
    case ckMktBidPrc:
      return std::string("IMP") + bidState();
    case ckMktOfrPrc:
      return std::string("IMP") + offerState();
    case ckBltBidAmt:
      return std::string("IBA") + OrderState(records.BidOrder);
    case ckBltOfrAmt:
      return std::string("IBA") + OrderState(records.OfferOrder);
    case ckBltBidPrc:
    case ckBltBidCancel:
      return std::string("IBP") + OrderState(records.BidOrder);
    case ckBltOfrPrc:
    case ckBltOfrCancel:
      return std::string("IBP") + OrderState(records.OfferOrder);
    default:
      return {};
  }
}

// Group and name codes are shorter than four characters and carry no state letter, so they are
// always plain. Of the longer ones, only those that end in 'T' or 'N' are not.
bool StyleIsPlain(const std::string& code) {
  if (code.size() < 4) return true;
  return code.back() != 'T' && code.back() != 'N';
}

const std::string* FontStringOfStyle(const TClientTabSettings& tab, const std::string& code) {
  // clang-format off
  static const struct { const char* code; std::string TClientTabSettings::*field; } kFields[] = {
    {"G",    &TClientTabSettings::FontGrpName},
    {"IN",   &TClientTabSettings::FontInstName},
    {"IMAO", &TClientTabSettings::FontOldMktAmt}, {"IMAN", &TClientTabSettings::FontNewMktAmt},
    {"IMAD", &TClientTabSettings::FontDflMktAmt}, {"IMAT", &TClientTabSettings::FontTrdMktAmt},
    {"IMPO", &TClientTabSettings::FontOldMktPrc}, {"IMPN", &TClientTabSettings::FontNewMktPrc},
    {"IMPD", &TClientTabSettings::FontDflMktPrc}, {"IMPT", &TClientTabSettings::FontTrdMktPrc},
    {"IBAO", &TClientTabSettings::FontOldBltAmt}, {"IBAN", &TClientTabSettings::FontNewBltAmt},
    {"IBAD", &TClientTabSettings::FontDflBltAmt}, {"IBAT", &TClientTabSettings::FontTrdBltAmt},
    {"IBPO", &TClientTabSettings::FontOldBltPrc}, {"IBPN", &TClientTabSettings::FontNewBltPrc},
    {"IBPD", &TClientTabSettings::FontDflBltPrc}, {"IBPT", &TClientTabSettings::FontTrdBltPrc},
  };
  // clang-format on
  for (const auto& f : kFields) {
    // The pointer leads into the tab's own record: it shows later changes of that font and must
    // not be used after the tab is gone. An unknown code gives nullptr, which callers have to
    // expect.
    if (code == f.code) return &(tab.*f.field);
  }
  return nullptr;
}

// Lists the kinds of one side in the order BlockColumns places them, including amounts the tab may
// not show. A caller that looks such a kind up with FindSecurityCell gets a default position for
// it.
std::vector<TGridCellKind> SideKinds(bool isMarket, bool isBid) {
  if (isMarket) {
    return isBid ? std::vector<TGridCellKind>{ckMktBidAmt, ckMktBidPrc}
                 : std::vector<TGridCellKind>{ckMktOfrPrc, ckMktOfrAmt};
  }
  return isBid ? std::vector<TGridCellKind>{ckBltBidAmt, ckBltBidCancel, ckBltBidPrc}
               : std::vector<TGridCellKind>{ckBltOfrPrc, ckBltOfrCancel, ckBltOfrAmt};
}
