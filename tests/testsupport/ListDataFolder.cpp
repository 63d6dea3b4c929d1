#include "tests/testsupport/ListDataFolder.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "framework/errors/Exceptions.h"
#include "tools/listserver/data/ListFileFormat.h"

void WriteListFile(const std::string& folder, const TSerializableClass& cls,
                   const std::vector<const TSerializable*>& records) {
  const std::string path = folder + "/" + ListFileName(cls);
  const std::string text = ListFileText(cls, records);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush()) {
    throw Exception("cannot write " + path + ": " + std::strerror(errno));
  }
}
