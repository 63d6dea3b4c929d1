/*
 * Keeps the client's lists as one file per record and loads such files back. Saving goes from a
 * list message or a full dump through WriteObjectToFile, which makes the folder and replaces the
 * file whole. Loading goes from LoadFromLocal through LoadFolder, which checks file name, class
 * and key before a record enters a list. Folder and file names are the only index, so the naming
 * helpers for writing and reading must stay in step. LocalRoot says where files are written and
 * SaveLocally whether list messages write them. TSnapshotDatabase stands apart and owns one SQLite
 * connection.
 */
#include "broker/LocalSnapshots.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "broker/BrokerAppClient.h"
#include "framework/records/MemoryStream.h"
#include "platform/Paths.h"

namespace {

// Folders whose records must never go back to the server: the action messages and their
// responses were requests of their moment (replaying them would trade again), and the change
// queue is the server's own bookkeeping.
constexpr const char* kSkippedFolders[] = {"TDListChangeQueueElem", "TAppServerActionMsgWrapper",
                                           "TAppServerActionMsgResponse"};

std::string Describe(const std::filesystem::path& file, const std::string& what) {
  return what + " " + file.string();
}

// The folder name of a list, or nothing for a wrapped list whose class is not registered.
std::optional<std::string> ListName(const TClientDList& list) {
  if (!list.IsWrapped) return std::string(list.ElemClass().ClassName);
  // Class ids are 16 bits and 0 is none.
  if (list.LocalClassId == 0 || list.LocalClassId > 0xFFFF) return std::nullopt;
  const TSerializableClass* cls = FindSerializableClass(static_cast<uint16_t>(list.LocalClassId));
  if (cls == nullptr) return std::nullopt;
  return std::string(cls->ClassName);
}

// The class a list's elements are kept as.
uint16_t HeldClassId(const TClientDList& list) {
  // The cast loses nothing in LoadFolder: its list was found through ListName, which gives no name
  // to an id above 0xFFFF.
  return list.IsWrapped ? static_cast<uint16_t>(list.LocalClassId) : list.ElemClass().ClassId;
}

// Directory iteration has no defined order; sorting makes every load run in the same one. Padded
// names sort by key, but as text: 100000000 comes before 99999999. The listing is complete before
// the caller handles its first entry.
std::vector<std::filesystem::directory_entry> SortedEntries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::directory_entry> entries;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) entries.push_back(entry);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
  return entries;
}

}  // namespace

// ---- File format ---------------------------------------------------------------------------

std::filesystem::path SnapshotsFolder() { return DataFolder() / "DLists"; }

std::filesystem::path NewSnapshotRoot(TDateTime now) {
  // The largest unit comes first, so the folder names sort by time as plain text.
  return SnapshotsFolder() / FormatDateTime("yymmddhhnnsszzz", now);
}

void CreateSnapshotFolder(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::error_code error;
  // An empty path ends the recursion for a relative folder: the parent of "a" is "". A folder that
  // exists keeps its permissions.
  if (folder.empty() || fs::is_directory(folder, error)) return;
  // Parents come first because create_directory makes one level only. The root "/" has no relative
  // part, so the recursion stops there.
  if (folder.has_relative_path() && folder.parent_path() != folder) {
    CreateSnapshotFolder(folder.parent_path());
  }
  // Made first and then narrowed: the process's umask could only have taken bits away.
  if (!fs::create_directory(folder, error) && !error) return;  // made meanwhile by another
  if (!error) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, error);
  if (error) throw Exception("Cannot create folder " + folder.string() + ": " + error.message());
}

std::string SnapshotFileName(uint32_t key) {
  // Room for ten digits, the longest 32-bit key, and the ending zero. The width of 8 pads but does
  // not cut: 4294967295 stays whole.
  char name[16];
  std::snprintf(name, sizeof name, "%08u", static_cast<unsigned>(key));
  return name;
}

// Padding is not required, so "123" and "00000123" both give 123. A sign, a blank or a suffix such
// as ".tmp" gives nothing.
std::optional<uint32_t> SnapshotKeyFromFileName(std::string_view name) {
  // At most ten digits keep the 64-bit sum far from overflow, so the range check can wait until
  // the end: 4294967296 is summed in full and then refused.
  if (name.empty() || name.size() > 10) return std::nullopt;
  uint64_t key = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return std::nullopt;
    key = key * 10 + static_cast<uint64_t>(c - '0');
  }
  if (key > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(key);
}

void WriteSnapshotFile(const std::filesystem::path& file, const TSerializable& elem) {
  // Serialized in memory before a file is touched, so a record that fails to serialize leaves no
  // temporary file behind.
  TMemoryStream stream;
  elem.SerializeToStream(stream);
  // It must lie in the target's folder, since rename works only within one file system. Key 123
  // uses ".00000123.tmp"; the name is fixed per key, so what an interrupted write left is
  // overwritten by the next one.
  const std::filesystem::path temporary =
      file.parent_path() / ("." + file.filename().string() + ".tmp");
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw Exception(Describe(temporary, "Cannot create") + ": " + std::strerror(errno));
    // Narrowed before the record goes in; a left-over temporary file keeps its old mode else.
    std::error_code error;
    std::filesystem::permissions(
        temporary, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
        std::filesystem::perm_options::replace, error);
    if (error) {
      out.close();
      std::filesystem::remove(temporary, error);
      throw Exception(Describe(temporary, "Cannot create") + ": " + error.message());
    }
    out.write(reinterpret_cast<const char*>(stream.Data()),
              static_cast<std::streamsize>(stream.Size()));
    // Closed before the check because buffered bytes may reach the disk only now; a full disk can
    // show up here and not at write. The rename below must not see a file with bytes still
    // pending.
    out.close();
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temporary, ignored);
      throw Exception(Describe(temporary, "Cannot write"));
    }
  }
  std::error_code error;
  // Rename replaces an existing file in one step. A reader that already has the old file open goes
  // on reading the old record.
  std::filesystem::rename(temporary, file, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    throw Exception(Describe(file, "Cannot replace") + ": " + error.message());
  }
}

std::unique_ptr<TSerializable> ReadSnapshotFile(const std::filesystem::path& file) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  if (error) throw Exception(Describe(file, "Cannot read") + ": " + error.message());
  // Refused before the buffer is allocated, so the file's size cannot make the program claim more
  // memory than the limit.
  if (size > kMaxSnapshotFileBytes) {
    throw Exception(Describe(file, "Too large to be a snapshot:") + " (" + std::to_string(size) +
                    " bytes)");
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Exception(Describe(file, "Cannot open") + ": " + std::strerror(errno));
  // Reading exactly the expected number of bytes does not set end of file, so only the peek below
  // tells whether more bytes follow.
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A file that shrank meanwhile reads short; one that grew has more than it said.
  if (static_cast<std::uintmax_t>(in.gcount()) != size ||
      in.peek() != std::ifstream::traits_type::eof()) {
    throw Exception(Describe(file, "Changed while read:"));
  }
  TMemoryStream stream(std::move(bytes));
  std::unique_ptr<TSerializable> record = DeSerializeFromStream(stream);
  if (stream.Remaining() != 0) {
    throw EDeserializationException(std::to_string(stream.Remaining()) +
                                    " bytes after the record in " + file.string());
  }
  return record;
}

TSnapshotDatabase::TSnapshotDatabase(const std::filesystem::path& file) : file_(file) {
  // Does not return: it raises with the file's name and the reason, so the code after each call
  // may rely on the check having passed.
  const auto refuse = [&file](const std::string& reason) {
    throw Exception("Cannot open database " + file.string() + ": " + reason);
  };
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(file, error);
  // Tested before error, because status may set that for a missing file too, and a missing file
  // has a message of its own.
  if (status.type() == std::filesystem::file_type::not_found) {
    throw Exception("Database file not found: " + file.string());
  }
  if (error) refuse(error.message());
  // Checked before opening: opening a FIFO would wait for a writer that never comes.
  if (status.type() != std::filesystem::file_type::regular) refuse("not a regular file");
  // SQLite opens any file and only finds out at the first read that it is not a database (and
  // takes an empty file for an empty database): the header decides first.
  char header[kSqliteHeader.size()] = {};
  {
    std::ifstream in(file, std::ios::binary);
    if (!in) refuse(std::strerror(errno));
    in.read(header, static_cast<std::streamsize>(sizeof header));
    if (in.bad()) refuse(std::strerror(errno));
    // A file shorter than the 16 bytes puts the stream in its fail state and ends here as well, as
    // an empty file does. The comparison takes in the header's closing zero byte.
    if (!in || std::string_view(header, sizeof header) != kSqliteHeader) {
      throw Exception("Not an SQLite database: " + file.string());
    }
  }
  // Without the create flag, a file that vanished since the checks above gives an error instead of
  // a new empty database.
  const int opened = sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
  if (opened == SQLITE_OK) {
    // Set before the first query, so that the schema read below already waits for a lock held by
    // another process.
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    // Reads the schema: a damaged or encrypted file fails here rather than at its first use.
    if (sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) ==
        SQLITE_OK) {
      return;
    }
  }
  // The text belongs to the connection, so it is copied before the close. The close has to happen
  // here: a failed open may still leave a handle, and the destructor does not run when the
  // constructor throws.
  const std::string reason = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(opened);
  sqlite3_close(db_);
  db_ = nullptr;
  throw Exception("Cannot open database " + file.string() + ": " + reason);
}

// Statements prepared through Handle() must be finalized before this; with one outstanding,
// sqlite3_close refuses and leaves the connection open.
TSnapshotDatabase::~TSnapshotDatabase() { sqlite3_close(db_); }

// ---- The client's snapshot operations ----------------------------------------------------

std::string TBrokerAppClient::NameFromList(const TClientDList& list) const {
  // ListName gives nothing for an unregistered class, which loading passes over. Here a file is to
  // be written or deleted, so the same case is logged and raised.
  try {
    if (std::optional<std::string> name = ListName(list)) return *name;
    throw Exception("No class is registered under the class id " +
                    std::to_string(list.LocalClassId) + " of a wrapped list");
  } catch (const std::exception& e) {
    Log("Exception in NameFromList " + std::string(e.what()));
    throw;
  }
}

std::filesystem::path TBrokerAppClient::SnapshotFolder(const std::string& name) const {
  // A relative root would put the files wherever the program happens to run.
  if (LocalRoot.empty() || !LocalRoot.is_absolute()) {
    throw Exception("No snapshot folder is set");
  }
  return LocalRoot / name;
}

void TBrokerAppClient::WriteObjectToFile(const std::string& name, const TSerializable& elem) {
  LoggingFailures("Exception in WriteObjectToFile ", [&] {
    // The file is named by the record's own primary key, while LoadFolder compares that name with
    // the list's GetElemId. Both must give the same number, or the saved record is skipped on
    // loading.
    const uint32_t key = elem.GetPrimaryKeyValue();
    Log("Start Save " + name + " (" + std::to_string(key));
    const std::filesystem::path folder = SnapshotFolder(name);
    // Made at each write, so a list without records gets no folder, and one removed during the run
    // comes back.
    CreateSnapshotFolder(folder);
    const std::filesystem::path file = folder / SnapshotFileName(key);
    WriteSnapshotFile(file, elem);
    Log("Saved " + file.string());
  });
}

void TBrokerAppClient::DeleteObjectFromFile(const std::string& name, uint32_t key) {
  LoggingFailures("Exception in DeleteObjectFromFile ", [&] {
    Log("Start Delete file: " + name + " (" + std::to_string(key));
    const std::filesystem::path file = SnapshotFolder(name) / SnapshotFileName(key);
    std::error_code error;
    // A missing file is no error.
    std::filesystem::remove(file, error);
    if (error) throw Exception(Describe(file, "Cannot delete") + ": " + error.message());
    Log("Deleted " + file.string());
  });
}

// Writes what the lists hold now over the files already there. Files of records that have since
// left the lists are not removed.
void TBrokerAppClient::DumpAllDListsToDisk() {
  LoggingFailures("Exception in DumpAllDListsToDisk ", [&] {
    const auto dump = [this](TClientDList& list) {
      const std::string name = NameFromList(list);
      for (int i = 0; i < list.Count(); ++i) WriteObjectToFile(name, *list.Items(i));
    };
    for (int k = 0; k < kBrokerDListCount; ++k) dump(*GetBrokerDList(k));
    // Looping over a copy keeps the iteration valid if ClientLists itself changes meanwhile.
    const std::vector<TClientDList*> lists = ClientLists;
    for (TClientDList* list : lists) {
      // Wrapped lists are written by the loop above, if at all; this one adds only unwrapped
      // lists.
      if (!list->IsWrapped) dump(*list);
    }
  });
}

void TBrokerAppClient::SnapshotChangedElem(uint16_t listId, const TSerializable& sent) {
  // The list and key as the inherited handler found them.
  const auto* wrapper = dynamic_cast<const TDListElemWrapper*>(&sent);
  TClientDList* list = nullptr;
  uint32_t key = 0;
  // A wrapper names its real list by domain and local list id and carries the element's key. One
  // whose local list is the wrapper class itself, or one received by a DB client, counts as a
  // plain record of the list that listId names.
  if (listId == TDListElemWrapper::kClassId && wrapper != nullptr &&
      wrapper->LocalListId != TDListElemWrapper::kClassId && !IsDBClient) {
    list = FindWrappedDList(wrapper->DomainId, wrapper->LocalListId);
    key = wrapper->LocalElemId;
  } else {
    list = PlainListFromListId(listId);
    if (list != nullptr) key = list->GetElemId(sent);
  }
  if (list == nullptr) return;
  // The record as the list now holds it (unwrapped), under its own key.
  const TSerializable* elem = list->FindByKey(key);
  // Nothing is written when the list does not hold the key, so a file is made only for a record
  // that is in its list.
  if (elem != nullptr) WriteObjectToFile(NameFromList(*list), *elem);
}

void TBrokerAppClient::OnDLSMsgDListElemAdded(TDLSMsgDListElemAdded& msg) {
  LoggingFailures("Exception in OnDLSMsgDListElemAdded ", [&] {
    // The inherited handler must run first: the file is written from the list's record, not from
    // the message. msg.Elem is read afterwards for its key, so it must still be set then.
    TBrokerAppClientBase::OnDLSMsgDListElemAdded(msg);
    if (SaveLocally) SnapshotChangedElem(msg.ListId, *msg.Elem);
  });
}

void TBrokerAppClient::OnDLSMsgDListElemUpdated(TDLSMsgDListElemUpdated& msg) {
  LoggingFailures("Exception in OnDLSMsgDListElemUpdated ", [&] {
    // Same order as for an added record; the other way round, the file would get the record as it
    // was before the update.
    TBrokerAppClientBase::OnDLSMsgDListElemUpdated(msg);
    if (SaveLocally) SnapshotChangedElem(msg.ListId, *msg.Elem);
  });
}

void TBrokerAppClient::OnDLSMsgDListElemDeleted(TDLSMsgDListElemDeleted& msg) {
  LoggingFailures("Exception in OnDLSMsgDListElemDeleted ", [&] {
    TBrokerAppClientBase::OnDLSMsgDListElemDeleted(msg);
    if (!SaveLocally) return;
    // The same choice SnapshotChangedElem makes, from the message's ids because no record comes
    // along. The two tests must stay alike, or a deletion would look in another folder, or for
    // another key, than the save used.
    const bool wrapped = msg.ListId == TDListElemWrapper::kClassId &&
                         msg.WrappedLocalListId != TDListElemWrapper::kClassId && !IsDBClient;
    TClientDList* list = wrapped ? FindWrappedDList(msg.WrappedDomainId, msg.WrappedLocalListId)
                                 : PlainListFromListId(msg.ListId);
    if (list == nullptr) return;
    DeleteObjectFromFile(NameFromList(*list), wrapped ? msg.WrappedElemId : msg.ElemId);
  });
}

// Matches by record class name, so if two lists hold the same class, the first in ClientLists gets
// the folder. Lists whose class is not registered are passed over.
TClientDList* TBrokerAppClient::ListFromName(const std::string& name) const {
  for (TClientDList* list : ClientLists) {
    const std::optional<std::string> listName = ListName(*list);
    if (listName && *listName == name) return list;
  }
  return nullptr;
}

void TBrokerAppClient::LoadFromLocal(const std::filesystem::path& folder) {
  LoggingFailures("Exception in LoadFromLocal ", [&] {
    for (const auto& entry : SortedEntries(folder)) {
      const std::string name = entry.path().filename().string();
      // Plain folders only: not a link, not hidden.
      if (!entry.is_directory() || entry.is_symlink() || name.empty() || name[0] == '.') continue;
      if (std::find(std::begin(kSkippedFolders), std::end(kSkippedFolders), name) !=
          std::end(kSkippedFolders)) {
        Log("Skipping " + name);
        continue;
      }
      TClientDList* list = ListFromName(name);
      // A folder that matches no list of this client is left alone without a log line.
      if (list == nullptr) continue;
      Log("Start loading " + name);
      LoadFolder(*list, entry.path());
      Log("End loading " + name);
    }
  });
}

void TBrokerAppClient::LoadFolder(TClientDList& list, const std::filesystem::path& path) {
  for (const auto& entry : SortedEntries(path)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name[0] == '.') continue;
    Log("Reading " + entry.path().string());
    const std::optional<uint32_t> key = SnapshotKeyFromFileName(name);
    if (!key || !entry.is_regular_file() || entry.is_symlink()) {
      Log("Skipping " + entry.path().string() + ": not a snapshot file named by its key");
      continue;
    }
    std::unique_ptr<TSerializable> record;
    try {
      record = ReadSnapshotFile(entry.path());
    } catch (const std::exception& e) {
      // One unreadable file costs only its own record; the loop goes on with the next.
      Log("Exception: " + std::string(e.what()));
      continue;
    }
    // A record of another class must never enter the list; one whose key is not its file's
    // name was not written here.
    if (record->ClassId() != HeldClassId(list)) {
      Log("Skipping " + entry.path().string() + ": a " + record->ClassName() + " is not a " +
          ListName(list).value_or("record of this list"));
      continue;
    }
    // Comes after the class check, so the list takes a key only from a record of its own class. A
    // file 00000005 holding the record with key 7 is skipped here.
    if (list.GetElemId(*record) != *key) {
      Log("Skipping " + entry.path().string() + ": the record's key is " +
          std::to_string(list.GetElemId(*record)));
      continue;
    }
    // A missing record is added, a differing one replaced, and an equal one left untouched, so
    // loading the same folder again changes nothing. Records that the folder lacks stay in the
    // list.
    TSerializable* existing = list.FindByKey(*key);
    if (existing == nullptr) {
      list.AddElem(*record, 0);
      Log("Adding ID " + name);
    } else if (!existing->SerializedEquals(record.get())) {
      list.AddOrUpdateElem(*record, 0);
      Log("Updating ID " + name);
    }
  }
}

void TBrokerAppClient::SetDatabase(const std::string& fileName) {
  LoggingFailures("Exception in SetDatabase ", [&] {
    if (fileName.empty()) {
      // Syncing is switched off before the connection goes, so the flag does not stay on without a
      // database. Opening a file below does not switch it on.
      SyncToDatabase = false;
      Database.reset();
      return;
    }
    // The new file is opened before the old connection is released; if opening raises, the earlier
    // database stays attached.
    Database = std::make_unique<TSnapshotDatabase>(fileName);
  });
}
