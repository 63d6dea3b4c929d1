// Text of a data folder's list file -> the list server's list reader. Whatever the text, the
// reader either yields records or raises the project's exceptions; and records it yields,
// written back as a list file, read back equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include "framework/protocol/DListDefs.h"
#include "framework/protocol/Registration.h"
#include "tools/listserver/data/ListFileFormat.h"
#include "tools/listserver/data/ListStore.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void ReadAs(std::string_view text, const TSerializableClass& cls) {
  std::vector<std::unique_ptr<TSerializable>> records;
  try {
    records = ParseListText(text, cls);
  } catch (const Exception&) {
    return;
  }
  std::vector<const TSerializable*> borrowed;
  for (const auto& record : records) borrowed.push_back(record.get());
  std::string written;
  try {
    written = ListFileText(cls, borrowed);
  } catch (const EConvertError&) {
    // A date the reader took but the writer cannot spell (outside years 1 to 9999) ends here.
    return;
  }
  const std::vector<std::unique_ptr<TSerializable>> again = ParseListText(written, cls);
  Check(again.size() == records.size());
  for (size_t i = 0; i < records.size(); ++i) Check(again[i]->IsEqual(*records[i]));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RegisterFrameworkClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // A record of strings, one with a nested typed list, and one with a byte stream.
  ReadAs(text, TDLSUserInfo::StaticClass());
  ReadAs(text, TClassMetaData::StaticClass());
  ReadAs(text, TDListElemWrapper::StaticClass());
  return 0;
}
