#pragma once

// Messages of the MDP-loader and database-client roles and the list summary. This client logs on
// in neither role: it can read all of them and builds none. TDLSMsgGetDListSummary is the one
// record with no members at all: its compact form is its class id alone.

#include "framework/protocol/DListDefsSubscription.h"
#include "framework/records/Record.h"

// Member tables are laid out by hand.
// clang-format off

#define TDLSMsgMDPLoaded_MEMBERS(M) M(ULONG, DLSListCount) VANTRIC_SYSTEM_MEMBERS(M)
class TDLSMsgMDPLoaded : public TRecord {
  VANTRIC_RECORD(TDLSMsgMDPLoaded, 12033, TDLSMsgMDPLoaded_MEMBERS)
};

// Key SYSTEM_UserID: no ULONG or USHORT member of its own.
#define TDLSMsgStartDBSyncup_MEMBERS(M) M(BIT, BeginSyncUp) VANTRIC_SYSTEM_MEMBERS(M)
class TDLSMsgStartDBSyncup : public TRecord {
  VANTRIC_RECORD(TDLSMsgStartDBSyncup, 12034, TDLSMsgStartDBSyncup_MEMBERS)
};

#define TDLSMsgDBSyncupCompleted_MEMBERS(M)                                                        \
  M(ULONG, TableCount) M(ULONG, SyncupDuration) VANTRIC_SYSTEM_MEMBERS(M)
class TDLSMsgDBSyncupCompleted : public TRecord {
  VANTRIC_RECORD(TDLSMsgDBSyncupCompleted, 12035, TDLSMsgDBSyncupCompleted_MEMBERS)
};

class TDLSMsgGetDListSummary : public TRecord {
  VANTRIC_RECORD(TDLSMsgGetDListSummary, 12036, VANTRIC_NO_MEMBERS)
};

#define TDLSMsgDListSummary_MEMBERS(M)                                                             \
  M(ULONG, ListCount) M(Nested<TULONGList>, ListIDs) M(Nested<TULONGList>, ListCounts)             \
  VANTRIC_SYSTEM_MEMBERS(M)
class TDLSMsgDListSummary : public TRecord {
  VANTRIC_RECORD(TDLSMsgDListSummary, 12037, TDLSMsgDListSummary_MEMBERS)
};

class TDLSMsgMDPLoadedAck : public TRecord {
  VANTRIC_RECORD(TDLSMsgMDPLoadedAck, 12038, TDLSMsgMDPLoaded_MEMBERS)
};

// Items of any registered class; the XML reader can only make plain TSerializable items.
class TDListSyncupDataObjList : public TSerializableList {
 public:
  VANTRIC_TYPED_LIST(TDListSyncupDataObjList, 12042, TSerializable)
};

// IsWrappedList is a whole byte after LocalListID ("BOOLEAN"), not a packed bit.
#define TDLSDMsgSyncupData_MEMBERS(M)                                                              \
  M(USHORT, ListId) M(Nested<TDListSyncupDataObjList>, ObjList) M(ULONG, MaxID)                    \
  M(ULONG, LocalListID) M(BOOLEAN, IsWrappedList) VANTRIC_SYSTEM_MEMBERS(M)
class TDLSDMsgSyncupData : public TRecord {
  VANTRIC_RECORD(TDLSDMsgSyncupData, 12041, TDLSDMsgSyncupData_MEMBERS)
};

#define TDLSDMsgSyncupDataAck_MEMBERS(M)                                                           \
  M(USHORT, ListId) M(ULONG, ObjListCount) VANTRIC_SYSTEM_MEMBERS(M)
class TDLSDMsgSyncupDataAck : public TRecord {
  VANTRIC_RECORD(TDLSDMsgSyncupDataAck, 12043, TDLSDMsgSyncupDataAck_MEMBERS)
};

// clang-format on
