#include <utility>

#include "framework/client/AnswerApplication.h"
#include "framework/client/DListClient.h"
#include "framework/logging/XLogger.h"
#include "framework/protocol/MessageIds.h"

// ---- Dispatch in arrival order ---------------------------------------------------------------

void TDListClient::Dispatch(uint16_t msgId, TSerializable* msg) {
  const TDispatchScope scope(*this);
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
  if (msgId == kMsgHeartbeatAck || (answer_ == nullptr && held_.empty())) return false;
  Hold(msgId, msg);
  return true;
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
  // In arrival order, until one starts an answer of its own: the rest wait behind it. A message
  // handled inside a modal loop further in may run this too; each is taken once.
  while (answer_ == nullptr && !held_.empty()) {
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
