#include "framework/client/DListWait.h"

#include <chrono>
#include <exception>

#include "framework/client/ClientDList.h"
#include "framework/client/SessionDisplay.h"
#include "framework/client/Wait.h"
#include "framework/logging/XLogger.h"
#include "framework/records/Serializable.h"
#include "framework/transport/CommControl.h"

namespace {

TSessionDisplay* installedDisplay = nullptr;

std::string WithoutLeadingT(const char* name) {
  std::string s = name != nullptr ? name : "";
  if (!s.empty() && s[0] == 'T') s.erase(0, 1);
  return s;
}

// The name of the records list holds: a wrapped list's registered record class, otherwise the
// class of its elements; without the leading "T".
std::string RecordName(const TClientDList& list) {
  const TSerializableClass* cls = nullptr;
  if (list.IsWrapped && list.LocalClassId <= 0xFFFF) {
    cls = FindSerializableClass(static_cast<uint16_t>(list.LocalClassId));
  }
  if (cls == nullptr) cls = &list.ElemClass();
  return WithoutLeadingT(cls->ClassName);
}

}  // namespace

TSessionDisplay* SessionDisplay() { return installedDisplay; }

void SetSessionDisplay(TSessionDisplay* display) { installedDisplay = display; }

TDListWait::TDListWait() {
  TimeoutTimer = new QTimer(this);
  TimeoutTimer->setObjectName(QStringLiteral("TimeoutTimer"));
  connect(TimeoutTimer, &QTimer::timeout, this, [this] {
    Guarded("TWaitForDListForm.TimeoutTimerTimer", [this] { TimeoutTimerTimer(); });
  });
  if (TSessionDisplay* display = SessionDisplay(); display != nullptr) {
    view_ = display->CreateWaitView(*this);
  }
}

TDListWait::~TDListWait() {
  Unregister();
  // The view goes first: it may still read the wait while it closes.
  view_.reset();
}

std::string TDListWait::DownloadCaption(const TClientDList& list) {
  return "Downloading " + RecordName(list) + "...";
}

bool TDListWait::Lists(TLists& lists) {
  TDListWait wait;
  wait.lists_ = &lists;
  // The caller's lists exist now; from here on each is reached through its view only, since a
  // handler running in the wait's loop may free any of them.
  for (const auto& [caption, list] : lists) {
    TPendingList entry{caption, nullptr, ""};
    if (list != nullptr) {
      entry.view = list->CreateView();
      entry.name = RecordName(*list);
    }
    wait.pending_.push_back(std::move(entry));
  }
  if (wait.view_ != nullptr) wait.view_->WaitShow();
  wait.NextList();
  return wait.Run();
}

bool TDListWait::Message(TClient& client, uint16_t msgId, int timeoutMs,
                         const std::string& caption) {
  TDListWait wait;
  wait.client_ = &client;
  wait.msgId_ = msgId;
  // Listening starts before anything else can run, so no message with the id is missed from
  // here on.
  if (msgId > 0) {
    client.AddMessageReceivedHandler(&wait, &TDListWait::MessageArrived);
    wait.registered_ = true;
  }
  wait.SetCaption(caption);
  if (timeoutMs > 0) wait.TimeoutTimer->start(timeoutMs);
  if (!caption.empty() && wait.view_ != nullptr) wait.view_->WaitShow();
  return wait.Run();
}

bool TDListWait::Loaded(TClient& client, TClientDList& list, int timeoutMs) {
  // The list's own state answers; the client's message stream is not needed, so an answer that
  // was applied before this call counts as well.
  static_cast<void>(client);
  if (list.Loaded) return true;
  TDListWait wait;
  wait.awaitedList_ = &list;
  wait.SetCaption(DownloadCaption(list));
  if (timeoutMs > 0) wait.TimeoutTimer->start(timeoutMs);
  wait.currentView_ = list.CreateView();
  wait.currentView_->SetOnLoaded([&wait](TDListView*) { wait.End(true); });
  return wait.Run();
}

bool TDListWait::Run() {
  WaitUntil(
      [this] {
        // A list freed during the wait, or left without its client, can never load.
        if (!finished_ && currentView_ != nullptr) {
          const TClientDList* list = currentView_->List();
          const char* gone = list == nullptr             ? "freed"
                             : list->Client() == nullptr ? "left without its client"
                                                         : nullptr;
          if (gone != nullptr && awaitedList_ != nullptr) {
            XLog(std::string("ERROR: TWaitForDListForm.Execute - list ") + gone + " while awaited");
            End(false);
          } else if (gone != nullptr && lists_ != nullptr && !nextListQueued_) {
            XLog("ERROR: TWaitForDListForm.Execute - " + currentName_ + " list " + gone +
                 " while awaited, passed over");
            QueueNextList();
          }
        }
        return finished_;
      },
      std::chrono::milliseconds::max());
  const bool ok = finished_ && succeeded_;
  Unregister();
  TimeoutTimer->stop();
  currentView_.reset();
  pending_.clear();
  // Ended by the program terminating: the view still hears of the end.
  if (!finished_ && view_ != nullptr) view_->WaitEnded(false);
  return ok;
}

void TDListWait::SetCaption(const std::string& caption) {
  caption_ = caption;
  if (view_ != nullptr) view_->WaitCaption(caption_);
}

void TDListWait::Unregister() {
  if (registered_ && client_ != nullptr) {
    client_->RemoveMessageReceivedHandler(this, &TDListWait::MessageArrived);
  }
  registered_ = false;
}

void TDListWait::End(bool succeeded) {
  if (finished_) return;
  finished_ = true;
  succeeded_ = succeeded;
  Unregister();
  TimeoutTimer->stop();
  if (view_ != nullptr) view_->WaitEnded(succeeded);
}

void TDListWait::QueueNextList() {
  if (nextListQueued_) return;
  nextListQueued_ = true;
  QMetaObject::invokeMethod(
      this, [this] { Guarded("TWaitForDListForm.NextList", [this] { NextList(); }); },
      Qt::QueuedConnection);
}

void TDListWait::NextList() {
  nextListQueued_ = false;
  currentView_.reset();
  currentName_.clear();
  if (finished_ || lists_ == nullptr) return;
  while (!pending_.empty()) {
    TPendingList entry = std::move(pending_.front());
    pending_.pop_front();
    // The caller's entries are taken in step with ours; their pointers are not read again.
    if (!lists_->empty()) lists_->erase(lists_->begin());
    TClientDList* list = entry.view != nullptr ? entry.view->List() : nullptr;
    if (list == nullptr) {
      if (entry.view != nullptr) {
        XLog("ERROR: TWaitForDListForm.Execute - " + entry.name +
             " list freed before its turn, passed over");
      }
      continue;
    }
    const std::string caption = entry.caption.empty() ? DownloadCaption(*list) : entry.caption;
    bool sent = false;
    try {
      sent = list->SubscribeIfNeeded();
    } catch (const std::exception& e) {
      // Waiting for an answer to a subscription that was never sent would never end.
      XLog("Exception in TWaitForDListForm.NextList " + caption + " " + e.what());
      continue;
    }
    // Passed over: a list that holds elements, has its answer already or has no client.
    if (!sent) continue;
    SetCaption(caption);
    currentName_ = entry.name;
    currentView_ = std::move(entry.view);
    // The next step runs from the event loop rather than inside the view's own callback, which
    // runs inside the dispatch of the answer and must not free the view that calls it.
    currentView_->SetOnLoaded([this](TDListView*) { QueueNextList(); });
    return;
  }
  End(true);
}

void TDListWait::MessageArrived(TClient*, uint16_t msgId, TSerializable*) {
  if (msgId == msgId_) End(true);
}

void TDListWait::TimeoutTimerTimer() {
  TimeoutTimer->stop();
  SetCaption(caption_ + " FAILED");
  if (view_ != nullptr) {
    view_->WaitTimedOut();
  } else {
    Dismiss();
  }
}

void TDListWait::Dismiss() {
  if (finished_) return;
  XLog("ERROR: TWaitForDListForm.Execute - Timed out " + caption_);
  End(false);
}

bool WaitForDList(TClientDList& list, const std::string& caption) {
  TDListWait::TLists lists{{caption, &list}};
  return TDListWait::Lists(lists);
}

bool WaitForDLists(TDListWait::TLists& lists) { return TDListWait::Lists(lists); }

bool WaitForDListMessage(TClient& client, uint16_t msgId, const std::string& caption,
                         int timeoutMs) {
  return TDListWait::Message(client, msgId, timeoutMs, caption);
}

bool WaitForDListLoaded(TClient& client, TClientDList& list, int timeoutMs) {
  return TDListWait::Loaded(client, list, timeoutMs);
}
