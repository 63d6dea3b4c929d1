#pragma once

// Making a query database (History.sqlite) from SQL text: a new file at path (one there already is
// replaced), the server's SQL dialect registered on the connection so that date columns can be
// declared `TEXT COLLATE DATETEXT` (SqlDialect.h), then sql run as it stands (statements separated
// by semicolons). Raises Exception with the path and SQLite's message when the file cannot be made
// or a statement fails. Any thread; the file is closed before it returns.

#include <filesystem>
#include <string>

void WriteQueryDatabaseFile(const std::filesystem::path& path, const std::string& sql);
