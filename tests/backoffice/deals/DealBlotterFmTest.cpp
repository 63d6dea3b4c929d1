// The deal blotter against the list server: its list of deals with the default columns and
// their sorting, the layout it keeps, what a trader sees of it, the document of a deal, check-out
// and reject with the exact request, overrides, the editors it opens, and a deal that goes while
// it is shown.
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTest>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "backoffice/deals/CDSEditorFm.h"
#include "backoffice/deals/TradeEditorFm.h"
#include "desktop/ShownText.h"
#include "framework/protocol/DListDefs.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "tests/backoffice/DealBlotterFixture.h"
#include "tests/testsupport/gui/ModalDialog.h"
#include "tests/testsupport/gui/Screenshot.h"

namespace {

std::string Hex(const std::string& bytes) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    if (!out.empty()) out += ' ';
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

TEST_F(DealBlotterTest, AnEmptyListShowsOneRowBelowTheHeaderAndNoDocument) {
  WriteListFile<TMatchedDealRecord>(Folder(), {});
  StartAsBroker();
  TDealBlotterForm& b = Open();
  EXPECT_EQ(b.sg->rowCount(), 1);
  EXPECT_EQ(b.DealOfRow(0), 0u);
  QTest::mouseClick(b.sg->viewport(), Qt::LeftButton, {},
                    b.sg->visualRect(b.sg->model()->index(0, 0)).center());
  Settle();
  EXPECT_FALSE(b.sgConf->isVisible());
  EXPECT_FALSE(b.btnCheckout->isVisible());
  EXPECT_FALSE(b.btnReject->isVisible());
  EXPECT_FALSE(b.lblBuyerBroker->isVisible());
  EXPECT_TRUE(b.btnHistory->isVisible());
}

TEST_F(DealBlotterTest, TheDefaultColumnsSortDescendingAndTheHeadersResort) {
  StartAsBroker();
  TDealBlotterForm& b = Open();
  ASSERT_EQ(b.sg->columnCount(), 3);
  const char* const headers[] = {"Deal", "Rate", "Buyer"};
  const int widths[] = {60, 70, 80};
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(b.sg->horizontalHeaderItem(c)->text(), headers[c]);
    EXPECT_EQ(b.sg->columnWidth(c), widths[c]);
  }
  EXPECT_EQ(Rows(), (std::vector<uint32_t>{9, 8, 7}));
  const int row7 = 2;
  EXPECT_EQ(b.DealCellText(0, row7), "  7  ");
  EXPECT_EQ(b.DealCellText(1, row7), "  2.00  ");
  EXPECT_EQ(b.DealCellText(2, row7), "  ALP  ");

  // The rate column's keys compare as numbers: 9.5 comes before 10.25.
  // clang-format off
  const struct { const char* name; int col; std::vector<uint32_t> rows; bool ascending; } clicks[] = {
    {"another column, same direction", 1, {8, 9, 7}, false},
    {"the sort column again",          1, {7, 9, 8}, true},
    {"the first column, ascending",    0, {7, 8, 9}, true},
  };
  // clang-format on
  for (const auto& click : clicks) {
    SCOPED_TRACE(click.name);
    QTest::mouseClick(b.sg->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(b.sg->horizontalHeader()->sectionViewportPosition(click.col) + 5, 5));
    EXPECT_EQ(b.SortCol, click.col);
    EXPECT_EQ(b.SortAsc, click.ascending);
    EXPECT_EQ(Rows(), click.rows);
  }
}

TEST(DealSortKeys, NumbersByValueTextsAsTextDatesInOrder) {
  using TKeys = std::vector<std::string>;
  // clang-format off
  const struct { const char* name; TKeys keys; TKeys sorted; } rows[] = {
    {"numbers",         {"120", "245.5", "90.1", "-3"},     {"-3", "90.1", "120", "245.5"}},
    {"equal values",    {"2.50", "2.5", "02.5"},            {"02.5", "2.5", "2.50"}},
    {"mixed",           {"abc", "10", "??", " 9 ", ""},     {" 9 ", "10", "", "??", "abc"}},
    {"day counts",      {"45123.5", "9999", "45123.25"},    {"9999", "45123.25", "45123.5"}},
    {"formatted dates", {"2026-12-11 09:00:00.000", "2025-01-02 10:00:00.000",
                         "2026-02-01 08:00:00.000"},
                        {"2025-01-02 10:00:00.000", "2026-02-01 08:00:00.000",
                         "2026-12-11 09:00:00.000"}},
    {"texts",           {"beta", "Alpha", "gamma", "ALPHA"}, {"Alpha", "ALPHA", "beta", "gamma"}},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TKeys keys = row.keys;
    std::stable_sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) {
      return CompareSortKeys(a, b) < 0;
    });
    EXPECT_EQ(keys, row.sorted);
    // A total order: each pair answers the same both ways round.
    for (const std::string& a : row.keys) {
      for (const std::string& b : row.keys) {
        EXPECT_EQ(CompareSortKeys(a, b), -CompareSortKeys(b, a));
      }
    }
  }
}

TEST_F(DealBlotterTest, ClosingKeepsExactlyTheColumnsWithTheWidthsLeftAndTheSort) {
  StartAsBroker();
  {
    TDealBlotterForm& b = Open();
    b.sg->setColumnWidth(1, 123);
    b.sgHeaderClick(2);
    b.close();
    EXPECT_FALSE(b.isVisible());
    EXPECT_FALSE(b.TmrRefreshConf->isActive());
  }
  const std::string base = c_.RegistryKey + "\\DealBlotter";
  TRegistry registry;
  ASSERT_TRUE(registry.OpenKey(base, false));
  EXPECT_EQ(registry.ReadString("SortCol"), "2");
  EXPECT_FALSE(registry.ReadBool("SortAsc"));
  EXPECT_TRUE(registry.ValueExists("LRSplit"));
  EXPECT_TRUE(registry.ValueExists("UDSplit"));
  // clang-format off
  const struct { const char* name; const char* value; const char* format; const char* align; const char* width; } cols[] = {
    {"Deal",  "DealRecordId",                             "",     "",  "60"},
    {"Rate",  "Rate",                                     "#.00", "R", "123"},
    {"Buyer", "TradingAccount(BuyerAccountId).ShortName", "",     "",  "80"},
  };
  // clang-format on
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(registry.OpenKey(base + "\\Col" + std::to_string(n), false));
    EXPECT_EQ(registry.ReadString("Name"), cols[n - 1].name);
    EXPECT_EQ(registry.ReadString("Value"), cols[n - 1].value);
    EXPECT_EQ(registry.ReadString("Format"), cols[n - 1].format);
    EXPECT_EQ(registry.ReadString("Align"), cols[n - 1].align);
    EXPECT_EQ(registry.ReadString("Width"), cols[n - 1].width);
  }
  EXPECT_FALSE(registry.KeyExists(base + "\\Col4"));

  // The next window takes the saved layout, not the defaults.
  TDealBlotterForm& again = Open();
  EXPECT_EQ(again.SortCol, 2);
  EXPECT_EQ(again.sg->columnWidth(1), 123);
  EXPECT_EQ(again.Columns().at(1)->ShowFmt, "#.00");
}

TEST_F(DealBlotterTest, ATraderSeesHisAccountsDealsAndOnlyHisSide) {
  Start("trader22", "pw22");
  TDealBlotterForm& b = Open();
  EXPECT_EQ(Rows(), (std::vector<uint32_t>{8, 7}));
  EXPECT_FALSE(b.btnHistory->isVisible());
  Select(7, "Seller");
  ASSERT_EQ(b.tcConfirm->count(), 1);
  EXPECT_EQ(b.tcConfirm->tabText(0), "Seller");

  b.btnCheckoutClick();
  const std::vector<std::string> sent = ActionBytes();
  ASSERT_EQ(sent.size(), 1u);
  // Check-out of the seller's trader side: no flag but none of cancel, buy side, broker.
  EXPECT_EQ(Hex(sent[0].substr(0, 11)), "D0 36 00 07 00 00 00 16 00 00 00");
  ASSERT_TRUE(WaitFor([&] { return ClientDeal(7)->SellerTraderCheckedOut; }));
  Settle();
  EXPECT_EQ(b.btnCheckout->text(), "Cancel Checkout");
  EXPECT_FALSE(b.btnReject->isVisible());
  EXPECT_TRUE(b.lblSellerTrader->text().startsWith("Checked out "));
  EXPECT_TRUE(b.lblSellerTrader->text().endsWith(" TRADER22 "));
  EXPECT_EQ(b.lblSellerTrader->palette().color(QPalette::WindowText), QColor(0, 128, 0));
  EXPECT_EQ(b.lblBuyerTrader->text(), "Not checked out ");
}

// The user's own record decides which deals a trader sees; when it changes (an administrator's
// edit, or the record of another server after a switch arriving after its deals), the list
// follows it at once, without waiting for a change of a deal.
TEST_F(DealBlotterTest, TheListFollowsTheUsersOwnRecord) {
  // clang-format off
  const struct { const char* name; bool isBroker; uint32_t account; std::vector<uint32_t> rows; } cases[] = {
    {"another account",  false, kGam, {9, 8}},
    {"made a broker",    true,  kBet, {9, 8, 7}},
    {"as it was",        false, kBet, {8, 7}},
  };
  // clang-format on
  Start("trader22", "pw22");
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    Open();
    ASSERT_EQ(Rows(), (std::vector<uint32_t>{8, 7}));
    auto record = UserRecord(kTrader22, true, row.isBroker, row.account);
    record->UserName = "TRADER22";
    TDLSMsgDListElemUpdated notice;
    notice.ListId = TDListElemWrapper::kClassId;
    notice.ServerTime = Now();
    notice.Elem.Reset(
        TDListElemWrapper::Wrap(*record, c_.DomainId, TUserInfo::kClassId, kTrader22));
    c_.MessageReceived(kMsgDListElemUpdated, &notice);
    EXPECT_EQ(Rows(), row.rows);
    blotter_.reset();
    // The record as the server holds it again, for the next case.
    auto original = UserRecord(kTrader22, true, false, kBet);
    original->UserName = "TRADER22";
    notice.Elem.Reset(
        TDListElemWrapper::Wrap(*original, c_.DomainId, TUserInfo::kClassId, kTrader22));
    c_.MessageReceived(kMsgDListElemUpdated, &notice);
  }
}

TEST_F(DealBlotterTest, AUserWithoutAUserRecordIsATraderOfAccountZero) {
  TDLSUserInfo ghost;
  ghost.DLSUserId = 40;
  ghost.UserName = "ghost";
  ghost.Password = PasswordDigest("boo");
  TDLSUserInfo broker;
  broker.DLSUserId = kBroker;
  broker.UserName = "broker";
  broker.Password = PasswordDigest("broker1");
  WriteListFile(Folder(), {&broker, &ghost});
  deals_.push_back(Deal(10, "1", 0, kGam));
  WriteListFile(Folder(), deals_);
  Start("ghost", "boo");
  TDealBlotterForm& b = Open();
  EXPECT_EQ(Rows(), (std::vector<uint32_t>{10}));
  EXPECT_FALSE(b.btnHistory->isVisible());
  Select(10);
  EXPECT_EQ(b.tcConfirm->count(), 1);
}

TEST_F(DealBlotterTest, ABrokerRejectsTheSellerSideWithAReasonAskedUntilItIsNotBlank) {
  StartAsBroker();
  TDealBlotterForm& b = Open();
  Select(7, "Seller");
  {
    // Cancel gives up: nothing is sent.
    TMessageBoxScript boxes;
    boxes.Answer({TMessageBoxAnswer::Cancel, ""});
    b.btnRejectClick();
    EXPECT_EQ(boxes.Count(), 1u);
    EXPECT_TRUE(ActionBytes().empty());
  }
  TMessageBoxScript boxes;
  boxes.AnswerText("  ");
  boxes.AnswerText("x");
  QTest::mouseClick(b.btnReject, Qt::LeftButton);
  ASSERT_EQ(boxes.Count(), 2u);
  for (const TMessageBoxRequest& box : boxes.Shown()) {
    EXPECT_TRUE(box.Prompt);
    EXPECT_EQ(box.Caption, "Rejection");
    EXPECT_EQ(box.Text, "Reason for Rejection");
    EXPECT_EQ(box.Value, "");
  }
  const std::vector<std::string> sent = ActionBytes();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Hex(sent[0]),
            "D0 36 05 07 00 00 00 03 00 00 00 01 00 78 "
            "00 00 00 00 00 00 00 00 00 00 00 00 00 00");

  ASSERT_TRUE(WaitFor([&] { return ClientDeal(7)->SellerBrokerCheckoutReason == "x"; }));
  Settle();
  const std::string status = b.lblSellerBroker->text().toStdString();
  EXPECT_TRUE(status.starts_with("Un-checked out ")) << status;
  EXPECT_TRUE(status.ends_with(" BROKER x")) << status;
  EXPECT_EQ(b.lblSellerBroker->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_EQ(b.btnCheckout->text(), "Checkout");
}

TEST_F(DealBlotterTest, TheServersCheckOutShowsAtTheNextTick) {
  StartAsBroker();
  TDealBlotterForm& b = Open();
  Select(7, "Buyer");
  EXPECT_EQ(HintOf(*b.btnCheckout), "7");
  QTest::mouseClick(b.btnCheckout, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return ClientDeal(7)->BuyerBrokerCheckedOut; }));
  Settle();
  EXPECT_EQ(b.btnCheckout->text(), "Cancel Checkout");
  EXPECT_FALSE(b.btnReject->isVisible());
  EXPECT_TRUE(b.lblBuyerBroker->text().startsWith("Checked out "));
  SaveScreenshot(b, "DealBlotterForm");

  QTest::mouseClick(b.btnCheckout, Qt::LeftButton);
  const std::vector<std::string> sent = ActionBytes();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(Hex(sent[1].substr(0, 3)), "D0 36 07");  // cancel, buy side, broker
  ASSERT_TRUE(WaitFor([&] { return !ClientDeal(7)->BuyerBrokerCheckedOut; }));
  Settle();
  EXPECT_EQ(b.btnCheckout->text(), "Checkout");
  EXPECT_TRUE(b.btnReject->isVisible());
}

TEST_F(DealBlotterTest, TheDocumentShowsTheLinesOfTheDealInTheirOrder) {
  StartAsBroker();
  TDealBlotterForm& b = Open();
  Select(7, "Buyer");
  ASSERT_TRUE(b.sgConf->isVisible());
  // clang-format off
  const struct { int row; const char* label; const char* value; } rows[] = {
    {0, "Credit Default Swap Confirmation", ""},
    {1, "",                    ""},
    {2, "Deal Number: 0000007", ""},
    {3, "Trade Date",          "16-Jul-2023"},  // ItemOrder 100000, two rows
    {4, "",                    ""},
    {5, "Rate",                "2"},
    {6, "Account",             "ALP"},
    {7, "Type",                "Three"},        // deal type 3; the type 4 line is left out
    {8, "Buy In Cap",          "Applicable"},   // over the line of Lines 0
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.row);
    EXPECT_EQ(ConfText(row.row, 0), row.label);
    EXPECT_EQ(ConfText(row.row, 1), row.value);
  }
  EXPECT_EQ(b.sgConf->rowCount(), 10);
  EXPECT_EQ(b.LineOfRow(5), kRateLine);
  EXPECT_EQ(b.LineOfRow(8), kCapLine);
  EXPECT_EQ(b.LineOfRow(7), 0u);

  SelectTab("Seller");
  EXPECT_EQ(ConfText(6, 1), "BET");
}

TEST_F(DealBlotterTest, AnOverrideIsAddedChangedLeftAloneAndDeletedOnItsSideOnly) {
  StartAsBroker();
  TDealBlotterForm& b = Open();
  Select(7, "Buyer");
  const int row = RowOfLine(kAccountLine);
  ASSERT_GT(row, 0);
  TConfirmationOverRideClientDList& overrides = *c_.GetConfirmationOverRideDList();
  const auto only = [&]() -> const TConfirmationOverRide* {
    return overrides.Count() == 1 ? overrides.Item(0) : nullptr;
  };
  {
    TMessageBoxScript boxes;
    boxes.AnswerText("OVR");
    b.sgConfDblClick(1, row);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Shown()[0].Caption, "Over ride value");
    EXPECT_EQ(boxes.Shown()[0].Text, "Account");
    EXPECT_EQ(boxes.Shown()[0].Value, "ALP");
  }
  ASSERT_TRUE(WaitFor([&] { return only() != nullptr; }));
  EXPECT_EQ(only()->FieldName, "TradingAccount(BuyerAccountId).ShortName");
  EXPECT_EQ(only()->Value, "OVR");
  EXPECT_EQ(only()->DealRecordId, 7u);
  EXPECT_TRUE(only()->BuySide);
  EXPECT_TRUE(only()->SellSide);
  Settle();
  EXPECT_EQ(b.DocumentCell(1, row).Text, "  OVR");
  EXPECT_EQ(b.DocumentCell(1, row).Colour, QColor(0, 128, 0));
  b.sgConfMouseMove(1, row);
  EXPECT_TRUE(b.sgConf->toolTip().startsWith("Overridden by BROKER on "))
      << b.sgConf->toolTip().toStdString();
  b.sgConfMouseMove(0, row);
  EXPECT_EQ(b.sgConf->toolTip(), "");
  SelectTab("Seller");
  EXPECT_EQ(b.DocumentCell(1, row).Text, "  BET  ");
  SelectTab("Buyer");

  // clang-format off
  const struct { const char* name; const char* answer; bool sends; const char* value; } steps[] = {
    {"same value",  "OVR",  false, "OVR"},
    {"cancelled",   nullptr, false, "OVR"},
    {"changed",     "OVR2", true,  "OVR2"},
    {"cleared",     "",     true,  nullptr},
  };
  // clang-format on
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    const size_t before = ChangeRequests();
    TMessageBoxScript boxes;
    if (step.answer != nullptr) {
      boxes.AnswerText(step.answer);
    } else {
      boxes.Answer({TMessageBoxAnswer::Cancel, ""});
    }
    b.sgConfDblClick(1, row);
    EXPECT_EQ(ChangeRequests() > before, step.sends);
    if (step.value != nullptr) {
      ASSERT_TRUE(WaitFor([&] { return only() != nullptr && only()->Value == step.value; }));
    } else {
      ASSERT_TRUE(WaitFor([&] { return overrides.Count() == 0; }));
    }
  }
  Settle();
  EXPECT_EQ(b.DocumentCell(1, row).Text, "  ALP  ");
}

TEST_F(DealBlotterTest, ACheckedOutDealTakesNoOverrideAndOpensTheEditorReadOnly) {
  StartAsBroker();
  TDealBlotterForm& b = Open();
  Select(7, "Buyer");
  b.btnCheckoutClick();
  ASSERT_TRUE(WaitFor([&] { return ClientDeal(7)->BuyerBrokerCheckedOut; }));
  Settle();
  {
    TMessageBoxScript boxes;
    b.sgConfDblClick(1, RowOfLine(kAccountLine));
    EXPECT_EQ(boxes.Count(), 0u);
  }
  bool opened = false;
  WhenDialogOpens<TTradeEditorForm>([&](TTradeEditorForm& editor) {
    opened = true;
    for (QWidget* control : editor.findChildren<QWidget*>()) {
      if (control->isWindow() || control->parentWidget() != &editor) continue;
      EXPECT_EQ(control->isEnabled(), control == editor.btnCancel)
          << control->objectName().toStdString();
    }
    EXPECT_EQ(editor.ActiveControl, editor.edtRate);
    EXPECT_TRUE(editor.ValidateAndColor->isActive());
    EXPECT_FALSE(editor.btnOK->isEnabled());
    editor.btnCancel->click();
  });
  const size_t before = ChangeRequests();
  b.sgConfDblClick(1, RowOfLine(kRateLine));
  EXPECT_TRUE(opened);
  EXPECT_EQ(ChangeRequests(), before);
}

TEST_F(DealBlotterTest, TheTradeEditorsChangeIsSentAndTheCDSEditorTakesTheOtherPaths) {
  StartAsBroker();
  TDealBlotterForm& b = Open();
  Select(7, "Buyer");
  WhenDialogOpens<TTradeEditorForm>([&](TTradeEditorForm& editor) {
    EXPECT_EQ(editor.ActiveControl, editor.edtRate);
    // Nothing changed yet: OK is off from the start.
    EXPECT_FALSE(editor.btnOK->isEnabled());
    editor.edtRate->setText("3");
    EXPECT_TRUE(QTest::qWaitFor([&] { return editor.btnOK->isEnabled(); }));
    SaveScreenshot(editor, "TradeEditorForm");
    editor.btnOK->click();
  });
  const std::string rate = ClientDeal(7)->Rate;
  b.sgConfDblClick(1, RowOfLine(kRateLine));
  // A copy went: the list shows the change with the server's notice, not before.
  EXPECT_EQ(ClientDeal(7)->Rate, rate);
  ASSERT_TRUE(WaitFor([&] { return ClientDeal(7)->Rate == "3"; }));
  EXPECT_EQ(ClientDeal(7)->DealTime, kDealTime);
  EXPECT_EQ(ClientDeal(7)->BuyerUserId, kTrader11);
  EXPECT_EQ(ClientDeal(7)->ConfirmAmount, "5,000,000.00 EUR");
  EXPECT_EQ(ClientDeal(7)->ConfirmBuyerBrokerage, "2.5 bp = 1,250.00 EUR");

  WhenDialogOpens<TCDSEditorForm>([&](TCDSEditorForm& editor) {
    EXPECT_EQ(editor.ActiveControl, editor.cbBuyInCap);
    EXPECT_FALSE(editor.cbBuyInCap->isChecked());
    editor.cbBuyInCap->setChecked(true);
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return MarkedColour(*editor.cbBuyInCap) == QColor(Qt::yellow); }));
    SaveScreenshot(editor, "CDSEditorForm");
    editor.Button1->click();
  });
  b.sgConfDblClick(1, RowOfLine(kCapLine));
  EXPECT_FALSE(c_.GetCDSConfirmationDList()->FindElem(7)->BuyInCap);
  ASSERT_TRUE(WaitFor([&] { return c_.GetCDSConfirmationDList()->FindElem(7)->BuyInCap; }));
  EXPECT_EQ(c_.GetCDSConfirmationDList()->FindElem(7)->FirstPaymentDate, 45200);
}

TEST_F(DealBlotterTest, ADealDeletedWhileShownLeavesTheListAndTheDocument) {
  StartAsBroker();
  TDealBlotterForm& b = Open();
  Select(7, "Buyer");
  c_.GetMatchedDealRecordDList()->DeleteElem(*ClientDeal(7));
  ASSERT_TRUE(WaitFor([&] { return ClientDeal(7) == nullptr; }));
  QCoreApplication::processEvents();
  Settle();
  EXPECT_EQ(Rows(), (std::vector<uint32_t>{9, 8}));
  EXPECT_EQ(ConfText(2, 0), "Deal Number: 0000009");
  EXPECT_EQ(b.DealCellText(0, 0), "  9  ");
}

// A cell that fails to paint opens no box and is written to the client's log, where broker staff
// find it, not to a trace nobody turns on.
TEST_F(DealBlotterTest, ACellThatFailsToPaintIsWrittenToTheClientsLog) {
  StartAsBroker();
  TDealBlotterForm& b = Open();
  QImage image(200, 16, QImage::Format_RGB32);
  QPainter painter(&image);
  services_.client = nullptr;
  b.sgDrawCell(painter, 0, 1, QRect(0, 0, 200, 16));
  services_.client = &c_;
  EXPECT_TRUE(services_.LoggedStartingWith(
      "Exception in sgDrawCell The deal blotter needs the connection to the server"));
}

// A rejection reason of any length keeps to the status label's one line: the label's text and
// tool tip hold it whole, the window keeps its size and the list its rows.
TEST_F(DealBlotterTest, ALongRejectionReasonNeitherWidensTheWindowNorCrushesTheList) {
  StartAsBroker();
  TDealBlotterForm& b = Open();
  Select(7, "Seller");
  const QSize before = b.size();
  std::string reason;
  while (reason.size() < 300) reason += "the counterparty disputes the fixed rate ";
  TMessageBoxScript boxes;
  boxes.AnswerText(reason);
  QTest::mouseClick(b.btnReject, Qt::LeftButton);
  ASSERT_TRUE(WaitFor([&] { return ClientDeal(7)->SellerBrokerCheckoutReason == reason; }));
  Settle();
  QCoreApplication::processEvents();

  const QString status = b.lblSellerBroker->text();
  EXPECT_TRUE(status.endsWith(QString::fromStdString(" BROKER " + reason)));
  EXPECT_EQ(b.lblSellerBroker->toolTip(), status);
  EXPECT_EQ(b.size(), before);
  EXPECT_LE(b.lblSellerBroker->geometry().right(), b.pnlBottom->width());
  EXPECT_GE(b.sg->viewport()->height(), TDealBlotterForm::kMinimumListRows * b.sg->rowHeight(0));
  SaveScreenshot(b, "DealBlotterLongReason");
}

// The main window's position store, holding one kept size for every window.
class TKeptSizeServices : public TTestMainServices {
 public:
  using TTestMainServices::TTestMainServices;
  QSize kept;
  void SetFormPos(QWidget& form, const std::string&) override { form.resize(kept); }
};

TEST_F(DealBlotterTest, AKeptSizeThatLeavesTheListUnderThreeRowsIsNotTaken) {
  StartAsBroker();
  const QSize standard = Open().size();
  blotter_.reset();
  // clang-format off
  const struct { const char* name; QSize kept; bool taken; } rows[] = {
    {"one row",            {1306, 60},  false},
    {"no rows",            {900, 10},   false},
    {"room for ten rows",  {900, 300},  true},
  };
  // clang-format on
  TKeptSizeServices kept(&c_);
  SetMainServices(&kept);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    kept.kept = row.kept;
    TDealBlotterForm& b = Open();
    EXPECT_EQ(b.size(), row.taken ? row.kept : standard);
    EXPECT_GE(b.sg->viewport()->height(), TDealBlotterForm::kMinimumListRows * b.sg->rowHeight(0));
    blotter_.reset();
  }
  SetMainServices(&services_);
}

// Without a layout of the user's own the list opens as wide as its columns, with no scroll bar.
TEST_F(DealBlotterTest, AtTheDefaultWidthEveryColumnOfTheListShows) {
  std::vector<std::unique_ptr<TConfirmationLayoutDetail>> lines;
  const std::pair<const char*, uint32_t> columns[] = {
      {"Deal", 86},   {"Trade Date", 140}, {"Security", 90}, {"Spread", 60},
      {"Amount", 60}, {"Buyer", 70},       {"Seller", 70},   {"Broker", 90}};
  uint32_t id = 1;
  for (const auto& [label, width] : columns) {
    lines.push_back(Line(id, 0, id, label, "DealRecordId", "", width));
    ++id;
  }
  WriteListFile(Folder(), lines);
  StartAsBroker();
  TDealBlotterForm& b = Open();
  ASSERT_EQ(b.sg->columnCount(), 8);
  EXPECT_FALSE(b.sg->horizontalScrollBar()->isVisible());
  EXPECT_LE(b.sg->horizontalHeader()->length(), b.sg->viewport()->width());
  // The document keeps its width beside the wider list.
  EXPECT_GE(b.RightSplitter->width(), 560);
  SaveScreenshot(b, "DealBlotterWideColumns");
}

// What the list, the document and the check-out status paint for deals whose values cannot all
// be shown: a number whole or elided at its end, never cut at its start; a date out of the
// calendar or NaN as "??", a zero date blank; a text of 64 KiB with line breaks as its first line,
// elided. Read through the accessors that the painting draws.
TEST_F(DealBlotterTest, HostileValuesArePaintedOnOneLineAsTheyCanBeShown) {
  std::string big;
  while (big.size() < kMaxStringLength) big += "first line\r\nsecond line\n";
  big.resize(kMaxStringLength);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // clang-format off
  const struct {
    uint32_t id; const char* amount; double time; std::string rate;
    const char* listDate; const char* listRate;
    const char* documentRate; const char* documentDate; const char* documentAmount;
  } deals[] = {
    {21, "1e308",    2958466, "2", "  ??  ", "  2  ",          "  2  ",          "  ??  ", "  1E308  "},
    {22, "4.9e-324", 0,       "3", "    ",   "  3  ",          "  3  ",          "    ",   "  0.00  "},
    {23, "-1e308",   nan,     "4", "  ??  ", "  4  ",          "  4  ",          "  ??  ", "  -1E308  "},
    {24, "5",        -693594, big, "  ??  ", "  first line…", "  first line…  ", "  ??  ", "  5.00  "},
    {25, "6",        1e10,    "5", "  ??  ", "  5  ",          "  5  ",          "  ??  ", "  6.00  "},
  };
  // clang-format on
  // Dates out of the calendar reach the server only in the compact form of a wrapped record.
  std::vector<std::unique_ptr<TDListElemWrapper>> wrapped;
  for (const auto& d : deals) {
    const std::unique_ptr<TMatchedDealRecord> deal = Deal(d.id, d.rate, kAlp, kBet);
    deal->Amount = d.amount;
    deal->DealTime = d.time;
    // A rejection of many lines, checked out at a time out of the calendar.
    deal->SellerBrokerCheckoutReason = big;
    deal->SellerBrokerCheckoutUserID = kBroker;
    deal->SellerBrokerCheckoutTime = d.time;
    wrapped.push_back(TDListElemWrapper::Wrap(*deal, 1, deal->ClassId(), d.id));
  }
  WriteListFile(Folder(), wrapped);
  std::vector<std::unique_ptr<TConfirmationLayoutDetail>> lines;
  lines.push_back(Line(1, 0, 1, "Deal", "DealRecordId", "", 60));
  // Narrower than "1e308" with its blanks.
  lines.push_back(Line(2, 0, 2, "Amount", "Amount", "", 40));
  lines.back()->Align = "R";
  lines.push_back(Line(3, 0, 3, "Trade Date", "DealTime", "dd-mmm-yyyy", 100));
  lines.push_back(Line(4, 0, 4, "Rate", "Rate", "", 100));
  // Editable, so that each line's row is found by its key.
  lines.push_back(Line(kRateLine, 1, 10, "Rate", "Rate", "", 1));
  lines.push_back(Line(kDateLine, 1, 20, "Trade Date", "DealTime", "dd mmmm yyyy", 1));
  lines.push_back(Line(kAccountLine, 1, 30, "Amount", "Amount", "#,##0.00", 1));
  for (size_t i = lines.size() - 3; i < lines.size(); ++i) lines[i]->Editable = true;
  WriteListFile(Folder(), lines);
  StartAsBroker();
  TDealBlotterForm& b = Open();
  ASSERT_EQ(b.sg->columnCount(), 4);
  const auto listLine = [&](int col, int row) {
    return b.DealCellLine(col, row, b.sg->columnWidth(col)).toStdString();
  };
  const auto documentLine = [&](uint32_t line) {
    const int row = RowOfLine(line);
    return b.DocumentLine(b.DocumentCell(1, row), 1, row, b.sgConf->columnWidth(1)).toStdString();
  };
  const auto* status = dynamic_cast<const TPaintedLine*>(b.lblSellerBroker);
  ASSERT_NE(status, nullptr);
  for (const auto& d : deals) {
    SCOPED_TRACE(d.id);
    Select(d.id, "Seller");
    const std::vector<uint32_t> rows = Rows();
    const int row = static_cast<int>(std::find(rows.begin(), rows.end(), d.id) - rows.begin());
    // The amount whole, or its start with the mark of the cut.
    const std::string amount = listLine(1, row);
    const std::string whole = std::string("  ") + d.amount + "  ";
    if (amount != whole) {
      ASSERT_TRUE(amount.ends_with("…")) << amount;
      EXPECT_TRUE(whole.starts_with(amount.substr(0, amount.size() - std::string("…").size())))
          << amount;
    }
    EXPECT_EQ(listLine(2, row), d.listDate);
    EXPECT_EQ(listLine(3, row), d.listRate);
    EXPECT_EQ(documentLine(kRateLine), d.documentRate);
    EXPECT_EQ(documentLine(kDateLine), d.documentDate);
    EXPECT_EQ(documentLine(kAccountLine), d.documentAmount);
    // The status's first line, its time left out, cut with the mark.
    const QString painted = status->PaintedLine();
    EXPECT_TRUE(painted.startsWith("Un-checked out BROKER first line")) << painted.toStdString();
    EXPECT_TRUE(painted.endsWith(QChar(0x2026))) << painted.toStdString();
    // One line high: the reason's lines do not heighten the window.
    EXPECT_LE(b.lblSellerBroker->height(), 2 * b.lblSellerBroker->fontMetrics().height());
    EXPECT_LE(b.height(), b.screen()->availableGeometry().height());
    if (d.id == 24) SaveScreenshot(b, "DealBlotterHostileValues");
  }
}

// Paints through the blotter list's own delegate and keeps, per cell, the text it showed when it
// was last painted.
class TBlotterPaintRecorder : public QStyledItemDelegate {
 public:
  explicit TBlotterPaintRecorder(TDealBlotterForm& blotter)
      : QStyledItemDelegate(&blotter), blotter_(blotter), inner_(blotter.sg->itemDelegate()) {
    blotter.sg->setItemDelegate(this);
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    inner_->paint(painter, option, index);
    painted_[{index.column(), index.row()}] = blotter_.DealCellText(index.column(), index.row());
  }
  // The rows in sight as last painted, each its cells joined by "|".
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    const QRect sight = blotter_.sg->viewport()->rect();
    for (int row = 0; row < blotter_.sg->rowCount(); ++row) {
      if (!blotter_.sg->visualRect(blotter_.sg->model()->index(row, 0)).intersects(sight)) {
        continue;
      }
      std::string text;
      for (int col = 0; col < blotter_.sg->columnCount(); ++col) {
        const auto found = painted_.find({col, row});
        text += (col > 0 ? "|" : "") + (found == painted_.end() ? "(never)" : found->second);
      }
      rows.push_back(text);
    }
    return rows;
  }

 private:
  TDealBlotterForm& blotter_;
  QAbstractItemDelegate* inner_;
  mutable std::map<std::pair<int, int>, std::string> painted_;
};

// The server stopped and started again on its port with other deals: one gone, one new, one
// changed. Once the client holds the new list, the blotter paints exactly its rows within a
// second.
TEST_F(DealBlotterTest, AfterAServerRestartTheListPaintsTheNewServersDealsWithinASecond) {
  StartAsBroker();
  c_.AutoReconnect = true;
  TDealBlotterForm& b = Open();
  const TBlotterPaintRecorder recorder(b);
  b.sg->viewport()->update();
  const std::vector<std::string> before = {"  9  |  9.50  |  GAM  ", "  8  |  10.25  |  GAM  ",
                                           "  7  |  2.00  |  ALP  "};
  ASSERT_TRUE(WaitFor([&] { return recorder.Rows() == before; }));

  // 8 is gone, 7 has another rate and buyer, 12 is new.
  std::vector<std::unique_ptr<TMatchedDealRecord>> deals;
  deals.push_back(Deal(7, "3.25", kGam, kBet));
  deals.push_back(Deal(9, "9.5", kGam, kGam));
  deals.push_back(Deal(12, "4", kAlp, kGam));
  const uint16_t port = server_->Port();
  ASSERT_EQ(server_->Stop(), 0);
  WriteListFile(Folder(), deals);
  server_ = std::make_unique<TListServerProcess>(
      std::vector<std::string>{"--data", Folder(), "--port", std::to_string(port)});
  ASSERT_TRUE(WaitFor([&] {
    return ClientDeal(8) == nullptr && ClientDeal(12) != nullptr && ClientDeal(7)->Rate == "3.25";
  })) << server_->StderrText();

  const std::vector<std::string> after = {"  12  |  4.00  |  ALP  ", "  9  |  9.50  |  GAM  ",
                                          "  7  |  3.25  |  GAM  "};
  EXPECT_TRUE(QTest::qWaitFor([&] { return recorder.Rows() == after; }, 1000))
      << ::testing::PrintToString(recorder.Rows());
  EXPECT_EQ(Rows(), (std::vector<uint32_t>{12, 9, 7}));
}

}  // namespace
