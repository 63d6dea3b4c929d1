/*
 * Exercises an in-memory record set through its two fields: adding and posting rows, editing,
 * moving, filtering, deleting and looking up, and converting values to a field's type. name_ and
 * count_ are bound once and then read whatever record the cursor stands on, or the pending one
 * after Append or Edit. A write therefore needs Append or Edit before it, and Post or a move that
 * posts after it. Several tests fill rows with AddRow and compare the order that Walk returns,
 * which also moves the cursor.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/DataSet.h"

namespace {

class DataSetTest : public ::testing::Test {
 protected:
  DataSetTest()
      : name_(dataSet_.AddField("Name", TFieldType::String, 20)),
        count_(dataSet_.AddField("Count", TFieldType::Integer)) {}

  // Leaves the new record current and the state Browse, unless a filter hides the record, in which
  // case the cursor goes to the first one shown.
  void AddRow(const std::string& name, int64_t count) {
    dataSet_.Append();
    name_.SetAsString(name);
    count_.SetValue(count);
    dataSet_.Post();
  }

  // The names of the records shown, walking from the first.
  std::vector<std::string> Walk() {
    std::vector<std::string> names;
    // name_ follows the cursor, so the loop reads the name of the record just reached. The cursor
    // ends on the last record shown, and callers that need another one must move again.
    for (dataSet_.First(); !dataSet_.Eof(); dataSet_.Next()) names.push_back(name_.AsString());
    return names;
  }

  // Declared before the two references because members are initialized in declaration order:
  // AddField runs on dataSet_ in the initializers of name_ and count_.
  TDataSet dataSet_;
  TField& name_;
  TField& count_;
};

TEST_F(DataSetTest, FieldsAreFoundInAnyCase) {
  EXPECT_EQ(dataSet_.FieldCount(), 2);
  EXPECT_EQ(dataSet_.FieldByName("nAME"), &name_);
  EXPECT_EQ(dataSet_.FindField("COUNT"), &count_);
  EXPECT_EQ(dataSet_.FieldByName("Missing"), nullptr);
  EXPECT_EQ(name_.Size(), 20);
  EXPECT_EQ(count_.Index(), 1);
  // Names are compared without case here too, so "name" collides with the existing "Name" even
  // though the type differs.
  EXPECT_THROW(dataSet_.AddField("name", TFieldType::Float), EDataSetError);
}

TEST_F(DataSetTest, AppendPostAndCancel) {
  EXPECT_TRUE(dataSet_.Eof());
  // Record numbers start at 1; 0 means there is no current record, and a field read then gives
  // null.
  EXPECT_EQ(dataSet_.RecNo(), 0);
  EXPECT_TRUE(name_.IsNull());

  AddRow("a", 1);
  EXPECT_EQ(dataSet_.RecordCount(), 1);
  EXPECT_EQ(dataSet_.RecNo(), 1);
  EXPECT_FALSE(dataSet_.Eof());

  dataSet_.Append();
  EXPECT_EQ(dataSet_.State(), TDataSetState::Insert);
  EXPECT_TRUE(name_.IsNull());  // the pending record starts empty
  name_.SetAsString("dropped");
  dataSet_.Cancel();
  EXPECT_EQ(dataSet_.State(), TDataSetState::Browse);
  EXPECT_EQ(dataSet_.RecordCount(), 1);
  EXPECT_EQ(name_.AsString(), "a");

  // A second Append posts the pending record first.
  dataSet_.Append();
  name_.SetAsString("b");
  dataSet_.Append();
  name_.SetAsString("c");
  dataSet_.Post();
  EXPECT_EQ(dataSet_.RecNo(), 3);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(DataSetTest, EditChangesTheCurrentRecordOnlyWhenPosted) {
  AddRow("a", 1);
  AddRow("b", 2);
  dataSet_.First();
  dataSet_.Edit();
  // The braces pick the int64_t alternative of the variant; equality also compares which
  // alternative is held, so the expected values are spelled with the same type.
  count_.SetValue(int64_t{10});
  EXPECT_EQ(count_.Value(), TFieldValue(int64_t{10}));
  dataSet_.Cancel();
  EXPECT_EQ(count_.Value(), TFieldValue(int64_t{1}));
  dataSet_.Edit();
  count_.SetValue(int64_t{11});
  dataSet_.Next();  // posts the change before moving
  EXPECT_EQ(name_.AsString(), "b");
  dataSet_.First();
  EXPECT_EQ(count_.Value(), TFieldValue(int64_t{11}));
  EXPECT_EQ(dataSet_.RecordCount(), 2);
}

TEST_F(DataSetTest, MisuseRaises) {
  EXPECT_THROW(dataSet_.Edit(), EDataSetError);  // no current record
  AddRow("a", 1);
  // A posted row is current but not being edited, so the write is refused instead of changing the
  // record silently.
  EXPECT_THROW(name_.SetAsString("x"), EDataSetError);  // Browse state
  dataSet_.Post();                                      // nothing pending: nothing happens
  dataSet_.Cancel();
  EXPECT_EQ(dataSet_.RecordCount(), 1);
}

TEST_F(DataSetTest, NavigationStopsAtTheEnd) {
  AddRow("a", 1);
  AddRow("b", 2);
  dataSet_.First();
  dataSet_.Next();
  // Standing on the last record is not yet the end: Eof turns true when a further Next finds
  // nothing to move to.
  EXPECT_FALSE(dataSet_.Eof());
  dataSet_.Next();
  EXPECT_TRUE(dataSet_.Eof());
  EXPECT_EQ(name_.AsString(), "b");  // stays on the last record
  dataSet_.First();
  EXPECT_FALSE(dataSet_.Eof());
  EXPECT_EQ(dataSet_.RecNo(), 1);
}

TEST_F(DataSetTest, FilterHidesRecords) {
  for (int i = 1; i <= 5; ++i) AddRow(std::string(1, char('a' + i - 1)), i);
  // The filter ignores its argument and reads count_, which works because the field gives the
  // value of the record being tested during the call. Counts 1 to 5 leave 1, 3 and 5, that is a, c
  // and e.
  dataSet_.SetFilter(
      [this](const TDataSet&) { return std::get<int64_t>(count_.Value()) % 2 == 1; });
  EXPECT_EQ(dataSet_.RecordCount(), 3);
  EXPECT_EQ(dataSet_.RecNo(), 1);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"a", "c", "e"}));
  dataSet_.First();
  dataSet_.Next();
  EXPECT_EQ(dataSet_.RecNo(), 2);

  // A posted record that the filter hides leaves the cursor on the first one shown.
  AddRow("f", 6);
  EXPECT_EQ(name_.AsString(), "a");
  // 7 is odd, so the new record stays current and is the fourth shown, after a, c and e.
  AddRow("g", 7);
  EXPECT_EQ(name_.AsString(), "g");
  EXPECT_EQ(dataSet_.RecNo(), 4);

  dataSet_.SetFilter([](const TDataSet&) { return false; });
  EXPECT_EQ(dataSet_.RecordCount(), 0);
  EXPECT_TRUE(dataSet_.Eof());
  EXPECT_TRUE(name_.IsNull());
  // A null filter shows everything again: the five first rows plus f and g, since hiding never
  // removed them.
  dataSet_.SetFilter(nullptr);
  EXPECT_EQ(dataSet_.RecordCount(), 7);
}

TEST_F(DataSetTest, SetRecNoCountsTheRecordsShown) {
  for (int i = 1; i <= 5; ++i) AddRow(std::string(1, char('a' + i - 1)), i);
  dataSet_.SetFilter(
      [this](const TDataSet&) { return std::get<int64_t>(count_.Value()) % 2 == 1; });
  EXPECT_TRUE(dataSet_.SetRecNo(3));
  EXPECT_EQ(name_.AsString(), "e");
  EXPECT_EQ(dataSet_.RecNo(), 3);
  // Past the end or before the first: the current record stays.
  for (const int outside : {0, -1, 4}) {
    EXPECT_FALSE(dataSet_.SetRecNo(outside));
    EXPECT_EQ(name_.AsString(), "e");
  }
  // A pending change is posted before the move.
  dataSet_.Edit();
  name_.SetAsString("E");
  EXPECT_TRUE(dataSet_.SetRecNo(1));
  EXPECT_EQ(dataSet_.State(), TDataSetState::Browse);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"a", "c", "E"}));
}

TEST_F(DataSetTest, FieldsAddedLaterAreNullInEarlierRecords) {
  AddRow("a", 1);
  TField& later = dataSet_.AddField("Later", TFieldType::Boolean);
  // The record was stored when the data set had two fields, so reading the third finds no value:
  // null, and an empty text from AsString.
  dataSet_.First();
  EXPECT_TRUE(later.IsNull());
  EXPECT_EQ(later.AsString(), "");
}

// Runs SetValue over conversions at the edges of the types: 4.5 is refused as an integer while
// -3.0 becomes -3, and 2^64 is one above the largest unsigned value. Blank text becomes null, not
// zero.
TEST(DataSet, ValuesConvertToTheFieldType) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr uint64_t kMaxU = std::numeric_limits<uint64_t>::max();
  // clang-format off
  const struct { const char* name; TFieldType type; TFieldValue in; bool raises; TFieldValue out; } cases[] = {
    {"text to integer",          TFieldType::Integer,  std::string(" -42 "),  false, int64_t{-42}},
    {"plus sign",                TFieldType::Integer,  std::string("+7"),     false, int64_t{7}},
    {"empty text is null",       TFieldType::Integer,  std::string("  "),     false, std::monostate()},
    {"not a number",             TFieldType::Integer,  std::string("4x"),     true,  {}},
    {"fraction to integer",      TFieldType::Integer,  4.5,                   true,  {}},
    {"whole float to integer",   TFieldType::Integer,  -3.0,                  false, int64_t{-3}},
    {"smallest integer",         TFieldType::Integer,  std::string("-9223372036854775808"), false, kMin},
    {"unsigned too large",       TFieldType::Integer,  kMaxU,                 true,  {}},
    {"flag to integer",          TFieldType::Integer,  true,                  true,  {}},
    {"largest unsigned",         TFieldType::Unsigned, std::string("18446744073709551615"), false, kMaxU},
    {"negative to unsigned",     TFieldType::Unsigned, int64_t{-1},           true,  {}},
    {"negative text to unsigned",TFieldType::Unsigned, std::string("-1"),     true,  {}},
    {"2^64 to unsigned",         TFieldType::Unsigned, 18446744073709551616.0, true, {}},
    {"text to float",            TFieldType::Float,    std::string("1.5e3"),  false, 1500.0},
    {"comma is no separator",    TFieldType::Float,    std::string("1,5"),    true,  {}},
    {"infinity refused",         TFieldType::Float,    std::string("inf"),    true,  {}},
    {"integer to date",          TFieldType::DateTime, int64_t{38139},        false, 38139.0},
    {"text to date",             TFieldType::DateTime, std::string("1/6/2004"), true, {}},
    {"text to flag",             TFieldType::Boolean,  std::string("tRUE"),   false, true},
    {"other text to flag",       TFieldType::Boolean,  std::string("Y"),      true,  {}},
    {"number to flag",           TFieldType::Boolean,  int64_t{1},            true,  {}},
    {"float to text",            TFieldType::String,   0.1,                   false, std::string("0.1")},
    {"flag to text",             TFieldType::String,   false,                 false, std::string("False")},
    {"unsigned to text",         TFieldType::String,   kMaxU,                 false, std::string("18446744073709551615")},
    {"null stays null",          TFieldType::String,   std::monostate(),      false, std::monostate()},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDataSet dataSet;
    TField& field = dataSet.AddField("F", c.type);
    // A write outside Append or Edit raises as well, so without this the refused rows would pass
    // for the wrong reason.
    dataSet.Append();
    if (c.raises) {
      EXPECT_THROW(field.SetValue(c.in), EDataSetError);
      EXPECT_TRUE(field.IsNull());
    } else {
      field.SetValue(c.in);
      EXPECT_EQ(field.Value(), c.out);
    }
  }
}

}  // namespace

namespace {

// The own rows walked backwards and deleted under a filter, and the filter text's switch:
// OnFilterRecord alone decides for a data set that reads no filter text.
TEST_F(DataSetTest, BackwardsDeletionAndFilterRecordOverOwnRows) {
  for (int i = 1; i <= 5; ++i) AddRow(std::string(1, char('a' + i - 1)), i);
  dataSet_.OnFilterRecord = [this](const TDataSet&, bool& accept) {
    accept = std::get<int64_t>(count_.Value()) != 2;
  };
  dataSet_.SetFiltered(true);
  dataSet_.Last();
  std::vector<std::string> names;
  for (; !dataSet_.Bof(); dataSet_.Prior()) {
    names.push_back(name_.AsString());
    // Stops while a is still current, so that the Prior after the loop is the step that runs into
    // the beginning and sets Bof.
    if (name_.AsString() == "a") break;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"e", "d", "c", "a"}));
  dataSet_.Prior();
  EXPECT_TRUE(dataSet_.Bof());

  ASSERT_TRUE(dataSet_.Locate("name", {std::string("C")}, TLocateOptions{true, false}));
  const TDataSet::TBookmark c = dataSet_.GetBookmark();
  dataSet_.Delete();
  EXPECT_EQ(name_.AsString(), "d");  // the next one shown takes its place
  // a, b, d and e remain: StoredCount includes b, which the filter hides.
  EXPECT_EQ(dataSet_.StoredCount(), 4);
  dataSet_.Last();
  dataSet_.Delete();
  EXPECT_EQ(name_.AsString(), "d");  // no next one: the one before
  EXPECT_EQ(Walk(), (std::vector<std::string>{"a", "d"}));
  dataSet_.SetFiltered(false);
  EXPECT_EQ(Walk(), (std::vector<std::string>{"a", "b", "d"}));
  // c and e are gone by now; the bookmark taken on c leads to d, while 3 raises with just a, b and
  // d stored.
  dataSet_.GotoBookmark(c);
  EXPECT_EQ(name_.AsString(), "d");
  EXPECT_THROW(dataSet_.GotoBookmark(3), EDataSetError);
  // The key is the text "2" against an integer field, and the result holds the value of the named
  // field from the matching record.
  EXPECT_EQ(dataSet_.Lookup("Count", {std::string("2")}, "Name"),
            (std::vector<TFieldValue>{std::string("b")}));
}

}  // namespace
