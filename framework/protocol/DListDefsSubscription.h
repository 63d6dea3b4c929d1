#pragma once

// Subscription messages and wrapped lists. A client copy of a list subscribes with
// TDLSMsgDListSubscription (message 9) and receives the whole list in TDLSDMsgListSubscrResponse
// (message 10). The list server keeps the records of every application record class in one list
// of TDListElemWrapper records (list id 12027); a client copy of one record class selects its
// records from it with a TDListWrapperFilter {LocalListId = record class id, DomainId}.
//
// Wrappers and filters belong to one thread at a time, like every record; a wrapper owns the
// bytes in ElemMS.

#include <cstdint>
#include <memory>

#include "framework/records/Record.h"

// Member tables are laid out by hand.
// clang-format off

// The filter of a wrapped list: which record class, in which domain. The creator of a client
// list keeps its filter; subscriptions carry clones.
#define TDListWrapperFilter_MEMBERS(M)                                                             \
  M(ULONG, LocalListId) M(ULONG, DomainId) VANTRIC_SYSTEM_MEMBERS(M)
class TDListWrapperFilter : public TRecord {
  VANTRIC_RECORD(TDListWrapperFilter, 12009, TDListWrapperFilter_MEMBERS)

  static std::unique_ptr<TDListWrapperFilter> Make(uint32_t localListId, uint32_t domainId);
};

// The filter object of a subscription without filter. Its key is SYSTEM_UserID: it has no ULONG
// or USHORT member of its own.
#define TDLSDListEmptyFilterObj_MEMBERS(M) M(BIT, bSpare) VANTRIC_SYSTEM_MEMBERS(M)
class TDLSDListEmptyFilterObj : public TRecord {
  VANTRIC_RECORD(TDLSDListEmptyFilterObj, 12032, TDLSDListEmptyFilterObj_MEMBERS)
};

// One 32-bit value, the item of TULONGList.
#define TULONG_MEMBERS(M) M(ULONG, ul) VANTRIC_SYSTEM_MEMBERS(M)
class TULONG : public TRecord {
  VANTRIC_RECORD(TULONG, 12016, TULONG_MEMBERS)
};

class TULONGList : public TSerializableList {
 public:
  VANTRIC_TYPED_LIST(TULONGList, 12017, TULONG)
};

// The snapshot of a subscription answer: items of any registered class arrive through the
// compact form; the XML reader can only make plain TSerializable items.
class TDListSubscrResponseObjList : public TSerializableList {
 public:
  VANTRIC_TYPED_LIST(TDListSubscrResponseObjList, 12018, TSerializable)
};

// Message 9, to the server. LastUpdateTime is 0 for a first subscription, else the server time
// of the last change the copy applied. FilterObj is a TDListWrapperFilter (WrappedList set) or a
// TDLSDListEmptyFilterObj.
#define TDLSMsgDListSubscription_MEMBERS(M)                                                        \
  M(USHORT, ListId) M(BIT, WrappedList) M(TDateTime, LastUpdateTime) M(String, DomainStr)          \
  M(Nested<TSerializable>, FilterObj) VANTRIC_SYSTEM_MEMBERS(M)
class TDLSMsgDListSubscription : public TRecord {
  VANTRIC_RECORD(TDLSMsgDListSubscription, 12010, TDLSMsgDListSubscription_MEMBERS)
};

// Message 10, to the client: the list's records in ObjList (wrappers for list id 12027), at most
// 65535 of them. FilterObj names the wrapped list the answer is for.
#define TDLSDMsgListSubscrResponse_MEMBERS(M)                                                      \
  M(ULONG, SubscriptionID) M(USHORT, ListId) M(BIT, CompleteResynchWasNecessary)                   \
  M(Nested<TSerializable>, FilterObj) M(Nested<TULONGList>, ElemIdList)                            \
  M(Nested<TDListSubscrResponseObjList>, ObjList) VANTRIC_SYSTEM_MEMBERS(M)
class TDLSDMsgListSubscrResponse : public TRecord {
  VANTRIC_RECORD(TDLSDMsgListSubscrResponse, 12011, TDLSDMsgListSubscrResponse_MEMBERS)
};

// One application record in its compact form, with its identity: DomainId, LocalListId (the
// record's class id) and LocalElemId (its key). WrapperId names the wrapper in the server's list
// and is 0 in every wrapper the client builds.
#define TDListElemWrapper_MEMBERS(M)                                                               \
  M(ULONG, WrapperId) M(ULONG, DomainId) M(ULONG, LocalListId) M(ULONG, LocalElemId)               \
  M(Nested<TSerMemoryStream>, ElemMS) VANTRIC_SYSTEM_MEMBERS(M)
class TDListElemWrapper : public TRecord {
  VANTRIC_RECORD(TDListElemWrapper, 12027, TDListElemWrapper_MEMBERS)

  // The wrapper the client sends for elem: WrapperId 0, the identity given, and elem's complete
  // compact form (from its own class id) in ElemMS. elem stays the caller's.
  static std::unique_ptr<TDListElemWrapper> Wrap(const TSerializable& elem, uint32_t domainId,
                                                 uint32_t localListId, uint32_t localElemId);

  // A new object decoded from ElemMS from its first byte, of whatever registered class its
  // first two bytes name; ElemMS is left just behind the object. Raises
  // EDeserializationException when ElemMS holds no byte stream (a stream may name another class
  // for it) or no readable object. The caller owns the result; writing LocalElemId into the
  // record's key is the receiving list's business.
  std::unique_ptr<TSerializable> UnwrapElem();
};

// clang-format on
