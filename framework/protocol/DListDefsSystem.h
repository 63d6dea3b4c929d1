#pragma once

// System records of the list server's own lists: the change queue, the global event log, the
// carrier of business requests and its answer record, and the server's named settings. Each is
// the element class of an unwrapped DLS system list whose list id is its class id.

#include "framework/records/Record.h"

// Member tables are laid out by hand.
// clang-format off

// One recorded add, update or delete; AddUpdDelMsg is the message that made the change, in its
// own registered class. The client never builds one.
#define TDListChangeQueueElem_MEMBERS(M)                                                           \
  M(ULONG, ChangeId) M(BIT, IsAdd) M(BIT, IsUpdate) M(BIT, IsDelete) M(TDateTime, ChangeTime)      \
  M(ULONG, ResponsibleDLSUserId) M(ULONG, WrapperId) M(ULONG, DomainId) M(ULONG, LocalListId)      \
  M(ULONG, LocalElemId) M(Nested<TSerializable>, AddUpdDelMsg) VANTRIC_SYSTEM_MEMBERS(M)
class TDListChangeQueueElem : public TRecord {
  VANTRIC_RECORD(TDListChangeQueueElem, 12028, TDListChangeQueueElem_MEMBERS)
};

// An entry of the server's global event log; also message 16, to the server.
#define TDLSGlobalEventLogEntry_MEMBERS(M)                                                         \
  M(ULONG, EntryId) M(TDateTime, LocalPCTime) M(TDateTime, DLSTime) M(String, Domain)              \
  M(ULONG, DLSDomainId) M(ULONG, SerialNumber) M(ULONG, ResponsibleUserId) M(String, UserName)     \
  M(String, NetworkAddress) M(String, ApplicationName) M(BIT, IsException) M(String, Description)  \
  VANTRIC_SYSTEM_MEMBERS(M)
class TDLSGlobalEventLogEntry : public TRecord {
  VANTRIC_RECORD(TDLSGlobalEventLogEntry, 12029, TDLSGlobalEventLogEntry_MEMBERS)
};

// The element of the action-message list (list id 12030): a business request or answer in its
// complete compact form in ActionMS. A client handles only wrappers of its own domain, addressed
// to its session (TargetSessionId) and sent by another one (OriginalClientSessionId).
#define TAppServerActionMsgWrapper_MEMBERS(M)                                                      \
  M(ULONG, ActionID) M(ULONG, OriginalClientSessionId) M(ULONG, DomainId) M(ULONG, DLSUserId)      \
  M(ULONG, TargetSessionId) M(TDateTime, ServerReceivedTime) M(Nested<TSerMemoryStream>, ActionMS) \
  VANTRIC_SYSTEM_MEMBERS(M)
class TAppServerActionMsgWrapper : public TRecord {
  VANTRIC_RECORD(TAppServerActionMsgWrapper, 12030, TAppServerActionMsgWrapper_MEMBERS)
};

// An application server's answer to an action; subscribed, never read.
#define TAppServerActionMsgResponse_MEMBERS(M)                                                     \
  M(ULONG, ActionId) M(ULONG, DomainId) M(ULONG, DLSUserId) M(ULONG, OriginalClientSessionId)      \
  M(ULONG, HandledByServerNumber) M(TDateTime, AppServerRespondedTime) VANTRIC_SYSTEM_MEMBERS(M)
class TAppServerActionMsgResponse : public TRecord {
  VANTRIC_RECORD(TAppServerActionMsgResponse, 12031, TAppServerActionMsgResponse_MEMBERS)
};

// A named setting of the list server, its value always as text. Names are looked up without
// regard to case.
#define TDLSSystemParameter_MEMBERS(M)                                                             \
  M(ULONG, ParameterId) M(BIT, IsBoolean) M(BIT, IsNumber) M(String, Name) M(String, Value)        \
  M(String, Description) VANTRIC_SYSTEM_MEMBERS(M)
class TDLSSystemParameter : public TRecord {
  VANTRIC_RECORD(TDLSSystemParameter, 12054, TDLSSystemParameter_MEMBERS)
};

// clang-format on
