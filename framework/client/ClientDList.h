#pragma once

// TClientDList: the client's copy of one list replicated by the list server. It owns its
// elements, finds them by key, asks its client for the list's contents (subscription), forwards
// element requests (add, update, delete) and tells its views of every change. Requests leave
// the copy as it is (AddOrUpdateElem alone copies the new values into an existing element
// first); the copy changes when the server's answer is applied by the client's receive
// handlers through InsertElem, RemoveElem, SetLoaded and the views' callbacks.
//
// TDListView: an observer of one list. Its owner frees it, before the list or after the list
// has let go of it (List() is then nullptr). A callback may free its own view, other views or
// the list: each callback runs from a copy of its function, and the walk over the views checks
// that the next view and the list still exist. A list being freed tells its views first
// (OnListFreed), so that whoever shows its elements can let them go.
//
// GUI thread only.

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "framework/records/SerializableList.h"

class TDListClientBase;
class TDListView;

class TClientDList : public TSerializableList {
 public:
  // elemClass: the class of the elements as they travel (the record's, or TDListElemWrapper's
  // for a wrapped list). filter: sent with the subscription (nullptr for a plain list); the
  // list owns it. The list adds itself to the client's ClientLists.
  TClientDList(const TSerializableClass& elemClass, TDListClientBase* client,
               std::unique_ptr<TSerializable> filter = nullptr);
  // Calls each view's OnListFreed, then lets go of every view, leaves the client's ClientLists,
  // and frees the elements. A handler that raises is logged and the others still run.
  ~TClientDList() override;

  const TSerializableClass& ElemClass() const { return *elemClass_; }
  TSerializable* Filter() const { return filter_.get(); }
  TDListClientBase* Client() const { return client_; }
  const std::vector<TDListView*>& Views() const { return views_; }

  // The server's list id: the element class's id (12027 for every wrapped list).
  uint16_t ListId = 0;
  bool IsWrapped = false;
  // Server time of the last applied change.
  TDateTime LastUpdateTime = 0;
  // Wrapped lists: the domain and the class id of their records.
  uint32_t DomainId = 0;
  uint32_t LocalClassId = 0;
  // From the server's subscription answer; -1 until then.
  int32_t SubscriptionId = -1;
  // The subscription answer has been applied. Never returns to false.
  bool Loaded = false;

  // The element's key; the typed lists answer their element's first member.
  virtual void SetElemId(TSerializable& elem, uint32_t id);
  virtual uint32_t GetElemId(const TSerializable& elem) const;
  // A new view attached to the list; the caller owns it.
  virtual std::unique_ptr<TDListView> CreateView();
  // Sends the subscription when the list has a client, no subscription id and no elements.
  virtual bool SubscribeIfNeeded();
  // Stores the id, marks the list loaded and calls each view's OnLoaded as ForEachView walks
  // them. A handler that raises is logged through the client and the walk goes on, so one
  // failing window never keeps the others from their download.
  virtual void SetLoaded(int32_t subscriptionId);
  // Reads false from the start of the list's destruction: work that outlives a call on the list
  // (an answer applied in slices) holds it to notice.
  std::shared_ptr<const bool> AliveFlag() const { return alive_; }

  // Calls call(view) for each view attached when the walk starts, in creation order, skipping
  // those detached or freed meanwhile. The walk stops when the list itself is freed by a
  // callback; the answer is false then, and the caller must not touch the list again. Walked
  // by the list's destructor, the list stays until the walk ends.
  bool ForEachView(const std::function<void(TDListView& view)>& call);

  // Local changes, used by the receive handlers only. The list takes elem.
  void InsertElem(std::unique_ptr<TSerializable> elem);
  // As InsertElem, but a list still in key order (a search has sorted it and nothing was
  // appended since) takes elem at its place and stays in order, so that a stream of single
  // additions does not make every following search sort the whole list again. The place is
  // after any element of the same key.
  void InsertElemInKeyOrder(std::unique_ptr<TSerializable> elem);
  // Detaches elem without freeing it.
  void RemoveElem(TSerializable* elem);
  // Detaches, in one pass, the elements for which gone answers true (see
  // TSerializableList::RemoveWhere), without freeing them; answers them in list order.
  template <class TPredicate>
  std::vector<TSerializable*> RemoveElems(TPredicate gone) {
    return RemoveWhere(std::move(gone));
  }
  // Whether elem is one of this list's elements (it may have left it meanwhile).
  bool HoldsElem(const TSerializable* elem) const;
  // The keys (as a key search reads them) of the elements held from first to last inclusive,
  // ascending; nothing when last is below first. Costs a search and the keys found, whatever
  // the width of the range.
  std::vector<uint32_t> KeysInRange(uint32_t first, uint32_t last);

  // Requests; elem stays the caller's. A responsible user of 0 stands for the client's user.
  void AddElem(const TSerializable& elem, uint32_t responsibleUserId = 0);
  void AddOrUpdateElem(const TSerializable& elem, uint32_t responsibleUserId = 0);
  void DeleteElem(const TSerializable& elem, uint32_t responsibleUserId = 0);

 private:
  friend class TDListView;
  friend class TDListClientBase;
  // The client is being destroyed before this list: requests are refused from now on.
  void ClientGone() { client_ = nullptr; }
  // Raises Exception when the list has lost its client.
  TDListClientBase& RequireClient() const;

  const TSerializableClass* elemClass_;
  TDListClientBase* client_;
  std::unique_ptr<TSerializable> filter_;
  std::vector<TDListView*> views_;
  // False from the start of destruction; a walk over the views holds a copy to notice it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class TDListView {
 public:
  using TElemEvent = std::function<void(TDListView* sender, TSerializable* elem)>;
  using TLoadedEvent = std::function<void(TDListView* sender)>;

  ~TDListView();
  TDListView(const TDListView&) = delete;
  TDListView& operator=(const TDListView&) = delete;

  // nullptr once the list has let go of the view, and from the start of the list's destruction.
  TClientDList* List() const;

  // After a received element was added to the list.
  TElemEvent OnElemAdded;
  // After a received update was copied into the element with the same key.
  TElemEvent OnElemUpdated;
  // Before the deleted element is removed from the list and freed.
  TElemEvent OnElemDeleted;
  TLoadedEvent OnLoaded;
  // When the list starts to be freed, List() already nullptr: the elements go with the list. The
  // handler may free views, its own too.
  TLoadedEvent OnListFreed;
  // Stores handler; when the list is loaded already, calls it at once, before returning.
  void SetOnLoaded(TLoadedEvent handler);

 private:
  friend class TClientDList;
  explicit TDListView(TClientDList* list);
  TClientDList* list_;
  // Tells this view from a later one that a callback may have made at the same address.
  uint64_t serial_;
};

inline TClientDList* TDListView::List() const {
  return list_ != nullptr && *list_->alive_ ? list_ : nullptr;
}

// Declares a typed client list inside its class body: the element's key is its first member.
#define VANTRIC_CLIENT_DLIST(ElemClass_)                                                \
  ElemClass_* Item(int index) const { return dynamic_cast<ElemClass_*>(Items(index)); } \
  ElemClass_* FindElem(uint32_t key) { return dynamic_cast<ElemClass_*>(FindByKey(key)); }
