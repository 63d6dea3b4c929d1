/*
 * Applies changes to the server's lists and tells subscribed clients. The four message handlers
 * turn a request into a list key and a record of its own, check both, and go on to the same Add,
 * Store, Remove and RemoveRanges that the server's own code calls. Checks raise EChangeRefused
 * before the store is touched, and Guarded turns that into a log line. Within one change the order
 * is fixed: the store first, then the version hooks, then the notices, and for a client's add the
 * answer and its After hook last.
 */
#include "tools/listserver/services/ChangeService.h"

#include <algorithm>
#include <string>

#include "framework/protocol/MessageIds.h"
#include "framework/text/DateTime.h"
#include "tools/listserver/data/UserRecords.h"
#include "tools/listserver/services/HandlerSupport.h"

namespace {

// The key of a subscription to the wrapper list as a whole. It is a plain key, distinct from the
// wrapped keys of single domains and classes, and Hears tests it besides the exact key. RequestKey
// cannot produce it, so no request changes an element under it.
const TListKey kWrapperList = TListKey::Plain(TDListElemWrapper::kClassId);

// A request's element, unpacked: the list it goes to and the record itself.
struct TIncoming {
  TListKey Key;
  // Owned here and separate from the request, so it can be altered and then moved into the store.
  std::unique_ptr<TSerializable> Record;
};

// Names a class for refusal texts. The range is tested before the cast, because 65541 cut to 16
// bits would become 5 and name an unrelated class; an id without a registered class gives text
// such as "class 70000".
std::string ClassText(uint32_t classId) {
  const TSerializableClass* cls = classId != 0 && classId <= UINT16_MAX
                                      ? FindSerializableClass(static_cast<uint16_t>(classId))
                                      : nullptr;
  return cls != nullptr ? std::string(cls->ClassName) : "class " + std::to_string(classId);
}

// The list a request names: list id 12027 names the wrapped list of one record class in one
// domain; any other id the plain list of that class.
TListKey RequestKey(uint32_t listId, bool wrappedList, uint32_t domainId, uint32_t localListId) {
  if (listId == TDListElemWrapper::kClassId) {
    // A wrapped list is told apart by the class of its records, so 0 names no list, and the
    // wrapper's own class would mean wrappers inside wrappers.
    if (localListId == 0 || localListId == TDListElemWrapper::kClassId) {
      throw EChangeRefused("list 12027 needs the class id of its records, not " +
                           std::to_string(localListId));
    }
    return TListKey::Wrapped(domainId, localListId);
  }
  if (wrappedList) throw EChangeRefused("WrappedList is set for list " + std::to_string(listId));
  // Must stand before the cast below: 65537 would otherwise turn into list 1.
  if (listId == 0 || listId > UINT16_MAX) {
    throw EChangeRefused("there is no list " + std::to_string(listId));
  }
  return TListKey::Plain(static_cast<uint16_t>(listId));
}

// A record can be an element only when it has a key, and only of its own class's list.
void CheckElem(const TListKey& key, const TSerializable& record) {
  // Members() may be null, so it is tested before KeyIndex() is asked; a negative index means that
  // the class has no key member.
  if (record.Members() == nullptr || record.Members()->KeyIndex() < 0) {
    throw EChangeRefused(std::string("a ") + record.ClassName() + " has no key");
  }
  // For a wrapped list ListId is the wrapper's id, so the class its records must have is in
  // LocalClassId.
  const uint32_t listClass = key.IsWrapped() ? key.LocalClassId : key.ListId;
  if (record.ClassId() != listClass) {
    throw EChangeRefused(key.Text() + " holds " + ClassText(listClass) + " records, not a " +
                         record.ClassName());
  }
}

// The element of an add or update request.
TIncoming Unpack(uint32_t listId, bool wrappedList, uint32_t localListId, TSerializable& elem) {
  if (listId != TDListElemWrapper::kClassId) {
    // RequestKey does not use the domain and local list for a plain id, hence the zeros.
    TIncoming in{RequestKey(listId, wrappedList, 0, 0), nullptr};
    CheckElem(in.Key, elem);
    in.Record = elem.Clone();
    return in;
  }
  auto* wrapper = dynamic_cast<TDListElemWrapper*>(&elem);
  if (wrapper == nullptr) {
    throw EChangeRefused(std::string("list 12027 takes a TDListElemWrapper, not a ") +
                         elem.ClassName());
  }
  // A LocalListId of 0 in the request leaves the choice to the wrapper. With 500 in the wrapper, a
  // request with 0 or 500 goes on and one with 501 is refused.
  if (localListId != 0 && localListId != wrapper->LocalListId) {
    throw EChangeRefused("LocalListId " + std::to_string(localListId) +
                         " differs from the wrapper's " + std::to_string(wrapper->LocalListId));
  }
  TIncoming in{RequestKey(listId, wrappedList, wrapper->DomainId, wrapper->LocalListId), nullptr};
  // Guarded catches nothing but EChangeRefused, so a decoding error is turned into one here;
  // otherwise it would leave the handler instead of being logged as a refusal.
  try {
    in.Record = wrapper->UnwrapElem();
  } catch (const Exception& e) {
    throw EChangeRefused("the wrapper's record does not decode: " + e.Message());
  }
  // Bytes left over mean that the packed data does not match the class that read it: 40 bytes of
  // which the record took 36 leave 4, and the element is refused.
  if (const size_t left = wrapper->ElemMS.As()->Stream.Remaining(); left != 0) {
    throw EChangeRefused("the wrapper holds " + std::to_string(left) + " bytes after its record");
  }
  // Comes before the key is set, since SetRecordKey needs a record that has a key member.
  CheckElem(in.Key, *in.Record);
  // The wrapper's LocalElemId is the key, whatever the packed record carries.
  try {
    SetRecordKey(*in.Record, wrapper->LocalElemId);
  } catch (const EInvalidParameter& e) {
    throw EChangeRefused(e.Message());
  }
  return in;
}

// 0 means that the request names nobody, and the session's user is taken: requested 0 in a session
// of user 7 gives 7.
uint32_t ResponsibleUser(uint32_t requested, const TClientConnection& client) {
  return requested != 0 ? requested : client.Session.DLSUserId;
}

// Fills what the added and updated notices share; a template, as the two are separate message
// classes with members of the same names. The notice takes ownership of elem. For a wrapped list
// the domain and class travel inside elem, not in the notice.
template <class TNotice>
void FillChanged(TNotice& notice, const TListKey& key, uint32_t elemKey, TDateTime now,
                 std::unique_ptr<TSerializable> elem) {
  notice.ListId = key.ListId;
  notice.ElemId = elemKey;
  notice.WrappedList = key.IsWrapped();
  notice.ServerTime = now;
  notice.Elem.Reset(std::move(elem));
}

// The members a single and a batch deletion share. The log lines of a client print
// WrappedLocalListId as the list, so a plain list's deletion carries its list id there.
template <class TNotice>
void FillDeleted(TNotice& notice, const TListKey& key, bool archive, TDateTime now) {
  // A deletion carries no element, so the domain and class that a wrapper would bring stand in the
  // notice itself. Exactly one of the two system flags ends up set, archived or deleted.
  notice.ListId = key.ListId;
  notice.WrappedList = key.IsWrapped();
  notice.WrappedDomainId = key.DomainId;
  notice.WrappedLocalListId = key.IsWrapped() ? key.LocalClassId : key.ListId;
  notice.ServerTime = now;
  notice.IsArchived = archive;
  notice.SetIsArchived(archive);
  notice.SetIsDeleted(!archive);
}

// Makes a message handler out of apply: the message is cast to T, the client must be logged on,
// and a refusal ends in the log. The handler keeps a reference to server and a copy of apply, so
// server must outlive it. Exceptions other than EChangeRefused pass through to the caller.
template <class T, class F>
TListServer::THandler Guarded(TListServer& server, F apply) {
  return [&server, apply](TClientConnection& client, uint16_t msgId, TSerializable& object) {
    T& request = MessageAs<T>(msgId, &object);
    if (!RequireLogon(server, client, msgId, object)) return;
    try {
      apply(client, request);
    } catch (const EChangeRefused& e) {
      server.LogRepeatable(client, "msg " + std::to_string(msgId) + " " + object.ClassName() +
                                       " refused: " + e.Message());
    }
  };
}

}  // namespace

std::unique_ptr<TSerializable> ElemForClient(const TListKey& key, const TSerializable& record,
                                             uint32_t wrapperId) {
  // wrapperId has no meaning for a plain list and is ignored. Either way the caller owns a new
  // object, and the stored record stays where it is.
  if (!key.IsWrapped()) return record.Clone();
  std::unique_ptr<TDListElemWrapper> wrapper =
      TDListElemWrapper::Wrap(record, key.DomainId, key.LocalClassId, record.GetPrimaryKeyValue());
  wrapper->WrapperId = wrapperId;
  return wrapper;
}

// The handlers capture this, so the service must stay at its address and alive for as long as the
// server may dispatch messages.
TChangeService::TChangeService(TListServer& server, TListStore& store)
    : server_(server), store_(store) {
  server_.SetHandler(kMsgAddDListElem,
                     Guarded<TDLSMsgAddDListElem>(
                         server_, [this](auto& client, auto& request) { OnAdd(client, request); }));
  server_.SetHandler(kMsgUpdateDListElems,
                     Guarded<TDLSMsgUpdateDListElems>(server_, [this](auto& client, auto& request) {
                       OnUpdate(client, request);
                     }));
  server_.SetHandler(kMsgDelDListElem,
                     Guarded<TDLSMsgDelDListElem>(server_, [this](auto& client, auto& request) {
                       OnDelete(client, request);
                     }));
  server_.SetHandler(kMsgBatchDelDListElems, Guarded<TDLSMsgBatchDelDListElems>(
                                                 server_, [this](auto& client, auto& request) {
                                                   OnBatchDelete(client, request);
                                                 }));
}

// Replaces both hooks of the list together. Either may be left empty, as OnAdd tests each before
// calling it.
void TChangeService::SetAddHooks(const TListKey& key, TAddHooks hooks) {
  addHooks_[key] = std::move(hooks);
}

// A yes or no per client, which is why a client subscribed both to one wrapped list and to the
// whole wrapper list still gets a single notice.
bool TChangeService::Hears(const TClientConnection& client, const TListKey& key) {
  if (!client.IsOpen() || !client.Session.IsLoggedOn) return false;
  const auto& subscriptions = client.Session.Subscriptions;
  return subscriptions.contains(key) || (key.IsWrapped() && subscriptions.contains(kWrapperList));
}

// Lets callers skip cloning, wrapping and filling a notice that would reach no one.
bool TChangeService::AnyoneHears(const TListKey& key) const {
  const std::vector<TClientConnection*> clients = server_.Clients();
  return std::any_of(clients.begin(), clients.end(),
                     [&key](const TClientConnection* client) { return Hears(*client, key); });
}

void TChangeService::Tell(const TListKey& key, uint16_t msgId, const TSerializable& notice) {
  server_.SendToAll(msgId, notice,
                    [&key](const TClientConnection& client) { return Hears(client, key); });
}

// The pointer belongs to the store and ends when that element is replaced or removed, so callers
// must be done with it before they store.
const TSerializable* TChangeService::Held(const TListKey& key, uint32_t elemKey) const {
  const TStoredList* list = store_.Find(key);
  if (list == nullptr) return nullptr;
  const auto it = list->Elems.find(elemKey);
  return it != list->Elems.end() ? it->second.Record.get() : nullptr;
}

// The time is read once, so that the record's stamp, the store's time and the notice agree. The
// record is stamped before Put, because it is moved away there.
bool TChangeService::Store(const TListKey& key, std::unique_ptr<TSerializable> record,
                           uint32_t userId) {
  const TDateTime now = Now();
  record->SetSystemStamp(userId, now);
  const TListStore::TPut put = store_.Put(key, std::move(record), now);
  // Runs before the test for listeners: the hooks must hear of changes to lists that nobody
  // subscribes to.
  for (const TVersionHook& hook : versionHooks_) hook(key, *put.Elem->Record);
  if (!AnyoneHears(key)) return put.Added;
  const TSerializable& stored = *put.Elem->Record;
  const uint32_t elemKey = stored.GetPrimaryKeyValue();
  // Sends one form of the record to the clients that to accepts. shown may be a copy with the
  // digest hidden, while the key, the wrapper id and the choice between added and updated come
  // from the stored element.
  const auto tell = [&](const TSerializable& shown,
                        const std::function<bool(const TClientConnection&)>& to) {
    if (put.Added) {
      TDLSMsgDListElemAdded notice;
      FillChanged(notice, key, elemKey, now, ElemForClient(key, shown, put.Elem->WrapperId));
      server_.SendToAll(kMsgDListElemAdded, notice, to);
    } else {
      TDLSMsgDListElemUpdated notice;
      FillChanged(notice, key, elemKey, now, ElemForClient(key, shown, put.Elem->WrapperId));
      server_.SendToAll(kMsgDListElemUpdated, notice, to);
    }
  };
  const auto* user = dynamic_cast<const TDLSUserInfo*>(&stored);
  // Without a digest there is nothing to hide, and one form serves all listeners.
  if (user == nullptr || user->Password == 0) {
    tell(stored, [&key](const TClientConnection& client) { return Hears(client, key); });
    return put.Added;
  }
  // The two sends have opposite conditions on SeesDigestOf, so a listening client gets exactly one
  // of them. Changing one condition without the other would tell a client twice or not at all.
  tell(stored, [&key, user](const TClientConnection& client) {
    return Hears(client, key) && SeesDigestOf(client.Session, *user);
  });
  tell(*HideDigest(*user), [&key, user](const TClientConnection& client) {
    return Hears(client, key) && !SeesDigestOf(client.Session, *user);
  });
  return put.Added;
}

uint32_t TChangeService::Add(const TListKey& key, std::unique_ptr<TSerializable> record,
                             uint32_t userId) {
  CheckElem(key, *record);
  uint32_t elemKey = record->GetPrimaryKeyValue();
  // Key 0 asks for a new one. It is written into the record before Store, which takes no key
  // argument and reads it from the record. KeyLimit bounds the choice; when no key is left, the
  // add is refused with the list unchanged.
  if (elemKey == 0) {
    const std::optional<uint32_t> next = store_.NextKey(key, KeyLimit(*record));
    if (!next) throw EChangeRefused(key.Text() + " has no key left for a new element");
    elemKey = *next;
    SetRecordKey(*record, elemKey);
  }
  Store(key, std::move(record), userId);
  return elemKey;
}

void TChangeService::Put(const TListKey& key, std::unique_ptr<TSerializable> record,
                         uint32_t userId) {
  CheckElem(key, *record);
  // Unlike Add, Put hands out no keys, so 0 has no meaning here.
  if (record->GetPrimaryKeyValue() == 0)
    throw EChangeRefused("an element needs a key other than 0");
  Store(key, std::move(record), userId);
}

void TChangeService::TellRemoved(const TListKey& key, const TSerializable& record, bool archive,
                                 uint32_t userId, TDateTime now) {
  // Without hooks the clone below would serve nobody.
  if (versionHooks_.empty()) return;
  const std::unique_ptr<TSerializable> version = record.Clone();
  version->SetSystemStamp(userId, now);
  if (archive) {
    version->SetIsArchived(true);
  } else {
    version->SetIsDeleted(true);
  }
  for (const TVersionHook& hook : versionHooks_) hook(key, *version);
}

bool TChangeService::Remove(const TListKey& key, uint32_t elemKey, bool archive, uint32_t userId) {
  const TDateTime now = Now();
  // The removed element is held here, so its record is still alive for the hooks although the list
  // no longer has it.
  const TStoredElem removed = store_.Remove(key, elemKey, now);
  if (removed.Record == nullptr) return false;
  TellRemoved(key, *removed.Record, archive, userId, now);
  if (AnyoneHears(key)) {
    TDLSMsgDListElemDeleted notice;
    FillDeleted(notice, key, archive, now);
    // Both key members get the same value, for plain and wrapped lists alike.
    notice.WrappedElemId = elemKey;
    notice.ElemId = elemKey;
    Tell(key, kMsgDListElemDeleted, notice);
  }
  return true;
}

size_t TChangeService::RemoveRanges(const TListKey& key,
                                    const std::vector<std::pair<uint32_t, uint32_t>>& ranges,
                                    bool archive, uint32_t userId) {
  const TDateTime now = Now();
  std::vector<uint32_t> removed;
  for (const auto& [first, last] : ranges) {
    for (const uint32_t elemKey : store_.KeysWithin(key, first, last)) {
      // Ranges may overlap: a key goes once.
      const TStoredElem elem = store_.Remove(key, elemKey, now);
      if (elem.Record == nullptr) continue;
      TellRemoved(key, *elem.Record, archive, userId, now);
      removed.push_back(elemKey);
    }
  }
  // The count is returned even when nobody is told, as the elements are gone all the same.
  if (removed.empty() || !AnyoneHears(key)) return removed.size();
  // Ranges may come in any order, and the runs below need ascending keys: 6-7 followed by 3-5
  // removes 6, 7, 3, 4, 5, which sorted makes the single run 3-7.
  std::sort(removed.begin(), removed.end());
  // The removed keys as runs of consecutive keys, at most kMaxListCount runs to a message.
  std::unique_ptr<TDLSMsgBatchDListElemsDeleted> notice;
  const auto send = [&] {
    if (notice) Tell(key, kMsgBatchDListElemsDeleted, *notice);
    notice.reset();
  };
  // Each round takes one run. For 3, 4, 5, 9 the first has i = 0 and j = 2 and gives 3-5; the next
  // starts at i = 3 and gives 9-9.
  for (size_t i = 0; i < removed.size();) {
    size_t j = i;
    while (j + 1 < removed.size() && removed[j + 1] == removed[j] + 1) ++j;
    // A full message goes out only when another run is waiting, so the send after the loop never
    // has an empty one to deal with.
    if (notice && notice->IDRangeList.As()->Count() >= static_cast<int>(kMaxListCount)) send();
    if (!notice) {
      notice = std::make_unique<TDLSMsgBatchDListElemsDeleted>();
      FillDeleted(*notice, key, archive, now);
    }
    auto range = std::make_unique<TIDRange>();
    range->RangeStart = removed[i];
    range->RangeEnd = removed[j];
    notice->IDRangeList.As()->Add(std::move(range));
    i = j + 1;
  }
  send();
  return removed.size();
}

uint32_t TChangeService::TouchElems(const TListKey& key, uint32_t count, uint32_t userId) {
  const TStoredList* list = store_.Find(key);
  if (list == nullptr || list->Elems.empty()) return 0;
  count = std::min(count, kMaxTouchesPerCall);
  // The keys are copied first, so the rounds do not depend on an iterator into a list that Store
  // writes to. Keys 3, 5, 8 with a count of 5 are updated as 3, 5, 8, 3, 5. The empty list has
  // returned above, so the modulo never divides by zero.
  std::vector<uint32_t> keys;
  keys.reserve(list->Elems.size());
  for (const auto& [elemKey, elem] : list->Elems) keys.push_back(elemKey);
  for (uint32_t i = 0; i < count; ++i) {
    const TStoredElem& elem = list->Elems.find(keys[i % keys.size()])->second;
    Store(key, elem.Record->Clone(), userId);
  }
  return count;
}

void TChangeService::RefuseSameUserName(const TListKey& key, const TSerializable& record) const {
  // Called from OnAdd and OnUpdate before they store; the server's own Add and Put do not come
  // through here.
  if (const TDLSUserInfo* other = UserOfSameName(record, store_.Find(key))) {
    throw EChangeRefused("user " + std::to_string(other->DLSUserId) + " has the name already");
  }
}

void TChangeService::OnAdd(TClientConnection& client, TDLSMsgAddDListElem& request) {
  TIncoming in = Unpack(request.ListId, request.WrappedList, request.LocalListId, *request.Elem);
  const auto hooks = addHooks_.find(in.Key);
  // Runs before the key is read, because the hook may set or change it.
  if (hooks != addHooks_.end() && hooks->second.Before) hooks->second.Before(client, *in.Record);
  const TSerializable* held = in.Record->GetPrimaryKeyValue() != 0
                                  ? Held(in.Key, in.Record->GetPrimaryKeyValue())
                                  : nullptr;
  // Noted now, since Add may replace the record that held points to; the log line afterwards must
  // not look at it.
  const bool known = held != nullptr;
  RefuseSameUserName(in.Key, *in.Record);
  // Needs the old record, so it has to come before Add.
  KeepHiddenDigest(*in.Record, held, client.Session);
  const uint32_t elemKey =
      Add(in.Key, std::move(in.Record), ResponsibleUser(request.ResponsibleDLSUserId, client));
  server_.Log(ClientPrefix(client) + in.Key.Text() + ": key " + std::to_string(elemKey) +
              (known ? " replaced" : " added"));
  TDLSMsgAddElemResponse answer;
  answer.OriginatingSessionId = client.Session.SessionId;
  // The transaction number and list id are returned as the client sent them. The answer follows
  // the added or updated notice, which Add has already sent.
  answer.TransactionNumber = request.TransactionNumber;
  answer.ElemId = elemKey;
  answer.ListId = request.ListId;
  server_.Send(client, kMsgAddElemResponse, answer);
  if (hooks != addHooks_.end() && hooks->second.After) {
    // Looked up afresh: in.Record was moved into the store and is empty by now.
    hooks->second.After(client, *store_.Find(in.Key)->Elems.at(elemKey).Record);
  }
}

void TChangeService::OnUpdate(TClientConnection& client, TDLSMsgUpdateDListElems& request) {
  TIncoming in = Unpack(request.ListId, request.WrappedList, request.LocalListId, *request.Elem);
  // The domain is named twice for a wrapped list, in the request and in the wrapper, and both must
  // agree; for a plain list the request's value is not looked at.
  if (in.Key.IsWrapped() && request.LocalDomainId != in.Key.DomainId) {
    throw EChangeRefused("LocalDomainId " + std::to_string(request.LocalDomainId) +
                         " differs from the wrapper's " + std::to_string(in.Key.DomainId));
  }
  const uint32_t elemKey = in.Record->GetPrimaryKeyValue();
  const TSerializable* held = Held(in.Key, elemKey);
  // An update changes an element; it does not bring back one that another client deleted.
  if (held == nullptr) {
    throw EChangeRefused("key " + std::to_string(elemKey) + " is not held in " + in.Key.Text());
  }
  RefuseSameUserName(in.Key, *in.Record);
  KeepHiddenDigest(*in.Record, held, client.Session);
  Store(in.Key, std::move(in.Record), ResponsibleUser(request.ResponsibleDLSUserId, client));
  server_.Log(ClientPrefix(client) + in.Key.Text() + ": key " + std::to_string(elemKey) +
              " updated");
}

void TChangeService::OnDelete(TClientConnection& client, const TDLSMsgDelDListElem& request) {
  // No element comes with a deletion, so the domain and class are taken from the request's own
  // members.
  const TListKey key =
      RequestKey(request.ListId, request.WrappedList, request.LocalDomainId, request.LocalListId);
  // An archive request marks itself through its own SYSTEM_IsArchived.
  const bool archive = request.IsArchive || request.SYSTEM_IsArchived;
  // False means that the key was not there and nothing changed, so refusing at this point is still
  // in time.
  if (!Remove(key, request.ElemId, archive,
              ResponsibleUser(request.ResponsibleDLSUserId, client))) {
    throw EChangeRefused("key " + std::to_string(request.ElemId) + " is not held in " + key.Text());
  }
  server_.Log(ClientPrefix(client) + key.Text() + ": key " + std::to_string(request.ElemId) +
              (archive ? " archived" : " deleted"));
}

void TChangeService::OnBatchDelete(TClientConnection& client,
                                   const TDLSMsgBatchDelDListElems& request) {
  const TListKey key =
      RequestKey(request.ListId, request.WrappedList, request.LocalDomainId, request.LocalListId);
  const TIDRangeList* list = request.IDRangeList.As();
  if (list == nullptr) {
    throw EChangeRefused(std::string("IDRangeList holds a ") +
                         request.IDRangeList.Get()->ClassName());
  }
  // All ranges are checked and copied before the first removal, so one wrong item refuses the
  // whole batch instead of leaving it half done.
  std::vector<std::pair<uint32_t, uint32_t>> ranges;
  for (int i = 0; i < list->Count(); ++i) {
    const TIDRange* range = list->Item(i);
    if (range == nullptr) {
      throw EChangeRefused(std::string("IDRangeList holds a ") + list->Items(i)->ClassName());
    }
    ranges.emplace_back(range->RangeStart, range->RangeEnd);
  }
  const bool archive = request.IsArchive || request.SYSTEM_IsArchived;
  // Finding no key in the ranges is no refusal, unlike a single deletion of a missing key; it is
  // logged as "0 keys".
  const size_t removed =
      RemoveRanges(key, ranges, archive, ResponsibleUser(request.ResponsibleDLSUserId, client));
  server_.Log(ClientPrefix(client) + key.Text() + ": " + std::to_string(removed) +
              (removed == 1 ? " key " : " keys ") + (archive ? "archived" : "deleted") +
              " in a batch");
}
