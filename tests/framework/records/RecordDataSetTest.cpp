/*
 * Exercises the copying of records to and from a TDataSet. SaveToDataSet turns member values into
 * field texts and posts a new record; LoadFromDataSet converts the current record's fields back
 * into a record object. The two directions treat trouble differently: a failing save leaves no
 * record behind and returns false, while a failing field during a load leaves that one member
 * alone and the rest go on. The fields must be added to the data set before a record is saved or
 * appended.
 */
#include <gtest/gtest.h>

#include "framework/protocol/DListDefs.h"
#include "framework/records/RecordDataSet.h"
#include "tests/testsupport/TestRecords.h"

namespace {

constexpr TDateTime kJune1st2004 = 38139.0;

// String fields of width 20 named after the object's XML elements, as the trader front end
// makes them for query results.
void AddStringFields(TDataSet& dataSet, std::initializer_list<const char*> names) {
  for (const char* name : names) dataSet.AddField(name, TFieldType::String, 20);
}

// At namespace scope the array behind this list lives as long as the list itself, so tests can
// pass it around by value.
const std::initializer_list<const char*> kUserInfoFields = {
    "DLSUserId",       "UserName",      "Password",          "Domains",
    "SYSTEM_DateTime", "SYSTEM_UserID", "SYSTEM_IsArchived", "SYSTEM_IsDeleted"};

// Two saves from one object must give two records, which shows that a save copies the values at
// that moment. Members never set still write a text, such as "0" for Password.
TEST(RecordDataSet, SaveAppendsOneRecordOfMemberTexts) {
  TDataSet dataSet;
  AddStringFields(dataSet, kUserInfoFields);
  TDLSUserInfo r;
  r.DLSUserId = 7;
  r.UserName = "a<b & c";
  // Half a day past midnight is noon, so the text carries 12:00:00; a whole day number would be
  // written without a time.
  r.SYSTEM_DateTime = kJune1st2004 + 0.5;
  r.SYSTEM_IsDeleted = true;
  SaveToDataSet(r, dataSet);
  r.DLSUserId = 8;
  SaveToDataSet(r, dataSet);

  ASSERT_EQ(dataSet.RecordCount(), 2);
  EXPECT_EQ(dataSet.State(), TDataSetState::Browse);
  dataSet.First();
  // clang-format off
  const struct { const char* field; const char* text; } expected[] = {
    {"DLSUserId",         "7"},
    {"UserName",          "a<b & c"},
    {"Password",          "0"},
    {"Domains",           ""},
    {"SYSTEM_DateTime",   "1/6/2004 12:00:00"},
    {"SYSTEM_UserID",     "0"},
    {"SYSTEM_IsArchived", "FALSE"},
    {"SYSTEM_IsDeleted",  "TRUE"},
  };
  // clang-format on
  for (const auto& e : expected) {
    SCOPED_TRACE(e.field);
    EXPECT_EQ(dataSet.FieldByName(e.field)->AsString(), e.text);
  }
  dataSet.Next();
  EXPECT_EQ(dataSet.FieldByName("DLSUserId")->AsString(), "8");
}

// Inner is given real content first, so the empty text cannot come from an empty object. Value()
// is compared instead of AsString() to tell a stored empty string from a field that holds no
// string.
TEST(RecordDataSet, NestedObjectsStoreEmptyText) {
  TDataSet dataSet;
  AddStringFields(dataSet,
                  {"Code", "Signed", "Big", "Upper", "Yes", "Inner", "Items", "Bytes",
                   "SYSTEM_DateTime", "SYSTEM_UserID", "SYSTEM_IsArchived", "SYSTEM_IsDeleted"});
  TTestEveryType r;
  r.Inner.As()->Text = "deep";
  SaveToDataSet(r, dataSet);
  ASSERT_EQ(dataSet.RecordCount(), 1);
  EXPECT_EQ(dataSet.FieldByName("Inner")->Value(), TFieldValue(std::string()));
  EXPECT_EQ(dataSet.FieldByName("Bytes")->Value(), TFieldValue(std::string()));
}

// Both cases fail inside UserName or SYSTEM_DateTime while the new record is still being filled.
// The data set must then be back in Browse with no half-filled record. Day -800000 lies before
// year 1, since day 0 is 30 December 1899.
TEST(RecordDataSet, AFailingRecordIsLeftOutQuietly) {
  // clang-format off
  const struct { const char* name; const char* field; TFieldType type; TDateTime date; } cases[] = {
    {"a text the field type refuses",  "UserName", TFieldType::Integer, 0},
    {"a date that has no text form",   "UserName", TFieldType::String,  -800000},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDataSet dataSet;
    for (const char* name : kUserInfoFields) {
      // The string_view makes this a comparison of characters; two const char* would be compared
      // by address.
      dataSet.AddField(name, std::string_view(name) == c.field ? c.type : TFieldType::String);
    }
    TDLSUserInfo r;
    r.UserName = "x";
    r.SYSTEM_DateTime = c.date;
    EXPECT_FALSE(SaveToDataSet(r, dataSet));
    EXPECT_EQ(dataSet.RecordCount(), 0);
    EXPECT_EQ(dataSet.State(), TDataSetState::Browse);
  }
}

// A missing field is not a failure: the save returns true and reports the member's name through
// the optional third argument.
TEST(RecordDataSet, AMemberWithoutFieldIsSkippedAndTheRecordKept) {
  TDataSet dataSet;
  for (const char* name : kUserInfoFields) {
    if (std::string_view(name) != "Domains") dataSet.AddField(name, TFieldType::String);
  }
  TDLSUserInfo r;
  r.UserName = "x";
  r.Domains = "lost";
  std::vector<std::string> skipped;
  EXPECT_TRUE(SaveToDataSet(r, dataSet, &skipped));
  ASSERT_EQ(dataSet.RecordCount(), 1);
  EXPECT_EQ(dataSet.FieldByName("UserName")->AsString(), "x");
  EXPECT_EQ(skipped, std::vector<std::string>{"Domains"});
  EXPECT_EQ(dataSet.State(), TDataSetState::Browse);
}

// One data-set record with one field, to load from.
void OneRecord(TDataSet& dataSet, const char* name, TFieldType type, const TFieldValue& value) {
  dataSet.AddField(name, type);
  // The value can be set only between Append and Post. After Post the new record is the current
  // one, so callers load without moving first.
  dataSet.Append();
  dataSet.FieldByName(name)->SetValue(value);
  dataSet.Post();
}

// The single letters Y and N come from flag columns kept as text. "yes" gives false, so Y is
// matched as a whole text and not as a first letter.
TEST(RecordDataSet, LoadMapsYAndNToFlags) {
  // clang-format off
  const struct { TFieldValue value; bool flag; } cases[] = {
    {std::string("Y"),     true},
    {std::string("N"),     false},
    {std::string(""),      false},
    {std::string("TRUE"),  true},   // any other text goes through the flag conversion
    {std::string("yes"),   false},
    {true,                 true},
    {false,                false},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value));
    TDataSet dataSet;
    const TFieldType type =
        std::holds_alternative<bool>(c.value) ? TFieldType::Boolean : TFieldType::String;
    OneRecord(dataSet, "Flag", type, c.value);
    TTestFlagRecord boolean;  // Flag is a Boolean member
    // Starting from the opposite value makes a load that never touches the member fail the test.
    boolean.Flag = !c.flag;
    LoadFromDataSet(boolean, dataSet);
    EXPECT_EQ(boolean.Flag, c.flag);
    TTestBitRecord bit;  // Flag is a BIT member
    bit.Flag = !c.flag;
    LoadFromDataSet(bit, dataSet);
    EXPECT_EQ(bit.Flag, c.flag);
  }
}

// One record mixes conversions that work with ones that cannot. "4.6" rounds to 5, the number 12
// becomes the text "12", and the members with a refused, null or missing field keep their earlier
// values.
TEST(RecordDataSet, LoadConvertsEachMemberAndSkipsThoseThatFail) {
  TDataSet dataSet;
  dataSet.AddField("number", TFieldType::String);  // field names match in any case
  dataSet.AddField("Text", TFieldType::Unsigned);
  dataSet.AddField("When", TFieldType::String);
  dataSet.AddField("SYSTEM_UserID", TFieldType::Integer);
  dataSet.AddField("SYSTEM_DateTime", TFieldType::DateTime);
  dataSet.Append();
  dataSet.FieldByName("Number")->SetValue(std::string("4.6"));
  dataSet.FieldByName("Text")->SetValue(uint64_t{12});
  dataSet.FieldByName("When")->SetValue(std::string("1/6/2004 12:00:00"));
  dataSet.FieldByName("SYSTEM_UserID")->SetValue(int64_t{-1});  // no ULONG holds it
  dataSet.Post();

  TTestFlagRecord r;
  r.SYSTEM_UserID = 3;
  r.SYSTEM_DateTime = 1;  // its field is null
  r.Flag = true;          // no field
  LoadFromDataSet(r, dataSet);
  EXPECT_EQ(r.Number, 5u);
  EXPECT_EQ(r.Text, "12");
  EXPECT_EQ(r.When, kJune1st2004 + 0.5);
  EXPECT_EQ(r.SYSTEM_UserID, 3u);
  EXPECT_EQ(r.SYSTEM_DateTime, 1);
  EXPECT_TRUE(r.Flag);

  // A text that does not convert leaves its member and the rest are still read.
  TDataSet bad;
  // The record r is reused, so the values from the first load are what the two failing fields must
  // leave in place. Text comes last to show that reading goes on after them.
  AddStringFields(bad, {"Number", "When", "Text"});
  bad.Append();
  bad.FieldByName("Number")->SetAsString("abc");
  bad.FieldByName("When")->SetAsString("2004-06-01");
  bad.FieldByName("Text")->SetAsString("read");
  bad.Post();
  LoadFromDataSet(r, bad);
  EXPECT_EQ(r.Number, 5u);
  EXPECT_EQ(r.When, kJune1st2004 + 0.5);
  EXPECT_EQ(r.Text, "read");
}

TEST(RecordDataSet, SaveThenLoadGivesAnEqualRecord) {
  TDataSet dataSet;
  AddStringFields(dataSet, kUserInfoFields);
  TDLSUserInfo r;
  // This number is above the signed 32-bit maximum, so a detour through a signed type would show.
  r.DLSUserId = 4000000000u;
  r.UserName = "a<b & \"c\" 'd'";
  r.Password = 17;
  r.Domains = "1,2";
  // 0.75 of a day is 18:00:00 exactly; the text form holds whole seconds, so a finer time would
  // not come back equal.
  r.SYSTEM_DateTime = kJune1st2004 + 0.75;
  r.SYSTEM_UserID = 9;
  r.SYSTEM_IsArchived = true;
  SaveToDataSet(r, dataSet);
  dataSet.First();
  TDLSUserInfo read;
  LoadFromDataSet(read, dataSet);
  EXPECT_TRUE(read.IsEqual(r));
}

}  // namespace
