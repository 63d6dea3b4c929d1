#include "tools/listserver/network/ServerFrames.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "framework/protocol/DListDefs.h"
#include "framework/transport/Compression.h"
#include "framework/transport/Frame.h"

namespace {

// A frame reader keeps a buffer of up to this size between frames.
constexpr size_t kKeptInput = 1u << 20;

// deflate cannot compress better than about 1032 to 1, so an envelope's first output buffer
// never needs to exceed that multiple of its compressed bytes, whatever OriginalSize claims.
constexpr size_t kMaxDeflateRatio = 1032;

// Reads one whole object from bytes; anything left after it is refused.
std::unique_ptr<TSerializable> DecodeWhole(std::vector<uint8_t> bytes, uint16_t msgId,
                                           const char* what) {
  TMemoryStream stream(std::move(bytes));
  std::unique_ptr<TSerializable> object = DeSerializeFromStream(stream);
  if (stream.Remaining() > 0) {
    throw EDeserializationException(std::to_string(stream.Remaining()) + " bytes after the " +
                                    what + " of message " + std::to_string(msgId));
  }
  return object;
}

}  // namespace

void TServerFrameReader::Append(const uint8_t* data, size_t size) {
  if (start_ > 0) {
    // What is left is at most one partial frame plus the tail of the last receive.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<ptrdiff_t>(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), data, data + size);
}

size_t TServerFrameReader::NextLength() const {
  if (buffer_.size() - start_ < kFrameLengthSize) return 0;
  const uint8_t* p = buffer_.data() + start_;
  // Unsigned, as the client reads it: a Length of 0xFFFFFFFF is 4294967295, not -1.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

bool TServerFrameReader::Next(TRawFrame& frame) {
  const size_t available = buffer_.size() - start_;
  if (available < kFrameLengthSize) return false;
  const uint8_t* p = buffer_.data() + start_;
  const auto length = static_cast<uint32_t>(NextLength());
  if (length < kMinFrameLength || length > maxFrameLength_) {
    throw EFrameError("frame length " + std::to_string(length) + " is outside " +
                      std::to_string(kMinFrameLength) + " to " + std::to_string(maxFrameLength_));
  }
  if (available - kFrameLengthSize < static_cast<size_t>(length)) return false;
  frame.MsgId = static_cast<uint16_t>(p[4] | p[5] << 8);
  frame.Object.assign(p + kFrameLengthSize + 2, p + kFrameLengthSize + length);
  start_ += kFrameLengthSize + static_cast<size_t>(length);
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
    // A large frame's buffer is let go once it is taken: a connection that sent one does not
    // keep its size for the rest of its life.
    if (buffer_.capacity() > kKeptInput) std::vector<uint8_t>().swap(buffer_);
  }
  return true;
}

TReceivedMessage DecodeFrameObject(TRawFrame frame) {
  TReceivedMessage message;
  message.MsgId = frame.MsgId;
  message.Object = DecodeWhole(std::move(frame.Object), frame.MsgId, "object");
  return message;
}

TEnvelopeExpansion::TEnvelopeExpansion(std::unique_ptr<TSerializable> object,
                                       const TFrameLimits& limits)
    : envelope_(std::move(object)) {
  auto* envelope = dynamic_cast<TMsgEnvelope*>(envelope_.get());
  TSerMemoryStream* data = envelope ? envelope->CompressedData.As() : nullptr;
  if (data == nullptr) {
    throw EDeserializationException(std::string("message 12044 carries a ") +
                                    envelope_->ClassName() + ", not an envelope");
  }
  if (envelope->MsgId > 0xFFFF) {
    throw EDeserializationException("envelope names message id " + std::to_string(envelope->MsgId));
  }
  if (envelope->MsgId == kEnvelopeMsgId) {
    throw EDeserializationException("envelope inside an envelope");
  }
  announced_ = envelope->OriginalSize;
  if (announced_ > limits.MaxExpandedSize) {
    throw Exception("envelope announces " + std::to_string(announced_) + " bytes, more than " +
                    std::to_string(limits.MaxExpandedSize));
  }
  msgId_ = static_cast<uint16_t>(envelope->MsgId);
  compressed_ = data->Stream.Size();
  const int rc = inflateInit(&stream_);
  if (rc != Z_OK) throw Exception("Unable to start the expander: zlib error " + std::to_string(rc));
  stream_.next_in = const_cast<Bytef*>(data->Stream.Data());
  stream_.avail_in = static_cast<uInt>(compressed_);
}

TEnvelopeExpansion::~TEnvelopeExpansion() { inflateEnd(&stream_); }

bool TEnvelopeExpansion::Step(size_t maxBytes) {
  // One byte of room beyond the announced size, so a longer stream shows as a size mismatch
  // rather than as zlib running out of room.
  const size_t limit = announced_ + 1;
  const size_t target =
      produced_ < limit ? produced_ + std::clamp<size_t>(maxBytes, 1, limit - produced_) : limit;
  while (!done_ && produced_ < target) {
    if (produced_ == out_.size()) {
      // The announced size is a claim: no more is set aside at first than the compressed bytes
      // can give (deflate expands at most about 1032 to 1); a longer stream grows the buffer.
      if (out_.size() == out_.capacity()) {
        const size_t possible = compressed_ * kMaxDeflateRatio + 64;
        out_.reserve(out_.capacity() == 0 ? std::min(limit, possible)
                                          : std::min(limit, out_.capacity() * 2));
      }
      // Only the slice's part is touched now: a large buffer's pages come in slice by slice,
      // not all in the first one.
      out_.resize(std::min(out_.capacity(), target));
    }
    const size_t room = std::min(out_.size(), target) - produced_;
    stream_.next_out = out_.data() + produced_;
    stream_.avail_out = static_cast<uInt>(room);
    const int rc = inflate(&stream_, Z_NO_FLUSH);
    produced_ += room - stream_.avail_out;
    if (rc == Z_STREAM_END) {
      done_ = true;
    } else if (rc != Z_OK) {
      // Z_BUF_ERROR with output room left: the input ended before the stream did.
      throw Exception(
          "Expansion failed: " +
          (rc == Z_BUF_ERROR
               ? std::string("truncated stream")
               : std::string(stream_.msg ? stream_.msg : "zlib error " + std::to_string(rc))));
    }
  }
  if (!done_ && produced_ < limit) return false;
  if (done_ && stream_.avail_in != 0) {
    throw Exception("Expansion failed: bytes after the end of the stream");
  }
  if (produced_ != announced_) {
    throw EDeserializationException("envelope expanded to " + std::to_string(produced_) +
                                    " bytes, it announced " + std::to_string(announced_));
  }
  return true;
}

TReceivedMessage TEnvelopeExpansion::Finish() {
  out_.resize(produced_);
  TReceivedMessage message;
  message.MsgId = msgId_;
  message.FromEnvelope = true;
  message.CompressedSize = compressed_;
  message.ExpandedSize = produced_;
  message.Object = DecodeWhole(std::move(out_), msgId_, "envelope's object");
  out_.clear();
  produced_ = 0;
  return message;
}

TReceivedMessage DecodeFrame(TRawFrame frame, const TFrameLimits& limits) {
  TReceivedMessage message = DecodeFrameObject(std::move(frame));
  if (message.MsgId != kEnvelopeMsgId) return message;
  TEnvelopeExpansion expansion(std::move(message.Object), limits);
  while (!expansion.Step(SIZE_MAX)) {
  }
  return expansion.Finish();
}

TServerCompressor::TServerCompressor() {
  // Stored blocks, with the smallest hash table: zlib builds its code trees for every block it
  // compresses, which costs more than the few hundred bytes of such a message save on loopback.
  if (deflateInit2(&small_, Z_NO_COMPRESSION, Z_DEFLATED, MAX_WBITS, 1, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw Exception("Unable to start the compressor");
  }
  if (deflateInit(&large_, kServerCompressionLevel) != Z_OK) {
    deflateEnd(&small_);
    throw Exception("Unable to start the compressor");
  }
}

TServerCompressor::~TServerCompressor() {
  deflateEnd(&small_);
  deflateEnd(&large_);
}

size_t TServerCompressor::Compress(const TSerializable& object, TMemoryStream& into) {
  plain_.Clear();
  object.SerializeToStream(plain_);
  const size_t size = plain_.Size();
  z_stream& stream = size <= kSmallMessage ? small_ : large_;
  deflateReset(&stream);
  const size_t bound = deflateBound(&stream, static_cast<uLong>(size));
  if (packed_.size() < bound) packed_.resize(bound);
  stream.next_in = plain_.Data();
  stream.avail_in = static_cast<uInt>(size);
  stream.next_out = packed_.data();
  stream.avail_out = static_cast<uInt>(bound);
  const int rc = deflate(&stream, Z_FINISH);
  if (rc != Z_STREAM_END) {
    throw Exception("Compression failed: " +
                    (stream.msg ? std::string(stream.msg) : "zlib error " + std::to_string(rc)));
  }
  into.Write(packed_.data(), stream.total_out);
  if (packed_.size() > kKeptBuffer) std::vector<uint8_t>().swap(packed_);
  if (size > kKeptBuffer) plain_ = TMemoryStream();
  return size;
}

void EncodeFrameInto(std::vector<uint8_t>& bytes, uint16_t msgId, const TSerializable& object) {
  bytes.clear();
  // The nominal size is near the compact size for large messages: one buffer, not one that
  // doubles its way up.
  const int nominal = object.MemorySize();
  if (nominal > 0) {
    bytes.reserve(kFrameLengthSize + 2 +
                  std::min<size_t>(static_cast<size_t>(nominal), kMaxFrameLength));
  }
  TMemoryStream frame(std::move(bytes));
  ::EncodeFrameInto(msgId, object, frame);
  bytes = frame.TakeBytes();
}

std::unique_ptr<TSerializable> MakeServerEnvelope(TServerCompressor& compressor, uint16_t msgId,
                                                  const TSerializable& object) {
  auto envelope = std::make_unique<TMsgEnvelope>();
  envelope->MsgId = msgId;
  envelope->OriginalSize =
      static_cast<uint32_t>(compressor.Compress(object, envelope->CompressedData.As()->Stream));
  return envelope;
}
