#pragma once

// zlib-format compression (RFC 1950, level 9) of message bytes for the envelope, and bounded
// expansion of received envelopes.
//
// TZlibCompressor keeps one z_stream and resets it between messages: the same bytes as a fresh
// deflateInit per message at a fraction of the set-up cost. One object per thread.

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class TZlibCompressor {
 public:
  TZlibCompressor();
  ~TZlibCompressor();
  TZlibCompressor(const TZlibCompressor&) = delete;
  TZlibCompressor& operator=(const TZlibCompressor&) = delete;

  // Compresses size bytes at level 9; raises Exception on a zlib failure.
  std::vector<uint8_t> Compress(const uint8_t* data, size_t size);

 private:
  z_stream stream_{};
};

// Expands a zlib stream. expectedSize sizes the first buffer (the output may grow beyond it);
// the output never grows past maxSize. Raises Exception with zlib's reason when the stream is
// damaged, truncated, followed by extra bytes, or would exceed maxSize.
std::vector<uint8_t> ExpandZlib(const uint8_t* data, size_t size, size_t expectedSize,
                                size_t maxSize);
