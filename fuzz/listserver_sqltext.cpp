// Texts that reach the list server's SQL dialect from a query or a database file: date texts
// (the date collation and convert()), the tail after a statement and a printf() format, whose
// widths and precisions are read without reading past it and never count below 0. Whatever the
// bytes, the
// readers answer without reading past the text, the collation is a consistent order, and a date
// read back from its month/day/year form is the same day.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "tools/listserver/services/QueryService.h"
#include "tools/listserver/services/SqlDialect.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

int Sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  IsEmptySqlTail(text);
  Check(LargestPrintfField(text, [size](int n) {
          return n % 2 == 0 ? INT64_MIN : static_cast<int64_t>(size) * n;
        }) >= 0);
  if (const std::optional<TDateTimeParts> parts = ParseDateText(text)) {
    const std::optional<TDateTimeParts> again = ParseDateText(FormatUsDate(*parts));
    Check(again && again->Year == parts->Year && again->Month == parts->Month &&
          again->Day == parts->Day);
  }
  // The two halves, compared both ways and each with itself.
  const std::string_view a = text.substr(0, size / 2);
  const std::string_view b = text.substr(size / 2);
  Check(CompareDateText(a, a) == 0);
  Check(Sign(CompareDateText(a, b)) == -Sign(CompareDateText(b, a)));
  return 0;
}
