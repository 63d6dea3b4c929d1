#pragma once

// What the deal blotter's tests share: a list server on loopback whose data folder holds three
// deals, their parties, a confirmation layout with blotter columns and document lines, and a
// CDS confirmation; a test client logged on as one of its users, registered as the main
// window's client; and the blotter opened over it. Settings go to the test's own folders. GUI
// thread only; every wait has a time-out.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "backoffice/deals/DealBlotterFm.h"
#include "framework/protocol/MessageIds.h"
#include "framework/text/DateTime.h"
#include "tests/broker/BrokerEndToEnd.h"
#include "tests/desktop/TestMainServices.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/ListServerProcess.h"
#include "tests/testsupport/ScopedEnv.h"

inline constexpr uint32_t kBroker = 3;     // "broker", staff
inline constexpr uint32_t kTrader11 = 11;  // "TRADER11", account 1
inline constexpr uint32_t kTrader22 = 22;  // "TRADER22", account 2
inline constexpr uint32_t kAlp = 1;
inline constexpr uint32_t kBet = 2;
inline constexpr uint32_t kGam = 3;
inline constexpr TDateTime kDealTime = 45123.5;  // 16-Jul-2023 12:00

inline std::unique_ptr<TMatchedDealRecord> Deal(uint32_t id, const std::string& rate,
                                                uint32_t buyerAccount, uint32_t sellerAccount) {
  auto d = std::make_unique<TMatchedDealRecord>();
  d->DealRecordId = id;
  d->DealTypeID = 3;
  d->IsSellerMaker = true;
  d->Rate = rate;
  d->Amount = "5";
  d->DealTime = kDealTime;
  d->BuyerAccountId = buyerAccount;
  d->SellerAccountId = sellerAccount;
  d->BuyerUserId = buyerAccount == kAlp ? kTrader11 : 0;
  d->SellerUserId = sellerAccount == kBet ? kTrader22 : 0;
  d->BuyerBrokerUserId = kBroker;
  d->AmountCcyID = 1;
  d->BuyerBrokerageBP = "2.5";
  d->BuyerBrokerageAmt = "1250";
  d->BuyerBrokerageCcyID = 1;
  return d;
}

inline std::unique_ptr<TConfirmationLayoutDetail> Line(uint32_t id, uint32_t header, uint32_t order,
                                                       const std::string& label,
                                                       const std::string& value,
                                                       const std::string& format, uint32_t lines) {
  auto l = std::make_unique<TConfirmationLayoutDetail>();
  l->ConfirmationLayoutDetailID = id;
  l->ConfirmationLayoutHeaderID = header;
  l->ItemOrder = order;
  l->DataLabel = label;
  l->ShowValue = value;
  l->ShowFmt = format;
  l->Lines = lines;
  return l;
}

// Document lines: their ids.
inline constexpr uint32_t kRateLine = 10;       // "Rate", editable, ItemOrder 20000
inline constexpr uint32_t kDateLine = 11;       // "Trade Date", ItemOrder 100000, two rows
inline constexpr uint32_t kAccountLine = 12;    // "Account" of the side, may be overridden
inline constexpr uint32_t kTypeLine = 13;       // only for deal type 3
inline constexpr uint32_t kZeroLine = 14;       // Lines 0: overwritten by the next
inline constexpr uint32_t kCapLine = 15;        // "Buy In Cap", editable (the CDS editor's)
inline constexpr uint32_t kOtherTypeLine = 16;  // only for deal type 4

class DealBlotterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DATA_HOME"}) {
      env_.Set(name, home_.path().toUtf8().constData());
    }
    services_.client = &c_;
    SetMainServices(&services_);
    WriteData();
  }
  void TearDown() override {
    blotter_.reset();
    if (server_) Stop(*server_, {&c_});
    SetMainServices(nullptr);
  }

  std::string Folder() const { return data_.path().toStdString(); }

  // Users, accounts, currencies, the layout and three deals: 7 (ALP buys from BET at 2), 8 (GAM
  // from BET at 10.25), 9 (GAM from GAM at 9.5); a CDS confirmation for 7 only.
  void WriteData() {
    WriteLogons(Folder(), {{kBroker, "broker", "broker1"},
                           {kTrader11, "trader11", "pw11"},
                           {kTrader22, "trader22", "pw22"}});
    auto u3 = UserRecord(kBroker, true, true, 0);
    u3->UserName = "BROKER";
    auto u11 = UserRecord(kTrader11, true, false, kAlp);
    u11->UserName = "TRADER11";
    auto u22 = UserRecord(kTrader22, true, false, kBet);
    u22->UserName = "TRADER22";
    auto u23 = UserRecord(23, true, false, kBet);
    u23->UserName = "TRADER23";
    WriteListFile(Folder(), {u3.get(), u11.get(), u22.get(), u23.get()});
    auto alp = Account(kAlp);
    alp->ShortName = "ALP";
    alp->Description = "Alpha Partners";
    auto bet = Account(kBet);
    bet->ShortName = "BET";
    bet->Description = "Beta Capital";
    auto gam = Account(kGam);
    gam->ShortName = "GAM";
    gam->Description = "Gamma Funds";
    WriteListFile(Folder(), {alp.get(), bet.get(), gam.get()});
    TCurrencies eur, usd;
    eur.CcyID = 1;
    eur.Abbreviation = "EUR";
    usd.CcyID = 2;
    usd.Abbreviation = "USD";
    WriteListFile(Folder(), {&eur, &usd});
    TConfirmationLayoutHeader header;
    header.ConfirmationLayoutHeaderID = 1;
    header.Title = "Credit Default Swap Confirmation";
    WriteListFile(Folder(), {&header});
    WriteLayout();
    deals_.push_back(Deal(7, "2", kAlp, kBet));
    deals_.push_back(Deal(8, "10.25", kGam, kBet));
    deals_.push_back(Deal(9, "9.5", kGam, kGam));
    WriteListFile(Folder(), deals_);
    TCDSConfirmation cds;
    cds.DealRecordId = 7;
    cds.BuyInCap = false;
    cds.FirstPaymentDate = 45200;
    WriteListFile(Folder(), {&cds});
  }

  void WriteLayout() {
    std::vector<std::unique_ptr<TConfirmationLayoutDetail>> lines;
    lines.push_back(Line(1, 0, 1, "Deal", "DealRecordId", "", 60));
    lines.push_back(Line(2, 0, 2, "Rate", "Rate", "#.00", 70));
    lines.back()->Align = "R";
    lines.push_back(Line(3, 0, 3, "Buyer", "TradingAccount(BuyerAccountId).ShortName", "", 80));
    lines.push_back(Line(kRateLine, 1, 20000, "Rate", "Rate", "", 1));
    lines.back()->Editable = true;
    lines.push_back(Line(kDateLine, 1, 100000, "Trade Date", "DealTime", "dd-mmm-yyyy", 2));
    lines.push_back(Line(kAccountLine, 1, 30000, "Account",
                         "TradingAccount([side]AccountId).ShortName", "", 1));
    lines.back()->CanOverride = true;
    lines.push_back(Line(kTypeLine, 1, 40000, "Type", "\"Three\"", "", 1));
    lines.back()->ShowCondition = "DealTypeID=3";
    lines.push_back(Line(kOtherTypeLine, 1, 40001, "Other", "\"Four\"", "", 1));
    lines.back()->ShowCondition = "DealTypeID=4";
    lines.push_back(Line(kZeroLine, 1, 50000, "Hidden", "\"zero\"", "", 0));
    lines.push_back(Line(kCapLine, 1, 60000, "Buy In Cap", "\"Applicable\"", "", 1));
    lines.back()->Editable = true;
    WriteListFile(Folder(), lines);
  }

  void Start(const std::string& user, const std::string& password) {
    server_ = StartListServer(Folder());
    Prepare(c_, *server_, user, password);
    ASSERT_TRUE(LogOnAndDownload(c_, *server_));
  }
  void StartAsBroker() { Start("broker", "broker1"); }

  TDealBlotterForm& Open(uint32_t deal = 0) {
    blotter_.reset(new TDealBlotterForm(nullptr, deal));
    blotter_->TmrRefreshConf->setInterval(1);
    blotter_->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(blotter_.get()));
    Settle();
    return *blotter_;
  }
  // Lets the refresh timer tick.
  void Settle() {
    EXPECT_TRUE(WaitFor([&] { return !blotter_->TmrRefreshConf->isActive(); }));
  }
  // The deals in row order.
  std::vector<uint32_t> Rows() const {
    std::vector<uint32_t> ids;
    for (int r = 0; r < blotter_->sg->rowCount(); ++r) {
      if (const uint32_t id = blotter_->DealOfRow(r)) ids.push_back(id);
    }
    return ids;
  }
  void Select(uint32_t deal, const char* side = "Buyer") {
    const std::vector<uint32_t> rows = Rows();
    const auto at = std::find(rows.begin(), rows.end(), deal);
    ASSERT_NE(at, rows.end()) << deal;
    blotter_->sg->setCurrentCell(static_cast<int>(at - rows.begin()), 0);
    Settle();
    SelectTab(side);
  }
  void SelectTab(const char* side) {
    for (int i = 0; i < blotter_->tcConfirm->count(); ++i) {
      if (blotter_->tcConfirm->tabText(i) == side) blotter_->tcConfirm->setCurrentIndex(i);
    }
    ASSERT_EQ(blotter_->Side(), side);
  }
  // The document row that shows a line, or -1.
  int RowOfLine(uint32_t line) const {
    for (int r = 0; r < blotter_->sgConf->rowCount(); ++r) {
      if (blotter_->LineOfRow(r) == line) return r;
    }
    return -1;
  }
  std::string ConfText(int row, int col) const {
    const QTableWidgetItem* item = blotter_->sgConf->item(row, col);
    return item != nullptr ? item->text().toStdString() : std::string();
  }
  // The compact bytes of the business actions sent, in order.
  std::vector<std::string> ActionBytes() const {
    std::vector<std::string> out;
    for (const auto& s : c_.sent) {
      if (s.msgId != kMsgAddDListElem) continue;
      const auto& add = dynamic_cast<const TDLSMsgAddDListElem&>(*s.msg);
      const auto* wrapper = dynamic_cast<const TAppServerActionMsgWrapper*>(add.Elem.Get());
      if (add.ListId != TAppServerActionMsgWrapper::kClassId || wrapper == nullptr) continue;
      const TMemoryStream& stream = wrapper->ActionMS.As()->Stream;
      out.emplace_back(reinterpret_cast<const char*>(stream.Data()), stream.Size());
    }
    return out;
  }
  // Element requests (add, update, delete) sent so far; heartbeats and queries not counted.
  size_t ChangeRequests() const {
    return c_.Count(kMsgAddDListElem) + c_.Count(kMsgDelDListElem) + c_.Count(kMsgUpdateDListElems);
  }
  const TMatchedDealRecord* ClientDeal(uint32_t id) {
    return c_.GetMatchedDealRecordDList()->FindElem(id);
  }

  QTemporaryDir home_;
  QTemporaryDir data_;
  TScopedEnv env_;
  TTestBrokerClient c_;
  TTestMainServices services_;
  std::vector<std::unique_ptr<TMatchedDealRecord>> deals_;
  std::unique_ptr<TListServerProcess> server_;
  std::unique_ptr<TDealBlotterForm> blotter_;
};
