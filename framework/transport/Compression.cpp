#include "framework/transport/Compression.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "framework/errors/Exceptions.h"

namespace {

std::string Reason(const z_stream& stream, int code) {
  return stream.msg ? std::string(stream.msg) : "zlib error " + std::to_string(code);
}

}  // namespace

TZlibCompressor::TZlibCompressor() {
  const int rc = deflateInit(&stream_, Z_BEST_COMPRESSION);
  if (rc != Z_OK) throw Exception("Unable to start the compressor: " + Reason(stream_, rc));
}

TZlibCompressor::~TZlibCompressor() { deflateEnd(&stream_); }

std::vector<uint8_t> TZlibCompressor::Compress(const uint8_t* data, size_t size) {
  deflateReset(&stream_);
  std::vector<uint8_t> out(deflateBound(&stream_, static_cast<uLong>(size)));
  stream_.next_in = const_cast<Bytef*>(data);
  stream_.avail_in = static_cast<uInt>(size);
  stream_.next_out = out.data();
  stream_.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&stream_, Z_FINISH);
  if (rc != Z_STREAM_END) throw Exception("Compression failed: " + Reason(stream_, rc));
  out.resize(stream_.total_out);
  return out;
}

std::vector<uint8_t> ExpandZlib(const uint8_t* data, size_t size, size_t expectedSize,
                                size_t maxSize) {
  z_stream stream{};
  int rc = inflateInit(&stream);
  if (rc != Z_OK) throw Exception("Unable to start the expander: " + Reason(stream, rc));
  // One byte of room beyond the cap tells a stream that ends exactly at it from one that goes on.
  const size_t room = maxSize < SIZE_MAX ? maxSize + 1 : maxSize;
  // expectedSize only sizes the first buffer; maxSize is the limit. Even the first buffer is held
  // to what the input can give (deflate expands at most about 1032 to 1), so a large expectation
  // paired with a few bytes of input sets nothing large aside. A caller that takes a peer's claim
  // as the limit too (the socket does, for an envelope's announced size) refuses a stream that
  // expands past that claim.
  const size_t possible = size > (SIZE_MAX - 64) / 1032 ? SIZE_MAX : size * 1032 + 64;
  std::vector<uint8_t> out(std::min({std::max<size_t>(expectedSize + 1, 64), possible, room}));
  stream.next_in = const_cast<Bytef*>(data);
  stream.avail_in = static_cast<uInt>(size);
  size_t produced = 0;
  const auto exceeds = [&] {
    inflateEnd(&stream);
    throw Exception("Expanded message exceeds " + std::to_string(maxSize) + " bytes");
  };
  for (;;) {
    if (produced > maxSize) exceeds();
    if (produced == out.size()) out.resize(std::min(out.size() * 2, room));
    stream.next_out = out.data() + produced;
    stream.avail_out = static_cast<uInt>(out.size() - produced);
    rc = inflate(&stream, Z_NO_FLUSH);
    produced = out.size() - stream.avail_out;
    if (rc == Z_STREAM_END) break;
    if (rc == Z_OK) continue;
    // Z_BUF_ERROR with output room left means the input ended before the stream did.
    if (rc == Z_BUF_ERROR && stream.avail_out == 0) continue;
    const std::string reason =
        rc == Z_BUF_ERROR ? std::string("truncated stream") : Reason(stream, rc);
    inflateEnd(&stream);
    throw Exception("Expansion failed: " + reason);
  }
  if (produced > maxSize) exceeds();
  const bool trailing = stream.avail_in != 0;
  inflateEnd(&stream);
  if (trailing) throw Exception("Expansion failed: bytes after the end of the stream");
  out.resize(produced);
  return out;
}
