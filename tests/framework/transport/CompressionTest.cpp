// The envelope's compression: zlib's own bytes at level 9 from a reused stream, and expansion
// bounded by its cap that refuses a damaged or truncated stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "framework/errors/Exceptions.h"
#include "framework/transport/Compression.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(Compression, ExpandsWithinItsCapAndRefusesDamage) {
  TZlibCompressor compressor;
  const Bytes plain(5000, 'x');
  const Bytes packed = compressor.Compress(plain.data(), plain.size());
  // Level 9 gives the same bytes as zlib's one-shot compress2 at level 9.
  Bytes reference(compressBound(plain.size()));
  uLongf referenceSize = reference.size();
  compress2(reference.data(), &referenceSize, plain.data(), plain.size(), 9);
  reference.resize(referenceSize);
  EXPECT_EQ(packed, reference);
  EXPECT_EQ(compressor.Compress(plain.data(), plain.size()), packed);  // reused stream

  EXPECT_EQ(ExpandZlib(packed.data(), packed.size(), 10, 5000), plain);  // grows past 10
  EXPECT_THROW(ExpandZlib(packed.data(), packed.size(), 5000, 4999), Exception);
  EXPECT_THROW(ExpandZlib(packed.data(), packed.size() - 3, 5000, 1 << 20), Exception);
  Bytes damaged = packed;
  damaged[3] ^= 0x55;
  EXPECT_THROW(ExpandZlib(damaged.data(), damaged.size(), 5000, 1 << 20), Exception);
}

}  // namespace
