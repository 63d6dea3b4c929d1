#pragma once

// The list server's side of the frame layer: reassembly of a client's bytes into frames, and the
// decoding of one frame into one object, a compressed envelope expanded. It is written apart from
// the client's frame reader on purpose: when client and server talk to each other in tests, a
// fault in one cannot be hidden by the same fault in the other.
//
// A frame is u32 Length (little-endian; the bytes after it), u16 MsgId, then the object's
// compact form starting with its u16 class id. A compressed message travels as a TMsgEnvelope
// under MsgId 12044 and carries the inner message's id and compact size.
//
// One TServerFrameReader per connection; everything here runs on the server's single thread.
// Decoded objects belong to the caller.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/Frame.h"
#include "framework/Serializable.h"

// Limits applied to every client; tests lower them to reach them cheaply.
struct TFrameLimits {
  // The largest Length field accepted.
  uint32_t MaxFrameLength = kMaxFrameLength;
  // The largest compact form an envelope may expand to.
  size_t MaxExpandedSize = kMaxFrameLength;
};

// One frame as received: its message id and the bytes of its object.
struct TRawFrame {
  uint16_t MsgId = 0;
  std::vector<uint8_t> Object;
};

class TServerFrameReader {
 public:
  explicit TServerFrameReader(uint32_t maxFrameLength = kMaxFrameLength)
      : maxFrameLength_(maxFrameLength) {}
  TServerFrameReader(const TServerFrameReader&) = delete;
  TServerFrameReader& operator=(const TServerFrameReader&) = delete;

  // Buffers received bytes, in order. Nothing is reserved ahead of what arrives, so a Length
  // announcing 64 MiB costs only the bytes actually sent.
  void Append(const uint8_t* data, size_t size);

  // Takes the next complete frame out of the buffer; false while none is complete. Raises
  // EFrameError as soon as a Length below kMinFrameLength or above the maximum is buffered: the
  // byte stream cannot be resynchronised after it, and the reader is unusable.
  bool Next(TRawFrame& frame);

  // Bytes held: the incomplete frame and any frames not yet taken.
  size_t Buffered() const { return buffer_.size() - start_; }

 private:
  const uint32_t maxFrameLength_;
  std::vector<uint8_t> buffer_;
  // Where the first untaken frame starts in buffer_.
  size_t start_ = 0;
};

// A decoded message.
struct TReceivedMessage {
  // The message's own id: the frame's, or the inner id of an envelope.
  uint16_t MsgId = 0;
  std::unique_ptr<TSerializable> Object;
  // Set for a message that came inside an envelope, with the envelope's compressed and
  // expanded byte counts.
  bool FromEnvelope = false;
  size_t CompressedSize = 0;
  size_t ExpandedSize = 0;
};

// Decodes a frame's object through the class registry and expands an envelope (MsgId 12044).
// Strict where the client is lenient, since the server is the test of the client's writer:
// bytes after the object, an envelope that expands to another size than it announced, an
// envelope inside an envelope or an inner id above 65535 are refused. Raises
// EDeserializationException for bytes that do not decode, Exception for an envelope that does
// not expand or would exceed limits.MaxExpandedSize.
TReceivedMessage DecodeFrame(TRawFrame frame, const TFrameLimits& limits);
