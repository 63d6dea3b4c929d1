#pragma once

// The frame that carries one message on the connection, in both directions:
//   u32 Length (little-endian; the bytes that follow it), u16 MsgId, the object's compact form.
// The envelope of a compressed message travels under MsgId 12044.
//
// TFrameReader reassembles frames from received bytes in any split. It refuses a Length that
// cannot hold a message id and a class id, or that exceeds the maximum, instead of waiting
// forever or allocating what a hostile peer announces. One per connection, on its reader thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/Exceptions.h"
#include "framework/MemoryStream.h"

class TSerializable;

inline constexpr size_t kFrameLengthSize = 4;
// A message id and the object's class id at least.
inline constexpr uint32_t kMinFrameLength = 4;
// No message of the system comes near this; a larger Length is a broken or hostile peer. It also
// caps what an envelope may expand to.
inline constexpr uint32_t kMaxFrameLength = 64u << 20;
// The message id under which compressed messages travel.
inline constexpr uint16_t kEnvelopeMsgId = 12044;
// A message whose nominal size (MemorySize) exceeds this travels in an envelope: the client's
// rule, and the list server's unless it is told otherwise.
inline constexpr int kDefaultCompressionThreshold = 100;

// A Length outside the limits; the connection cannot be resynchronised and is closed.
class EFrameError : public Exception {
 public:
  using Exception::Exception;
};

// The complete frame of one message, Length included.
std::unique_ptr<TMemoryStream> EncodeFrame(uint16_t msgId, const TSerializable& object);

class TFrameReader {
 public:
  // Body of one frame: the message id's two bytes, then the object's compact form.
  using TFrameHandler = std::function<void(uint16_t msgId, std::vector<uint8_t> body)>;

  explicit TFrameReader(TFrameHandler onFrame, uint32_t maxFrameLength = kMaxFrameLength)
      : onFrame_(std::move(onFrame)), maxFrameLength_(maxFrameLength) {}

  // Feeds received bytes in order; hands every completed frame to the handler. Raises
  // EFrameError for a Length outside the limits; the reader is unusable afterwards.
  void Feed(const uint8_t* data, size_t size);

 private:
  TFrameHandler onFrame_;
  uint32_t maxFrameLength_;
  uint8_t header_[kFrameLengthSize] = {};
  size_t headerBytes_ = 0;
  uint32_t frameLength_ = 0;
  std::vector<uint8_t> body_;
};
