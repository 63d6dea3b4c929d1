#include "tools/listserver/services/QueryService.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "framework/protocol/MessageIds.h"
#include "framework/records/MemberAccess.h"
#include "framework/text/TextConvert.h"
#include "tools/listserver/data/ListStore.h"
#include "tools/listserver/network/LogText.h"
#include "tools/listserver/services/HandlerSupport.h"
#include "tools/listserver/services/SqlDialect.h"

namespace {

// Every so many virtual machine steps the running statement looks at the clock.
constexpr int kProgressSteps = 1000;
// The longest text or blob a statement may build: a member holds 65535 bytes at most.
constexpr int kMaxSqlValueLength = 16 << 20;

// A query that is answered without rows: the status and the reason.
class EQueryFailure : public Exception {
 public:
  EQueryFailure(uint32_t status, std::string text) : Exception(std::move(text)), Status(status) {}
  uint32_t Status;
};

// Reading and functions only: anything else makes the statement fail to compile.
int Authorize(void*, int action, const char*, const char*, const char*, const char*) {
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    default:
      return SQLITE_DENY;
  }
}

struct TDeadline {
  std::chrono::steady_clock::time_point At;
  bool Passed = false;
};

int CheckDeadline(void* data) {
  auto* deadline = static_cast<TDeadline*>(data);
  if (std::chrono::steady_clock::now() < deadline->At) return 0;
  deadline->Passed = true;
  return 1;
}

// A prepared statement, finalized however its scope ends.
class TStatement {
 public:
  explicit TStatement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  ~TStatement() { sqlite3_finalize(stmt_); }
  TStatement(const TStatement&) = delete;
  TStatement& operator=(const TStatement&) = delete;
  sqlite3_stmt* Get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_;
};

// The progress handler for the life of one statement's run.
class TProgressGuard {
 public:
  TProgressGuard(sqlite3* db, TDeadline& deadline) : db_(db) {
    sqlite3_progress_handler(db_, kProgressSteps, &CheckDeadline, &deadline);
  }
  ~TProgressGuard() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }
  TProgressGuard(const TProgressGuard&) = delete;
  TProgressGuard& operator=(const TProgressGuard&) = delete;

 private:
  sqlite3* db_;
};

bool IsSqlBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The record class of the rows.
const TSerializableClass& RowClass(const TQueryDB& query) {
  const TSerializableClass* cls =
      query.LocalClassID > 0 && query.LocalClassID <= UINT16_MAX
          ? FindSerializableClass(static_cast<uint16_t>(query.LocalClassID))
          : nullptr;
  if (cls == nullptr || cls->Create()->Members() == nullptr) {
    throw EQueryFailure(kQueryUnknownClass, "LocalClassID " + std::to_string(query.LocalClassID) +
                                                " names no record class");
  }
  if (!query.LocalClassName.empty() && !SameText(query.LocalClassName, cls->ClassName)) {
    throw EQueryFailure(kQueryUnknownClass, "LocalClassID " + std::to_string(query.LocalClassID) +
                                                " names " + cls->ClassName + ", not " +
                                                query.LocalClassName);
  }
  return *cls;
}

std::string_view ColumnText(sqlite3_stmt* stmt, int column) {
  // Text first, then its length: the order SQLite documents.
  const unsigned char* text = sqlite3_column_text(stmt, column);
  const int length = sqlite3_column_bytes(stmt, column);
  return text != nullptr ? std::string_view(reinterpret_cast<const char*>(text), length)
                         : std::string_view();
}

// Numbers go to flags and dates as they are, dates in text through the SQL dialect's date forms;
// everything else converts from the column's text as the XML form converts member texts.
void FillMember(const TMemberRow& row, TSerializable& record, sqlite3_stmt* stmt, int column) {
  const int type = sqlite3_column_type(stmt, column);
  if (type == SQLITE_NULL) return;
  const bool number = type == SQLITE_INTEGER || type == SQLITE_FLOAT;
  const TMemberKind kind = row.ValueKind;
  if (number &&
      (kind == TMemberKind::Bit || kind == TMemberKind::Boolean || kind == TMemberKind::DateTime)) {
    SetMemberNumber(record, row, sqlite3_column_double(stmt, column));
    return;
  }
  const std::string_view text = ColumnText(stmt, column);
  if (kind == TMemberKind::DateTime) {
    const std::optional<TDateTimeParts> parts = ParseDateText(text);
    if (parts) {
      SetMemberDate(record, row, EncodeDateTime(*parts));
      return;
    }
    // A date out of the calendar, kept in the history as its day number ("1e+10", "nan").
    double days = 0;
    const char* end = text.data() + text.size();
    if (text.empty() || std::from_chars(text.data(), end, days).ptr != end) {
      throw EConvertError("'" + std::string(text.substr(0, kMaxDateTextLength)) +
                          "' is not a date");
    }
    SetMemberDate(record, row, days);
    return;
  }
  if (kind == TMemberKind::String && text.size() > kMaxStringLength) {
    throw EConvertError("a text of " + std::to_string(text.size()) + " bytes, more than " +
                        std::to_string(kMaxStringLength));
  }
  SetMemberText(record, row, text);
}

}  // namespace

bool IsEmptySqlTail(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    if (text[at] == ';' || IsSqlBlank(text[at])) {
      ++at;
    } else if (text.substr(at, 2) == "--") {
      const size_t end = text.find('\n', at);
      if (end == std::string_view::npos) return true;
      at = end + 1;
    } else if (text.substr(at, 2) == "/*") {
      const size_t end = text.find("*/", at + 2);
      if (end == std::string_view::npos) return true;
      at = end + 2;
    } else {
      return false;
    }
  }
  return true;
}

TQueryService::TQueryService(TListServer& server, const std::filesystem::path& folder,
                             TQueryLimits limits)
    : server_(server), limits_(limits), path_(folder / kQueryDatabaseFile) {
  // A database that does not open stops the start before any handler points at this object.
  Open();
  server_.SetHandler(kMsgQueryDBToServer, [this](TClientConnection& client, uint16_t msgId,
                                                 TSerializable& object) {
    const auto& query = MessageAs<TQueryDB>(msgId, &object);
    if (!RequireLogon(server_, client, msgId, object)) return;
    std::unique_ptr<TQueryResultsFromDB> answer = Answer(query);
    std::string line = ClientPrefix(client) + "query " + std::to_string(query.QueryID) + " of " +
                       ClientText(query.LocalClassName) + ": ";
    line += answer->StatusCode == kQueryOk ? std::to_string(answer->ObjList.As()->Count()) + " rows"
                                           : "status " + std::to_string(answer->StatusCode) + ", " +
                                                 ClientText(answer->StatusDescription);
    server_.Log(line);
    if (limits_.AnswerDelay.count() > 0) {
      held_.push_back({client.Number(), std::chrono::steady_clock::now() + limits_.AnswerDelay,
                       std::move(answer)});
      return;
    }
    server_.Send(client, kMsgQueryResultsToClient, *answer);
  });
  if (limits_.AnswerDelay.count() > 0) {
    server_.AddTimer(std::min(limits_.AnswerDelay, std::chrono::milliseconds(10)),
                     [this] { SendHeld(); });
  }
}

void TQueryService::SendHeld() {
  const auto now = std::chrono::steady_clock::now();
  while (!held_.empty() && held_.front().Due <= now) {
    const THeldAnswer held = std::move(held_.front());
    held_.pop_front();
    // A client that went meanwhile gets nothing.
    if (TClientConnection* client = server_.FindClient(held.Client)) {
      server_.Send(*client, kMsgQueryResultsToClient, *held.Answer);
    }
  }
}

void TQueryService::Open() {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path_, error)) return;
  const auto fail = [this](const std::string& reason) {
    sqlite3_close(db_);
    db_ = nullptr;
    throw EDataFolderError(path_.string() + ": " + reason);
  };
  if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    fail(db_ != nullptr ? sqlite3_errmsg(db_) : "cannot be opened");
  }
  // Queries can read and nothing else, whatever the file's schema holds.
  sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kMaxSqlValueLength);
  try {
    RegisterSqlDialect(db_);
  } catch (const Exception& e) {
    fail(e.Message());
  }
  // Opening reads nothing: a file that is no database shows at its first statement.
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT count(*) FROM sqlite_schema", -1, &raw, nullptr) !=
      SQLITE_OK) {
    fail(sqlite3_errmsg(db_));
  }
  const int rc = sqlite3_step(raw);
  sqlite3_finalize(raw);
  if (rc != SQLITE_ROW) fail(sqlite3_errmsg(db_));
  sqlite3_set_authorizer(db_, &Authorize, nullptr);
  // Said once: opening the file again after trading has changed it is no news.
  if (!announced_) server_.Log("listserver: query database " + path_.string() + " (read-only)");
  announced_ = true;
}

void TQueryService::Reopen() {
  if (db_ != nullptr) {
    sqlite3_close(db_);
    db_ = nullptr;
  }
  Open();
}

TQueryService::~TQueryService() { sqlite3_close(db_); }

std::unique_ptr<TQueryResultsFromDB> TQueryService::Answer(const TQueryDB& query) {
  auto answer = std::make_unique<TQueryResultsFromDB>();
  answer->OriginatingQueryRequest.Reset(query.Clone());
  try {
    Run(query, *answer);
  } catch (const EQueryFailure& e) {
    answer->StatusCode = e.Status;
    answer->StatusDescription = e.Message();
    answer->ObjList.Reset(std::make_unique<TQueryResultsList>());
  }
  return answer;
}

void TQueryService::Run(const TQueryDB& query, TQueryResultsFromDB& answer) {
  if (db_ == nullptr) {
    throw EQueryFailure(kQueryNoDatabase,
                        "the data folder has no " + std::string(kQueryDatabaseFile));
  }
  const TSerializableClass& cls = RowClass(query);
  const std::string& sql = query.QuerySQL;
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  const int prepared =
      sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  const TStatement statement(raw);
  sqlite3_stmt* stmt = statement.Get();
  if (prepared == SQLITE_AUTH) {
    throw EQueryFailure(kQueryRefused, "the statement does more than read");
  }
  if (prepared != SQLITE_OK) throw EQueryFailure(kQueryRefused, sqlite3_errmsg(db_));
  if (stmt == nullptr) throw EQueryFailure(kQueryRefused, "the text holds no statement");
  if (!sqlite3_stmt_readonly(stmt)) {
    throw EQueryFailure(kQueryRefused, "the statement is not read-only");
  }
  if (sqlite3_stmt_isexplain(stmt) != 0) {
    throw EQueryFailure(kQueryRefused, "EXPLAIN is not a query");
  }
  const int columns = sqlite3_column_count(stmt);
  if (columns == 0) throw EQueryFailure(kQueryRefused, "the statement returns no rows");
  const size_t used = static_cast<size_t>(tail - sql.data());
  if (!IsEmptySqlTail(std::string_view(sql).substr(used))) {
    throw EQueryFailure(kQueryRefused, "only one statement may be sent");
  }

  // Each column's member row, or nullptr for a column that names no member.
  const std::unique_ptr<TSerializable> sample = cls.Create();
  std::vector<const TMemberRow*> rowOf(static_cast<size_t>(columns), nullptr);
  for (int c = 0; c < columns; ++c) {
    const char* name = sqlite3_column_name(stmt, c);
    const TMemberRow* row = name != nullptr ? FindMember(*sample, name) : nullptr;
    if (row != nullptr && row->Kind != TMemberKind::Object &&
        row->Kind != TMemberKind::DontSerialize) {
      rowOf[static_cast<size_t>(c)] = row;
    }
  }

  auto rows = std::make_unique<TQueryResultsList>();
  size_t bytes = 0;
  TMemoryStream scratch;
  TDeadline deadline{std::chrono::steady_clock::now() + limits_.TimeLimit};
  const TProgressGuard guard(db_, deadline);
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      if (deadline.Passed) {
        throw EQueryFailure(kQueryTimedOut, "the statement ran longer than " +
                                                std::to_string(limits_.TimeLimit.count()) + " ms");
      }
      throw EQueryFailure(kQueryFailed, sqlite3_errmsg(db_));
    }
    if (static_cast<size_t>(rows->Count()) >= limits_.MaxRows) {
      throw EQueryFailure(kQueryTooLarge, "more than " + std::to_string(limits_.MaxRows) + " rows");
    }
    std::unique_ptr<TSerializable> record = cls.Create();
    for (int c = 0; c < columns; ++c) {
      const TMemberRow* row = rowOf[static_cast<size_t>(c)];
      if (row == nullptr) continue;
      try {
        FillMember(*row, *record, stmt, c);
      } catch (const Exception& e) {
        throw EQueryFailure(kQueryFailed, "row " + std::to_string(rows->Count() + 1) + ", column " +
                                              sqlite3_column_name(stmt, c) + ": " + e.Message());
      }
    }
    scratch.Clear();
    record->SerializeToStream(scratch);
    bytes += scratch.Size();
    if (bytes > limits_.MaxAnswerBytes) {
      throw EQueryFailure(kQueryTooLarge, "the rows take more than " +
                                              std::to_string(limits_.MaxAnswerBytes) + " bytes");
    }
    rows->Add(std::move(record));
  }
  answer.ObjList.Reset(std::move(rows));
}
