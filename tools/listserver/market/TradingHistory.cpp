#include "tools/listserver/market/TradingHistory.h"

#include <sqlite3.h>
#include <stdlib.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "broker/BrokerRecordsConfirmations.h"
#include "framework/errors/Exceptions.h"
#include "framework/records/MemberAccess.h"
#include "framework/text/DateTime.h"
#include "framework/text/ShownDateTime.h"
#include "tools/listserver/services/QueryService.h"
#include "tools/listserver/services/SqlDialect.h"

namespace {

// A prepared statement, finalized however its scope ends.
class THistoryStatement {
 public:
  THistoryStatement(sqlite3* db, const std::string& sql) : db_(db) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) {
      throw Exception(std::string("history: ") + sqlite3_errmsg(db));
    }
  }
  ~THistoryStatement() { sqlite3_finalize(stmt_); }
  THistoryStatement(const THistoryStatement&) = delete;
  THistoryStatement& operator=(const THistoryStatement&) = delete;
  sqlite3_stmt* Get() const { return stmt_; }
  // Runs to the end; rows are not read.
  void Run() {
    int rc;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) throw Exception(std::string("history: ") + sqlite3_errmsg(db_));
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

constexpr const char* kHistoryDatePicture = "yyyy-mm-dd hh:nn:ss.zzz";

bool Stored(const TMemberRow& row) {
  return row.Kind != TMemberKind::Object && row.Kind != TMemberKind::DontSerialize;
}

const char* ColumnType(TMemberKind kind) {
  switch (kind) {
    case TMemberKind::String:
      return "text";
    case TMemberKind::DateTime:
      return "text collate DATETEXT";
    default:
      return "integer";
  }
}

void BindText(sqlite3_stmt* stmt, int index, const std::string& text) {
  sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// Texts as text, dates as DATETEXT (no date as null), numbers and flags as integers. A date
// outside years 1 to 9999 (NaN and the infinities too) is kept as the day number it was sent as,
// in the shortest text that reads back as the same double ("1e+10", "nan"), which the query
// service reads back as that number.
void Bind(sqlite3_stmt* stmt, int index, const TMemberRow& row, const TSerializable& record) {
  if (row.ValueKind == TMemberKind::String) {
    BindText(stmt, index, MemberText(record, row));
  } else if (row.ValueKind != TMemberKind::DateTime) {
    sqlite3_bind_int64(stmt, index, MemberInteger(record, row));
  } else if (const TDateTime value = MemberDate(record, row); value == 0) {
    sqlite3_bind_null(stmt, index);
  } else if (const std::string text = FormatDateTimeOr(kHistoryDatePicture, value, "");
             !text.empty()) {
    BindText(stmt, index, text);
  } else {
    char number[32];
    const std::to_chars_result written = std::to_chars(number, number + sizeof number, value);
    BindText(stmt, index, std::string(number, written.ptr));
  }
}

}  // namespace

namespace {

// Makes file from the SQL text of script.
void RunScript(const std::filesystem::path& script, const std::filesystem::path& file) {
  std::ifstream in(script, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) throw Exception(script.string() + ": cannot be read");
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    throw Exception(file.string() + ": cannot be made");
  }
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  RegisterSqlDialect(db);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, text.str().c_str(), nullptr, nullptr, &message);
  const std::string reason = message != nullptr ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  if (rc != SQLITE_OK) throw Exception(script.string() + ": " + reason);
}

}  // namespace

std::unique_ptr<THistoryWorkingCopy> THistoryWorkingCopy::Make(
    const std::filesystem::path& dataFolder) {
  const std::filesystem::path source = dataFolder / kQueryDatabaseFile;
  const std::filesystem::path script = dataFolder / kQueryDatabaseScript;
  std::error_code error;
  const bool copied = std::filesystem::is_regular_file(source, error);
  if (!copied && !std::filesystem::is_regular_file(script, error)) return nullptr;
  std::string pattern =
      (std::filesystem::temp_directory_path() / "listserver-history-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw Exception("cannot make a folder for the history: " + std::string(std::strerror(errno)));
  }
  std::unique_ptr<THistoryWorkingCopy> copy(new THistoryWorkingCopy(pattern));
  if (!copied) {
    RunScript(script, copy->File());
  } else if (!std::filesystem::copy_file(source, copy->File(), error)) {
    throw Exception(source.string() + ": cannot be copied: " + error.message());
  }
  return copy;
}

THistoryWorkingCopy::~THistoryWorkingCopy() {
  std::error_code error;
  std::filesystem::remove_all(folder_, error);
}

std::filesystem::path THistoryWorkingCopy::File() const { return folder_ / kQueryDatabaseFile; }

TTradingHistory::TTradingHistory(const std::filesystem::path& file) {
  if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    const std::string reason = db_ != nullptr ? sqlite3_errmsg(db_) : "cannot be opened";
    sqlite3_close(db_);
    throw Exception(file.string() + ": " + reason);
  }
  try {
    sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    // The file is the run's own working copy, removed at its end: a write need not wait for
    // the disk (with a sync per order change the trading ticker made some 30 changes a second).
    Execute("pragma synchronous = off");
    // Queries read the file on a thread of their own while trading writes it: with a write-ahead
    // log neither waits for the other (a rollback journal would refuse a write while a query
    // reads).
    Execute("pragma journal_mode = wal");
    // A table the file declares with DATETEXT columns needs the collation to be written.
    RegisterSqlDialect(db_);
    CreateTable(kOrderTable, THistoricalOrder());
    // Each order change replaces its row, found by OrderId.
    Execute(std::string("create index if not exists ") + kOrderTable + "_by_id on " + kOrderTable +
            " (OrderId)");
    CreateTable(kDealTable, TMatchedDealRecord());
    CreateTable(kCDSTable, TCDSConfirmation());
    CreateTable(kOverrideTable, TConfirmationOverRide());
  } catch (...) {
    sqlite3_close(db_);
    throw;
  }
}

TTradingHistory::~TTradingHistory() { sqlite3_close(db_); }

void TTradingHistory::Execute(const std::string& sql) { THistoryStatement(db_, sql).Run(); }

void TTradingHistory::CreateTable(const std::string& table, const TSerializable& sample) {
  std::string sql = "create table if not exists " + table + " (";
  bool first = true;
  for (const TMemberRow& row : sample.Members()->Rows()) {
    if (!Stored(row)) continue;
    sql += (first ? "" : ", ") + std::string(row.Name) + " " + ColumnType(row.Kind);
    first = false;
  }
  Execute(sql + ")");
}

std::vector<std::string> TTradingHistory::Columns(const std::string& table) {
  THistoryStatement info(db_, "select name from pragma_table_info('" + table + "')");
  std::vector<std::string> names;
  while (sqlite3_step(info.Get()) == SQLITE_ROW) {
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(info.Get(), 0)));
  }
  return names;
}

const TTradingHistory::TInsert& TTradingHistory::InsertFor(const std::string& table,
                                                           const TMemberTable& members) {
  // Only this server writes the file, so a table's columns stay as they were first read.
  const auto found = inserts_.find(table);
  if (found != inserts_.end() && found->second.Members == &members) return found->second;
  TInsert insert{&members, {}, {}};
  std::string names;
  std::string marks;
  for (const std::string& column : Columns(table)) {
    const int index = members.IndexOf(column);
    if (index < 0 || !Stored(members.Rows()[index])) continue;
    insert.Rows.push_back(&members.Rows()[index]);
    names += (names.empty() ? "\"" : ", \"") + column + "\"";
    marks += marks.empty() ? "?" : ", ?";
  }
  if (!insert.Rows.empty()) {
    insert.Sql = "insert into " + table + " (" + names + ") values (" + marks + ")";
  }
  return inserts_[table] = std::move(insert);
}

void TTradingHistory::Insert(const std::string& table, const TSerializable& record) {
  const TInsert& insert = InsertFor(table, *record.Members());
  if (insert.Rows.empty()) return;
  THistoryStatement statement(db_, insert.Sql);
  for (size_t i = 0; i < insert.Rows.size(); ++i) {
    Bind(statement.Get(), static_cast<int>(i + 1), *insert.Rows[i], record);
  }
  statement.Run();
}

void TTradingHistory::PutOrder(const TOrder& order) {
  Execute("begin");
  try {
    THistoryStatement remove(db_, std::string("delete from ") + kOrderTable + " where OrderId = ?");
    sqlite3_bind_int64(remove.Get(), 1, order.OrderId);
    remove.Run();
    Insert(kOrderTable, order);
    Execute("commit");
  } catch (...) {
    sqlite3_exec(db_, "rollback", nullptr, nullptr, nullptr);
    throw;
  }
}

void TTradingHistory::AppendDeal(const TMatchedDealRecord& deal) { Insert(kDealTable, deal); }

bool TTradingHistory::AppendVersion(const TSerializable& record) {
  switch (record.ClassId()) {
    case TMatchedDealRecord::kClassId:
      Insert(kDealTable, record);
      return true;
    case TCDSConfirmation::kClassId:
      Insert(kCDSTable, record);
      return true;
    case TConfirmationOverRide::kClassId:
      Insert(kOverrideTable, record);
      return true;
    default:
      return false;
  }
}
