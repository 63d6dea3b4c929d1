#pragma once

// The DLS message catalogue: the 16-bit message id that follows a frame's length names the
// message and, through this table, the class of the object behind it. "To server" messages are
// sent by a client, "to client" ones received by it; the query pair uses one class per
// direction under two ids each. A compressed message travels under 12044 (TMsgEnvelope) and is
// expanded before its own id is looked at; 12044 is not in the catalogue.
//
// The table is constant data; RegisterDListMessageIdNames() runs once at start-up.

#include <cstdint>
#include <string>

#include "framework/errors/Exceptions.h"
#include "framework/protocol/DListDefs.h"

enum class TMsgDirection : uint8_t { ToServer, ToClient };

inline constexpr uint16_t kMsgLogon = 1;
inline constexpr uint16_t kMsgLogonResponse = 2;
inline constexpr uint16_t kMsgSoftwareVersionAdvisory = 3;
inline constexpr uint16_t kMsgHeartbeat = 4;
inline constexpr uint16_t kMsgHeartbeatAck = 5;
inline constexpr uint16_t kMsgAddDListElem = 6;
inline constexpr uint16_t kMsgDelDListElem = 7;
inline constexpr uint16_t kMsgUpdateDListElems = 8;
inline constexpr uint16_t kMsgDListSubscription = 9;
inline constexpr uint16_t kMsgListSubscrResponse = 10;
inline constexpr uint16_t kMsgDListElemAdded = 11;
inline constexpr uint16_t kMsgDListElemUpdated = 12;
inline constexpr uint16_t kMsgDListElemDeleted = 13;
inline constexpr uint16_t kMsgAddElemResponse = 14;
inline constexpr uint16_t kMsgAppServerLogon = 15;
inline constexpr uint16_t kMsgGlobalEventLogEntry = 16;
inline constexpr uint16_t kMsgMDPLoaded = 17;
inline constexpr uint16_t kMsgDBSyncupCompleted = 18;
inline constexpr uint16_t kMsgStartDBSyncup = 19;
inline constexpr uint16_t kMsgGetDListSummary = 20;
inline constexpr uint16_t kMsgDListSummary = 21;
inline constexpr uint16_t kMsgMDPLoadedAck = 22;
inline constexpr uint16_t kMsgSyncupData = 23;
inline constexpr uint16_t kMsgSyncupDataAck = 24;
inline constexpr uint16_t kMsgQueryDBToClient = 25;
inline constexpr uint16_t kMsgQueryResultsToClient = 26;
inline constexpr uint16_t kMsgQueryDBToServer = 27;
inline constexpr uint16_t kMsgQueryResultsToServer = 28;
inline constexpr uint16_t kMsgRegisterHttpPort = 29;
inline constexpr uint16_t kMsgRegisterHttpPortAck = 30;
inline constexpr uint16_t kMsgBatchDelDListElems = 31;
inline constexpr uint16_t kMsgBatchDListElemsDeleted = 32;

struct TDListMessageId {
  uint16_t MsgId;
  TMsgDirection Direction;
  // "MSG2S_TDList" (to server) or "MSG2C_TDList" (to client), the class name and one blank.
  const char* Name;
  const TSerializableClass& (*Class)();
};

// Ids 1 to 32, in id order: the row of id n is at index n - 1.
inline constexpr TDListMessageId kDListMessageIds[] = {
    {kMsgLogon, TMsgDirection::ToServer, "MSG2S_TDListTDLSMsgLogon ", &TDLSMsgLogon::StaticClass},
    {kMsgLogonResponse, TMsgDirection::ToClient, "MSG2C_TDListTDLSMsgLogonResponse ",
     &TDLSMsgLogonResponse::StaticClass},
    {kMsgSoftwareVersionAdvisory, TMsgDirection::ToClient,
     "MSG2C_TDListTDLSMsgSoftwareVersionAdvisory ", &TDLSMsgSoftwareVersionAdvisory::StaticClass},
    {kMsgHeartbeat, TMsgDirection::ToServer, "MSG2S_TDListTDLSMsgHeartbeat ",
     &TDLSMsgHeartbeat::StaticClass},
    {kMsgHeartbeatAck, TMsgDirection::ToClient, "MSG2C_TDListTDLSMsgHeartbeatAck ",
     &TDLSMsgHeartbeatAck::StaticClass},
    {kMsgAddDListElem, TMsgDirection::ToServer, "MSG2S_TDListTDLSMsgAddDListElem ",
     &TDLSMsgAddDListElem::StaticClass},
    {kMsgDelDListElem, TMsgDirection::ToServer, "MSG2S_TDListTDLSMsgDelDListElem ",
     &TDLSMsgDelDListElem::StaticClass},
    {kMsgUpdateDListElems, TMsgDirection::ToServer, "MSG2S_TDListTDLSMsgUpdateDListElems ",
     &TDLSMsgUpdateDListElems::StaticClass},
    {kMsgDListSubscription, TMsgDirection::ToServer, "MSG2S_TDListTDLSMsgDListSubscription ",
     &TDLSMsgDListSubscription::StaticClass},
    {kMsgListSubscrResponse, TMsgDirection::ToClient, "MSG2C_TDListTDLSDMsgListSubscrResponse ",
     &TDLSDMsgListSubscrResponse::StaticClass},
    {kMsgDListElemAdded, TMsgDirection::ToClient, "MSG2C_TDListTDLSMsgDListElemAdded ",
     &TDLSMsgDListElemAdded::StaticClass},
    {kMsgDListElemUpdated, TMsgDirection::ToClient, "MSG2C_TDListTDLSMsgDListElemUpdated ",
     &TDLSMsgDListElemUpdated::StaticClass},
    {kMsgDListElemDeleted, TMsgDirection::ToClient, "MSG2C_TDListTDLSMsgDListElemDeleted ",
     &TDLSMsgDListElemDeleted::StaticClass},
    {kMsgAddElemResponse, TMsgDirection::ToClient, "MSG2C_TDListTDLSMsgAddElemResponse ",
     &TDLSMsgAddElemResponse::StaticClass},
    {kMsgAppServerLogon, TMsgDirection::ToServer, "MSG2S_TDListTDLSMsgAppServerLogon ",
     &TDLSMsgAppServerLogon::StaticClass},
    {kMsgGlobalEventLogEntry, TMsgDirection::ToServer, "MSG2S_TDListTDLSGlobalEventLogEntry ",
     &TDLSGlobalEventLogEntry::StaticClass},
    {kMsgMDPLoaded, TMsgDirection::ToServer, "MSG2S_TDListTDLSMsgMDPLoaded ",
     &TDLSMsgMDPLoaded::StaticClass},
    {kMsgDBSyncupCompleted, TMsgDirection::ToServer, "MSG2S_TDListTDLSMsgDBSyncupCompleted ",
     &TDLSMsgDBSyncupCompleted::StaticClass},
    {kMsgStartDBSyncup, TMsgDirection::ToClient, "MSG2C_TDListTDLSMsgStartDBSyncup ",
     &TDLSMsgStartDBSyncup::StaticClass},
    {kMsgGetDListSummary, TMsgDirection::ToServer, "MSG2S_TDListTDLSMsgGetDListSummary ",
     &TDLSMsgGetDListSummary::StaticClass},
    {kMsgDListSummary, TMsgDirection::ToClient, "MSG2C_TDListTDLSMsgDListSummary ",
     &TDLSMsgDListSummary::StaticClass},
    {kMsgMDPLoadedAck, TMsgDirection::ToClient, "MSG2C_TDListTDLSMsgMDPLoadedAck ",
     &TDLSMsgMDPLoadedAck::StaticClass},
    {kMsgSyncupData, TMsgDirection::ToServer, "MSG2S_TDListTDLSDMsgSyncupData ",
     &TDLSDMsgSyncupData::StaticClass},
    {kMsgSyncupDataAck, TMsgDirection::ToClient, "MSG2C_TDListTDLSDMsgSyncupDataAck ",
     &TDLSDMsgSyncupDataAck::StaticClass},
    {kMsgQueryDBToClient, TMsgDirection::ToClient, "MSG2C_TDListTQueryDB ", &TQueryDB::StaticClass},
    {kMsgQueryResultsToClient, TMsgDirection::ToClient, "MSG2C_TDListTQueryResultsFromDB ",
     &TQueryResultsFromDB::StaticClass},
    {kMsgQueryDBToServer, TMsgDirection::ToServer, "MSG2S_TDListTQueryDB ", &TQueryDB::StaticClass},
    {kMsgQueryResultsToServer, TMsgDirection::ToServer, "MSG2S_TDListTQueryResultsFromDB ",
     &TQueryResultsFromDB::StaticClass},
    {kMsgRegisterHttpPort, TMsgDirection::ToServer, "MSG2S_TDListTDLSMsgRegisterHttpPort ",
     &TDLSMsgRegisterHttpPort::StaticClass},
    {kMsgRegisterHttpPortAck, TMsgDirection::ToClient, "MSG2C_TDListTDLSMsgRegisterHttpPortAck ",
     &TDLSMsgRegisterHttpPortAck::StaticClass},
    {kMsgBatchDelDListElems, TMsgDirection::ToServer, "MSG2S_TDListTDLSMsgBatchDelDListElems ",
     &TDLSMsgBatchDelDListElems::StaticClass},
    {kMsgBatchDListElemsDeleted, TMsgDirection::ToClient,
     "MSG2C_TDListTDLSMsgBatchDListElemsDeleted ", &TDLSMsgBatchDListElemsDeleted::StaticClass},
};

// The catalogue row of a message id, or nullptr for an id outside 1 to 32.
inline const TDListMessageId* FindDListMessageId(uint16_t msgId) {
  if (msgId < 1 || msgId > std::size(kDListMessageIds)) return nullptr;
  return &kDListMessageIds[msgId - 1];
}

// The object of message msgId as M, the class the catalogue names for the id: the one class check
// of both ends, the client's dispatch and the list server's handlers. A message without an object
// or of another class under the id (a faulty writer) raises EInvalidParameter ("Msg is nil",
// "Message 5 carries TX, not TDLSMsgHeartbeatAck") before any handler reads its bytes as the
// wrong message.
template <class M>
M& MessageAs(uint16_t msgId, TSerializable* object) {
  if (object == nullptr) throw EInvalidParameter("Msg is nil");
  auto* typed = dynamic_cast<M*>(object);
  if (typed == nullptr) {
    throw EInvalidParameter("Message " + std::to_string(msgId) + " carries " + object->ClassName() +
                            ", not " + M::StaticClass().ClassName);
  }
  return *typed;
}

// Registers the 32 names under their ids, in id order (RegisterMessageIdName).
inline void RegisterDListMessageIdNames() {
  for (const TDListMessageId& row : kDListMessageIds) RegisterMessageIdName(row.MsgId, row.Name);
}
