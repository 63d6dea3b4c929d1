#pragma once

// TDListClientBase: the layer of the client chain that knows the DLS protocol's vocabulary.
// It sends every message towards the server under its id, dispatches every message towards the
// client to one virtual handler per id (empty here; the DList client and those above it
// override them), and holds the twelve system lists, each created, subscribed and awaited by
// its getter on first use.
//
// Ownership: the client owns its system lists and frees them when it is destroyed; lists made
// by others (the application's) outlive it only detached, refusing requests. A received message
// belongs to the receive path for the length of the dispatch; a handler that keeps data copies
// it. A message handed to a sender stays the caller's.
//
// GUI thread only. A getter's wait runs a nested event loop, so other messages (and getters)
// may run inside it.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/client/ClientDList.h"
#include "framework/client/DListClientDefs.h"
#include "framework/errors/Exceptions.h"
#include "framework/protocol/DListDefs.h"
#include "framework/transport/CommControl.h"

// A message id that the receiving side does not know: "Unknown Message Id: " and the id.
class EUnknownMessageId : public Exception {
 public:
  using Exception::Exception;
};

class TDListClientBase : public TClient {
 public:
  // How long a getter waits for its list's subscription answer.
  static constexpr int kSystemListWaitMs = 4000;

  TDListClientBase();
  ~TDListClientBase() override;

  // Senders, one per message towards the server. Each answers SendMsg's result (the send
  // queue's length, or -1 when nothing was sent).
  int SendDLSMsgLogon(const TDLSMsgLogon& msg);
  int SendDLSMsgHeartbeat(const TDLSMsgHeartbeat& msg);
  int SendDLSMsgAddDListElem(const TDLSMsgAddDListElem& msg);
  int SendDLSMsgDelDListElem(const TDLSMsgDelDListElem& msg);
  int SendDLSMsgUpdateDListElems(const TDLSMsgUpdateDListElems& msg);
  int SendDLSMsgDListSubscription(const TDLSMsgDListSubscription& msg);
  int SendDLSMsgAppServerLogon(const TDLSMsgAppServerLogon& msg);
  int SendDLSGlobalEventLogEntry(const TDLSGlobalEventLogEntry& msg);
  int SendDLSMsgMDPLoaded(const TDLSMsgMDPLoaded& msg);
  int SendDLSMsgDBSyncupCompleted(const TDLSMsgDBSyncupCompleted& msg);
  int SendDLSMsgGetDListSummary(const TDLSMsgGetDListSummary& msg);
  int SendDLSDMsgSyncupData(const TDLSDMsgSyncupData& msg);
  // The DList client stamps each query with a fresh QueryID and sends that copy.
  virtual int SendQueryDB(const TQueryDB& msg);
  int SendQueryResultsFromDB(const TQueryResultsFromDB& msg);
  int SendDLSMsgRegisterHttpPort(const TDLSMsgRegisterHttpPort& msg);
  int SendDLSMsgBatchDelDListElems(const TDLSMsgBatchDelDListElems& msg);

  // List requests. The DList client implements them; at this level each raises Exception.
  // filter: the list's filter or nullptr; lastUpdateTime 0 asks for the whole list.
  virtual void Subscribe(const TSerializable* filter, uint16_t listId, TDateTime lastUpdateTime);
  virtual void AddMainDList(const TSerializable& elem, TClientDList& list,
                            uint32_t responsibleUserId);
  virtual void UpdateMainDList(const TSerializable& elem, TClientDList& list,
                               uint32_t responsibleUserId);
  virtual void DeleteMainDList(const TSerializable& elem, TClientDList& list,
                               uint32_t responsibleUserId);
  virtual void ArchiveMainDList(const TSerializable& elem, TClientDList& list,
                                uint32_t responsibleUserId);

  // The system lists. GetXxx() creates, subscribes and awaits the list on its first call and
  // answers the same list afterwards; Xxx() answers the list as it stands, nullptr before the
  // getter's first call.
#define VANTRIC_SYSTEM_DLIST_ACCESS(Index_, Name_, ListClass_, ElemClass_, Key_)        \
  ListClass_* Get##Name_() { return static_cast<ListClass_*>(GetSystemDList(Index_)); } \
  ListClass_* Name_() const { return static_cast<ListClass_*>(systemLists_[Index_].get()); }
  VANTRIC_SYSTEM_DLISTS(VANTRIC_SYSTEM_DLIST_ACCESS)
#undef VANTRIC_SYSTEM_DLIST_ACCESS

  // The first list of ClientLists, in creation order, whose ListId is listId, or nullptr.
  // Every wrapped list has the list id 12027; for them this answers the first.
  TClientDList* ListFromListId(uint16_t listId) const;
  // The same among the lists that are not wrapped: the one list whose elements travel as
  // they are kept. A wrapped list, which holds unwrapped records under the list id 12027, is
  // never the answer, so a wrapper is never put among its records.
  TClientDList* PlainListFromListId(uint16_t listId) const;

  // The lazy getter behind the named ones; index 0 to kSystemDListCount - 1.
  TClientDList* GetSystemDList(int index);
  // The name of a system list; index 0 to kSystemDListCount - 1.
  static const char* SystemDListName(int index);

  // The twelve names in index order.
  std::vector<std::string> GetDListNames() override;
  // A system list through its getter; other indexes go to the inherited operation.
  TClientDList* GetDListByIndex(int index) override;
  // The object that buffer holds in compact form, for a message id towards the client; raises
  // EUnknownMessageId for any other id.
  std::unique_ptr<TSerializable> DeSerializeFromBuffer(uint16_t msgId, const uint8_t* buffer,
                                                       size_t size) override;
  // Calls the handler of msgId with msg. Raises EUnknownMessageId for an id that is not one of
  // the sixteen towards the client, and EInvalidParameter when msg is nullptr or not of the
  // class its id carries; no handler runs then.
  void MessageReceived(uint16_t msgId, TSerializable* msg) override;
  // Writes why the attempt failed to Log, then tells the followers.
  void ConnectFailed(const TConnectFailure& failure) override;

  // Waits for the next message msgId, at most timeoutMs * factor milliseconds (a hidden window
  // that shows itself only when the wait fails). Answers whether it arrived.
  bool WaitForMessage(uint16_t msgId, int timeoutMs, int factor);

  // A list's subscription answer and a query's results are downloads.
  bool IsDownload(uint16_t msgId) const override;

  // Publishes every registered class but the first three (ids 1 to 3) into ClassMetaDataDList,
  // and every system list into DLSListDList, each unless an entry with its class id is there
  // already. The lists read must have been fetched through their getters; raises Exception
  // naming the first that has not.
  void InitializeMetadataForClientDefinedDLists();
  virtual void InitializeDLSListEntriesForClientDefinedDLists(bool persistent);

  // Handlers of the sixteen messages towards the client; empty here.
  virtual void OnDLSMsgLogonResponse(TDLSMsgLogonResponse& msg);
  virtual void OnDLSMsgSoftwareVersionAdvisory(TDLSMsgSoftwareVersionAdvisory& msg);
  virtual void OnDLSMsgHeartbeatAck(TDLSMsgHeartbeatAck& msg);
  virtual void OnDLSDMsgListSubscrResponse(TDLSDMsgListSubscrResponse& msg);
  virtual void OnDLSMsgDListElemAdded(TDLSMsgDListElemAdded& msg);
  virtual void OnDLSMsgDListElemUpdated(TDLSMsgDListElemUpdated& msg);
  virtual void OnDLSMsgDListElemDeleted(TDLSMsgDListElemDeleted& msg);
  virtual void OnDLSMsgAddElemResponse(TDLSMsgAddElemResponse& msg);
  virtual void OnDLSMsgStartDBSyncup(TDLSMsgStartDBSyncup& msg);
  virtual void OnDLSMsgDListSummary(TDLSMsgDListSummary& msg);
  virtual void OnDLSMsgMDPLoadedAck(TDLSMsgMDPLoadedAck& msg);
  virtual void OnDLSDMsgSyncupDataAck(TDLSDMsgSyncupDataAck& msg);
  virtual void OnQueryDB(TQueryDB& msg);
  virtual void OnQueryResultsFromDB(TQueryResultsFromDB& msg);
  virtual void OnDLSMsgRegisterHttpPortAck(TDLSMsgRegisterHttpPortAck& msg);
  virtual void OnDLSMsgBatchDListElemsDeleted(TDLSMsgBatchDListElemsDeleted& msg);

 protected:
  // Every sender ends here: SendMsg. Tests record what would go out.
  virtual int SendToServer(uint16_t msgId, const TSerializable& msg) { return SendMsg(msgId, msg); }
  // The getters' wait: until list has its subscription answer applied, at most timeoutMs.
  // Answers whether it was. Tests shorten the wait.
  virtual bool WaitForListLoaded(TClientDList& list, int timeoutMs);
  // Requests list's entry in catalogue (this domain, the list's id, its record class's id and
  // name) unless an entry with that class id is there already. Every client class's lists are
  // entered through here.
  void AddDLSListEntry(TDLSListClientDList& catalogue, const TClientDList& list, bool persistent);

 private:
  std::array<std::unique_ptr<TClientDList>, kSystemDListCount> systemLists_;
};
