#pragma once

// TListStore: every list the list server serves, in memory. Plain lists (the DLS system lists)
// are held by their list id, wrapped lists by (domain, record class id) with the records
// themselves, unwrapped; each list keeps its records by key (GetPrimaryKeyValue) in ascending key
// order. Lists start from the data folder's list files (ListFileFormat.h) and change through Put
// and Remove, the only two ways in, so whoever tells subscribers of changes has one place to
// stand.
//
// The store owns its records; pointers into it stay valid until the element is replaced or
// removed. Server thread only.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "framework/errors/Exceptions.h"
#include "framework/records/Serializable.h"
#include "framework/text/DateTime.h"
#include "tools/listserver/data/ListKey.h"

// A data folder that cannot be served: "<file>: <reason>".
class EDataFolderError : public Exception {
 public:
  using Exception::Exception;
};

// The class ids of the twelve DLS system lists, in the client's order of them. Each is a plain
// list whose list id is its record class id; every other record class is served wrapped.
inline constexpr uint16_t kSystemListClassIds[] = {
    12000,  // DLSUserInfo
    12002,  // DLSList
    12024,  // DLSSessionInfo
    12001,  // DLSDomain
    12029,  // DLSGlobalEventLogEntry
    12030,  // AppServerActionMsgWrapper
    12031,  // AppServerActionMsgResponse
    12003,  // ClassMetaData
    12022,  // DLSAppServerSessionInfo
    12027,  // DListElemWrapper: the wrapper list as a whole
    12028,  // DListChangeQueueElem
    12054,  // DLSSystemParameter
};
bool IsSystemListClass(uint16_t classId);

// One record of a list.
struct TStoredElem {
  std::unique_ptr<TSerializable> Record;
  // The record's id in the wrapper list, numbered by the server from 1; 0 in plain lists.
  uint32_t WrapperId = 0;
};

struct TStoredList {
  // By key, ascending.
  std::map<uint32_t, TStoredElem> Elems;
  // Server time of the last change (or of the load).
  TDateTime LastUpdateTime = 0;
  // The last key the server gave a new element of this list (NextKey); 0 before the first.
  uint32_t LastAssignedKey = 0;
};

class TListStore {
 public:
  TListStore() = default;
  TListStore(const TListStore&) = delete;
  TListStore& operator=(const TListStore&) = delete;

  // Reads every list file of folder (files not ending in ".xml" are left alone): a system
  // class's file fills that plain list, DListElemWrapper.xml fills the wrapped lists its
  // wrappers name, and any other record class's file fills the wrapped list of that class in
  // localDomainId. Raises EDataFolderError naming the file and the reason: a file name that
  // names no record class, text that does not read back as a list of its records, a wrapper
  // whose record does not match its identity, a key held twice.
  void Load(const std::filesystem::path& folder, uint32_t localDomainId, TDateTime now);

  // The list, or nullptr for one that holds nothing and never did (served as an empty list).
  const TStoredList* Find(const TListKey& key) const;
  // Every list held, plain lists first (in list id order), then the wrapped lists by domain and
  // class.
  const std::map<TListKey, TStoredList>& Lists() const { return lists_; }

  struct TPut {
    TStoredElem* Elem;
    bool Added;
  };
  // Puts record into the list under its key, in place of the record held there. A new wrapped
  // record gets the next wrapper id; a replaced one keeps its own. Raises EInvalidParameter for a
  // record whose class is not the wrapped list's class.
  TPut Put(const TListKey& key, std::unique_ptr<TSerializable> record, TDateTime now);
  // Takes the element with that key out of the list; an empty element when there is none.
  TStoredElem Remove(const TListKey& key, uint32_t elemKey, TDateTime now);

  // The key for a new element of the list: one above both the highest key held and the last key
  // given, so a key once given is not given again while the server runs. Nothing when that
  // would exceed maxKey.
  std::optional<uint32_t> NextKey(const TListKey& key, uint32_t maxKey);
  // The keys the list holds from first to last inclusive, ascending; none when last < first. The
  // cost follows the keys held, not the width of the range.
  std::vector<uint32_t> KeysWithin(const TListKey& key, uint32_t first, uint32_t last) const;

 private:
  void LoadFile(const std::filesystem::path& path, const TSerializableClass& cls,
                uint32_t localDomainId, TDateTime now);
  // Put for the loader: a key held already is an error of the file.
  void PutNew(const TListKey& key, std::unique_ptr<TSerializable> record, TDateTime now);

  std::map<TListKey, TStoredList> lists_;
  uint32_t nextWrapperId_ = 1;
};

// The largest key a record of this class can carry: 65535 for a USHORT key, else 4294967295.
// Raises EInvalidParameter for a record without a key member.
uint32_t KeyLimit(const TSerializable& record);
// Writes key into the record's key member. Raises EInvalidParameter for a record without a key
// member or a key above KeyLimit.
void SetRecordKey(TSerializable& record, uint32_t key);

// The records of a list file's text, each of class cls. Raises Exception (EXMLError,
// EConvertError, EDataFolderError) with the reason when the text is not a LIST element holding
// only complete cls records whose elements are all members of cls, with nothing around it but
// blanks.
std::vector<std::unique_ptr<TSerializable>> ParseListText(std::string_view text,
                                                          const TSerializableClass& cls);
