// Pictures come from records (a user's show format, an indicative format string): any bytes as a
// picture, with a value from the first eight bytes, must format without fault; any bytes as a
// number text must read or be refused.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "framework/text/FormatFloat.h"
#include "framework/text/NumberText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  double value = 0;
  if (size >= sizeof value) {
    std::memcpy(&value, data, sizeof value);
    data += sizeof value;
    size -= sizeof value;
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  FormatFloat(text, value);
  FormatFloat(text, -123456.789);
  (void)TryStrToFloat(text);
  return 0;
}
