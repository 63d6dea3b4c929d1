// One row of downloaded order history, as the main window keeps it: the fields made from a record
// of the first answer, then any bytes as the row's texts (one per field in field order, split at
// newlines). The row must be appended and kept, the order the filter reads from it must carry the
// text members whole, and the held days the history query leaves out must be dates the query text
// can hold ("mm/dd/yyyy"), whatever the texts say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "broker/Registration.h"
#include "framework/protocol/Registration.h"
#include "trader/orders/ResubmitOrders.h"

namespace {

bool IsDayText(const std::string& day) {
  if (day.size() != 10 || day[2] != '/' || day[5] != '/') return false;
  for (size_t i = 0; i < day.size(); ++i) {
    if (i != 2 && i != 5 && (day[i] < '0' || day[i] > '9')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    RegisterFrameworkClasses();
    RegisterBrokerClasses();
    return true;
  }();
  (void)registered;

  TDataSet history;
  TQueryResultsFromDB results;
  results.ObjList.As()->Add(std::make_unique<THistoricalOrder>());
  if (!AppendHistoryAnswer(history, results).empty() || history.RecordCount() != 1) std::abort();

  std::vector<std::string> texts(1);
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      texts.emplace_back();
    } else {
      texts.back() += static_cast<char>(data[i]);
    }
  }
  history.First();
  history.Edit();
  for (int f = 0; f < history.FieldCount() && f < static_cast<int>(texts.size()); ++f) {
    history.Fields(f).SetAsString(texts[f]);
  }
  history.Post();
  if (history.RecordCount() != 1) std::abort();

  const std::unique_ptr<TOrder> order = OrderFromHistoryRow(history);
  if (order == nullptr) std::abort();
  const TField* price = history.FieldByName("OrderPrice");
  if (price == nullptr || order->OrderPrice != price->AsString()) std::abort();

  for (const std::string& day : HeldHistoryDays(&history, 0, 2958465, 2958465)) {
    if (!IsDayText(day)) std::abort();
  }
  const std::string sql = HistorySql(46357, 46363, {});
  if (sql.find(';') != std::string::npos) std::abort();
  return 0;
}
