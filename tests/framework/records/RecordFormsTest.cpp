// The XML and tagged forms of records, lists and memory streams: golden texts and bytes worked
// out by hand, what the readers accept, and how they fail on malformed input.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/protocol/DListDefs.h"
#include "framework/records/Record.h"
#include "framework/records/TaggedForm.h"
#include "tests/testsupport/TestRecords.h"

namespace {

// Test-only records: every kind of nested member, a chain that nests as deep as it is built, and
// one String member to reach the 16-bit lengths. None of them is registered.
#define TTestHolder_MEMBERS(M)  \
  M(Nested<TSerializable>, Any) \
  M(Nested<TULONG>, Rec) M(Nested<TULONGList>, List) M(Nested<TSerMemoryStream>, MS)
// Any is declared as the plain base class, so a new holder has an object there that reads and
// writes no members. The other three have a class of their own to read into.
class TTestHolder : public TRecord {
  VANTRIC_RECORD(TTestHolder, 60100, TTestHolder_MEMBERS)
};

#define TTestChain_MEMBERS(M) M(Nested<TSerializable>, Next)
// Next starts as a plain object, which ends the chain; putting another TTestChain there adds one
// level.
class TTestChain : public TRecord {
  VANTRIC_RECORD(TTestChain, 60101, TTestChain_MEMBERS)
};

#define TTestOneString_MEMBERS(M) M(String, S)
class TTestOneString : public TRecord {
  VANTRIC_RECORD(TTestOneString, 60102, TTestOneString_MEMBERS)
};

using TBytes = std::vector<uint8_t>;

// 1 June 2004, midnight, in days since 1899-12-30.
constexpr TDateTime kFirstOfJune2004 = 38139.0;

// clang-format off
// A TULONG {ul 5}, system members zero: class name, L = 103, then five fields.
const TBytes kTaggedULong = {
  0x06, 0x00, 'T', 'U', 'L', 'O', 'N', 'G',
  0x67, 0x00,
  0x02, 0x00, 'u', 'l', 0x06, 0x00, 0x05, 0x00, 0x00, 0x00,
  0x0F, 0x00, 'S', 'Y', 'S', 'T', 'E', 'M', '_', 'D', 'a', 't', 'e', 'T', 'i', 'm', 'e',
  0x0A, 0x00, 0, 0, 0, 0, 0, 0, 0, 0,
  0x0D, 0x00, 'S', 'Y', 'S', 'T', 'E', 'M', '_', 'U', 's', 'e', 'r', 'I', 'D',
  0x06, 0x00, 0, 0, 0, 0,
  0x11, 0x00, 'S', 'Y', 'S', 'T', 'E', 'M', '_', 'I', 's', 'A', 'r', 'c', 'h', 'i', 'v', 'e', 'd',
  0x03, 0x00, 0x00,
  0x10, 0x00, 'S', 'Y', 'S', 'T', 'E', 'M', '_', 'I', 's', 'D', 'e', 'l', 'e', 't', 'e', 'd',
  0x03, 0x00, 0x00,
};
// clang-format on

TBytes operator+(TBytes a, const TBytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Test-side encoders for hand-made input.
TBytes U16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
// The low half goes first, so U32(5) is 05 00 00 00, the byte order of the tagged form.
TBytes U32(uint32_t v) { return U16(uint16_t(v)) + U16(uint16_t(v >> 16)); }
// The count covers the characters only and there is no terminator: Str("t") is 01 00 't'.
TBytes Str(std::string_view s) { return U16(uint16_t(s.size())) + TBytes(s.begin(), s.end()); }
// The length F counts its own two bytes, so a four-byte value gives F = 6 and an empty one F = 2.
TBytes Field(std::string_view name, const TBytes& value) {
  return Str(name) + U16(uint16_t(value.size() + 2)) + value;
}
// L counts itself and the fields but not the class name before it. A record without fields has L =
// 2.
TBytes Record(std::string_view className, const TBytes& fields) {
  return Str(className) + U16(uint16_t(fields.size() + 2)) + fields;
}

// Tests take this count before and after an operation to see whether items were freed or leaked,
// so compare differences and not absolute numbers.
int ULongsAlive() { return ::vantric::TInstanceCounter<TULONG>::Count(); }

TBytes Written(const TSerializable& object) {
  TMemoryStream stream;
  object.SaveTagged(stream);
  return stream.Bytes();
}

// With an empty tag a record is written under its class name without the leading T, as
// TDLSUserInfo gives DLSUserInfo.
std::string Xml(const TSerializable& object, const std::string& tag = "") {
  std::string xml;
  object.ToXML(tag, xml);
  return xml;
}

// ---- XML form ----

TEST(RecordXml, GoldenTexts) {
  // The makers return different classes, and the std::function in Case converts them to the base
  // pointer, so one table covers records, lists, streams and the plain object.
  auto userInfo = [] {
    auto r = std::make_unique<TDLSUserInfo>();
    r->DLSUserId = 7;
    r->UserName = "a<b";
    r->Domains = "1";
    r->SYSTEM_DateTime = kFirstOfJune2004;
    return r;
  };
  auto ulong = [] {
    auto r = std::make_unique<TULONG>();
    // The largest 32-bit value would be written as -1 if it passed through a signed type.
    r->ul = 4294967295u;
    r->SYSTEM_DateTime = kFirstOfJune2004 + 0.5 + 0.25 / 86400;  // 12:00:00.250: no milliseconds
    r->SYSTEM_IsDeleted = true;
    return r;
  };
  auto stream = [] {
    auto s = std::make_unique<TSerMemoryStream>();
    const uint8_t bytes[] = {1, 2};
    s->Stream.Write(bytes, 2);
    return s;
  };
  auto list = [] {
    auto l = std::make_unique<TULONGList>();
    l->Add(std::make_unique<TULONG>());
    return l;
  };
  struct Case {
    const char* name;
    std::function<std::unique_ptr<TSerializable>()> make;
    const char* tag;
    const char* xml;
  };
  const Case cases[] = {
      {"user info", userInfo, "",
       "<DLSUserInfo><DLSUserId>7</DLSUserId><UserName>a&lt;b</UserName><Password>0</Password>"
       "<Domains>1</Domains><SYSTEM_DateTime>1/6/2004</SYSTEM_DateTime><SYSTEM_UserID>0"
       "</SYSTEM_UserID><SYSTEM_IsArchived>FALSE</SYSTEM_IsArchived><SYSTEM_IsDeleted>FALSE"
       "</SYSTEM_IsDeleted></DLSUserInfo>"},
      {"tag given, time of day", ulong, "X",
       "<X><ul>4294967295</ul><SYSTEM_DateTime>1/6/2004 12:00:00</SYSTEM_DateTime>"
       "<SYSTEM_UserID>0</SYSTEM_UserID><SYSTEM_IsArchived>FALSE</SYSTEM_IsArchived>"
       "<SYSTEM_IsDeleted>TRUE</SYSTEM_IsDeleted></X>"},
      {"no members", [] { return std::make_unique<TDLSMsgGetDListSummary>(); }, "",
       "<DLSMsgGetDListSummary></DLSMsgGetDListSummary>"},
      {"empty list", [] { return std::make_unique<TSerializableList>(); }, "", "<LIST></LIST>"},
      {"typed list", list, "L",
       "<L><ULONG><ul>0</ul><SYSTEM_DateTime>30/12/1899</SYSTEM_DateTime><SYSTEM_UserID>0"
       "</SYSTEM_UserID><SYSTEM_IsArchived>FALSE</SYSTEM_IsArchived><SYSTEM_IsDeleted>FALSE"
       "</SYSTEM_IsDeleted></ULONG></L>"},
      {"memory stream", stream, "",
       "<SerMemoryStream><Length>2</Length><StreamData>1 2 </StreamData></SerMemoryStream>"},
      {"plain object", [] { return std::make_unique<TSerializable>(); }, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The expected texts fix several rules: a date at midnight has no time part, a zero date is
    // still written as 30/12/1899, and the tag passed in renames only the outer element, so the
    // list item inside L stays ULONG. The plain object writes nothing at all, not even an empty
    // element.
    EXPECT_EQ(Xml(*c.make(), c.tag), c.xml);
  }
}

TEST(RecordXml, NestedMembersWriteUnderTheirNamesAndReadBackInPlace) {
  TTestEveryType r;
  r.Code = 7;
  r.Signed = -3;
  r.Big = -5000000000;
  // This value needs more than 32 bits, so it shows that Big is written and read at full width.
  r.Upper = "x&y";
  r.Yes = true;
  r.Inner.As()->Text = "in";
  r.Inner.As()->Number = 1;
  // 0.375 of a day is 9 hours, which also checks the leading zero in 09:00:00.
  r.Inner.As()->When = kFirstOfJune2004 + 0.375;
  const uint8_t nine = 9;
  r.Bytes.As()->Stream.Write(&nine, 1);
  r.LeftCell = 3;  // DONTSERIALIZE: left out
  const std::string system =
      "<SYSTEM_DateTime>30/12/1899</SYSTEM_DateTime><SYSTEM_UserID>0</SYSTEM_UserID>"
      "<SYSTEM_IsArchived>FALSE</SYSTEM_IsArchived><SYSTEM_IsDeleted>FALSE</SYSTEM_IsDeleted>";
  const std::string xml = Xml(r);
  EXPECT_EQ(xml,
            "<TestEveryType><Code>7</Code><Signed>-3</Signed><Big>-5000000000</Big>"
            "<Upper>x&amp;y</Upper><Yes>TRUE</Yes><Inner><Text>in</Text><Number>1</Number>"
            "<When>1/6/2004 09:00:00</When><Flag>FALSE</Flag>" +
                system +
                "</Inner><Items></Items><Bytes><Length>1</Length><StreamData>9 </StreamData>"
                "</Bytes>" +
                system + "</TestEveryType>");

  TTestEveryType read;
  TSerializable* inner = read.Inner.Get();
  read.FromXML(xml);
  // Reading fills the nested object that is already there. Replacing it would leave pointers held
  // elsewhere dangling.
  EXPECT_EQ(read.Inner.Get(), inner);
  // IsEqual compares this member too, though the XML does not carry it, so it must be set by hand
  // before the comparison.
  read.LeftCell = 3;
  EXPECT_TRUE(read.IsEqual(r));
}

// The name mixes characters that XML must escape with two bytes above 127, which have to pass
// through without any change of encoding.
TEST(RecordXml, TextsReadBackByteForByte) {
  TDLSUserInfo r;
  r.UserName = "a<b & c \" ' \xC8\xA3";
  TDLSUserInfo read;
  read.FromXML(Xml(r));
  EXPECT_EQ(read.UserName, r.UserName);
}

// Lookup ignores case here, whereas the tagged form matches names exactly.
TEST(RecordXml, MembersAreFoundInAnyCaseAndOthersKeepTheirValues) {
  TDLSUserInfo r;
  r.UserName = "kept";
  r.Password = 3;
  r.FromXML("<DLSUserInfo><dlsuserid>5</dlsuserid></DLSUserInfo>");
  EXPECT_EQ(r.DLSUserId, 5u);
  EXPECT_EQ(r.UserName, "kept");
  EXPECT_EQ(r.Password, 3u);
}

// USHORT is the strict one: it refuses empty text and fractions. LONG takes empty text as 0 and
// rounds to the nearest integer, with 12.5 going to the even neighbour 12. After a refusal the
// member keeps the value set beforehand, 1 for Code and 7 for Signed.
TEST(RecordXml, MemberConversions) {
  // clang-format off
  const struct { const char* name; const char* member; const char* text; bool raises;
                 uint16_t code; int32_t sign; } cases[] = {
    {"USHORT",             "Code",   "42",   false, 42, 7},
    {"USHORT empty",       "Code",   "",     true,  1,  7},
    {"USHORT not integer", "Code",   "4.6",  true,  1,  7},
    {"LONG rounded",       "Signed", "-4.6", false, 1,  -5},
    {"LONG half to even",  "Signed", "12.5", false, 1,  12},
    {"LONG empty",         "Signed", "",     false, 1,  0},
    {"LONG not a number",  "Signed", "abc",  true,  1,  7},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTestEveryType r;
    r.Code = 1;
    r.Signed = 7;
    const std::string xml =
        std::string("<R><") + c.member + ">" + c.text + "</" + c.member + "></R>";
    if (c.raises) {
      EXPECT_THROW(r.FromXML(xml), EConvertError);
    } else {
      r.FromXML(xml);
    }
    EXPECT_EQ(r.Code, c.code);
    EXPECT_EQ(r.Signed, c.sign);
  }
  // clang-format off
  const struct { const char* text; bool flag; } flags[] = {
    {"TRUE", true}, {"true", true}, {"Total", true}, {"FALSE", false}, {"1", false},
    {"Y", false},   {"", false},
  };
  // clang-format on
  for (const auto& c : flags) {
    // The texts that give true start with T in either case, even "Total". "Y" gives false here,
    // although loading the same text from a data set gives true.
    SCOPED_TRACE(c.text);
    TTestEveryType r;
    // The opposite start value shows that even empty text is stored, as false, and does not leave
    // the flag alone.
    r.Yes = !c.flag;
    r.FromXML(std::string("<R><Yes>") + c.text + "</Yes></R>");
    EXPECT_EQ(r.Yes, c.flag);
  }
}

// A ULONG takes "-1" and wraps it to 4294967295, while an integer data-set field holding -1 is
// refused. Empty text becomes 0 and overwrites the 9; "abc" raises and leaves it.
TEST(RecordXml, ULongAndDateTimeConversions) {
  // clang-format off
  const struct { const char* text; bool raises; uint32_t number; } numbers[] = {
    {"",    false, 0},
    {"42",  false, 42},
    {"4.6", false, 5},
    {"-1",  false, 4294967295u},
    {"abc", true,  9},
  };
  // clang-format on
  for (const auto& c : numbers) {
    SCOPED_TRACE(c.text);
    TTestFlagRecord r;
    r.Number = 9;
    const std::string xml = std::string("<R><Number>") + c.text + "</Number></R>";
    if (c.raises) {
      EXPECT_THROW(r.FromXML(xml), EConvertError);
    } else {
      r.FromXML(xml);
    }
    EXPECT_EQ(r.Number, c.number);
  }
  TTestFlagRecord r;
  r.FromXML("<R><When>1/6/2004 12:00:00</When></R>");
  EXPECT_EQ(r.When, kFirstOfJune2004 + 0.5);
  // Dates must be in day/month/year order and exist in the calendar: the first text has the wrong
  // layout, the second names a 31st of June. Neither attempt may disturb the value read above.
  EXPECT_THROW(r.FromXML("<R><When>2004-06-01</When></R>"), EConvertError);
  EXPECT_THROW(r.FromXML("<R><When>31/6/2004</When></R>"), EConvertError);
  EXPECT_EQ(r.When, kFirstOfJune2004 + 0.5);
}

// There is no rollback. A caller that catches the error has a record that is partly updated, so it
// should not count on the old state.
TEST(RecordXml, AConversionErrorKeepsWhatWasReadBeforeIt) {
  TTestEveryType r;
  r.Big = 9;
  // Members are read in declaration order: Code, then Signed, which fails; Big is never read.
  EXPECT_THROW(r.FromXML("<R><Big>5</Big><Signed>x</Signed><Code>1</Code></R>"), EConvertError);
  EXPECT_EQ(r.Code, 1);
  EXPECT_EQ(r.Signed, 0);
  EXPECT_EQ(r.Big, 9);
}

// The base class has no members to fill, so the content of Any is passed over and no object of
// another class is made from it. Rec after it must still be read.
TEST(RecordXml, APlainNestedMemberReadsNothing) {
  TTestHolder r;
  TSerializable* any = r.Any.Get();
  r.FromXML("<H><Any><ul>5</ul></Any><Rec><ul>6</ul></Rec></H>");
  EXPECT_EQ(r.Any.Get(), any);
  EXPECT_EQ((*r.Any).ClassId(), TSerializable::kClassId);
  EXPECT_EQ(r.Rec.As()->ul, 6u);
}

// Reading a list from XML adds to what it holds, unlike the tagged form, which replaces the items.
TEST(RecordXml, ListsAppendTheItemsTheyMake) {
  TTestFlagList list;
  auto first = std::make_unique<TTestFlagRecord>();
  first->Number = 1;
  list.Add(std::move(first));
  // The element names do not choose the class: the list makes its own item type, so even
  // "Anything" becomes a TTestFlagRecord.
  list.FromXML(
      "<LIST><TestFlagRecord><Number>2</Number></TestFlagRecord>"
      "<Anything><Number>3</Number><Text>t</Text></Anything></LIST>");
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Item(0)->Number, 1u);
  EXPECT_EQ(list.Item(1)->Number, 2u);
  ASSERT_NE(list.Item(2), nullptr);
  EXPECT_EQ(list.Item(2)->Number, 3u);
  EXPECT_EQ(list.Item(2)->Text, "t");
  // An item that does not convert is not added; those before it stay.
  EXPECT_THROW(list.FromXML("<LIST><A><Number>4</Number></A><B><Number>x</Number></B></LIST>"),
               EConvertError);
  // The three items from before plus A make four; B raised before it could be added.
  EXPECT_EQ(list.Count(), 4);
}

// The bytes are decimal numbers separated by blanks, and each is cut to its low eight bits: 300 -
// 256 = 44, and -1 gives 255. A number that needs more than 32 bits raises instead of being cut.
// The Length element is 99 in all cases and has no effect on the result.
TEST(RecordXml, MemoryStreamBytes) {
  // clang-format off
  const struct { const char* data; bool raises; TBytes bytes; } cases[] = {
    {"1 2 ",          false, {1, 2}},
    {"1 2",           false, {1, 2}},       // a last token without its blank still counts
    {"  7   8  ",     false, {7, 8}},
    {"300 -1 256 ",   false, {44, 255, 0}}, // low eight bits
    {"",              false, {}},
    {"1 x 2 ",        true,  {5, 6}},       // nothing replaced
    {"1 4294967296 ", true,  {5, 6}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data);
    TSerMemoryStream s;
    const uint8_t old[] = {5, 6};
    // The old content tells replacement from appending on success, and shows on failure that all
    // tokens are converted before the stream is changed.
    s.Stream.Write(old, 2);
    const std::string xml =
        std::string("<S><Length>99</Length><StreamData>") + c.data + "</StreamData></S>";
    if (c.raises) {
      EXPECT_THROW(s.FromXML(xml), EConvertError);
    } else {
      s.FromXML(xml);
      // The position is left at the end, so a caller that wants to read the bytes must seek to 0
      // first.
      EXPECT_EQ(s.Stream.Position(), s.Stream.Size());
    }
    EXPECT_EQ(s.Stream.Bytes(), c.bytes);
  }
}

// ---- Tagged form ----

TEST(RecordTagged, GoldenBytes) {
  TULONG ulong;
  ulong.ul = 5;
  EXPECT_EQ(Written(ulong), kTaggedULong);
  // The total is 8 bytes of class name plus L. The fields take 10 + 27 + 21 + 22 + 21 = 101 bytes,
  // and the two bytes of L itself make 103.
  EXPECT_EQ(kTaggedULong.size(), 111u);

  // Even without members the class name and a length are written, so a reader can step over the
  // record.
  EXPECT_EQ(Written(TDLSMsgGetDListSummary()), Str("TDLSMsgGetDListSummary") + U16(2));

  // L adds up from the four fields: Any 7, Rec 5 + 2 + 111 = 118, List 12 and MS 12 give 149, plus
  // 2 for L itself is 151. A nested record is written in full, with its own class name and length,
  // while a list uses the compact form behind a length of its own.
  TTestHolder holder;
  holder.Rec.As()->ul = 5;
  const uint8_t bytes[] = {1, 2};
  holder.MS.As()->Stream.Write(bytes, 2);
  // clang-format off
  const TBytes expected = TBytes{
      0x0B, 0x00, 'T', 'T', 'e', 's', 't', 'H', 'o', 'l', 'd', 'e', 'r',
      0x97, 0x00,                                  // L = 151
      0x03, 0x00, 'A', 'n', 'y', 0x02, 0x00,       // a plain object: no payload
      0x03, 0x00, 'R', 'e', 'c', 0x71, 0x00,       // F = 2 + 111
  } + kTaggedULong + TBytes{
      0x04, 0x00, 'L', 'i', 's', 't', 0x06, 0x00,  // the list's own length ...
      0xF1, 0x2E, 0x00, 0x00,                      // ... and compact form: TULONGList, 0 items
      0x02, 0x00, 'M', 'S', 0x08, 0x00,
      0x02, 0x00, 0x00, 0x00, 0x01, 0x02,          // byte count and bytes
  };
  // clang-format on
  EXPECT_EQ(Written(holder), expected);

  TTestHolder read;
  TMemoryStream stream(expected);
  read.LoadTagged(stream);
  EXPECT_EQ(stream.Position(), expected.size());
  EXPECT_TRUE(read.IsEqual(holder));
}

// Cuts fall inside names, lengths and values alike, and also at 0 bytes. None of them may pass for
// a shorter but complete record.
TEST(RecordTagged, EveryPrefixOfARecordRaises) {
  for (size_t n = 0; n < kTaggedULong.size(); ++n) {
    SCOPED_TRACE(n);
    TMemoryStream stream(TBytes(kTaggedULong.begin(), kTaggedULong.begin() + n));
    TULONG r;
    EXPECT_THROW(r.LoadTagged(stream), EDeserializationException);
  }
}

// Each record is followed by trailer bytes, so a reader that checks only against the end of the
// stream would find data to read and go wrong without noticing. For "F past the record", F = 10
// asks for 8 value bytes; the record has 4 left and the trailer would supply the others, yet it
// must raise. The reader has to hold strings within their field, fields within their record and
// the record within the stream.
TEST(RecordTagged, MalformedAndUnusualInput) {
  // This field takes 8 + 2 + 4 = 14 bytes.
  const TBytes number5 = Field("Number", U32(5));
  const TBytes trailer = U32(0xEEEEEEEE) + U32(0xEEEEEEEE);
  // clang-format off
  const struct { const char* name; TBytes record; bool raises; uint32_t number; const char* text; } cases[] = {
    {"members in another order", Record("R", Field("Text", Str("t")) + number5), false, 5, "t"},
    {"unknown field skipped",    Record("R", Field("zz", {1, 2, 3}) + number5),  false, 5, "old"},
    {"names match by case",      Record("R", Field("number", U32(5))),           false, 9, "old"},
    {"later duplicate wins",     Record("R", number5 + Field("Number", U32(6))), false, 6, "old"},
    {"field longer than value",  Record("R", Field("Number", U32(5) + U16(7)) + Field("Text", Str("t"))),
                                                                                 false, 5, "t"},
    {"no fields",                Record("R", {}),                                false, 9, "old"},
    {"F = 0",                    Record("R", Str("Number") + U16(0) + U32(5)),   true,  9, "old"},
    {"F = 1",                    Record("R", Str("Number") + U16(1) + U32(5)),   true,  9, "old"},
    {"F past the record",        Record("R", Str("Number") + U16(10) + U32(5)),  true,  9, "old"},
    {"F too short for value",    Record("R", Field("Number", U16(5))),           true,  9, "old"},
    {"string past its field",    Record("R", Field("Text", U16(3) + TBytes{'a'})), true, 9, "old"},
    {"no room for F",            Record("R", Str("Number")),                     true,  9, "old"},
    {"name past the record",     Record("R", U16(30) + TBytes{'N', 'u'}),        true,  9, "old"},
    {"L = 0",                    Str("R") + U16(0) + number5,                    true,  9, "old"},
    {"L = 1",                    Str("R") + U16(1) + number5,                    true,  9, "old"},
    {"L past the stream",        Str("R") + U16(200) + number5,                  true,  9, "old"},
    {"class name past stream",   U16(400) + TBytes{'T'},                         true,  9, "old"},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryStream stream(c.record + trailer);
    TTestFlagRecord r;
    r.Number = 9;
    r.Text = "old";
    if (c.raises) {
      EXPECT_THROW(r.LoadTagged(stream), EDeserializationException);
    } else {
      r.LoadTagged(stream);
      // The position must end right behind the record, whatever was skipped in it, because the
      // next record in a stream starts there.
      EXPECT_EQ(stream.Position(), c.record.size());
      // Values of 9 and "old" mean the member was not read, either because its field is absent or
      // because its name differs in case.
      EXPECT_EQ(r.Number, c.number);
      EXPECT_EQ(r.Text, c.text);
    }
  }
}

// The fields are unknown to this class, yet they must be stepped over and the two bytes behind the
// record left unread.
TEST(RecordTagged, ARecordWithoutMembersSkipsEveryField) {
  const TBytes record = Record("TDLSMsgGetDListSummary", Field("ul", U32(5)) + Field("x", {}));
  TMemoryStream stream(record + U16(0xEEEE));
  TDLSMsgGetDListSummary r;
  r.LoadTagged(stream);
  EXPECT_EQ(stream.Position(), record.size());
}

TEST(RecordTagged, RecordsOneAfterAnotherAndFarIntoAStream) {
  TDLSUserInfo a;
  a.DLSUserId = 1;
  a.UserName = "first";
  TDLSUserInfo b;
  b.DLSUserId = 2;
  b.Domains = "second";
  b.SYSTEM_DateTime = kFirstOfJune2004;
  TMemoryStream stream;
  // Starting at 70000, beyond what 16 bits can hold, shows that the lengths are measured from the
  // record and not from the start of the stream.
  stream.SetSize(70000);
  stream.Seek(70000);
  a.SaveTagged(stream);
  const size_t between = stream.Position();
  b.SaveTagged(stream);
  stream.Seek(70000);
  TDLSUserInfo readA;
  TDLSUserInfo readB;
  readA.LoadTagged(stream);
  // The first read must stop exactly where the second write began, or the second record would be
  // read from the wrong place.
  EXPECT_EQ(stream.Position(), between);
  readB.LoadTagged(stream);
  EXPECT_EQ(stream.Position(), stream.Size());
  EXPECT_TRUE(readA.IsEqual(a));
  EXPECT_TRUE(readB.IsEqual(b));
}

TEST(RecordTagged, LengthsBeyond16BitsAreRefusedWhenWritten) {
  // Record: name 16 + L 2; field: name 3, F 2, count 2: L = 2 + 3 + 2 + 2 + n = 9 + n.
  // clang-format off
  const struct { size_t length; bool raises; } cases[] = {
    {65526, false},  // L = 65535
    {65527, true},   // L = 65536
    {65531, true},   // F = 65535, but L beyond
    {65532, true},   // F = 65536
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    TTestOneString r;
    r.S.assign(c.length, 'x');
    TMemoryStream stream;
    if (c.raises) {
      // The writer has to refuse, because the length would wrap: 65536 kept in 16 bits is 0, which
      // a reader rejects as malformed.
      EXPECT_THROW(r.SaveTagged(stream), EInvalidParameter);
      continue;
    }
    r.SaveTagged(stream);
    stream.Seek(0);
    TTestOneString read;
    read.LoadTagged(stream);
    EXPECT_EQ(read.S, r.S);
  }
}

// Builds from the inside out. The loop starts at 1 because the first record exists already, so
// Chain(3) wraps it twice and returns the outermost one.
std::unique_ptr<TTestChain> Chain(int records) {
  auto head = std::make_unique<TTestChain>();
  for (int i = 1; i < records; ++i) {
    auto outer = std::make_unique<TTestChain>();
    // The chain so far must move into the new record before head is replaced, and ownership passes
    // along with it.
    outer->Next.Reset(std::move(head));
    head = std::move(outer);
  }
  return head;
}

// The limit applies to reading: Written succeeds for one level too many, and only LoadTagged
// raises. It bounds the recursion that input bytes can cause. The chain with exactly
// kMaxTaggedNesting records must still load.
TEST(RecordTagged, NestingIsLimited) {
  for (const int records : {kMaxTaggedNesting, kMaxTaggedNesting + 1}) {
    SCOPED_TRACE(records);
    const std::unique_ptr<TTestChain> chain = Chain(records);
    TMemoryStream stream(Written(*chain));
    // A clone nests as deep, so its reader descends as far as the bytes go.
    std::unique_ptr<TSerializable> target = chain->Clone();
    if (records > kMaxTaggedNesting) {
      EXPECT_THROW(target->LoadTagged(stream), EDeserializationException);
    } else {
      target->LoadTagged(stream);
      EXPECT_EQ(stream.Position(), stream.Size());
    }
  }
}

// The writer has a TULONG in Any, while the reader has a plain object there, which consumes none
// of the bytes. The field length F must carry the reader to Rec, or it would take the inside of
// the unread record for the next field.
TEST(RecordTagged, AReaderThatTakesNothingStillMovesPastItsField) {
  TTestHolder written;
  auto record = std::make_unique<TULONG>();
  record->ul = 8;
  written.Any.Reset(std::move(record));
  written.Rec.As()->ul = 5;
  TMemoryStream stream(Written(written));
  TTestHolder read;
  read.LoadTagged(stream);
  EXPECT_EQ(stream.Position(), stream.Size());
  EXPECT_EQ((*read.Any).ClassId(), TSerializable::kClassId);
  EXPECT_EQ(read.Rec.As()->ul, 5u);
}

TEST(RecordTagged, AListTakesTheItemsReadAndFreesThoseItHeld) {
  TULONGList list;
  list.Add(std::make_unique<TULONG>());
  list.Add(std::make_unique<TULONG>());
  // Counted while the list holds its two items. The read frees both and adds one, hence the
  // expected before - 1.
  const int before = ULongsAlive();
  // The compact form alone: the record that holds a list reads its length.
  TMemoryStream stream(TBytes{0xF1, 0x2E, 0x01, 0x00, 0xF0, 0x2E} + U32(7) +
                       TBytes(8 + 4 + 1 + 1, 0));
  // The bytes are the list's class number, an item count of 1, the item's class number and its
  // values in declaration order without names: ul 7, then 14 zero bytes for the four system
  // members.
  list.LoadTagged(stream);
  EXPECT_EQ(stream.Position(), stream.Size());
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Item(0)->ul, 7u);
  // Items that were read must be registered with the list that owns them, just like those passed
  // to Add.
  EXPECT_EQ(list.Item(0)->OwnerLists(), std::vector<TSerializableList*>{&list});
  EXPECT_EQ(ULongsAlive(), before - 1);
}

// The first case names an item class that cannot be made. The second gives the number of TULONG
// itself where a list is expected, followed by a complete value. The third ends after one byte of
// ul.
TEST(RecordTagged, AFailedNestedReadLeavesTheMemberWhole) {
  // clang-format off
  const struct { const char* name; TBytes list; } cases[] = {
    {"unknown item class", TBytes{0xF1, 0x2E, 0x01, 0x00, 0xE7, 0x03}},
    {"not a list",         TBytes{0xF0, 0x2E} + TBytes(4 + 8 + 4 + 1 + 1, 0)},
    {"truncated item",     TBytes{0xF1, 0x2E, 0x01, 0x00, 0xF0, 0x2E, 0x07}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTestHolder r;
    r.List.As()->Add(std::make_unique<TULONG>());
    const int before = ULongsAlive();
    // The lengths of record and field are correct here, so the error has to come from the list
    // data inside them.
    TMemoryStream stream(Record("TTestHolder", Field("List", c.list)));
    EXPECT_THROW(r.LoadTagged(stream), EDeserializationException);
    // The old item must survive, so the new content has to be read completely before it replaces
    // anything. The instance count below shows that partly read items are freed as well.
    EXPECT_EQ(r.List.As()->Count(), 1);
    EXPECT_EQ(ULongsAlive(), before);
  }
}

TEST(RecordTagged, MemoryStreamPayloadIsCountAndBytes) {
  TSerMemoryStream s;
  const uint8_t bytes[] = {9, 8, 7};
  s.Stream.Write(bytes, 3);
  // There is no class name here, just a four-byte count and the raw bytes.
  EXPECT_EQ(Written(s), (TBytes{3, 0, 0, 0, 9, 8, 7}));
  TSerMemoryStream read;
  // The count claims one byte more than the stream has. The count must be checked against the
  // remaining data before anything is taken over, so the target stays empty.
  TMemoryStream past(TBytes{4, 0, 0, 0, 9, 8, 7});
  EXPECT_THROW(read.LoadTagged(past), EDeserializationException);
  EXPECT_EQ(read.Stream.Size(), 0u);
}

}  // namespace
