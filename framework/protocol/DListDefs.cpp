/*
 * Packs a record of any serializable class into a wrapper as bytes, unpacks it again, and
 * registers the protocol's classes at start-up. Wrap stores the record's serialised form beside
 * the ids that say where it belongs, and UnwrapElem rebuilds a separate object from those bytes.
 * The two share nothing but the wrapper's stream.
 */
#include "framework/protocol/DListDefs.h"

// Sets just the two ids and leaves the other members as construction made them. The caller owns
// the result.
std::unique_ptr<TDListWrapperFilter> TDListWrapperFilter::Make(uint32_t localListId,
                                                               uint32_t domainId) {
  auto filter = std::make_unique<TDListWrapperFilter>();
  filter->LocalListId = localListId;
  filter->DomainId = domainId;
  return filter;
}

// Reads elem without taking it over: the wrapper holds its serialised bytes, so later changes to
// elem do not reach the wrapper. The three ids are stored as given and are not checked against
// elem. Note their order, domain, list, element: all are uint32_t, so swapped arguments would
// compile.
std::unique_ptr<TDListElemWrapper> TDListElemWrapper::Wrap(const TSerializable& elem,
                                                           uint32_t domainId, uint32_t localListId,
                                                           uint32_t localElemId) {
  auto wrapper = std::make_unique<TDListElemWrapper>();
  wrapper->DomainId = domainId;
  wrapper->LocalListId = localListId;
  wrapper->LocalElemId = localElemId;
  // A new wrapper's ElemMS is the empty stream its construction made.
  elem.SerializeToStream(wrapper->ElemMS.As()->Stream);
  return wrapper;
}

// Answers a new object that the caller owns, while the wrapper keeps its bytes. Raises
// EDeserializationException when ElemMS holds another class; errors from reading the bytes
// themselves pass through to the caller.
std::unique_ptr<TSerializable> TDListElemWrapper::UnwrapElem() {
  // A received wrapper's ElemMS is whatever class its bytes named.
  TSerMemoryStream* bytes = ElemMS.As();
  if (bytes == nullptr) {
    throw EDeserializationException(std::string("ElemMS holds a ") + ElemMS.Get()->ClassName() +
                                    ", not a TSerMemoryStream");
  }
  // Reading must begin at the first byte, wherever writing or an earlier unwrap left the position.
  // This also lets one wrapper be unwrapped more than once, each time into a fresh object.
  bytes->Stream.Seek(0);
  return DeSerializeFromStream(bytes->Stream);
}

// The position in the table follows the class id: entry 0 is 12000, entry 27 is TDListElemWrapper
// with 12027, and entry 54 is 12054. A new class goes at the place its id gives it.
void RegisterDListDefsClasses() {
  const TSerializableClass* const classes[] = {
      &TDLSUserInfo::StaticClass(),
      &TDLSDomain::StaticClass(),
      &TDLSList::StaticClass(),
      &TClassMetaData::StaticClass(),
      &TMemberMetaData::StaticClass(),
      &TMemberMetaDataList::StaticClass(),
      &TDLSMsgAddDListElem::StaticClass(),
      &TDLSMsgDelDListElem::StaticClass(),
      &TDLSMsgUpdateDListElems::StaticClass(),
      &TDListWrapperFilter::StaticClass(),
      &TDLSMsgDListSubscription::StaticClass(),
      &TDLSDMsgListSubscrResponse::StaticClass(),
      &TDLSMsgDListElemAdded::StaticClass(),
      &TDLSMsgAddElemResponse::StaticClass(),
      &TDLSMsgDListElemUpdated::StaticClass(),
      &TDLSMsgDListElemDeleted::StaticClass(),
      &TULONG::StaticClass(),
      &TULONGList::StaticClass(),
      &TDListSubscrResponseObjList::StaticClass(),
      &TDLSMsgLogon::StaticClass(),
      &TDLSMsgSoftwareVersionAdvisory::StaticClass(),
      &TDLSMsgAppServerLogon::StaticClass(),
      &TDLSAppServerSessionInfo::StaticClass(),
      &TDLSMsgLogonResponse::StaticClass(),
      &TDLSSessionInfo::StaticClass(),
      &TDLSMsgHeartbeat::StaticClass(),
      &TDLSMsgHeartbeatAck::StaticClass(),
      &TDListElemWrapper::StaticClass(),
      &TDListChangeQueueElem::StaticClass(),
      &TDLSGlobalEventLogEntry::StaticClass(),
      &TAppServerActionMsgWrapper::StaticClass(),
      &TAppServerActionMsgResponse::StaticClass(),
      &TDLSDListEmptyFilterObj::StaticClass(),
      &TDLSMsgMDPLoaded::StaticClass(),
      &TDLSMsgStartDBSyncup::StaticClass(),
      &TDLSMsgDBSyncupCompleted::StaticClass(),
      &TDLSMsgGetDListSummary::StaticClass(),
      &TDLSMsgDListSummary::StaticClass(),
      &TDLSMsgMDPLoadedAck::StaticClass(),
      &TDLSMsgPing::StaticClass(),
      &TDlsMsgPingAck::StaticClass(),
      &TDLSDMsgSyncupData::StaticClass(),
      &TDListSyncupDataObjList::StaticClass(),
      &TDLSDMsgSyncupDataAck::StaticClass(),
      &TMsgEnvelope::StaticClass(),
      &TQueryDB::StaticClass(),
      &TQueryResultsFromDB::StaticClass(),
      &TQueryResultsList::StaticClass(),
      &TDLSMsgRegisterHttpPort::StaticClass(),
      &TDLSMsgRegisterHttpPortAck::StaticClass(),
      &TIDRange::StaticClass(),
      &TIDRangeList::StaticClass(),
      &TDLSMsgBatchDelDListElems::StaticClass(),
      &TDLSMsgBatchDListElemsDeleted::StaticClass(),
      &TDLSSystemParameter::StaticClass(),
  };
  // Stops the build when an entry is added or dropped without changing the count. It does not
  // notice a wrong order or one class listed in place of another.
  static_assert(std::size(classes) == 55);
  for (const TSerializableClass* cls : classes) RegisterSerializableClass(*cls);
}
