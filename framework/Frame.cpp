/*
 * Writes a message as one length-prefixed frame and cuts received bytes back into frames. Feed
 * fills the header, checks the length, then collects the body and hands it on; headerBytes_ and
 * body_ carry a half-received frame over to the next call.
 */
#include "framework/Frame.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "framework/Serializable.h"

std::unique_ptr<TMemoryStream> EncodeFrame(uint16_t msgId, const TSerializable& object) {
  auto frame = std::make_unique<TMemoryStream>();
  frame->Reserve(64);
  // Placeholder, overwritten once the size is known.
  TSerializable::WriteULong(*frame, 0);
  TSerializable::WriteUShort(*frame, msgId);
  object.SerializeToStream(*frame);
  // A 10-byte object makes a 16-byte stream and a length of 12: the message id counts, the length
  // field does not.
  const size_t length = frame->Size() - kFrameLengthSize;
  if (length > kMaxFrameLength) {
    throw EFrameError("Message of " + std::to_string(length) + " bytes is larger than a frame");
  }
  const uint32_t length32 = static_cast<uint32_t>(length);
  std::memcpy(frame->Data(), &length32, sizeof length32);
  frame->Seek(0);
  return frame;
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
      int32_t length;
      std::memcpy(&length, header_, sizeof length);
      // Read as signed, so a length with the top bit set is negative and fails the lower limit.
      if (length < static_cast<int32_t>(kMinFrameLength) ||
          static_cast<uint32_t>(length) > maxFrameLength_) {
        throw EFrameError("Frame length " + std::to_string(length) + " is outside " +
                          std::to_string(kMinFrameLength) + " to " +
                          std::to_string(maxFrameLength_));
      }
      frameLength_ = static_cast<uint32_t>(length);
      body_.clear();
      // Grow with what arrives, never to the announced size up front.
      body_.reserve(std::min<size_t>(frameLength_, 64 * 1024));
    }
    const size_t n = std::min(size, frameLength_ - body_.size());
    body_.insert(body_.end(), data, data + n);
    data += n;
    size -= n;
    if (body_.size() == frameLength_) {
      const uint16_t msgId = static_cast<uint16_t>(body_[0] | body_[1] << 8);
      // Cleared before the handler runs, so the next byte starts a new header.
      headerBytes_ = 0;
      onFrame_(msgId, std::move(body_));
      body_ = {};
    }
  }
}
