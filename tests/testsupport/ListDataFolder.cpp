/*
 * Writes list files for tests: the record class gives the file name, the list format code gives
 * the text. WriteLogons builds user records from plain logons and goes through the same writer.
 */
#include "tests/testsupport/ListDataFolder.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "framework/errors/Exceptions.h"
#include "framework/protocol/DListDefs.h"
#include "framework/protocol/PasswordDigest.h"
#include "tools/listserver/data/ListFileFormat.h"

void WriteListFile(const std::string& folder, const TSerializableClass& cls,
                   const std::vector<const TSerializable*>& records) {
  const std::string path = folder + "/" + ListFileName(cls);
  const std::string text = ListFileText(cls, records);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  // The flush belongs to the check: buffered text may fail only when it leaves the stream, and the
  // destructor would not report that.
  if (!out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush()) {
    throw Exception("cannot write " + path + ": " + std::strerror(errno));
  }
}

void WriteLogons(const std::string& folder, const std::vector<TLogon>& logons) {
  std::vector<std::unique_ptr<TDLSUserInfo>> users;
  for (const TLogon& logon : logons) {
    users.push_back(std::make_unique<TDLSUserInfo>());
    users.back()->DLSUserId = logon.id;
    users.back()->UserName = logon.name;
    users.back()->Password = PasswordDigest(logon.password);
  }
  // Picks the overload for owned records, which passes on plain pointers; users keeps the records
  // alive until the file is written.
  WriteListFile(folder, users);
}
