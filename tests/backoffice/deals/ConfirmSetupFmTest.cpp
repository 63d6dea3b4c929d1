// The confirmation set-up: its filters ("any" only where there is a choice; account and trader
// fixed when opened for them), which records the list shows under them, the details panel's
// labels and what it writes, a record gone while its panel is open, and adding, saving and
// deleting a record against the list server.
#include <gtest/gtest.h>

#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "backoffice/KeyedItems.h"
#include "backoffice/deals/ConfirmSetupFm.h"
#include "desktop/ItemKeys.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "tests/backoffice/AdminFixture.h"
#include "tests/testsupport/gui/DeletedMark.h"
#include "tests/testsupport/gui/KeptNotice.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "tests/testsupport/gui/ServerTakesNothing.h"

namespace {

std::vector<std::string> Items(const QComboBox& box) {
  std::vector<std::string> items;
  for (int i = 0; i < box.count(); ++i) items.push_back(ToCp1252(box.itemText(i)));
  return items;
}

// The list's rows as "<column 0>|...|<column 5>".
std::vector<std::string> Rows(const QTableWidget& sg) {
  std::vector<std::string> rows;
  for (int r = 0; r < sg.rowCount(); ++r) {
    std::string row;
    for (int c = 0; c < sg.columnCount(); ++c) {
      row += (c > 0 ? "|" : "") + ToCp1252(sg.item(r, c)->text());
    }
    rows.push_back(row);
  }
  return rows;
}

std::unique_ptr<TConfirmation> Confirmation(uint32_t id, uint32_t type, uint32_t account,
                                            uint32_t trader, const std::string& data1) {
  auto c = std::make_unique<TConfirmation>();
  c->ID = id;
  c->ConfirmTypeID = type;
  c->AccountID = account;
  c->TraderID = trader;
  c->Data1 = data1;
  return c;
}

// Three deal types or one, two currencies, two accounts with two traders in the first, a
// confirmation type without a third label, and records for any account, for the account, and
// for each trader.
void FillLists(TTestBrokerClient& client, bool oneDealType) {
  for (uint32_t id = 1; id <= (oneDealType ? 1u : 3u); ++id) {
    TDealTypes d;
    d.DealTypeID = id;
    d.Description = std::vector<std::string>{"Single Name", "index", "Sovereign"}[id - 1];
    client.Put(*client.GetDealTypesDList(), d);
  }
  for (uint32_t id : {1u, 2u}) {
    TCurrencies c;
    c.CcyID = id;
    c.Abbreviation = id == 1 ? "USD" : "eur";
    client.Put(*client.GetCurrenciesDList(), c);
  }
  for (uint32_t id : {1u, 2u}) {
    auto a = Account(id);
    a->ShortName = id == 1 ? "ALDER" : "BRISK";
    client.Put(*client.GetTradingAccountDList(), *a);
  }
  for (uint32_t id : {5u, 6u}) {
    auto u = UserRecord(id, true, false, 1);
    u->UserName = id == 5 ? "tom" : "ann";
    client.Put(*client.GetUserInfoDList(), *u);
  }
  for (uint32_t id : {1u, 2u}) {
    TConfirmationType t;
    t.ID = id;
    t.Name = id == 1 ? "Settlement" : "Contact";
    t.Label1 = "Bank";
    t.Label2 = " SWIFT ";
    t.Label4 = "Reference";
    client.Put(*client.GetConfirmationTypeDList(), t);
  }
  client.GetConfirmationDList()->SetLoaded(1);
  auto general = Confirmation(1, 1, 0, 0, "any account");
  general->Data2 = "B";
  general->Data3 = " ";
  general->Data4 = "D";
  for (const auto& c : {std::move(general), Confirmation(2, 1, 1, 0, "alder"),
                        Confirmation(3, 1, 1, 5, "tom"), Confirmation(4, 1, 1, 6, "ann"),
                        Confirmation(5, 2, 1, 0, "contact"), Confirmation(6, 1, 2, 0, "brisk")}) {
    client.Put(*client.GetConfirmationDList(), *c);
  }
}

class ConfirmSetupFm : public TLocalAdmin {};

TEST_F(ConfirmSetupFm, AnyStandsInAFilterOnlyWhereThereIsAChoice) {
  // clang-format off
  const struct { const char* name; bool one; std::vector<std::string> types; bool typeEnabled; } rows[] = {
    {"three deal types", false, {" ", "index", "Single Name", "Sovereign"}, true},
    {"one deal type",    true,  {"Single Name"},                           false},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TTestBrokerClient client;
    TTestMainServices services(&client);
    SetMainServices(&services);
    FillLists(client, row.one);
    TConfirmSetupForm form;
    form.Setup(0, 0);
    EXPECT_EQ(Items(*form.cbType), row.types);
    EXPECT_EQ(form.cbType->currentIndex(), 0);
    EXPECT_EQ(form.cbType->isEnabled(), row.typeEnabled);
    EXPECT_EQ(Items(*form.cbCcy), (std::vector<std::string>{" ", "eur", "USD"}));
    EXPECT_EQ(Items(*form.cbAcct), (std::vector<std::string>{" ", "ALDER", "BRISK"}));
    EXPECT_EQ(form.cbAcct->currentIndex(), -1);
    EXPECT_TRUE(form.cbAcct->isEnabled());
    EXPECT_EQ(Items(*form.cbConfirmType), (std::vector<std::string>{"Contact", "Settlement"}));
    EXPECT_TRUE(form.cbConfirmType->isEnabled());
    SetMainServices(&services_);
  }
}

// Each filter is as wide as its longest item, also the trader box filled for a chosen account, and
// the list's columns stay under their filters.
TEST_F(ConfirmSetupFm, EveryFilterShowsItsItemsWhole) {
  FillLists(client_, false);
  TConfirmationType agent;
  agent.ID = 3;
  agent.Name = "Calculation Agent";
  agent.Label1 = "Agent";
  client_.Put(*client_.GetConfirmationTypeDList(), agent);
  auto user = UserRecord(7, true, false, 1);
  user->UserName = "christopher.alexander";
  client_.Put(*client_.GetUserInfoDList(), *user);
  TConfirmSetupForm form;
  form.resize(820, 420);
  form.Setup(0, 0);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  SelectKey(*form.cbAcct, 1);
  QCoreApplication::processEvents();
  ASSERT_EQ(Items(*form.cbTrader).size(), 4u);
  for (QComboBox* box : {form.cbType, form.cbCcy, form.cbAcct, form.cbTrader, form.cbConfirmType}) {
    SCOPED_TRACE(box->objectName().toStdString());
    QStyleOptionComboBox option;
    option.initFrom(box);
    option.frame = true;
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                     QStyle::SC_ComboBoxEditField, box);
    for (int i = 0; i < box->count(); ++i) {
      EXPECT_LE(box->fontMetrics().horizontalAdvance(box->itemText(i)), field.width())
          << box->itemText(i).toStdString();
    }
  }
  // The type column is as wide as the type box above it.
  EXPECT_EQ(form.sg->columnWidth(4), form.cbConfirmType->width());
  // No record of that type: the list is hidden, the filters stay where they were.
  const QPoint filters = form.cbConfirmType->pos();
  SelectKey(*form.cbConfirmType, 3);
  QCoreApplication::processEvents();
  EXPECT_TRUE(form.sg->isHidden());
  EXPECT_EQ(form.cbConfirmType->pos(), filters);
  SaveScreenshot(form, QStringLiteral("ConfirmSetupFormFilters"));
}

// A name reads whole in its list column ("Vantric Broker Ltd", not "Vantric Broker Lt..."), and
// a record's text of a page's length neither widens the window nor breaks a row.
TEST_F(ConfirmSetupFm, ListCellsReadWholeAndNoRecordTextWidensTheWindow) {
  FillLists(client_, false);
  auto broker = Account(3);
  broker->ShortName = "Vantric Broker Ltd";
  client_.Put(*client_.GetTradingAccountDList(), *broker);
  client_.Put(*client_.GetConfirmationDList(), *Confirmation(7, 1, 3, 0, "vantric"));
  TCurrencies page;
  page.CcyID = 9;
  page.Abbreviation = "EUR\r\n" + std::string(65536, 'E');
  client_.Put(*client_.GetCurrenciesDList(), page);
  TConfirmSetupForm form;
  form.resize(820, 420);
  form.Setup(0, 0);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  SelectKey(*form.cbConfirmType, 1);
  SelectKey(*form.cbAcct, 3);
  QCoreApplication::processEvents();
  const int margins = 2 * (form.sg->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 1);
  bool found = false;
  for (int r = 0; r < form.sg->rowCount(); ++r) {
    const QString text = form.sg->item(r, 2)->text();
    if (text != QStringLiteral("Vantric Broker Ltd")) continue;
    found = true;
    EXPECT_LE(form.sg->fontMetrics().horizontalAdvance(text) + margins, form.sg->columnWidth(2));
  }
  EXPECT_TRUE(found);
  EXPECT_LT(form.sizeHint().width(), 2000);
  EXPECT_LT(form.width(), 2000);
  // The abbreviation's first line with the mark of the cut; the whole text, escaped, in its
  // tooltip.
  const std::vector<std::string> currencies = Items(*form.cbCcy);
  const auto eur = std::find(currencies.begin(), currencies.end(), "EUR...");
  ASSERT_NE(eur, currencies.end());
  EXPECT_EQ(form.cbCcy->itemData(static_cast<int>(eur - currencies.begin()), Qt::ToolTipRole)
                .toString()
                .left(7),
            QStringLiteral("EUR\\r\\n"));
  SaveScreenshot(form, QStringLiteral("ConfirmSetupFormLongTexts"));
}

TEST_F(ConfirmSetupFm, TheListShowsTheRecordsTheFiltersMatch) {
  FillLists(client_, false);
  TConfirmSetupForm form;
  form.Setup(0, 0);
  // "Contact" is the first type: its one record, any account.
  EXPECT_EQ(Rows(*form.sg), (std::vector<std::string>{"||ALDER||Contact|contact"}));
  SelectKey(*form.cbConfirmType, 1);
  EXPECT_EQ(Rows(*form.sg).size(), 5u);
  // Data to the first blank value; a record of any account is listed under every account.
  EXPECT_EQ(Rows(*form.sg)[0], "||||Settlement|any account;B");
  SelectKey(*form.cbAcct, 2);
  EXPECT_EQ(Rows(*form.sg), (std::vector<std::string>{"||||Settlement|any account;B",
                                                      "||BRISK||Settlement|brisk"}));
  EXPECT_EQ(Items(*form.cbTrader), std::vector<std::string>{" "});
  SelectKey(*form.cbAcct, 1);
  EXPECT_EQ(Items(*form.cbTrader), (std::vector<std::string>{" ", "ann", "tom"}));
  SelectKey(*form.cbTrader, 5);
  EXPECT_EQ(Rows(*form.sg),
            (std::vector<std::string>{"||||Settlement|any account;B", "||ALDER||Settlement|alder",
                                      "||ALDER|tom|Settlement|tom"}));
  EXPECT_FALSE(form.sg->isHidden());
  EXPECT_FALSE(form.btnEdit->isHidden());
  // Nothing matches: no list, no Edit, no Delete.
  client_.GetConfirmationDList()->FreeAll();
  form.FillGrid();
  EXPECT_TRUE(form.sg->isHidden());
  EXPECT_TRUE(form.btnEdit->isHidden());
  EXPECT_TRUE(form.btnDelete->isHidden());
  EXPECT_FALSE(form.btnAdd->isHidden());
}

TEST_F(ConfirmSetupFm, OpenedForATraderTheAccountAndTraderAreFixed) {
  FillLists(client_, false);
  // clang-format off
  const struct { const char* name; uint32_t account; uint32_t trader; const char* shownAccount; const char* shownTrader; } rows[] = {
    {"a trader",                     0, 5, "ALDER", "tom"},
    {"an account",                   1, 0, "ALDER", " "},
    {"a trader without a user record", 2, 9, "BRISK", " "},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TConfirmSetupForm form;
    form.Setup(row.account, row.trader);
    EXPECT_EQ(ToCp1252(form.cbAcct->currentText()), row.shownAccount);
    EXPECT_FALSE(form.cbAcct->isEnabled());
    EXPECT_EQ(ToCp1252(form.cbTrader->currentText()), row.shownTrader);
    EXPECT_EQ(form.cbTrader->isEnabled(), row.trader == 0);
  }
  TConfirmSetupForm form;
  form.Setup(0, 5);
  SelectKey(*form.cbConfirmType, 1);
  // ann's record is hidden; the account's own and any account's are shown.
  EXPECT_EQ(Rows(*form.sg).size(), 3u);
  for (const std::string& row : Rows(*form.sg)) EXPECT_EQ(row.find("ann"), std::string::npos);
}

TEST_F(ConfirmSetupFm, TheDetailsPanelShowsTheLabelsAndWritesEveryEdit) {
  FillLists(client_, false);
  TConfirmSetupForm form;
  form.resize(820, 420);
  form.Setup(1, 0);
  SelectKey(*form.cbConfirmType, 1);
  EXPECT_EQ(form.lbl[1]->text(), "SWIFT");
  EXPECT_FALSE(form.edt[1]->isHidden());
  EXPECT_TRUE(form.edt[2]->isHidden());
  EXPECT_TRUE(form.edt[9]->isHidden());
  form.sg->selectRow(1);
  form.btnAddClick(form.btnEdit);
  EXPECT_EQ(form.btnOK->text(), "Save");
  EXPECT_TRUE(form.btnAdd->isHidden());
  EXPECT_FALSE(form.pnlDetails->isHidden());
  EXPECT_EQ(form.edt[0]->text(), "alder");
  form.show();
  SaveScreenshot(form, QStringLiteral("ConfirmSetupForm"));
  form.edt[0]->setText("  alder bank ");
  // A hidden edit is written too.
  form.edt[2]->setText(" 12 ");
  form.btnOKClick();
  EXPECT_TRUE(form.pnlDetails->isHidden());
  EXPECT_FALSE(form.btnAdd->isHidden());
  std::vector<TSentChange> changes = Changes();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].MsgId, kMsgUpdateDListElems);
  const auto& saved = changes[0].As<TConfirmation>();
  EXPECT_EQ(saved.ID, 2u);
  EXPECT_EQ(saved.Data1, "alder bank");
  EXPECT_EQ(saved.Data3, "12");
  // An edit keeps the record's keys and flag; the filters only chose it.
  EXPECT_FALSE(saved.UseMoreGeneralToo);
  EXPECT_EQ(saved.ConfirmTypeID, 1u);
  EXPECT_EQ(saved.AccountID, 1u);
  EXPECT_EQ(saved.TraderID, 0u);
  EXPECT_EQ(saved.DealTypeID, 0u);

  // The record deleted while its panel is open: nothing is sent, the user is told why, and
  // Cancel closes the panel.
  client_.sent.clear();
  form.sg->selectRow(0);
  form.btnAddClick(form.btnDelete);
  EXPECT_EQ(form.btnOK->text(), "Delete");
  const uint32_t key = *form.KeyOfRow(0);
  client_.Deleted(*Confirmation(key, 1, 0, 0, ""));
  TMessageBoxScript boxes;
  EXPECT_TRUE(
      SaveSaysDeleted(*form.btnOK, boxes, "The confirmation set-up was deleted on the server"));
  EXPECT_TRUE(Changes().empty());
  form.btnCancelClick();
  EXPECT_TRUE(form.pnlDetails->isHidden());
  // The list was filled again without it.
  for (const std::string& row : Rows(*form.sg))
    EXPECT_EQ(row.find("any account"), std::string::npos);
}

// ---- Against the list server --------------------------------------------------------------------

// Save on a record without an edit: its data go back as they came (a text longer than an edit
// takes or of several lines reads "??", one with blanks shows trimmed), its keys and flag too,
// whatever the filters show; the notice names the data kept unshown by their labels.
TEST_F(ConfirmSetupFm, SaveWithoutAnEditSendsTheRecordAsItCame) {
  FillLists(client_, false);
  auto stored = Confirmation(50, 1, 0, 0, std::string(65000, 'd') + "\r\n");
  stored->Data2 = std::string(101, 'x');
  stored->Data3 = " 12 ";
  stored->Data4 = "\x81\x8D";
  stored->Data5 = "a\nb";
  stored->CcyID = 4294967295u;
  stored->UseMoreGeneralToo = false;
  stored->SYSTEM_DateTime = std::numeric_limits<double>::quiet_NaN();
  client_.Put(*client_.GetConfirmationDList(), *stored);
  TConfirmSetupForm form;
  form.Setup(1, 0);
  SelectKey(*form.cbConfirmType, 1);
  int row = -1;
  for (int r = 0; r < form.sg->rowCount(); ++r) {
    if (form.sg->item(r, 0)->data(kItemKeyRole).toUInt() == 50) row = r;
  }
  ASSERT_GE(row, 0);
  form.sg->selectRow(row);
  form.btnAddClick(form.btnEdit);
  EXPECT_EQ(form.edt[0]->text(), "??");
  EXPECT_EQ(form.edt[1]->text(), "??");
  EXPECT_EQ(form.edt[2]->text(), "12");
  EXPECT_EQ(form.edt[3]->text(), "??") << "bytes Windows-1252 lacks";
  client_.sent.clear();
  TMessageBoxScript boxes;
  form.btnOKClick();
  const std::vector<TSentChange> changes = Changes();
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_TRUE(changes[0].Record->SerializedEquals(stored.get()));
  EXPECT_TRUE(KeptNotice(boxes, "Bank, SWIFT, Reference, Data 5"));
}

class ConfirmSetupOverServer : public TServedAdmin {
 protected:
  // The administrator, a "Settlement" type of one label and account 1 in the server's data.
  void WriteTypeAndAccount() {
    WriteAdmin();
    TConfirmationType type;
    type.ID = 1;
    type.Name = "Settlement";
    type.Label1 = "Bank";
    WriteListFile(Folder(), {&type});
    auto account = Account(1);
    WriteListFile(Folder(), {account.get()});
  }
};

TEST_F(ConfirmSetupOverServer, AddSaveAndDeleteComeBackAsListChanges) {
  WriteTypeAndAccount();
  WriteListFile<TConfirmation>(Folder(), {});
  ASSERT_TRUE(StartAndLogOn());
  TConfirmSetupForm form;
  form.Setup(1, 0);
  EXPECT_TRUE(form.sg->isHidden());

  form.btnAddClick(form.btnAdd);
  EXPECT_EQ(form.btnOK->text(), "Add");
  form.edt[0]->setText("First Bank");
  form.btnOKClick();
  EXPECT_TRUE(server_->WaitForLog(ChangeLine(TConfirmation::kClassId, 1, "added")));
  ASSERT_TRUE(WaitFor([&] { return form.sg->rowCount() == 1; }));
  EXPECT_EQ(Rows(*form.sg), std::vector<std::string>{"||A1||Settlement|First Bank"});

  form.sg->selectRow(0);
  form.btnAddClick(form.btnEdit);
  form.edt[0]->setText("Second Bank");
  form.btnOKClick();
  EXPECT_TRUE(server_->WaitForLog(ChangeLine(TConfirmation::kClassId, 1, "updated")));
  ASSERT_TRUE(RoundTrip(client_));
  EXPECT_EQ(Rows(*form.sg), std::vector<std::string>{"||A1||Settlement|Second Bank"});
  EXPECT_EQ(form.sg->currentRow(), 0);

  form.btnAddClick(form.btnDelete);
  form.btnOKClick();
  EXPECT_TRUE(server_->WaitForLog(ChangeLine(TConfirmation::kClassId, 1, "deleted")));
  ASSERT_TRUE(WaitFor([&] { return form.sg->rowCount() == 0; }));
  EXPECT_TRUE(form.sg->isHidden());
  EXPECT_TRUE(form.btnEdit->isHidden());
}

// A record deleted on the server while the details panel saves or deletes it: the window says
// so and the panel's OK refuses, saying why, and sends nothing; closing the panel takes the mark
// away.
TEST_F(ConfirmSetupOverServer, ARecordDeletedUnderItsPanelIsSaidAndItsOKSendsNothing) {
  WriteTypeAndAccount();
  std::vector<std::unique_ptr<TConfirmation>> held;
  for (const uint32_t key : {1u, 2u}) held.push_back(Confirmation(key, 1, 1, 0, "Bank"));
  WriteListFile(Folder(), held);
  ASSERT_TRUE(StartAndLogOn());
  TConfirmSetupForm form;
  form.Setup(1, 0);
  form.show();
  const std::string said = "The confirmation set-up was deleted on the server";
  // clang-format off
  const struct { const char* name; QPushButton* action; uint32_t key; } rows[] = {
    {"Save",   form.btnEdit,   1},
    {"Delete", form.btnDelete, 2},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TMessageBoxScript boxes;
    for (int r = 0; r < form.sg->rowCount(); ++r) {
      if (form.KeyOfRow(r) == row.key) form.sg->selectRow(r);
    }
    form.btnAddClick(row.action);
    ASSERT_TRUE(form.pnlDetails->isVisible());
    form.edt[0]->setText("Changed Bank");
    TConfirmationClientDList& list = *client_.GetConfirmationDList();
    list.DeleteElem(*list.FindElem(row.key));
    ASSERT_TRUE(WaitFor([&] { return list.FindElem(row.key) == nullptr; }));
    EXPECT_EQ(DeletedMark(form), said);
    if (row.key == 1) SaveScreenshot(form, QStringLiteral("ConfirmSetupRecordDeleted"));
    EXPECT_TRUE(SaveSaysDeleted(*form.btnOK, boxes, said));
    EXPECT_TRUE(form.pnlDetails->isVisible());
    QTest::mouseClick(form.btnCancel, Qt::LeftButton);
    EXPECT_EQ(DeletedMark(form), "");
  }
  ASSERT_TRUE(RoundTrip(client_));
  // Only the deletions went.
  const std::vector<TSentChange> changes = Changes();
  ASSERT_EQ(changes.size(), 2u);
  for (const TSentChange& change : changes) EXPECT_EQ(change.MsgId, kMsgDelDListElem);
}

// A save goes as a copy: the list and the grid keep what the server holds until its notice, so
// a save the server does not take leaves them so and is said, and one it takes shows with it.
TEST_F(ConfirmSetupOverServer, ASaveShowsOnceTheServerTakesItAndOneNotTakenIsSaid) {
  WriteTypeAndAccount();
  TConfirmation held;
  held.ID = 1;
  held.ConfirmTypeID = 1;
  held.AccountID = 1;
  held.UseMoreGeneralToo = true;
  held.Data1 = "First Bank";
  WriteListFile(Folder(), {&held});
  ASSERT_TRUE(StartAndLogOn());
  TConfirmSetupForm form;
  form.Setup(1, 0);
  ASSERT_EQ(Rows(*form.sg), std::vector<std::string>{"||A1||Settlement|First Bank"});
  // clang-format off
  const struct { const char* name; bool taken; const char* typed; const char* shown; const char* box; } rows[] = {
    {"not taken", false, "Second Bank", "First Bank", "The server did not take the change of confirmation set-up 1; the list shows what the server holds."},
    {"taken",     true,  "Third Bank",  "Third Bank", nullptr},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TMessageBoxScript boxes;
    std::optional<TServerTakesNothing> refusing;
    if (!row.taken) refusing.emplace(*server_);
    form.sg->selectRow(0);
    form.btnAddClick(form.btnEdit);
    form.edt[0]->setText(row.typed);
    form.btnOKClick();
    EXPECT_EQ(client_.GetConfirmationDList()->FindElem(1)->Data1, "First Bank");
    if (refusing) {
      ASSERT_TRUE(refusing->Refused());
      refusing.reset();
    } else {
      EXPECT_TRUE(server_->WaitForLog(ChangeLine(TConfirmation::kClassId, 1, "updated")));
    }
    ASSERT_TRUE(RoundTrip(client_));
    EXPECT_EQ(TEditWatch::Pending(), 0);
    EXPECT_EQ(client_.GetConfirmationDList()->FindElem(1)->Data1, row.shown);
    EXPECT_EQ(Rows(*form.sg),
              std::vector<std::string>{std::string("||A1||Settlement|") + row.shown});
    if (row.box == nullptr) {
      EXPECT_EQ(boxes.Count(), 0u);
      continue;
    }
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Shown()[0].Text, row.box);
    EXPECT_TRUE(services_.Logged(row.box));
  }
  // The server took one update only.
  const std::string log = server_->StderrText();
  const std::string line = ChangeLine(TConfirmation::kClassId, 1, "updated");
  EXPECT_EQ(log.find(line), log.rfind(line));
}

}  // namespace
