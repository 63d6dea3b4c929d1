#include "tools/listserver/services/QueryService.h"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <map>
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
// The longest text or blob a statement may build: a member holds 65535 bytes at most. One call
// of a function is not stopped in the middle, and instr(), replace() and LIKE compare every
// place of one text with the other, so a call costs up to the product of the two lengths: at
// 64 KiB that is well under a second, at 4 MiB it was minutes past the statement's limit.
constexpr int kMaxSqlValueLength = 64 << 10;
// The longest LIKE or GLOB pattern: matching costs up to the pattern's length times the text's.
constexpr int kMaxLikePatternLength = 1024;
// The memory SQLite may take in the process, every statement and the trading history's writes
// together: past it an allocation fails and the statement is answered with the failure.
constexpr int64_t kMaxSqlHeap = 256 << 20;
// The widest printf() field: SQLite would refuse a wider result at the length limit one character
// at a time, for seconds.
constexpr int64_t kMaxPrintfField = kMaxSqlValueLength;

// A query that is answered without rows: the status and the reason.
class EQueryFailure : public Exception {
 public:
  EQueryFailure(uint32_t status, std::string text) : Exception(std::move(text)), Status(status) {}
  uint32_t Status;
};

// Functions that reach beyond the query's data: the tokenizer's address (the way to the
// process's memory), and files and libraries in builds that have them.
constexpr std::string_view kDeniedFunctions[] = {"fts3_tokenizer", "load_extension", "readfile",
                                                 "writefile", "edit"};

bool IsDeniedFunction(const char* name) {
  if (name == nullptr) return true;
  return std::any_of(std::begin(kDeniedFunctions), std::end(kDeniedFunctions),
                     [name](std::string_view denied) { return SameText(denied, name); });
}

// Reading and functions only: anything else makes the statement fail to compile. A function
// denied is named in *denied (a std::string).
int Authorize(void* denied, int action, const char*, const char* function, const char*,
              const char*) {
  switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_RECURSIVE:
      return SQLITE_OK;
    case SQLITE_FUNCTION:
      if (!IsDeniedFunction(function)) return SQLITE_OK;
      *static_cast<std::string*>(denied) = function != nullptr ? function : "?";
      return SQLITE_DENY;
    default:
      return SQLITE_DENY;
  }
}

int CheckDeadline(void* data) { return static_cast<TRunLimit*>(data)->Passed() ? 1 : 0; }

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
  TProgressGuard(sqlite3* db, TRunLimit& limit) : db_(db) {
    sqlite3_progress_handler(db_, kProgressSteps, &CheckDeadline, &limit);
  }
  ~TProgressGuard() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }
  TProgressGuard(const TProgressGuard&) = delete;
  TProgressGuard& operator=(const TProgressGuard&) = delete;

 private:
  sqlite3* db_;
};

std::string TimedOutText(std::chrono::milliseconds limit) {
  return "the statement ran longer than " + std::to_string(limit.count()) + " ms";
}

// printf() and format() as SQLite has them, run on a connection of their own, with every width
// and precision checked first: SQLite refuses a result beyond the length limit one character at
// a time, a billion-character padding taking seconds inside one call the engine cannot stop.
class TCheckedPrintf {
 public:
  // limit: the running statement's, looked at before each call.
  explicit TCheckedPrintf(const TRunLimit& limit) : limit_(limit) {
    if (sqlite3_open(":memory:", &plain_) != SQLITE_OK) {
      sqlite3_close(plain_);
      throw Exception("Unable to open the formatting connection");
    }
    sqlite3_limit(plain_, SQLITE_LIMIT_LENGTH, kMaxSqlValueLength);
  }
  ~TCheckedPrintf() {
    for (auto& [count, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close(plain_);
  }
  TCheckedPrintf(const TCheckedPrintf&) = delete;
  TCheckedPrintf& operator=(const TCheckedPrintf&) = delete;

  static void Call(sqlite3_context* context, int argc, sqlite3_value** argv) {
    static_cast<TCheckedPrintf*>(sqlite3_user_data(context))->Format(context, argc, argv);
  }

 private:
  void Format(sqlite3_context* context, int argc, sqlite3_value** argv) {
    // A statement past its limit stops at its next call, however few steps the engine counts.
    if (limit_.Passed()) {
      sqlite3_result_error_code(context, SQLITE_INTERRUPT);
      return;
    }
    if (argc < 1 || sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string_view format(text != nullptr ? text : "",
                                  static_cast<size_t>(sqlite3_value_bytes(argv[0])));
    const auto argument = [&](int n) {
      return n < argc ? sqlite3_value_int64(argv[n]) : int64_t{0};
    };
    if (LargestPrintfField(format, argument) > kMaxPrintfField) {
      sqlite3_result_error(
          context,
          ("printf: a width or precision above " + std::to_string(kMaxPrintfField)).c_str(), -1);
      return;
    }
    sqlite3_stmt*& stmt = statements_[argc];
    if (stmt == nullptr) {
      std::string sql = "select printf(?1";
      for (int n = 2; n <= argc; ++n) sql += ", ?" + std::to_string(n);
      sql += ")";
      if (sqlite3_prepare_v2(plain_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        sqlite3_result_error(context, sqlite3_errmsg(plain_), -1);
        return;
      }
    }
    for (int n = 0; n < argc; ++n) sqlite3_bind_value(stmt, n + 1, argv[n]);
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      sqlite3_result_value(context, sqlite3_column_value(stmt, 0));
    } else {
      sqlite3_result_error(context, sqlite3_errmsg(plain_), -1);
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
  }

  const TRunLimit& limit_;
  sqlite3* plain_ = nullptr;
  // One statement per number of arguments.
  std::map<int, sqlite3_stmt*> statements_;
};

void RegisterCheckedPrintf(sqlite3* db, const TRunLimit& limit) {
  auto* checked = new TCheckedPrintf(limit);
  const auto destroy = [](void* p) { delete static_cast<TCheckedPrintf*>(p); };
  // One object for both names: the first registration owns it.
  if (sqlite3_create_function_v2(db, "printf", -1, SQLITE_UTF8, checked, &TCheckedPrintf::Call,
                                 nullptr, nullptr, destroy) != SQLITE_OK ||
      sqlite3_create_function_v2(db, "format", -1, SQLITE_UTF8, checked, &TCheckedPrintf::Call,
                                 nullptr, nullptr, nullptr) != SQLITE_OK) {
    throw Exception(std::string("Unable to register printf: ") + sqlite3_errmsg(db));
  }
}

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

int64_t LargestPrintfField(std::string_view format, const std::function<int64_t(int)>& argument) {
  int64_t largest = 0;
  // Argument 0 is the format itself.
  int next = 1;
  const auto note = [&](int64_t value) {
    // A negative width pads on the other side; its size counts alike.
    const int64_t size = value == INT64_MIN ? INT64_MAX : (value < 0 ? -value : value);
    largest = std::max(largest, size);
  };
  // A number written in the format, saturated so that no count of digits overflows.
  const auto number = [&](size_t& at) {
    int64_t value = 0;
    while (at < format.size() && format[at] >= '0' && format[at] <= '9') {
      value = value >= INT64_MAX / 10 ? INT64_MAX / 10 : value * 10 + (format[at] - '0');
      ++at;
    }
    return value;
  };
  // A width or precision at at: '*' names the next argument, else digits (or none) follow.
  const auto field = [&](size_t& at) {
    if (at < format.size() && format[at] == '*') {
      note(argument(next++));
      ++at;
    } else {
      note(number(at));
    }
  };
  for (size_t at = 0; at < format.size(); ++at) {
    if (format[at] != '%') continue;
    ++at;
    while (at < format.size() &&
           std::string_view("-+ #0!,").find(format[at]) != std::string_view::npos) {
      ++at;
    }
    field(at);
    if (at < format.size() && format[at] == '.') field(++at);
    while (at < format.size() && format[at] == 'l') ++at;
    // Every conversion but %% and %n takes an argument.
    if (at < format.size() && format[at] != '%' && format[at] != 'n') ++next;
  }
  return largest;
}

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
    auto job = std::make_shared<TJob>();
    job->Client = client.Number();
    job->Query.reset(static_cast<TQueryDB*>(query.Clone().release()));
    job->Deadline = std::chrono::steady_clock::now() + limits_.TimeLimit;
    // The client's later messages wait for this answer.
    server_.Hold(client, std::chrono::steady_clock::time_point::max());
    server_.At(client, job->Deadline, [this, job](TClientConnection&) { TimeOut(job); });
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    jobsChanged_.notify_one();
  });
  worker_ = std::thread([this] { RunJobs(); });
  if (limits_.AnswerDelay.count() > 0) {
    server_.AddTimer(std::min(limits_.AnswerDelay, std::chrono::milliseconds(10)),
                     [this] { SendHeld(); });
  }
}

void TQueryService::RunJobs() {
  for (;;) {
    std::shared_ptr<TJob> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      jobsChanged_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (stopping_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
      // Answered already: its time ran out while it waited.
      if (job->Answered.load()) continue;
      running_ = job;
    }
    auto answer =
        std::make_shared<std::unique_ptr<TQueryResultsFromDB>>(Answer(*job->Query, job->Deadline));
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      running_.reset();
    }
    server_.Post([this, job, answer] { Deliver(*job, std::move(*answer)); });
  }
}

void TQueryService::TimeOut(const std::shared_ptr<TJob>& job) {
  if (job->Answered.load()) return;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The engine stops the statement at its next look; the next statement starts clear.
    if (running_ == job && db_ != nullptr) {
      runLimit_.Interrupt();
      sqlite3_interrupt(db_);
    }
  }
  auto answer = std::make_unique<TQueryResultsFromDB>();
  answer->OriginatingQueryRequest.Reset(job->Query->Clone());
  answer->ObjList.Reset(std::make_unique<TQueryResultsList>());
  answer->StatusCode = kQueryTimedOut;
  answer->StatusDescription = TimedOutText(limits_.TimeLimit);
  Deliver(*job, std::move(answer));
}

void TQueryService::Deliver(TJob& job, std::unique_ptr<TQueryResultsFromDB> answer) {
  if (job.Answered.exchange(true)) return;
  TClientConnection* client = server_.FindClient(job.Client);
  if (client == nullptr) return;
  server_.Hold(*client, {});
  const TQueryDB& query = *job.Query;
  std::string line = ClientPrefix(*client) + "query " + std::to_string(query.QueryID) + " of " +
                     ClientText(query.LocalClassName) + ": ";
  line += answer->StatusCode == kQueryOk ? std::to_string(answer->ObjList.As()->Count()) + " rows"
                                         : "status " + std::to_string(answer->StatusCode) + ", " +
                                               ClientText(answer->StatusDescription);
  server_.LogAbout(*client, line);
  if (limits_.AnswerDelay.count() > 0) {
    held_.push_back({client->Number(), std::chrono::steady_clock::now() + limits_.AnswerDelay,
                     std::move(answer)});
    return;
  }
  server_.Send(*client, kMsgQueryResultsToClient, *answer);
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
  sqlite3_db_config(db_, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
  sqlite3_limit(db_, SQLITE_LIMIT_ATTACHED, 0);
  // Trading writes the file meanwhile (its write-ahead log lets a read go on); a lock held for a
  // moment, as when the log is checkpointed, is waited for on the statements' thread.
  sqlite3_busy_timeout(db_, 1000);
  sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, kMaxSqlValueLength);
  sqlite3_limit(db_, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, kMaxLikePatternLength);
  sqlite3_hard_heap_limit64(kMaxSqlHeap);
  try {
    RegisterSqlDialect(db_);
    RegisterCheckedPrintf(db_, runLimit_);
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
  sqlite3_set_authorizer(db_, &Authorize, &deniedFunction_);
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

TQueryService::~TQueryService() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    runLimit_.Interrupt();
    if (running_ && db_ != nullptr) sqlite3_interrupt(db_);
  }
  jobsChanged_.notify_one();
  if (worker_.joinable()) worker_.join();
  sqlite3_close(db_);
}

std::unique_ptr<TQueryResultsFromDB> TQueryService::Answer(const TQueryDB& query) {
  return Answer(query, std::chrono::steady_clock::now() + limits_.TimeLimit);
}

std::unique_ptr<TQueryResultsFromDB> TQueryService::Answer(
    const TQueryDB& query, std::chrono::steady_clock::time_point deadline) {
  auto answer = std::make_unique<TQueryResultsFromDB>();
  answer->OriginatingQueryRequest.Reset(query.Clone());
  try {
    Run(query, deadline, *answer);
  } catch (const EQueryFailure& e) {
    answer->StatusCode = e.Status;
    answer->StatusDescription = e.Message();
    answer->ObjList.Reset(std::make_unique<TQueryResultsList>());
  }
  return answer;
}

void TQueryService::Run(const TQueryDB& query, std::chrono::steady_clock::time_point deadline,
                        TQueryResultsFromDB& answer) {
  if (db_ == nullptr) {
    throw EQueryFailure(kQueryNoDatabase,
                        "the data folder has no " + std::string(kQueryDatabaseFile));
  }
  const TSerializableClass& cls = RowClass(query);
  const std::string& sql = query.QuerySQL;
  sqlite3_stmt* raw = nullptr;
  const char* tail = nullptr;
  deniedFunction_.clear();
  const int prepared =
      sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &raw, &tail);
  const TStatement statement(raw);
  sqlite3_stmt* stmt = statement.Get();
  if (prepared != SQLITE_OK && !deniedFunction_.empty()) {
    throw EQueryFailure(kQueryRefused, "the function " + ClientText(deniedFunction_) +
                                           " reaches beyond the query's data");
  }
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
  runLimit_.Start(deadline);
  const TProgressGuard guard(db_, runLimit_);
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      if (runLimit_.Passed() || rc == SQLITE_INTERRUPT) {
        throw EQueryFailure(kQueryTimedOut, TimedOutText(limits_.TimeLimit));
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
