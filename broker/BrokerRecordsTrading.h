#pragma once

// What trading leaves behind: orders live and finished, the order history, matched deals with
// their four check-out groups, flashes offering an upsize after a trade, and the trading events
// of the day and their history (class ids 14009 to 14011, 14015, 14020, 14021). The server makes
// and changes all of them; the client reads them from wrapped replicated lists, edits deals and
// the description and deletion mark of an event. Prices, yields and amounts are decimal texts.
// Records belong to the thread that holds their list (the GUI thread).

#include "framework/records/Record.h"

// Member tables are laid out by hand.
// clang-format off

// One order. CancelTime is 0 until the order is cancelled; user ids of 0 mean no user.
#define TOrder_MEMBERS(M)                                                                          \
  M(ULONG, OrderId) M(ULONG, SecurityId) M(BIT, IsBid) M(BIT, WorkMissedAmount) M(BIT, IsLive)     \
  M(BIT, WasCanceled) M(String, OrderPrice) M(String, OrderYield) M(String, OrderInitialAmount)    \
  M(String, OrderCurrentAmount) M(String, OrderCompletedAmount) M(TDateTime, SubmitTime)           \
  M(TDateTime, CancelTime) M(ULONG, OnBehalfOfAccountId) M(ULONG, OriginatingSessionId)            \
  M(ULONG, OperatorDLSUserId) M(ULONG, TraderDLSUserId) M(ULONG, BrokerDLSUserId)                  \
  VANTRIC_SYSTEM_MEMBERS(M)
class TOrder : public TRecord {
  VANTRIC_RECORD(TOrder, 14009, TOrder_MEMBERS)
};

// A row of the order history (list and database table): the members of TOrder.
class THistoricalOrder : public TRecord {
  VANTRIC_RECORD(THistoricalOrder, 14010, TOrder_MEMBERS)
};

// One deal: a matched buy and sell. Amount is in millions; the Confirm texts are the amounts as
// the confirmation states them. Each of the four check-out groups (buyer's and seller's broker,
// buyer's and seller's trader) holds the flag, the time and user of the last check-out action and
// the reason of a rejection.
#define TMatchedDealRecord_MEMBERS(M)                                                              \
  M(ULONG, DealRecordId) M(ULONG, DealTypeID) M(BIT, IsSellerMaker) M(TDateTime, DealTime)         \
  M(TDateTime, StartDate) M(TDateTime, EndDate) M(ULONG, SecurityId) M(String, Rate)               \
  M(String, Amount) M(ULONG, AmountCcyID) M(String, ConfirmAmount) M(ULONG, BuyerOrderId)          \
  M(ULONG, BuyerUserId) M(ULONG, BuyerAccountId) M(ULONG, BuyerBrokerUserId)                       \
  M(ULONG, SellerOrderId) M(ULONG, SellerUserId) M(ULONG, SellerAccountId)                         \
  M(ULONG, SellerBrokerUserId) M(ULONG, BuyerAgentId) M(ULONG, SellerAgentId)                      \
  M(String, BuyerBrokerageBP) M(String, BuyerBrokerageAmt) M(ULONG, BuyerBrokerageCcyID)           \
  M(String, ConfirmBuyerBrokerage) M(String, SellerBrokerageBP) M(String, SellerBrokerageAmt)      \
  M(ULONG, SellerBrokerageCcyID) M(String, ConfirmSellerBrokerage)                                 \
  M(BIT, BuyerBrokerCheckedOut) M(TDateTime, BuyerBrokerCheckoutTime)                              \
  M(ULONG, BuyerBrokerCheckoutUserID) M(String, BuyerBrokerCheckoutReason)                         \
  M(BIT, SellerBrokerCheckedOut) M(TDateTime, SellerBrokerCheckoutTime)                            \
  M(ULONG, SellerBrokerCheckoutUserID) M(String, SellerBrokerCheckoutReason)                       \
  M(BIT, BuyerTraderCheckedOut) M(TDateTime, BuyerTraderCheckoutTime)                              \
  M(ULONG, BuyerTraderCheckoutUserID) M(String, BuyerTraderCheckoutReason)                         \
  M(BIT, SellerTraderCheckedOut) M(TDateTime, SellerTraderCheckoutTime)                            \
  M(ULONG, SellerTraderCheckoutUserID) M(String, SellerTraderCheckoutReason) M(BIT, IsDeleted)     \
  VANTRIC_SYSTEM_MEMBERS(M)
class TMatchedDealRecord : public TRecord {
  VANTRIC_RECORD(TMatchedDealRecord, 14011, TMatchedDealRecord_MEMBERS)
};

// A trade just done, during which both sides may agree to trade more at its price. A
// FlashExpireTime above 0 offers an upsize; BuyActive and SellActive stay set until that side has
// answered; NewBuyAmount and NewSellAmount are the totals the sides answered.
#define TFlash_MEMBERS(M)                                                                          \
  M(ULONG, FlashID) M(BIT, IsActive) M(ULONG, SecurityId) M(ULONG, BuyOperatorDLSUserId)           \
  M(ULONG, SellOperatorDLSUserId) M(ULONG, BuyTraderId) M(ULONG, SellTraderId) M(String, Price)    \
  M(String, Yield) M(String, Amount) M(TDateTime, StartFlash) M(TDateTime, FlashExpireTime)        \
  M(BIT, BuyActive) M(BIT, SellActive) M(BIT, IsBuy) M(String, NewBuyAmount)                       \
  M(String, NewSellAmount) VANTRIC_SYSTEM_MEMBERS(M)
class TFlash : public TRecord {
  VANTRIC_RECORD(TFlash, 14015, TFlash_MEMBERS)
};

// One event of the market: an order event (BidOffer) or a trade event (BuySell). A broker's
// comment follows the first "|" of Description; IsDeleted strikes the event out.
#define TTradeEvent_MEMBERS(M)                                                                     \
  M(ULONG, EventID) M(TDateTime, EventTime) M(BIT, BidOffer) M(BIT, BuySell) M(BIT, IsNew)         \
  M(BIT, IsActivated) M(BIT, IsUpdate) M(BIT, IsCancel) M(BIT, IsDeleted) M(ULONG, OrderId)        \
  M(ULONG, SecurityId) M(ULONG, DealRecordId) M(BIT, IsBid) M(String, Price) M(String, Yield)      \
  M(String, Amount) M(ULONG, TraderDLSUserId) M(ULONG, BrokerDLSUserId)                            \
  M(ULONG, BetteredTraderDLSUserId) M(ULONG, BuyerTraderDLSUserId)                                 \
  M(ULONG, SellerTraderDLSUserId) M(ULONG, OperatorDLSUserId) M(String, Description)               \
  VANTRIC_SYSTEM_MEMBERS(M)
class TTradeEvent : public TRecord {
  VANTRIC_RECORD(TTradeEvent, 14020, TTradeEvent_MEMBERS)
};

// The history copy of a trading event: the members of TTradeEvent.
class THistoricalTradeEvent : public TRecord {
  VANTRIC_RECORD(THistoricalTradeEvent, 14021, TTradeEvent_MEMBERS)
};

// clang-format on
