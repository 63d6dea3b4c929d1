// The server's own frame reader and frame decoder, fed hand-made bytes.
#include <gtest/gtest.h>

#include <string>

#include "framework/protocol/DListDefs.h"
#include "framework/protocol/MessageIds.h"
#include "tests/listserver/TestPeer.h"
#include "tools/listserver/network/ServerFrames.h"

namespace {

// Every frame the reader yields for bytes fed in pieces of the given sizes (the rest in one).
std::vector<TRawFrame> FeedInPieces(TServerFrameReader& reader, const TBytes& bytes,
                                    std::vector<size_t> pieces) {
  std::vector<TRawFrame> frames;
  size_t at = 0;
  // Stands for "the rest": std::min cuts it down to what is left, so the pieces {5} of a 30-byte
  // frame become 5 and 25 bytes. A piece may also come out as 0 bytes, which the reader has to
  // take as well.
  pieces.push_back(bytes.size());
  for (size_t piece : pieces) {
    const size_t n = std::min(piece, bytes.size() - at);
    reader.Append(bytes.data() + at, n);
    at += n;
    // The reader is emptied after each piece, not at the end, so a frame is taken out as soon as
    // its last byte is in; one piece may complete several.
    TRawFrame frame;
    while (reader.Next(frame)) frames.push_back(std::move(frame));
  }
  return frames;
}

TEST(ServerFrameReaderTest, YieldsTheFrameWhereverItIsSplit) {
  // Both ends are included: at 0 the first piece is empty, at the full size the second one is.
  for (size_t split = 0; split <= kHeartbeatFrame.size(); ++split) {
    SCOPED_TRACE(split);
    TServerFrameReader reader;
    const std::vector<TRawFrame> frames = FeedInPieces(reader, kHeartbeatFrame, {split});
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].MsgId, 4);
    EXPECT_EQ(frames[0].Object, kHeartbeatObject);
    EXPECT_EQ(reader.Buffered(), 0u);
  }
  // The other extreme: one byte per piece, so the reader is asked after every byte, also in the
  // middle of the length and of the message id.
  TServerFrameReader reader;
  const std::vector<TRawFrame> frames =
      FeedInPieces(reader, kHeartbeatFrame, std::vector<size_t>(kHeartbeatFrame.size(), 1));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].Object, kHeartbeatObject);
}

TEST(ServerFrameReaderTest, EveryPrefixWaitsForMore) {
  for (size_t size = 0; size < kHeartbeatFrame.size(); ++size) {
    SCOPED_TRACE(size);
    TServerFrameReader reader;
    reader.Append(kHeartbeatFrame.data(), size);
    TRawFrame frame;
    EXPECT_FALSE(reader.Next(frame));
    // Next() returning false must leave the bytes in place, even when the length field is already
    // complete; otherwise the rest, once appended, would be read as a new frame.
    EXPECT_EQ(reader.Buffered(), size);
  }
}

TEST(ServerFrameReaderTest, FramesInOneReceiveComeOutInOrder) {
  const TBytes second = Frame(23, MemoryStreamObject({9}));
  TBytes bytes = kHeartbeatFrame;
  bytes.insert(bytes.end(), second.begin(), second.end());
  // Five bytes are the four of the length and half of the message id: the start of a third frame,
  // which must stay buffered and must not hold back the two complete ones.
  bytes.insert(bytes.end(), kHeartbeatFrame.begin(), kHeartbeatFrame.begin() + 5);
  TServerFrameReader reader;
  const std::vector<TRawFrame> frames = FeedInPieces(reader, bytes, {});
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].MsgId, 4);
  EXPECT_EQ(frames[1].MsgId, 23);
  EXPECT_EQ(frames[1].Object, MemoryStreamObject({9}));
  EXPECT_EQ(reader.Buffered(), 5u);
}

// Just the four length bytes are fed, so a refusal has to come from the length alone, before any
// of the body is waited for. Both limits are inclusive: 4 and 100 pass, 3 and 101 do not. The
// length is little-endian, so 00 00 00 04 is 0x04000000, or 67108864, which is 64 MiB. Lengths
// with the top bit set are refused whether they are read as negative or as huge.
TEST(ServerFrameReaderTest, RefusesALengthOutsideTheLimitsAtOnce) {
  struct Row {
    const char* name;
    TBytes header;
    uint32_t maxLength;
    bool refused;
  };
  // clang-format off
  const Row rows[] = {
      {"0",                 {0x00, 0x00, 0x00, 0x00}, kMaxFrameLength, true},
      {"3",                 {0x03, 0x00, 0x00, 0x00}, kMaxFrameLength, true},
      {"4",                 {0x04, 0x00, 0x00, 0x00}, kMaxFrameLength, false},
      {"-1",                {0xFF, 0xFF, 0xFF, 0xFF}, kMaxFrameLength, true},
      {"-2^31",             {0x00, 0x00, 0x00, 0x80}, kMaxFrameLength, true},
      {"64 MiB",            {0x00, 0x00, 0x00, 0x04}, kMaxFrameLength, false},
      {"64 MiB + 1",        {0x01, 0x00, 0x00, 0x04}, kMaxFrameLength, true},
      {"100, limit 100",    {0x64, 0x00, 0x00, 0x00}, 100,             false},
      {"101, limit 100",    {0x65, 0x00, 0x00, 0x00}, 100,             true},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TServerFrameReader reader(row.maxLength);
    reader.Append(row.header.data(), row.header.size());
    TRawFrame frame;
    if (row.refused) {
      EXPECT_THROW(reader.Next(frame), EFrameError);
    } else {
      // An accepted length is not a frame yet: the body is missing, so Next() reports false and
      // does not throw.
      EXPECT_FALSE(reader.Next(frame));
    }
  }
}

TEST(DecodeFrameTest, DecodesPlainAndEnvelopedMessages) {
  TFrameLimits limits;
  TReceivedMessage plain = DecodeFrame({4, kHeartbeatObject}, limits);
  EXPECT_EQ(plain.MsgId, 4);
  EXPECT_FALSE(plain.FromEnvelope);
  auto* heartbeat = dynamic_cast<TDLSMsgHeartbeat*>(plain.Object.get());
  ASSERT_NE(heartbeat, nullptr);
  EXPECT_EQ(heartbeat->SentTime, 1.5);
  EXPECT_EQ(heartbeat->SYSTEM_UserID, 7u);
  EXPECT_TRUE(heartbeat->SYSTEM_IsDeleted);

  const TBytes envelope = EnvelopeObject(4, kHeartbeatObject);
  // The result carries the inner message's id, 4, and not the 12044 of the frame; FromEnvelope is
  // what tells the two ways of arrival apart.
  TReceivedMessage expanded = DecodeFrame({12044, envelope}, limits);
  EXPECT_EQ(expanded.MsgId, 4);
  EXPECT_TRUE(expanded.FromEnvelope);
  EXPECT_EQ(expanded.ExpandedSize, kHeartbeatObject.size());
  // Counts the compressed data alone, without the other 30 bytes of the envelope object.
  EXPECT_EQ(expanded.CompressedSize, envelope.size() - 30);
  EXPECT_TRUE(expanded.Object->IsEqual(*plain.Object));
}

TEST(DecodeFrameTest, RefusesWhatDoesNotDecode) {
  TBytes trailing = kHeartbeatObject;
  trailing.push_back(0);
  TBytes notZlib = EnvelopeObject(4, kHeartbeatObject);
  // Flips every bit of one byte, which must surface as a failed expansion and not as a wrong
  // object.
  notZlib[8] ^= 0xFF;
  TFrameLimits small;
  // One below the 24 bytes of the heartbeat object, so an envelope that is fine under the normal
  // limits is refused for the size it announces.
  small.MaxExpandedSize = 23;
  const TFrameLimits normal;
  // The limits are held by reference, so small and normal have to outlive the rows. Each error is
  // a part of the expected message. The inner id 65540 is 65536 + 4: cut to 16 bits it would pass
  // as message 4, a heartbeat, so the range has to be checked on the full number. The announced
  // sizes 23 and 25 lie one to either side of the true 24, so neither a shorter nor a longer
  // result is let through.
  struct Row {
    const char* name;
    TRawFrame frame;
    const TFrameLimits& limits;
    const char* error;
  };
  // clang-format off
  const Row rows[] = {
      {"unknown class id",        {6, {0x0F, 0x27}},                                          normal, "Unknown ClassId: 9999"},
      {"nothing",                 {6, {}},                                                    normal, ""},
      {"truncated",               {4, TBytes(kHeartbeatObject.begin(), kHeartbeatObject.end() - 1)},
                                                                                              normal, ""},
      {"byte after the object",   {4, trailing},                                              normal, "1 bytes after the object of message 4"},
      {"12044 not an envelope",   {12044, kHeartbeatObject},                                  normal, "message 12044 carries a TDLSMsgHeartbeat, not an envelope"},
      {"envelope not zlib",       {12044, notZlib},                                           normal, "Expansion failed"},
      {"envelope too small",      {12044, EnvelopeObject(4, kHeartbeatObject, 23)},           normal, "envelope expanded to 24 bytes, it announced 23"},
      {"envelope too large",      {12044, EnvelopeObject(4, kHeartbeatObject, 25)},           normal, "envelope expanded to 24 bytes, it announced 25"},
      {"above the lowered cap",   {12044, EnvelopeObject(4, kHeartbeatObject)},               small,  "envelope announces 24 bytes, more than 23"},
      {"inner id above 65535",    {12044, EnvelopeObject(65540, kHeartbeatObject)},           normal, "envelope names message id 65540"},
      {"envelope in envelope",    {12044, EnvelopeObject(12044, EnvelopeObject(4, kHeartbeatObject))},
                                                                                              normal, "envelope inside an envelope"},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    try {
      DecodeFrame(row.frame, row.limits);
      // Reached when nothing was thrown; it records the failure and lets the remaining rows run.
      ADD_FAILURE() << "decoded";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find(row.error), std::string::npos) << e.what();
    }
  }
}

}  // namespace

// A kept buffer is written from its start: a frame encoded into the buffer of a longer one reads
// as the client's encoder writes it, with nothing of the longer one left over.
TEST(EncodeFrameIntoTest, WritesWhatTheClientsEncoderWritesIntoAnyBuffer) {
  TSerMemoryStream large;
  // The temporary vector lives until the end of the statement, long enough for Write to read from
  // its data().
  large.Stream.Write(TBytes(70'000, 5).data(), 70'000);
  TSerMemoryStream small;
  small.Stream.Write(TBytes{1, 2, 3}.data(), 3);
  struct Row {
    const char* name;
    uint16_t msgId;
    const TSerializable* object;
  };
  // The order is the test: the buffer grows, shrinks twice and grows again, so both leftovers and
  // a buffer too short would show. 65535 is the largest id the 16-bit field takes.
  const Row rows[] = {
      {"a large object", 23, &large},
      {"a small one after it", 4, &small},
      {"a heartbeat after that", kMsgHeartbeat, nullptr},
      {"the large one again", 65535, &large},
  };
  const TDLSMsgHeartbeat heartbeat;
  // Declared outside the loop so that each row writes over the frame of the row before.
  TBytes kept;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both branches are lvalues and the heartbeat converts to its base, so this binds to the
    // object itself and no sliced copy is made.
    const TSerializable& object = row.object != nullptr ? *row.object : heartbeat;
    EncodeFrameInto(kept, row.msgId, object);
    // Comparing whole vectors compares their sizes too, so a longer frame's tail would fail here
    // even if the start were right.
    EXPECT_EQ(kept, EncodeFrame(row.msgId, object)->TakeBytes());
  }
}
