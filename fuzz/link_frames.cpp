// The link protocol's frame reader over any bytes, fed in pieces as a socket delivers them: each
// frame read must write back to bytes that read as the same frame, and a refused stream raises
// only the protocol's error. The clipboard's link data is read from the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/LinkConversation.h"
#include "platform/LinkFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  // The first byte sets the piece size; a lowered limit makes long frames reachable.
  const size_t piece = 1 + data[0] % 17;
  TLinkFrameReader reader(4096);
  try {
    for (size_t pos = 0; pos < bytes.size(); pos += piece) {
      reader.Append(std::string_view(bytes).substr(pos, piece));
      while (auto frame = reader.Next()) {
        TLinkFrameReader again;
        again.Append(EncodeLinkFrame(*frame));
        const auto read = again.Next();
        if (!read || !(*read == *frame) || again.Pending() != 0) std::abort();
      }
    }
  } catch (const ELinkError&) {
  }
  if (const auto link = DecodeLinkData(bytes)) {
    if (link->Service.empty() || DecodeLinkData(EncodeLinkData(*link)) != link) std::abort();
  }
  return 0;
}
