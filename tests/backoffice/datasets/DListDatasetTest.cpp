// A client list as a data set, without a server: the fields a record of every member kind gives,
// values that keep their range (a ULONG past 2^31, a value a member cannot hold), a long string
// shown cut and kept whole, edits writing only what was changed into the element found by key,
// local deletion, bookmarks and Locate, the filter text and its error shown once, binding
// refused for what is not a client list, and the grid model over all of it.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <limits>

#include "backoffice/datasets/DListDataset.h"
#include "backoffice/datasets/DataSetModel.h"
#include "framework/protocol/DListDefs.h"
#include "framework/protocol/MessageIds.h"
#include "framework/records/MemberAccess.h"
#include "platform/MessageBox.h"
#include "tests/testsupport/QtMessageWatch.h"
#include "tests/testsupport/TestDListClient.h"
#include "tests/testsupport/TestRecords.h"

#define TEveryKind_MEMBERS(M)                                                                \
  M(ULONG, Id)                                                                               \
  M(ULONG, Count)                                                                            \
  M(LONG, Signed) M(USHORT, Word) M(Int64, Big) M(String, Text) M(BIT, Bit) M(Boolean, Flag) \
      M(TDateTime, When) M(DontSerialize_ULONG, Kept) M(Nested<TTestFlagRecord>, Inner)      \
          VANTRIC_SYSTEM_MEMBERS(M)
class TEveryKind : public TRecord {
  VANTRIC_RECORD(TEveryKind, 60150, TEveryKind_MEMBERS)
};

namespace {

std::unique_ptr<TEveryKind> Kind(uint32_t id, const std::string& text, int32_t signedValue = 0) {
  auto r = std::make_unique<TEveryKind>();
  r->Id = id;
  r->Text = text;
  r->Signed = signedValue;
  return r;
}

class DListDatasetTest : public ::testing::Test {
 protected:
  DListDatasetTest() : list_(TEveryKind::StaticClass(), &client_) {
    list_.SetLoaded(1);
    list_.InsertElem(Kind(1, "alpha", -5));
    list_.InsertElem(Kind(2, "Beta", 7));
    list_.InsertElem(Kind(3, "betamax", 9));
    dataSet_.SetDList(&list_);
    dataSet_.Open();
  }

  TEveryKind& Elem(uint32_t id) { return dynamic_cast<TEveryKind&>(*list_.FindByKey(id)); }
  // Tells the list's views of a change to elem, as the receive handlers do.
  void Tell(TDListView::TElemEvent TDListView::*event, TSerializable* elem) {
    list_.ForEachView([&](TDListView& view) {
      if (view.*event) (view.*event)(&view, elem);
    });
  }
  TField& Field(const char* name) { return *dataSet_.FieldByName(name); }
  // The server's notice of the last update sent: the element takes it and the views are told.
  void AnswerLastUpdate() {
    const TEveryKind& sent = *Updates().back();
    TSerializable& elem = *list_.FindByKey(sent.Id);
    elem.AssignFrom(sent);
    Tell(&TDListView::OnElemUpdated, &elem);
  }
  // The elements sent in updates, in order.
  std::vector<const TEveryKind*> Updates() const {
    std::vector<const TEveryKind*> sent;
    for (const auto& s : client_.sent) {
      if (s.msgId != kMsgUpdateDListElems) continue;
      const auto& msg = dynamic_cast<const TDLSMsgUpdateDListElems&>(*s.msg);
      sent.push_back(dynamic_cast<const TEveryKind*>(msg.Elem.Get()));
    }
    return sent;
  }

  TTestClient client_;
  TClientDList list_;
  TDListDataset dataSet_;
};

TEST_F(DListDatasetTest, EveryMemberKindHasItsField) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // clang-format off
  const struct { const char* name; TFieldType type; int64_t min, max; int size, width; } rows[] = {
    {"Prop_Id",                TFieldType::Integer,  0,           4294967295, 0,   0},
    {"Prop_Count",             TFieldType::Integer,  0,           4294967295, 0,   0},
    {"Prop_Signed",            TFieldType::Integer,  -2147483648, 2147483647, 0,   0},
    {"Prop_Word",              TFieldType::Integer,  0,           65535,      0,   0},
    {"Prop_Big",               TFieldType::Integer,  kMin,        kMax,       0,   0},
    {"Prop_Text",              TFieldType::String,   kMin,        kMax,       255, 25},
    {"Prop_Bit",               TFieldType::Boolean,  kMin,        kMax,       0,   0},
    {"Prop_Flag",              TFieldType::Boolean,  kMin,        kMax,       0,   0},
    {"Prop_When",              TFieldType::DateTime, kMin,        kMax,       0,   0},
    {"Prop_Kept",              TFieldType::Integer,  0,           4294967295, 0,   0},
    {"Prop_SYSTEM_DateTime",   TFieldType::DateTime, kMin,        kMax,       0,   0},
    {"Prop_SYSTEM_UserID",     TFieldType::Integer,  0,           4294967295, 0,   0},
    {"Prop_SYSTEM_IsArchived", TFieldType::Boolean,  kMin,        kMax,       0,   0},
    {"Prop_SYSTEM_IsDeleted",  TFieldType::Boolean,  kMin,        kMax,       0,   0},
  };
  // clang-format on
  ASSERT_EQ(dataSet_.FieldCount(), static_cast<int>(std::size(rows)));  // no field for Inner
  for (int k = 0; k < dataSet_.FieldCount(); ++k) {
    const auto& row = rows[k];
    SCOPED_TRACE(row.name);
    const TField& field = dataSet_.Fields(k);
    EXPECT_EQ(field.FieldName(), row.name);
    EXPECT_EQ(field.DataType(), row.type);
    EXPECT_EQ(field.MinValue(), row.min);
    EXPECT_EQ(field.MaxValue(), row.max);
    EXPECT_EQ(field.Size(), row.size);
    EXPECT_EQ(field.DisplayWidth(), row.width);
  }
  EXPECT_EQ(dataSet_.StringWidth, 255);
  EXPECT_EQ(dataSet_.Version, 1);
  EXPECT_EQ(dataSet_.RecordCount(), 3);
  EXPECT_EQ(Field("Prop_Text").AsString(), "alpha");
}

TEST_F(DListDatasetTest, ValuesKeepTheirRangeAndOnlyChangedFieldsAreWritten) {
  Elem(1).Text = std::string(300, 'x');
  Elem(1).Big = -3;
  dataSet_.First();
  // A ULONG from 2^31 on reads back unsigned and round-trips.
  dataSet_.Edit();
  Field("Prop_Count").SetValue(int64_t{3000000000});
  Field("Prop_Signed").SetAsString("-2147483648");
  dataSet_.Post();
  // Sent as a copy: the element changes with the server's notice.
  EXPECT_EQ(Elem(1).Count, 0u);
  AnswerLastUpdate();
  EXPECT_EQ(Elem(1).Count, 3000000000u);
  EXPECT_EQ(Elem(1).Signed, INT32_MIN);
  EXPECT_EQ(std::get<int64_t>(Field("Prop_Count").Value()), 3000000000);
  // Another field posted: the long text stays whole and Big stays as it was.
  EXPECT_EQ(Elem(1).Text.size(), 300u);
  EXPECT_EQ(Elem(1).Big, -3);
  ASSERT_EQ(Updates().size(), 1u);
  EXPECT_EQ(Updates()[0]->Text.size(), 300u);
  EXPECT_EQ(Updates()[0]->Count, 3000000000u);

  // Values the members cannot hold are refused, never wrapped; nothing is sent.
  // clang-format off
  const struct { const char* field; TFieldValue value; } refused[] = {
    {"Prop_Count",  int64_t{4294967296}},
    {"Prop_Count",  int64_t{-1}},
    {"Prop_Signed", int64_t{2147483648}},
    {"Prop_Word",   std::string("65536")},
    {"Prop_Id",     2.5},
  };
  // clang-format on
  for (const auto& row : refused) {
    SCOPED_TRACE(row.field);
    dataSet_.Edit();
    EXPECT_THROW(Field(row.field).SetValue(row.value), EDataSetError);
    dataSet_.Cancel();
  }
  // An edit that changes nothing sends nothing.
  dataSet_.Edit();
  dataSet_.Post();
  EXPECT_EQ(Updates().size(), 1u);
  EXPECT_EQ(Elem(1).Count, 3000000000u);
}

TEST_F(DListDatasetTest, PostFindsTheEditedElementByKey) {
  dataSet_.First();
  dataSet_.Next();  // Beta, key 2
  dataSet_.Edit();
  Field("Prop_Text").SetAsString("Gamma");
  // The list changes under the edit: the element before it goes, so betamax takes its place.
  TSerializable* before = list_.FindByKey(1);
  list_.RemoveElem(before);
  const std::unique_ptr<TSerializable> removed(before);
  dataSet_.Post();
  EXPECT_EQ(Elem(2).Text, "Beta");
  AnswerLastUpdate();
  EXPECT_EQ(Elem(2).Text, "Gamma");
  EXPECT_EQ(Elem(3).Text, "betamax");
  EXPECT_EQ(Field("Prop_Id").AsString(), "2");

  // An element gone meanwhile: a data-set error, nothing sent, the edit still pending.
  dataSet_.Edit();
  Field("Prop_Text").SetAsString("lost");
  TSerializable* gone = list_.FindByKey(2);
  list_.RemoveElem(gone);
  std::unique_ptr<TSerializable> owned(gone);
  EXPECT_THROW(dataSet_.Post(), EDataSetError);
  EXPECT_EQ(dataSet_.State(), TDataSetState::Edit);
  dataSet_.Cancel();
  EXPECT_EQ(Updates().size(), 1u);
}

TEST_F(DListDatasetTest, AppendSendsTheNewRecordAndDeleteIsLocal) {
  int made = 0;
  dataSet_.OnObjectCreate = [&made] {
    ++made;
    auto r = std::make_unique<TEveryKind>();
    r->Word = 12;
    return r;
  };
  dataSet_.Append();
  EXPECT_EQ(Field("Prop_Word").AsString(), "12");  // the new object's values
  Field("Prop_Text").SetAsString("new");
  dataSet_.Post();
  EXPECT_EQ(made, 1);
  EXPECT_EQ(list_.Count(), 3);  // only the server's add puts it in the list
  ASSERT_EQ(client_.Count(kMsgAddDListElem), 1u);
  const auto& add = client_.Last<TDLSMsgAddDListElem>(kMsgAddDListElem);
  const auto* sent = dynamic_cast<const TEveryKind*>(add.Elem.Get());
  ASSERT_NE(sent, nullptr);
  EXPECT_EQ(sent->Text, "new");
  EXPECT_EQ(sent->Word, 12);

  ASSERT_TRUE(dataSet_.Locate("Prop_Id", {int64_t{2}}));
  dataSet_.Delete();
  EXPECT_EQ(list_.Count(), 2);
  EXPECT_EQ(list_.FindByKey(2), nullptr);
  EXPECT_EQ(client_.Count(kMsgDelDListElem), 0u);
  EXPECT_EQ(Field("Prop_Id").AsString(), "3");  // the next record
  dataSet_.Close();
  EXPECT_EQ(dataSet_.GetDList(), nullptr);
  EXPECT_EQ(dataSet_.FieldCount(), 0);
}

TEST_F(DListDatasetTest, BookmarksAndLocateOptions) {
  dataSet_.Last();
  const TDataSet::TBookmark last = dataSet_.GetBookmark();
  EXPECT_EQ(Field("Prop_Text").AsString(), "betamax");
  dataSet_.Prior();
  dataSet_.Prior();
  EXPECT_FALSE(dataSet_.Bof());
  dataSet_.Prior();
  EXPECT_TRUE(dataSet_.Bof());
  EXPECT_EQ(Field("Prop_Text").AsString(), "alpha");
  EXPECT_LT(TDataSet::CompareBookmarks(dataSet_.GetBookmark(), last), 0);
  EXPECT_LT(TDataSet::CompareBookmarks(-1, dataSet_.GetBookmark()), 0);
  dataSet_.GotoBookmark(last);
  EXPECT_EQ(Field("Prop_Text").AsString(), "betamax");
  EXPECT_FALSE(dataSet_.BookmarkValid(3));
  EXPECT_THROW(dataSet_.GotoBookmark(3), EDataSetError);
  // Record numbers count the list's rows too.
  ASSERT_TRUE(dataSet_.SetRecNo(2));
  EXPECT_EQ(dataSet_.RecNo(), 2);
  EXPECT_EQ(Field("Prop_Text").AsString(), "Beta");
  EXPECT_FALSE(dataSet_.SetRecNo(4));

  using TOptions = TLocateOptions;
  // clang-format off
  const struct { const char* name; const char* fields; std::vector<TFieldValue> keys; TOptions options; const char* found; } rows[] = {
    {"exact",                 "Prop_Text",             {std::string("Beta")},  {},            "Beta"},
    {"case differs",          "Prop_Text",             {std::string("beta")},  {},            nullptr},
    {"case-insensitive",      "Prop_Text",             {std::string("BETA")},  {true, false}, "Beta"},
    {"partial",               "Prop_Text",             {std::string("bet")},   {false, true}, "betamax"},
    {"partial, any case",     "Prop_Text",             {std::string("BET")},   {true, true},  "Beta"},
    {"shorter field",         "Prop_Text",             {std::string("alphabet")}, {false, true}, nullptr},
    {"two fields",            "Prop_Text;Prop_Signed", {std::string("betamax"), int64_t{9}}, {}, "betamax"},
    {"number as text",        "prop_signed",           {std::string("7")},     {},            "Beta"},
    {"not a number",          "Prop_Signed",           {std::string("x")},     {},            nullptr},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    dataSet_.GotoBookmark(last);
    EXPECT_EQ(dataSet_.Locate(row.fields, row.keys, row.options), row.found != nullptr);
    EXPECT_EQ(Field("Prop_Text").AsString(), row.found != nullptr ? row.found : "betamax");
  }
  const auto looked = dataSet_.Lookup("Prop_Id", {int64_t{2}}, "Prop_Text;Prop_Signed");
  ASSERT_TRUE(looked.has_value());
  EXPECT_EQ(*looked, (std::vector<TFieldValue>{std::string("Beta"), int64_t{7}}));
  EXPECT_FALSE(dataSet_.Lookup("Prop_Id", {int64_t{5}}, "Prop_Text").has_value());
  EXPECT_THROW(dataSet_.Locate("Nothing", {int64_t{1}}), EDataSetError);
}

TEST_F(DListDatasetTest, OnlyClientListsBind) {
  TDListDataset other;
  TSerializableList plain;
  try {
    other.SetDList(&plain);
    FAIL() << "bound";
  } catch (const EDataSetError& e) {
    EXPECT_STREQ(e.what(),
                 "Class TSerializableList is Not derived from TClientDList / TServerDList");
  }
  TClientDList wrapped(TDListElemWrapper::StaticClass(), &client_);
  wrapped.IsWrapped = true;
  wrapped.LocalClassId = 65000;  // registered nowhere
  EXPECT_THROW(other.SetDList(&wrapped), EDataSetError);
  EXPECT_THROW(other.Open(), EDataSetError);  // nothing bound
}

TEST_F(DListDatasetTest, TheGridFollowsTheListAndTheFilter) {
  TMessageBoxScript boxes;
  TDataSetModel model(dataSet_);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  const auto column = [&](const char* name) { return dataSet_.FieldByName(name)->Index(); };
  const auto texts = [&] {
    std::vector<std::string> shown;
    for (int row = 0; row < model.rowCount(); ++row) {
      shown.push_back(model.index(row, column("Prop_Text")).data().toString().toStdString());
    }
    return shown;
  };
  EXPECT_EQ(model.headerData(column("Prop_Text"), Qt::Horizontal).toString(), "Prop_Text");
  EXPECT_EQ(texts(), (std::vector<std::string>{"alpha", "Beta", "betamax"}));

  // A long text shows cut to the string width, and edits whole.
  Elem(3).Text = std::string(300, 'y');
  EXPECT_EQ(model.index(2, column("Prop_Text")).data().toString().size(), 255);
  EXPECT_EQ(model.index(2, column("Prop_Text")).data(Qt::EditRole).toString().size(), 300);

  // A cell edit is one update, shown with the server's notice.
  ASSERT_TRUE(model.setData(model.index(0, column("Prop_Signed")), "42"));
  EXPECT_EQ(Elem(1).Signed, -5);
  AnswerLastUpdate();
  EXPECT_EQ(Elem(1).Signed, 42);
  EXPECT_EQ(model.index(0, column("Prop_Signed")).data().toString(), "42");
  EXPECT_EQ(Updates().size(), 1u);
  EXPECT_EQ(Elem(3).Text.size(), 300u);
  // An edit the member refuses changes nothing and tells the user.
  EXPECT_FALSE(model.setData(model.index(0, column("Prop_Word")), "70000"));
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes.Count(), 1u);
  EXPECT_EQ(Elem(1).Word, 0);

  // The filter text, set while open, and OnFilterRecord's say.
  dataSet_.SetFilterText("prop_id >= 2 AND Prop_Text <> 'BETA'");
  dataSet_.SetFilterOptions(TDataSet::foCaseInsensitive);
  dataSet_.SetFiltered(true);
  EXPECT_EQ(model.rowCount(), 1);
  dataSet_.SetFilterText("prop_id >= 2");
  EXPECT_EQ(model.rowCount(), 2);
  EXPECT_EQ(dataSet_.RecordCount(), 3);  // the element count, whatever the filter
  dataSet_.OnFilterRecord = [](const TDataSet& ds, bool& accept) {
    accept = accept && ds.FieldByName("Prop_Signed")->AsString() != "7";
  };
  model.Reload();
  EXPECT_EQ(texts(), (std::vector<std::string>{std::string(255, 'y')}));
  dataSet_.OnFilterRecord = nullptr;

  // A filter that fails passes nothing and shows its error once, however often it is read.
  dataSet_.SetFilterText("Nme = 1");
  for (int k = 0; k < 3; ++k) model.Reload();
  EXPECT_EQ(model.rowCount(), 0);
  QCoreApplication::processEvents();
  ASSERT_EQ(boxes.Count(), 2u);
  EXPECT_EQ(boxes.Shown()[1].Text, "TdsDBFilter.Factor: Field 'Nme' not found.");
  EXPECT_EQ(boxes.Shown()[1].Kind, TMessageBoxKind::Error);
  // A new text may fail again, and is told again.
  dataSet_.SetFilterText("a 1");
  QCoreApplication::processEvents();
  EXPECT_EQ(boxes.Count(), 3u);

  // Set on a closed data set, a filter never reaches the compiler: the old one stays.
  dataSet_.SetFilterText("Prop_Id = 1");
  dataSet_.Close();
  dataSet_.SetFilterText("Prop_Id = 2");
  dataSet_.SetDList(&list_);
  dataSet_.Open();
  EXPECT_EQ(texts(), (std::vector<std::string>{"alpha"}));
  // Rows came and went through the filters without a reset; only the fields' close and open
  // reset the grid.
  EXPECT_EQ(resets.count(), 2);
}

TEST_F(DListDatasetTest, AnOpenEditorKeepsItsTypingWhileTheListChanges) {
  // Qt's words for an editor its grid lost under it.
  TFailOnQtMessage lostEditors({"commitData", "does not belong to this view"});
  TDataSetModel model(dataSet_);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QTableView grid;
  grid.setModel(&model);
  grid.setItemDelegate(new TDataSetDelegate(model, &grid));
  grid.show();
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  const int text = Field("Prop_Text").Index();
  const auto editorOf = [&](const QModelIndex& index) {
    return qobject_cast<QLineEdit*>(grid.indexWidget(index));
  };

  const QPersistentModelIndex beta = model.index(1, text);
  grid.edit(beta);
  QLineEdit* editor = editorOf(beta);
  ASSERT_NE(editor, nullptr);
  editor->setText("typed");
  // The row above goes, the row below changes, a row comes at the end.
  TSerializable* alpha = list_.FindByKey(1);
  Tell(&TDListView::OnElemDeleted, alpha);
  list_.RemoveElem(alpha);
  delete alpha;
  QCoreApplication::processEvents();  // the deletion's refresh
  Elem(3).Text = "changed";
  Tell(&TDListView::OnElemUpdated, &Elem(3));
  list_.InsertElem(Kind(4, "delta"));
  Tell(&TDListView::OnElemAdded, &Elem(4));

  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(removed.count(), 1);
  EXPECT_EQ(inserted.count(), 1);
  EXPECT_EQ(beta.row(), 0);
  EXPECT_EQ(editorOf(beta), editor);
  EXPECT_EQ(editor->text(), "typed");
  EXPECT_EQ(model.index(1, text).data().toString(), "changed");
  EXPECT_EQ(model.index(2, text).data().toString(), "delta");

  // Enter posts the typing to the element it was typed for (from the event loop).
  QTest::keyClick(editor, Qt::Key_Return);
  QCoreApplication::processEvents();
  AnswerLastUpdate();
  EXPECT_EQ(Elem(2).Text, "typed");
  EXPECT_EQ(model.index(0, text).data().toString(), "typed");
  ASSERT_EQ(Updates().size(), 1u);
  EXPECT_EQ(resets.count(), 0);

  // New fields reset the grid, once the editor open meanwhile has closed.
  grid.edit(model.index(2, text));
  ASSERT_NE(editorOf(model.index(2, text)), nullptr);
  dataSet_.Close();
  dataSet_.SetDList(&list_);
  dataSet_.Open();
  QCoreApplication::processEvents();
  EXPECT_EQ(resets.count(), 0);
  ASSERT_NE(editorOf(model.index(2, text)), nullptr);
  EXPECT_FALSE(model.setData(model.index(2, text), "late"));  // the rows may be another's
  QTest::keyClick(editorOf(model.index(2, text)), Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return resets.count() == 1; }, 2000));
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.index(2, text).data().toString(), "delta");
}

TEST_F(DListDatasetTest, ADateShowsBlankForNoneAndQuestionMarksForNoDate) {
  TDataSetModel model(dataSet_);
  const int when = Field("Prop_When").Index();
  // clang-format off
  const struct {
    const char* name;
    double value;
    const char* shown;
    const char* edited;
  } rows[] = {
      {"a day",           46000.5, "9/12/2025 12:00:00", "9/12/2025 12:00:00"},
      {"none",            0,       "",                   "30/12/1899"},
      {"before year 1",   -693594, "??",                 "-693594"},
      {"after year 9999", 2958466, "??",                 "2958466"},
      {"not a number",    std::numeric_limits<double>::quiet_NaN(), "??", "nan"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Elem(1).When = row.value;
    model.Reload();
    EXPECT_EQ(model.index(0, when).data().toString().toStdString(), row.shown);
    // An edit starts from the value as it stands.
    EXPECT_EQ(model.index(0, when).data(Qt::EditRole).toString().toStdString(), row.edited);
  }
}

}  // namespace
