#include <utility>

#include "framework/client/AnswerApplication.h"
#include "framework/client/DListClient.h"
#include "framework/logging/XLogger.h"
#include "framework/protocol/MessageIds.h"

// ---- Dispatch in arrival order ---------------------------------------------------------------

void TDListClient::Dispatch(uint16_t msgId, TSerializable* msg) {
  const TDispatchScope scope(*this);
  // A deletion tells its views while its elements are still in the list, and a view may run a
  // modal loop there: what arrives meanwhile for those elements waits until this dispatch, an
  // overriding handler's own work and the MessageReceived handlers included, has ended.
  std::optional<TKeysTouched> deletion;
  if (msg != nullptr && (msgId == kMsgDListElemDeleted || msgId == kMsgBatchDListElemsDeleted)) {
    deletion = KeysTouched(msgId, *msg);
  }
  class TDeletionDispatched {
   public:
    TDeletionDispatched(std::vector<TKeysTouched>& dispatched, std::optional<TKeysTouched> keys)
        : dispatched_(dispatched), pushed_(keys.has_value()) {
      if (pushed_) dispatched_.push_back(std::move(*keys));
    }
    // Nested dispatches end before the one they run in: the innermost is the last.
    ~TDeletionDispatched() {
      if (pushed_) dispatched_.pop_back();
    }
    TDeletionDispatched(const TDeletionDispatched&) = delete;
    TDeletionDispatched& operator=(const TDeletionDispatched&) = delete;

   private:
    std::vector<TKeysTouched>& dispatched_;
    bool pushed_;
  };
  const TDeletionDispatched dispatched(deletionsDispatched_, std::move(deletion));
  try {
    TDListClientBase::MessageReceived(msgId, msg);
  } catch (const std::exception& e) {
    // An unknown id, a record of the wrong class, a handler's failure: the message is dropped,
    // and the client's log says so.
    TellProblem("Message " + std::to_string(msgId) + " dropped: " + e.what());
  }
  NotifyMessageReceivedHandlers(msgId, msg, [](const std::exception& e) {
    XLog("TDListClient.MessageReceived - Exception in OnMessageReceived Handler: " +
         std::string(e.what()));
  });
}

bool TDListClient::HoldInArrivalOrder(uint16_t msgId, TSerializable& msg) {
  // A heartbeat's answer changes no list and says only that the server is there, which holds as
  // it arrives: it never waits.
  if (msgId == kMsgHeartbeatAck) return false;
  if (answer_ == nullptr && held_.empty() && !MeetsDeletionDispatched(msgId, msg)) return false;
  Hold(msgId, msg);
  return true;
}

std::optional<TDListClient::TKeysTouched> TDListClient::KeysTouched(
    uint16_t msgId, const TSerializable& msg) const {
  // Each list is found by what its handler finds it with, changing nothing; a message of another
  // class than its id says touches nothing (its handler drops it).
  TKeysTouched keys;
  switch (msgId) {
    case kMsgDListElemAdded:
    case kMsgDListElemUpdated: {
      uint16_t listId = 0;
      const TSerializable* elem = nullptr;
      if (const auto* added = dynamic_cast<const TDLSMsgDListElemAdded*>(&msg)) {
        listId = added->ListId;
        elem = added->Elem.Get();
      } else if (const auto* updated = dynamic_cast<const TDLSMsgDListElemUpdated*>(&msg)) {
        listId = updated->ListId;
        elem = updated->Elem.Get();
      }
      if (elem == nullptr) return std::nullopt;
      const auto* wrapper = dynamic_cast<const TDListElemWrapper*>(elem);
      if (wrapper != nullptr && NamesWrappedList(listId, wrapper->LocalListId)) {
        keys.List = FindWrappedDList(wrapper->DomainId, wrapper->LocalListId);
        keys.Ranges.emplace_back(wrapper->LocalElemId, wrapper->LocalElemId);
        break;
      }
      keys.List = PlainListFromListId(listId);
      if (keys.List == nullptr || elem->ClassId() != keys.List->ElemClass().ClassId) {
        return std::nullopt;
      }
      const uint32_t key = keys.List->GetElemId(*elem);
      keys.Ranges.emplace_back(key, key);
      break;
    }
    case kMsgDListElemDeleted: {
      const auto* deletion = dynamic_cast<const TDLSMsgDListElemDeleted*>(&msg);
      if (deletion == nullptr) return std::nullopt;
      const TDeletionTarget target = DeletionTarget(*deletion);
      keys.List = target.List;
      keys.Ranges.emplace_back(target.Key, target.Key);
      break;
    }
    case kMsgBatchDListElemsDeleted: {
      const auto* batch = dynamic_cast<const TDLSMsgBatchDListElemsDeleted*>(&msg);
      // A database client's batch goes to its hook and removes nothing.
      if (batch == nullptr || IsDBClient) return std::nullopt;
      keys.List = ListNamed(batch->ListId, batch->WrappedDomainId, batch->WrappedLocalListId);
      const auto* ranges = dynamic_cast<const TSerializableList*>(batch->IDRangeList.Get());
      for (int r = 0; ranges != nullptr && r < ranges->Count(); ++r) {
        const auto* range = dynamic_cast<const TIDRange*>(ranges->Items(r));
        // A range whose end is below its start deletes nothing.
        if (range != nullptr && range->RangeStart <= range->RangeEnd) {
          keys.Ranges.emplace_back(range->RangeStart, range->RangeEnd);
        }
      }
      break;
    }
    case kMsgListSubscrResponse: {
      const auto* answer = dynamic_cast<const TDLSDMsgListSubscrResponse*>(&msg);
      if (answer == nullptr) return std::nullopt;
      const TDListWrapperFilter* filter = WrappedAnswerFilter(*answer);
      keys.List = filter != nullptr ? FindWrappedDList(filter->DomainId, filter->LocalListId)
                                    : PlainListFromListId(answer->ListId);
      // An answer may carry any key, or, complete, leave any out.
      keys.Ranges.emplace_back(0, UINT32_MAX);
      break;
    }
    default:
      return std::nullopt;
  }
  if (keys.List == nullptr) return std::nullopt;
  keys.Alive = keys.List->AliveFlag();
  return keys;
}

bool TDListClient::MeetsDeletionDispatched(uint16_t msgId, const TSerializable& msg) const {
  // Nothing nested: the common path reads no message.
  if (deletionsDispatched_.empty()) return false;
  const std::optional<TKeysTouched> keys = KeysTouched(msgId, msg);
  if (!keys) return false;
  for (const TKeysTouched& deletion : deletionsDispatched_) {
    // A freed list's address may be taken by a new one: a dead deletion is passed first.
    if (!*deletion.Alive || deletion.List != keys->List) continue;
    for (const auto& [first, last] : deletion.Ranges) {
      for (const auto& [from, to] : keys->Ranges) {
        if (from <= last && first <= to) return true;
      }
    }
  }
  return false;
}

void TDListClient::Hold(uint16_t msgId, TSerializable& msg) {
  THeldMessage held;
  held.MsgId = msgId;
  if (auto* answerMsg = dynamic_cast<TDLSDMsgListSubscrResponse*>(&msg); answerMsg != nullptr) {
    // A further answer of a long list: its items move to the held copy rather than being copied
    // (the message is freed once its dispatch ends, and its dispatch ends here).
    std::vector<TSerializable*> items;
    if (auto* list = dynamic_cast<TSerializableList*>(answerMsg->ObjList.Get()); list != nullptr) {
      items = list->RemoveWhere([](const TSerializable*) { return true; });
    }
    held.Msg = msg.Clone();
    auto& heldAnswer = static_cast<TDLSDMsgListSubscrResponse&>(*held.Msg);
    auto* heldItems = dynamic_cast<TSerializableList*>(heldAnswer.ObjList.Get());
    if (heldItems == nullptr) {
      for (TSerializable* item : items) delete item;
    } else {
      heldItems->Reserve(static_cast<int>(items.size()));
      for (TSerializable* item : items) heldItems->Add(item);
    }
  } else {
    held.Msg = msg.Clone();
  }
  held.ReceivedAt = CurrentMessageReceivedAt;
  held.FromReplacedSocket = CurrentMessageFromReplacedSocket;
  held_.push_back(std::move(held));
}

void TDListClient::DispatchHeld() {
  // In arrival order, until one starts an answer of its own or meets a deletion still being
  // dispatched further out: the rest wait behind it. A message handled inside a modal loop
  // further in may run this too; each is taken once.
  while (answer_ == nullptr && !held_.empty() &&
         !MeetsDeletionDispatched(held_.front().MsgId, *held_.front().Msg)) {
    const THeldMessage held = std::move(held_.front());
    held_.pop_front();
    const auto receivedAt = std::exchange(CurrentMessageReceivedAt, held.ReceivedAt);
    const bool outer = std::exchange(CurrentMessageFromReplacedSocket, held.FromReplacedSocket);
    Dispatch(held.MsgId, held.Msg.get());
    CurrentMessageFromReplacedSocket = outer;
    CurrentMessageReceivedAt = receivedAt;
  }
}

TDListClient::TDispatchScope::~TDispatchScope() {
  if (--client_.dispatchDepth_ > 0 || client_.discarded_.empty()) return;
  // Moved out before anything is freed, so the vector is empty whatever runs next.
  const std::vector<std::unique_ptr<TSerializable>> freed = std::move(client_.discarded_);
  client_.discarded_.clear();
}

void TDListClient::Discard(std::unique_ptr<TSerializable> elem) {
  // Outside every dispatch nothing can hold it: it goes with elem, here.
  if (dispatchDepth_ > 0) discarded_.push_back(std::move(elem));
}

void TDListClient::Discard(const std::vector<TSerializable*>& elems) {
  if (dispatchDepth_ > 0) discarded_.reserve(discarded_.size() + elems.size());
  for (TSerializable* elem : elems) Discard(std::unique_ptr<TSerializable>(elem));
}

bool TDListClient::TellViews(TClientDList& list, TDListView::TElemEvent TDListView::*event,
                             TSerializable* elem, const char* where) {
  return list.ForEachView([&](TDListView& view) {
    // A copy: the callback may free its own view.
    const TDListView::TElemEvent handler = view.*event;
    if (!handler) return;
    try {
      handler(&view, elem);
    } catch (const std::exception& e) {
      Log(std::string(where) + " - Exception in a view: " + e.what());
    }
  });
}

// ---- The answer being applied ----------------------------------------------------------------

void TDListClient::ApplySubscriptionAnswer(TClientDList& list, TDLSDMsgListSubscrResponse& msg) {
  if (answer_ != nullptr) {
    // Handed over while another answer runs (its handler called on its own): it waits its turn.
    Hold(kMsgListSubscrResponse, msg);
    return;
  }
  // Owned before its first slice: whatever arrives while a view of that slice runs a modal loop
  // waits behind it.
  answer_ = std::make_unique<TAnswerApplication>(*this, list, msg, CurrentMessageReceivedAt);
  RunAnswer();
}

void TDListClient::RunAnswer() {
  TAnswerApplication* answer = answer_.get();
  if (answer == nullptr || answer->Running || answer->Ending) return;
  bool done = true;
  {
    const TDispatchScope scope(*this);
    answer->Running = true;
    try {
      done = answer->ApplySlice(std::chrono::steady_clock::now() + DownloadSliceTime,
                                DownloadSliceItems);
    } catch (const std::exception& e) {
      Log("TDListClient.OnDLSDMsgListSubscrResponse - " + std::string(e.what()));
    }
    answer->Running = false;
  }
  if (done) {
    EndAnswer();
  } else if (!sliceTimer_.isActive()) {
    sliceTimer_.start();
  }
}

void TDListClient::RunAnswerSlices() { RunAnswer(); }

void TDListClient::EndAnswer() {
  TAnswerApplication& answer = *answer_;
  // It stays while it ends: what arrives meanwhile (inside a view's loop) still waits.
  answer.Ending = true;
  if (TClientDList* list = answer.List(); list != nullptr) {
    // The list asked for is loaded, whatever items were skipped: a download waits for exactly
    // this. The views' OnLoaded may free the list.
    const TDispatchScope scope(*this);
    const auto receivedAt = std::exchange(CurrentMessageReceivedAt, answer.ReceivedAt());
    try {
      list->SetLoaded(answer.SubscriptionId());
    } catch (const std::exception& e) {
      // The messages waiting behind it are dispatched all the same.
      Log("TDListClient.OnDLSDMsgListSubscrResponse - " + std::string(e.what()));
    }
    CurrentMessageReceivedAt = receivedAt;
  }
  answer_.reset();
  DispatchHeld();
}
