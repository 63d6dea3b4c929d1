#pragma once

// The frame that carries one message on the connection, in both directions:
//   u32 Length (little-endian; the bytes that follow it), u16 MsgId, the object's compact form.
// The envelope of a compressed message travels under MsgId 12044.
//
// TFrameReader reassembles frames from received bytes in any split. It refuses a Length that
// cannot hold a message id and a class id, or that exceeds the maximum, instead of waiting
// forever or allocating what a hostile peer announces. Its body buffer is kept from frame to
// frame: a run of large frames grows it once, not once per frame, and the owner lets it go when
// the connection has gone quiet (ReleaseSpare); the buffer of a download's frame (over 4 MiB)
// goes as soon as the frame is handed over. One per connection, on its reader thread.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/errors/Exceptions.h"
#include "framework/records/MemoryStream.h"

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
// The same written into frame, which it replaces; frame's buffer is reused, so a caller encoding
// one small message after another allocates nothing per message.
void EncodeFrameInto(uint16_t msgId, const TSerializable& object, TMemoryStream& frame);

class TFrameReader {
 public:
  // Body of one frame: the message id's two bytes, then the object's compact form. The handler
  // may move the bytes away (a decoder reads them without a copy) and hand the vector back,
  // emptied or not: what it leaves in body is the buffer of the next frame.
  using TFrameHandler = std::function<void(uint16_t msgId, std::vector<uint8_t>& body)>;
  // A body buffer up to this size is kept however long the connection is quiet.
  static constexpr size_t kKeptBuffer = 64 * 1024;

  explicit TFrameReader(TFrameHandler onFrame, uint32_t maxFrameLength = kMaxFrameLength)
      : onFrame_(std::move(onFrame)), maxFrameLength_(maxFrameLength) {}

  // Feeds received bytes in order; hands every completed frame to the handler. Raises
  // EFrameError for a Length outside the limits; the reader is unusable afterwards.
  void Feed(const uint8_t* data, size_t size);

  // Bytes held beyond kKeptBuffer between frames, which ReleaseSpare would give back; 0 while a
  // frame is part-way in.
  size_t SpareBytes() const;
  // Gives the body buffer back when it is larger than kKeptBuffer and no frame is part-way in.
  void ReleaseSpare();

 private:
  TFrameHandler onFrame_;
  uint32_t maxFrameLength_;
  uint8_t header_[kFrameLengthSize] = {};
  size_t headerBytes_ = 0;
  uint32_t frameLength_ = 0;
  std::vector<uint8_t> body_;
};
