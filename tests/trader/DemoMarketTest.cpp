// The demo as scripts/run starts it, with the list server's trading ticker: the demo trader's
// saved market window shows prices that move; a hit of a shown bid and a lift of a shown offer
// pass the client's checks and trade within a second; the new deal's confirmation in the deal
// blotter prints no zero date and no blank term. The second demo trader starts on a market
// window and event tabs too. Pictures of each go to the screenshots folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "backoffice/deals/DealBlotterFm.h"
#include "platform/WinText.h"
#include "tests/testsupport/Folders.h"
#include "tests/testsupport/gui/Screenshot.h"
#include "tests/trader/MainWindowControls.h"
#include "tests/trader/TraderScreenHarness.h"
#include "trader/traderwindow/TraderClientFm.h"

namespace {

// The demo's market window shows every block of its grid whole, the last column's right edge
// within the grid's viewport; on a screen too narrow for its saved width it is held to the screen
// and its grid scrolls to the last column instead.
void ExpectEveryColumnInSight(TTraderClientForm& window) {
  QCoreApplication::processEvents();
  const int last = window.Layout().ColCount - 1;
  ASSERT_GE(last, 0);
  QScrollBar& scroll = *window.sg->horizontalScrollBar();
  if (window.frameGeometry().width() >= window.screen()->availableGeometry().width()) {
    scroll.setValue(scroll.maximum());
    EXPECT_TRUE(window.sg->visualRect(window.sg->model()->index(0, last))
                    .intersects(window.sg->viewport()->rect()));
    scroll.setValue(0);
    return;
  }
  scroll.setValue(0);
  EXPECT_LE(window.sg->columnViewportPosition(last) + window.sg->columnWidth(last),
            window.sg->viewport()->width())
      << "the window is " << window.width() << " pixels wide";
}

// Answers every modal window that opens (the upsize prompt of the trader's own trade) by closing
// it, after taking its picture once.
class TModalCloser {
 public:
  TModalCloser() {
    timer_.setInterval(20);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      QWidget* modal = QApplication::activeModalWidget();
      if (modal == nullptr || !modal->isVisible()) return;
      if (shown_++ == 0) SaveScreenshot(*modal, "DemoUpsizePrompt");
      if (auto* dialog = qobject_cast<QDialog*>(modal)) {
        dialog->reject();
      } else {
        modal->close();
      }
    });
    timer_.start();
  }

 private:
  QTimer timer_;
  int shown_ = 0;
};

class DemoMarket : public TraderScreenTest {
 protected:
  void StartDemo() {
    StartServerOnData(SourceFolder() + "/tools/listserver/demo", {"--ticker", "5", "--seed", "1"});
  }
};

TEST_F(DemoMarket, PricesMoveAndAHitAndALiftTradeWithCompleteDocuments) {
  StartDemo();
  AgreeAndLogOn("demo", "demo1");
  TTraderScreen& screen = RunStartup({ServerParameter()});
  const TMainWindowControls controls = MainWindow(screen);
  ASSERT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
  const TModalCloser closer;
  ASSERT_FALSE(screen.TraderWindows.empty());
  TTraderClientForm& window = *screen.TraderWindows.front();
  TBrokerAppClient& bc = *screen.BC;
  const uint32_t myAccount = bc.LocalUserInfo()->DefaultAccountId;
  ExpectEveryColumnInSight(window);

  // Every price shown is a maker's order: none stands for an account of the traders who log on,
  // whom nobody would answer while they are away.
  TSecurityMarketViewClientDList& views = *bc.GetSecurityMarketViewDList();
  std::set<uint32_t> tradersAccounts;
  for (int i = 0; i < bc.GetUserInfoDList()->Count(); ++i) {
    const TUserInfo* user = bc.GetUserInfoDList()->Item(i);
    if (user->UserName == "demo" || user->UserName == "demo2") {
      tradersAccounts.insert(user->DefaultAccountId);
    }
  }
  ASSERT_EQ(tradersAccounts.size(), 2u);
  const auto shownByMakersOnly = [&] {
    for (int i = 0; i < views.Count(); ++i) {
      const TSecurityMarketView* v = views.Item(i);
      SCOPED_TRACE(v->BoardLabel);
      if (!v->BidPriceStr.empty()) {
        EXPECT_FALSE(tradersAccounts.contains(v->BidAcctID));
      }
      if (!v->OfrPriceStr.empty()) {
        EXPECT_FALSE(tradersAccounts.contains(v->OfrAcctID));
      }
    }
  };
  shownByMakersOnly();

  // Prices move: within a few seconds several views show other best prices.
  std::map<uint32_t, std::string> first;
  for (int i = 0; i < views.Count(); ++i) {
    first[views.Item(i)->SecurityId] =
        views.Item(i)->BidPriceStr + "/" + views.Item(i)->OfrPriceStr;
  }
  const auto moved = [&] {
    int n = 0;
    for (int i = 0; i < views.Count(); ++i) {
      const TSecurityMarketView* v = views.Item(i);
      n += first[v->SecurityId] != v->BidPriceStr + "/" + v->OfrPriceStr ? 1 : 0;
    }
    return n;
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return moved() >= 3; }, 15000));
  shownByMakersOnly();
  SaveScreenshot(window, "DemoMarketMoving");

  uint32_t lastDeal = 0;
  for (const bool hit : {true, false}) {
    SCOPED_TRACE(hit ? "hit" : "lift");
    const TSecurityMarketView* shown = nullptr;
    for (int i = 0; i < views.Count() && shown == nullptr; ++i) {
      const TSecurityMarketView* v = views.Item(i);
      if (!(hit ? v->BidPriceStr : v->OfrPriceStr).empty() &&
          (hit ? v->BidAcctID : v->OfrAcctID) != myAccount) {
        shown = v;
      }
    }
    ASSERT_NE(shown, nullptr);
    const TSecurityDefinition* definition =
        bc.GetSecurityDefinitionDList()->FindElem(shown->SecurityId);
    const std::string price = hit ? shown->BidPriceStr : shown->OfrPriceStr;
    const int deals = bc.GetMatchedDealRecordDList()->Count();
    const auto sent = std::chrono::steady_clock::now();
    std::string error;
    EXPECT_NE(bc.CreateNewOrder(definition, !hit, false, true,
                                bc.GetTradingAccountDList()->FindElem(myAccount), nullptr, price,
                                "10", error, false),
              0u);
    EXPECT_EQ(error, "");
    // The trader's own deal: the makers may trade with each other meanwhile.
    const TMatchedDealRecord* deal = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          const TMatchedDealRecordClientDList& list = *bc.GetMatchedDealRecordDList();
          for (int i = deals; i < list.Count(); ++i) {
            const TMatchedDealRecord* d = list.Item(i);
            if ((hit ? d->SellerAccountId : d->BuyerAccountId) == myAccount) deal = d;
          }
          return deal != nullptr;
        },
        1000))
        << "no deal within a second";
    const auto took = std::chrono::steady_clock::now() - sent;
    std::printf("%s of %s @ %s traded in %.1f ms\n", hit ? "hit" : "lift",
                definition->BoardLabel.c_str(), price.c_str(),
                std::chrono::duration<double, std::milli>(took).count());
    // The makers may have improved the price since it was read: the order then trades at the
    // better price, never a worse one.
    const auto number = [](const std::string& text) {
      double value = 0;
      std::from_chars(text.data(), text.data() + text.size(), value);
      return value;
    };
    if (hit) {
      EXPECT_GE(number(deal->Rate), number(price)) << deal->Rate;
    } else {
      EXPECT_LE(number(deal->Rate), number(price)) << deal->Rate;
    }
    EXPECT_EQ(deal->SecurityId, definition->SecurityId);
    lastDeal = deal->DealRecordId;
  }
  SaveScreenshot(window, "DemoMarketAfterTrades");

  // The last deal's confirmation, as the blotter shows it.
  controls.DealBlotter1->trigger();
  const QList<TDealBlotterForm*> blotters = screen.findChildren<TDealBlotterForm*>();
  ASSERT_FALSE(blotters.empty());
  TDealBlotterForm& blotter = *blotters[0];
  ASSERT_TRUE(QTest::qWaitFor([&] {
    for (int row = 0; row < blotter.sg->rowCount(); ++row) {
      if (blotter.DealOfRow(row) == lastDeal) return true;
    }
    return false;
  }));
  for (int row = 0; row < blotter.sg->rowCount(); ++row) {
    if (blotter.DealOfRow(row) == lastDeal) blotter.sg->setCurrentCell(row, 0);
  }
  blotter.TmrRefreshConf->setInterval(1);
  blotter.sgClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !blotter.TmrRefreshConf->isActive(); }));
  ASSERT_TRUE(blotter.sgConf->isVisible());
  SaveScreenshot(blotter, "DemoNewDealDocument");
  int lines = 0;
  for (int row = 3; row < blotter.sgConf->rowCount(); ++row) {
    const QTableWidgetItem* label = blotter.sgConf->item(row, 0);
    const QTableWidgetItem* value = blotter.sgConf->item(row, 1);
    if (label == nullptr || label->text().isEmpty()) continue;
    ++lines;
    SCOPED_TRACE(label->text().toStdString());
    ASSERT_NE(value, nullptr);
    EXPECT_FALSE(value->text().trimmed().isEmpty());
    EXPECT_FALSE(value->text().contains("1899"));
    EXPECT_FALSE(value->text().contains("??"));
  }
  EXPECT_GE(lines, 10);

  // Closed and opened again (File > New), the blotter keeps its split and shows the document's
  // texts whole, on its screen.
  blotter.close();
  controls.DealBlotter1->trigger();
  TDealBlotterForm* again = nullptr;
  for (TDealBlotterForm* form : screen.findChildren<TDealBlotterForm*>()) {
    if (form != &blotter) again = form;
  }
  ASSERT_NE(again, nullptr);
  again->TmrRefreshConf->setInterval(1);
  again->sg->setCurrentCell(1, 0);
  again->sgClick();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !again->TmrRefreshConf->isActive(); }));
  ASSERT_TRUE(again->sgConf->isVisible());
  SaveScreenshot(*again, "DemoDealBlotterReopened");
  EXPECT_EQ(again->pnlLeft->width(), blotter.pnlLeft->width());
  for (int row = 0; row < again->sgConf->rowCount(); ++row) {
    for (int col = 0; col < 2; ++col) {
      const QTableWidgetItem* item = again->sgConf->item(row, col);
      if (item == nullptr || item->text().isEmpty() || (row == 0 && col == 0)) continue;
      SCOPED_TRACE(item->text().toStdString());
      // Labels are drawn plain, values bold.
      QFont font = again->sgConf->font();
      font.setBold(col == 1);
      EXPECT_LE(QFontMetrics(font).horizontalAdvance(item->text()),
                again->sgConf->columnWidth(col));
    }
  }
  const QRect area = again->screen()->availableGeometry();
  EXPECT_LE(again->frameGeometry().bottom(), area.bottom());
}

TEST_F(DemoMarket, TheSecondTraderStartsOnAMarketWindowAndEventTabs) {
  StartDemo();
  AgreeAndLogOn("demo2", "demo2");
  TTraderScreen& screen = RunStartup({ServerParameter()});
  ASSERT_EQ(screen.StartupResult, TTraderScreen::TStartup::Ran);
  ASSERT_EQ(screen.TraderWindows.size(), 1u);
  EXPECT_TRUE(screen.TraderWindows.front()->isVisible());
  ExpectEveryColumnInSight(*screen.TraderWindows.front());
  const std::vector<std::string> tabs = screen.EventTabNames();
  EXPECT_NE(std::find(tabs.begin(), tabs.end(), "Events"), tabs.end());
  EXPECT_NE(std::find(tabs.begin(), tabs.end(), "My Alerts"), tabs.end());
  SaveScreenshot(screen, "Demo2MainWindow");
  SaveScreenshot(*screen.TraderWindows.front(), "Demo2MarketWindow");
}

}  // namespace
