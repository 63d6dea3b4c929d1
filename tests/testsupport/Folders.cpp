/*
 * Hands tests the folder paths that the build passes in as macros.
 */
#include "tests/testsupport/Folders.h"

std::string SourceFolder() { return VANTRIC_SOURCE_DIR; }
std::string BuildFolder() { return VANTRIC_BINARY_DIR; }
