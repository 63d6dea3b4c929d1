/*
 * Runs the server side of the market: it checks and enters orders, matches hits and lifts, books
 * upsized trades, cancels orders and records check-outs. An action comes in through Handle, is
 * checked against the records in the change service's store, and its results go back as edited
 * copies through Put or Add. Version hooks then keep a cached book of live orders in step and
 * write history rows, so best prices must be read after the order is stored. A timer does what no
 * message starts: it books expired flashes, ends highlights and deletes old flashes. The
 * flash-to-deal map and the pending end times live in this object, not in the store.
 */
#include "tools/listserver/market/TradingService.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <vector>

#include "framework/logging/ConfigParams.h"
#include "framework/text/FormatFloat.h"
#include "framework/text/NumberText.h"
#include "framework/text/TextConvert.h"
#include "tools/listserver/market/DealTerms.h"
#include "tools/listserver/network/LogText.h"

namespace {

// Times here count in days, so a span in seconds is multiplied by this before it is added: 30
// seconds become 30 / 86,400, about 0.000347.
constexpr double kDaysPerSecond = 1.0 / 86'400;
constexpr double kDaysPerMillisecond = kDaysPerSecond / 1000;

constexpr const char* kMarketNotOpen = "The market is not open";
constexpr const char* kNoRights = "You may not execute trades";
constexpr const char* kUnknownSecurity = "Unknown security";
constexpr const char* kInvalidPrice = "Invalid price";
constexpr const char* kInvalidAmount = "Invalid amount";
constexpr const char* kInvertedPrice = "Invalid price - Inverted";

// Clone hands back an owner of the base type, so ownership is released and taken up again as T.
// The cast is unchecked: the record must really be a T. Edits to the result reach the store only
// when it is Put or Added.
template <class T>
std::unique_ptr<T> Copy(const T& record) {
  return std::unique_ptr<T>(static_cast<T*>(record.Clone().release()));
}

// Amounts are decimal texts in millions; what the server computes is written plainly.
std::string AmountText(double amount) { return FormatFloat("0.######", amount); }

// Text that does not parse counts as 0. Where a bad number must be refused instead, as in Check,
// TryStrToFloat is called directly.
double Amount(const std::string& text) { return TryStrToFloat(text).value_or(0); }

// Whether price a is better than price b for an order of that side: a higher bid and a lower
// offer, the other way round in a group whose prices trade inverted.
bool Better(bool isBid, bool inverted, double a, double b) {
  // Equal prices are not better in either direction. A normal bid compares a > b, so 99.5 beats
  // 99; an inverted bid has both flags true, takes the other branch, and 99 beats 99.5.
  return isBid != inverted ? a > b : a < b;
}

const char* SideText(bool isBid) { return isBid ? "Bid" : "Offer"; }

// The members of one side of a market view.
struct TViewSide {
  // References into the view, so writing a member changes the view itself, which must outlive this
  // struct.
  std::string& Price;
  std::string& Yield;
  std::string& Size;
  int64_t& SizeNumber;
  std::string& Account;
  uint32_t& AccountId;
};

TViewSide SideOf(TSecurityMarketView& view, bool isBid) {
  // The initialisers follow the member order of TViewSide. Several are strings, so two of them
  // swapped would still compile and fill the wrong field.
  if (isBid) {
    return {view.BidPriceStr, view.BidYieldStr, view.BidSizeStr,
            view.BidSize,     view.BidAcct,     view.BidAcctID};
  }
  return {view.OfrPriceStr, view.OfrYieldStr, view.OfrSizeStr,
          view.OfrSize,     view.OfrAcct,     view.OfrAcctID};
}

// The order's price and yield as the last bid or offer of its market view.
void SetLast(TSecurityMarketView& view, const TOrder& order, TDateTime now) {
  // Both callers pass an order that has just left the book, filled or cancelled. The view's last
  // bid or offer is therefore the one that is gone, not the one now best.
  if (order.IsBid) {
    view.LastBidDate = now;
    view.LastBidPrice = order.OrderPrice;
    view.LastBidYield = order.OrderYield;
  } else {
    view.LastOfrDate = now;
    view.LastOfrPrice = order.OrderPrice;
    view.LastOfrYield = order.OrderYield;
  }
}

// One check-out group of a deal.
struct TCheckoutGroup {
  // As in a view side, these refer to the deal's own fields: assigning to them edits the deal, and
  // they are valid only while that deal lives. Role is used for the log.
  bool& CheckedOut;
  TDateTime& Time;
  uint32_t& UserId;
  std::string& Reason;
  const char* Role;
};

TCheckoutGroup GroupOf(TMatchedDealRecord& deal, bool broker, bool buySide) {
  // The two flags choose one of four groups: broker or trader first, then buyer or seller. The
  // deal passed in must be a copy that may be edited, never the stored record.
  if (broker) {
    if (buySide) {
      return {deal.BuyerBrokerCheckedOut, deal.BuyerBrokerCheckoutTime,
              deal.BuyerBrokerCheckoutUserID, deal.BuyerBrokerCheckoutReason, "buyer's broker"};
    }
    return {deal.SellerBrokerCheckedOut, deal.SellerBrokerCheckoutTime,
            deal.SellerBrokerCheckoutUserID, deal.SellerBrokerCheckoutReason, "seller's broker"};
  }
  if (buySide) {
    return {deal.BuyerTraderCheckedOut, deal.BuyerTraderCheckoutTime,
            deal.BuyerTraderCheckoutUserID, deal.BuyerTraderCheckoutReason, "buyer's trader"};
  }
  return {deal.SellerTraderCheckedOut, deal.SellerTraderCheckoutTime,
          deal.SellerTraderCheckoutUserID, deal.SellerTraderCheckoutReason, "seller's trader"};
}

}  // namespace

template <class T>
const T* TTradingService::Find(uint32_t key) const {
  // Null stands both for a list that does not exist and for a key that is not in it. The record
  // stays owned by the store, so a caller that wants to change it works on a Copy. The cast relies
  // on Key<T>() naming a list of T records.
  const TStoredList* list = changes_.Store().Find(Key<T>());
  if (list == nullptr) return nullptr;
  const auto it = list->Elems.find(key);
  return it != list->Elems.end() ? static_cast<const T*>(it->second.Record.get()) : nullptr;
}

TTradingService::TTradingService(TListServer& server, TChangeService& changes,
                                 TActionService& actions, TTradingOptions options)
    : server_(server), changes_(changes), actions_(actions), options_(std::move(options)) {
  // The hook sees versions of other lists too. The key test must come before the cast to TOrder,
  // which nothing else checks.
  changes_.AddVersionHook([this](const TListKey& key, const TSerializable& version) {
    if (key != Key<TOrder>()) return;
    // A removed order comes as the version it left with, marked deleted or archived.
    bool deleted = false;
    bool archived = false;
    version.GetIsDeleted(deleted);
    version.GetIsArchived(archived);
    NoteOrder(static_cast<const TOrder&>(version), deleted || archived);
  });
  // Without a history file history_ stays null, and PutOrder and RecordVersion skip their rows.
  if (!options_.HistoryFile.empty()) {
    history_ = std::make_unique<TTradingHistory>(options_.HistoryFile);
    // Every applied change of a deal, a CDS confirmation or an override is a version, whoever
    // made it: a trade, a check-out or a client's edit.
    changes_.AddVersionHook(
        [this](const TListKey&, const TSerializable& version) { RecordVersion(version); });
  }
  // When the option is set, a newly added security gets an empty market view at once, without
  // waiting for its first order.
  if (options_.MarketViewForNewDefinition) {
    TChangeService::TAddHooks hooks;
    hooks.After = [this](TClientConnection&, const TSerializable& record) {
      OpenMarket(static_cast<const TSecurityDefinition&>(record));
    };
    changes_.SetAddHooks(Key<TSecurityDefinition>(), std::move(hooks));
  }
  // One handler serves the five message classes and leaves the choice to Handle. A new message
  // needs an entry in the list below and a case in Handle; with one of them missing it does
  // nothing here.
  const auto handle = [this](TActionContext& context, const TSerializable& action) {
    Handle(context.Request, action);
  };
  for (const uint16_t classId :
       {TBMsgNewOrder::kClassId, TBMsgActivateOrder::kClassId, TBMsgCancelOrder::kClassId,
        TBMsgUpdateFlash::kClassId, TBMsgCheckOut::kClassId}) {
    actions_.SetHandler(classId, handle);
  }
  // The callbacks registered in this constructor capture this, so the object must stay alive at
  // the same address while they can still be called. The interval also bounds precision: an
  // expired flash or highlight ends at the first scan after its time, not at that time.
  server_.AddTimer(options_.FlashScanInterval, [this] { ScanFlashes(); });
}

TTradingService::~TTradingService() = default;

void TTradingService::Log(const std::string& line) const { server_.Log("trading: " + line); }

void TTradingService::LogRefusal(const TAppServerActionMsgWrapper& request, const std::string& text,
                                 const std::string& kind) const {
  // Session 0 means the request came from no client. That case, and a session that has gone since,
  // fall back to the plain log line.
  TClientConnection* client = request.OriginalClientSessionId != 0
                                  ? server_.FindSession(request.OriginalClientSessionId)
                                  : nullptr;
  if (client == nullptr) {
    Log(text);
    return;
  }
  // The kind is the text without the number that changes from one request to the next, such as the
  // transaction or order number, so repeats of the same refusal by one session share one kind.
  server_.LogRepeatable(*client, "trading: " + text, "trading: " + kind);
}

void TTradingService::HandleForUser(uint32_t dlsUserId, const TSerializable& action) {
  // Builds the request a client's message would have carried, but names no session. The same
  // checks apply as for a client, while NewOrder has nobody to send its answer to.
  TAppServerActionMsgWrapper request;
  request.DomainId = options_.DomainId;
  request.DLSUserId = dlsUserId;
  request.ServerReceivedTime = options_.Clock();
  Handle(request, action);
}

void TTradingService::Handle(const TAppServerActionMsgWrapper& request,
                             const TSerializable& action) {
  // The class id is what makes each cast valid. Other classes are ignored without a log line.
  switch (action.ClassId()) {
    case TBMsgNewOrder::kClassId:
      NewOrder(request, static_cast<const TBMsgNewOrder&>(action));
      break;
    case TBMsgActivateOrder::kClassId:
      ActivateOrder(request, static_cast<const TBMsgActivateOrder&>(action));
      break;
    case TBMsgCancelOrder::kClassId:
      CancelOrder(request, static_cast<const TBMsgCancelOrder&>(action));
      break;
    case TBMsgUpdateFlash::kClassId:
      UpdateFlash(request, static_cast<const TBMsgUpdateFlash&>(action));
      break;
    case TBMsgCheckOut::kClassId:
      CheckOut(request, static_cast<const TBMsgCheckOut&>(action));
      break;
    default:
      break;
  }
}

// ---- Parameters ------------------------------------------------------------------------------

const TSystemParameter* TTradingService::Parameter(const char* name) const {
  // The list is not keyed by name, so this walks it and returns the first parameter whose name
  // matches.
  const TStoredList* list = changes_.Store().Find(Key<TSystemParameter>());
  if (list == nullptr) return nullptr;
  for (const auto& [key, elem] : list->Elems) {
    const auto& parameter = static_cast<const TSystemParameter&>(*elem.Record);
    if (SameText(parameter.Name, name)) return &parameter;
  }
  return nullptr;
}

int64_t TTradingService::IntegerParameter(const char* name) const {
  // A missing parameter reads as 0, and callers depend on what that means to them: a market that
  // is not open, no maximum order amount, no highlighting, and no upsize period.
  const TSystemParameter* parameter = Parameter(name);
  return parameter != nullptr ? ReadParameterInteger(parameter->Value).Value : 0;
}

bool TTradingService::BooleanParameter(const char* name) const {
  // As the client reads its Boolean settings.
  const TSystemParameter* parameter = Parameter(name);
  // A missing parameter and a value that cannot be read as a Boolean both give false.
  return parameter != nullptr && StrToBoolean(parameter->Value).value_or(false);
}

// ---- The book --------------------------------------------------------------------------------

bool TTradingService::IsInverted(uint32_t securityId) const {
  // The flag belongs to the instrument group, two lookups away. If the security or its group is
  // not found, prices count as not inverted.
  const TSecurityDefinition* definition = Find<TSecurityDefinition>(securityId);
  if (definition == nullptr) return false;
  const auto* group = Find<TExtendedInstrumentGroup>(definition->InstrumentGroupId);
  return group != nullptr && group->InvertedPrices;
}

void TTradingService::SyncBook() const {
  // The book is a cache of live order ids by security, and it counts as current while the order
  // list has the size and update time noted when it was last made. No list at all counts as size 0
  // and time 0.
  const TStoredList* orders = changes_.Store().Find(Key<TOrder>());
  const size_t size = orders != nullptr ? orders->Elems.size() : 0;
  const TDateTime time = orders != nullptr ? orders->LastUpdateTime : 0;
  if (size == bookSize_ && time == bookTime_) return;
  // Both maps are rebuilt together. bookSecurity_ is the reverse of book_: it lets NoteOrder find
  // where an order was filed without searching each security.
  book_.clear();
  bookSecurity_.clear();
  if (orders != nullptr) {
    for (const auto& [key, elem] : orders->Elems) {
      const auto& order = static_cast<const TOrder&>(*elem.Record);
      if (!order.IsLive) continue;
      book_[order.SecurityId].insert(key);
      bookSecurity_[key] = order.SecurityId;
    }
  }
  bookSize_ = size;
  bookTime_ = time;
}

void TTradingService::NoteOrder(const TOrder& order, bool removed) {
  // A book that was stale before this change is made afresh at its next use.
  const bool wasCurrent = [&] {
    // The hook runs when the store already holds the change, so the size seen here is the one
    // after it and the size before has to be worked out.
    const TStoredList* orders = changes_.Store().Find(Key<TOrder>());
    const size_t size = orders != nullptr ? orders->Elems.size() : 0;
    // With a book made at size 5, a changed order still shows 5, an added one shows 6 and passes
    // as 5 + 1, and a removed one shows 4, which is put back to 5. Another size means that changes
    // were missed.
    const size_t before = removed ? size + 1 : size;
    // Never made yet, or the list's size is not the book's before this change (an add grows
    // it by one).
    return bookTime_ >= 0 && (before == bookSize_ || (!removed && before == bookSize_ + 1));
  }();
  if (!wasCurrent) {
    // A time of -1 matches no list time, so the next SyncBook rebuilds. Until then further calls
    // stop here too, as the test above wants a time of at least 0.
    bookTime_ = -1;
    return;
  }
  const uint32_t id = order.OrderId;
  // The old entry goes first, under the security it was filed with. That covers an order that is
  // no longer live as well as one whose SecurityId has changed.
  if (const auto held = bookSecurity_.find(id); held != bookSecurity_.end()) {
    book_[held->second].erase(id);
    bookSecurity_.erase(held);
  }
  if (!removed && order.IsLive) {
    book_[order.SecurityId].insert(id);
    bookSecurity_[id] = order.SecurityId;
  }
  const TStoredList* orders = changes_.Store().Find(Key<TOrder>());
  // Noting the new size and time makes the next SyncBook see a current book. Without this each
  // change to an order would cost a full rebuild.
  bookSize_ = orders != nullptr ? orders->Elems.size() : 0;
  bookTime_ = orders != nullptr ? orders->LastUpdateTime : 0;
}

std::vector<const TOrder*> TTradingService::LiveOrders(uint32_t securityId) const {
  // The sync must come before the lookup, or the ids could be those of an older order list.
  SyncBook();
  std::vector<const TOrder*> live;
  const auto ids = book_.find(securityId);
  if (ids == book_.end()) return live;
  for (const uint32_t id : ids->second) {
    const TOrder* order = Find<TOrder>(id);
    // Each id is checked again against the record itself, so a stale entry in the book cannot
    // bring back an order that has ended or moved. The pointers refer to stored records and are
    // meant for use before orders are changed again.
    if (order != nullptr && order->IsLive && order->SecurityId == securityId) live.push_back(order);
  }
  return live;
}

const TOrder* TTradingService::BestOrder(uint32_t securityId, bool isBid,
                                         const uint32_t* exceptAccount) const {
  // A null exceptAccount takes in the orders of all accounts. A counter order passes its own
  // account, so that it does not trade with itself.
  const bool inverted = IsInverted(securityId);
  const TOrder* best = nullptr;
  double bestPrice = 0;
  // Ascending OrderId: among equal prices the earlier order stays best.
  for (const TOrder* order : LiveOrders(securityId)) {
    if (order->IsBid != isBid) continue;
    if (exceptAccount != nullptr && order->OnBehalfOfAccountId == *exceptAccount) continue;
    // An order whose price cannot be read is passed over. Reading it as 0 instead could make it
    // the best offer.
    const std::optional<double> price = TryStrToFloat(order->OrderPrice);
    if (!price) continue;
    // The comparison is strict, which is what gives the earlier order priority: with bids of 99.5
    // from orders 7 and 9, order 7 is kept when 9 is compared.
    if (best == nullptr || Better(isBid, inverted, *price, bestPrice)) {
      best = order;
      bestPrice = *price;
    }
  }
  return best;
}

void TTradingService::FillBestSides(TSecurityMarketView& view) const {
  for (const bool isBid : {true, false}) {
    const TViewSide side = SideOf(view, isBid);
    const TOrder* best = BestOrder(view.SecurityId, isBid, nullptr);
    // A side with no order is emptied field by field, because the view is usually a copy that
    // still shows the order last standing there.
    if (best == nullptr) {
      side.Price.clear();
      side.Yield.clear();
      side.Size.clear();
      side.SizeNumber = 0;
      side.Account.clear();
      side.AccountId = 0;
      continue;
    }
    side.Price = best->OrderPrice;
    side.Yield = best->OrderYield;
    side.Size = best->OrderCurrentAmount;
    // The number is the amount rounded to a whole, halves away from zero, while the text keeps its
    // decimals: "2.5" gives 3 and "0.4" gives 0.
    side.SizeNumber = std::llround(Amount(best->OrderCurrentAmount));
    side.AccountId = best->OnBehalfOfAccountId;
    const auto* account = Find<TTradingAccount>(best->OnBehalfOfAccountId);
    // The id is kept even if the account is not found; only the name is left empty.
    side.Account = account != nullptr ? account->ShortName : std::string();
  }
}

void TTradingService::RefreshMarketView(uint32_t securityId, TDateTime now,
                                        const std::function<void(TSecurityMarketView&)>& change) {
  // The best sides come from the book, so callers must have stored their order changes first. A
  // security without a view gets a new one here.
  const TSecurityMarketView* held = Find<TSecurityMarketView>(securityId);
  std::unique_ptr<TSecurityMarketView> view =
      held != nullptr ? Copy(*held) : std::make_unique<TSecurityMarketView>();
  view->SecurityId = securityId;
  if (const auto* definition = Find<TSecurityDefinition>(securityId)) {
    view->BoardLabel = definition->BoardLabel;
  }
  FillBestSides(*view);
  view->RecentActivity = true;
  view->LastActivityTime = now;
  // The caller's change runs last, on a view already filled, so what it sets is not overwritten by
  // the steps above.
  if (change) change(*view);
  changes_.Put(Key<TSecurityMarketView>(), std::move(view), 0);
}

void TTradingService::RefreshMarketViews() {
  const TStoredList* views = changes_.Store().Find(Key<TSecurityMarketView>());
  if (views == nullptr) return;
  // Changed views are gathered first and stored after the loop, because a Put during the walk
  // would alter the list being iterated.
  std::vector<std::unique_ptr<TSecurityMarketView>> changed;
  for (const auto& [key, elem] : views->Elems) {
    const auto& held = static_cast<const TSecurityMarketView&>(*elem.Record);
    std::unique_ptr<TSecurityMarketView> view = Copy(held);
    FillBestSides(*view);
    // These are the twelve fields that FillBestSides writes. A field added there has to be added
    // here as well, or a difference in it alone would not be stored.
    const auto sides = [](const TSecurityMarketView& v) {
      return std::tie(v.BidPriceStr, v.BidYieldStr, v.BidSizeStr, v.BidSize, v.BidAcct, v.BidAcctID,
                      v.OfrPriceStr, v.OfrYieldStr, v.OfrSizeStr, v.OfrSize, v.OfrAcct,
                      v.OfrAcctID);
    };
    // Views that already agree with the book are dropped, so no new version is made for them. The
    // activity fields are left as they were, since nothing was traded or entered.
    if (sides(*view) != sides(held)) changed.push_back(std::move(view));
  }
  for (auto& view : changed) {
    Log("market view of security " + std::to_string(view->SecurityId) + " set to the book");
    changes_.Put(Key<TSecurityMarketView>(), std::move(view), 0);
  }
}

void TTradingService::OpenMarket(const TSecurityDefinition& definition) {
  // An existing view is left alone, so prices and last trades already in it are not wiped when a
  // definition is added.
  if (Find<TSecurityMarketView>(definition.SecurityId) != nullptr) return;
  auto view = std::make_unique<TSecurityMarketView>();
  view->SecurityId = definition.SecurityId;
  view->BoardLabel = definition.BoardLabel;
  changes_.Add(Key<TSecurityMarketView>(), std::move(view), 0);
  Log("market opened for security " + std::to_string(definition.SecurityId) + " \"" +
      ClientText(definition.BoardLabel) + "\"");
}

uint32_t TTradingService::PutOrder(std::unique_ptr<TOrder> order, uint32_t userId) {
  // Changed orders come through here as well as new ones, so the history is given both. The id is
  // the one returned by Add, and the row is written from the stored record, which carries that id.
  const uint32_t orderId = changes_.Add(Key<TOrder>(), std::move(order), userId);
  if (history_ != nullptr) {
    try {
      history_->PutOrder(*Find<TOrder>(orderId));
    } catch (const Exception& e) {
      // The trade stands; only its history row is missing.
      Log("order " + std::to_string(orderId) + ": no history row: " + e.Message());
    }
  }
  return orderId;
}

void TTradingService::RecordVersion(const TSerializable& version) {
  if (history_ == nullptr) return;
  try {
    // The hook does not filter by list, so versions of each list arrive here. An Exception is
    // caught so that a failed write does not reach the change service, which is in the middle of
    // applying the change.
    history_->AppendVersion(version);
  } catch (const Exception& e) {
    // The change stands; only its history row is missing.
    Log(std::string(version.ClassName()) + " " + std::to_string(version.GetPrimaryKeyValue()) +
        ": no history row: " + e.Message());
  }
}

void TTradingService::AddEvent(std::unique_ptr<TTradeEvent> event, uint32_t userId) {
  // Passing user 0 marks an event that no user caused directly, as when Book completes a trade.
  changes_.Add(Key<TTradeEvent>(), std::move(event), userId);
}

// ---- New orders and activations ---------------------------------------------------------------

TTradingService::TVerdict TTradingService::Check(const TEntry& entry) const {
  // The tests run in a fixed order and the first that fails gives the reason. Nothing is written
  // here. An empty Refusal means accepted, and TargetOrderId is set only for a counter order that
  // found its match.
  TVerdict verdict;
  const auto refuse = [&verdict](std::string reason) {
    verdict.Refusal = std::move(reason);
    return verdict;
  };
  // A refusal that names the instrument: its label is the client's text.
  const auto refuseFor = [&verdict](const std::string& reason, const std::string& label) {
    // Two texts are kept: the client gets the label as it is, and the log gets it through
    // ClientText.
    verdict.Refusal = reason + label;
    verdict.Logged = reason + ClientText(label);
    return verdict;
  };
  // Only the value 1 means open, so a missing or unreadable state keeps the market closed.
  if (IntegerParameter(kMarketState) != 1) return refuse(kMarketNotOpen);
  const TUserInfo* user = Find<TUserInfo>(entry.Request.DLSUserId);
  if (user == nullptr || !user->CanExecuteTrades) return refuse(kNoRights);
  const TSecurityDefinition* definition = Find<TSecurityDefinition>(entry.SecurityId);
  // Enter and Trade use the definition without a null test and depend on this check having passed.
  if (definition == nullptr || definition->Inactive || definition->IsDeleted) {
    return refuse(kUnknownSecurity);
  }
  const std::optional<double> price = TryStrToFloat(entry.Price);
  if (!price) return refuse(kInvalidPrice);
  const std::optional<double> amount = TryStrToFloat(entry.Amount);
  // The amount must be above zero. Trade relies on that, as it takes the smaller of this amount
  // and the target's.
  if (!amount || *amount <= 0) return refuse(kInvalidAmount);
  const int64_t maxAmount = IntegerParameter(kMaxOrderAmount);
  // A maximum of 0 or less sets no limit. The limit itself is still accepted: with 100, an order
  // for 100 passes and one for 100.5 is refused.
  if (maxAmount > 0 && *amount > static_cast<double>(maxAmount)) {
    return refuse("Orders above " + std::to_string(maxAmount) + " are not accepted");
  }
  // Unless the parameter allows it, an account may have one live order on each side of a security.
  // Counter orders are exempt, as they leave nothing standing.
  if (!entry.IsCounter && !BooleanParameter(kAllowLocked)) {
    for (const TOrder* order : LiveOrders(entry.SecurityId)) {
      if (order->IsBid == entry.IsBid && order->OnBehalfOfAccountId == entry.AccountId) {
        return refuseFor(std::string(entry.IsBid ? "A Bid " : "An Offer ") + "already exists for ",
                         definition->BoardLabel);
      }
    }
  }
  const bool inverted = IsInverted(entry.SecurityId);
  if (!entry.IsCounter) {
    // A resting order may meet the opposite best price (a locked market), not cross it.
    const TOrder* opposite = BestOrder(entry.SecurityId, !entry.IsBid, nullptr);
    // With a best offer of 101, a bid at 101 is accepted and one at 101.5 is refused. The
    // account's own opposite orders count too, since no account is excepted in the search.
    if (opposite != nullptr &&
        Better(entry.IsBid, inverted, *price, Amount(opposite->OrderPrice))) {
      return refuse(kInvertedPrice);
    }
    return verdict;
  }
  // A hit or a lift trades with the best opposite order of another account, at that order's
  // price, when the counter order's price reaches it.
  const TOrder* target = BestOrder(entry.SecurityId, !entry.IsBid, &entry.AccountId);
  // The arguments are turned round on purpose: the test asks whether the target's price lies
  // beyond the one the counter order names. A lift at 100.5 does not reach an offer of 101 and is
  // refused; at 101 or 102 it trades.
  if (target == nullptr || Better(entry.IsBid, inverted, Amount(target->OrderPrice), *price)) {
    return refuseFor(entry.IsBid ? "No Offer to lift for " : "No Bid to hit for ",
                     definition->BoardLabel);
  }
  // The id, not the pointer, is handed on, and Enter takes any value but 0 as the order to trade
  // with.
  verdict.TargetOrderId = target->OrderId;
  return verdict;
}

void TTradingService::NewOrder(const TAppServerActionMsgWrapper& request,
                               const TBMsgNewOrder& msg) {
  // The values are given by position and must follow TEntry's member order. Neighbours of like
  // type, such as the flags, the user ids and the price texts, could be swapped without a compile
  // error.
  const TEntry entry{
      TEntry::TKind::NewOrder, request,        msg.SecurityId,          msg.IsBid,
      msg.WorkMissedAmount,    msg.IsCounter,  msg.OnBehalfOfAccountId, msg.TraderDLSUserId,
      msg.BrokerDLSUserId,     msg.OrderPrice, msg.OrderYield,          msg.OrderAmount};
  const TVerdict verdict = Check(entry);
  TBMsgNewOrderAck ack;
  // Success is derived from the empty reason, so a new refusal in Check must always carry a text.
  ack.Success = verdict.Refusal.empty();
  ack.TransactionNumber = msg.TransactionNumber;
  ack.FailureReason = verdict.Refusal;
  // The answer goes first: the order and the market follow as list changes. A request of the
  // server's own makers comes from no session and has nobody to answer.
  if (request.OriginalClientSessionId != 0) {
    actions_.SendAction(request.DomainId, request.OriginalClientSessionId, ack);
  }
  if (!ack.Success) {
    const std::string session = std::to_string(request.OriginalClientSessionId);
    LogRefusal(request,
               "new order " + std::to_string(msg.TransactionNumber) + " of session " + session +
                   " refused: " + verdict.LogText(),
               "new order of session " + session + " refused: " + verdict.LogText());
    return;
  }
  Enter(entry, verdict);
}

void TTradingService::ActivateOrder(const TAppServerActionMsgWrapper& request,
                                    const TBMsgActivateOrder& msg) {
  // IsCounter is fixed to false: an activated order joins the book and is never matched, so it is
  // held to the crossing test for standing orders.
  const TEntry entry{
      TEntry::TKind::Activation, request,        msg.SecurityId,          msg.IsBid,
      msg.WorkMissedAmount,      false,          msg.OnBehalfOfAccountId, msg.TraderDLSUserId,
      msg.BrokerDLSUserId,       msg.OrderPrice, msg.OrderYield,          msg.OrderAmount};
  const TVerdict verdict = Check(entry);
  // An activation has no answer: a refusal is logged, and the client sees no order.
  if (!verdict.Refusal.empty()) {
    const std::string session = std::to_string(request.OriginalClientSessionId);
    LogRefusal(request,
               "activation " + std::to_string(msg.TransactionNumber) + " of session " + session +
                   " refused: " + verdict.LogText(),
               "activation of session " + session + " refused: " + verdict.LogText());
    return;
  }
  Enter(entry, verdict);
}

void TTradingService::Enter(const TEntry& entry, const TVerdict& verdict) {
  // One clock reading serves the order, its event, the view and the highlight, so their times
  // agree. The verdict must come from Check on this same entry with no change to the store in
  // between.
  const TDateTime now = options_.Clock();
  const uint32_t userId = entry.Request.DLSUserId;
  auto order = std::make_unique<TOrder>();
  order->SecurityId = entry.SecurityId;
  order->IsBid = entry.IsBid;
  order->WorkMissedAmount = entry.WorkMissedAmount;
  order->IsLive = true;
  order->OrderPrice = entry.Price;
  order->OrderYield = entry.Yield;
  order->OrderInitialAmount = entry.Amount;
  // The full amount starts as current and nothing as completed; Trade then moves what is done from
  // one to the other.
  order->OrderCurrentAmount = entry.Amount;
  order->OrderCompletedAmount = "0";
  order->SubmitTime = now;
  order->OnBehalfOfAccountId = entry.AccountId;
  order->OriginatingSessionId = entry.Request.OriginalClientSessionId;
  order->OperatorDLSUserId = userId;
  order->TraderDLSUserId = entry.TraderId;
  order->BrokerDLSUserId = entry.BrokerId;
  // A counter order is not stored here. Trade first works out what was filled and stores the order
  // in its finished state.
  if (verdict.TargetOrderId != 0) {
    Trade(*order, verdict.TargetOrderId, Amount(entry.Amount), now);
    return;
  }
  // The trader whose best order this one betters.
  const TOrder* previous = BestOrder(entry.SecurityId, entry.IsBid, nullptr);
  // This has to be settled before the order is stored, since afterwards the search could return
  // the new order itself. With a best bid of 99, a bid of 99.5 names that bid's trader; an equal
  // bid of 99, or a first bid, gives 0.
  const uint32_t bettered =
      previous != nullptr && Better(entry.IsBid, IsInverted(entry.SecurityId), Amount(entry.Price),
                                    Amount(previous->OrderPrice))
          ? previous->TraderDLSUserId
          : 0;
  // Storing the order runs the version hook that files it in the book. The search for the best
  // order and the view refresh below depend on that.
  const uint32_t orderId = PutOrder(std::move(order), userId);
  const TSecurityDefinition* definition = Find<TSecurityDefinition>(entry.SecurityId);
  const bool activation = entry.Kind == TEntry::TKind::Activation;
  auto event = std::make_unique<TTradeEvent>();
  event->EventTime = now;
  event->BidOffer = true;
  event->IsNew = !activation;
  event->IsActivated = activation;
  event->OrderId = orderId;
  event->SecurityId = entry.SecurityId;
  event->IsBid = entry.IsBid;
  event->Price = entry.Price;
  event->Yield = entry.Yield;
  event->Amount = entry.Amount;
  event->TraderDLSUserId = entry.TraderId;
  event->BrokerDLSUserId = entry.BrokerId;
  event->BetteredTraderDLSUserId = bettered;
  event->OperatorDLSUserId = userId;
  const std::string what = std::string(SideText(entry.IsBid)) + " " + definition->BoardLabel + " " +
                           entry.Amount + " @ " + entry.Price;
  event->Description = (activation ? "Activated " : "New ") + what;
  AddEvent(std::move(event), userId);
  // A new best price is highlighted for the "Highlight Time".
  const TOrder* best = BestOrder(entry.SecurityId, entry.IsBid, nullptr);
  const int64_t highlightSeconds = IntegerParameter(kHighlightTime);
  // Comparing ids means the order must itself be the best. One that only equals an earlier price
  // is not highlighted, whereas the first order on a side is, although it betters nobody.
  const bool highlight = highlightSeconds > 0 && best != nullptr && best->OrderId == orderId;
  const TDateTime highlightEnd = now + static_cast<double>(highlightSeconds) * kDaysPerSecond;
  RefreshMarketView(entry.SecurityId, now, [&](TSecurityMarketView& view) {
    if (!highlight) return;
    if (entry.IsBid) {
      view.IsBidPriceHighlighted = true;
      view.BidHighlightUntilTime = highlightEnd;
    } else {
      view.IsOfrPriceHighlighted = true;
      view.OfrHighlightUntilTime = highlightEnd;
    }
  });
  if (highlight) {
    // One end time serves both sides of a security, and the later one wins. If the bid's highlight
    // ends at 10:00:30 and the offer's at 10:00:40, ScanFlashes clears both at 10:00:40. A new
    // entry starts at 0, so max takes the new end.
    TDateTime& end = highlightEnds_[entry.SecurityId];
    end = std::max(end, highlightEnd);
  }
  Log("order " + std::to_string(orderId) + (activation ? " activated: " : " entered: ") +
      SideText(entry.IsBid) + " " + ClientText(definition->BoardLabel) + " " +
      ClientText(entry.Amount) + " @ " + ClientText(entry.Price) + " for account " +
      std::to_string(entry.AccountId));
}

void TTradingService::Trade(const TOrder& counter, uint32_t targetOrderId, double amount,
                            TDateTime now) {
  // The counter order is not yet in the store, while the target is and must still be live. The
  // steps build on each other's ids: orders first, then the deal that names both, then the event
  // and the flash that belong to the deal.
  const uint32_t userId = counter.OperatorDLSUserId;
  std::unique_ptr<TOrder> target = Copy(*Find<TOrder>(targetOrderId));
  const double available = Amount(target->OrderCurrentAmount);
  // A lift of 10 against an offer of 4 trades 4: the offer ends with 0 left and the lift is marked
  // cancelled for its unfilled part. A lift of 4 against 10 leaves the offer live with 6 current
  // and 4 completed.
  const double traded = std::min(amount, available);
  target->OrderCurrentAmount = AmountText(available - traded);
  target->OrderCompletedAmount = AmountText(Amount(target->OrderCompletedAmount) + traded);
  target->IsLive = available - traded > 0;
  // A hit or a lift takes what the target offers and leaves nothing standing.
  std::unique_ptr<TOrder> aggressor = Copy(counter);
  aggressor->IsLive = false;
  aggressor->WasCanceled = traded < amount;
  aggressor->OrderCurrentAmount = "0";
  aggressor->OrderCompletedAmount = AmountText(traded);
  // The store is given a copy, so the local order stays usable below. It needs the new id here
  // because the deal and the log name it.
  aggressor->OrderId = PutOrder(Copy(*aggressor), userId);
  PutOrder(Copy(*target), userId);

  // Both are references into the local orders, so neither order may be moved away before the end
  // of this method.
  const TOrder& buy = counter.IsBid ? *aggressor : *target;
  const TOrder& sell = counter.IsBid ? *target : *aggressor;
  auto deal = std::make_unique<TMatchedDealRecord>();
  // The maker is whoever was standing in the book: if the target is an offer, the seller made the
  // price.
  deal->IsSellerMaker = target->IsBid == false;
  deal->DealTime = now;
  deal->SecurityId = counter.SecurityId;
  // The trade is done at the standing order's price, even if the counter order named a more
  // generous one.
  deal->Rate = target->OrderPrice;
  deal->Amount = AmountText(traded);
  // A negative parameter is raised to 0 first; cast directly to an unsigned type it would become a
  // very large id.
  deal->DealTypeID =
      static_cast<uint32_t>(std::max<int64_t>(0, IntegerParameter(kDefaultDealType)));
  deal->AmountCcyID =
      static_cast<uint32_t>(std::max<int64_t>(0, IntegerParameter(kDefaultCurrency)));
  deal->BuyerOrderId = buy.OrderId;
  deal->BuyerUserId = buy.TraderDLSUserId;
  deal->BuyerAccountId = buy.OnBehalfOfAccountId;
  deal->BuyerBrokerUserId = buy.BrokerDLSUserId;
  deal->SellerOrderId = sell.OrderId;
  deal->SellerUserId = sell.TraderDLSUserId;
  deal->SellerAccountId = sell.OnBehalfOfAccountId;
  deal->SellerBrokerUserId = sell.BrokerDLSUserId;
  // The terms are worked out from the deal's security, time, amount and currency, so those must be
  // set by now. Doing it before Add stores the deal complete in its first version.
  SetDealTerms(*deal);
  const uint32_t dealId = changes_.Add(Key<TMatchedDealRecord>(), std::move(deal), userId);
  // The confirmation is keyed by the deal's id, which exists only after Add.
  AddConfirmationTerms(*Find<TMatchedDealRecord>(dealId));

  const TSecurityDefinition* definition = Find<TSecurityDefinition>(counter.SecurityId);
  const std::string what =
      definition->BoardLabel + " " + AmountText(traded) + " @ " + target->OrderPrice;
  auto event = std::make_unique<TTradeEvent>();
  event->EventTime = now;
  event->BuySell = true;
  event->IsNew = true;
  event->SecurityId = counter.SecurityId;
  event->DealRecordId = dealId;
  // Done on a bid when the bid was the order standing.
  event->IsBid = target->IsBid;
  event->Price = target->OrderPrice;
  event->Yield = target->OrderYield;
  event->Amount = AmountText(traded);
  event->TraderDLSUserId = counter.TraderDLSUserId;
  event->BrokerDLSUserId = counter.BrokerDLSUserId;
  event->BuyerTraderDLSUserId = buy.TraderDLSUserId;
  event->SellerTraderDLSUserId = sell.TraderDLSUserId;
  event->OperatorDLSUserId = userId;
  event->Description = "Start Trade " + what;
  AddEvent(std::move(event), userId);
  RefreshMarketView(counter.SecurityId, now, [&](TSecurityMarketView& view) {
    view.LastTradeDate = now;
    view.LastTradePrice = target->OrderPrice;
    view.LastTradeYield = target->OrderYield;
    // A target that was only partly taken is still standing and is shown as a side of the view, so
    // it becomes the last bid or offer only when used up. The flash is not stored yet at this
    // point, which is why the flashing flag is set by hand below.
    if (!target->IsLive) SetLast(view, *target, now);
    // The side traded on flashes while the trade's flash is open.
    (target->IsBid ? view.IsBidFlashing : view.IsOfrFlashing) = true;
  });

  const int64_t upsizeSeconds = IntegerParameter(kUpsizeTime);
  auto flash = std::make_unique<TFlash>();
  flash->IsActive = true;
  flash->SecurityId = counter.SecurityId;
  flash->BuyOperatorDLSUserId = buy.OperatorDLSUserId;
  flash->SellOperatorDLSUserId = sell.OperatorDLSUserId;
  flash->BuyTraderId = buy.TraderDLSUserId;
  flash->SellTraderId = sell.TraderDLSUserId;
  flash->Price = target->OrderPrice;
  flash->Yield = target->OrderYield;
  flash->Amount = AmountText(traded);
  flash->StartFlash = now;
  // True for a lift, which trades on the offer, and false for a hit on the bid. ShowOpenFlashes
  // and Book derive the side from this flag.
  flash->IsBuy = counter.IsBid;
  // Without an upsize time the flash offers no upsize and is booked at once.
  if (upsizeSeconds > 0) {
    // The two side flags mean that an answer is awaited. With no upsize time they stay clear and
    // no expiry is set, so the scan does not pick the flash up.
    flash->FlashExpireTime = now + static_cast<double>(upsizeSeconds) * kDaysPerSecond;
    flash->BuyActive = true;
    flash->SellActive = true;
  }
  const uint32_t flashId = changes_.Add(Key<TFlash>(), std::move(flash), userId);
  // This link must be in place before Book runs, as it is the only way Book finds the deal.
  flashDeals_[flashId] = dealId;
  Log("order " + std::to_string(aggressor->OrderId) + " traded with order " +
      std::to_string(targetOrderId) + ": deal " + std::to_string(dealId) + ", " +
      ClientText(definition->BoardLabel) + " " + AmountText(traded) + " @ " +
      ClientText(target->OrderPrice) + ", flash " + std::to_string(flashId));
  // With no answers in the flash, both totals in Book equal the traded amount, so the deal is
  // completed without growing.
  if (upsizeSeconds <= 0) Book(Copy(*Find<TFlash>(flashId)), now);
}

// ---- Cancels ---------------------------------------------------------------------------------

void TTradingService::CancelOrder(const TAppServerActionMsgWrapper& request,
                                  const TBMsgCancelOrder& msg) {
  const TOrder* held = Find<TOrder>(msg.OrderId);
  const auto refuse = [&](const std::string& reason) {
    const std::string session = std::to_string(request.OriginalClientSessionId);
    // The client marked the order not live when it asked; the order as it stands, sent again,
    // overwrites the mark.
    const std::string again = held != nullptr ? "; the order is sent again" : "";
    // Only the first text names the order; the kind leaves its number out so that repeated
    // refusals count as alike.
    LogRefusal(request,
               "cancel of order " + std::to_string(msg.OrderId) + " from session " + session +
                   " refused: " + reason + again,
               "cancel from session " + session + " refused: " + reason + again);
    if (held != nullptr) changes_.Put(Key<TOrder>(), Copy(*held), 0);
  };
  if (held == nullptr) return refuse("no such order");
  if (!held->IsLive) return refuse("the order is not live");
  const uint32_t sender = request.DLSUserId;
  // The right to execute trades is asked of brokers and traders alike. The tests for who the order
  // belongs to only count on top of it.
  const TUserInfo* user = Find<TUserInfo>(sender);
  // Brokers withdraw any order; a trader his own, those entered for him and his account's.
  const bool entitled =
      user != nullptr && user->CanExecuteTrades &&
      (user->IsBroker || held->OperatorDLSUserId == sender || held->TraderDLSUserId == sender ||
       held->BrokerDLSUserId == sender || user->DefaultAccountId == held->OnBehalfOfAccountId);
  if (!entitled) return refuse("user " + std::to_string(sender) + " may not cancel it");
  const TDateTime now = options_.Clock();
  // The copy keeps OrderCurrentAmount as it was, so the event and the cancelled order both show
  // how much was withdrawn.
  std::unique_ptr<TOrder> order = Copy(*held);
  order->IsLive = false;
  order->WasCanceled = true;
  order->CancelTime = now;
  const TSecurityDefinition* definition = Find<TSecurityDefinition>(order->SecurityId);
  auto event = std::make_unique<TTradeEvent>();
  event->EventTime = now;
  event->BidOffer = true;
  event->IsCancel = true;
  event->OrderId = order->OrderId;
  event->SecurityId = order->SecurityId;
  event->IsBid = order->IsBid;
  event->Price = order->OrderPrice;
  event->Yield = order->OrderYield;
  event->Amount = order->OrderCurrentAmount;
  event->TraderDLSUserId = order->TraderDLSUserId;
  event->BrokerDLSUserId = order->BrokerDLSUserId;
  event->OperatorDLSUserId = sender;
  event->Description = std::string("Cancel ") + SideText(order->IsBid) + " " +
                       (definition != nullptr ? definition->BoardLabel : std::string()) + " " +
                       order->OrderCurrentAmount + " @ " + order->OrderPrice;
  // The order itself is moved into PutOrder, and this copy serves the view and the log afterwards.
  const std::unique_ptr<TOrder> ended = Copy(*order);
  // The order has to be stored as not live before the view is refreshed, or it could still be
  // shown as the best of its side.
  PutOrder(std::move(order), sender);
  AddEvent(std::move(event), sender);
  RefreshMarketView(ended->SecurityId, now,
                    [&](TSecurityMarketView& view) { SetLast(view, *ended, now); });
  Log("order " + std::to_string(ended->OrderId) + " cancelled");
}

// ---- Flashes ---------------------------------------------------------------------------------

void TTradingService::UpdateFlash(const TAppServerActionMsgWrapper& request,
                                  const TBMsgUpdateFlash& msg) {
  const char* side = msg.IsBuy ? "buy" : "sell";
  const auto ignore = [&](const std::string& reason) {
    const std::string session = std::to_string(request.OriginalClientSessionId);
    LogRefusal(request,
               "flash " + std::to_string(msg.FlashID) + ": " + side + " answer of session " +
                   session + " ignored: " + reason,
               "flash answer of session " + session + " ignored: " + reason);
  };
  // Each side may answer once. An ignored answer changes nothing, so that side can still answer
  // until the flash expires.
  const TFlash* held = Find<TFlash>(msg.FlashID);
  if (held == nullptr) return ignore("no such flash");
  if (!held->IsActive || !(msg.IsBuy ? held->BuyActive : held->SellActive)) {
    return ignore("that side has answered");
  }
  const uint32_t sender = request.DLSUserId;
  const TUserInfo* user = Find<TUserInfo>(sender);
  // Both the user who entered the side's order and the trader it was entered for may answer. A
  // broker may answer for either side.
  const bool ownSide = msg.IsBuy
                           ? held->BuyOperatorDLSUserId == sender || held->BuyTraderId == sender
                           : held->SellOperatorDLSUserId == sender || held->SellTraderId == sender;
  if (!ownSide && (user == nullptr || !user->IsBroker)) {
    return ignore("user " + std::to_string(sender) + " does not trade that side");
  }
  // An empty amount declines. Otherwise it is the new total, not an addition: after a trade of 5,
  // "8" asks for 8 in all, and "5" is ignored because it is not above what is done.
  if (!msg.MoreAmount.empty()) {
    const std::optional<double> more = TryStrToFloat(msg.MoreAmount);
    if (!more || *more <= Amount(held->Amount)) {
      return ignore("\"" + ClientText(msg.MoreAmount) + "\" is not above the traded amount");
    }
  }
  std::unique_ptr<TFlash> flash = Copy(*held);
  (msg.IsBuy ? flash->BuyActive : flash->SellActive) = false;
  (msg.IsBuy ? flash->NewBuyAmount : flash->NewSellAmount) = msg.MoreAmount;
  Log("flash " + std::to_string(msg.FlashID) + ": " + side + " side answered " +
      (msg.MoreAmount.empty() ? std::string("no") : ClientText(msg.MoreAmount)));
  // The first answer is only stored. The second clears the last flag and falls through to Book,
  // which stores the flash itself.
  if (flash->BuyActive || flash->SellActive) {
    changes_.Put(Key<TFlash>(), std::move(flash), sender);
    return;
  }
  Book(std::move(flash), options_.Clock());
}

void TTradingService::Book(std::unique_ptr<TFlash> flash, TDateTime now) {
  // Reached when both sides have answered, when the time has run out, or at once when there is no
  // upsize. Whatever the way, the flash is closed so that no further answer is taken.
  flash->IsActive = false;
  flash->BuyActive = false;
  flash->SellActive = false;
  const uint32_t flashId = flash->FlashID;
  const double amount = Amount(flash->Amount);
  // Each side trades the larger of the amount done and the total it answered; the deal grows
  // to the smaller of the two.
  const auto total = [amount](const std::string& answer) {
    // After a trade of 5, answers of "8" and "7" give totals of 8 and 7, and the deal grows to 7.
    // If one side declines, its total is 5 and the deal stays at 5, whatever the other asked for.
    return std::max(amount, TryStrToFloat(answer).value_or(0));
  };
  const double done = std::min(total(flash->NewBuyAmount), total(flash->NewSellAmount));
  const std::unique_ptr<TFlash> booked = Copy(*flash);
  // The closed flash has to be in the store before ShowOpenFlashes runs, since that method reads
  // the stored flashes and would still count this one as open.
  changes_.Put(Key<TFlash>(), std::move(flash), 0);
  ShowOpenFlashes(booked->SecurityId);
  // The closed flash stays listed for the delay and is then removed by ScanFlashes. The delay
  // counts milliseconds: 5,000 of them are about 0.0000579 of a day.
  flashDeletions_[flashId] =
      now + static_cast<double>(options_.FlashDeleteDelay.count()) * kDaysPerMillisecond;

  const auto dealEntry = flashDeals_.find(flashId);
  const TMatchedDealRecord* held =
      dealEntry != flashDeals_.end() ? Find<TMatchedDealRecord>(dealEntry->second) : nullptr;
  // The link is missing for a flash that this object did not open, and the deal may have been
  // removed meanwhile. The flash is closed all the same, but no completion event is written.
  if (held == nullptr) {
    Log("flash " + std::to_string(flashId) + " booked: no deal to book it into");
    return;
  }
  const uint32_t dealId = held->DealRecordId;
  // The deal is rewritten only when it has grown. The two orders keep the amounts of the first
  // trade.
  if (done > amount) {
    std::unique_ptr<TMatchedDealRecord> deal = Copy(*held);
    deal->Amount = AmountText(done);
    // The confirmation amount and the brokerage follow from the amount and must be worked out
    // again; dates already set are kept.
    SetDealTerms(*deal);
    changes_.Put(Key<TMatchedDealRecord>(), std::move(deal), 0);
  }
  // Looked up again because the Put above may have stored a new version; the event must show the
  // amount as it now stands.
  const TMatchedDealRecord& deal = *Find<TMatchedDealRecord>(dealId);
  const TSecurityDefinition* definition = Find<TSecurityDefinition>(booked->SecurityId);
  auto event = std::make_unique<TTradeEvent>();
  event->EventTime = now;
  event->BuySell = true;
  event->IsUpdate = true;
  event->SecurityId = booked->SecurityId;
  event->DealRecordId = dealId;
  event->IsBid = !booked->IsBuy;
  event->Price = booked->Price;
  event->Yield = booked->Yield;
  event->Amount = deal.Amount;
  event->BuyerTraderDLSUserId = deal.BuyerUserId;
  event->SellerTraderDLSUserId = deal.SellerUserId;
  event->Description = "Complete Trade " +
                       (definition != nullptr ? definition->BoardLabel : std::string()) + " " +
                       deal.Amount + " @ " + booked->Price;
  AddEvent(std::move(event), 0);
  Log("flash " + std::to_string(flashId) + " booked: deal " + std::to_string(dealId) + " for " +
      ClientText(deal.Amount));
}

void TTradingService::ShowOpenFlashes(uint32_t securityId) {
  // The flags are worked out from the whole list and not simply cleared, because another flash of
  // the same security may still be open on that side.
  bool bid = false;
  bool offer = false;
  if (const TStoredList* flashes = changes_.Store().Find(Key<TFlash>())) {
    for (const auto& [key, elem] : flashes->Elems) {
      const auto& flash = static_cast<const TFlash&>(*elem.Record);
      if (!flash.IsActive || flash.SecurityId != securityId) continue;
      // A lift trades on the offer, a hit on the bid.
      (flash.IsBuy ? offer : bid) = true;
    }
  }
  const TSecurityMarketView* held = Find<TSecurityMarketView>(securityId);
  // If the flags already agree, no new version of the view is made.
  if (held == nullptr || (held->IsBidFlashing == bid && held->IsOfrFlashing == offer)) return;
  std::unique_ptr<TSecurityMarketView> view = Copy(*held);
  view->IsBidFlashing = bid;
  view->IsOfrFlashing = offer;
  changes_.Put(Key<TSecurityMarketView>(), std::move(view), 0);
}

void TTradingService::SetDealTerms(TMatchedDealRecord& deal) const {
  const TSecurityDefinition* definition = Find<TSecurityDefinition>(deal.SecurityId);
  const TCurrencies* currency = Find<TCurrencies>(deal.AmountCcyID);
  // Runs once when the deal is made and again when it grows, so each step must give the same
  // result when repeated with the same amount.
  const double millions = Amount(deal.Amount);
  // A date of 0 means not set. The start is the day after the deal: a deal time of 45000.6 is cut
  // to 45000 and gives 45001. An unknown security leaves the end date unset.
  if (deal.StartDate == 0) deal.StartDate = std::floor(deal.DealTime) + 1;
  if (deal.EndDate == 0 && definition != nullptr)
    deal.EndDate = DealEndDate(*definition, deal.DealTime);
  deal.ConfirmAmount = ConfirmAmountText(millions, currency);
  const std::string bp = FormatFloat("0.########", kDealBrokerageBP);
  const std::string brokerage = FormatFloat("0.00", BrokerageAmount(kDealBrokerageBP, millions));
  const std::string text = BrokerageText(kDealBrokerageBP, millions, currency);
  // Buyer and seller get the same rate, amount and text, charged in the currency of the deal.
  deal.BuyerBrokerageBP = deal.SellerBrokerageBP = bp;
  deal.BuyerBrokerageAmt = deal.SellerBrokerageAmt = brokerage;
  deal.BuyerBrokerageCcyID = deal.SellerBrokerageCcyID = deal.AmountCcyID;
  deal.ConfirmBuyerBrokerage = deal.ConfirmSellerBrokerage = text;
}

void TTradingService::AddConfirmationTerms(const TMatchedDealRecord& deal) {
  // One confirmation per deal, under the deal's own id. One that exists already is kept, along
  // with whatever was entered in it.
  if (Find<TCDSConfirmation>(deal.DealRecordId) != nullptr) return;
  auto terms = std::make_unique<TCDSConfirmation>();
  terms->DealRecordId = deal.DealRecordId;
  terms->FirstPaymentDate = DealFirstPaymentDate(deal.DealTime);
  changes_.Add(Key<TCDSConfirmation>(), std::move(terms), 0);
}

void TTradingService::ScanFlashes() {
  const TDateTime now = options_.Clock();
  // Ids are collected before anything is booked, since Book writes to the list that this loop
  // walks.
  std::vector<uint32_t> expired;
  if (const TStoredList* flashes = changes_.Store().Find(Key<TFlash>())) {
    for (const auto& [key, elem] : flashes->Elems) {
      const auto& flash = static_cast<const TFlash&>(*elem.Record);
      // An expiry of 0 means none was set, and such a flash must not be taken as long expired.
      if (flash.IsActive && flash.FlashExpireTime > 0 && now >= flash.FlashExpireTime) {
        expired.push_back(key);
      }
    }
  }
  for (const uint32_t flashId : expired) {
    // An answer given by the other side is kept in the flash but cannot enlarge the deal, because
    // Book takes the smaller total and the silent side's is the traded amount.
    std::unique_ptr<TFlash> flash = Copy(*Find<TFlash>(flashId));
    // A side that has not answered declines.
    if (flash->BuyActive) flash->NewBuyAmount.clear();
    if (flash->SellActive) flash->NewSellAmount.clear();
    Log("flash " + std::to_string(flashId) + " expired");
    Book(std::move(flash), now);
  }
  for (auto it = highlightEnds_.begin(); it != highlightEnds_.end();) {
    // The loops here and below step forward by hand, as erase already returns the next entry.
    if (it->second > now) {
      ++it;
      continue;
    }
    if (const TSecurityMarketView* held = Find<TSecurityMarketView>(it->first)) {
      std::unique_ptr<TSecurityMarketView> view = Copy(*held);
      // Both sides are cleared together, as the entry holds the later of their end times. If the
      // view no longer exists, only the entry is dropped.
      view->IsBidPriceHighlighted = false;
      view->IsOfrPriceHighlighted = false;
      changes_.Put(Key<TSecurityMarketView>(), std::move(view), 0);
    }
    it = highlightEnds_.erase(it);
  }
  for (auto it = flashDeletions_.begin(); it != flashDeletions_.end();) {
    if (it->second > now) {
      ++it;
      continue;
    }
    // This pass comes after the expiries, so a flash booked in this same scan waits for its delay
    // first. The deal link is dropped only now, when the flash can no longer be booked.
    changes_.Remove(Key<TFlash>(), it->first, false);
    flashDeals_.erase(it->first);
    Log("flash " + std::to_string(it->first) + " deleted");
    it = flashDeletions_.erase(it);
  }
}

// ---- Check-outs ------------------------------------------------------------------------------

void TTradingService::CheckOut(const TAppServerActionMsgWrapper& request,
                               const TBMsgCheckOut& msg) {
  const uint32_t sender = request.DLSUserId;
  const auto refuse = [&](const std::string& reason) {
    LogRefusal(request,
               "check-out of deal " + std::to_string(msg.DealRecordId) + " by user " +
                   std::to_string(sender) + " refused: " + reason,
               "check-out by user " + std::to_string(sender) + " refused: " + reason);
  };
  const TMatchedDealRecord* held = Find<TMatchedDealRecord>(msg.DealRecordId);
  if (held == nullptr) return refuse("no such deal");
  const TUserInfo* user = Find<TUserInfo>(sender);
  if (user == nullptr) return refuse("no such user");
  // A broker acts for either broker group and either trader; a trader for his own side alone.
  const uint32_t sideTrader = msg.BuySide ? held->BuyerUserId : held->SellerUserId;
  // For a user who is not a broker, asking for a broker group is refused even on his own side.
  if (!user->IsBroker && (msg.Broker || sideTrader != sender)) {
    return refuse("the user does not act for that side");
  }
  std::unique_ptr<TMatchedDealRecord> deal = Copy(*held);
  // The group refers to fields of the copy, so the assignments below must be done before the deal
  // is moved into Put.
  const TCheckoutGroup group = GroupOf(*deal, msg.Broker, msg.BuySide);
  // A cancelled check-out and a rejection leave the flag clear; a rejection keeps its reason.
  group.CheckedOut = !msg.CancelCheckout;
  // A reason that comes with a plain check-out is dropped, and an earlier rejection's reason is
  // cleared by it. A cancel with no reason also empties the field.
  group.Reason = msg.CancelCheckout ? msg.Reason : std::string();
  // Time and user are stamped for a cancel or a rejection too, so they tell who last acted for the
  // group, not only who checked it out.
  group.Time = options_.Clock();
  group.UserId = sender;
  const std::string role = group.Role;
  changes_.Put(Key<TMatchedDealRecord>(), std::move(deal), sender);
  Log("deal " + std::to_string(msg.DealRecordId) + ": " +
      (msg.CancelCheckout ? (msg.Reason.empty() ? "check-out cancelled" : "rejected")
                          : "checked out") +
      " as " + role + " by user " + std::to_string(sender));
}
