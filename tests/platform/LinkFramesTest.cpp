/*
 * Checks the byte format in which link frames travel, the reader that rebuilds them from pieces,
 * the zero-ended link data and the socket path of a service. A frame is a four-byte length, lowest
 * byte first, then a kind byte and its texts, each behind a four-byte length of its own; the first
 * length leaves itself out. TLinkFrameReader collects what Append gives it. Next returns a frame
 * once it is complete, nothing while bytes are missing, and throws ELinkError when they cannot
 * form one.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/LinkConversation.h"
#include "platform/LinkFrames.h"

namespace {

using namespace std::string_literals;

// A request for "R1C1": length 9, kind 2, one text of 4 bytes.
const std::string kRequestR1C1 = "\x09\x00\x00\x00\x02\x04\x00\x00\x00R1C1"s;
// An answer with item "A" and text "1\t2\r\n": length 15.
const std::string kDataA =
    "\x0f\x00\x00\x00\x05\x01\x00\x00\x00"
    "A\x05\x00\x00\x00"
    "1\t2\r\n"s;
// A frame without texts: the length 1 covers the kind byte alone. The s suffix keeps the zero
// bytes, at which a plain literal converted to a string would end.
const std::string kClose = "\x01\x00\x00\x00\x07"s;

// The length of kDataA adds up as 1 for the kind, 4 + 1 for "A" and 4 + 5 for the second text: 15,
// or 0x0f.
TEST(LinkFrames, EncodesAndDecodesEachKindAsWorkedOutByHand) {
  // clang-format off
  const struct { const char* name; TLinkFrame frame; std::string bytes; } rows[] = {
    {"request", {TLinkFrameKind::Request, {"R1C1"}},        kRequestR1C1},
    {"data",    {TLinkFrameKind::Data,    {"A", "1\t2\r\n"}}, kDataA},
    {"close",   {TLinkFrameKind::Close,   {}},               kClose},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(EncodeLinkFrame(row.frame), row.bytes);
    TLinkFrameReader reader;
    reader.Append(row.bytes);
    const auto frame = reader.Next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, row.frame);
    EXPECT_EQ(reader.Pending(), 0u);
  }
}

TEST(LinkFrames, EveryPrefixWaitsForTheRestAndFramesFollowOneAnother) {
  const std::string both = kDataA + kRequestR1C1;
  // Cuts at every place short of the full first frame, inside the length field as well; the second
  // Append also brings the whole next frame, which must stay queued until the second Next.
  for (size_t cut = 0; cut < kDataA.size(); ++cut) {
    SCOPED_TRACE(cut);
    TLinkFrameReader reader;
    reader.Append(both.substr(0, cut));
    EXPECT_FALSE(reader.Next());
    reader.Append(both.substr(cut));
    ASSERT_TRUE(reader.Next());
    const auto second = reader.Next();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->Texts[0], "R1C1");
    EXPECT_FALSE(reader.Next());
  }
}

// The inner lengths are checked against the frame: length 6 leaves one byte after the kind and a
// text length, yet that text claims 9.
TEST(LinkFrames, BrokenFramesAreRefusedWithTheirReason) {
  // clang-format off
  const struct { const char* name; std::string bytes; const char* error; } rows[] = {
    {"empty frame",        "\x00\x00\x00\x00"s,                          "empty link frame"},
    {"unknown kind",       "\x01\x00\x00\x00\x09"s,                      "unknown link frame kind"},
    {"kind 0",             "\x01\x00\x00\x00\x00"s,                      "unknown link frame kind"},
    {"text beyond frame",  "\x06\x00\x00\x00\x02\x09\x00\x00\x00R"s,      "link frame text too long"},
    {"text length cut",    "\x03\x00\x00\x00\x02\x01\x00"s,              "link frame too short"},
    {"bytes after texts",  "\x02\x00\x00\x00\x07X"s,                     "bytes after the link frame's texts"},
    {"beyond the limit",   "\x01\x00\x00\x01\x07"s,                      "link frame too long"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TLinkFrameReader reader;
    reader.Append(row.bytes);
    try {
      reader.Next();
      ADD_FAILURE() << "no error";
    } catch (const ELinkError& e) {
      EXPECT_STREQ(e.what(), row.error);
    }
  }
}

TEST(LinkFrames, ALoweredLimitRefusesALongFrameBeforeItArrives) {
  TLinkFrameReader reader(8);
  // Four bytes are enough to read the length 15, so a limit of 8 refuses the frame before its body
  // is there, while 16 lets it through.
  reader.Append(kDataA.substr(0, 4));
  EXPECT_THROW(reader.Next(), ELinkError);
  TLinkFrameReader roomy(16);
  roomy.Append(kDataA);
  EXPECT_TRUE(roomy.Next());
}

TEST(LinkFrames, AFrameWithTheWrongTextsIsNotWritten) {
  EXPECT_THROW(EncodeLinkFrame({TLinkFrameKind::Open, {"excel"}}), ELinkError);
  EXPECT_THROW(EncodeLinkFrame({TLinkFrameKind::Data, {"", std::string(kMaxLinkFrameLength, 'x')}}),
               ELinkError);
}

TEST(LinkData, ThreeZeroEndedPartsWithAService) {
  EXPECT_EQ(EncodeLinkData({"excel", "prices.tsv", "R2C1:R6C5"}),
            "excel\0prices.tsv\0R2C1:R6C5\0"s);
  // clang-format off
  const struct { const char* name; std::string bytes; bool ok; } rows[] = {
    {"three parts",          "excel\0prices\0R1C1:R2C3\0"s,     true},
    {"padded with zeros",    "excel\0prices\0R1C1:R2C3\0\0\0"s, true},
    {"no service",           "\0prices\0R1C1\0"s,               false},
    {"two parts",            "excel\0prices\0"s,                false},
    {"last part not ended",  "excel\0prices\0R1C1"s,            false},
    {"text after the parts", "excel\0prices\0R1C1\0junk"s,      false},
    {"too long",             "excel\0" + std::string(kMaxLinkDataLength, 'x') + "\0R1C1\0"s, false},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(DecodeLinkData(row.bytes).has_value(), row.ok);
  }
  EXPECT_EQ(DecodeLinkData("excel\0prices\0R1C1\0"s), (TLinkData{"excel", "prices", "R1C1"}));
}

TEST(LinkServicePath, OneSocketPerServiceInLowerCaseInsideTheFolder) {
  EXPECT_EQ(LinkServicePath("Excel"), LinkServicePath("excel"));
  EXPECT_EQ(LinkServicePath("Excel").filename(), "excel");
  // Names with separators, dots or nothing in them must still give an entry directly in the
  // folder, never one above it.
  for (const char* name : {"../etc/passwd", "..", ".", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(LinkServicePath(name).parent_path(), LinkServiceFolder());
  }
}

}  // namespace
