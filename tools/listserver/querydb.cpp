// querydb: makes a list server's query database from a file of SQL text, with the server's SQL
// dialect (DATETEXT columns, convert()), for data folders that keep their history as text:
//   querydb <sql file> <database file>
// The database file is replaced. Exits with 0, 1 when the text cannot be read or a statement
// fails (the reason on standard error), or 2 for a wrong command line.
#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

#include "tools/listserver/services/QueryDatabaseFile.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: querydb <sql file> <database file>\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  std::ostringstream sql;
  if (!in.is_open() || !(sql << in.rdbuf()) || in.bad()) {
    std::fprintf(stderr, "querydb: %s cannot be read\n", argv[1]);
    return 1;
  }
  try {
    WriteQueryDatabaseFile(argv[2], sql.str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "querydb: %s\n", e.what());
    return 1;
  }
  return 0;
}
