#pragma once

// Messages that change one element of a replicated list, or a range of them: the client's add,
// delete (or archive) and update requests, the server's added, updated and deleted notices, its
// answer to an add, and the batch delete forms with their id ranges.
//
// List ids are 16 bits (USHORT) in most of these messages but 32 bits (ULONG) in
// TDLSMsgDelDListElem, TDLSMsgAddElemResponse and TDLSMsgBatchDelDListElems; the compact forms
// differ accordingly. A message owns its nested Elem or IDRangeList. None of these objects sits
// in a list: each is sent or received once and freed.

#include "framework/records/Record.h"

// Member tables are laid out by hand.
// clang-format off

// Message 6, to the server. Elem is the element's clone, its TDListElemWrapper (WrappedList
// set) or an action's TAppServerActionMsgWrapper (ListId 12030).
#define TDLSMsgAddDListElem_MEMBERS(M)                                                             \
  M(USHORT, ListId) M(BIT, WrappedList) M(ULONG, ResponsibleDLSUserId) M(ULONG, LocalListId)       \
  M(ULONG, OriginatingSessionId) M(ULONG, ElemId) M(ULONG, TransactionNumber)                      \
  M(Nested<TSerializable>, Elem) VANTRIC_SYSTEM_MEMBERS(M)
class TDLSMsgAddDListElem : public TRecord {
  VANTRIC_RECORD(TDLSMsgAddDListElem, 12006, TDLSMsgAddDListElem_MEMBERS)
};

// Message 7, to the server. An archive leaves IsArchive False and sets the message's own
// SYSTEM_IsArchived instead.
#define TDLSMsgDelDListElem_MEMBERS(M)                                                             \
  M(ULONG, ListId) M(ULONG, LocalDomainId) M(ULONG, LocalListId) M(ULONG, ResponsibleDLSUserId)    \
  M(BIT, WrappedList) M(ULONG, ElemId) M(BIT, IsArchive) VANTRIC_SYSTEM_MEMBERS(M)
class TDLSMsgDelDListElem : public TRecord {
  VANTRIC_RECORD(TDLSMsgDelDListElem, 12007, TDLSMsgDelDListElem_MEMBERS)
};

// Message 8, to the server: the element's new content, a clone or its wrapper.
#define TDLSMsgUpdateDListElems_MEMBERS(M)                                                         \
  M(USHORT, ListId) M(BIT, WrappedList) M(ULONG, LocalDomainId) M(ULONG, LocalListId)              \
  M(ULONG, ResponsibleDLSUserId) M(ULONG, ElemId) M(Nested<TSerializable>, Elem)                   \
  VANTRIC_SYSTEM_MEMBERS(M)
class TDLSMsgUpdateDListElems : public TRecord {
  VANTRIC_RECORD(TDLSMsgUpdateDListElems, 12008, TDLSMsgUpdateDListElems_MEMBERS)
};

// Messages 11 and 12, to the client. ServerTime becomes the client list's LastUpdateTime; a
// wrapped element is recognised by ListId 12027, not by WrappedList.
#define TDLSMsgDListElemAdded_MEMBERS(M)                                                           \
  M(USHORT, ListId) M(ULONG, ElemId) M(BIT, WrappedList) M(TDateTime, ServerTime)                  \
  M(Nested<TSerializable>, Elem) VANTRIC_SYSTEM_MEMBERS(M)
class TDLSMsgDListElemAdded : public TRecord {
  VANTRIC_RECORD(TDLSMsgDListElemAdded, 12012, TDLSMsgDListElemAdded_MEMBERS)
};

class TDLSMsgDListElemUpdated : public TRecord {
  VANTRIC_RECORD(TDLSMsgDListElemUpdated, 12014, TDLSMsgDListElemAdded_MEMBERS)
};

// Message 14, to the client: the server's answer to an add; received and ignored.
#define TDLSMsgAddElemResponse_MEMBERS(M)                                                          \
  M(ULONG, OriginatingSessionId) M(ULONG, TransactionNumber) M(ULONG, ElemId) M(ULONG, ListId)     \
  VANTRIC_SYSTEM_MEMBERS(M)
class TDLSMsgAddElemResponse : public TRecord {
  VANTRIC_RECORD(TDLSMsgAddElemResponse, 12013, TDLSMsgAddElemResponse_MEMBERS)
};

// Message 13, to the client. With ListId 12027 a WrappedLocalListId other than 12027 marks the
// deletion of a wrapped record, named by WrappedDomainId, WrappedLocalListId and WrappedElemId.
#define TDLSMsgDListElemDeleted_MEMBERS(M)                                                         \
  M(USHORT, ListId) M(BIT, WrappedList) M(ULONG, WrappedDomainId) M(ULONG, WrappedLocalListId)     \
  M(ULONG, WrappedElemId) M(ULONG, ElemId) M(TDateTime, ServerTime) M(BIT, IsArchived)             \
  VANTRIC_SYSTEM_MEMBERS(M)
class TDLSMsgDListElemDeleted : public TRecord {
  VANTRIC_RECORD(TDLSMsgDListElemDeleted, 12015, TDLSMsgDListElemDeleted_MEMBERS)
};

// An inclusive range of element ids; a range whose end is below its start holds no id.
#define TIDRange_MEMBERS(M) M(ULONG, RangeStart) M(ULONG, RangeEnd) VANTRIC_SYSTEM_MEMBERS(M)
class TIDRange : public TRecord {
  VANTRIC_RECORD(TIDRange, 12050, TIDRange_MEMBERS)
};

class TIDRangeList : public TSerializableList {
 public:
  VANTRIC_TYPED_LIST(TIDRangeList, 12051, TIDRange)
};

// Message 31, to the server; nothing in the client builds it.
#define TDLSMsgBatchDelDListElems_MEMBERS(M)                                                       \
  M(ULONG, ListId) M(ULONG, LocalDomainId) M(ULONG, LocalListId) M(ULONG, ResponsibleDLSUserId)    \
  M(BIT, WrappedList) M(BIT, IsArchive) M(Nested<TIDRangeList>, IDRangeList)                       \
  VANTRIC_SYSTEM_MEMBERS(M)
class TDLSMsgBatchDelDListElems : public TRecord {
  VANTRIC_RECORD(TDLSMsgBatchDelDListElems, 12052, TDLSMsgBatchDelDListElems_MEMBERS)
};

// Message 32, to the client: the ranges are applied in order, each id as one deletion that
// carries the other members.
#define TDLSMsgBatchDListElemsDeleted_MEMBERS(M)                                                   \
  M(USHORT, ListId) M(BIT, WrappedList) M(ULONG, WrappedDomainId) M(ULONG, WrappedLocalListId)     \
  M(TDateTime, ServerTime) M(BIT, IsArchived) M(Nested<TIDRangeList>, IDRangeList)                 \
  VANTRIC_SYSTEM_MEMBERS(M)
class TDLSMsgBatchDListElemsDeleted : public TRecord {
  VANTRIC_RECORD(TDLSMsgBatchDListElemsDeleted, 12053, TDLSMsgBatchDListElemsDeleted_MEMBERS)
};

// clang-format on
