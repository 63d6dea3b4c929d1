/*
 * Pins the compact binary form byte by byte and checks the class registry that decoding relies on.
 * Helpers turn an object into bytes and back, and a table of golden cases pairs object factories
 * with expected bytes and memory sizes. That table drives both the round trip and the truncation
 * test, so a new row is covered by both. Later tests handle malformed input, nesting, string
 * limits and tolerant reading of flags. The registry is shared by the whole process, so names
 * registered here stay for later tests.
 */
#include <gtest/gtest.h>

#include "framework/records/Record.h"
#include "framework/records/Serializable.h"
#include "tests/testsupport/TestRecords.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encode(const TSerializable& object) {
  TMemoryStream stream;
  object.SerializeToStream(stream);
  return stream.Bytes();
}

// Passing consumed reports where reading stopped, which lets a test prove that no byte was left
// over. It is not set when decoding throws.
std::unique_ptr<TSerializable> Decode(const Bytes& bytes, size_t* consumed = nullptr) {
  TMemoryStream stream(bytes);
  auto object = DeSerializeFromStream(stream);
  if (consumed) *consumed = stream.Position();
  return object;
}

// Returns the message so a table can compare it; "(decoded)" stands for input that was accepted.
// Other exception types pass through and fail the test.
std::string DecodeError(const Bytes& bytes) {
  try {
    Decode(bytes);
  } catch (const EDeserializationException& e) {
    return e.Message();
  }
  return "(decoded)";
}

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The 33-byte golden record: class id 60000, "ab", 7, 1.5, True, zero system members.
const Bytes kFlagRecord = {0x60, 0xEA,                                      // class id 60000
                           0x02, 0x00, 'a',  'b',                           // Text
                           0x07, 0x00, 0x00, 0x00,                          // Number
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F,  // When 1.5
                           0x01,                                            // Flag
                           0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // SYSTEM_DateTime
                           0x00, 0x00, 0x00, 0x00,                          // SYSTEM_UserID
                           0x00, 0x00};  // SYSTEM_IsArchived, SYSTEM_IsDeleted

// The same with the flag as a BIT: its bit byte follows the class id.
const Bytes kBitRecord = {0x61, 0xEA, 0x01,  // class id 60001, bit byte
                          0x02, 0x00, 'a',  'b',  0x07, 0x00, 0x00, 0x00,  // Text, Number
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F,  // When
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00};

// A template because the two record types share these member names while storing the flag
// differently. 1.5 has an exact double form, 0x3FF8000000000000, so its little-endian bytes end in
// F8 3F.
template <class T>
void SetGoldenValues(T& r) {
  r.Text = "ab";
  r.Number = 7;
  r.When = 1.5;
  r.Flag = true;
}

std::unique_ptr<TSerializable> GoldenFlagRecord() {
  auto r = std::make_unique<TTestFlagRecord>();
  SetGoldenValues(*r);
  return r;
}

std::unique_ptr<TSerializable> GoldenBitRecord() {
  auto r = std::make_unique<TTestBitRecord>();
  SetGoldenValues(*r);
  return r;
}

// Nine flags need two bit bytes. The ninth is bit 0 of the second byte, which gives 0x00, 0x01
// after the class id.
std::unique_ptr<TSerializable> NinthBitOnly() {
  auto r = std::make_unique<TTestNineBits>();
  r->B9 = true;
  return r;
}

std::unique_ptr<TSerializable> ListOfTwo() {
  auto list = std::make_unique<TSerializableList>();
  // Add takes over the unique_ptr, so the list frees both records.
  list->Add(GoldenFlagRecord());
  list->Add(GoldenFlagRecord());
  return list;
}

// An empty content writes zero bytes, which leaves a stream whose encoding is just its id and a
// zero length.
std::unique_ptr<TSerializable> StreamOf(Bytes content) {
  auto s = std::make_unique<TSerMemoryStream>();
  s->Stream.Write(content.data(), content.size());
  return s;
}

struct GoldenCase {
  const char* name;
  // A plain function pointer, so a lambda used in a row can't capture anything. It builds a fresh
  // object per call.
  std::unique_ptr<TSerializable> (*make)();
  Bytes bytes;
  // The expected MemorySize(), which is unrelated to the length of the encoded bytes: the plain
  // object takes two bytes encoded but reports 12.
  int memorySize;
};

// The rows copy kFlagRecord and kBitRecord during start-up, so those constants must stay defined
// above this table. A list reports 28 plus the sizes of its items, hence 28 + 2 * 56 = 140 for two
// records.
const GoldenCase kGolden[] = {
    {"record with a Boolean", GoldenFlagRecord, kFlagRecord, 56},
    {"record with a BIT", GoldenBitRecord, kBitRecord, 56},
    {"nine BITs, the ninth set", NinthBitOnly, Concat({{0x62, 0xEA, 0x00, 0x01}, Bytes(14, 0)}),
     40},
    {"list of two records", ListOfTwo, Concat({{0x02, 0x00, 0x02, 0x00}, kFlagRecord, kFlagRecord}),
     28 + 2 * 56},
    {"empty list",
     [] { return std::unique_ptr<TSerializable>(new TSerializableList); },
     {0x02, 0x00, 0x00, 0x00},
     28},
    {"empty memory stream", [] { return StreamOf({}); }, {0x03, 0x00, 0x00, 0x00, 0x00, 0x00}, 20},
    {"two-byte memory stream",
     [] {
       // Encoded as id 3, the four-byte length 2, then the content: eight bytes. The memory size
       // is the 20 of an empty stream plus 2.
       return StreamOf({1, 2});
     },
     {0x03, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01, 0x02},
     22},
    {"plain object", [] { return std::make_unique<TSerializable>(); }, {0x01, 0x00}, 12},
    {"record without members",
     [] { return std::unique_ptr<TSerializable>(new TTestNoMembers); },
     {0x65, 0xEA},
     12},
};

TEST(CompactForm, GoldenBytesAndSizes) {
  for (const GoldenCase& row : kGolden) {
    SCOPED_TRACE(row.name);
    auto object = row.make();
    EXPECT_EQ(Encode(*object), row.bytes);
    EXPECT_EQ(object->MemorySize(), row.memorySize);
    size_t consumed = 0;
    auto back = Decode(row.bytes, &consumed);
    // Decoding must stop exactly at the object's end, because in a stream the next object follows
    // at once.
    EXPECT_EQ(consumed, row.bytes.size());
    EXPECT_EQ(back->ClassId(), object->ClassId());
    EXPECT_TRUE(back->IsEqual(*object));
    // Encoding the decoded object again catches a member that is read wrongly but overlooked by
    // the comparison.
    EXPECT_EQ(Encode(*back), row.bytes);
  }
}

TEST(CompactForm, EveryCutOfAGoldenObjectIsRejected) {
  for (const GoldenCase& row : kGolden) {
    // Starts at 0, the empty input, and stops one byte short of the whole object, so every proper
    // prefix must raise the deserialization error.
    for (size_t cut = 0; cut < row.bytes.size(); ++cut) {
      SCOPED_TRACE(std::string(row.name) + " cut at " + std::to_string(cut));
      const Bytes prefix(row.bytes.begin(), row.bytes.begin() + cut);
      EXPECT_THROW(Decode(prefix), EDeserializationException);
    }
  }
}

TEST(CompactForm, MalformedInputGivesTheClearError) {
  Bytes deep;
  // Each group is a list holding one item, which is the next list. The closing empty list makes
  // kMaxNestingDepth + 2 levels, so the limit is passed before the input runs out.
  for (int i = 0; i < kMaxNestingDepth + 1; ++i) deep.insert(deep.end(), {0x02, 0x00, 0x01, 0x00});
  deep.insert(deep.end(), {0x02, 0x00, 0x00, 0x00});
  // clang-format off
  const struct { const char* name; Bytes bytes; std::string error; } cases[] = {
    {"class id 0",             {0x00, 0x00},                           "Illegal ClassId 0"},
    {"unknown class id",       {0xE7, 0x03},                           "Unknown ClassId: 999 in DeSerializeFromStream"},
    {"unknown item in a list", {0x02, 0x00, 0x01, 0x00, 0xE7, 0x03},   "Unknown ClassId: 999 in DeSerializeFromStream"},
    {"string past the end",    {0x60, 0xEA, 0xFF, 0xFF, 'a'},          "Stream read beyond its end: the object is truncated"},
    {"stream length 2^32-1",   {0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 1}, "Stream read beyond its end: the object is truncated"},
    {"list count over items",  {0x02, 0x00, 0x03, 0x00, 0x01, 0x00},   "Stream read beyond its end: the object is truncated"},
    {"nesting over the limit", deep,                                   "Objects nested deeper than 64 in DeSerializeFromStream"},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    // The ids are little-endian: E7 03 is 0x03E7, or 999. The length cases claim more data than
    // follows, such as a string of 65535 bytes with one byte present, and must end in the
    // truncation error.
    EXPECT_EQ(DecodeError(row.bytes), row.error);
  }
}

TEST(CompactForm, NestingUpToTheLimitDecodes) {
  Bytes nested;
  // One wrapper fewer than the limit, plus the empty list inside, gives exactly kMaxNestingDepth
  // levels, the deepest input accepted.
  for (int i = 0; i < kMaxNestingDepth - 1; ++i)
    nested.insert(nested.end(), {0x02, 0x00, 0x01, 0x00});
  nested.insert(nested.end(), {0x02, 0x00, 0x00, 0x00});
  EXPECT_EQ(Encode(*Decode(nested)), nested);
}

TEST(CompactForm, UnknownIdLeavesTheStreamAtTheId) {
  TMemoryStream stream(Bytes{0x01, 0x00, 0xE7, 0x03});
  DeSerializeFromStream(stream);
  EXPECT_THROW(DeSerializeFromStream(stream), EDeserializationException);
  // The first object took two bytes. The failed read goes back to position 2, so a caller can
  // still inspect the unknown id.
  EXPECT_EQ(stream.Position(), 2u);
}

TEST(CompactForm, StringsAreCutAt65535Bytes) {
  TTestFlagRecord r;
  // The length prefix has two bytes, so 70000 characters can't be described. Writing cuts the text
  // to 65535 without raising, and the last 4465 are lost.
  r.Text = std::string(70000, 'x');
  auto back = Decode(Encode(r));
  EXPECT_EQ(static_cast<TTestFlagRecord&>(*back).Text, std::string(65535, 'x'));
  r.Text.clear();
  // Bytes 0 and 1 hold the class id, so the text's length starts at index 2; an empty text writes
  // a zero length.
  EXPECT_EQ(Encode(r)[2], 0x00);
  EXPECT_EQ(Encode(r)[3], 0x00);
}

TEST(CompactForm, BooleanBytesOtherThanZeroReadAsTrueAndStrayBitsAreIgnored) {
  Bytes boolean = kFlagRecord;
  // Index 18 is the flag: 2 bytes of id, 4 of text with its length, 4 of number and 8 of date come
  // before it. 0x7F reads as true and is written back as 1.
  boolean[18] = 0x7F;
  auto r = Decode(boolean);
  EXPECT_TRUE(static_cast<TTestFlagRecord&>(*r).Flag);
  EXPECT_EQ(Encode(*r), kFlagRecord);

  Bytes bits = kBitRecord;
  bits[2] = 0xFF;  // only bit 0 belongs to a member
  auto b = Decode(bits);
  EXPECT_TRUE(static_cast<TTestBitRecord&>(*b).Flag);
  EXPECT_EQ(Encode(*b), kBitRecord);
}

TEST(CompactForm, NestedMemberTakesTheClassTheStreamNames) {
  TTestEveryType outer;
  // The member's class is not fixed by the outer record: decoding must create the object from the
  // class id found in the stream.
  outer.Any.Reset(GoldenFlagRecord());
  auto back = Decode(Encode(outer));
  auto& copy = static_cast<TTestEveryType&>(*back);
  ASSERT_NE(dynamic_cast<TTestFlagRecord*>(copy.Any.Get()), nullptr);
  EXPECT_TRUE(copy.IsEqual(outer));
}

TEST(Registry, ListsBaseClassesFirstAndIgnoresASecondRegistration) {
  const auto& classes = SerializableClasses();
  ASSERT_GE(classes.size(), 3u);
  EXPECT_EQ(classes[0]->ClassId, 1);
  EXPECT_EQ(classes[1]->ClassId, 2);
  EXPECT_EQ(classes[2]->ClassId, 3);
  // The size is saved as a number because classes is a reference and could grow along with the
  // registry.
  const size_t before = classes.size();
  RegisterSerializableClass(TSerializableList::StaticClass());
  EXPECT_EQ(SerializableClasses().size(), before);
}

TEST(Registry, FirstClassRegisteredForAnIdWins) {
  // Lookups return the address of a registered class object, so this one is static: a pointer to
  // it would stay valid after the test ends.
  static const TSerializableClass impostor{
      60000, "TImpostor",
      [] { return std::unique_ptr<TSerializable>(std::make_unique<TSerializable>()); }};
  RegisterSerializableClass(impostor);
  EXPECT_EQ(FindSerializableClass(60000), &TTestFlagRecord::StaticClass());
  EXPECT_EQ(FindSerializableClass(59999), nullptr);
  // Id 0 raises, whereas any other id without a class, such as 59999, gives a null pointer that
  // the caller must check.
  EXPECT_THROW(FindSerializableClass(0), EDeserializationException);
}

TEST(Registry, MessageIdNamesKeepTheFirstNameOfAnId) {
  RegisterMessageIdName(61001, "MSG2S_TDListTTestOne ");
  RegisterMessageIdName(61001, "second");
  ASSERT_NE(MessageIdName(61001), nullptr);
  // The first name stays exactly as given, trailing blank included.
  EXPECT_EQ(*MessageIdName(61001), "MSG2S_TDListTTestOne ");
  EXPECT_EQ(MessageIdName(61002), nullptr);
}

TEST(SerializedEquals, ComparesClassAndBytes) {
  TTestFlagRecord a;
  TTestFlagRecord b;
  TTestBitRecord other;
  // The texts differ just in letter case, which must count as a difference because the encoded
  // bytes are compared.
  a.Text = "Ab";
  b.Text = "ab";
  EXPECT_TRUE(a.SerializedEquals(&a));
  EXPECT_FALSE(a.SerializedEquals(&b));
  EXPECT_FALSE(a.SerializedEquals(nullptr));
  b.Text = "Ab";
  EXPECT_TRUE(a.SerializedEquals(&b));
  // Same bytes after the id, different classes.
  TSerializableList emptyList;
  // Both lists are empty, so the class alone tells them apart.
  TTestFlagList emptyTyped;
  EXPECT_FALSE(emptyList.SerializedEquals(&emptyTyped));
  EXPECT_FALSE(a.IsEqual(other));
}

}  // namespace
