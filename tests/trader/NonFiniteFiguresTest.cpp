// A number the server sends as text that names no finite number ("nan", "-inf") reads "??"
// wherever a number is shown: one table of such texts through the trader grid's cells, the event
// text of the event list and the pop-up, and the curve matrix's cells and pages.
#include <gtest/gtest.h>

#include <string>

#include "broker/BrokerAppClient.h"
#include "framework/text/DateTime.h"
#include "tests/broker/BrokerTestClient.h"
#include "trader/mainwindow/EventList.h"
#include "trader/matrix/CurveMatrix.h"
#include "trader/traderwindow/TraderGrid.h"

namespace {

TEST(NonFiniteFigures, ReadUnshownInTheGridTheEventTextAndTheMatrix) {
  const char* const texts[] = {"nan",  "NaN",  "-nan",     "nan(0x8)", "inf",
                               "-inf", "+INF", "Infinity", "1.#INF",   " -inf "};
  TTestBrokerClient client;
  TSecurityDefinition def;
  def.DefaultAmount = "10";
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TSecurityMarketView view;
    view.BidPriceStr = view.OfrPriceStr = text;
    view.BidSizeStr = "10";
    view.OfrSizeStr = text;
    TSecurityMarketView quiet;
    quiet.LastBidPrice = text;
    TOrder bid;
    bid.IsLive = true;
    bid.OrderPrice = bid.OrderCurrentAmount = text;
    const TCellRecords records{nullptr, &def, &view, &bid, nullptr};
    const auto cell = [&](TGridCellKind kind, const TCellRecords& r) {
      return CellText({0, 5, rkSecurity, kind}, 4, r);
    };
    EXPECT_EQ(cell(ckMktBidPrc, records), "??");
    EXPECT_EQ(cell(ckMktOfrPrc, records), "?? *");
    EXPECT_EQ(cell(ckMktOfrAmt, records), "??");
    EXPECT_EQ(cell(ckMktBidPrc, {nullptr, &def, &quiet, nullptr, nullptr}), "??");
    EXPECT_EQ(cell(ckBltBidPrc, records), "??*");
    EXPECT_EQ(cell(ckBltBidAmt, records), "??");

    TTradeEvent event;
    event.EventTime = EncodeDateTime({2024, 1, 2, 9, 5, 7, 0});
    event.BidOffer = event.IsNew = event.IsBid = true;
    event.Amount = "1e308";
    event.Price = text;
    TEventContext context{client, 1, event.EventTime, {}};
    const std::string shown = "09:05:07   New Bid 1e308 @ ??  ";
    EXPECT_EQ(TradeEventText(event, false, context).substr(0, shown.size()), shown);
    event.Amount = text;
    event.Price = "99.5";
    const std::string copied = "2024-Jan-02 09:05:07\tNew\t Bid \t??\t99.5\t";
    EXPECT_EQ(TradeEventText(event, true, context).substr(0, copied.size()), copied);

    // A matrix cell and a group's page show the price with the group's format, or as it stands.
    EXPECT_EQ(FormatIfNumber(text, "0.00"), "??");
    EXPECT_EQ(FormatIfNumber(text, ""), "??");
  }
  EXPECT_EQ(FormatIfNumber("1e308", ""), "1e308");
  EXPECT_EQ(FormatIfNumber("nanny", "0.00"), "nanny");
}

}  // namespace
