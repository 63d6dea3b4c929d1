/*
 * Runs a SQL script into a fresh SQLite file over one connection, closed before a failure is
 * reported.
 */
#include "tools/listserver/services/QueryDatabaseFile.h"

#include <sqlite3.h>

#include <system_error>

#include "framework/errors/Exceptions.h"
#include "tools/listserver/services/SqlDialect.h"

void WriteQueryDatabaseFile(const std::filesystem::path& path, const std::string& sql) {
  std::error_code ignored;
  // Left in place, old tables would make the script's CREATE TABLE fail.
  std::filesystem::remove(path, ignored);
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    // A failed open usually still yields a handle, which holds the message and needs closing.
    const std::string reason = db != nullptr ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw Exception(path.string() + ": " + reason);
  }
  try {
    RegisterSqlDialect(db);
  } catch (...) {
    sqlite3_close(db);
    throw;
  }
  char* error = nullptr;
  // Stops at the first failing statement; what earlier ones committed stays in the file.
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string reason = error != nullptr ? error : "failed";
    sqlite3_free(error);
    sqlite3_close(db);
    throw Exception(path.string() + ": " + reason);
  }
  sqlite3_close(db);
}
