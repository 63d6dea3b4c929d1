// The data-set tools against the list server on loopback: the order list as a data set and grid
// (an edit is one update shown with the server's notice, an append shows with the server's add, a
// delete is local only, an element the server deletes during an edit is not written), the list
// viewer's lines for the server's changes, and the session window following logons and logoffs.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "backoffice/datasets/DListDataset.h"
#include "backoffice/datasets/DataSetModel.h"
#include "backoffice/datasets/SessionInformationFm.h"
#include "backoffice/datasets/dlistviewfm.h"
#include "tests/broker/BrokerEndToEnd.h"
#include "tests/desktop/TestMainServices.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/QtMessageWatch.h"
#include "tests/testsupport/gui/Screenshot.h"

namespace {

class DataSetToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string folder = dir_.path().toStdString();
    WriteLogons(folder, {{1, "alice", "secret"}, {2, "bob", "hunter2"}});
    auto aliceUser = UserRecord(1, true, true);
    auto bobUser = UserRecord(2, true, true);
    WriteListFile(folder, {aliceUser.get(), bobUser.get()});
    std::vector<std::unique_ptr<TOrder>> orders;
    for (uint32_t id = 1; id <= 3; ++id) orders.push_back(LiveOrder(id, 10, id % 2 == 1, 7));
    WriteListFile(folder, orders);
    server_ = StartListServer(folder);
    Prepare(client_, *server_, "alice", "secret");
    ASSERT_TRUE(LogOnAndDownload(client_, *server_));
    SetMainServices(&services_);
  }
  void TearDown() override {
    SetMainServices(nullptr);
    Stop(*server_, {&client_});
  }

  TOrderClientDList& Orders() { return *client_.GetOrderDList(); }

  QTemporaryDir dir_;
  std::unique_ptr<TListServerProcess> server_;
  TTestBrokerClient client_;
  TTestMainServices services_{&client_};
};

TEST_F(DataSetToolsTest, TheOrderListBrowsesAndEditsAsADataSet) {
  TDListDataset dataSet;
  dataSet.SetDList(&Orders());
  dataSet.Open();
  TDataSetModel model(dataSet);
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  const int price = dataSet.FieldByName("Prop_OrderPrice")->Index();
  const auto rowOf = [&](int64_t id) {
    for (int row = 0; row < model.rowCount(); ++row) {
      if (dataSet.FieldValueAt(model.RecordOfRow(row), 0) == TFieldValue(id)) return row;
    }
    return -1;
  };
  ASSERT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Prop_OrderId");

  // An edit: one update, in the grid once the server's notice has come.
  const size_t updatesBefore = client_.Count(kMsgUpdateDListElems);
  ASSERT_TRUE(model.setData(model.index(rowOf(2), price), "101.25"));
  EXPECT_EQ(model.index(rowOf(2), price).data().toString(), "99.5");
  EXPECT_EQ(client_.Count(kMsgUpdateDListElems), updatesBefore + 1);
  ASSERT_TRUE(RoundTrip(client_));
  EXPECT_EQ(Orders().FindElem(2)->OrderPrice, "101.25");
  EXPECT_EQ(model.index(rowOf(2), price).data().toString(), "101.25");

  // An append: the row comes with the server's add.
  dataSet.Append();
  dataSet.FieldByName("Prop_OrderPrice")->SetAsString("98.5");
  dataSet.FieldByName("Prop_SecurityId")->SetAsString("10");
  dataSet.Post();
  EXPECT_EQ(model.rowCount(), 3);
  ASSERT_TRUE(WaitFor([&] { return model.rowCount() == 4; })) << server_->StderrText();
  EXPECT_TRUE(dataSet.Locate("Prop_OrderPrice", {std::string("98.5")}));

  // A delete: the row and the local element go, nothing is asked of the server.
  ASSERT_TRUE(dataSet.Locate("Prop_OrderId", {int64_t{1}}));
  dataSet.Delete();
  EXPECT_EQ(model.rowCount(), 3);
  EXPECT_EQ(Orders().FindElem(1), nullptr);
  ASSERT_TRUE(RoundTrip(client_));
  EXPECT_EQ(client_.Count(kMsgDelDListElem), 0u);

  // The server deletes the element being edited: the post is refused and nothing is sent.
  ASSERT_TRUE(dataSet.Locate("Prop_OrderId", {int64_t{3}}));
  dataSet.Edit();
  dataSet.FieldByName("Prop_OrderPrice")->SetAsString("1");
  Orders().DeleteElem(*Orders().FindElem(3));
  ASSERT_TRUE(WaitFor([&] { return model.rowCount() == 2; }));
  EXPECT_EQ(rowOf(3), -1);
  EXPECT_EQ(Orders().FindElem(3), nullptr);
  const size_t updates = client_.Count(kMsgUpdateDListElems);
  EXPECT_THROW(dataSet.Post(), EDataSetError);
  dataSet.Cancel();
  EXPECT_EQ(client_.Count(kMsgUpdateDListElems), updates);
}

TEST_F(DataSetToolsTest, TheViewerLogsTheChosenListsChanges) {
  TDListViewForm first;
  TDListViewForm second;
  ASSERT_EQ(first.cbList->count(), kBrokerDListCount);
  const int orders = first.cbList->findText("TOrder");
  ASSERT_GE(orders, 0);
  first.cbList->setCurrentIndex(orders);
  second.cbList->setCurrentIndex(orders);
  first.show();

  auto order = LiveOrder(0, 10, true, 7);
  Orders().AddElem(*order);
  ASSERT_TRUE(WaitFor([&] { return Orders().Count() == 4; }));
  TOrder* added = nullptr;
  for (int k = 0; k < Orders().Count(); ++k) {
    if (Orders().Item(k)->OrderId > 3) added = Orders().Item(k);
  }
  ASSERT_NE(added, nullptr);
  const uint32_t key = added->OrderId;
  auto changed = std::unique_ptr<TOrder>(static_cast<TOrder*>(added->Clone().release()));
  changed->OrderPrice = std::string(600, '9');
  Orders().AddOrUpdateElem(*changed);
  ASSERT_TRUE(WaitFor([&] { return first.lb->count() == 2; }));
  const int wide = first.HorizontalExtent();
  Orders().DeleteElem(*Orders().FindElem(key));
  ASSERT_TRUE(WaitFor([&] { return first.lb->count() == 3; }));

  const QRegularExpression line(R"(^\d\d:\d\d:\d\d\.\d{3}   (Add|Upd|Del):  <Order>)");
  const char* const actions[] = {"Add", "Upd", "Del"};
  for (TDListViewForm* viewer : {&first, &second}) {
    ASSERT_EQ(viewer->lb->count(), 3);
    for (int k = 0; k < 3; ++k) {
      const QRegularExpressionMatch match = line.match(viewer->lb->item(k)->text());
      ASSERT_TRUE(match.hasMatch()) << viewer->lb->item(k)->text().toStdString();
      EXPECT_EQ(match.captured(1), actions[k]);
    }
  }
  // The long line widened the scroll range; the shorter one after it did not narrow it.
  EXPECT_GT(wide, QFontMetrics(first.lb->font()).horizontalAdvance(std::string(600, '9').c_str()));
  EXPECT_EQ(first.HorizontalExtent(), wide);
  EXPECT_GT(first.lb->horizontalScrollBar()->maximum(), 0);
  SaveScreenshot(first, "DListViewForm");

  // Another choice empties the box and follows the other list only.
  first.cbList->setCurrentIndex(first.cbList->findText("TSecurityDefinition"));
  EXPECT_EQ(first.lb->count(), 0);
  EXPECT_EQ(first.HorizontalExtent(), 0);
  Orders().AddElem(*order);
  ASSERT_TRUE(WaitFor([&] { return second.lb->count() == 4; }));
  EXPECT_EQ(first.lb->count(), 0);
}

TEST_F(DataSetToolsTest, TheSessionWindowFollowsLogonsAndLogoffs) {
  std::unique_ptr<TSessionInformationForm> form(TSessionInformationForm::Execute(nullptr));
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  TDataSetModel& model = *form->DataSource1;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  const auto users = [&] {
    std::vector<std::string> names;
    const int column = form->DListDataset1.FieldByName("Prop_UserName")->Index();
    for (int row = 0; row < model.rowCount(); ++row) {
      names.push_back(model.index(row, column).data().toString().toStdString());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  ASSERT_TRUE(WaitFor([&] { return users() == std::vector<std::string>{"alice"}; }));
  for (int column = 0; column < model.columnCount(); ++column) {
    EXPECT_TRUE(model.headerData(column, Qt::Horizontal).toString().startsWith("Prop_"));
  }
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "Prop_DLSSessionInfoId");

  // A cell being edited while sessions come and go keeps its editor and the typing.
  TFailOnQtMessage lostEditors({"commitData", "does not belong to this view"});
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  const QPersistentModelIndex edited =
      model.index(0, form->DListDataset1.FieldByName("Prop_UserName")->Index());
  form->DBGrid1->edit(edited);
  auto* editor = qobject_cast<QLineEdit*>(form->DBGrid1->indexWidget(edited));
  ASSERT_NE(editor, nullptr);
  editor->setText("typed");
  {
    TTestBrokerClient bob;
    Prepare(bob, *server_, "bob", "hunter2");
    bob.Connect();
    ASSERT_TRUE(WaitFor([&] { return bob.IsLoggedOn; }));
    EXPECT_TRUE(WaitFor([&] { return users() == std::vector<std::string>{"alice", "bob"}; }));
    EXPECT_EQ(form->DBGrid1->indexWidget(edited), editor);
    EXPECT_EQ(editor->text(), "typed");
    form->resize(900, 200);
    SaveScreenshot(*form, "SessionInformationForm");
    bob.AutoReconnect = false;
    bob.SessionTimer().stop();
    bob.Disconnect();
    ASSERT_TRUE(WaitFor([&] { return !bob.IsConnected; }));
  }
  EXPECT_TRUE(WaitFor([&] { return users() == std::vector<std::string>{"alice"}; }));
  EXPECT_EQ(form->DBGrid1->indexWidget(edited), editor);
  EXPECT_EQ(editor->text(), "typed");
  EXPECT_EQ(resets.count(), 0);
  QTest::keyClick(editor, Qt::Key_Escape);
  // Closing only hides the window.
  form->close();
  EXPECT_FALSE(form->isVisible());
}

}  // namespace
