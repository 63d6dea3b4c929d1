// The main window's order history: the data set every history answer of the run is kept in.
#include <string>
#include <vector>

#include "trader/mainwindow/BrokerAppClientMainFm.h"
#include "trader/orders/ResubmitOrders.h"
#include "trader/orders/ResubmitOrdersFm.h"

void TTraderScreen::OnQueryResults(TQueryResultsFromDB& results) {
  const std::vector<std::string> skipped = AppendHistoryAnswer(HistoricalOrders, results);
  if (!skipped.empty()) {
    std::string names;
    for (const std::string& name : skipped) names += (names.empty() ? "" : ", ") + name;
    Log("Order history: no field for " + names + "; left out of the rows");
  }
  TResubmitOrdersForm::HistoryLoaded();
}
