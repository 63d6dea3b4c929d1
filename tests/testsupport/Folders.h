#pragma once

// Where a test finds the project's files: the source folder (demo data, corpora) and the build
// folder (pictures of windows go under it), as the build configured them.

#include <string>

std::string SourceFolder();
std::string BuildFolder();
