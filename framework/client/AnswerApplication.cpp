#include "framework/client/AnswerApplication.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "framework/client/DListClient.h"

namespace {

const char* const kAnswerWhere = "TDListClient.OnDLSDMsgListSubscrResponse";

}  // namespace

TAnswerApplication::TAnswerApplication(TDListClient& client, TClientDList& list,
                                       TDLSDMsgListSubscrResponse& msg,
                                       std::chrono::steady_clock::time_point receivedAt)
    : client_(client),
      list_(&list),
      listAlive_(list.AliveFlag()),
      subscriptionId_(static_cast<int32_t>(msg.SubscriptionID)),
      receivedAt_(receivedAt),
      // A download's first answer is told through OnLoaded alone; the views of a list they have
      // seen loaded hear of each addition and change too.
      tell_(list.Loaded),
      removeLeftOut_(msg.CompleteResynchWasNecessary) {
  // The items leave the message, which is freed when its dispatch ends; each is freed as soon
  // as its slice has applied it.
  if (auto* items = dynamic_cast<TSerializableList*>(msg.ObjList.Get()); items != nullptr) {
    std::vector<TSerializable*> taken =
        items->RemoveWhere([](const TSerializable*) { return true; });
    items_.reserve(taken.size());
    for (TSerializable* item : taken) items_.emplace_back(item);
  }
}

std::optional<TAnswerApplication::TRecord> TAnswerApplication::ReadItem(TSerializable& item) {
  TClientDList& list = *list_;
  const std::string where = kAnswerWhere;
  const std::string listName = list.IsWrapped ? "wrapped list " + std::to_string(list.LocalClassId)
                                              : "list " + std::to_string(list.ListId);
  TRecord record;
  if (!list.IsWrapped) {
    if (item.ClassId() != list.ElemClass().ClassId) {
      // Its key would be read from a record of another layout: it counts for nothing.
      client_.Log(where + " - item of class " + item.ClassName() + " skipped in " + listName);
      return std::nullopt;
    }
    record.Key = list.GetElemId(item);
    record.Record = &item;
    return record;
  }
  auto* wrapper = dynamic_cast<TDListElemWrapper*>(&item);
  if (wrapper == nullptr || wrapper->DomainId != list.DomainId ||
      wrapper->LocalListId != list.LocalClassId) {
    client_.Log(where + " - an item names another list than " + listName + ": skipped");
    return std::nullopt;
  }
  record.Key = wrapper->LocalElemId;
  try {
    record.Owned = wrapper->UnwrapElem();
  } catch (const std::exception& e) {
    client_.Log(where + " - item " + std::to_string(record.Key) + " skipped: " + e.what());
    return std::nullopt;
  }
  if (record.Owned->ClassId() != list.LocalClassId) {
    client_.Log(where + " - item " + std::to_string(record.Key) + " of class " +
                record.Owned->ClassName() + " skipped in " + listName);
    return std::nullopt;
  }
  list.SetElemId(*record.Owned, record.Key);
  record.Record = record.Owned.get();
  return record;
}

std::vector<uint32_t> TAnswerApplication::AnsweredKeys() const {
  const TClientDList& list = *list_;
  std::vector<uint32_t> answered;
  answered.reserve(items_.size());
  for (const std::unique_ptr<TSerializable>& item : items_) {
    if (list.IsWrapped) {
      const auto* wrapper = dynamic_cast<const TDListElemWrapper*>(item.get());
      if (wrapper != nullptr && wrapper->DomainId == list.DomainId &&
          wrapper->LocalListId == list.LocalClassId) {
        answered.push_back(wrapper->LocalElemId);
      }
    } else if (item->ClassId() == list.ElemClass().ClassId) {
      answered.push_back(list.GetElemId(*item));
    }
  }
  std::sort(answered.begin(), answered.end());
  answered.erase(std::unique(answered.begin(), answered.end()), answered.end());
  return answered;
}

bool TAnswerApplication::RemoveLeftOut() {
  TClientDList& list = *list_;
  const std::vector<uint32_t> answered = AnsweredKeys();
  // Where each element left out stands, and the elements.
  std::vector<char> goneAt(static_cast<size_t>(list.Count()));
  std::vector<TSerializable*> gone;
  for (int i = 0; i < list.Count(); ++i) {
    TSerializable* elem = list.Items(i);
    if (std::binary_search(answered.begin(), answered.end(), list.GetElemId(*elem))) continue;
    goneAt[static_cast<size_t>(i)] = 1;
    gone.push_back(elem);
  }
  if (gone.empty()) return true;
  const uint64_t orderBefore = list.OrderChanges();
  if (!list.Views().empty()) {
    for (TSerializable* elem : gone) {
      // Removed elements are freed only once the outermost dispatch ends, so each is still
      // there to ask; one removed meanwhile has been told of where it went.
      if (!list.HoldsElem(elem)) continue;
      if (!client_.TellViews(list, &TDListView::OnElemDeleted, elem, kAnswerWhere)) return false;
    }
  }
  std::vector<TSerializable*> removed;
  if (list.OrderChanges() == orderBefore) {
    // Nothing moved while the views were told: each element told of is where it was.
    size_t at = 0;
    removed = list.RemoveElems([&](const TSerializable*) { return goneAt[at++] != 0; });
  } else {
    // A view's search sorted the list, or something else moved it: exactly those told of go.
    const std::unordered_set<const TSerializable*> told(gone.begin(), gone.end());
    removed = list.RemoveElems([&](const TSerializable* elem) { return told.contains(elem); });
  }
  client_.Discard(removed);
  return true;
}

void TAnswerApplication::ReadAgain(bool byKey) {
  byKey_.reset();
  if (byKey) {
    byKey_.emplace();
    byKey_->reserve(static_cast<size_t>(list_->Count()));
  }
  lastKey_.reset();
  indexAt_ = 0;
  indexed_ = false;
}

bool TAnswerApplication::ReadList(std::chrono::steady_clock::time_point deadline,
                                  int itemsPerCheck) {
  TClientDList& list = *list_;
  while (!indexed_) {
    // Elements of a long list sit all over the heap: reading a million of them takes longer
    // than a slice, so the reading stops with the slice and goes on in the next.
    const int end = std::min(list.Count(), indexAt_ + itemsPerCheck);
    for (; indexAt_ < end; ++indexAt_) {
      TSerializable* elem = list.Items(indexAt_);
      const uint32_t key = list.GetElemId(*elem);
      if (byKey_) {
        byKey_->emplace(key, elem);
      } else if (!lastKey_ || key > *lastKey_) {
        lastKey_ = key;
      }
    }
    indexed_ = indexAt_ == list.Count();
    if (!indexed_ && std::chrono::steady_clock::now() >= deadline) return false;
  }
  return true;
}

void TAnswerApplication::NoteReadings() {
  seenMembership_ = list_->MembershipChanges();
  seenOrder_ = list_->OrderChanges();
}

bool TAnswerApplication::ApplySlice(std::chrono::steady_clock::time_point deadline,
                                    int itemsPerCheck) {
  if (!*listAlive_) return true;
  TClientDList& list = *list_;
  const int perCheck = std::max(1, itemsPerCheck);
  if (!started_) {
    started_ = true;
    if (removeLeftOut_ && !RemoveLeftOut()) return true;
    // Room for the answer at once in an empty list; a list that grows answer by answer grows
    // by doubling, not by a copy of all it holds for each answer.
    if (list.Count() == 0) list.Reserve(static_cast<int>(items_.size()));
    // Answers come in ascending key order as a rule, a long list's further answers each above
    // the one before: while each key is above every key held, it cannot be in the list yet and
    // needs no look-up, so the highest key is read first and the index by key built only when
    // that order breaks.
    ReadAgain(false);
  } else if (list.MembershipChanges() != seenMembership_ ||
             (!indexed_ && list.OrderChanges() != seenOrder_)) {
    // The list is not as the last slice left it: what was read of it is read again.
    ReadAgain(byKey_.has_value());
  }
  if (!ReadList(deadline, perCheck)) {
    NoteReadings();
    return false;
  }
  // What the views hear afterwards, in the answer's order: an element added (true) or changed.
  std::vector<std::pair<TSerializable*, bool>> changes;
  const auto perCheckItems = static_cast<size_t>(perCheck);
  size_t sinceCheck = 0;
  while (next_ < items_.size()) {
    if (sinceCheck == perCheckItems) {
      if (std::chrono::steady_clock::now() >= deadline) break;
      sinceCheck = 0;
    }
    ++sinceCheck;
    std::unique_ptr<TSerializable> item = std::move(items_[next_++]);
    std::optional<TRecord> record = ReadItem(*item);
    if (!record) continue;
    if (!byKey_ && lastKey_ && record->Key <= *lastKey_) {
      ReadAgain(true);
      if (!ReadList(deadline, perCheck)) {
        // The item waits for the index: it is read again in the next slice.
        items_[--next_] = std::move(item);
        break;
      }
    }
    try {
      TSerializable* existing = nullptr;
      if (byKey_) {
        const auto found = byKey_->find(record->Key);
        if (found != byKey_->end()) existing = found->second;
      }
      if (existing != nullptr) {
        // An element the answer leaves as it was is no change.
        if (tell_ && existing->IsEqual(*record->Record)) continue;
        existing->AssignFrom(*record->Record);
        if (tell_) changes.emplace_back(existing, false);
      } else {
        std::unique_ptr<TSerializable> elem =
            record->Owned ? std::move(record->Owned) : record->Record->Clone();
        TSerializable* added = elem.get();
        list.InsertElem(std::move(elem));
        if (byKey_) byKey_->emplace(record->Key, added);
        if (!lastKey_ || record->Key > *lastKey_) lastKey_ = record->Key;
        // The list read whole stays read whole: the new element is in the index.
        ++indexAt_;
        if (tell_) changes.emplace_back(added, true);
      }
    } catch (const std::exception& e) {
      client_.Log(std::string(kAnswerWhere) + " - item " + std::to_string(record->Key) +
                  " skipped: " + e.what());
    }
  }
  // The readings as the answer's own changes leave the list: the views may search it.
  NoteReadings();
  for (const auto& [elem, added] : changes) {
    // Removed elements are freed only once the outermost dispatch ends; one removed meanwhile
    // was told of there.
    if (!list.HoldsElem(elem)) continue;
    if (!client_.TellViews(list, added ? &TDListView::OnElemAdded : &TDListView::OnElemUpdated,
                           elem, kAnswerWhere)) {
      return true;
    }
  }
  return next_ == items_.size();
}
