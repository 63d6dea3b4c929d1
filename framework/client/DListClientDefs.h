#pragma once

// The twelve system lists of the DLS protocol: the client-list class of each and the one table
// that names them. Each list is a plain client list (list id = its element's class id, no
// filter) whose key is its element's first member. TDListClientBase creates them lazily from
// this table; their order is the order of their names and of the access by index.
//
// GUI thread only, like every client list.

#include "framework/client/ClientDList.h"
#include "framework/protocol/DListDefs.h"

// The table: index, list name (also the name of the client's field and, after "Get", of its
// getter), client-list class, element class, key member.
// clang-format off
#define VANTRIC_SYSTEM_DLISTS(X)                                                                           \
  X(0,  DLSUserInfoDList,                TDLSUserInfoClientDList,                TDLSUserInfo,                DLSUserId)        \
  X(1,  DLSListDList,                    TDLSListClientDList,                    TDLSList,                    DLSListId)        \
  X(2,  DLSSessionInfoDList,             TDLSSessionInfoClientDList,             TDLSSessionInfo,             DLSSessionInfoId) \
  X(3,  DLSDomainDList,                  TDLSDomainClientDList,                  TDLSDomain,                  DomainId)         \
  X(4,  DLSGlobalEventLogEntryDList,     TDLSGlobalEventLogEntryClientDList,     TDLSGlobalEventLogEntry,     EntryId)          \
  X(5,  AppServerActionMsgWrapperDList,  TAppServerActionMsgWrapperClientDList,  TAppServerActionMsgWrapper,  ActionID)         \
  X(6,  AppServerActionMsgResponseDList, TAppServerActionMsgResponseClientDList, TAppServerActionMsgResponse, ActionId)         \
  X(7,  ClassMetaDataDList,              TClassMetaDataClientDList,              TClassMetaData,              MetaDataId)       \
  X(8,  DLSAppServerSessionInfoDList,    TDLSAppServerSessionInfoClientDList,    TDLSAppServerSessionInfo,    SessionId)        \
  X(9,  DListElemWrapperDList,           TDListElemWrapperClientDList,           TDListElemWrapper,           WrapperId)        \
  X(10, DListChangeQueueElemDList,       TDListChangeQueueElemClientDList,       TDListChangeQueueElem,       ChangeId)         \
  X(11, DLSSystemParameterDList,         TDLSSystemParameterClientDList,         TDLSSystemParameter,         ParameterId)
// clang-format on

inline constexpr int kSystemDListCount = 12;

// One system list class: typed access, and the key read from the element's key member. An
// element of another class (which the receive handlers never insert) answers its first ULONG.
#define VANTRIC_DECLARE_SYSTEM_DLIST(Index_, Name_, ListClass_, ElemClass_, Key_) \
  class ListClass_ : public TClientDList {                                        \
   public:                                                                        \
    static constexpr int kSystemIndex = Index_;                                   \
    static constexpr const char* kListName = #Name_;                              \
    explicit ListClass_(TDListClientBase* client)                                 \
        : TClientDList(ElemClass_::StaticClass(), client) {}                      \
    VANTRIC_CLIENT_DLIST(ElemClass_)                                              \
    uint32_t GetElemId(const TSerializable& elem) const override {                \
      const auto* typed = dynamic_cast<const ElemClass_*>(&elem);                 \
      return typed ? typed->Key_ : elem.GetPrimaryKeyValue();                     \
    }                                                                             \
  };

VANTRIC_SYSTEM_DLISTS(VANTRIC_DECLARE_SYSTEM_DLIST)
