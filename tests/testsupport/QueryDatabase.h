#pragma once

// Writing the list server's query database from a test: History.sqlite in the data folder, made
// by running sql (statements separated by semicolons) on a new file, with the server's SQL
// dialect registered so that date columns can be declared `TEXT COLLATE DATETEXT` (see
// tools/listserver/services/SqlDialect.h and tools/listserver/README.md).
//
//   WriteQueryDatabase(folder,
//       "create table historicalorder (OrderId integer, SubmitTime text collate DATETEXT);"
//       "insert into historicalorder values (1, '2026-12-07 14:30:00');");
//
// A file that is there already is replaced. Raises Exception with SQLite's message when a
// statement fails.

#include <string>

void WriteQueryDatabase(const std::string& folder, const std::string& sql);
