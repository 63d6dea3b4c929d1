// The main window as a curve matrix against the list server on a loopback port: the family and
// currency tabs, the shown group's matrix and how list changes reach it (one cell repainted or
// the grid rebuilt once), the panel under it, and a market creation that gets no market view.
#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <vector>

#include "framework/PasswordDigest.h"
#include "platform/MessageBox.h"
#include "platform/WinText.h"
#include "tests/broker/BrokerTestClient.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "tests/trader/TraderScreenHarness.h"
#include "trader/BrokerAppClientMainFm.h"

namespace {

template <class T>
std::unique_ptr<T> CloneAs(const T& record) {
  return std::unique_ptr<T>(dynamic_cast<T*>(record.Clone().release()));
}

const char* const kPassword = "tiger";
constexpr int kServerWaitMs = 10000;
constexpr uint32_t kMe = 1;
constexpr uint32_t kAccount = 5;
constexpr uint32_t kEur = 7;
constexpr uint32_t kUsd = 8;
constexpr uint32_t kCaps = 9;

class CurveMatrixScreen : public TraderScreenTest {
 protected:
  // A broker trader of account 5; "Swaptions Live EUR" (7) and "USD" (8), "CapsFloors Vol USD"
  // (9); indicatives 1Y 5Y, 1Y 10Y, 6M 5Y of group 7 and a security "1Y 10Y" (11) with a market
  // view, a one-word security "SPOT" (12).
  TTraderScreen& Start() {
    const std::string folder = DataFolder();
    TDLSUserInfo login;
    login.DLSUserId = kMe;
    login.UserName = "tina";
    login.Password = PasswordDigest(kPassword);
    WriteListFile(folder, {&login});
    auto user = UserRecord(kMe, true, true, kAccount);
    user->UserName = "tina";
    WriteListFile(folder, {user.get()});
    WriteListFile(folder, {Account(kAccount).get(), Account(3).get()});
    TSystemParameter curve;
    curve.ParameterId = 1;
    curve.Name = "Show Curve On Main Screen";
    curve.Value = "TRUE";
    WriteListFile(folder, {&curve});
    std::vector<std::unique_ptr<TInstrumentGroup>> groups;
    std::vector<std::unique_ptr<TExtendedInstrumentGroup>> extended;
    for (auto [id, description] : {std::pair{kEur, "Swaptions Live EUR"},
                                   {kUsd, "Swaptions Live USD"},
                                   {kCaps, "CapsFloors Vol USD"}}) {
      auto g = std::make_unique<TInstrumentGroup>();
      g->GroupId = id;
      g->Description = description;
      groups.push_back(std::move(g));
      auto x = std::make_unique<TExtendedInstrumentGroup>();
      x->GroupId = id;
      x->HighlightColor = 0xC0FFFF;
      x->BackgroundColor = 0xE0E0E0;
      x->BidOfferFormatString = "0.00";
      extended.push_back(std::move(x));
    }
    WriteListFile(folder, groups);
    WriteListFile(folder, extended);
    std::vector<std::unique_ptr<TIndicative>> indicatives;
    uint32_t key = 100;
    for (const char* label : {"1Y 5Y", "1Y 10Y", "6M 5Y"}) {
      auto i = std::make_unique<TIndicative>();
      i->SecurityId = ++key;
      i->InstrumentGroupId = kEur;
      i->BoardLabel = label;
      i->PriceStr = "21.5";
      indicatives.push_back(std::move(i));
    }
    WriteListFile(folder, indicatives);
    std::vector<std::unique_ptr<TSecurityDefinition>> defs;
    std::vector<std::unique_ptr<TSecurityMarketView>> views;
    for (auto [id, label] : {std::pair{11u, "1Y 10Y"}, {12u, "SPOT"}}) {
      auto d = std::make_unique<TSecurityDefinition>();
      d->SecurityId = id;
      d->InstrumentGroupId = kEur;
      d->BoardLabel = label;
      d->DefaultAmount = "10";
      defs.push_back(std::move(d));
      auto v = std::make_unique<TSecurityMarketView>();
      v->SecurityId = id;
      v->BoardLabel = label;
      views.push_back(std::move(v));
    }
    WriteListFile(folder, defs);
    WriteListFile(folder, views);
    StartServerOnData();
    AgreeAndLogOn("tina", kPassword);
    return RunStartup({ServerParameter()});
  }

  static std::vector<std::string> Tabs(const QTabBar& bar) {
    std::vector<std::string> tabs;
    for (int i = 0; i < bar.count(); ++i) tabs.push_back(ToCp1252(bar.tabText(i)));
    return tabs;
  }
};

TEST_F(CurveMatrixScreen, TheStartUpLaysTheMainWindowOutAsTheFirstGroupsMatrix) {
  TTraderScreen& screen = Start();
  EXPECT_FALSE(screen.New1->menuAction()->isVisible());
  EXPECT_FALSE(screen.SpeedKeys1->isVisible());
  EXPECT_TRUE(screen.pnlShowGird->isVisible());
  EXPECT_FALSE(screen.lbEvents->isVisible());
  EXPECT_EQ(Tabs(*screen.tcInstGroups),
            (std::vector<std::string>{"Swaptions Live", "CapsFloors Vol"}));
  EXPECT_EQ(Tabs(*screen.tcSubInsts), (std::vector<std::string>{"EUR", "USD"}));
  EXPECT_EQ(screen.Matrix().RowCount, 4 + 2);
  EXPECT_EQ(screen.Matrix().At(2, 2).Info->SecurityId, 11u);
  EXPECT_EQ(screen.Matrix().At(1, 5).Text, "SPOT");
  EXPECT_TRUE(screen.lblUpdates->text().isEmpty());  // a live group
  // Columns sized to their texts: the label columns wider than the default.
  EXPECT_GT(screen.sg->columnWidth(0), 4);
  EXPECT_TRUE(screen.pnlBottom->isVisible());
  EXPECT_TRUE(screen.PanelTrading->isVisible());
  EXPECT_EQ(screen.cmbAccts->currentData().toUInt(), kAccount);
  EXPECT_EQ(screen.cmbTraders->currentData().toUInt(), kMe);

  // The group without any indicative: an empty period matrix; the other family's tab.
  screen.tcSubInsts->setCurrentIndex(1);
  EXPECT_EQ(screen.Matrix().RowCount, 2);
  screen.tcInstGroups->setCurrentIndex(1);
  EXPECT_EQ(Tabs(*screen.tcSubInsts), (std::vector<std::string>{"USD"}));

  screen.tcInstGroups->setCurrentIndex(0);
  screen.sg->setCurrentIndex(screen.sg->model()->index(2, 2));
  SaveScreenshot(screen, "CurveMatrixScreen");
}

TEST_F(CurveMatrixScreen, AMarketViewUpdateRepaintsItsCellAndADeletedIndicativeRebuilds) {
  TTraderScreen& screen = Start();
  screen.sg->setCurrentIndex(screen.sg->model()->index(2, 2));  // "1Y 10Y"
  EXPECT_EQ(ToCp1252(screen.Label2->text()), "1Y 10Y");
  EXPECT_EQ(ToCp1252(screen.Label1->text()), "Swaptions Live EUR");
  const int rebuilds = screen.MatrixRebuilds;
  const int width = screen.sg->columnWidth(2);

  auto view = CloneAs<TSecurityMarketView>(*screen.BC->GetSecurityMarketViewDList()->FindElem(11));
  view->BidPriceStr = "1234567.125";
  view->BidSizeStr = "10";
  screen.BC->GetSecurityMarketViewDList()->AddOrUpdateElem(*view);
  // The cell repainted and its column grown to the new price; nothing rebuilt.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen.sg->columnWidth(2) > width; }, kServerWaitMs));
  QCoreApplication::processEvents();
  EXPECT_EQ(screen.MatrixRebuilds, rebuilds);

  auto gone = CloneAs<TIndicative>(*screen.BC->GetIndicativeDList()->Item(2));  // "6M 5Y"
  screen.BC->GetIndicativeDList()->DeleteElem(*gone);
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen.Matrix().RowCount == 5; }, kServerWaitMs));
  EXPECT_EQ(screen.MatrixRebuilds, rebuilds + 1);
}

TEST_F(CurveMatrixScreen, EntryStaysOffForVolGroupsAndAMarketCreationWithoutAnAnswerGivesUp) {
  TTraderScreen& screen = Start();
  screen.MarketCreationTimeoutMs = 200;
  screen.sg->setCurrentIndex(screen.sg->model()->index(1, 1));  // "6M 5Y": an indicative only
  screen.edtRate->setText("21.5");
  EXPECT_EQ(ToCp1252(screen.edtAmt->text()), "1");
  EXPECT_TRUE(screen.btnBid->isEnabled());
  EXPECT_EQ(ToCp1252(screen.Label2->text()), "6M 5Y");

  const int definitions = screen.BC->GetSecurityDefinitionDList()->Count();
  screen.btnBid->click();
  EXPECT_TRUE(screen.pnlWait->isVisible());
  EXPECT_EQ(ToCp1252(screen.lblIsBid->text()), "T");
  // The server adds the definition but no market view: the wait ends, nothing more is sent.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return screen.BC->GetSecurityDefinitionDList()->Count() == definitions + 1; },
      kServerWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen.pnlWait->isVisible(); }, kServerWaitMs));
  EXPECT_EQ(screen.BC->GetOrderDList()->Count(), 0);

  screen.tcInstGroups->setCurrentIndex(1);  // "CapsFloors Vol USD"
  screen.edtRate->setText("2");
  EXPECT_FALSE(screen.btnBid->isEnabled());
  EXPECT_FALSE(screen.btnOfr->isEnabled());
}

}  // namespace
