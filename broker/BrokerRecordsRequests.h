#pragma once

// Business requests and the one answer that travel as application-server actions rather than
// list elements: new, activated, cancelled and changed orders, the new-order acknowledgement, the
// answer to a flash upsize and the deal check-out (class ids 14002 to 14005, 14012, 14016,
// 14032). The sender builds one, sends its compact form inside the action wrapper and frees it;
// the client leaves the system members at 0 and False. Prices, yields and amounts are decimal
// texts as typed or computed.

#include "framework/records/Record.h"

// Member tables are laid out by hand.
// clang-format off

// Client to server: a bid (IsBid) or an offer. IsCounter marks a hit or lift of the opposite
// best price. TransactionNumber comes from the client's one counter; a broker's order names the
// trader it is entered for, a trader's own order has BrokerDLSUserId 0.
#define TBMsgNewOrder_MEMBERS(M)                                                                   \
  M(ULONG, SecurityId) M(BIT, IsBid) M(BIT, WorkMissedAmount) M(BIT, IsCounter)                    \
  M(ULONG, TransactionNumber) M(ULONG, OnBehalfOfAccountId) M(ULONG, OperatorDLSUserId)            \
  M(ULONG, TraderDLSUserId) M(ULONG, BrokerDLSUserId) M(String, OrderPrice) M(String, OrderYield)  \
  M(String, OrderAmount) VANTRIC_SYSTEM_MEMBERS(M)
class TBMsgNewOrder : public TRecord {
  VANTRIC_RECORD(TBMsgNewOrder, 14002, TBMsgNewOrder_MEMBERS)
};

// Server to client: the answer to a new order. Success leads as the only BIT; the key is
// TransactionNumber, the first ULONG.
#define TBMsgNewOrderAck_MEMBERS(M)                                                                \
  M(BIT, Success) M(ULONG, TransactionNumber) M(String, FailureReason) VANTRIC_SYSTEM_MEMBERS(M)
class TBMsgNewOrderAck : public TRecord {
  VANTRIC_RECORD(TBMsgNewOrderAck, 14003, TBMsgNewOrderAck_MEMBERS)
};

// Client to server: withdraw an order. No BIT members, so no bit byte.
#define TBMsgCancelOrder_MEMBERS(M)                                                                \
  M(ULONG, OrderId) M(ULONG, OperatorDLSUserId) M(ULONG, TransactionNumber)                        \
  M(ULONG, TraderDLSUserId) M(ULONG, BrokerDLSUserId) VANTRIC_SYSTEM_MEMBERS(M)
class TBMsgCancelOrder : public TRecord {
  VANTRIC_RECORD(TBMsgCancelOrder, 14004, TBMsgCancelOrder_MEMBERS)
};

// Client to server: a new order for the balance an upsize left unfilled; a new order without
// IsCounter.
#define TBMsgActivateOrder_MEMBERS(M)                                                              \
  M(ULONG, SecurityId) M(BIT, IsBid) M(BIT, WorkMissedAmount) M(ULONG, TransactionNumber)          \
  M(ULONG, OnBehalfOfAccountId) M(ULONG, OperatorDLSUserId) M(ULONG, TraderDLSUserId)              \
  M(ULONG, BrokerDLSUserId) M(String, OrderPrice) M(String, OrderYield) M(String, OrderAmount)     \
  VANTRIC_SYSTEM_MEMBERS(M)
class TBMsgActivateOrder : public TRecord {
  VANTRIC_RECORD(TBMsgActivateOrder, 14005, TBMsgActivateOrder_MEMBERS)
};

// A change of an order in one request. Readable when received; this client changes an order by
// a cancel followed by a new order instead.
#define TBMsgUpdateOrder_MEMBERS(M)                                                                \
  M(ULONG, OrderId) M(String, NewOrderPrice) M(String, NewOrderYield) M(String, NewOrderAmount)    \
  M(String, MyCopyOfCompletedAmount) M(ULONG, OnBehalfOfAccountId) M(ULONG, OperatorDLSUserId)     \
  M(ULONG, TraderDLSUserId) M(ULONG, BrokerDLSUserId) VANTRIC_SYSTEM_MEMBERS(M)
class TBMsgUpdateOrder : public TRecord {
  VANTRIC_RECORD(TBMsgUpdateOrder, 14012, TBMsgUpdateOrder_MEMBERS)
};

// Client to server: one side's answer to a flash. MoreAmount is the total the side will trade at
// the flash's price; empty declines.
#define TBMsgUpdateFlash_MEMBERS(M)                                                                \
  M(ULONG, FlashID) M(BIT, IsBuy) M(String, MoreAmount) VANTRIC_SYSTEM_MEMBERS(M)
class TBMsgUpdateFlash : public TRecord {
  VANTRIC_RECORD(TBMsgUpdateFlash, 14016, TBMsgUpdateFlash_MEMBERS)
};

// Client to server: check out one side of a deal as broker or trader, cancel that check-out
// (CancelCheckout), or reject it (CancelCheckout with a Reason). Travels as 27 bytes plus the
// length of Reason.
#define TBMsgCheckOut_MEMBERS(M)                                                                   \
  M(ULONG, DealRecordId) M(BIT, CancelCheckout) M(BIT, BuySide) M(BIT, Broker) M(ULONG, UserID)    \
  M(String, Reason) VANTRIC_SYSTEM_MEMBERS(M)
class TBMsgCheckOut : public TRecord {
  VANTRIC_RECORD(TBMsgCheckOut, 14032, TBMsgCheckOut_MEMBERS)
};

// clang-format on
