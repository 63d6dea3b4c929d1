// The trade and CDS editors on a client fed as the server would: the control a path picks, the
// read-only state, the colouring and OK, the trader lists of an account, what OK writes and
// what it leaves, and the paths no control carries.
#include <gtest/gtest.h>

#include <QScreen>
#include <QTest>
#include <cmath>
#include <functional>
#include <limits>

#include "backoffice/deals/CDSEditorFm.h"
#include "backoffice/deals/TradeEditorFm.h"
#include "framework/protocol/DListDefs.h"
#include "platform/MessageBox.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/desktop/TestMainServices.h"
#include "tests/testsupport/gui/KeptNotice.h"
#include "tests/testsupport/gui/ModalDialog.h"

namespace {

constexpr TDateTime kDealTime = 45123.5;

class TradeEditor : public ::testing::Test {
 protected:
  void SetUp() override {
    services_.client = &c_;
    SetMainServices(&services_);
    c_.LogOn();
    for (int i = 0; i < kBrokerDListCount; ++i) c_.GetBrokerDList(i)->SetLoaded(1);
    for (auto [id, name, account, broker] : {std::tuple{3u, "BROKER", 0u, true},
                                             {11u, "TRADER11", 1u, false},
                                             {12u, "TRADER12", 1u, false},
                                             {22u, "TRADER22", 2u, false},
                                             {23u, "TRADER23", 2u, false}}) {
      auto user = UserRecord(id, true, broker, account);
      user->UserName = name;
      c_.Added(*user);
    }
    for (auto [id, description] :
         {std::pair{1u, "Alpha Partners"}, {2u, "Beta Capital"}, {4u, "Gamma Fund"}}) {
      auto account = Account(id);
      account->Description = description;
      c_.Added(*account);
    }
    TCurrencies eur;
    eur.CcyID = 1;
    eur.Abbreviation = "EUR";
    c_.Added(eur);
    TInstrumentGroup group;
    group.GroupId = 10;
    group.Description = "Index";
    c_.Added(group);
    c_.Added(*Definition(5, "CDX IG", 0, 10));
    c_.Added(*Definition(6, "ITRX", 0, 99));  // a group the list lacks
    deal_.DealRecordId = 7;
    deal_.DealTime = kDealTime;
    deal_.SecurityId = 5;
    deal_.Rate = "2";
    deal_.Amount = "5";
    deal_.AmountCcyID = 1;
    deal_.BuyerAccountId = 1;
    deal_.BuyerUserId = 11;
    deal_.BuyerBrokerUserId = 3;
    deal_.SellerAccountId = 2;
    deal_.SellerUserId = 22;
    deal_.BuyerBrokerageBP = "2.5";
    deal_.BuyerBrokerageAmt = "1250";
    deal_.BuyerBrokerageCcyID = 1;
  }
  void TearDown() override { SetMainServices(nullptr); }

  // Runs the editor on path, driving it with action; its result, found and the edited deal.
  struct TRun {
    bool ok = false;
    bool found = false;
    TMatchedDealRecord edited;
  };
  std::unique_ptr<TRun> Run(const std::string& path, bool editable,
                            std::function<void(TTradeEditorForm&)> action, bool opens = true) {
    auto run = std::make_unique<TRun>();
    bool opened = false;
    QPointer<QTimer> watch = WhenDialogOpens<TTradeEditorForm>(
        [&](TTradeEditorForm& editor) {
          opened = true;
          action(editor);
        },
        opens ? 10000 : 200, opens);
    run->ok = TTradeEditorForm::Execute(deal_, path, editable, run->found, run->edited);
    EXPECT_EQ(opened, opens);
    delete watch;  // ends a watch for an editor that did not open
    return run;
  }
  // Lets the 100 ms colouring run once more.
  static void Tick(TTradeEditorForm& editor) { editor.ValidateAndColorTimer(); }

  TTestBrokerClient c_;
  TTestMainServices services_;
  TMatchedDealRecord deal_;
};

TEST_F(TradeEditor, APathPicksTheLastControlCarryingIt) {
  // clang-format off
  const struct { const char* path; const char* control; } rows[] = {
    {"Rate",                                       "edtRate"},
    {" ConfirmAmount ",                            "edtAmount"},
    {"AmontCcy",                                   "cbAmontCcy"},
    {"ConfirmBuyerBrokerage",                      "edtBuyerAmt"},
    {"UserInfo(SellerBrokerUserID).UserName",      "cbSellerBroker"},
    {"TradingAccount(BuyerAccountID).Description", "cbBuyerAccount"},
    {"BuyerBrokerageBP+\" bp \"+BuyerBrokerageAmt+\"  \"+BuyerBrokerageCcy", "GroupBox2"},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    Run(row.path, true, [&](TTradeEditorForm& editor) {
      ASSERT_NE(editor.ActiveControl, nullptr);
      EXPECT_EQ(editor.ActiveControl->objectName(), row.control);
      editor.btnCancel->click();
    });
  }
}

TEST_F(TradeEditor, APathNoControlCarriesLeavesTheEditorUnshown) {
  for (const char* path : {"", "   ", "rate", "CDSConfirmation(DealRecordID).FirstPaymentDate"}) {
    SCOPED_TRACE(path);
    const auto run = Run(
        path, true, [](TTradeEditorForm&) {}, false);
    EXPECT_FALSE(run->ok);
    EXPECT_FALSE(run->found);
  }
}

TEST_F(TradeEditor, ReadOnlyEveryControlButCancelIsDisabled) {
  const auto run = Run("Rate", false, [&](TTradeEditorForm& editor) {
    for (QWidget* control : editor.findChildren<QWidget*>()) {
      if (control->isWindow()) continue;
      EXPECT_EQ(control->isEnabled(), control == editor.btnCancel)
          << control->objectName().toStdString();
    }
    editor.dtDealTime->setDateTime(editor.dtDealTime->dateTime().addSecs(60));
    Tick(editor);
    EXPECT_FALSE(editor.btnOK->isEnabled());
    editor.btnCancel->click();
  });
  EXPECT_TRUE(run->found);
  EXPECT_FALSE(run->ok);
}

TEST_F(TradeEditor, TheLoadedDealAndItsLists) {
  Run("Rate", true, [&](TTradeEditorForm& editor) {
    EXPECT_EQ(editor.lblDealRecordID->text(), "00000007");
    EXPECT_EQ(editor.cbSecurity->currentText(), "CDX IG (Index)");
    EXPECT_GE(editor.cbSecurity->findText("ITRX (?\?)"), 0);
    EXPECT_EQ(editor.cbBuyerAccount->currentText(), "Alpha Partners");
    EXPECT_EQ(editor.cbBuyerTrader->count(), 2);  // the account's users only
    EXPECT_EQ(editor.cbBuyerTrader->currentText(), "TRADER11");
    EXPECT_EQ(editor.cbBuyerBroker->count(), 1);
    EXPECT_EQ(editor.cbAmontCcy->currentText(), "EUR");
    EXPECT_TRUE(editor.rbBuyerBP->isChecked());
    EXPECT_TRUE(editor.edtBuyerBP->isEnabled());
    EXPECT_FALSE(editor.edtBuyerAmt->isEnabled());
    EXPECT_TRUE(editor.rbSellerAmount->isChecked());
    EXPECT_TRUE(editor.edtSellerAmt->isEnabled());
    EXPECT_EQ(editor.cbSellerCcy->currentIndex(), -1);
    // Nothing changed: OK stays off.
    Tick(editor);
    EXPECT_FALSE(editor.btnOK->isEnabled());

    // Another buyer account lists its users and picks the first.
    editor.cbBuyerAccount->setCurrentIndex(editor.cbBuyerAccount->findText("Beta Capital"));
    editor.cbBuyerAccountChange(editor.cbBuyerAccount);
    EXPECT_EQ(editor.cbBuyerTrader->count(), 2);
    EXPECT_EQ(editor.cbBuyerTrader->currentText(), "TRADER22");
    editor.btnCancel->click();
  });
}

TEST_F(TradeEditor, OnlyTheTimeOfDayChangedEnablesOKAndIsWrittenAlone) {
  const auto run = Run("DealTime", true, [&](TTradeEditorForm& editor) {
    editor.dtDealTime->setDateTime(editor.dtDealTime->dateTime().addSecs(90));
    Tick(editor);
    EXPECT_EQ(MarkedColour(*editor.dtDealDate), QColor(Qt::white));
    EXPECT_EQ(MarkedColour(*editor.dtDealTime), QColor(Qt::yellow));
    EXPECT_TRUE(editor.btnOK->isEnabled());
    editor.btnOK->click();
  });
  ASSERT_TRUE(run->ok);
  EXPECT_NEAR(run->edited.DealTime, kDealTime + 90.0 / 86400, 1e-9);
  EXPECT_EQ(run->edited.Rate, "2");
}

TEST_F(TradeEditor, ALetterInTheRateIsRedAndKeepsOKOffUntilItGoes) {
  Run("Rate", true, [&](TTradeEditorForm& editor) {
    // clang-format off
    const struct { const char* text; QColor colour; bool ok; } steps[] = {
      {"2x", Qt::red,    false},
      {"2",  Qt::white,  false},
      {"3",  Qt::yellow, true},
      {"",   Qt::yellow, true},   // blank reads as no number, but is no error
    };
    // clang-format on
    for (const auto& step : steps) {
      SCOPED_TRACE(step.text);
      editor.edtRate->setText(step.text);
      Tick(editor);
      EXPECT_EQ(MarkedColour(*editor.edtRate), step.colour);
      const QImage picture = editor.edtRate->grab().toImage();
      EXPECT_EQ(picture.pixelColor(picture.width() - 6, picture.height() / 2), step.colour);
      EXPECT_EQ(editor.btnOK->isEnabled(), step.ok);
    }
    editor.btnCancel->click();
  });
}

TEST_F(TradeEditor, OKKeepsAKeyNoItemHasAndWritesTheConfirmTexts) {
  // A buyer trader outside the buyer account: the list cannot show him, so OK keeps him and says
  // so.
  deal_.BuyerUserId = 23;
  deal_.DealTime = kDealTime + 0.1 / 86400000;  // below the picker's millisecond
  TMessageBoxScript boxes;
  const auto run = Run("Rate", true, [&](TTradeEditorForm& editor) {
    EXPECT_EQ(editor.cbBuyerTrader->currentIndex(), -1);
    EXPECT_EQ(editor.cbBuyerTrader->placeholderText(), "??");
    editor.edtRate->setText(" 3 ");
    editor.edtAmount->setText("1.25");
    Tick(editor);
    editor.btnOK->click();
  });
  ASSERT_TRUE(run->ok);
  const TMatchedDealRecord& d = run->edited;
  EXPECT_EQ(d.BuyerUserId, 23u);
  EXPECT_EQ(d.SellerBrokerageCcyID, 0u);
  EXPECT_EQ(d.DealTime, deal_.DealTime);
  EXPECT_EQ(d.Rate, "3");
  EXPECT_EQ(d.ConfirmAmount, "1,250,000.00 EUR");
  EXPECT_EQ(d.ConfirmBuyerBrokerage, "2.5 bp = 1,250.00 EUR");
  EXPECT_EQ(d.ConfirmSellerBrokerage, "");
  EXPECT_TRUE(KeptNotice(boxes, "Buyer Trader"));
  // The deal given stays as it was: the caller sends the edited copy.
  EXPECT_EQ(deal_.Rate, "2");
}

// A deal whose members the editor cannot show, or shows and the user leaves alone: with only the
// rate edited, OK hands back every other member as it came (the confirmation texts, which OK
// composes, aside) and names the fields kept unshown. A text that is no number but was not typed
// keeps OK on.
TEST_F(TradeEditor, OKHandsBackEveryMemberTheUserLeftAlone) {
  using D = TMatchedDealRecord;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::string lines = std::string(65535 - 4, '7') + "\r\n\r\n";
  struct Row {
    const char* name;
    std::function<void(D&)> hostile;
    const char* kept;  // the fields the notice names; nullptr: no notice
  };
  // clang-format off
  const Row rows[] = {
    {"ordinary",                  [](D&) {},                                                   nullptr},
    {"a deal time of 1e10",       [](D& d) { d.DealTime = 1e10; },                             "Date, Time"},
    {"a deal time of -1e10",      [](D& d) { d.DealTime = -1e10; },                            "Date, Time"},
    {"a deal time of NaN",        [&](D& d) { d.DealTime = nan; },                             "Date, Time"},
    {"a deal time of infinity",   [&](D& d) { d.DealTime = inf; },                             "Date, Time"},
    {"a deal time of -infinity",  [&](D& d) { d.DealTime = -inf; },                            "Date, Time"},
    {"a deal time before year 1", [](D& d) { d.DealTime = -693594; },                          "Date, Time"},
    {"a deal time after 9999",    [](D& d) { d.DealTime = 2958466; },                          "Date, Time"},
    {"no deal time",              [](D& d) { d.DealTime = 0; },                                nullptr},
    {"a 64 KiB amount of lines",  [&](D& d) { d.Amount = lines; },                             "Amount"},
    {"texts with blanks and no numbers",
     [](D& d) { d.BuyerBrokerageBP = " 2.5 "; d.SellerBrokerageAmt = "x";
                d.SellerBrokerageBP = "1e400"; d.BuyerBrokerageAmt = "nan"; },                 "Buyer Brokerage Amount"},
    {"an amount that is no finite number", [](D& d) { d.Amount = "-inf"; },                     "Amount"},
    {"keys that name nothing",
     [](D& d) { d.SecurityId = 999; d.AmountCcyID = 77; d.BuyerBrokerUserId = 4294967295u;
                d.SellerAccountId = 999; },                                                    "Security, Amount Currency, Buyer Broker, Seller Account, Seller Trader"},
    {"members the editor does not show",
     [&](D& d) { d.StartDate = nan; d.EndDate = -1e10; d.DealTypeID = 4294967295u;
                 d.BuyerOrderId = 4294967295u; d.BuyerBrokerCheckoutReason = lines; },         nullptr},
  };
  // clang-format on
  TMatchedDealRecord ordinary;
  ordinary.AssignFrom(deal_);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TMatchedDealRecord stored;
    stored.AssignFrom(ordinary);
    row.hostile(stored);
    deal_.AssignFrom(stored);
    TMessageBoxScript boxes;
    const auto run = Run("Rate", true, [&](TTradeEditorForm& editor) {
      Tick(editor);
      EXPECT_FALSE(editor.btnOK->isEnabled()) << "nothing changed yet";
      editor.edtRate->setText("3");
      Tick(editor);
      EXPECT_TRUE(editor.btnOK->isEnabled());
      editor.btnOK->click();
    });
    ASSERT_TRUE(run->ok);
    TMatchedDealRecord expected;
    expected.AssignFrom(stored);
    expected.Rate = "3";
    expected.ConfirmAmount = run->edited.ConfirmAmount;
    expected.ConfirmBuyerBrokerage = run->edited.ConfirmBuyerBrokerage;
    expected.ConfirmSellerBrokerage = run->edited.ConfirmSellerBrokerage;
    EXPECT_TRUE(run->edited.SerializedEquals(&expected));
    EXPECT_TRUE(KeptNotice(boxes, row.kept));
  }
}

// A rate that is no finite number reads "??" and goes back as it came when another box is edited;
// accounts and currencies named by pages of lines show their first line, cut with a mark, and the
// editor keeps to its screen.
TEST_F(TradeEditor, UnshownRatesAndPageLongNamesKeepTheEditorOnItsScreen) {
  const std::string page = "Alpha\r\n" + std::string(65535 - 7, 'a');
  auto account = Account(1);
  account->Description = account->ShortName = page;
  c_.Added(*account);
  TCurrencies eur;
  eur.CcyID = 1;
  eur.Abbreviation = "EUR\n" + std::string(65000, 'e');
  c_.Added(eur);
  deal_.Rate = "nan";
  TMessageBoxScript boxes;
  const auto run = Run("Rate", true, [&](TTradeEditorForm& editor) {
    EXPECT_EQ(editor.edtRate->text(), "??");
    const int index = editor.cbBuyerAccount->findData(1u);
    EXPECT_GE(index, 0);
    EXPECT_EQ(editor.cbBuyerAccount->itemText(index), "Alpha...");
    EXPECT_EQ(editor.cbAmontCcy->currentText(), "EUR...");
    const QRect screen = editor.screen()->availableGeometry();
    EXPECT_LE(editor.sizeHint().width(), screen.width());
    EXPECT_TRUE(screen.contains(editor.frameGeometry())) << editor.frameGeometry().width();
    editor.edtAmount->setText("6");
    Tick(editor);
    EXPECT_TRUE(editor.btnOK->isEnabled());
    editor.btnOK->click();
    // Never left open: a refused OK fails above and closes the editor here.
    if (editor.isVisible()) editor.reject();
  });
  ASSERT_TRUE(run->ok);
  EXPECT_EQ(run->edited.Rate, "nan");
  EXPECT_EQ(run->edited.Amount, "6");
  EXPECT_TRUE(KeptNotice(boxes, "Rate"));
}

TEST_F(TradeEditor, AnAccountChangeWritesItsTraderOrNone) {
  // clang-format off
  const struct {
    const char* name;
    const char* buyerAccount;  // chosen in the buyer account combo; nullptr leaves it untouched
    uint32_t account, trader;  // what OK writes to the deal's buyer side
  } rows[] = {
    {"untouched", nullptr,          1, 11},
    {"changed",   "Beta Capital",   2, 22},  // the new account's first user
    {"emptied",   "Gamma Fund",     4,  0},  // an account without users: no trader
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const auto run = Run("Rate", true, [&](TTradeEditorForm& editor) {
      if (row.buyerAccount != nullptr) {
        editor.cbBuyerAccount->setCurrentIndex(editor.cbBuyerAccount->findText(row.buyerAccount));
        editor.cbBuyerAccountChange(editor.cbBuyerAccount);
      }
      editor.edtRate->setText("3");  // something changed, so OK can be pressed
      Tick(editor);
      editor.btnOK->click();
    });
    ASSERT_TRUE(run->ok);
    EXPECT_EQ(run->edited.BuyerAccountId, row.account);
    EXPECT_EQ(run->edited.BuyerUserId, row.trader);
    // The seller side, untouched, keeps the deal's values.
    EXPECT_EQ(run->edited.SellerAccountId, 2u);
    EXPECT_EQ(run->edited.SellerUserId, 22u);
    EXPECT_EQ(run->edited.BuyerBrokerUserId, 3u);
  }
}

TEST_F(TradeEditor, TheCDSEditorNeedsTheDealsConfirmation) {
  bool found = false;
  // No confirmation: not shown.
  EXPECT_FALSE(TCDSEditorForm::Execute(deal_, "\"Applicable\"", true, found));
  EXPECT_TRUE(found);
  EXPECT_FALSE(TCDSEditorForm::Execute(deal_, "Rate", true, found));
  EXPECT_FALSE(found);

  TCDSConfirmation cds;
  cds.DealRecordId = 7;
  cds.FirstPaymentDate = 45200;
  c_.Added(cds);
  WhenDialogOpens<TCDSEditorForm>([&](TCDSEditorForm& editor) {
    EXPECT_EQ(editor.ActiveControl, editor.dtFirstPaymentDate);
    EXPECT_EQ(editor.dtFirstPaymentDate->date(), QDate(2023, 10, 1));
    editor.btnCancel->click();
  });
  EXPECT_FALSE(TCDSEditorForm::Execute(deal_, "CDSConfirmation(DealRecordID).FirstPaymentDate",
                                       false, found));
  EXPECT_TRUE(found);
}

// OK on a confirmation whose first payment date the picker cannot show sends it as it came and
// names the date; "none" and an ordinary date say nothing. A flag ticked is sent as ticked.
TEST_F(TradeEditor, TheCDSEditorKeepsADateThePickerCannotShow) {
  // clang-format off
  const struct { const char* name; double date; const char* shown; bool kept; } rows[] = {
    {"far past",        -1e10,                                    "??",          true},
    {"far future",      1e10,                                     "??",          true},
    {"not a number",    std::numeric_limits<double>::quiet_NaN(), "??",          true},
    {"infinity",        std::numeric_limits<double>::infinity(),  "??",          true},
    {"before year 1",   -693594,                                  "??",          true},
    {"after year 9999", 2958466,                                  "??",          true},
    {"none",            0,                                        " ",           false},
    {"with its time",   45200.123456789,                          "01-Oct-2023", false},
  };
  // clang-format on
  for (const auto& row : rows) {
    for (const bool tick : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (tick ? ", a flag ticked" : ""));
      TCDSConfirmation cds;
      cds.DealRecordId = 7;
      cds.FirstPaymentDate = row.date;
      cds.Restructuring = true;
      cds.SYSTEM_UserID = 4294967295u;
      if (c_.GetCDSConfirmationDList()->FindElem(7) != nullptr) {
        c_.Updated(cds);
      } else {
        c_.Added(cds);
      }
      c_.sent.clear();
      TMessageBoxScript boxes;
      WhenDialogOpens<TCDSEditorForm>([&](TCDSEditorForm& editor) {
        EXPECT_EQ(editor.dtFirstPaymentDate->text(), row.shown);
        if (tick) editor.cbBuyInCap->click();
        editor.Button1->click();
      });
      bool found = false;
      EXPECT_TRUE(TCDSEditorForm::Execute(deal_, "\"Applicable\"", true, found));
      std::unique_ptr<TSerializable> unwrapped;
      for (const auto& s : c_.sent) {
        const auto* update = dynamic_cast<const TDLSMsgUpdateDListElems*>(s.msg.get());
        if (update == nullptr) continue;
        std::unique_ptr<TSerializable> wrapper = update->Elem.Get()->Clone();
        ASSERT_NE(dynamic_cast<TDListElemWrapper*>(wrapper.get()), nullptr);
        unwrapped = static_cast<TDListElemWrapper&>(*wrapper).UnwrapElem();
      }
      const auto* sent = dynamic_cast<const TCDSConfirmation*>(unwrapped.get());
      ASSERT_NE(sent, nullptr);
      TCDSConfirmation expected;
      expected.AssignFrom(cds);
      expected.BuyInCap = tick;
      EXPECT_TRUE(sent->SerializedEquals(&expected));
      EXPECT_TRUE(KeptNotice(boxes, row.kept ? "First Payment Date" : ""));
    }
  }
}

}  // namespace
