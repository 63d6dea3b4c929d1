/*
 * Puts the database under the list server's own file name constant and leaves the writing to
 * WriteQueryDatabaseFile.
 */
#include "tests/testsupport/QueryDatabase.h"

#include <filesystem>

#include "tools/listserver/services/QueryDatabaseFile.h"
#include "tools/listserver/services/QueryService.h"

void WriteQueryDatabase(const std::string& folder, const std::string& sql) {
  WriteQueryDatabaseFile(std::filesystem::path(folder) / kQueryDatabaseFile, sql);
}
