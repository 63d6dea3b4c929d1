#pragma once

// The logic of a deal's audit history: the queries over the list server's historical tables,
// and the entries made of their answers. The deal blotter's "History" button runs the three
// queries one after the other (the deal's versions, its CDS confirmation's, its overrides') and
// hands each answer to TDealAuditHistory; once the third has arrived, Text() is the report.
//
// An entry is several lines, the first beginning with the time stamp "yyyy-mm-dd hh:nn:ss" of the
// version and the name of the user who stored it:
//   a deal's first version       "<stamp> <user> Created"
//   two consecutive versions     "<stamp> <user> Changed:" and one line per member whose text
//                                differs ("   Rate from "2" to "3""), members named with
//                                "Confirm" (any case) and the system members left out
//   an override row              "Set override for <FieldName> to "<Value>"", or "Removed
//                                override for <FieldName>" for a deleted row
// Member names and values are made readable through the foreign key information list
// (FormatHistoryChange). Text() orders the entries by their time stamps, stably, so entries of
// one second keep the order the answers gave them.
//
// The history borrows the client and the inspector, which must outlive it. GUI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TBrokerAppClientBase;
class TConfirmationOverRide;
class TForeignKeyInformation;
class TObjectInspector;
class TQueryDB;
class TQueryResultsFromDB;
class TSerializable;

// The query for the versions of one deal in one historical table, oldest first:
//   "select * from <table> where dealrecordid = <id> order by system_datetime"
// with the table, the originating session and the rows' record class filled in.
std::unique_ptr<TQueryDB> DealAuditQuery(uint32_t dealRecordId, uint32_t sessionId);
std::unique_ptr<TQueryDB> CDSAuditQuery(uint32_t dealRecordId, uint32_t sessionId);
std::unique_ptr<TQueryDB> OverrideAuditQuery(uint32_t dealRecordId, uint32_t sessionId);

// The first element of the foreign key information list, in list order, whose Key equals label
// in any letter case; nullptr when none does.
const TForeignKeyInformation* ForeignKeyDescription(TBrokerAppClientBase& client,
                                                    std::string_view label);

// Makes a changed member readable, in place:
//   label  the foreign key entry's Description, found by the member name, or with the first
//          "Buyer" or "Seller" of it written "[bs]" (the description's "[bs]" then reads as that
//          side); without an entry the name split before its capitals ("Deal Time")
//   values with an entry naming a list, each key read as a decimal number becomes the member
//          ForeignVal of that list's element (through Format when it has one); a value that is
//          no key stays as it is. With an entry giving only a Format, numbers are formatted by it.
//          Without an entry, members named with "Date" or "Time" show numbers as dates
//          ("dd-mmm-yy", "dd-mmm-yy hh:nn:ss"), 0 as empty text.
void FormatHistoryChange(TObjectInspector& inspector, std::string& label, std::string& oldText,
                         std::string& newText);

// The report of a deal that no table holds a version of.
inline constexpr const char* kNoHistory = "No history of this deal";
// The most characters of a server's reason that a report carries; the rest is cut.
inline constexpr size_t kMaxAuditReasonLength = 500;

// "The <what> could not be read: " and the answer's StatusDescription, or "the server answered
// status <n>" when it gives none; what is "deal's history", "CDS confirmation's history", ...
std::string AuditFailure(std::string_view what, const TQueryResultsFromDB& answer);

class TDealAuditHistory {
 public:
  explicit TDealAuditHistory(TObjectInspector& inspector);
  TDealAuditHistory(const TDealAuditHistory&) = delete;
  TDealAuditHistory& operator=(const TDealAuditHistory&) = delete;

  void Clear() {
    entries_.clear();
    failures_.clear();
  }

  // One entry for the step from older to newer, two records of one class: "Created" when older
  // is nullptr, else "Changed:" with the members whose texts differ, in declaration order.
  // Nothing when both are nullptr.
  void DiffAuditRows(const TSerializable* older, const TSerializable* newer);
  // The entry of one row of the override table.
  void AddOverrideEntry(const TConfirmationOverRide& row);

  // The answers of the three queries. The deal's first version gives the "Created" entry; the
  // CDS confirmation's first version none. An answer whose StatusCode is not 0 adds no entry but
  // a failure: what could not be read and the server's reason (see AuditFailure).
  void AddDealAnswer(const TQueryResultsFromDB& answer);
  void AddCDSAnswer(const TQueryResultsFromDB& answer);
  void AddOverrideAnswer(const TQueryResultsFromDB& answer);

  // The entries as they were added.
  const std::vector<std::string>& Entries() const { return entries_; }
  // The failed answers' texts, in the order they came.
  const std::vector<std::string>& Failures() const { return failures_; }
  // The report: the entries sorted stably by their 19-character time stamps, then the failures,
  // each followed by CR LF; kNoHistory when there is neither.
  std::string Text() const;

 private:
  // "<stamp>" and " <user name>" when userId names a known user.
  std::string Stamp(double dateTime, uint32_t userId) const;
  void AddConsecutive(const TQueryResultsFromDB& answer, bool created, std::string_view what);
  // Keeps the failure of an answer whose StatusCode is not 0; answers whether it failed.
  bool Failed(const TQueryResultsFromDB& answer, std::string_view what);

  TObjectInspector& inspector_;
  std::vector<std::string> entries_;
  std::vector<std::string> failures_;
};
