#pragma once

// The trading service's side of the query database: every version of an order as its row of
// [historicalorder] and every version of a deal as a row of [a_matcheddealrecord], the tables the
// front end's history windows query.
//
// The data folder is the server's input and stays as it was: THistoryWorkingCopy copies its
// History.sqlite into a private folder for the run, the query service reads the copy and
// TTradingHistory writes it, so queries see the trades of the run and the next run starts from
// the folder's file again. The copy goes with its folder when the object is destroyed.
//
// Rows: each column whose name is a member of the record, in any letter case, takes that member
// (numbers and flags as integers, texts as texts, dates as ISO text "yyyy-mm-dd hh:nn:ss.zzz",
// the zero date as NULL); other columns stay NULL. A table the file lacks is created with every
// member as a column, dates as `TEXT COLLATE DATETEXT` (SqlDialect.h).
//
// Server thread only. Failures raise Exception with SQLite's message.

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "broker/BrokerRecordsTrading.h"

struct sqlite3;

class THistoryWorkingCopy {
 public:
  // A copy of dataFolder/History.sqlite in a new temporary folder, or nullptr when the data
  // folder has no such file. Raises Exception when the copy cannot be made.
  static std::unique_ptr<THistoryWorkingCopy> Make(const std::filesystem::path& dataFolder);
  ~THistoryWorkingCopy();
  THistoryWorkingCopy(const THistoryWorkingCopy&) = delete;
  THistoryWorkingCopy& operator=(const THistoryWorkingCopy&) = delete;

  // The folder holding the copy, under the name History.sqlite.
  const std::filesystem::path& Folder() const { return folder_; }
  std::filesystem::path File() const;

 private:
  explicit THistoryWorkingCopy(std::filesystem::path folder) : folder_(std::move(folder)) {}
  std::filesystem::path folder_;
};

class TTradingHistory {
 public:
  static constexpr const char* kOrderTable = "historicalorder";
  static constexpr const char* kDealTable = "a_matcheddealrecord";

  // Opens the database file read-write (it must exist) and creates the two tables when missing.
  explicit TTradingHistory(const std::filesystem::path& file);
  ~TTradingHistory();
  TTradingHistory(const TTradingHistory&) = delete;
  TTradingHistory& operator=(const TTradingHistory&) = delete;

  // The order's row, in place of any row with its OrderId.
  void PutOrder(const TOrder& order);
  // One more row: the deal as it stands now.
  void AppendDeal(const TMatchedDealRecord& deal);

 private:
  void Execute(const std::string& sql);
  void CreateTable(const std::string& table, const TSerializable& sample);
  std::vector<std::string> Columns(const std::string& table);
  // The insert of a record of members into table: the stored members that the table has a
  // column for, and the statement's text (empty when there are none).
  struct TInsert {
    const TMemberTable* Members;
    std::vector<const TMemberRow*> Rows;
    std::string Sql;
  };
  const TInsert& InsertFor(const std::string& table, const TMemberTable& members);
  void Insert(const std::string& table, const TSerializable& record);

  sqlite3* db_ = nullptr;
  // Worked out at a table's first insert.
  std::map<std::string, TInsert> inserts_;
};
