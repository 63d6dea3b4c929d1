#pragma once

// The trading service's side of the query database: every version of an order as its row of
// [historicalorder], and every version of a deal, of a deal's CDS confirmation and of a
// confirmation override as a row of [a_matcheddealrecord], [a_CDSConfirmation] and
// [a_ConfirmationOverRide], the tables the front end's history windows query.
//
// The data folder is the server's input and stays as it was: THistoryWorkingCopy copies its
// History.sqlite into a private folder for the run (or, for a folder that holds the SQL text
// History.sql instead, makes the file there from it), the query service reads the copy and
// TTradingHistory writes it, so queries see the trades of the run and the next run starts from
// the folder's file again. The copy goes with its folder when the object is destroyed.
//
// Rows: each column whose name is a member of the record, in any letter case, takes that member
// (numbers and flags as integers, texts as texts, dates as ISO text "yyyy-mm-dd hh:nn:ss.zzz",
// the zero date as NULL; a date outside years 1 to 9999, NaN and the infinities as the text of
// the day number it was sent as, "1e+10", "nan"); other columns stay NULL. A table the file lacks
// is created with every member as a column, dates as `TEXT COLLATE DATETEXT` (SqlDialect.h).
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
  // A copy of dataFolder/History.sqlite in a new temporary folder; without that file, a new one
  // made there by running dataFolder/History.sql (statements separated by semicolons, the
  // server's SQL dialect registered); nullptr when the data folder has neither. Raises Exception
  // when the copy cannot be made or a statement fails (the text names the file).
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
  static constexpr const char* kCDSTable = "a_CDSConfirmation";
  static constexpr const char* kOverrideTable = "a_ConfirmationOverRide";

  // Opens the database file read-write (it must exist) and creates the four tables when missing.
  explicit TTradingHistory(const std::filesystem::path& file);
  ~TTradingHistory();
  TTradingHistory(const TTradingHistory&) = delete;
  TTradingHistory& operator=(const TTradingHistory&) = delete;

  // The order's row, in place of any row with its OrderId.
  void PutOrder(const TOrder& order);
  // One more row: the deal as it stands now.
  void AppendDeal(const TMatchedDealRecord& deal);
  // One more row of the table of the record's class when it is a deal, a CDS confirmation or a
  // confirmation override; false, nothing written, for any other record.
  bool AppendVersion(const TSerializable& record);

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
