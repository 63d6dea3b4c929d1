// Filter texts come from whoever types them: any bytes as a filter over a fixed data set, under
// each set of options, compiled and evaluated on every record, must end in a verdict or one of the
// filter's errors, never a crash, a hang or a read past the text; and a second walk over the same
// compiled filter must give every record the same verdict (compiling is the only state).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "backoffice/datasets/dsDBFilter.h"
#include "tests/backoffice/FilterFields.h"

namespace {

TDataSet* dataSet = nullptr;

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "filter_expression: %s\n", what);
  std::abort();
}

void Fill(TDataSet& ds) {
  AddFilterFields(ds);
  const std::vector<std::vector<TFieldValue>> rows = {
      {std::string("ABC"), 100.0, int64_t{1}, int64_t{2}, int64_t{3}, int64_t{3000000000}, false,
       45444.0},
      {std::string("AB"), 0.5, int64_t{1}, int64_t{1}, int64_t{3}, int64_t{1}, true, 0.0},
      {std::string(""), 200000.0, int64_t{2}, int64_t{2}, int64_t{0}, int64_t{2}, false, 44927.0},
      {std::string("A*?"), 10.5, {}, {}, int64_t{3}, int64_t{4}, {}, {}},
  };
  for (const auto& row : rows) {
    ds.Append();
    for (size_t k = 0; k < row.size(); ++k) ds.Fields(static_cast<int>(k)).SetValue(row[k]);
    ds.Post();
  }
}

// Each record's verdict: 0 fails, 1 passes, 2 raised.
std::vector<int> Walk(TdsDBFilter& filter) {
  std::vector<int> verdicts;
  for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
    try {
      verdicts.push_back(filter.Evaluate() ? 1 : 0);
    } catch (const std::exception&) {
      verdicts.push_back(2);
    }
  }
  return verdicts;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static TDataSet fixed;
  Fill(fixed);
  dataSet = &fixed;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (dataSet == nullptr) LLVMFuzzerInitialize(nullptr, nullptr);
  // The text exactly as given, so no terminator is read past its end.
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const uint8_t options : {0, 1, 2, 3}) {
    TdsDBFilter filter(*dataSet);
    filter.SetText(text);
    filter.SetOptions(options);
    const std::vector<int> first = Walk(filter);
    const bool compiled = !filter.IsEmpty();
    const std::vector<int> second = Walk(filter);
    Require(first.size() == 4 && second.size() == 4, "a record was skipped");
    // Once something compiled, the records' verdicts stay; a first record that raised may have
    // been the compile error itself.
    if (compiled) {
      for (size_t k = 1; k < first.size(); ++k) Require(first[k] == second[k], "verdict changed");
    }
    if (text.empty()) {
      for (int v : second) Require(v == 1, "the empty text refused a record");
    }
  }
  return 0;
}
