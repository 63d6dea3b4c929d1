/*
 * Checks registered record classes with parameterized tests, which a test program instantiates for
 * the classes it wants. Each test creates an object of its class and fills it with sample values;
 * three of them send it through the compact, XML and tagged forms and compare what comes back. The
 * fourth reads and writes each member through the accessor functions, taking the expected results
 * from a table with one case for each kind of value, so a new kind needs a case there. The two
 * functions at the end serve the instantiation: one selects classes by id, the other names the
 * test instances.
 */
#include "tests/testsupport/RegistryRoundTrip.h"

#include <cctype>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/records/MemberAccess.h"
#include "framework/records/Record.h"
#include "tests/testsupport/SampleRecords.h"

namespace {

// True when the XML form carries the whole object. A list reads back items of the class its
// CreateItem makes, and a plain TSerializable item writes nothing, so it is not read back; a
// nested plain TSerializable member is filled in place and stays equal.
bool XmlCarriesAll(const TSerializable& object) {
  if (const auto* list = dynamic_cast<const TSerializableList*>(&object)) {
    // Made only to learn which class the list would create on reading. An empty list passes
    // whatever that class is.
    const std::unique_ptr<TSerializable> made = list->CreateItem();
    for (int i = 0; i < list->Count(); ++i) {
      const TSerializable& item = *list->Items(i);
      // Class descriptors are compared by address: an item counts only if it shares the descriptor
      // of the created one.
      if (&item.Class() != &made->Class() || item.ClassId() == TSerializable::kClassId ||
          !XmlCarriesAll(item)) {
        return false;
      }
    }
    return true;
  }
  if (const TMemberTable* table = object.Members()) {
    for (const TMemberRow& row : table->Rows()) {
      // Nested objects are searched to any depth: a record whose member is a list holding one
      // plain TSerializable item gives false.
      if (row.Kind == TMemberKind::Object && !XmlCarriesAll(*row.Of<TNestedBase>(object))) {
        return false;
      }
    }
  }
  return true;
}

// Built with other test support in one translation unit, the suite's tests can reach programs
// that never instantiate it; those programs do not run it and need not say so.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RegisteredClass);

TEST_P(RegisteredClass, RoundTripsThroughCompactFormCopyAndClone) {
  const TSerializableClass& cls = *GetParam();
  std::unique_ptr<TSerializable> original = cls.Create();
  ASSERT_EQ(original->ClassId(), cls.ClassId);
  ASSERT_STREQ(original->ClassName(), cls.ClassName);
  FillSample(*original, 11);

  TMemoryStream stream;
  original->SerializeToStream(stream);
  // Taken before the seek, to check below that decoding ends exactly where writing did. A reader
  // that stopped short or ran on would misplace whatever follows in the stream.
  const size_t written = stream.Size();
  stream.Seek(0);
  // The call is given no class, so the bytes themselves must lead to the right one; the address
  // comparison below checks that.
  std::unique_ptr<TSerializable> decoded = DeSerializeFromStream(stream);
  EXPECT_EQ(stream.Position(), written);
  EXPECT_EQ(&decoded->Class(), &cls);
  EXPECT_TRUE(decoded->IsEqual(*original));
  EXPECT_TRUE(decoded->SerializedEquals(original.get()));

  std::unique_ptr<TSerializable> clone = original->Clone();
  EXPECT_EQ(&clone->Class(), &cls);
  EXPECT_TRUE(clone->IsEqual(*original));
  EXPECT_EQ(clone->MemorySize(), original->MemorySize());

  std::unique_ptr<TSerializable> assigned = cls.Create();
  assigned->AssignFrom(*original);
  // For the plain base class the assignment only has to run without raising; equality is not asked
  // of it.
  if (cls.ClassId != TSerializable::kClassId) {
    EXPECT_TRUE(assigned->IsEqual(*original));
  }
}

TEST_P(RegisteredClass, RoundTripsThroughXmlForm) {
  const TSerializableClass& cls = *GetParam();
  std::unique_ptr<TSerializable> original = cls.Create();
  FillSample(*original, 11);

  std::string xml;
  original->ToXML("", xml);
  std::unique_ptr<TSerializable> read = cls.Create();
  read->FromXML(xml);
  std::string again;
  read->ToXML("", again);
  // Holds for every class, even where the XML leaves something out: what was written must be
  // written again from the object read.
  EXPECT_EQ(again, xml);
  // Equality of the objects can be asked only where no list item is lost on the way through the
  // XML.
  if (XmlCarriesAll(*original)) {
    EXPECT_TRUE(read->IsEqual(*original)) << xml;
  }
}

TEST_P(RegisteredClass, RoundTripsThroughTaggedForm) {
  const TSerializableClass& cls = *GetParam();
  std::unique_ptr<TSerializable> original = cls.Create();
  FillSample(*original, 11);

  TMemoryStream stream;
  original->SaveTagged(stream);
  const size_t written = stream.Size();
  stream.Seek(0);
  // The length equals the size of the whole stream, so it counts its own bytes too. Reading it
  // here also moves the stream to where LoadTagged starts for a list.
  if (dynamic_cast<const TSerializableList*>(original.get()) != nullptr) {
    // A list's length leads its compact form; the record that holds the list reads it.
    ASSERT_EQ(TSerializable::ReadUShort(stream), written);
  }
  // Unlike the compact form, the tagged form is loaded into an object that the caller has already
  // made of the right class.
  std::unique_ptr<TSerializable> read = cls.Create();
  read->LoadTagged(stream);
  EXPECT_EQ(stream.Position(), written);
  EXPECT_TRUE(read->IsEqual(*original));
}

// What the member accessor does with one kind of value.
struct TMemberKindCase {
  // Bit members use the Boolean case, so the table has no case of their own kind.
  TMemberKind kind;
  // Texts in the forms the XML form reads, and what MemberText gives back after each.
  std::vector<std::pair<std::string, std::string>> texts;
  // Texts that do not convert.
  std::vector<std::string> badTexts;
  // Whole numbers: the range the member holds, the nearest refused number on either side where
  // an int64 has one, and a fraction with what it rounds to. No range: numbers are refused.
  std::optional<std::pair<int64_t, int64_t>> range;
  // Both neighbours are empty for Int64, whose range leaves no int64 outside it.
  std::optional<int64_t> belowRange;
  std::optional<int64_t> aboveRange;
  // The fraction comes first, then the whole number expected from it.
  std::optional<std::pair<double, int64_t>> rounding;
};

// Expected accessor results by kind. Integer texts may wrap to the member's width: "70000" in a
// UShort gives 70000 - 65536 = 4464, and "4294967295" in a Long gives -1. Numbers out of range are
// refused instead. Halves round to the even neighbour: 4.5 gives 4, 3.5 gives 4 and -2.5 gives -2.
// Dates are day first, so "31/6/2004" fails because June has 30 days.
const TMemberKindCase& CaseOf(TMemberKind kind) {
  constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
  constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
  // clang-format off
  static const TMemberKindCase kCases[] = {
    {TMemberKind::ULong,
     {{"4294967295", "4294967295"}, {"-1", "4294967295"}, {" 12.5 ", "12"}, {"", "0"}},
     {"12ab", "1e300", "0x10"},
     std::pair<int64_t, int64_t>{0, 4294967295}, -1, 4294967296, std::pair{4.5, 4}},
    {TMemberKind::Long,
     {{"-2147483648", "-2147483648"}, {"4294967295", "-1"}, {"4.6", "5"}, {"", "0"}},
     {"x", "1e300", "$10"},
     std::pair<int64_t, int64_t>{-2147483648, 2147483647}, -2147483649, 2147483648,
     std::pair{-2.5, -2}},
    {TMemberKind::UShort,
     {{"65535", "65535"}, {"70000", "4464"}, {"-1", "65535"}},
     {"", "1.5", "4294967296"},
     std::pair<int64_t, int64_t>{0, 65535}, -1, 65536, std::pair{65535.4, 65535}},
    {TMemberKind::Int64,
     {{"-9223372036854775808", "-9223372036854775808"}, {"9223372036854775807", "9223372036854775807"},
      {"", "0"}},
     {"9223372036854775808", "1.5", "1 2"},
     std::pair{kInt64Min, kInt64Max}, std::nullopt, std::nullopt, std::pair{3.5, 4}},
    {TMemberKind::String,
     {{"s<&'\"\xA3", "s<&'\"\xA3"}, {"", ""}, {" 12 ", " 12 "}},
     {},
     std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    {TMemberKind::Boolean,
     {{"TRUE", "TRUE"}, {"t", "TRUE"}, {"Total", "TRUE"}, {"1", "FALSE"}, {"FALSE", "FALSE"}},
     {},
     std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    {TMemberKind::DateTime,
     {{"1/6/2004 12:00:00", "1/6/2004 12:00:00"}, {" 01/06/2004 ", "1/6/2004"},
      {"29/2/2000 1:2:3", "29/2/2000 01:02:03"}, {"1/1/0001", "1/1/0001"}},
     {"2004-06-01", "31/6/2004", "1/6/2004 24:00:00", ""},
     std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  // clang-format on
  const TMemberKind wanted = kind == TMemberKind::Bit ? TMemberKind::Boolean : kind;
  for (const TMemberKindCase& c : kCases) {
    if (c.kind == wanted) return c;
  }
  // A kind without a case ends the test with an exception instead of passing unchecked.
  throw std::logic_error("no case for a member kind");
}

bool IsFlag(TMemberKind kind) { return kind == TMemberKind::Bit || kind == TMemberKind::Boolean; }

// The call raises EConvertError naming the member.
template <class Call>
void ExpectRefused(const TMemberRow& row, Call call) {
  // Only EConvertError counts as a refusal; another exception passes through and fails the test. A
  // call that returns is recorded as a failure, and the test goes on.
  try {
    call();
    ADD_FAILURE() << "not refused";
  } catch (const EConvertError& e) {
    EXPECT_NE(e.Message().find(row.Name), std::string::npos) << e.Message();
  }
}

std::string Lower(std::string text) {
  // tolower is undefined for negative values, which a plain char above 127 can have; hence the
  // cast to unsigned char.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

TEST_P(RegisteredClass, MembersReadAndWriteThroughTheAccessor) {
  const TSerializableClass& cls = *GetParam();
  std::unique_ptr<TSerializable> record = cls.Create();
  EXPECT_EQ(FindMember(*record, "NoSuchMember"), nullptr);
  EXPECT_EQ(MemberText(*record, "NoSuchMember"), std::nullopt);
  EXPECT_FALSE(SetMemberText(*record, "NoSuchMember", "1"));
  // Classes without a member table are done after the checks with an unknown name.
  if (record->Members() == nullptr) return;
  FillSample(*record, 11);

  for (const TMemberRow& row : record->Members()->Rows()) {
    SCOPED_TRACE(row.Name);
    // The lower-case name must find the very row of the table, which shows that lookup ignores
    // case.
    EXPECT_EQ(FindMember(*record, Lower(row.Name)), &row);
    if (row.Kind == TMemberKind::Object) {
      // A nested object has no single value to read or write as text; that is reported as a wrong
      // parameter, not as a failed conversion.
      EXPECT_THROW(MemberText(*record, row), EInvalidParameter);
      EXPECT_THROW(SetMemberText(*record, row, ""), EInvalidParameter);
      continue;
    }
    const TMemberKindCase& c = CaseOf(row.ValueKind);
    // A copy taken before this member is changed, used at the end of the round to restore the
    // member and to compare the rest.
    const std::unique_ptr<TSerializable> before = cls.Create();
    before->AssignFrom(*record);

    for (const auto& [text, back] : c.texts) {
      SCOPED_TRACE("text '" + text + "'");
      SetMemberText(*record, row, text);
      EXPECT_EQ(MemberText(*record, row), back);
      EXPECT_EQ(MemberText(*record, Lower(row.Name)), back);
      // What the text gave reads back from the text written.
      ASSERT_TRUE(SetMemberText(*record, Lower(row.Name), back));
      EXPECT_EQ(MemberText(*record, row), back);
    }
    // The value left by the last good text; each refused text must leave it untouched.
    const std::string kept = MemberText(*record, row);
    for (const std::string& text : c.badTexts) {
      SCOPED_TRACE("bad text '" + text + "'");
      ExpectRefused(row, [&] { SetMemberText(*record, row, text); });
      EXPECT_EQ(MemberText(*record, row), kept);
    }

    if (c.range) {
      // The order matters: the upper end is written last, and the refusals below expect to find it
      // still there.
      for (const int64_t number : {c.range->first, c.range->second}) {
        SetMemberInteger(*record, row, number);
        EXPECT_EQ(MemberInteger(*record, row), number);
        EXPECT_EQ(MemberText(*record, row), std::to_string(number));
      }
      for (const std::optional<int64_t> number : {c.belowRange, c.aboveRange}) {
        if (!number) continue;
        SCOPED_TRACE(*number);
        ExpectRefused(row, [&] { SetMemberInteger(*record, row, *number); });
        // The same number must be refused as a double too; the neighbours in the table are small
        // enough for a double to hold exactly.
        ExpectRefused(row, [&] { SetMemberNumber(*record, row, static_cast<double>(*number)); });
        EXPECT_EQ(MemberInteger(*record, row), c.range->second);
      }
      SetMemberNumber(*record, row, c.rounding->first);
      EXPECT_EQ(MemberInteger(*record, row), c.rounding->second);
      EXPECT_EQ(MemberNumber(*record, row), static_cast<double>(c.rounding->second));
      // Not a number, infinity and 2 to the power 63, which is one more than the largest int64 and
      // so is refused by the Int64 kind as well.
      for (const double number : {std::nan(""), HUGE_VAL, 0x1p63}) {
        ExpectRefused(row, [&] { SetMemberNumber(*record, row, number); });
      }
      EXPECT_EQ(MemberInteger(*record, row), c.rounding->second);
      ExpectRefused(row, [&] { MemberDate(*record, row); });
      ExpectRefused(row, [&] { SetMemberBool(*record, row, true); });
    } else if (IsFlag(row.ValueKind)) {
      // Any number but 0 means true, and it is not kept as such: 2 is written and 1 read back.
      SetMemberInteger(*record, row, 2);
      EXPECT_TRUE(MemberBool(*record, row));
      EXPECT_EQ(MemberInteger(*record, row), 1);
      SetMemberNumber(*record, row, 0.0);
      EXPECT_FALSE(MemberBool(*record, row));
      EXPECT_EQ(MemberNumber(*record, row), 0.0);
      SetMemberBool(*record, row, true);
      EXPECT_EQ(MemberText(*record, row), "TRUE");
      ExpectRefused(row, [&] { MemberDate(*record, row); });
    } else if (row.ValueKind == TMemberKind::DateTime) {
      // Dates count days from 30 December 1899, with the time of day as the fraction: 38139 is 1
      // June 2004 and .5 is noon. A whole number has no time, so its text is the date alone.
      SetMemberDate(*record, row, 38139.5);
      EXPECT_EQ(MemberDate(*record, row), 38139.5);
      EXPECT_EQ(MemberNumber(*record, row), 38139.5);
      EXPECT_EQ(MemberText(*record, row), "1/6/2004 12:00:00");
      SetMemberInteger(*record, row, 38139);
      EXPECT_EQ(MemberText(*record, row), "1/6/2004");
      // About 2190 years before the start of the count, thus before year 1: the number can be
      // stored, but it has no text.
      SetMemberNumber(*record, row, -800000);
      EXPECT_THROW(MemberText(*record, row), EConvertError);
      // Dates accept a whole number but do not give one back, not even for the whole value
      // -800000.
      ExpectRefused(row, [&] { MemberInteger(*record, row); });
      ExpectRefused(row, [&] { MemberBool(*record, row); });
    } else {
      // Strings refuse every typed access, even where the text looks numeric: the value held here
      // is " 12 " from the last text case.
      ExpectRefused(row, [&] { MemberNumber(*record, row); });
      ExpectRefused(row, [&] { MemberInteger(*record, row); });
      ExpectRefused(row, [&] { SetMemberNumber(*record, row, 1); });
      ExpectRefused(row, [&] { SetMemberInteger(*record, row, 1); });
      ExpectRefused(row, [&] { MemberDate(*record, row); });
      ExpectRefused(row, [&] { SetMemberBool(*record, row, true); });
      EXPECT_EQ(MemberText(*record, row), kept);
    }

    // Every other member is as it was.
    VisitMemberValue(*record, row, [&](auto& value) {
      // Puts the member's earlier value back in its own type. A difference that remains then lies
      // in another member, as after a write of the wrong width, and the next row starts from the
      // sample values again.
      value = row.Of<std::remove_reference_t<decltype(value)>>(*before);
    });
    EXPECT_TRUE(record->IsEqual(*before));
  }
}

}  // namespace

// Google Test wants these names unique within an instantiation and made of letters, digits and
// underscores, so the class names must be so too.
std::string RegisteredClassName(const ::testing::TestParamInfo<const TSerializableClass*>& info) {
  return info.param->ClassName;
}

std::vector<const TSerializableClass*> RegisteredClassesBetween(uint16_t first, uint16_t last) {
  std::vector<const TSerializableClass*> classes;
  for (const TSerializableClass* cls : SerializableClasses()) {
    // Both ends belong to the range: 10 to 20 takes in ids 10 and 20, so neighbouring ranges must
    // not share an end. The pointers are the registry's own, which the address comparisons in the
    // tests rely on.
    if (cls->ClassId >= first && cls->ClassId <= last) classes.push_back(cls);
  }
  return classes;
}
