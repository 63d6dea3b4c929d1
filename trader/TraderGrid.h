#pragma once

// What a trader window's grid is made of, without a screen: the kinds of rows and cells, the
// descriptor every cell holds, and the collection and sort of a group's securities that the fill,
// the copy and the report share. A descriptor holds keys, never a record: the records it names
// are looked up in their lists when a cell is painted or used, so a record freed by the next list
// message is never touched.
//
// Pure functions over the client's lists; GUI thread (the lists belong to it).

#include <cstdint>
#include <string>
#include <vector>

class TBrokerAppClient;
class TClientTabSettings;
class TSecurityDefinition;
class TInstrumentGroup;
class TOrder;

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
std::vector<const TSecurityDefinition*> CollectSecurities(TBrokerAppClient& bc,
                                                          const TClientTabSettings& tab,
                                                          const TInstrumentGroup& group,
                                                          uint32_t accountId, bool checkTerms);

// The live order of accountId on one side of a security, the latest in the order list; nullptr
// for account 0 or none.
const TOrder* FindMyOrder(TBrokerAppClient& bc, uint32_t securityId, bool isBid,
                          uint32_t accountId);

// The entries of a GroupIDString: decimal group ids joined by ",", negative for an expanded
// group. An empty text has none; an entry that is no 32-bit integer (an empty one too) raises
// EConvertError naming it. Take the absolute value as int64_t: -2147483648 is an entry.
std::vector<int32_t> GroupIdEntries(const std::string& groupIdString);
