#include "framework/client/ClientDList.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <string>

#include "framework/client/DListClientBase.h"
#include "framework/logging/XLogger.h"

namespace {
std::atomic<uint64_t> nextViewSerial{1};
}  // namespace

TClientDList::TClientDList(const TSerializableClass& elemClass, TDListClientBase* client,
                           std::unique_ptr<TSerializable> filter)
    : elemClass_(&elemClass), client_(client), filter_(std::move(filter)) {
  Sortable = true;
  ListId = elemClass.ClassId;
  if (client_) client_->ClientLists.push_back(this);
}

TClientDList::~TClientDList() {
  *alive_ = false;
  // Told while the views are still attached, so that a handler may free views as in any walk.
  ForEachView([](TDListView& view) {
    const TDListView::TLoadedEvent handler = view.OnListFreed;
    if (!handler) return;
    try {
      handler(&view);
    } catch (const std::exception& e) {
      XLog(std::string("TClientDList.Destroy - Exception in a view: ") + e.what());
    }
  });
  for (TDListView* view : views_) view->list_ = nullptr;
  views_.clear();
  if (client_) {
    auto& lists = client_->ClientLists;
    lists.erase(std::remove(lists.begin(), lists.end(), this), lists.end());
  }
}

TDListClientBase& TClientDList::RequireClient() const {
  if (client_ == nullptr) throw Exception("TClientDList - the list has no client");
  return *client_;
}

void TClientDList::SetElemId(TSerializable&, uint32_t) {}

uint32_t TClientDList::GetElemId(const TSerializable& elem) const {
  return elem.GetPrimaryKeyValue();
}

std::unique_ptr<TDListView> TClientDList::CreateView() {
  std::unique_ptr<TDListView> view(new TDListView(this));
  views_.push_back(view.get());
  return view;
}

bool TClientDList::SubscribeIfNeeded() {
  if (client_ == nullptr || SubscriptionId != -1 || Count() != 0) return false;
  client_->Subscribe(Filter(), ListId, 0);
  return true;
}

void TClientDList::SetLoaded(int32_t subscriptionId) {
  SubscriptionId = subscriptionId;
  Loaded = true;
  const std::shared_ptr<bool> alive = alive_;
  ForEachView([&](TDListView& view) {
    // A copy: the handler may free its own view (the download window does).
    const TDListView::TLoadedEvent handler = view.OnLoaded;
    if (!handler) return;
    try {
      handler(&view);
    } catch (const std::exception& e) {
      const std::string line =
          std::string("TClientDList.SetLoaded - Exception in a view: ") + e.what();
      // A handler that freed the list may have freed the client with it: the line then goes
      // to the trace log, where the client's own log ends by default.
      if (*alive && client_ != nullptr) {
        client_->Log(line);
      } else {
        XLog(line);
      }
    }
  });
}

bool TClientDList::ForEachView(const std::function<void(TDListView& view)>& call) {
  struct TEntry {
    TDListView* view = nullptr;
    uint64_t serial = 0;
  };
  // The snapshot lives on the stack for the few views a list has as a rule: this walk runs for
  // every element change.
  constexpr size_t kInlineViews = 8;
  std::array<TEntry, kInlineViews> inlineEntries;
  std::vector<TEntry> moreEntries;
  const size_t count = views_.size();
  TEntry* snapshot = inlineEntries.data();
  if (count > kInlineViews) {
    moreEntries.resize(count);
    snapshot = moreEntries.data();
  }
  for (size_t i = 0; i < count; ++i) snapshot[i] = {views_[i], views_[i]->serial_};
  const std::shared_ptr<bool> alive = alive_;
  // Walked by the destructor: the list is there until the walk ends.
  const bool dying = !*alive;
  for (size_t i = 0; i < count; ++i) {
    const TEntry& entry = snapshot[i];
    // A view freed meanwhile has left views_, so its address is looked at only while it is
    // there; the serial tells a new view made at a freed one's address.
    const bool attached = std::find(views_.begin(), views_.end(), entry.view) != views_.end() &&
                          entry.view->serial_ == entry.serial;
    if (attached) call(*entry.view);
    if (!dying && !*alive) return false;
  }
  return true;
}

void TClientDList::InsertElem(std::unique_ptr<TSerializable> elem) { Add(std::move(elem)); }

void TClientDList::InsertElemInKeyOrder(std::unique_ptr<TSerializable> elem) {
  if (!Sortable || !Sorted) {
    InsertElem(std::move(elem));
    return;
  }
  const uint32_t key = elem->GetPrimaryKeyValue();
  // The first index whose key is above key.
  int lo = 0;
  int hi = Count();
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (Items(mid)->GetPrimaryKeyValue() <= key) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  Insert(lo, elem.release());
  Sorted = true;
}

void TClientDList::RemoveElem(TSerializable* elem) { Remove(elem); }

bool TClientDList::HoldsElem(const TSerializable* elem) const { return elem->IsInList(this); }

std::vector<uint32_t> TClientDList::KeysInRange(uint32_t first, uint32_t last) {
  std::vector<uint32_t> keys;
  if (last < first) return keys;
  if (!Sortable) {
    for (int i = 0; i < Count(); ++i) {
      const uint32_t key = Items(i)->GetPrimaryKeyValue();
      if (key >= first && key <= last) keys.push_back(key);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
  }
  Sort();
  // The first index whose key is first or above.
  int lo = 0;
  int hi = Count();
  while (lo < hi) {
    const int mid = lo + (hi - lo) / 2;
    if (Items(mid)->GetPrimaryKeyValue() < first) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  for (int i = lo; i < Count(); ++i) {
    const uint32_t key = Items(i)->GetPrimaryKeyValue();
    if (key > last) break;
    keys.push_back(key);
  }
  return keys;
}

void TClientDList::AddElem(const TSerializable& elem, uint32_t responsibleUserId) {
  TDListClientBase& client = RequireClient();
  client.AddMainDList(elem, *this, responsibleUserId != 0 ? responsibleUserId : client.DLSUserId);
}

void TClientDList::AddOrUpdateElem(const TSerializable& elem, uint32_t responsibleUserId) {
  TDListClientBase& client = RequireClient();
  const uint32_t user = responsibleUserId != 0 ? responsibleUserId : client.DLSUserId;
  TSerializable* existing = FindByKey(GetElemId(elem));
  if (existing == nullptr) {
    AddElem(elem, user);
    return;
  }
  if (existing != &elem) existing->AssignFrom(elem);
  client.UpdateMainDList(elem, *this, user);
}

void TClientDList::DeleteElem(const TSerializable& elem, uint32_t responsibleUserId) {
  TDListClientBase& client = RequireClient();
  client.DeleteMainDList(elem, *this,
                         responsibleUserId != 0 ? responsibleUserId : client.DLSUserId);
}

TDListView::TDListView(TClientDList* list) : list_(list), serial_(nextViewSerial++) {}

TDListView::~TDListView() {
  if (list_ == nullptr) return;
  auto& views = list_->views_;
  views.erase(std::remove(views.begin(), views.end(), this), views.end());
}

void TDListView::SetOnLoaded(TLoadedEvent handler) {
  OnLoaded = std::move(handler);
  if (List() != nullptr && list_->Loaded && OnLoaded) {
    const TLoadedEvent call = OnLoaded;
    call(this);
  }
}
