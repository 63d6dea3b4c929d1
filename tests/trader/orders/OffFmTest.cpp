// The orders-off dialog over a broker client with lists filled locally: which orders it lists
// and under which group headers, the accounts a broker and anyone else may pick, off-all at once
// for a user who does not confirm it, ticking, and "Off" cancelling only ticked orders that are
// still live (the cancels read from what the client sent), and the real modal dialog.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "desktop/MainServices.h"
#include "platform/WinText.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/desktop/TestMainServices.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "trader/orders/OffFm.h"

namespace {

std::unique_ptr<TInstrumentGroup> GroupRecord(uint32_t id, const std::string& description) {
  auto g = std::make_unique<TInstrumentGroup>();
  g->GroupId = id;
  g->Description = description;
  return g;
}

// Two accounts (7 "A7 - Seven", 8 "A8 - Eight") and a deleted one (9); groups 11 "Bills", 10 and
// 12 both "Notes", 13 "Notes3"; securities 1M (group 11), 2Y and 5Y (10), 10Y (12), 3M (13) and
// 7Y in a group the list lacks. The orders, in list order:
//   100  5Y  bid   account 7  10
//   101  2Y  offer account 7  20
//   102  1M  bid   account 7  "0"      never listed
//   103  2Y  bid   account 7  not live never listed
//   104  10Y offer account 7  5
//   105  3M  bid   account 7  3
//   106  7Y  bid   account 7  1        no group: never listed
//   107  2Y  bid   account 8  40
//   108  1M  offer account 9  2        deleted account: never offered
class OffFm : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainServices(&services_);
    c_.DLSUserId = kLogOnUserId;
    c_.IsLoggedOn = true;
    auto own = UserRecord(kLogOnUserId, true, false, 7);
    own->ConfirmOffAll = true;
    c_.Put(*c_.GetUserInfoDList(), *own);
    const struct {
      uint32_t id;
      const char* description;
      bool deleted;
    } accounts[] = {{8, "Eight", false}, {7, "Seven", false}, {9, "Nine", true}};
    for (const auto& account : accounts) {
      auto a = Account(account.id);
      a->Description = account.description;
      a->IsDeleted = account.deleted;
      c_.Put(*c_.GetTradingAccountDList(), *a);
    }
    for (const auto& g : {GroupRecord(10, "Notes"), GroupRecord(11, "Bills"),
                          GroupRecord(12, "Notes"), GroupRecord(13, "Notes3")}) {
      c_.Put(*c_.GetInstrumentGroupDList(), *g);
    }
    for (const auto& d :
         {Definition(1, "1M", 0, 11), Definition(2, "2Y", 0, 10), Definition(3, "5Y", 0, 10),
          Definition(4, "10Y", 0, 12), Definition(5, "3M", 0, 13), Definition(6, "7Y", 0, 99)}) {
      c_.Put(*c_.GetSecurityDefinitionDList(), *d);
    }
    struct {
      uint32_t id, security;
      bool isBid;
      uint32_t account;
      const char* amount;
      bool live;
    } const orders[] = {
        {100, 3, true, 7, "10", true}, {101, 2, false, 7, "20", true},
        {102, 1, true, 7, "0", true},  {103, 2, true, 7, "30", false},
        {104, 4, false, 7, "5", true}, {105, 5, true, 7, "3", true},
        {106, 6, true, 7, "1", true},  {107, 2, true, 8, "40", true},
        {108, 1, false, 9, "2", true},
    };
    for (const auto& o : orders) {
      auto order = LiveOrder(o.id, o.security, o.isBid, o.account);
      order->OrderCurrentAmount = o.amount;
      order->IsLive = o.live;
      c_.Put(*c_.GetOrderDList(), *order);
    }
  }
  void TearDown() override { SetMainServices(nullptr); }

  // Every order live again but 103, as SetUp made them.
  void MakeLive() {
    TOrderClientDList& orders = *c_.GetOrderDList();
    for (int i = 0; i < orders.Count(); ++i) {
      TOrder& order = *orders.Item(i);
      order.IsLive = order.OrderId != 103;
    }
  }

  TUserInfo& Own() { return *c_.GetUserInfoDList()->FindElem(kLogOnUserId); }

  // Each grid row: its five cells joined by "|", and "#" with the OrderId of an order row.
  static std::vector<std::string> Rows(const TOffForm& form) {
    std::vector<std::string> rows;
    for (int row = 0; row < form.sg->rowCount(); ++row) {
      std::string text;
      for (int column = 0; column < TOffForm::kColumns; ++column) {
        text += (column == 0 ? "" : "|") + ToCp1252(form.CellText(row, column));
      }
      if (const auto order = form.RowOrder(row)) text += " #" + std::to_string(*order);
      rows.push_back(text);
    }
    return rows;
  }
  static std::vector<std::string> Accounts(const TOffForm& form) {
    std::vector<std::string> accounts;
    for (int i = 0; i < form.clbAccts->count(); ++i) {
      const QListWidgetItem& item = *form.clbAccts->item(i);
      accounts.push_back((item.checkState() == Qt::Checked ? "+" : "-") + ToCp1252(item.text()));
    }
    return accounts;
  }
  std::vector<uint32_t> Cancelled() const {
    std::vector<uint32_t> ids;
    const auto actions = c_.Actions();
    for (const TBMsgCancelOrder* cancel : c_.ActionsOf<TBMsgCancelOrder>(actions)) {
      ids.push_back(cancel->OrderId);
    }
    return ids;
  }

  TTestBrokerClient c_;
  TTestMainServices services_{&c_};
};

using TRows = std::vector<std::string>;

TEST_F(OffFm, ListsLiveOrdersOfTheTickedAccountsOneHeaderPerGroupInDescriptionOrder) {
  // "Bills" holds only a "0" amount of account 7 and gets no header. The two groups "Notes" keep
  // one header each although "Notes3" sorts between their securities by description and label.
  // clang-format off
  const struct {
    const char* name; bool broker; uint32_t account; int32_t group;
    bool panel; std::vector<std::string> accounts; TRows rows;
  } cases[] = {
    {"own account, every group", false, 7, -1, false, {"+A7 - Seven"},
     {"|Notes|||", "X|  2Y|Offer|20|99.5 #101", "X|  5Y|Bid|10|99.5 #100",
      "|Notes|||", "X|  10Y|Offer|5|99.5 #104", "|Notes3|||", "X|  3M|Bid|3|99.5 #105"}},
    {"own account, one group",   false, 7, 10, false, {"+A7 - Seven"},
     {"|Notes|||", "X|  2Y|Offer|20|99.5 #101", "X|  5Y|Bid|10|99.5 #100"}},
    {"a group without orders",   false, 7, 11, false, {"+A7 - Seven"}, {}},
    {"no such account",          false, 44, -1, false, {}, {}},
    {"no account",               false, 0, -1, false, {}, {}},
    {"broker, every account",    true,  0, -1, true, {"+A7 - Seven", "+A8 - Eight"},
     {"|Notes|||", "X|  2Y|Bid|40|99.5 #107", "X|  2Y|Offer|20|99.5 #101",
      "X|  5Y|Bid|10|99.5 #100", "|Notes|||", "X|  10Y|Offer|5|99.5 #104", "|Notes3|||",
      "X|  3M|Bid|3|99.5 #105"}},
    {"broker, one account",      true,  8, -1, true, {"-A7 - Seven", "+A8 - Eight"},
     {"|Notes|||", "X|  2Y|Bid|40|99.5 #107"}},
    {"broker, deleted account",  true,  9, -1, true, {"-A7 - Seven", "-A8 - Eight"}, {}},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    Own().IsBroker = row.broker;
    TOffForm form;
    form.Load(row.account, row.group);
    EXPECT_EQ(form.Panel3->isVisibleTo(&form), row.panel);
    EXPECT_EQ(Accounts(form), row.accounts);
    EXPECT_EQ(Rows(form), row.rows);
    EXPECT_TRUE(form.btnOffRestore->isEnabled());
  }
  EXPECT_TRUE(Cancelled().empty());
}

TEST_F(OffFm, AUserWhoDoesNotConfirmOffAllHasTheListedOrdersCancelledOnOpening) {
  // clang-format off
  const struct {
    const char* name; bool confirm; bool broker; uint32_t account; int32_t group;
    std::vector<uint32_t> cancelled; bool offEnabled;
  } cases[] = {
    {"confirms",              true,  false, 7, -1, {}, true},
    {"own account",           false, false, 7, -1, {101, 100, 104, 105}, false},
    {"one group",             false, false, 7, 10, {101, 100}, false},
    {"no such account",       false, false, 44, -1, {}, false},
    {"broker, every account", false, true,  0, -1, {107, 101, 100, 104, 105}, false},
  };
  // clang-format on
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    MakeLive();
    Own().ConfirmOffAll = row.confirm;
    Own().IsBroker = row.broker;
    TOffForm form;
    form.Load(row.account, row.group);
    EXPECT_EQ(Cancelled(), row.cancelled);
    EXPECT_EQ(form.btnOffRestore->isEnabled(), row.offEnabled);
    // What is still live stays listed: nothing, once the cancels are out.
    if (!row.confirm) {
      EXPECT_EQ(Rows(form), TRows{});
    }
    c_.sent.clear();
  }
}

TEST_F(OffFm, OffCancelsTheTickedOrdersStillLiveAndListsTheRestTickedAgain) {
  TOffForm form;
  form.Load(7, -1);
  form.show();
  QTest::mouseClick(form.btnNone, Qt::LeftButton);
  QTest::mouseClick(form.btnBids, Qt::LeftButton);
  EXPECT_EQ(Rows(form),
            (TRows{"|Notes|||", " |  2Y|Offer|20|99.5 #101", "X|  5Y|Bid|10|99.5 #100", "|Notes|||",
                   " |  10Y|Offer|5|99.5 #104", "|Notes3|||", "X|  3M|Bid|3|99.5 #105"}));
  // A press on the tick column flips the tick, with either button; elsewhere nothing.
  form.sgMouseDown(1, 0);
  form.sgMouseDown(2, 1);
  form.sgMouseDown(0, 0);
  const QRect cell = form.sg->visualItemRect(form.sg->item(6, 0));
  QTest::mouseClick(form.sg->viewport(), Qt::RightButton, {}, cell.center());
  EXPECT_TRUE(form.RowTicked(1));
  EXPECT_TRUE(form.RowTicked(2));
  EXPECT_FALSE(form.RowTicked(6));
  EXPECT_EQ(form.CellText(0, 0), QString());

  // Meanwhile order 100 has gone and order 101 has traded away.
  TOrderClientDList& orders = *c_.GetOrderDList();
  TSerializable* gone = orders.FindElem(100);
  orders.RemoveElem(gone);
  delete gone;
  orders.FindElem(101)->IsLive = false;
  QTest::mouseClick(form.btnOffRestore, Qt::LeftButton);
  EXPECT_EQ(Cancelled(), std::vector<uint32_t>{});
  EXPECT_EQ(Rows(form), (TRows{"|Notes|||", "X|  10Y|Offer|5|99.5 #104", "|Notes3|||",
                               "X|  3M|Bid|3|99.5 #105"}));

  QTest::mouseClick(form.btnAll, Qt::LeftButton);
  QTest::mouseClick(form.btnOffers, Qt::LeftButton);
  form.sgMouseDown(3, 0);
  QTest::mouseClick(form.btnOffRestore, Qt::LeftButton);
  EXPECT_EQ(Cancelled(), std::vector<uint32_t>{104});
  EXPECT_EQ(Rows(form), (TRows{"|Notes3|||", "X|  3M|Bid|3|99.5 #105"}));
}

TEST_F(OffFm, ABrokersAccountTicksRefillTheList) {
  Own().IsBroker = true;
  TOffForm form;
  form.Load(0, 10);
  form.show();
  ASSERT_EQ(Rows(form).size(), 4u);
  QTest::mouseClick(form.btnNoneAccts, Qt::LeftButton);
  EXPECT_EQ(Rows(form), TRows{});
  form.clbAccts->item(1)->setCheckState(Qt::Checked);
  EXPECT_EQ(Rows(form), (TRows{"|Notes|||", "X|  2Y|Bid|40|99.5 #107"}));
  form.sgMouseDown(1, 0);
  QTest::mouseClick(form.btnAllAccts, Qt::LeftButton);
  EXPECT_EQ(Accounts(form), (std::vector<std::string>{"+A7 - Seven", "+A8 - Eight"}));
  // Ticks do not outlive a refill.
  EXPECT_EQ(Rows(form).size(), 4u);
  EXPECT_TRUE(form.RowTicked(1));
  EXPECT_TRUE(Cancelled().empty());
}

// Group names and board labels show whole in the label column: a header in bold, a label plain.
TEST_F(OffFm, EveryLabelFitsItsColumn) {
  // clang-format off
  const struct { const char* name; const char* group; const char* board; } rows[] = {
    {"short names",       "Notes",                      "2Y"},
    {"a long group name", "Swaptions Live EUR",         "2Y"},
    {"a longer one",      "Consumer & Telecom USD 10Y", "2Y"},
    {"a long label",      "Notes",                      "ITRAXX EUROPE CROSSOVER S44 5Y"},
  };
  // clang-format on
  Own().IsBroker = true;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    c_.GetInstrumentGroupDList()->FindElem(10)->Description = row.group;
    c_.GetSecurityDefinitionDList()->FindElem(2)->BoardLabel = row.board;
    TOffForm form;
    form.Load(0, 10);
    form.show();
    ASSERT_EQ(Rows(form).size(), 4u);
    QFont bold = form.sg->font();
    bold.setBold(true);
    for (int r = 0; r < form.sg->rowCount(); ++r) {
      const QFontMetrics metrics(form.RowOrder(r) ? form.sg->font() : bold);
      // Drawn 2 pixels into the cell.
      EXPECT_LE(metrics.horizontalAdvance(form.CellText(r, 1)) + 2, form.sg->columnWidth(1))
          << form.CellText(r, 1).toStdString();
    }
    if (row.name == std::string("a long group name")) SaveScreenshot(form, "OffFormLongGroup");
  }
}

TEST_F(OffFm, TheModalDialogCancelsWhatIsTickedWhenOffIsPressed) {
  Own().IsBroker = true;
  bool driven = false;
  WhenDialogOpens<TOffForm>([&](TOffForm& form) {
    driven = true;
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Off "));
    EXPECT_EQ(Rows(form).size(), 8u);
    form.sgMouseDown(2, 0);
    form.sg->selectRow(4);
    SaveScreenshot(form, "OffForm");
    QTest::mouseClick(form.btnOffRestore, Qt::LeftButton);
    EXPECT_EQ(Rows(form), (TRows{"|Notes|||", "X|  2Y|Offer|20|99.5 #101"}));
    QTest::mouseClick(form.btnClose, Qt::LeftButton);
  });
  TOffForm::Execute(0, -1);
  EXPECT_TRUE(driven);
  EXPECT_EQ(Cancelled(), (std::vector<uint32_t>{107, 100, 104, 105}));
}

}  // namespace
