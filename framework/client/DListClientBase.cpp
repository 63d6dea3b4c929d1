/*
 * Holds the part of a list client that needs no session logic: a compile-time table of system
 * lists, the pairing of message classes with ids in both directions, and the seeding of the
 * server's catalogues. Incoming bytes pass DeSerializeFromBuffer, which admits only ids marked as
 * going to the client, and MessageReceived then hands the object to one virtual handler. The
 * handlers here do nothing and the list requests throw, so a derived client supplies the
 * behaviour. System lists are made on first request and kept in systemLists_; the catalogue
 * methods rely on lists fetched beforehand.
 */
#include "framework/client/DListClientBase.h"

#include <algorithm>

#include "framework/client/DListWait.h"
#include "framework/logging/XLogger.h"
#include "framework/protocol/MessageIds.h"
#include "framework/protocol/MetaDataHelper.h"

namespace {

// One row of the system list table: its name and how to make it for a client.
struct TSystemDListRow {
  const char* Name;
  // A plain function pointer rather than a std::function, which lets the whole table be constexpr.
  std::unique_ptr<TClientDList> (*Make)(TDListClientBase* client);
};

// Gives every list class a maker of one signature, so that different classes fit the Make column.
template <class L>
std::unique_ptr<TClientDList> MakeSystemDList(TDListClientBase* client) {
  return std::make_unique<L>(client);
}

// Only the name and the list class are used here; the other columns of VANTRIC_SYSTEM_DLISTS are
// ignored. The order of the rows there decides each list's index.
#define VANTRIC_SYSTEM_DLIST_ROW(Index_, Name_, ListClass_, ElemClass_, Key_) \
  {#Name_, &MakeSystemDList<ListClass_>},
constexpr TSystemDListRow kSystemDListRows[] = {VANTRIC_SYSTEM_DLISTS(VANTRIC_SYSTEM_DLIST_ROW)};
#undef VANTRIC_SYSTEM_DLIST_ROW
// The index checks below compare with kSystemDListCount and then read this table, so a row count
// that differed would let a valid-looking index run past the end or leave rows unreachable.
static_assert(std::size(kSystemDListRows) == kSystemDListCount);

[[noreturn]] void ThrowUnknownMessageId(uint16_t msgId) {
  throw EUnknownMessageId("Unknown Message Id: " + std::to_string(msgId));
}

// False both for an id with no row and for a known id that travels towards the server, so the
// caller rejects the two alike.
bool IsToClient(uint16_t msgId) {
  const TDListMessageId* row = FindDListMessageId(msgId);
  return row != nullptr && row->Direction == TMsgDirection::ToClient;
}

}  // namespace

TDListClientBase::TDListClientBase() = default;

TDListClientBase::~TDListClientBase() {
  // Freed here rather than by the member's own destructor, so that each list goes while the whole
  // client, ClientLists included, still exists. Ownership lies in systemLists_; ClientLists holds
  // plain pointers.
  for (auto& list : systemLists_) list.reset();
  // Lists of others that are still alive must not reach back into a dead client.
  for (TClientDList* list : ClientLists) list->ClientGone();
  ClientLists.clear();
}

bool TDListClientBase::IsDownload(uint16_t msgId) const {
  return msgId == kMsgListSubscrResponse || msgId == kMsgQueryResultsToClient;
}

// Logs first, so that the reason stands in the log ahead of anything TClient does about the
// failure.
void TDListClientBase::ConnectFailed(const TConnectFailure& failure) {
  Log("TDListClient.ConnectFailed - " + std::string(ConnectFailureText(failure.Kind)) + ": " +
      failure.Detail + " - retrying");
  TClient::ConnectFailed(failure);
}

// This and the senders below fix which id goes with which message class and pass on SendToServer's
// result unchanged. A new message needs its sender here and, if it is answered, a case in
// MessageReceived.
int TDListClientBase::SendDLSMsgLogon(const TDLSMsgLogon& msg) {
  return SendToServer(kMsgLogon, msg);
}
int TDListClientBase::SendDLSMsgHeartbeat(const TDLSMsgHeartbeat& msg) {
  return SendToServer(kMsgHeartbeat, msg);
}
int TDListClientBase::SendDLSMsgAddDListElem(const TDLSMsgAddDListElem& msg) {
  return SendToServer(kMsgAddDListElem, msg);
}
int TDListClientBase::SendDLSMsgDelDListElem(const TDLSMsgDelDListElem& msg) {
  return SendToServer(kMsgDelDListElem, msg);
}
int TDListClientBase::SendDLSMsgUpdateDListElems(const TDLSMsgUpdateDListElems& msg) {
  return SendToServer(kMsgUpdateDListElems, msg);
}
int TDListClientBase::SendDLSMsgDListSubscription(const TDLSMsgDListSubscription& msg) {
  return SendToServer(kMsgDListSubscription, msg);
}
int TDListClientBase::SendDLSMsgAppServerLogon(const TDLSMsgAppServerLogon& msg) {
  return SendToServer(kMsgAppServerLogon, msg);
}
int TDListClientBase::SendDLSGlobalEventLogEntry(const TDLSGlobalEventLogEntry& msg) {
  return SendToServer(kMsgGlobalEventLogEntry, msg);
}
int TDListClientBase::SendDLSMsgMDPLoaded(const TDLSMsgMDPLoaded& msg) {
  return SendToServer(kMsgMDPLoaded, msg);
}
int TDListClientBase::SendDLSMsgDBSyncupCompleted(const TDLSMsgDBSyncupCompleted& msg) {
  return SendToServer(kMsgDBSyncupCompleted, msg);
}
int TDListClientBase::SendDLSMsgGetDListSummary(const TDLSMsgGetDListSummary& msg) {
  return SendToServer(kMsgGetDListSummary, msg);
}
int TDListClientBase::SendDLSDMsgSyncupData(const TDLSDMsgSyncupData& msg) {
  return SendToServer(kMsgSyncupData, msg);
}
// Queries and their results travel both ways under separate ids: this class leaves as
// kMsgQueryDBToServer and arrives as kMsgQueryDBToClient. TDListClient overrides this method to
// stamp a QueryID and remember the handler.
int TDListClientBase::SendQueryDB(const TQueryDB& msg) {
  return SendToServer(kMsgQueryDBToServer, msg);
}
int TDListClientBase::SendQueryResultsFromDB(const TQueryResultsFromDB& msg) {
  return SendToServer(kMsgQueryResultsToServer, msg);
}
int TDListClientBase::SendDLSMsgRegisterHttpPort(const TDLSMsgRegisterHttpPort& msg) {
  return SendToServer(kMsgRegisterHttpPort, msg);
}
int TDListClientBase::SendDLSMsgBatchDelDListElems(const TDLSMsgBatchDelDListElems& msg) {
  return SendToServer(kMsgBatchDelDListElems, msg);
}

// The five list requests throw instead of returning quietly, so a client class that does not
// override them fails at the first call and no request is lost unnoticed.
void TDListClientBase::Subscribe(const TSerializable*, uint16_t, TDateTime) {
  throw Exception("TDListClientBase.Subscribe - list requests need a DList client");
}
void TDListClientBase::AddMainDList(const TSerializable&, TClientDList&, uint32_t) {
  throw Exception("TDListClientBase.AddMainDList - list requests need a DList client");
}
void TDListClientBase::UpdateMainDList(const TSerializable&, TClientDList&, uint32_t) {
  throw Exception("TDListClientBase.UpdateMainDList - list requests need a DList client");
}
void TDListClientBase::DeleteMainDList(const TSerializable&, TClientDList&, uint32_t) {
  throw Exception("TDListClientBase.DeleteMainDList - list requests need a DList client");
}
void TDListClientBase::ArchiveMainDList(const TSerializable&, TClientDList&, uint32_t) {
  throw Exception("TDListClientBase.ArchiveMainDList - list requests need a DList client");
}

// Can block for up to kSystemListWaitMs on the first call for an index; later calls return the
// stored list at once, loaded or not.
TClientDList* TDListClientBase::GetSystemDList(int index) {
  if (index < 0 || index >= kSystemDListCount) {
    throw EListError("System list index out of bounds (" + std::to_string(index) + ")");
  }
  if (systemLists_[index]) return systemLists_[index].get();
  // Stored before the subscription and the wait, so that a call for the same index made meanwhile
  // finds this list instead of making a second one. Such a call does not wait and may see the list
  // still empty.
  systemLists_[index] = kSystemDListRows[index].Make(this);
  TClientDList* list = systemLists_[index].get();
  if (list->SubscribeIfNeeded()) {
    // The window names the list on a time-out; the getter answers the list either way, and the
    // list fills whenever its answer comes.
    WaitForListLoaded(*list, kSystemListWaitMs);
  }
  return list;
}

// Answers the first match in ClientLists order, wrapped or plain. Where a wrapped list may carry
// the same id, PlainListFromListId is the one to use.
TClientDList* TDListClientBase::ListFromListId(uint16_t listId) const {
  for (TClientDList* list : ClientLists) {
    if (list->ListId == listId) return list;
  }
  return nullptr;
}

// Skips wrapped lists, which are told apart by domain and record class rather than by list id.
TClientDList* TDListClientBase::PlainListFromListId(uint16_t listId) const {
  for (TClientDList* list : ClientLists) {
    if (list->ListId == listId && !list->IsWrapped) return list;
  }
  return nullptr;
}

const char* TDListClientBase::SystemDListName(int index) {
  if (index < 0 || index >= kSystemDListCount) {
    throw EListError("System list index out of bounds (" + std::to_string(index) + ")");
  }
  return kSystemDListRows[index].Name;
}

bool TDListClientBase::WaitForListLoaded(TClientDList& list, int timeoutMs) {
  return WaitForDListLoaded(*this, list, timeoutMs);
}

// The factor stretches the timeout: 2000 ms with a factor of 3 waits up to 6000 ms. The product is
// an int and has to fit in one.
bool TDListClientBase::WaitForMessage(uint16_t msgId, int timeoutMs, int factor) {
  return WaitForDListMessage(*this, msgId, "", timeoutMs * factor);
}

// Names come in table order, so position i matches SystemDListName(i) and GetSystemDList(i).
std::vector<std::string> TDListClientBase::GetDListNames() {
  std::vector<std::string> names;
  for (const TSystemDListRow& row : kSystemDListRows) names.emplace_back(row.Name);
  return names;
}

// Indexes from 0 to kSystemDListCount - 1 belong to the system lists, and asking for one may
// create it, subscribe it and wait. Other values, negative ones included, are left to TClient.
TClientDList* TDListClientBase::GetDListByIndex(int index) {
  if (index >= 0 && index < kSystemDListCount) return GetSystemDList(index);
  return TClient::GetDListByIndex(index);
}

std::unique_ptr<TSerializable> TDListClientBase::DeSerializeFromBuffer(uint16_t msgId,
                                                                       const uint8_t* buffer,
                                                                       size_t size) {
  // Checked before any byte is read. The id serves only as this filter: the class of the result
  // comes from the stream itself, and the two are brought together in MessageReceived.
  if (!IsToClient(msgId)) ThrowUnknownMessageId(msgId);
  TMemoryStream stream(buffer, size);
  return DeSerializeFromStream(stream);
}

// The handler works on the caller's object through a reference; nothing here frees msg, so a
// handler that needs it later has to copy it.
void TDListClientBase::MessageReceived(uint16_t msgId, TSerializable* msg) {
  switch (msgId) {
    case kMsgLogonResponse:
      return OnDLSMsgLogonResponse(MessageAs<TDLSMsgLogonResponse>(msgId, msg));
    case kMsgSoftwareVersionAdvisory:
      return OnDLSMsgSoftwareVersionAdvisory(MessageAs<TDLSMsgSoftwareVersionAdvisory>(msgId, msg));
    case kMsgHeartbeatAck:
      return OnDLSMsgHeartbeatAck(MessageAs<TDLSMsgHeartbeatAck>(msgId, msg));
    case kMsgListSubscrResponse:
      return OnDLSDMsgListSubscrResponse(MessageAs<TDLSDMsgListSubscrResponse>(msgId, msg));
    case kMsgDListElemAdded:
      return OnDLSMsgDListElemAdded(MessageAs<TDLSMsgDListElemAdded>(msgId, msg));
    case kMsgDListElemUpdated:
      return OnDLSMsgDListElemUpdated(MessageAs<TDLSMsgDListElemUpdated>(msgId, msg));
    case kMsgDListElemDeleted:
      return OnDLSMsgDListElemDeleted(MessageAs<TDLSMsgDListElemDeleted>(msgId, msg));
    case kMsgAddElemResponse:
      return OnDLSMsgAddElemResponse(MessageAs<TDLSMsgAddElemResponse>(msgId, msg));
    case kMsgStartDBSyncup:
      return OnDLSMsgStartDBSyncup(MessageAs<TDLSMsgStartDBSyncup>(msgId, msg));
    case kMsgDListSummary:
      return OnDLSMsgDListSummary(MessageAs<TDLSMsgDListSummary>(msgId, msg));
    case kMsgMDPLoadedAck:
      return OnDLSMsgMDPLoadedAck(MessageAs<TDLSMsgMDPLoadedAck>(msgId, msg));
    case kMsgSyncupDataAck:
      return OnDLSDMsgSyncupDataAck(MessageAs<TDLSDMsgSyncupDataAck>(msgId, msg));
    case kMsgQueryDBToClient:
      return OnQueryDB(MessageAs<TQueryDB>(msgId, msg));
    case kMsgQueryResultsToClient:
      return OnQueryResultsFromDB(MessageAs<TQueryResultsFromDB>(msgId, msg));
    case kMsgRegisterHttpPortAck:
      return OnDLSMsgRegisterHttpPortAck(MessageAs<TDLSMsgRegisterHttpPortAck>(msgId, msg));
    case kMsgBatchDListElemsDeleted:
      return OnDLSMsgBatchDListElemsDeleted(MessageAs<TDLSMsgBatchDListElemsDeleted>(msgId, msg));
    default:
      ThrowUnknownMessageId(msgId);
  }
}

// Asks the server to add a metadata entry for each registered class from index 3 on that the
// catalogue lacks. With three classes or fewer it sends nothing. The catalogue has to be loaded
// already, since an entry not yet received counts as lacking.
void TDListClientBase::InitializeMetadataForClientDefinedDLists() {
  TClassMetaDataClientDList* catalogue = ClassMetaDataDList();
  if (catalogue == nullptr) throw Exception("ClassMetaDataDList has not been fetched");
  TMetaDataHelper helper;
  // A copy: building an instance must not see the registry change under the loop.
  const std::vector<const TSerializableClass*> classes = SerializableClasses();
  for (size_t i = 3; i < classes.size(); ++i) {
    const std::unique_ptr<TSerializable> instance = classes[i]->Create();
    const TClassMetaData& built = helper.BuildClassMetaData(instance.get());
    bool present = false;
    // Compares by LocalClassId, passes over null entries and stops at the first match.
    for (int k = 0; k < catalogue->Count() && !present; ++k) {
      const TClassMetaData* entry = catalogue->Item(k);
      present = entry != nullptr && entry->LocalClassId == built.LocalClassId;
    }
    // The server's echo is what makes the entry appear here.
    if (!present) catalogue->AddElem(built, DLSUserId);
  }
}

void TDListClientBase::InitializeDLSListEntriesForClientDefinedDLists(bool persistent) {
  // Checks all the slots before anything is sent, so a missing list stops the call with no entries
  // added. It reads systemLists_ directly because the getter would create the list and wait for
  // it.
  for (int index = 0; index < kSystemDListCount; ++index) {
    if (!systemLists_[index]) {
      throw Exception(std::string(SystemDListName(index)) + " has not been fetched");
    }
  }
  TDLSListClientDList& catalogue = *DLSListDList();
  for (int index = 0; index < kSystemDListCount; ++index) {
    AddDLSListEntry(catalogue, *systemLists_[index], persistent);
  }
}

void TDListClientBase::AddDLSListEntry(TDLSListClientDList& catalogue, const TClientDList& list,
                                       bool persistent) {
  TDLSList entry;
  entry.DomainId = DomainId;
  entry.DomainName = DomainName;
  entry.LocalListId = list.ListId;
  entry.DLSListId = 0;
  // A wrapped list is catalogued under the class of its records, held in LocalClassId. A plain
  // list carries 0 there, so its element class is asked instead. A record class that is not
  // registered still gets an entry, with an empty name.
  if (list.IsWrapped) {
    entry.LocalClassId = list.LocalClassId;
    const TSerializableClass* cls = FindSerializableClass(static_cast<uint16_t>(list.LocalClassId));
    entry.LocalClassName = cls ? cls->ClassName : "";
  } else {
    entry.LocalClassId = list.ElemClass().ClassId;
    entry.LocalClassName = list.ElemClass().ClassName;
  }
  entry.Persistent = persistent;
  bool present = false;
  for (int k = 0; k < catalogue.Count() && !present; ++k) {
    const TDLSList* existing = catalogue.Item(k);
    // The class id alone decides: if the catalogue holds an entry with LocalClassId 40, a list of
    // class 40 is not added, whatever its ListId.
    present = existing != nullptr && existing->LocalClassId == entry.LocalClassId;
  }
  if (!present) catalogue.AddElem(entry, DLSUserId);
}

// Empty bodies let a client ignore a known message without an error, whereas an id with no case in
// MessageReceived throws.
void TDListClientBase::OnDLSMsgLogonResponse(TDLSMsgLogonResponse&) {}
void TDListClientBase::OnDLSMsgSoftwareVersionAdvisory(TDLSMsgSoftwareVersionAdvisory&) {}
void TDListClientBase::OnDLSMsgHeartbeatAck(TDLSMsgHeartbeatAck&) {}
void TDListClientBase::OnDLSDMsgListSubscrResponse(TDLSDMsgListSubscrResponse&) {}
void TDListClientBase::OnDLSMsgDListElemAdded(TDLSMsgDListElemAdded&) {}
void TDListClientBase::OnDLSMsgDListElemUpdated(TDLSMsgDListElemUpdated&) {}
void TDListClientBase::OnDLSMsgDListElemDeleted(TDLSMsgDListElemDeleted&) {}
// TDListClient does not override this handler, nor those for StartDBSyncup, MDPLoadedAck and
// SyncupDataAck, so these messages have no effect unless a class derived from it handles them.
void TDListClientBase::OnDLSMsgAddElemResponse(TDLSMsgAddElemResponse&) {}
void TDListClientBase::OnDLSMsgStartDBSyncup(TDLSMsgStartDBSyncup&) {}
void TDListClientBase::OnDLSMsgDListSummary(TDLSMsgDListSummary&) {}
void TDListClientBase::OnDLSMsgMDPLoadedAck(TDLSMsgMDPLoadedAck&) {}
void TDListClientBase::OnDLSDMsgSyncupDataAck(TDLSDMsgSyncupDataAck&) {}
void TDListClientBase::OnQueryDB(TQueryDB&) {}
void TDListClientBase::OnQueryResultsFromDB(TQueryResultsFromDB&) {}
void TDListClientBase::OnDLSMsgRegisterHttpPortAck(TDLSMsgRegisterHttpPortAck&) {}
void TDListClientBase::OnDLSMsgBatchDListElemsDeleted(TDLSMsgBatchDListElemsDeleted&) {}
