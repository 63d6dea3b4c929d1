#pragma once

// Local snapshots of the client's lists: one folder per run under SnapshotsFolder()
// ($XDG_DATA_HOME/vantric/DLists/<yymmddhhnnsszzz>), in it one folder per list named after its
// record class (TOrder), in that one file per element named by its key with at least eight digits
// (00000123) holding the record's compact form, which begins with its class id. The operations
// that keep and load snapshots are TBrokerAppClient's (LocalSnapshots.cpp); this header holds
// the file format's helpers and the database file that "Sync To Database" attaches.
//
// Pure helpers, callable from any thread on their own files; TSnapshotDatabase belongs to the
// thread that opened it.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "framework/records/Serializable.h"
#include "framework/text/DateTime.h"

struct sqlite3;

// A record's compact form is at most a few hundred kilobytes (its texts count in 16 bits); a
// file beyond this is not a snapshot and is not read into memory.
inline constexpr std::uintmax_t kMaxSnapshotFileBytes = 16 * 1024 * 1024;

// DataFolder()/DLists: where the runs' snapshot folders are made and picked from.
std::filesystem::path SnapshotsFolder();
// SnapshotsFolder()/<now as yymmddhhnnsszzz>; not created here.
std::filesystem::path NewSnapshotRoot(TDateTime now);

// Snapshots hold every user's password digest: their folders are their owner's alone (0700), and
// so are their files (0600).
// Makes folder and the parents it lacks, each made here 0700. Raises Exception ("Cannot create
// folder " and the name) when one cannot be made.
void CreateSnapshotFolder(const std::filesystem::path& folder);

// "00000123" for 123; larger keys keep all their digits.
std::string SnapshotFileName(uint32_t key);
// The key a file name stands for: one to ten decimal digits within 32 bits, nothing else.
std::optional<uint32_t> SnapshotKeyFromFileName(std::string_view name);

// Writes elem's compact form to file (0600): first to a temporary file beside it whose name
// begins with "." (loading skips such names), then renamed over file, so a crash leaves the old
// file or the new one, never half of one. Raises Exception when the file cannot be written.
void WriteSnapshotFile(const std::filesystem::path& file, const TSerializable& elem);
// Reads the one record a snapshot file holds. Raises Exception for a file that cannot be read or
// exceeds kMaxSnapshotFileBytes, EDeserializationException for bytes that do not decode or bytes
// left after the record.
std::unique_ptr<TSerializable> ReadSnapshotFile(const std::filesystem::path& file);

// An open SQLite database file. Linux has no Jet provider for the desktop database (".mdb")
// files the system attached; an SQLite file stands in its place.
class TSnapshotDatabase {
 public:
  // The first 16 bytes of every SQLite 3 database file.
  static constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};
  // A file another process holds locked is waited for at most this long, then reported.
  static constexpr int kBusyTimeoutMs = 2000;

  // Opens an existing database file for reading and writing; nothing is created. Raises
  // Exception at once for a missing file ("Database file not found: " and the name), a file that
  // is not an SQLite database ("Not an SQLite database: " and the name), or one SQLite refuses.
  explicit TSnapshotDatabase(const std::filesystem::path& file);
  ~TSnapshotDatabase();
  TSnapshotDatabase(const TSnapshotDatabase&) = delete;
  TSnapshotDatabase& operator=(const TSnapshotDatabase&) = delete;

  const std::filesystem::path& File() const { return file_; }
  sqlite3* Handle() const { return db_; }

 private:
  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
};
