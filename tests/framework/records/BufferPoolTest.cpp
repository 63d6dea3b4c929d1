// The pool of large buffers: a buffer given back serves the next Take of its size without new
// memory, only buffers within the limits are kept and no more than kMaxKept bytes, a small
// request never takes a much larger buffer, and Release gives everything back.
#include <gtest/gtest.h>

#include <vector>

#include "framework/records/BufferPool.h"

namespace {

class BufferPoolTest : public ::testing::Test {
 protected:
  // The pool is the process's: other tests' sockets may have left buffers in it.
  void SetUp() override { TBufferPool::Release(); }
  void TearDown() override { TBufferPool::Release(); }
};

TEST_F(BufferPoolTest, AGivenBufferServesTheNextTakeOfItsSize) {
  std::vector<uint8_t> first = TBufferPool::Take(1u << 20);
  EXPECT_TRUE(first.empty());
  EXPECT_GE(first.capacity(), 1u << 20);
  first.assign(1000, 7);
  const uint8_t* memory = first.data();
  const size_t capacity = first.capacity();
  TBufferPool::Give(std::move(first));
  EXPECT_EQ(TBufferPool::KeptBytes(), capacity);

  const std::vector<uint8_t> again = TBufferPool::Take(1u << 20);
  EXPECT_EQ(again.data(), memory);
  EXPECT_TRUE(again.empty());
  EXPECT_EQ(TBufferPool::KeptBytes(), 0u);
}

TEST_F(BufferPoolTest, KeepsOnlyBuffersWithinItsLimits) {
  struct TCase {
    const char* name;
    size_t capacity;
    bool kept;
  };
  // clang-format off
  const TCase cases[] = {
      {"smaller than kept ones", TBufferPool::kMinBuffer - 1, false},
      {"the smallest kept",      TBufferPool::kMinBuffer,     true},
      {"the largest kept",       TBufferPool::kMaxBuffer,     true},
      {"a download's",           TBufferPool::kMaxBuffer + 1, false},
  };
  // clang-format on
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TBufferPool::Release();
    std::vector<uint8_t> buffer;
    buffer.reserve(c.capacity);
    const size_t capacity = buffer.capacity();
    TBufferPool::Give(std::move(buffer));
    EXPECT_EQ(TBufferPool::KeptBytes(), c.kept ? capacity : 0u);
  }
}

TEST_F(BufferPoolTest, KeepsNoMoreThanItsLimitAndReleasesAll) {
  const size_t each = TBufferPool::kMaxBuffer;
  for (size_t i = 0; i < TBufferPool::kMaxKept / each + 3; ++i) {
    std::vector<uint8_t> buffer;
    buffer.reserve(each);
    TBufferPool::Give(std::move(buffer));
  }
  EXPECT_LE(TBufferPool::KeptBytes(), TBufferPool::kMaxKept);
  EXPECT_GT(TBufferPool::KeptBytes(), TBufferPool::kMaxKept - each);
  TBufferPool::Release();
  EXPECT_EQ(TBufferPool::KeptBytes(), 0u);
}

TEST_F(BufferPoolTest, ASmallRequestNeverTakesAMuchLargerBuffer) {
  std::vector<uint8_t> large;
  large.reserve(TBufferPool::kMaxBuffer);
  const uint8_t* memory = large.data();
  TBufferPool::Give(std::move(large));

  const std::vector<uint8_t> small = TBufferPool::Take(TBufferPool::kMinBuffer);
  EXPECT_NE(small.data(), memory);
  EXPECT_GE(small.capacity(), TBufferPool::kMinBuffer);
  EXPECT_EQ(TBufferPool::KeptBytes(), TBufferPool::kMaxBuffer);
  // A request of a quarter of it or more does.
  const std::vector<uint8_t> quarter = TBufferPool::Take(TBufferPool::kMaxBuffer / 4);
  EXPECT_EQ(quarter.data(), memory);
}

}  // namespace
