// The trade and CDS editors on a client fed as the server would: the control a path picks, the
// read-only state, the colouring and OK, the trader lists of an account, what OK writes and
// what it leaves, and the paths no control carries.
#include <gtest/gtest.h>

#include <QTest>
#include <cmath>

#include "backoffice/CDSEditorFm.h"
#include "backoffice/TradeEditorFm.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/desktop/TestMainServices.h"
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

TEST_F(TradeEditor, OKWritesZeroForAComboShowingNothingAndTheConfirmTexts) {
  // A buyer trader outside the buyer account: the list cannot show him, so OK writes none.
  deal_.BuyerUserId = 23;
  deal_.DealTime = kDealTime + 0.1 / 86400000;  // below the picker's millisecond
  const auto run = Run("Rate", true, [&](TTradeEditorForm& editor) {
    EXPECT_EQ(editor.cbBuyerTrader->currentIndex(), -1);
    editor.edtRate->setText(" 3 ");
    editor.edtAmount->setText("1.25");
    Tick(editor);
    editor.btnOK->click();
  });
  ASSERT_TRUE(run->ok);
  const TMatchedDealRecord& d = run->edited;
  EXPECT_EQ(d.BuyerUserId, 0u);
  EXPECT_EQ(d.SellerBrokerageCcyID, 0u);
  EXPECT_EQ(d.DealTime, deal_.DealTime);
  EXPECT_EQ(d.Rate, "3");
  EXPECT_EQ(d.ConfirmAmount, "1,250,000.00 EUR");
  EXPECT_EQ(d.ConfirmBuyerBrokerage, "2.5 bp = 1,250.00 EUR");
  EXPECT_EQ(d.ConfirmSellerBrokerage, "");
  // The deal given stays as it was: the caller sends the edited copy.
  EXPECT_EQ(deal_.Rate, "2");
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

}  // namespace
