// Received bytes -> the client's frame reader -> decode -> envelope expansion and decode of its
// contents, as the reader thread does with what a server sends. A frame reader error ends the
// input, as it ends the connection.
#include <cstddef>
#include <cstdint>

#include "framework/protocol/Registration.h"
#include "framework/transport/Frame.h"
#include "framework/transport/TCPSerializableSocket.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RegisterFrameworkClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A small maximum keeps the fuzzer's inputs meaningful; the logic is the same at 64 MiB.
  TFrameReader reader(
      [](uint16_t msgId, std::vector<uint8_t>& body) {
        TMemoryStream stream(std::move(body));
        stream.Seek(2);
        try {
          QMTCPSerializableMessage message;
          message.MsgId = msgId;
          message.Obj = DeSerializeFromStream(stream);
          ExpandCarried(message);
          if (message.Obj) {
            TMemoryStream again;
            message.Obj->SerializeToStream(again);
          }
        } catch (const Exception&) {
        }
      },
      1 << 20);
  try {
    // Feed in two pieces, so a split inside a frame is exercised too.
    const size_t half = size / 2;
    reader.Feed(data, half);
    reader.Feed(data + half, size - half);
  } catch (const EFrameError&) {
  }
  return 0;
}
