// The frame reader: frames reassembled from bytes in any split, and Lengths outside the limits
// refused before anything is allocated for them.
#include <gtest/gtest.h>

#include "framework/transport/Frame.h"
#include "tests/framework/transport/TransportTestSupport.h"
#include "tests/testsupport/TestRecords.h"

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
    TFrameReader reader([&](uint16_t id, Bytes& body) { frames.emplace_back(id, body); });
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
    TFrameReader reader([](uint16_t, Bytes&) { FAIL(); }, 1000);
    const Bytes bytes = RawFrame(length, {1, 0, 1, 0});
    EXPECT_THROW(reader.Feed(bytes.data(), bytes.size()), EFrameError);
  }
  TFrameReader reader([](uint16_t, Bytes&) {}, 1000);
  const Bytes atLimit = RawFrame(1000, {});
  reader.Feed(atLimit.data(), atLimit.size());  // waits for its body, allocating little
}

// A run of large frames is read into one buffer, handed to the handler and taken back: the
// second frame lands where the first did. Between frames the buffer counts as spare beyond what a
// quiet connection keeps, and ReleaseSpare gives it back; never while a frame is part-way in.
TEST(FrameReader, KeepsItsBufferFromFrameToFrameUntilReleased) {
  const auto big = StreamOfSize(300000);
  const Bytes frame = FrameBytes(7, *big);
  std::vector<const uint8_t*> bodies;
  std::vector<size_t> sizes;
  TFrameReader reader([&](uint16_t, Bytes& body) {
    // As the socket's decoder does: read from the moved bytes, then hand them back.
    TMemoryStream stream(std::move(body));
    bodies.push_back(stream.Data());
    sizes.push_back(stream.Size());
    body = stream.TakeBytes();
  });
  reader.Feed(frame.data(), frame.size());
  reader.Feed(frame.data(), frame.size());
  ASSERT_EQ(bodies.size(), 2u);
  EXPECT_EQ(sizes[1], frame.size() - 4);
  EXPECT_EQ(bodies[0], bodies[1]);
  EXPECT_GE(reader.SpareBytes(), frame.size() - 4 - TFrameReader::kKeptBuffer);

  reader.Feed(frame.data(), 10);  // part of a third frame
  EXPECT_EQ(reader.SpareBytes(), 0u);
  reader.ReleaseSpare();
  reader.Feed(frame.data() + 10, frame.size() - 10);
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_EQ(bodies[2], bodies[0]);  // nothing was released under the frame

  reader.ReleaseSpare();
  EXPECT_EQ(reader.SpareBytes(), 0u);
  reader.Feed(frame.data(), frame.size());
  EXPECT_EQ(sizes.back(), frame.size() - 4);

  // A download's frame (over 4 MiB) is not kept at all.
  TSerMemoryStream download;
  download.Stream.SetSize((4u << 20) + 1);
  const Bytes downloadFrame = FrameBytes(10, download);
  reader.Feed(downloadFrame.data(), downloadFrame.size());
  EXPECT_EQ(sizes.back(), downloadFrame.size() - 4);
  EXPECT_EQ(reader.SpareBytes(), 0u);
}

}  // namespace
