// The spreadsheet links end to end: the stand-in spreadsheet serving TSV sheets over its Unix
// socket, the client logged on to the list server on a loopback port. A linked range's prices
// become orders the server acknowledges, a change of the sheet changes the own order, and a
// group's block becomes its indicatives on the server.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "backoffice/DDELinkGridFm.h"
#include "backoffice/ExcelLinkFm.h"
#include "tests/backoffice/LinkTestSupport.h"
#include "tests/broker/BrokerEndToEnd.h"
#include "tests/desktop/TestMainServices.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/ScopedEnv.h"
#include "tests/testsupport/SheetPeerProcess.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kAlice = 1;
constexpr uint32_t kAccount = 7;
constexpr uint32_t kAcme = 11;
constexpr uint32_t kSwaps = 3;

// Replaces the whole file, so a second call acts as an edit of the sheet. The stream closes on
// return, which leaves the full text on disk before the test goes on.
void WriteText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

class SpreadsheetLinkEndToEnd : public ::testing::Test {
 protected:
  // The list files are written before the server starts on their folder, and the main services are
  // set only once the client has logged on and downloaded them.
  void SetUp() override {
    env_.Set("XDG_RUNTIME_DIR", runtime_.path().toStdString());
    const std::string folder = data_.path().toStdString();
    TDLSUserInfo alice;
    alice.DLSUserId = kAlice;
    alice.UserName = "alice";
    alice.Password = PasswordDigest("secret");
    WriteListFile(folder, {&alice});
    WriteListFile(folder, {UserRecord(kAlice, true, false, kAccount).get()});
    WriteListFile(folder, {Account(kAccount).get()});
    WriteListFile(folder, {Parameter(1, "Market State", "1").get()});
    TInstrumentGroup names;
    names.GroupId = 1;
    names.Description = "Single names";
    TInstrumentGroup swaps;
    swaps.GroupId = kSwaps;
    swaps.Description = "USD swaps";
    WriteListFile(folder, {&names, &swaps});
    auto acme = Definition(kAcme, "ACME 5Y", 5, 1);
    // The first sheet gives prices but no amounts, so the 10 expected on the bid comes from here.
    acme->DefaultAmount = "10";
    WriteListFile(folder, {acme.get()});
    WriteListFile(folder, {MarketView(kAcme, "90", "120").get()});
    TExtendedInstrumentGroup ext;
    ext.GroupId = kSwaps;
    ext.ExcelRange = "UsdSwaps";
    WriteListFile(folder, {&ext});

    server_ = std::make_unique<TListServerProcess>(
        std::vector<std::string>{"--data", folder, "--port", "0"});
    Prepare(client_, *server_, "alice", "secret");
    ASSERT_TRUE(LogOnAndDownload(client_, *server_));
    SetMainServices(&services_);
  }
  void TearDown() override {
    SetMainServices(nullptr);
    Stop(*server_, {&client_});
  }

  std::filesystem::path Sheets() const { return sheets_.path().toStdString(); }
  // Gives the first live order for kAcme on that side, or nullptr. It doesn't compare users, as
  // alice is the only one logged on. The tests look the order up again for each check, since
  // updates arrive while they wait.
  const TOrder* OwnOrder(bool isBid) {
    TOrderClientDList& orders = *client_.GetOrderDList();
    for (int i = 0; i < orders.Count(); ++i) {
      const TOrder* order = orders.Item(i);
      if (order->IsLive && order->IsBid == isBid && order->SecurityId == kAcme) return order;
    }
    return nullptr;
  }

  QTemporaryDir runtime_;
  QTemporaryDir data_;
  QTemporaryDir sheets_;
  TScopedEnv env_;
  std::unique_ptr<TListServerProcess> server_;
  TTestBrokerClient client_;
  // Declared after client_, whose address it holds, so it is destroyed first.
  TTestMainServices services_{&client_};
};

TEST_F(SpreadsheetLinkEndToEnd, LinkedPricesBecomeOrdersAndFollowTheSheet) {
  // Five tab-separated cells, matching R1C1:R1C5: the name, the bid 101.5, a blank, the offer 110
  // and a blank.
  WriteText(Sheets() / "Prices.tsv", "ACME 5Y\t101.5\t\t110\t\n");
  TSheetPeerProcess peer(Sheets().string());
  TExcelLink form;
  form.SubmitPause = 0ms;
  CopyLink({"Excel", "Prices", "R1C1:R1C5"});
  form.btnPasteLinkClick();
  ASSERT_TRUE(form.IsConnected());
  ASSERT_TRUE(WaitFor([&] { return form.Cell(2, 1) == "101.5"; }));
  // Column 4 marks the bid and column 7 the offer. The later submission marks only column 4, so
  // just the bid changes.
  form.PriceGridMouseDown(4, 0);
  form.PriceGridMouseDown(7, 0);
  form.btnSubmitClick();
  ASSERT_TRUE(RoundTrip(client_));
  ASSERT_TRUE(WaitFor([&] { return OwnOrder(true) != nullptr && OwnOrder(false) != nullptr; }));
  EXPECT_EQ(OwnOrder(true)->OrderPrice, "101.5");
  EXPECT_EQ(OwnOrder(true)->OrderCurrentAmount, "10");
  EXPECT_EQ(OwnOrder(false)->OrderPrice, "110");
  EXPECT_EQ(form.BidFlag("ACME 5Y"), "0");

  // The sheet changes; the advised range brings it; the own bid changes to the other amount.
  WriteText(Sheets() / "Prices.tsv", "ACME 5Y\t102*\t\t110\t\n");
  // Without this wait the submission could still send the old 101.5.
  ASSERT_TRUE(WaitFor([&] { return form.Cell(2, 1) == "102*"; }));
  form.PriceGridMouseDown(4, 1);
  form.btnSubmitClick();
  ASSERT_TRUE(RoundTrip(client_));
  // A bid is already live at 101.5, so its presence proves nothing; the wait is for the new price.
  // The cell's 102* arrives as price 102, and the star turns the amount from 10 to 5.
  ASSERT_TRUE(WaitFor([&] {
    const TOrder* bid = OwnOrder(true);
    return bid != nullptr && bid->OrderPrice == "102";
  }));
  EXPECT_EQ(OwnOrder(true)->OrderCurrentAmount, "5");
}

TEST_F(SpreadsheetLinkEndToEnd, AGroupsBlockBecomesItsIndicatives) {
  // Six rows of three cells. Row 1 holds the column labels, row 2 the row label and row 6 the
  // prices, so 3.912 stands under 2 YEAR in the block labelled 2 YEAR and becomes "2Y 2Y=3.912".
  WriteText(Sheets() / "XInterface.tsv",
            "\t2 YEAR\t5 YEAR\n2 YEAR\t\t\n\t\t\n\t\t\n\t\t\n\t3.912\t3.874\n");
  // The name must equal the ExcelRange seeded for kSwaps in SetUp; it maps to the six rows and
  // three columns above.
  WriteText(Sheets() / "XInterface.names", "UsdSwaps\tR1C1:R6C3\n");
  TSheetPeerProcess peer(Sheets().string());
  TDDELinkGridForm::Options.DataFile.clear();
  std::string error;
  const TInstrumentGroup* group = client_.GetInstrumentGroupDList()->FindElem(kSwaps);
  ASSERT_TRUE(TDDELinkGridForm::Execute(group, error)) << error;
  ASSERT_TRUE(RoundTrip(client_));
  TIndicativeClientDList& indicatives = *client_.GetIndicativeDList();
  // Blank cells make no indicatives: just the two prices in row 6 count.
  ASSERT_TRUE(WaitFor([&] { return indicatives.Count() == 2; }));
  // A set, so the order in which the indicatives arrive doesn't matter.
  std::set<std::string> labels;
  for (int i = 0; i < indicatives.Count(); ++i) {
    labels.insert(indicatives.Item(i)->BoardLabel + "=" + indicatives.Item(i)->PriceStr);
  }
  EXPECT_EQ(labels, (std::set<std::string>{"2Y 2Y=3.912", "2Y 5Y=3.874"}));
  // The seeded record leaves this time unset, so a value above zero shows that the group's own
  // update came back too.
  ASSERT_TRUE(WaitFor([&] {
    return client_.GetExtendedInstrumentGroupDList()->FindElem(kSwaps)->LastIndicativeUpdate > 0;
  }));
  // Options is static and outlives the form, so it goes back to its defaults for later tests.
  TDDELinkGridForm::Options = {};
}

}  // namespace
