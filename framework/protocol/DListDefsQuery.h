#pragma once

// Ad-hoc SQL queries through the list server: the request TQueryDB (message 27 to the server, 25
// to a database client) and the answer TQueryResultsFromDB (28 from a database client, 26 to the
// requester), whose rows travel in a TQueryResultsList. The answer echoes the request as
// OriginatingQueryRequest, so its QueryID tells the requester which of its queries it answers.

#include "framework/records/Record.h"

// Member tables are laid out by hand.
// clang-format off

// QueryID: a fresh number per query of the client (0 in the original client, which matched
// nothing). TableName is bracketed as in the statement ("[historicalorder]");
// LocalClassID and LocalClassName name the record class of the rows.
#define TQueryDB_MEMBERS(M)                                                                        \
  M(ULONG, QueryID) M(STRING, QuerySQL) M(BIT, IsArchived) M(ULONG, OriginatingSessionID)          \
  M(STRING, TableName) M(ULONG, LocalClassID) M(STRING, LocalClassName) VANTRIC_SYSTEM_MEMBERS(M)
class TQueryDB : public TRecord {
  VANTRIC_RECORD(TQueryDB, 12045, TQueryDB_MEMBERS)
};

// The rows, each in its own registered class.
class TQueryResultsList : public TSerializableList {
 public:
  VANTRIC_TYPED_LIST(TQueryResultsList, 12047, TSerializable)
};

// The StatusCode of the answer the client makes up for a query no answer will reach: none came
// within its time-out, the connection it went on was lost, or it could not be sent. No server
// status uses it.
inline constexpr uint32_t kQueryUnansweredStatus = 0xFFFFFFFF;

// StatusCode 0 means the query ran; only then are the rows read. With IsWrappedList every row is
// a TDListElemWrapper holding the real row record.
#define TQueryResultsFromDB_MEMBERS(M)                                                             \
  M(ULONG, StatusCode) M(STRING, StatusDescription) M(Nested<TQueryDB>, OriginatingQueryRequest)   \
  M(Nested<TQueryResultsList>, ObjList) M(BIT, IsWrappedList) VANTRIC_SYSTEM_MEMBERS(M)
class TQueryResultsFromDB : public TRecord {
  VANTRIC_RECORD(TQueryResultsFromDB, 12046, TQueryResultsFromDB_MEMBERS)
};

// clang-format on
