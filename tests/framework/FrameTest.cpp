// The frame reader: frames reassembled from bytes in any split, and Lengths outside the limits
// refused before anything is allocated for them.
#include <gtest/gtest.h>

#include "framework/Frame.h"
#include "tests/testsupport/TestRecords.h"
#include "tests/framework/TransportTestSupport.h"

namespace {

TEST(FrameReader, ReassemblesFramesInAnySplit) {
  TTestFlagRecord record;
  record.Text = "ab";
  record.Number = 7;
  Bytes twoFrames = FrameBytes(11, record);
  // Length 35: the message id's two bytes and the record's 33.
  EXPECT_EQ(Bytes(twoFrames.begin(), twoFrames.begin() + 6), (Bytes{0x23, 0, 0, 0, 11, 0}));
  const Bytes second = FrameBytes(12, record);
  twoFrames.insert(twoFrames.end(), second.begin(), second.end());

  for (size_t chunk : {size_t(1), size_t(5), twoFrames.size()}) {
    SCOPED_TRACE(chunk);
    std::vector<std::pair<uint16_t, Bytes>> frames;
    TFrameReader reader([&](uint16_t id, Bytes body) { frames.emplace_back(id, std::move(body)); });
    for (size_t pos = 0; pos < twoFrames.size(); pos += chunk) {
      reader.Feed(twoFrames.data() + pos, std::min(chunk, twoFrames.size() - pos));
    }
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].first, 11);
    EXPECT_EQ(frames[1].first, 12);
    EXPECT_EQ(frames[1].second, Bytes(second.begin() + 4, second.end()));
  }
}

TEST(FrameReader, RefusesLengthsOutsideTheLimits) {
  for (int32_t length : {0, 1, 3, -1, -5000, 1001}) {
    SCOPED_TRACE(length);
    TFrameReader reader([](uint16_t, Bytes) { FAIL(); }, 1000);
    const Bytes bytes = RawFrame(length, {1, 0, 1, 0});
    EXPECT_THROW(reader.Feed(bytes.data(), bytes.size()), EFrameError);
  }
  TFrameReader reader([](uint16_t, Bytes) {}, 1000);
  const Bytes atLimit = RawFrame(1000, {});
  reader.Feed(atLimit.data(), atLimit.size());  // waits for its body, allocating little
}

}  // namespace
