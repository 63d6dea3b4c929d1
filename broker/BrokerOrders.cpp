// The order and flash requests of TBrokerAppClient: checks against the local lists, the request
// records, and their sending as application-server actions.

#include <cstdlib>
#include <optional>

#include "broker/BrokerAppClient.h"
#include "broker/FrnYieldCalcRecords.h"
#include "framework/text/FormatFloat.h"
#include "framework/text/NumberText.h"
#include "platform/MessageBox.h"

namespace {

constexpr const char* kMarketNotOpen = "The market is not open";
constexpr const char* kUnknownSecurity = "Unknown security";
constexpr const char* kInvertedPrice = "Invalid price - Inverted";
constexpr const char* kOrderCanceled = "Order is Canceled";

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

double ReadPrice(const std::string& text) {
  const std::optional<double> value = TryStrToFloat(text);
  if (!value) throw EConvertError("'" + text + "' is not a valid floating point value");
  return *value;
}

// The price the inverted check compares for the typed text: the text itself, or for a note quoted
// by margin (CalcPrice) the price of that margin, as the order will carry it. nullopt when the
// margin cannot be priced: there is nothing to compare, and the order's price step refuses it
// with the calculation's reason.
std::optional<std::string> PriceToCheck(const TFrnCurves& curves,
                                        const TSecurityDefinition& definition,
                                        const std::string& typed) {
  if (!definition.CalcPrice) return typed;
  std::string price;
  std::string error;
  if (!FrnMarginToPrice(curves, definition, typed, price, error)) return std::nullopt;
  return price;
}

// The fields a new order and an activation share.
template <class TRequest>
void FillOrderRequest(TRequest& request, uint32_t securityId, bool isBid, bool workMissedAmount,
                      uint32_t accountId, const std::string& price, const std::string& yield,
                      const std::string& amount) {
  request.SecurityId = securityId;
  request.IsBid = isBid;
  request.WorkMissedAmount = workMissedAmount;
  request.OnBehalfOfAccountId = accountId;
  request.OrderPrice = price;
  request.OrderYield = yield;
  request.OrderAmount = amount;
}

}  // namespace

bool TBrokerAppClient::RefuseOrder(const std::string& text, std::string& errorText,
                                   bool showErrors) {
  errorText = text;
  if (showErrors) ShowErrorBox(text);
  return false;
}

bool TBrokerAppClient::CanTrade() {
  const TUserInfo* user = LocalUserInfo();
  return user != nullptr && user->CanExecuteTrades;
}

uint32_t TBrokerAppClient::CreateNewOrder(const TSecurityDefinition* definition, bool isBid,
                                          bool workMissedAmount, bool isCounter,
                                          const TTradingAccount* account, const TUserInfo* trader,
                                          const std::string& price, const std::string& amount,
                                          std::string& errorText, bool showErrors) {
  return LoggingFailures("Exception in CreateNewOrder ", [&] {
    return EnterOrder(TEntry::NewOrder, definition, isBid, workMissedAmount, isCounter, account,
                      trader, price, amount, errorText, showErrors);
  });
}

void TBrokerAppClient::ActivateOrder(const TSecurityDefinition* definition, bool isBid,
                                     bool workMissedAmount, const TTradingAccount* account,
                                     const TUserInfo* trader, const std::string& price,
                                     const std::string& amount, std::string& errorText,
                                     bool showErrors) {
  LoggingFailures("Exception in ActivateOrder ", [&] {
    EnterOrder(TEntry::Activation, definition, isBid, workMissedAmount, false, account, trader,
               price, amount, errorText, showErrors);
  });
}

uint32_t TBrokerAppClient::EnterOrder(TEntry entry, const TSecurityDefinition* definition,
                                      bool isBid, bool workMissedAmount, bool isCounter,
                                      const TTradingAccount* account, const TUserInfo* trader,
                                      std::string price, std::string amount, std::string& errorText,
                                      bool showErrors) {
  errorText.clear();
  // An error box runs the event loop, and a list message handled meanwhile may free the
  // records passed in: what the order needs is copied before anything is shown.
  const std::unique_ptr<TSerializable> ownDefinition =
      definition != nullptr ? definition->Clone() : nullptr;
  const auto* security = static_cast<const TSecurityDefinition*>(ownDefinition.get());
  const uint32_t accountId = account != nullptr ? account->AccountId : 0;
  const std::optional<uint32_t> traderId =
      trader != nullptr ? std::optional<uint32_t>(trader->DLSUserId) : std::nullopt;

  if (MarketState != 1) return RefuseOrder(kMarketNotOpen, errorText, showErrors);
  if (security == nullptr) return RefuseOrder(kUnknownSecurity, errorText, showErrors);
  // A note quoted by margin says why its margin cannot be priced further on.
  if (const std::string unreadable = UnreadablePrice(price);
      !unreadable.empty() && !security->CalcPrice) {
    return RefuseOrder(unreadable, errorText, showErrors);
  }
  const bool checkDuplicate = !AllowLocked && (entry == TEntry::Activation || !isCounter);
  if (checkDuplicate && FindOrder(security->SecurityId, isBid, accountId) != nullptr) {
    return RefuseOrder(
        std::string(isBid ? "A Bid " : "An Offer ") + "already exists for " + security->BoardLabel,
        errorText, showErrors);
  }
  std::string incrementError;
  if (!CheckRateIncrement(security, price, incrementError)) {
    return RefuseOrder(incrementError, errorText, showErrors);
  }
  const std::optional<std::string> checkedPrice = PriceToCheck(FrnCurves, *security, price);
  if (checkedPrice && !IsPriceValid(security->SecurityId, isBid, *checkedPrice)) {
    return RefuseOrder(kInvertedPrice, errorText, showErrors);
  }

  std::string orderPrice = price;
  std::string orderYield;
  if (security->CalcYield) {
    std::string calcError;
    if (!FrnPriceToMargin(FrnCurves, *security, orderPrice, orderYield, calcError)) {
      orderYield.clear();
      if (entry == TEntry::Activation) return RefuseOrder(calcError, errorText, showErrors);
      // A new order still goes out, without its yield.
      RefuseOrder("Could not calculate yield; " + calcError, errorText, showErrors);
    }
  }
  if (security->CalcPrice) {
    orderYield = price;
    orderPrice.clear();
    std::string calcError;
    if (!FrnMarginToPrice(FrnCurves, *security, orderYield, orderPrice, calcError)) {
      return RefuseOrder(
          entry == TEntry::Activation ? calcError : "Could not calculate price; " + calcError,
          errorText, showErrors);
    }
  }

  // Looked up after any box: the record is used at once and not kept.
  const TUserInfo* user = LocalUserInfo();
  if (user == nullptr || !user->CanExecuteTrades) return 0;
  const bool isBroker = user->IsBroker;
  const uint32_t transactionNumber = NextTransactionNumber();
  const auto fill = [&](auto& request) {
    FillOrderRequest(request, security->SecurityId, isBid, workMissedAmount, accountId, orderPrice,
                     orderYield, amount);
    request.TransactionNumber = transactionNumber;
    request.OperatorDLSUserId = DLSUserId;
    if (isBroker) {
      request.BrokerDLSUserId = DLSUserId;
      request.TraderDLSUserId = traderId.value_or(0);
    } else {
      request.TraderDLSUserId = DLSUserId;
    }
  };
  if (entry == TEntry::NewOrder) {
    TBMsgNewOrder request;
    fill(request);
    request.IsCounter = isCounter;
    SendAppServerAction(0, request);
  } else {
    TBMsgActivateOrder request;
    fill(request);
    SendAppServerAction(0, request);
  }
  return transactionNumber;
}

bool TBrokerAppClient::UpdateOrder(TOrder* order, const std::string& price,
                                   const std::string& amount, const TUserInfo* trader,
                                   std::string& errorText, bool showErrors) {
  return LoggingFailures("Exception in UpdateOrder ", [&] {
    if (MarketState != 1) return RefuseOrder(kMarketNotOpen, errorText, showErrors);
    if (!CanTrade()) return false;
    errorText.clear();
    // An order that has left the list is as gone as a cancelled one.
    if (order == nullptr || order->CancelTime != 0 || !order->IsLive) {
      return RefuseOrder(kOrderCanceled, errorText, showErrors);
    }
    // Everything the replacement needs is found before the cancel goes out. Nothing below runs
    // the event loop before CreateNewOrder has copied what it uses, so the list's records found
    // here stay in place until then.
    const TSecurityDefinition* definition =
        GetSecurityDefinitionDList()->FindElem(order->SecurityId);
    if (definition == nullptr) return RefuseOrder(kUnknownSecurity, errorText, showErrors);
    // The trader's own record and its default account; either may be missing (no trader,
    // account 0).
    const TUserInfo* user =
        trader != nullptr ? GetUserInfoDList()->FindElem(trader->DLSUserId) : nullptr;
    const TTradingAccount* account =
        user != nullptr ? GetTradingAccountDList()->FindElem(user->DefaultAccountId) : nullptr;

    std::string incrementError;
    if (!CheckRateIncrement(definition, price, incrementError)) {
      return RefuseOrder(incrementError, errorText, showErrors);
    }
    // A margin that cannot be priced passes here; the replacement order says why it fails.
    const std::optional<std::string> checkedPrice = PriceToCheck(FrnCurves, *definition, price);
    if (checkedPrice && !IsPriceValid(order->SecurityId, order->IsBid, *checkedPrice)) {
      return RefuseOrder(kInvertedPrice, errorText, showErrors);
    }

    CancelOrder(order);
    CreateNewOrder(definition, order->IsBid, order->WorkMissedAmount, false, account, user, price,
                   amount, errorText, true);
    return false;
  });
}

void TBrokerAppClient::CancelOrder(TOrder* order) {
  LoggingFailures("Exception in CancelOrder ", [&] {
    if (order == nullptr) return;
    const TUserInfo* user = LocalUserInfo();
    if (user == nullptr || !user->CanExecuteTrades) return;
    TBMsgCancelOrder request;
    request.OrderId = order->OrderId;
    request.OperatorDLSUserId = DLSUserId;
    request.TransactionNumber = NextTransactionNumber();
    request.TraderDLSUserId = order->TraderDLSUserId;
    if (user->IsBroker) request.BrokerDLSUserId = order->BrokerDLSUserId;
    SendAppServerAction(0, request);
    // The server's update of the order overwrites the mark.
    TOrder* listOrder = GetOrderDList()->FindElem(request.OrderId);
    for (TOrder* marked : {order, listOrder}) {
      if (marked == nullptr) continue;
      marked->IsLive = false;
      marked->CancelTime = kCancelMark;
    }
  });
}

void TBrokerAppClient::UpdateFlash(uint32_t flashId, bool isBuy, const std::string& moreAmount) {
  LoggingFailures("Exception in UpdateFlash ", [&] {
    TBMsgUpdateFlash request;
    request.FlashID = flashId;
    request.IsBuy = isBuy;
    request.MoreAmount = moreAmount;
    SendAppServerAction(0, request);
  });
}

void TBrokerAppClient::CancelFlash(uint32_t flashId, bool isBuy) {
  LoggingFailures("Exception in CancelFlash ", [&] { UpdateFlash(flashId, isBuy, std::string()); });
}

TOrder* TBrokerAppClient::FindOrder(uint32_t securityId, bool isBid, uint32_t accountId) {
  return LoggingFailures("Exception in FindOrder ", [&]() -> TOrder* {
    TOrderClientDList& orders = *GetOrderDList();
    for (int i = orders.Count() - 1; i >= 0; --i) {
      TOrder* order = orders.Item(i);
      if (order != nullptr && order->IsBid == isBid && order->OnBehalfOfAccountId == accountId &&
          order->SecurityId == securityId && order->IsLive) {
        return order;
      }
    }
    return nullptr;
  });
}

std::string TBrokerAppClient::UnreadablePrice(const std::string& price) {
  if (TryStrToFloat(price)) return {};
  // A price of a page's length is named by its start.
  constexpr size_t kNamedBytes = 40;
  const std::string named =
      price.size() > kNamedBytes ? price.substr(0, kNamedBytes) + "..." : price;
  return "Invalid price - \"" + named + "\" is not a number";
}

bool TBrokerAppClient::IsPriceValid(uint32_t securityId, bool isBid, const std::string& price) {
  return LoggingFailures("Exception in IsPriceValid ", [&] {
    const TSecurityMarketView* view = GetSecurityMarketViewDList()->FindElem(securityId);
    if (view == nullptr) return false;
    const TSecurityDefinition* definition = GetSecurityDefinitionDList()->FindElem(securityId);
    if (definition == nullptr) return false;
    const TExtendedInstrumentGroup* group =
        GetExtendedInstrumentGroupDList()->FindElem(definition->InstrumentGroupId);
    const bool inverted = group != nullptr && group->InvertedPrices;
    const std::string& best = isBid ? view->OfrPriceStr : view->BidPriceStr;
    if (Trim(best).empty()) return true;
    const double value = ReadPrice(price);
    const double opposite = ReadPrice(best);
    // Equal prices are valid either way.
    if (inverted) return isBid ? value >= opposite : value <= opposite;
    return isBid ? value <= opposite : value >= opposite;
  });
}

bool TBrokerAppClient::CheckRateIncrement(const TSecurityDefinition* definition,
                                          const std::string& price, std::string& errorText) {
  errorText.clear();
  if (definition == nullptr) {
    errorText = kUnknownSecurity;
    return false;
  }
  if (definition->PipsIncrement == 0 || definition->CalcPrice) return true;
  const size_t dot = price.find('.');
  if (dot == std::string::npos) return true;
  const std::string fraction = Trim(price.substr(dot));
  if (fraction == ".") return true;
  const std::optional<double> value = TryStrToFloat(fraction);
  if (value && *value == 0) return true;
  // One step is PipsIncrement / 10 in price units: PipsIncrement * 100 thousandths.
  const int64_t step = std::llabs(int64_t{definition->PipsIncrement}) * 100;
  bool digitsOnly = value.has_value();
  int64_t thousandths = 0;
  for (size_t k = 1; k < fraction.size() && digitsOnly; ++k) {
    const char c = fraction[k];
    if (c < '0' || c > '9') {
      digitsOnly = false;
    } else if (k <= 3) {
      thousandths += (c - '0') * (k == 1 ? 100 : k == 2 ? 10 : 1);
    }
  }
  // A fraction that is not plain digits (an exponent, a stray letter) is no whole step either.
  if (digitsOnly && thousandths % step == 0) return true;
  errorText =
      "Rates must be in " + FormatFloat(".###", definition->PipsIncrement / 10.0) + " incriments";
  return false;
}
