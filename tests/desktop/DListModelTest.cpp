// The list model over a client list: its columns from the record's members or the window's own,
// and its rows through every change a list goes through (download, additions, updates, single
// and batch deletions, a resynchronisation, the list's end), fed message by message and then by
// a list server on loopback. Every model runs under QAbstractItemModelTester, which ends the
// program at the first signal or answer that breaks the model contract.
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <functional>

#include "desktop/DListModel.h"
#include "framework/protocol/MessageIds.h"
#include "platform/WinText.h"
#include "tests/desktop/TestMainServices.h"
#include "tests/framework/client/ReplicaTestSupport.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/ListServerFixture.h"

namespace {

// The parameter record's ParameterId and Value columns.
constexpr int kIdColumn = 0;
constexpr int kValueColumn = 4;

// A model with the tester attached and its signals counted.
struct TWatchedModel {
  explicit TWatchedModel(TClientDList& list) : model(list) {}
  TDListModel model;
  QAbstractItemModelTester tester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
  QSignalSpy inserted{&model, &QAbstractItemModel::rowsInserted};
  QSignalSpy changed{&model, &QAbstractItemModel::dataChanged};
  QSignalSpy removed{&model, &QAbstractItemModel::rowsRemoved};
  QSignalSpy resets{&model, &QAbstractItemModel::modelReset};
};

// Each row as "<ParameterId cell> <Value cell>", in row order.
std::vector<std::string> Rows(const TDListModel& model) {
  std::vector<std::string> rows;
  for (int row = 0; row < model.rowCount(); ++row) {
    rows.push_back((model.index(row, kIdColumn).data().toString() + " " +
                    model.index(row, kValueColumn).data().toString())
                       .toStdString());
  }
  return rows;
}

// The row each rowsInserted or rowsRemoved names (one row each).
std::vector<int> RowsOf(const QSignalSpy& spy) {
  std::vector<int> rows;
  for (const QList<QVariant>& args : spy) {
    EXPECT_EQ(args.at(1).toInt(), args.at(2).toInt());
    rows.push_back(args.at(1).toInt());
  }
  return rows;
}

// The row each dataChanged covers whole.
std::vector<int> ChangedRows(const QSignalSpy& spy, int columnCount) {
  std::vector<int> rows;
  for (const QList<QVariant>& args : spy) {
    const auto topLeft = args.at(0).value<QModelIndex>();
    const auto bottomRight = args.at(1).value<QModelIndex>();
    EXPECT_EQ(topLeft.row(), bottomRight.row());
    EXPECT_EQ(topLeft.column(), 0);
    EXPECT_EQ(bottomRight.column(), columnCount - 1);
    rows.push_back(topLeft.row());
  }
  return rows;
}

// One change of the list and what the model must show and have told after it.
struct TStep {
  const char* name;
  std::function<void()> act;
  std::vector<std::string> rows;
  std::vector<int> inserted;
  std::vector<int> changed;
  std::vector<int> removed;
  int resets;
};

// Runs each step, waits (when the change comes from a server) for its rows, and checks the
// signals it caused and that keys and rows answer for each other.
void RunSteps(TWatchedModel& watched, const std::vector<TStep>& steps) {
  const TDListModel& model = watched.model;
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.name);
    for (QSignalSpy* spy :
         {&watched.inserted, &watched.changed, &watched.removed, &watched.resets}) {
      spy->clear();
    }
    step.act();
    EXPECT_TRUE(WaitFor([&] { return Rows(model) == step.rows; }));
    EXPECT_EQ(Rows(model), step.rows);
    EXPECT_EQ(RowsOf(watched.inserted), step.inserted);
    EXPECT_EQ(ChangedRows(watched.changed, model.columnCount()), step.changed);
    EXPECT_EQ(RowsOf(watched.removed), step.removed);
    EXPECT_EQ(watched.resets.count(), step.resets);
    for (int row = 0; row < model.rowCount(); ++row) {
      const std::optional<uint32_t> key = model.KeyOfRow(row);
      ASSERT_TRUE(key.has_value());
      EXPECT_EQ(model.index(row, kIdColumn).data().toString(), QString::number(*key));
      EXPECT_EQ(model.RowOfKey(*key), row);
    }
    EXPECT_FALSE(model.KeyOfRow(model.rowCount()).has_value());
  }
}

std::unique_ptr<TDListElemWrapper> WrappedParameter(uint32_t domainId, uint32_t key,
                                                    const std::string& value) {
  return Wrapped(*Parameter(key, value), domainId, key);
}

std::unique_ptr<TIDRange> IdRange(uint32_t first, uint32_t last) {
  auto range = std::make_unique<TIDRange>();
  range->RangeStart = first;
  range->RangeEnd = last;
  return range;
}

std::unique_ptr<TDLSMsgBatchDListElemsDeleted> WrappedBatch(
    uint32_t domainId, const std::vector<std::pair<uint32_t, uint32_t>>& ranges) {
  auto batch = std::make_unique<TDLSMsgBatchDListElemsDeleted>();
  batch->ListId = kWrapperListId;
  batch->WrappedList = true;
  batch->WrappedDomainId = domainId;
  batch->WrappedLocalListId = kParameterClass;
  for (const auto& [first, last] : ranges) batch->IDRangeList.As()->Add(IdRange(first, last));
  return batch;
}

TEST(DListModelTest, ColumnsAreTheRecordsMembersOrTheWindows) {
  TReplicaClient client;
  // Wrapped: the elements travel as wrappers, the columns are the parameter record's.
  TWrappedParameterList list(&client, 3);
  auto parameter = Parameter(7, "\x80 5");
  parameter->IsBoolean = true;
  list.InsertElem(std::move(parameter));

  TDListModel members(list);
  QAbstractItemModelTester membersTester(&members,
                                         QAbstractItemModelTester::FailureReportingMode::Fatal);
  // clang-format off
  const std::vector<std::pair<QString, QString>> expected = {
    {"ParameterId",       "7"},
    {"IsBoolean",         "TRUE"},
    {"IsNumber",          "FALSE"},
    {"Name",              "P7"},
    {"Value",             QString::fromUtf8("\u20AC 5")},
    {"Description",       ""},
    {"SYSTEM_DateTime",   "30/12/1899"},
    {"SYSTEM_UserID",     "0"},
    {"SYSTEM_IsArchived", "FALSE"},
    {"SYSTEM_IsDeleted",  "FALSE"},
  };
  // clang-format on
  ASSERT_EQ(members.columnCount(), static_cast<int>(expected.size()));
  ASSERT_EQ(members.rowCount(), 1);
  for (int column = 0; column < members.columnCount(); ++column) {
    SCOPED_TRACE(column);
    EXPECT_EQ(members.headerData(column, Qt::Horizontal).toString(), expected[column].first);
    EXPECT_EQ(members.index(0, column).data().toString(), expected[column].second);
  }

  std::vector<TDListModel::TColumn> columns;
  columns.push_back({"Setting", [](const TSerializable& elem) {
                       const auto& p = dynamic_cast<const TDLSSystemParameter&>(elem);
                       return QVariant(FromCp1252(p.Name + "=" + p.Value));
                     }});
  columns.push_back(
      {"Broken", [](const TSerializable&) -> QVariant { throw Exception("no such value"); }});
  TDListModel window(list, std::move(columns));
  QAbstractItemModelTester windowTester(&window,
                                        QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_EQ(window.columnCount(), 2);
  EXPECT_EQ(window.headerData(0, Qt::Horizontal).toString(), "Setting");
  EXPECT_EQ(window.index(0, 0).data().toString(), QString::fromUtf8("P7=\u20AC 5"));
  // A column that raises shows nothing rather than carry the exception into the event loop, and
  // the failure is in the client's log.
  TTestMainServices services;
  SetMainServices(&services);
  EXPECT_FALSE(window.index(0, 1).data().isValid());
  SetMainServices(nullptr);
  EXPECT_TRUE(services.Logged("TDListModel.data - Exception in column Broken: no such value"))
      << ::testing::PrintToString(services.lines);

  // Each cell is read from the element as it is now.
  QSignalSpy changed(&window, &QAbstractItemModel::dataChanged);
  client.Receive(kMsgDListElemUpdated,
                 *Notice<TDLSMsgDListElemUpdated>(kWrapperListId, WrappedParameter(3, 7, "6")));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(window.index(0, 0).data().toString(), "P7=6");
}

// The list fed the messages a server sends, one at a time.
TEST(DListModelTest, RowsFollowEveryChangeOfTheListByKey) {
  constexpr uint32_t kDomain = 3;
  TReplicaClient client;
  auto list = std::make_unique<TWrappedParameterList>(&client, kDomain);
  TWatchedModel watched(*list);
  const auto receive = [&](uint16_t msgId, const TSerializable& msg) {
    return [&client, msgId, copy = std::shared_ptr<TSerializable>(msg.Clone())] {
      client.Receive(msgId, *copy);
    };
  };
  const auto download = receive(
      kMsgListSubscrResponse,
      *WrappedAnswer(kDomain, 1,
                     Items(WrappedParameter(kDomain, 1, "a"), WrappedParameter(kDomain, 2, "b"),
                           WrappedParameter(kDomain, 3, "c"), WrappedParameter(kDomain, 4, "d"))));
  const auto added = [&](uint32_t key, const std::string& value) {
    return receive(kMsgDListElemAdded, *Notice<TDLSMsgDListElemAdded>(
                                           kWrapperListId, WrappedParameter(kDomain, key, value)));
  };
  // 6, then 5: the list puts 5 before 6, the model appends.
  const auto add = [six = added(6, "f"), five = added(5, "e")] {
    six();
    five();
  };
  const auto update =
      receive(kMsgDListElemUpdated,
              *Notice<TDLSMsgDListElemUpdated>(kWrapperListId, WrappedParameter(kDomain, 2, "B")));
  const auto remove = receive(kMsgDListElemDeleted, *WrappedDeletion(kDomain, 3));
  const auto batch = receive(kMsgBatchDListElemsDeleted, *WrappedBatch(kDomain, {{1, 2}, {5, 5}}));
  // 6 leaves, 4 changes and 7 comes, each told as it would be by a notice; the answer's end
  // resets the rows.
  const auto resynchronise = receive(
      kMsgListSubscrResponse,
      *WrappedAnswer(kDomain, 2,
                     Items(WrappedParameter(kDomain, 4, "D"), WrappedParameter(kDomain, 7, "g")),
                     true));
  const auto freeList = [&] { list.reset(); };
  // clang-format off
  const std::vector<TStep> steps = {
    // name              act            rows                                          inserted changed removed  resets
    {"downloaded",       download,      {"1 a", "2 b", "3 c", "4 d"},                 {},     {},     {},        1},
    {"added",            add,           {"1 a", "2 b", "3 c", "4 d", "6 f", "5 e"},   {4, 5}, {},     {},        0},
    {"updated",          update,        {"1 a", "2 B", "3 c", "4 d", "6 f", "5 e"},   {},     {1},    {},        0},
    {"deleted",          remove,        {"1 a", "2 B", "4 d", "6 f", "5 e"},          {},     {},     {2},       0},
    {"batch deleted",    batch,         {"4 d", "6 f"},                               {},     {},     {0, 0, 2}, 0},
    {"resynchronised",   resynchronise, {"4 D", "7 g"},                               {1},    {0},    {1},       1},
    {"list freed",       freeList,      {},                                           {},     {},     {},        1},
  };
  // clang-format on
  RunSteps(watched, steps);
}

// The same changes made by a client through a list server on loopback, and a resynchronisation
// after the server restarts with other records.
class DListModelOverListServerTest : public TListServerFixture {
 protected:
  void WriteParameters(const std::vector<std::pair<uint32_t, std::string>>& content) {
    std::vector<std::unique_ptr<TDListElemWrapper>> wrappers;
    for (const auto& [key, value] : content) {
      wrappers.push_back(WrappedParameter(kDomain, key, value));
    }
    WriteListFile(Folder(), wrappers);
  }

  TReplicaClient client_;
};

TEST_F(DListModelOverListServerTest, RowsFollowTheServersChangesAndResynchronisation) {
  WriteParameters({{1, "v1"}, {2, "v2"}, {3, "v3"}, {4, "v4"}});
  StartServer("0");
  LogOn(client_);

  TWrappedParameterList list(&client_, kDomain);
  TWatchedModel watched(list);
  TDLSMsgBatchDelDListElems batch;
  batch.ListId = kWrapperListId;
  batch.WrappedList = true;
  batch.LocalDomainId = kDomain;
  batch.LocalListId = kParameterClass;
  batch.IDRangeList.As()->Add(IdRange(1, 2));
  const auto download = [&] { list.SubscribeIfNeeded(); };
  const auto add = [&] { list.AddElem(*Parameter(9, "new")); };
  const auto update = [&] { client_.UpdateMainDList(*Parameter(2, "changed"), list, 0); };
  const auto remove = [&] { list.DeleteElem(*Parameter(3)); };
  const auto deleteBatch = [&] { client_.SendDLSMsgBatchDelDListElems(batch); };
  // The restarted server has lost 9 and changed 4: the client reconnects, subscribes again and
  // is sent the whole list.
  const auto restart = [&] {
    const std::string port = std::to_string(server_->Port());
    EXPECT_EQ(server_->Stop(), 0);
    WriteParameters({{4, "w4"}, {10, "w10"}});
    StartServer(port);
  };
  // clang-format off
  const std::vector<TStep> steps = {
    // name              act          rows                                              inserted changed removed resets
    {"downloaded",       download,    {"1 v1", "2 v2", "3 v3", "4 v4"},                 {},     {},     {},     1},
    {"added",            add,         {"1 v1", "2 v2", "3 v3", "4 v4", "9 new"},        {4},    {},     {},     0},
    {"updated",          update,      {"1 v1", "2 changed", "3 v3", "4 v4", "9 new"},   {},     {1},    {},     0},
    {"deleted",          remove,      {"1 v1", "2 changed", "4 v4", "9 new"},           {},     {},     {2},    0},
    {"batch deleted",    deleteBatch, {"4 v4", "9 new"},                                {},     {},     {0, 0}, 0},
    {"resynchronised",   restart,     {"4 w4", "10 w10"},                               {1},    {0},    {1},    1},
  };
  // clang-format on
  RunSteps(watched, steps);
  EXPECT_EQ(list.Count(), 2);
}

}  // namespace
