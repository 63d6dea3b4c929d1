#include "framework/transport/Frame.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "framework/records/Serializable.h"
#include "framework/records/BufferPool.h"

namespace {

// A body larger than this is a download (a list's whole content), not one of a run of large
// messages: its buffer goes as soon as the frame has been handed over.
constexpr size_t kMaxKeptFrameBuffer = 4u << 20;

}  // namespace

std::unique_ptr<TMemoryStream> EncodeFrame(uint16_t msgId, const TSerializable& object) {
  // The nominal size is near the compact size for the large messages (a byte stream's is its
  // bytes and 20): the frame is written into one buffer instead of one that doubles its way up,
  // for a large frame a kept one whose pages are mapped already.
  const int nominal = object.MemorySize();
  auto frame = std::make_unique<TMemoryStream>(TBufferPool::Take(
      kFrameLengthSize + 2 +
      (nominal > 58 ? std::min<size_t>(static_cast<size_t>(nominal), kMaxFrameLength) : 58)));
  EncodeFrameInto(msgId, object, *frame);
  return frame;
}

void EncodeFrameInto(uint16_t msgId, const TSerializable& object, TMemoryStream& frame) {
  frame.Clear();
  TSerializable::WriteULong(frame, 0);
  TSerializable::WriteUShort(frame, msgId);
  object.SerializeToStream(frame);
  const size_t length = frame.Size() - kFrameLengthSize;
  if (length > kMaxFrameLength) {
    throw EFrameError("Message of " + std::to_string(length) + " bytes is larger than a frame");
  }
  const uint32_t length32 = static_cast<uint32_t>(length);
  std::memcpy(frame.Data(), &length32, sizeof length32);
  frame.Seek(0);
}

void TFrameReader::Feed(const uint8_t* data, size_t size) {
  while (size > 0) {
    if (headerBytes_ < kFrameLengthSize) {
      const size_t n = std::min(size, kFrameLengthSize - headerBytes_);
      std::memcpy(header_ + headerBytes_, data, n);
      headerBytes_ += n;
      data += n;
      size -= n;
      if (headerBytes_ < kFrameLengthSize) return;
      uint32_t length;
      std::memcpy(&length, header_, sizeof length);
      // Written unsigned: a Length of 0xFFFFFFFF reads 4294967295, not -1.
      if (length < kMinFrameLength || length > maxFrameLength_) {
        throw EFrameError("Frame length " + std::to_string(length) + " is outside " +
                          std::to_string(kMinFrameLength) + " to " +
                          std::to_string(maxFrameLength_));
      }
      frameLength_ = length;
      body_.clear();
      // Grow with what arrives, never to the announced size up front; a buffer kept from the
      // frames before is used as it is.
      if (body_.capacity() < frameLength_) {
        body_.reserve(std::min<size_t>(frameLength_, std::max(body_.capacity(), kKeptBuffer)));
      }
    }
    const size_t n = std::min(size, frameLength_ - body_.size());
    if (body_.size() + n > body_.capacity()) {
      // Doubling, capped at the frame's own length: the last step lands on it exactly.
      body_.reserve(
          std::min<size_t>(frameLength_, std::max(body_.capacity() * 2, body_.size() + n)));
    }
    body_.insert(body_.end(), data, data + n);
    data += n;
    size -= n;
    if (body_.size() == frameLength_) {
      const uint16_t msgId = static_cast<uint16_t>(body_[0] | body_[1] << 8);
      headerBytes_ = 0;
      onFrame_(msgId, body_);
      body_.clear();
      if (body_.capacity() > kMaxKeptFrameBuffer) std::vector<uint8_t>().swap(body_);
    }
  }
}

size_t TFrameReader::SpareBytes() const {
  if (headerBytes_ != 0 || body_.capacity() <= kKeptBuffer) return 0;
  return body_.capacity() - kKeptBuffer;
}

void TFrameReader::ReleaseSpare() {
  if (SpareBytes() == 0) return;
  std::vector<uint8_t>().swap(body_);
}
