#pragma once

// TChangeService: every change to the lists the server serves, and the telling of it. It answers
// the clients' add (message 6), delete and archive (7), update (8) and batch delete (31)
// requests, and takes the server's own changes (the DLS session list, actions and their
// answers, benchmark updates) through the same road, so that each applied change is told once,
// in order, to every client subscribed to the list, the requester included:
//
//   element added (11) or updated (12) carrying a clone of the record, or for a wrapped list its
//   TDListElemWrapper under list id 12027; element deleted (13); batch deleted (32) with the
//   keys actually removed, as ranges.
//
// A client subscribed to the wrapper list as a whole (list 12027 with the empty filter) hears of
// every wrapped change, once, whatever else it subscribed to. A user's password digest is told
// only to the sessions that may read it, 0 to the others (UserRecords.h). Applied changes stamp the
// stored record's SYSTEM_DateTime with the server's time and SYSTEM_UserID with the responsible
// user, and move the list's LastUpdateTime. A request that cannot be applied is logged ("refused:
// ...") and changes nothing; the connection stays open.
//
// The service borrows the server and the store for its whole life and runs on the server's
// thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "framework/errors/Exceptions.h"
#include "framework/protocol/DListDefs.h"
#include "framework/text/DateTime.h"
#include "tools/listserver/data/ListStore.h"
#include "tools/listserver/network/ListServer.h"

// A change that cannot be applied; the text says why.
class EChangeRefused : public Exception {
 public:
  using Exception::Exception;
};

// The most updates one call of TouchElems makes: a benchmark's stream, not an endless one.
inline constexpr uint32_t kMaxTouchesPerCall = 1'000'000;

// What a client receives for one element of key's list: a clone of a plain record, or a
// TDListElemWrapper around a wrapped one (its wrapper id, the list's domain and class, the
// record's key).
std::unique_ptr<TSerializable> ElemForClient(const TListKey& key, const TSerializable& record,
                                             uint32_t wrapperId);

class TChangeService {
 public:
  // Installs the handlers of messages 6, 7, 8 and 31 on server.
  TChangeService(TListServer& server, TListStore& store);
  TChangeService(const TChangeService&) = delete;
  TChangeService& operator=(const TChangeService&) = delete;

  // --- The server's own changes, applied and told as a client's are. userId goes into the
  // record's SYSTEM_UserID. Each raises EChangeRefused when the change cannot be applied.

  // Adds record to the list; a key of 0 gets the list's next key (TListStore::NextKey). A key the
  // list holds already is replaced and told as an update. Returns the key.
  uint32_t Add(const TListKey& key, std::unique_ptr<TSerializable> record, uint32_t userId);
  // Replaces the element with the record's key, or adds it when the list holds none.
  void Put(const TListKey& key, std::unique_ptr<TSerializable> record, uint32_t userId);
  // Takes the element out of the list, told as deleted or archived; false when the list does not
  // hold the key. userId is the responsible user the version hook hears of.
  bool Remove(const TListKey& key, uint32_t elemKey, bool archive, uint32_t userId = 0);
  // Takes out every element whose key lies in one of the inclusive ranges (a range whose end is
  // below its start holds none) and tells them in batch messages; returns how many went.
  size_t RemoveRanges(const TListKey& key, const std::vector<std::pair<uint32_t, uint32_t>>& ranges,
                      bool archive, uint32_t userId = 0);
  // Updates count elements of the list in ascending key order, starting again from the first
  // when the list is shorter; each update stamps the record afresh and is told as usual. At most
  // kMaxTouchesPerCall; returns how many were made (0 for an empty list).
  uint32_t TouchElems(const TListKey& key, uint32_t count, uint32_t userId);

  const TListStore& Store() const { return store_; }
  // Drops the element from the store without telling anyone or any hook: for what no client will
  // ask for again (old actions). The key is not given again.
  void Forget(const TListKey& key, uint32_t elemKey) { store_.Remove(key, elemKey, Now()); }

  // Hooks on the clients' adds to one list (the action-message list uses them).
  struct TAddHooks {
    // Before the record is stored: may change it, or raise EChangeRefused.
    std::function<void(TClientConnection& client, TSerializable& record)> Before;
    // After it is stored, told and answered. The record is the stored one, valid until the list
    // changes.
    std::function<void(TClientConnection& client, const TSerializable& record)> After;
  };
  void SetAddHooks(const TListKey& key, TAddHooks hooks);

  // Hears of every applied change, the clients' and the server's own, whoever hears of the list:
  // the record as stored (stamped), or for a removal the record as it left, stamped anew with
  // the responsible user and the time, its SYSTEM_IsDeleted (SYSTEM_IsArchived for an archive)
  // set. The record is valid during the call only. The historical tables are kept by it.
  using TVersionHook = std::function<void(const TListKey& key, const TSerializable& version)>;
  // Hooks hear in the order they were added.
  void AddVersionHook(TVersionHook hook) { versionHooks_.push_back(std::move(hook)); }

 private:
  void OnAdd(TClientConnection& client, TDLSMsgAddDListElem& request);
  void OnUpdate(TClientConnection& client, TDLSMsgUpdateDListElems& request);
  void OnDelete(TClientConnection& client, const TDLSMsgDelDListElem& request);
  void OnBatchDelete(TClientConnection& client, const TDLSMsgBatchDelDListElems& request);

  // Raises EChangeRefused when record is a user that another user's name would share.
  void RefuseSameUserName(const TListKey& key, const TSerializable& record) const;
  // Stores record under key (given already) and tells it; returns whether it was new.
  bool Store(const TListKey& key, std::unique_ptr<TSerializable> record, uint32_t userId);
  // The record held under elemKey in key's list, or nullptr.
  const TSerializable* Held(const TListKey& key, uint32_t elemKey) const;
  // True when client hears of changes to key.
  static bool Hears(const TClientConnection& client, const TListKey& key);
  // Sends the notice to every client that hears of key; builds nothing when none does.
  void Tell(const TListKey& key, uint16_t msgId, const TSerializable& notice);
  bool AnyoneHears(const TListKey& key) const;
  // Tells the version hook of a record that left its list.
  void TellRemoved(const TListKey& key, const TSerializable& record, bool archive, uint32_t userId,
                   TDateTime now);

  TListServer& server_;
  TListStore& store_;
  std::map<TListKey, TAddHooks> addHooks_;
  std::vector<TVersionHook> versionHooks_;
};
