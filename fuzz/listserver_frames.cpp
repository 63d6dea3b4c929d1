// Bytes from a client -> the list server's frame reader -> frame decode, envelopes expanded.
// Whatever the bytes, the reader and decoder either yield objects or raise the project's
// exceptions; and how the bytes are split across receives never changes what comes out.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "framework/protocol/Registration.h"
#include "tools/listserver/network/ServerFrames.h"

namespace {

// Lowered so that inputs of fuzzing size reach the limits.
constexpr uint32_t kFuzzMaxFrameLength = 1 << 16;
constexpr size_t kFuzzMaxExpandedSize = 1 << 20;

// What the server would do with the bytes fed in pieces of at most step bytes: one entry per
// frame ("msg id, class id" or the decode error), then the reader's error if it raised.
std::vector<std::string> Serve(const uint8_t* data, size_t size, size_t step) {
  TFrameLimits limits;
  limits.MaxFrameLength = kFuzzMaxFrameLength;
  limits.MaxExpandedSize = kFuzzMaxExpandedSize;
  TServerFrameReader reader(limits.MaxFrameLength);
  std::vector<std::string> outcome;
  try {
    for (size_t at = 0; at < size; at += step) {
      reader.Append(data + at, std::min(step, size - at));
      TRawFrame frame;
      while (reader.Next(frame)) {
        try {
          TReceivedMessage message = DecodeFrame(std::move(frame), limits);
          outcome.push_back(std::to_string(message.MsgId) + "," +
                            std::to_string(message.Object->ClassId()));
        } catch (const Exception& e) {
          // The server closes the client here.
          outcome.push_back(std::string("decode: ") + e.what());
          return outcome;
        }
      }
    }
  } catch (const EFrameError& e) {
    outcome.push_back(std::string("frame: ") + e.what());
  }
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  RegisterFrameworkClasses();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> whole = Serve(data, size, size ? size : 1);
  const size_t step = size > 0 ? data[0] % 7 + 1 : 1;
  if (Serve(data, size, step) != whole) std::abort();
  return 0;
}
