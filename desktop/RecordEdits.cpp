#include "desktop/RecordEdits.h"

#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "desktop/MainServices.h"
#include "framework/client/DListClientBase.h"
#include "framework/errors/Exceptions.h"
#include "framework/logging/XLogger.h"
#include "platform/MessageBox.h"

int TEditWatch::AnswerTimeoutMs = 10000;

namespace {

// One update waiting for the server's notice of its key.
class TAnswerWatch : public QObject {
 public:
  TAnswerWatch(TClientDList& list, uint32_t key, std::string what, std::function<void()> onRefused);
  ~TAnswerWatch() override;

  // The watches not ended yet, in the order their updates went.
  static std::vector<TAnswerWatch*>& Live() {
    static std::vector<TAnswerWatch*> live;
    return live;
  }

 private:
  bool Watches(const TClientDList* list, uint32_t key) const {
    return !done_ && list_ == list && key_ == key;
  }
  void Heard();
  void Refused();
  // Ends the watch; it is freed once the event loop has left its callbacks.
  void End();

  TClientDList* list_;
  uint32_t key_;
  std::string what_;
  std::function<void()> onRefused_;
  // Notices of the key owed to earlier updates of it before this one's.
  int ahead_ = 0;
  bool done_ = false;
  std::unique_ptr<TDListView> view_;
  QTimer timer_;
};

TAnswerWatch::TAnswerWatch(TClientDList& list, uint32_t key, std::string what,
                           std::function<void()> onRefused)
    : list_(&list), key_(key), what_(std::move(what)), onRefused_(std::move(onRefused)) {
  for (const TAnswerWatch* earlier : Live()) {
    if (earlier->Watches(list_, key_)) ++ahead_;
  }
  Live().push_back(this);
  view_ = list.CreateView();
  view_->OnElemUpdated = [this](TDListView*, TSerializable* elem) {
    if (!done_ && elem != nullptr && list_->GetElemId(*elem) == key_) Heard();
  };
  view_->OnElemDeleted = [this](TDListView*, TSerializable* elem) {
    if (!done_ && elem != nullptr && list_->GetElemId(*elem) == key_) Refused();
  };
  view_->OnListFreed = [this](TDListView*) { End(); };
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] {
    if (done_) return;
    // The notices still owed to this key now go to the later updates only.
    for (TAnswerWatch* later : Live()) {
      if (later != this && later->Watches(list_, key_) && later->ahead_ > 0) --later->ahead_;
    }
    Refused();
  });
  timer_.start(TEditWatch::AnswerTimeoutMs);
}

TAnswerWatch::~TAnswerWatch() {
  std::vector<TAnswerWatch*>& live = Live();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

void TAnswerWatch::Heard() {
  if (ahead_ > 0) {
    --ahead_;
    return;
  }
  End();
}

void TAnswerWatch::Refused() {
  const std::string text =
      "The server did not take the change of " + what_ + "; the list shows what the server holds.";
  End();
  if (onRefused_) {
    const std::function<void()> undo = std::move(onRefused_);
    Guarded("The server did not take a change", undo, LogToClient);
  }
  LogToClient(text);
  // One box at a time: the log holds every refusal.
  static bool boxWaits = false;
  if (boxWaits) return;
  boxWaits = true;
  // Not inside the list's dispatch: the box runs an event loop of its own.
  QTimer::singleShot(0, QCoreApplication::instance(), [text] {
    Guarded(
        "The server did not take a change", [&text] { ShowErrorBox(text); }, LogToClient);
    boxWaits = false;
  });
}

void TAnswerWatch::End() {
  if (done_) return;
  done_ = true;
  timer_.stop();
  std::vector<TAnswerWatch*>& live = Live();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  deleteLater();
}

}  // namespace

int TEditWatch::Pending() { return static_cast<int>(TAnswerWatch::Live().size()); }

void SendEdit(TClientDList& list, const TSerializable& edited, const std::string& what,
              std::function<void()> onRefused) {
  TDListClientBase* client = list.Client();
  if (client == nullptr) throw Exception("The list has no connection to the server");
  const uint32_t key = list.GetElemId(edited);
  auto* watch = new TAnswerWatch(
      list, key, what.empty() ? std::string(edited.ClassName()) + " " + std::to_string(key) : what,
      std::move(onRefused));
  try {
    client->UpdateMainDList(edited, list, client->DLSUserId);
  } catch (...) {
    delete watch;
    throw;
  }
}
