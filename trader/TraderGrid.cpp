/*
 * Turns the broker client's record lists into the rows of a trader grid. CollectSecurities walks
 * the definition list once, drops what the tab does not show, with FindMyOrder answering for the
 * own-orders filter, and sorts the rest by a key joined from three SortKeyPart pieces.
 * GroupIdEntries reads the text that names the groups. Nothing is kept between calls, and the
 * returned pointers lead to the lists' own records, so use them before the lists change.
 */
#include "trader/TraderGrid.h"

#include <algorithm>

#include "broker/BrokerAppClient.h"
#include "framework/Exceptions.h"
#include "framework/NumberText.h"
#include "framework/TextConvert.h"

std::string EffectiveDefaultAmount(const TSecurityDefinition& def) {
  return def.DefaultAmount.empty() ? std::string("10") : def.DefaultAmount;
}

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
  // The fixed width keeps joined parts aligned: "AB" before "C" gives "AB", eight blanks, then
  // "C", so one part cannot run into the next. A name not matched above gives ten blanks, equal
  // for every security, and so has no effect on the order.
  part.resize(10, ' ');
  return part;
}

namespace {

// Whether "," + item + "," occurs in "," + list + ",": how every comma list here is searched.
bool ListHolds(const std::string& list, const std::string& item) {
  // The added commas make only whole entries match: "15,25" becomes ",15,25,", which holds ",15,"
  // but not ",5,".
  return ("," + list + ",").find("," + item + ",") != std::string::npos;
}

}  // namespace

std::vector<const TSecurityDefinition*> CollectSecurities(TBrokerAppClient& bc,
                                                          const TClientTabSettings& tab,
                                                          const TInstrumentGroup& group,
                                                          uint32_t accountId, bool checkTerms) {
  TSecurityDefinitionClientDList& defs = *bc.GetSecurityDefinitionDList();
  TSecurityMarketViewClientDList& views = *bc.GetSecurityMarketViewDList();
  struct TKeyed {
    std::string key;
    const TSecurityDefinition* def;
  };
  std::vector<TKeyed> keyed;
  for (int i = 0; i < defs.Count(); ++i) {
    const TSecurityDefinition* def = defs.Item(i);
    if (def == nullptr || def->InstrumentGroupId != group.GroupId || def->IsDeleted ||
        def->Inactive) {
      continue;
    }
    const TSecurityMarketView* view = views.FindElem(def->SecurityId);
    if (view == nullptr) continue;
    // A size on one side is enough to stay.
    if (tab.Filter == 1 && Trim(view->BidSizeStr).empty() && Trim(view->OfrSizeStr).empty()) {
      continue;
    }
    // For account 0 FindMyOrder finds nothing, so this filter then leaves the group empty.
    if (tab.Filter == 2 && FindMyOrder(bc, def->SecurityId, true, accountId) == nullptr &&
        FindMyOrder(bc, def->SecurityId, false, accountId) == nullptr) {
      continue;
    }
    if (checkTerms && !tab.Terms.empty() && !ListHolds(tab.Terms, def->Term)) continue;
    keyed.push_back({SortKeyPart(*def, tab.Order1) + SortKeyPart(*def, tab.Order2) +
                         SortKeyPart(*def, tab.Order3),
                     def});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const TKeyed& a, const TKeyed& b) {
    return CompareText(a.key, b.key) < 0;
  });
  std::vector<const TSecurityDefinition*> result;
  result.reserve(keyed.size());
  for (const TKeyed& k : keyed) result.push_back(k.def);
  return result;
}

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

std::vector<int32_t> GroupIdEntries(const std::string& groupIdString) {
  std::vector<int32_t> entries;
  if (groupIdString.empty()) return entries;
  size_t start = 0;
  // Traced for "12,-7": the first pass reads "12" and moves start to 3; the second finds no comma,
  // reads "-7" to the end and leaves. A trailing comma makes one more, empty item.
  while (true) {
    const size_t comma = groupIdString.find(',', start);
    const std::string item = groupIdString.substr(
        start, comma == std::string::npos ? std::string::npos : comma - start);
    const std::optional<int64_t> value = ReadInteger(item).Whole();
    if (!value) throw EConvertError("'" + item + "' is not a valid integer value");
    entries.push_back(static_cast<int32_t>(*value));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return entries;
}
