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

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/records/Serializable.h"
#include "framework/transport/Frame.h"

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
  // The Length of the next frame once its Length field is buffered, else 0.
  size_t NextLength() const;

  // The largest Length the next frames may carry; the server lowers it until a client has logged
  // on.
  void SetMaxFrameLength(uint32_t maxFrameLength) { maxFrameLength_ = maxFrameLength; }

 private:
  uint32_t maxFrameLength_;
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

// Decodes a frame's object through the class registry and nothing more: an envelope stays as it
// came, under 12044 (TEnvelopeExpansion expands it). Raises EDeserializationException for bytes
// that do not decode or are left after the object.
TReceivedMessage DecodeFrameObject(TRawFrame frame);

// An envelope expanded a slice at a time, so that one that expands to many megabytes does not
// hold the server's thread: the server expands a slice per round and serves the other clients in
// between. The checks are DecodeFrame's.
class TEnvelopeExpansion {
 public:
  // Checks the envelope (a TMsgEnvelope under 12044, no envelope inside, an inner id of 16 bits,
  // an announced size within limits.MaxExpandedSize) and gets its expansion ready. Raises as
  // DecodeFrame does.
  TEnvelopeExpansion(std::unique_ptr<TSerializable> envelope, const TFrameLimits& limits);
  ~TEnvelopeExpansion();
  TEnvelopeExpansion(const TEnvelopeExpansion&) = delete;
  TEnvelopeExpansion& operator=(const TEnvelopeExpansion&) = delete;

  // Expands up to maxBytes more; true once the stream has ended at the announced size. Raises
  // Exception for a damaged or truncated stream, bytes after it, or a size other than announced.
  bool Step(size_t maxBytes);
  // Bytes expanded so far, and still to come as announced.
  size_t Expanded() const { return produced_; }
  size_t Remaining() const { return announced_ > produced_ ? announced_ - produced_ : 0; }
  // Bytes set aside for the output.
  size_t Capacity() const { return out_.capacity(); }
  // The inner message, once Step returned true. Raises EDeserializationException for bytes that
  // do not decode.
  TReceivedMessage Finish();

 private:
  std::unique_ptr<TSerializable> envelope_;
  z_stream stream_{};
  uint16_t msgId_ = 0;
  size_t compressed_ = 0;
  size_t announced_ = 0;
  std::vector<uint8_t> out_;
  size_t produced_ = 0;
  bool done_ = false;
};

// Decodes a frame's object through the class registry and expands an envelope (MsgId 12044).
// Strict where the client is lenient, since the server is the test of the client's writer:
// bytes after the object, an envelope that expands to another size than it announced, an
// envelope inside an envelope or an inner id above 65535 are refused. Raises
// EDeserializationException for bytes that do not decode, Exception for an envelope that does
// not expand or would exceed limits.MaxExpandedSize.
TReceivedMessage DecodeFrame(TRawFrame frame, const TFrameLimits& limits);

// The server's envelope compression: the zlib format, which a reader expands alike whatever the
// level. The client writes level 9; the server trades size for time, since it packs whole lists
// (a 60 000-record answer is some 13 MB) and streams of updates for benchmarks. A message of up
// to kSmallMessage bytes goes in stored blocks (zlib's level 0): compressing it would cost more in
// building code trees than its bytes cost on loopback. Larger ones use zlib's fastest level.
inline constexpr int kServerCompressionLevel = Z_BEST_SPEED;

// Keeps its z_streams and resets them between messages, so a message does not pay for the
// compressor's set-up. One object per thread.
class TServerCompressor {
 public:
  static constexpr size_t kSmallMessage = 4096;
  // Buffers up to this size are kept for the next message; a larger one is let go after use.
  static constexpr size_t kKeptBuffer = 16u << 20;

  TServerCompressor();
  ~TServerCompressor();
  TServerCompressor(const TServerCompressor&) = delete;
  TServerCompressor& operator=(const TServerCompressor&) = delete;

  // Appends the zlib stream of object's compact form to into; returns the compact form's size.
  // Raises Exception on a zlib failure.
  size_t Compress(const TSerializable& object, TMemoryStream& into);

 private:
  z_stream small_{};
  z_stream large_{};
  // The compact form, and the compressed bytes, of the message at hand.
  TMemoryStream plain_;
  std::vector<uint8_t> packed_;
};

// The complete frame of one message, Length included, written into bytes: emptied first, its
// capacity kept, so a buffer used again takes no allocation for a small message. Raises
// EFrameError for an object larger than a frame.
void EncodeFrameInto(std::vector<uint8_t>& bytes, uint16_t msgId, const TSerializable& object);

// A TMsgEnvelope carrying object under msgId, compressed by compressor.
std::unique_ptr<TSerializable> MakeServerEnvelope(TServerCompressor& compressor, uint16_t msgId,
                                                  const TSerializable& object);
