/*
 * Builds and sends the client's list requests, and applies the server's answers and element
 * notices to the local lists. The request methods only fill a message and send it; a list's
 * contents change when a notice arrives. Each incoming message is first matched to a plain list by
 * its list id, or to a wrapped list by domain and local class, and is dropped if no list matches.
 * Added and updated elements share one path that overwrites or inserts by key, while a batch
 * deletion is split into single deletions. Views are told during these steps and may free lists or
 * elements, so pointers are looked up or checked again after such calls.
 */
#include <algorithm>

#include "framework/client/DListClient.h"
#include "framework/client/DListWait.h"
#include "framework/logging/XLogger.h"
#include "framework/protocol/MessageIds.h"

// ---- Subscriptions ---------------------------------------------------------------------------

void TDListClient::Subscribe(const TSerializable* filter, uint16_t listId,
                             TDateTime lastUpdateTime) {
  // The filter is cloned, so the caller keeps its own object. A null filter sends an empty filter
  // object instead and leaves WrappedList at its default.
  TDLSMsgDListSubscription msg;
  if (filter != nullptr) {
    msg.FilterObj.Reset(filter->Clone());
    msg.WrappedList = true;
  } else {
    msg.FilterObj.Reset(std::make_unique<TDLSDListEmptyFilterObj>());
  }
  msg.LastUpdateTime = lastUpdateTime;
  msg.ListId = listId;
  SendDLSMsgDListSubscription(msg);
}

void TDListClient::ResubscribeAll(bool wait) {
  // An answer still being applied ends first: the new answers arrive behind it and wait in the
  // arrival queue, as every message does while it runs.
  // A copy: a wait runs other events, which may create or free lists.
  const std::vector<TClientDList*> lists = ClientLists;
  for (TClientDList* list : lists) {
    // Compares addresses only, so a pointer whose list was freed during an earlier wait is skipped
    // without being followed.
    if (std::find(ClientLists.begin(), ClientLists.end(), list) == ClientLists.end()) continue;
    Subscribe(list->Filter(), list->ListId, list->LastUpdateTime);
    // The wait runs other events that may free this list, so nothing may read it after this call
    // within the pass.
    if (wait) WaitForDList(*list, "");
  }
}

// ---- Requests --------------------------------------------------------------------------------

namespace {

// The fields an addition and an update share: the list, the element's key and the element itself,
// wrapped for a wrapped list.
template <class TRequest>
void FillElemRequest(TRequest& msg, const TSerializable& elem, const TClientDList& list,
                     uint32_t responsibleUserId) {
  msg.ListId = list.ListId;
  msg.LocalListId = list.LocalClassId;
  // The key comes from the list's own GetElemId. It has to be set before the wrapping below, which
  // passes msg.ElemId on to the wrapper.
  msg.ElemId = list.GetElemId(elem);
  msg.ResponsibleDLSUserId = responsibleUserId;
  if (list.IsWrapped) {
    msg.Elem.Reset(TDListElemWrapper::Wrap(elem, list.DomainId, list.LocalClassId, msg.ElemId));
    msg.WrappedList = true;
  } else {
    // The element belongs to the caller and is const here, so the message gets a copy to own.
    msg.Elem.Reset(elem.Clone());
  }
}

// The deletion and the archive name the element by ids alone.
void FillDeletion(TDLSMsgDelDListElem& msg, const TSerializable& elem, const TClientDList& list,
                  uint32_t responsibleUserId) {
  msg.ResponsibleDLSUserId = responsibleUserId;
  msg.ListId = list.ListId;
  // For a plain list LocalListId keeps its default, while LocalDomainId is filled in either way.
  if (list.IsWrapped) {
    msg.WrappedList = true;
    msg.LocalListId = list.LocalClassId;
  }
  msg.LocalDomainId = list.DomainId;
  msg.ElemId = list.GetElemId(elem);
}

}  // namespace

// Sends the request without touching the list; ApplyElem inserts the element when an added notice
// for it is handled.
void TDListClient::AddMainDList(const TSerializable& elem, TClientDList& list,
                                uint32_t responsibleUserId) {
  TDLSMsgAddDListElem msg;
  FillElemRequest(msg, elem, list, responsibleUserId);
  SendDLSMsgAddDListElem(msg);
}

void TDListClient::UpdateMainDList(const TSerializable& elem, TClientDList& list,
                                   uint32_t responsibleUserId) {
  TDLSMsgUpdateDListElems msg;
  FillElemRequest(msg, elem, list, responsibleUserId);
  // The domain is set here because the shared helper leaves it out and the addition does not send
  // it.
  msg.LocalDomainId = list.DomainId;
  SendDLSMsgUpdateDListElems(msg);
}

void TDListClient::DeleteMainDList(const TSerializable& elem, TClientDList& list,
                                   uint32_t responsibleUserId) {
  TDLSMsgDelDListElem msg;
  FillDeletion(msg, elem, list, responsibleUserId);
  msg.IsArchive = false;
  if (list.IsWrapped) {
    Log("TDListClient.DeleteMainDList, ListID = " + std::to_string(list.LocalClassId) +
        ", ElemID = " + std::to_string(msg.ElemId));
  }
  SendDLSMsgDelDListElem(msg);
}

// An archive travels as the same message class as a deletion; the two system flags set here tell
// them apart.
void TDListClient::ArchiveMainDList(const TSerializable& elem, TClientDList& list,
                                    uint32_t responsibleUserId) {
  TDLSMsgDelDListElem msg;
  FillDeletion(msg, elem, list, responsibleUserId);
  msg.SYSTEM_IsArchived = true;
  msg.SYSTEM_IsDeleted = false;
  SendDLSMsgDelDListElem(msg);
}

// Domain and class must both match, since the same class may be held for several domains. The
// first match is returned, still owned elsewhere, or nullptr if there is none.
TClientDList* TDListClient::FindWrappedDList(uint32_t domainId, uint32_t localListId) const {
  for (TClientDList* list : ClientLists) {
    if (list->IsWrapped && list->DomainId == domainId && list->LocalClassId == localListId) {
      return list;
    }
  }
  return nullptr;
}

// Wrapped lists share the wrapper's class id as their list id, so the local id has to tell them
// apart. A local id equal to the wrapper's own class means the plain list of wrappers, and a DB
// client treats every list as plain.
bool TDListClient::NamesWrappedList(uint16_t listId, uint32_t localListId) const {
  return listId == TDListElemWrapper::kClassId && localListId != TDListElemWrapper::kClassId &&
         !IsDBClient;
}

TClientDList* TDListClient::ListNamed(uint16_t listId, uint32_t domainId,
                                      uint32_t localListId) const {
  // For a plain list the domain and local id are ignored. Either lookup may give nullptr, which
  // callers must check.
  return NamesWrappedList(listId, localListId) ? FindWrappedDList(domainId, localListId)
                                               : PlainListFromListId(listId);
}

const TDListWrapperFilter* TDListClient::WrappedAnswerFilter(
    const TDLSDMsgListSubscrResponse& msg) const {
  // The cast gives nullptr for a missing filter or one of another class, which sends the answer
  // down the plain path.
  const auto* filter = dynamic_cast<const TDListWrapperFilter*>(msg.FilterObj.Get());
  return msg.ListId == TDListElemWrapper::kClassId && !IsDBClient ? filter : nullptr;
}

TDListClient::TDeletionTarget TDListClient::DeletionTarget(
    const TDLSMsgDListElemDeleted& msg) const {
  TDeletionTarget target;
  target.Wrapped = NamesWrappedList(msg.ListId, msg.WrappedLocalListId);
  target.List = ListNamed(msg.ListId, msg.WrappedDomainId, msg.WrappedLocalListId);
  // A wrapped notice with ElemId 7 and WrappedElemId 42 yields key 42; a plain one yields 7.
  target.Key = target.Wrapped ? msg.WrappedElemId : msg.ElemId;
  return target;
}

uint32_t TDListClient::NextTransactionNumber() { return ++LastTransactionNumber; }

// ---- Subscription answers --------------------------------------------------------------------

void TDListClient::OnDLSDMsgListSubscrResponse(TDLSDMsgListSubscrResponse& msg) {
  static const std::string kWhere = "TDListClient.OnDLSDMsgListSubscrResponse";
  const TDispatchScope scope(*this);
  if (const TDListWrapperFilter* filter = WrappedAnswerFilter(msg)) {
    TClientDList* list = FindWrappedDList(filter->DomainId, filter->LocalListId);
    if (list == nullptr) {
      Log(kWhere + " - could not find wrapped dlist for locallistid: " +
          std::to_string(filter->LocalListId));
      Log(kWhere + " - could not find dlist");
      return;
    }
    Log(kWhere + " - ListId: " + std::to_string(msg.ListId) +
        ", WrappedListId: " + std::to_string(filter->LocalListId));
    ApplySubscriptionAnswer(*list, msg);
    return;
  }
  // Reached when the answer names no wrapped list. A missing list is logged only for the wrapper's
  // id; for other ids the answer is dropped silently.
  TClientDList* list = PlainListFromListId(msg.ListId);
  if (list == nullptr) {
    if (msg.ListId == TDListElemWrapper::kClassId) Log(kWhere + " - could not find dlist");
    return;
  }
  Log(kWhere + " - ListId: " + std::to_string(msg.ListId));
  ApplySubscriptionAnswer(*list, msg);
}
// ---- Element notices -------------------------------------------------------------------------

std::optional<TDListClient::TIncoming> TDListClient::Incoming(uint16_t listId, TSerializable& elem,
                                                              const char* where) {
  TIncoming incoming;
  auto* wrapper = dynamic_cast<TDListElemWrapper*>(&elem);
  if (wrapper != nullptr && NamesWrappedList(listId, wrapper->LocalListId)) {
    // Written for the log lines only.
    const auto names = [wrapper] {
      return "domain " + std::to_string(wrapper->DomainId) + ", class " +
             std::to_string(wrapper->LocalListId) + ", key " + std::to_string(wrapper->LocalElemId);
    };
    incoming.List = FindWrappedDList(wrapper->DomainId, wrapper->LocalListId);
    if (incoming.List == nullptr) {
      Log(std::string(where) + " - no wrapped list for " + names());
      return std::nullopt;
    }
    try {
      // A record that cannot be read is logged and skipped, so the exception does not leave the
      // handler.
      incoming.Owned = wrapper->UnwrapElem();
    } catch (const std::exception& e) {
      Log(std::string(where) + " - record of " + names() + " not read: " + e.what());
      return std::nullopt;
    }
    // A record of another class would be taken for one of the list's records.
    if (incoming.Owned->ClassId() != incoming.List->LocalClassId) {
      Log(std::string(where) + " - record of class " + incoming.Owned->ClassName() +
          " skipped for " + names());
      return std::nullopt;
    }
    // The wrapper's key is written into the record, so ApplyElem's GetElemId lookup uses the key
    // the server named.
    incoming.List->SetElemId(*incoming.Owned, wrapper->LocalElemId);
    // Record points at the heap object that Owned holds. Moving the TIncoming moves only the
    // owner, so this pointer stays valid.
    incoming.Record = incoming.Owned.get();
    return incoming;
  }
  incoming.List = PlainListFromListId(listId);
  if (incoming.List == nullptr) {
    Log(std::string(where) + " - no list " + std::to_string(listId));
    return std::nullopt;
  }
  if (elem.ClassId() != incoming.List->ElemClass().ClassId) {
    Log(std::string(where) + " - element of class " + elem.ClassName() + " skipped in list " +
        std::to_string(listId));
    return std::nullopt;
  }
  // Owned stays empty here: the element still belongs to the message, and ApplyElem must clone it
  // before keeping it.
  incoming.Record = &elem;
  return incoming;
}

// The key decides, not the kind of notice: an addition for key 12 overwrites an element 12 already
// held, and an update for a key not held inserts it.
void TDListClient::ApplyElem(TIncoming incoming, TDateTime serverTime, const char* where) {
  TClientDList& list = *incoming.List;
  TSerializable* existing = list.FindByKey(list.GetElemId(*incoming.Record));
  if (existing != nullptr) {
    // The element keeps its identity: whoever holds it sees the new content.
    existing->AssignFrom(*incoming.Record);
    // Set before the views are told, because a view may free the list. ResubscribeAll later sends
    // this time with the subscription.
    list.LastUpdateTime = serverTime;
    TellViews(list, &TDListView::OnElemUpdated, existing, where);
    return;
  }
  std::unique_ptr<TSerializable> elem =
      incoming.Owned ? std::move(incoming.Owned) : incoming.Record->Clone();
  // The raw pointer is taken before the move below empties elem; the views need it afterwards.
  TSerializable* added = elem.get();
  list.InsertElemInKeyOrder(std::move(elem));
  list.LastUpdateTime = serverTime;
  TellViews(list, &TDListView::OnElemAdded, added, where);
}

void TDListClient::OnDLSMsgDListElemAdded(TDLSMsgDListElemAdded& msg) {
  static const char* const kWhere = "TDListClient.OnDLSMsgDListElemAdded";
  const TDispatchScope scope(*this);
  std::optional<TIncoming> incoming = Incoming(msg.ListId, *msg.Elem, kWhere);
  if (incoming) ApplyElem(std::move(*incoming), msg.ServerTime, kWhere);
}

void TDListClient::OnDLSMsgDListElemUpdated(TDLSMsgDListElemUpdated& msg) {
  static const char* const kWhere = "TDListClient.OnDLSMsgDListElemUpdated";
  const TDispatchScope scope(*this);
  std::optional<TIncoming> incoming = Incoming(msg.ListId, *msg.Elem, kWhere);
  if (incoming) ApplyElem(std::move(*incoming), msg.ServerTime, kWhere);
}

void TDListClient::OnDLSMsgDListElemDeleted(TDLSMsgDListElemDeleted& msg) {
  static const char* const kWhere = "TDListClient.OnDLSMsgDListElemDeleted";
  const TDispatchScope scope(*this);
  const auto [list, wrapped, key] = DeletionTarget(msg);
  const std::string ids =
      "ListId=" + std::to_string(wrapped ? msg.WrappedLocalListId : msg.ListId) +
      ", ElemID=" + std::to_string(key);
  if (list == nullptr) {
    Log("DList = nil in OnDLSMsgDListElemDeleted: " + ids);
    return;
  }
  TSerializable* elem = list->FindByKey(key);
  if (elem == nullptr) {
    Log("ListElem = nil in OnDLSMsgDListElemDeleted: " + ids);
    return;
  }
  // A single deletion carries its archive flag in its own system member, one made from a batch
  // in IsArchived.
  elem->SetIsArchived(msg.IsArchived || msg.SYSTEM_IsArchived);
  list->LastUpdateTime = msg.ServerTime;
  // Told while the element is still in the list. A view that freed the list freed the element
  // with it; one that let a nested deletion run has seen it removed already.
  if (!TellViews(*list, &TDListView::OnElemDeleted, elem, kWhere)) return;
  if (!list->HoldsElem(elem)) return;
  // The element leaves the list first, then its ownership passes to Discard, so the list no longer
  // refers to it by then.
  list->RemoveElem(elem);
  Discard(std::unique_ptr<TSerializable>(elem));
}

void TDListClient::OnDLSMsgBatchDListElemsDeleted(TDLSMsgBatchDListElemsDeleted& msg) {
  if (IsDBClient) {
    if (OnBatchElemsDeleted) {
      // The copy keeps the callable alive if the handler replaces OnBatchElemsDeleted while it
      // runs.
      const auto call = OnBatchElemsDeleted;
      call(msg);
    }
    return;
  }
  const TDispatchScope scope(*this);
  Log("OnDLSMsgBatchDListElemsDeleted");
  // One message serves for the whole batch; the fields set here stay the same and only the two
  // keys change per element.
  TDLSMsgDListElemDeleted one;
  one.ListId = msg.ListId;
  one.WrappedList = msg.WrappedList;
  one.WrappedDomainId = msg.WrappedDomainId;
  one.WrappedLocalListId = msg.WrappedLocalListId;
  one.ServerTime = msg.ServerTime;
  one.IsArchived = msg.IsArchived;
  // If the member is empty or not a list, ranges is nullptr and the loop does not run, so nothing
  // is deleted.
  const auto* ranges = dynamic_cast<const TSerializableList*>(msg.IDRangeList.Get());
  for (int r = 0; ranges != nullptr && r < ranges->Count(); ++r) {
    const auto* range = dynamic_cast<const TIDRange*>(ranges->Items(r));
    if (range == nullptr) continue;
    Log("OnDLSMsgBatchDListElemsDeleted " + std::to_string(range->RangeStart) + " to " +
        std::to_string(range->RangeEnd));
    // Looked up for each range: a deletion's views may free the list.
    TClientDList* list = ListNamed(msg.ListId, msg.WrappedDomainId, msg.WrappedLocalListId);
    if (list == nullptr) {
      Log("DList = nil in OnDLSMsgBatchDListElemsDeleted: ListId=" +
          std::to_string(NamesWrappedList(msg.ListId, msg.WrappedLocalListId)
                             ? msg.WrappedLocalListId
                             : msg.ListId));
      // Ends the whole batch, since the remaining ranges name the same missing list.
      return;
    }
    // The keys held, not every id of the range: a range may be four billion wide.
    for (const uint32_t key : list->KeysInRange(range->RangeStart, range->RangeEnd)) {
      // Both keys are set because DeletionTarget reads one or the other depending on whether the
      // list is wrapped. With keys 120 and 150 held, a range of 100 to 200 makes two calls. If a
      // view frees the list after the first, the second looks it up again, logs and returns.
      one.ElemId = key;
      one.WrappedElemId = key;
      OnDLSMsgDListElemDeleted(one);
    }
  }
}

void TDListClient::OnDLSMsgDListSummary(TDLSMsgDListSummary& msg) {
  // The message stays with its sender, so a copy is kept. Clone returns the base type, hence the
  // cast, and reset frees the previous summary.
  std::unique_ptr<TSerializable> copy = msg.Clone();
  DListSummary.reset(static_cast<TDLSMsgDListSummary*>(copy.release()));
}
