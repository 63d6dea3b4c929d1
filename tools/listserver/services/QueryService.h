#pragma once

// TQueryService: answers a client's query (message 27, TQueryDB) with message 26, a
// TQueryResultsFromDB on the client's own connection, from the SQLite database History.sqlite of
// the data folder. The database is opened read-only and only a single read-only SELECT runs:
//
// - The statement must compile (SQLite's own dialect, with SqlDialect.h's convert() and
//   DATETEXT), with an authorizer that lets through reading and functions only (no ATTACH, no
//   PRAGMA, no transaction, no temporary object; no function that reaches beyond the query's
//   data: fts3_tokenizer, load_extension, readfile, writefile, edit), be read-only
//   (sqlite3_stmt_readonly), return
//   columns, not be an EXPLAIN, and be followed by nothing but blanks, semicolons and comments.
//   Anything else is refused unrun.
// - Rows become records of the class named by LocalClassID (LocalClassName, when given, must be
//   that class's name): each column whose name is a member of the class, in any letter case,
//   fills that member; other columns are left out. NULL leaves the member empty. Numbers and
//   texts convert as the records' XML form reads them; a BIT or Boolean is true for a non-zero
//   number or a text holding "T"; a TDateTime takes a date text (SqlDialect.h's forms) or a
//   number of days since 1899-12-30.
// - At most MaxRows rows and MaxAnswerBytes bytes of rows in compact form; a statement that runs
//   longer than TimeLimit is stopped and answered with kQueryTimedOut.
//
// Statements run one at a time on the service's own thread, so the server's thread serves the
// other clients meanwhile; the asking client's later messages wait for its answer. A statement
// not answered within TimeLimit of its arrival is answered kQueryTimedOut then, whatever it is
// doing: the engine is told to stop it (between its steps, and through sqlite3_interrupt), and a
// function that does not look (a long printf) only delays the statements after it, each of which
// is answered within its own limit all the same.
//
// The answer echoes the request (OriginatingQueryRequest, QueryID included), carries the rows in
// the order the statement gave them, unwrapped (IsWrappedList False), and StatusCode 0; a query
// that does not run carries no rows, a StatusCode below and the reason in StatusDescription.
//
// Server thread only (the statements' thread is the service's own); the service borrows the
// server for its whole life.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "framework/protocol/DListDefs.h"
#include "tools/listserver/network/ListServer.h"

struct sqlite3;

inline constexpr std::string_view kQueryDatabaseFile = "History.sqlite";
// The query database as SQL text, which a data folder may hold in place of the file; the program
// makes its working copy from it (TradingHistory.h).
inline constexpr std::string_view kQueryDatabaseScript = "History.sql";

// StatusCode of an answer.
inline constexpr uint32_t kQueryOk = 0;
// The statement is not a single read-only SELECT, or does not compile.
inline constexpr uint32_t kQueryRefused = 1;
// The statement failed while it ran, or a value does not fit its member.
inline constexpr uint32_t kQueryFailed = 2;
// More rows or bytes than an answer carries.
inline constexpr uint32_t kQueryTooLarge = 3;
// The statement ran longer than the time limit.
inline constexpr uint32_t kQueryTimedOut = 4;
// The data folder has no query database.
inline constexpr uint32_t kQueryNoDatabase = 5;
// LocalClassID names no registered record class, or LocalClassName another class.
inline constexpr uint32_t kQueryUnknownClass = 6;

struct TQueryLimits {
  // A list's count travels in 16 bits.
  size_t MaxRows = kMaxListCount;
  // Well inside a frame (64 MiB), however the answer is compressed.
  size_t MaxAnswerBytes = 32u << 20;
  std::chrono::milliseconds TimeLimit{5000};
  // Every answer is held this long after the query is answered, then sent to the client if it is
  // still there (answers keep their order).
  std::chrono::milliseconds AnswerDelay{0};
};

// The limit of the statement running: its deadline, and a stop asked for from another thread.
class TRunLimit {
 public:
  using TClock = std::chrono::steady_clock;
  // A statement starts: its deadline, nothing asked for yet.
  void Start(TClock::time_point deadline) {
    deadline_.store(deadline.time_since_epoch().count());
    interrupted_.store(false);
  }
  void Interrupt() { interrupted_.store(true); }
  bool Passed() const {
    return interrupted_.load() || TClock::now().time_since_epoch().count() >= deadline_.load();
  }

 private:
  std::atomic<TClock::rep> deadline_{std::numeric_limits<TClock::rep>::max()};
  std::atomic<bool> interrupted_{false};
};

class TQueryService {
 public:
  // Opens folder/History.sqlite read-only when the file is there (queries are answered with
  // kQueryNoDatabase otherwise) and installs the handler of message 27. Raises EDataFolderError
  // when the file is there but is no database SQLite can read.
  TQueryService(TListServer& server, const std::filesystem::path& folder, TQueryLimits limits = {});
  ~TQueryService();
  TQueryService(const TQueryService&) = delete;
  TQueryService& operator=(const TQueryService&) = delete;

  // The answer to query, whatever it asks, on the calling thread; not while the server runs.
  std::unique_ptr<TQueryResultsFromDB> Answer(const TQueryDB& query);
  // Opens the file again as it now stands (another connection has changed its schema); before
  // the server runs.
  void Reopen();

 private:
  // One client's statement on its way through the statements' thread.
  struct TJob {
    int Client = 0;
    std::unique_ptr<TQueryDB> Query;
    std::chrono::steady_clock::time_point Deadline;
    // Set by the server's thread once the client has its answer: a job not started yet is
    // skipped, a late answer dropped.
    std::atomic<bool> Answered{false};
  };

  void Open();
  std::unique_ptr<TQueryResultsFromDB> Answer(const TQueryDB& query,
                                              std::chrono::steady_clock::time_point deadline);
  void Run(const TQueryDB& query, std::chrono::steady_clock::time_point deadline,
           TQueryResultsFromDB& answer);
  // The statements' thread: runs the jobs in turn and posts each answer to the server's thread.
  void RunJobs();
  // On the server's thread: the client's answer, unless it has one already.
  void Deliver(TJob& job, std::unique_ptr<TQueryResultsFromDB> answer);
  // On the server's thread at a job's deadline: answers kQueryTimedOut and stops the statement.
  void TimeOut(const std::shared_ptr<TJob>& job);
  // Sends the held answers whose time has come.
  void SendHeld();

  struct THeldAnswer {
    int Client;
    std::chrono::steady_clock::time_point Due;
    std::unique_ptr<TQueryResultsFromDB> Answer;
  };

  TListServer& server_;
  TQueryLimits limits_;
  std::filesystem::path path_;
  sqlite3* db_ = nullptr;
  // The database was named in the log once already.
  bool announced_ = false;
  std::deque<THeldAnswer> held_;
  // The function the authorizer last denied (the statements' thread).
  std::string deniedFunction_;
  TRunLimit runLimit_;
  // Guards the jobs waiting and the job running, and stopping_.
  std::mutex mutex_;
  std::condition_variable jobsChanged_;
  std::deque<std::shared_ptr<TJob>> jobs_;
  std::shared_ptr<TJob> running_;
  bool stopping_ = false;
  std::thread worker_;
};

// The largest width or precision (as a size, whatever its sign) that a printf() format asks for;
// a '*' takes the value of the argument it names (argument(n), n counting the format as 0).
int64_t LargestPrintfField(std::string_view format, const std::function<int64_t(int)>& argument);

// True when text holds nothing but blanks, semicolons and SQL comments ("-- ..." to the line's
// end, "/* ... */"). An unterminated block comment counts as nothing; SQLite reads it so too.
bool IsEmptySqlTail(std::string_view text);
