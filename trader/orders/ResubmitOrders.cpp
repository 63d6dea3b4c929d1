#include "trader/orders/ResubmitOrders.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "framework/records/RecordDataSet.h"
#include "framework/records/XMLParser.h"
#include "framework/text/ShownDateTime.h"
#include "framework/text/TextConvert.h"

namespace {

constexpr double kSecondsPerDay = 86400.0;
// The declared width of a history field; values are kept whole (a date is longer).
constexpr int kHistoryFieldSize = 20;
constexpr size_t kCopyAssetWidth = 25;
constexpr size_t kCopyPriceWidth = 11;

// An account and an asset as one key.
uint64_t RowKey(uint32_t securityId, uint32_t accountId) {
  return (static_cast<uint64_t>(securityId) << 32) | accountId;
}

std::string PadRight(const std::string& text, size_t width) {
  return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}
std::string PadLeft(const std::string& text, size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// Places the orders that pass the criteria into rows.
class TRowBuilder {
 public:
  TRowBuilder(TBrokerAppClient& client, const TResubmitCriteria& criteria, TResubmitRows& out)
      : client_(client), criteria_(criteria), out_(out) {}

  // The definition and account of an order that passes, or nullptr for one that does not.
  struct TPassed {
    const TSecurityDefinition* Definition;
    const TTradingAccount* Account;
  };
  // TOrder or THistoricalOrder: the members are the same.
  template <class TOrderRecord>
  std::optional<TPassed> Passes(const TOrderRecord& order) {
    if (order.IsLive) return std::nullopt;
    if (criteria_.Seconds > 0) {
      if (order.CancelTime < criteria_.ServerTime - criteria_.Seconds / kSecondsPerDay) {
        return std::nullopt;
      }
    } else if (order.SubmitTime < criteria_.Start || order.SubmitTime > criteria_.End + 1) {
      return std::nullopt;
    }
    if (!criteria_.Assets.contains(order.SecurityId)) return std::nullopt;
    if (!criteria_.Traders.contains(order.TraderDLSUserId)) return std::nullopt;
    const TSecurityDefinition* definition =
        client_.GetSecurityDefinitionDList()->FindElem(order.SecurityId);
    if (definition == nullptr) return std::nullopt;
    const TTradingAccount* account =
        client_.GetTradingAccountDList()->FindElem(order.OnBehalfOfAccountId);
    if (account == nullptr ||
        OrderUser(client_, order.TraderDLSUserId, order.OperatorDLSUserId) == nullptr)
      return std::nullopt;
    if (client_.GetInstrumentGroupDList()->FindElem(definition->InstrumentGroupId) == nullptr) {
      return std::nullopt;
    }
    return TPassed{definition, account};
  }

  // Whether "last order only" would drop an order of that side, asset and account.
  bool Dropped(bool isBid, uint32_t securityId, uint32_t accountId) const {
    return criteria_.LastOrderOnly &&
           seen_[isBid ? kSideBid : kSideOffer].contains(RowKey(securityId, accountId));
  }

  // Places order (which passed); false when "last order only" drops it.
  bool Place(std::unique_ptr<TOrder> order, const TPassed& passed) {
    const int side = order->IsBid ? kSideBid : kSideOffer;
    const uint64_t key = RowKey(order->SecurityId, order->OnBehalfOfAccountId);
    if (criteria_.LastOrderOnly && !seen_[side].insert(key).second) return false;
    // The first row of this account and asset whose side is still empty; rows are made in
    // order, so each queue holds its row numbers ascending.
    std::deque<size_t>& waiting = open_[side][key];
    size_t index;
    if (!waiting.empty()) {
      index = waiting.front();
      waiting.pop_front();
    } else {
      index = out_.Rows.size();
      TResubmitRow& row = out_.Rows.emplace_back();
      row.Cells[kColAccount] = passed.Account->ShortName;
      row.Cells[kColAsset] = passed.Definition->BoardLabel;
      open_[1 - side][key].push_back(index);
    }
    TResubmitRow& row = out_.Rows[index];
    row.Cells[PriceColumn(side)] = order->OrderPrice;
    row.Cells[AmountColumn(side)] = order->OrderCurrentAmount;
    row.Cells[TimeColumn(side)] = ResubmitTimeText(order->SubmitTime);
    row.Orders[side] = std::move(order);
    ++out_.Orders;
    return true;
  }

 private:
  TBrokerAppClient& client_;
  const TResubmitCriteria& criteria_;
  TResubmitRows& out_;
  std::unordered_set<uint64_t> seen_[2];
  std::unordered_map<uint64_t, std::deque<size_t>> open_[2];
};

// Keeps the data set's current record across a walk over it.
class TKeepRecord {
 public:
  explicit TKeepRecord(TDataSet& dataSet) : dataSet_(dataSet), recNo_(dataSet.RecNo()) {}
  ~TKeepRecord() {
    if (recNo_ > 0) dataSet_.SetRecNo(recNo_);
  }
  TKeepRecord(const TKeepRecord&) = delete;
  TKeepRecord& operator=(const TKeepRecord&) = delete;

 private:
  TDataSet& dataSet_;
  int recNo_;
};

// Which rows of the downloaded history stand for their order, by record number from 0: not an
// order met already, and of several rows of one order (two answers over the same days) the one
// changed last, the first met among equals. A row whose OrderId does not read (0) stands alone.
std::vector<bool> LatestHistoryRows(TDataSet& historicalOrders,
                                    const std::unordered_set<uint32_t>& met) {
  std::vector<bool> latest;
  std::unordered_map<uint32_t, std::pair<size_t, TDateTime>> chosen;
  const TDataSetReader reader(THistoricalOrder(), historicalOrders, {"OrderId", "SYSTEM_DateTime"});
  for (historicalOrders.First(); !historicalOrders.Eof(); historicalOrders.Next()) {
    THistoricalOrder row;
    reader.Load(row);
    const size_t index = latest.size();
    latest.push_back(false);
    if (row.OrderId == 0) {
      latest[index] = true;
      continue;
    }
    if (met.contains(row.OrderId)) continue;
    const auto [it, first] = chosen.try_emplace(row.OrderId, index, row.SYSTEM_DateTime);
    if (first) {
      latest[index] = true;
    } else if (row.SYSTEM_DateTime > it->second.second) {
      latest[it->second.first] = false;
      latest[index] = true;
      it->second = {index, row.SYSTEM_DateTime};
    }
  }
  return latest;
}

bool DaysInMonthHold(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

}  // namespace

std::unique_ptr<TOrder> OrderFromHistorical(const THistoricalOrder& h) {
  auto order = std::make_unique<TOrder>();
  order->SecurityId = h.SecurityId;
  order->IsBid = h.IsBid;
  order->WorkMissedAmount = h.WorkMissedAmount;
  order->IsLive = h.IsLive;
  order->WasCanceled = h.WasCanceled;
  order->OrderPrice = h.OrderPrice;
  order->OrderInitialAmount = h.OrderInitialAmount;
  order->OrderCurrentAmount = h.OrderCurrentAmount;
  order->OrderCompletedAmount = h.OrderCompletedAmount;
  order->SubmitTime = h.SubmitTime;
  order->CancelTime = h.CancelTime;
  order->OnBehalfOfAccountId = h.OnBehalfOfAccountId;
  order->OriginatingSessionId = h.OriginatingSessionId;
  order->OperatorDLSUserId = h.OperatorDLSUserId;
  order->TraderDLSUserId = h.TraderDLSUserId;
  order->BrokerDLSUserId = h.BrokerDLSUserId;
  return order;
}

const TUserInfo* OrderUser(TBrokerAppClient& client, uint32_t traderId, uint32_t operatorId) {
  TUserInfoClientDList& users = *client.GetUserInfoDList();
  const TUserInfo* user = users.FindElem(traderId);
  if (user == nullptr && traderId == 0) user = users.FindElem(operatorId);
  return user;
}

int TimeChoiceSeconds(const TTimeChoice& choice, TDateTime opened) {
  if (choice.Seconds != kTodaySeconds) return choice.Seconds;
  return static_cast<int>(std::lround((opened - std::floor(opened)) * kSecondsPerDay));
}

TDateTime MonthBefore(TDateTime today) {
  TDateTimeParts parts = DecodeDateTime(std::floor(today));
  if (--parts.Month == 0) {
    parts.Month = 12;
    --parts.Year;
  }
  while (!DaysInMonthHold(parts.Year, parts.Month, parts.Day)) --parts.Day;
  return EncodeDateTime({parts.Year, parts.Month, parts.Day});
}

int PriceColumn(int side) { return side == kSideBid ? kColBid : kColOffer; }
int AmountColumn(int side) { return side == kSideBid ? kColBidAmt : kColOfferAmt; }
int TimeColumn(int side) { return side == kSideBid ? kColBidTime : kColOfferTime; }
int MarkColumn(int side) { return side == kSideBid ? kColBidSubmit : kColOfferSubmit; }
int SideOfColumn(int column) {
  if (column >= kColBid && column <= kColBidSubmit) return kSideBid;
  if (column >= kColOffer && column <= kColOfferSubmit) return kSideOffer;
  return -1;
}

bool HistoryDataSetOpen(const TDataSet* historicalOrders) {
  return historicalOrders != nullptr && historicalOrders->FieldCount() > 1;
}

std::unique_ptr<TOrder> OrderFromHistoryRow(const TDataSet& historicalOrders) {
  THistoricalOrder history;
  LoadFromDataSet(history, historicalOrders);
  return OrderFromHistorical(history);
}

TResubmitRows FilterResubmitOrders(TBrokerAppClient& client, TDataSet* historicalOrders,
                                   const TResubmitCriteria& criteria) {
  TResubmitRows out;
  TRowBuilder builder(client, criteria, out);

  // An order stands once, in its latest state. The order list holds every order it has as it
  // stands now, the historical-order list is kept up to date too, and the downloaded history is
  // as old as its answer: an order is taken from the first source that holds it, whether or not
  // that state passes, and later sources' copies of it are left out.
  std::unordered_set<uint32_t> met;
  TOrderClientDList& orders = *client.GetOrderDList();
  for (int i = 0; i < orders.Count(); ++i) {
    if (const TOrder* order = orders.Item(i)) met.insert(order->OrderId);
  }
  for (int i = orders.Count() - 1; i >= 0; --i) {
    const TOrder* order = orders.Item(i);
    if (order == nullptr) continue;
    if (const auto passed = builder.Passes(*order)) {
      builder.Place(std::unique_ptr<TOrder>(dynamic_cast<TOrder*>(order->Clone().release())),
                    *passed);
    }
  }

  THistoricalOrderClientDList& history = *client.GetHistoricalOrderDList();
  std::unordered_set<uint32_t> metInHistory;
  for (int i = history.Count() - 1; i >= 0; --i) {
    const THistoricalOrder* h = history.Item(i);
    if (h == nullptr) continue;
    metInHistory.insert(h->OrderId);
    if (met.contains(h->OrderId)) continue;
    if (const auto passed = builder.Passes(*h)) {
      if (builder.Place(OrderFromHistorical(*h), *passed)) {
        out.HistoryEntries.push_back("-" + std::to_string(h->OrderId));
      }
    }
  }

  met.merge(metInHistory);

  if (HistoryDataSetOpen(historicalOrders)) {
    TKeepRecord keep(*historicalOrders);
    const std::vector<bool> latest = LatestHistoryRows(*historicalOrders, met);
    // The fields are looked up once; each row is read as LoadFromDataSet reads it, first what
    // the criteria ask, the rest only for an order that is placed.
    const THistoricalOrder prototype;
    const TDataSetReader criteriaReader(
        prototype, *historicalOrders,
        {"SecurityId", "IsBid", "IsLive", "SubmitTime", "CancelTime", "OnBehalfOfAccountId",
         "OperatorDLSUserId", "TraderDLSUserId"});
    const TDataSetReader wholeReader(prototype, *historicalOrders);
    int recNo = 0;
    for (historicalOrders->First(); !historicalOrders->Eof(); historicalOrders->Next()) {
      ++recNo;
      if (!latest[static_cast<size_t>(recNo - 1)]) continue;
      THistoricalOrder row;
      criteriaReader.Load(row);
      const auto passed = builder.Passes(row);
      if (!passed || builder.Dropped(row.IsBid, row.SecurityId, row.OnBehalfOfAccountId)) continue;
      wholeReader.Load(row);
      if (builder.Place(OrderFromHistorical(row), *passed)) {
        out.HistoryEntries.push_back(std::to_string(recNo));
      }
    }
  }
  return out;
}

std::vector<std::string> CopyLines(const std::vector<TResubmitRow>& rows) {
  std::vector<std::string> lines;
  for (const TResubmitRow& row : rows) {
    if (!row.Orders[kSideBid] && !row.Orders[kSideOffer]) continue;
    lines.push_back(PadRight(row.Cells[kColAsset], kCopyAssetWidth) +
                    PadLeft(row.Cells[kColBid], kCopyPriceWidth) + " / " +
                    PadLeft(row.Cells[kColOffer], kCopyPriceWidth));
  }
  return lines;
}

void SortResubmitRows(std::vector<TResubmitRow>& rows, TResubmitSort sort) {
  if (sort == TResubmitSort::None) return;
  const auto key = [sort](const TResubmitRow& row) {
    return sort == TResubmitSort::ByAccountAsset ? row.Cells[kColAccount] + row.Cells[kColAsset]
                                                 : row.Cells[kColAsset] + row.Cells[kColAccount];
  };
  const auto hasOrder = [](const TResubmitRow& row) {
    return row.Orders[kSideBid] != nullptr || row.Orders[kSideOffer] != nullptr;
  };
  // Rows without an order (none come from the filter) stay after the sorted ones.
  const auto end = std::stable_partition(rows.begin(), rows.end(), hasOrder);
  SortByText(rows.begin(), end, key);
}

std::string ResubmitTimeText(TDateTime time) {
  return FormatDateTimeOr("dd-mmm-yy hh:nn", time, "");
}

std::string CriteriaText(const std::vector<std::pair<uint32_t, bool>>& keysTicked) {
  if (std::all_of(keysTicked.begin(), keysTicked.end(), [](const auto& k) { return k.second; })) {
    return "*";
  }
  std::string text;
  for (auto it = keysTicked.rbegin(); it != keysTicked.rend(); ++it) {
    if (it->second) text += std::to_string(it->first) + ",";
  }
  return text.empty() ? text : "," + text;
}

bool CriteriaTicks(const std::string& text, uint32_t key) {
  const std::string framed = "," + text + ",";
  if (framed == ",*,") return true;
  return framed.find("," + std::to_string(key) + ",") != std::string::npos;
}

std::vector<std::string> HeldHistoryDays(TDataSet* historicalOrders, TDateTime start, TDateTime end,
                                         TDateTime today) {
  std::set<std::string> days;
  if (!HistoryDataSetOpen(historicalOrders)) return {};
  const TDateTime limit = end <= today ? end + 1 : today;
  TKeepRecord keep(*historicalOrders);
  const TDataSetReader reader(THistoricalOrder(), *historicalOrders, {"SubmitTime"});
  for (historicalOrders->First(); !historicalOrders->Eof(); historicalOrders->Next()) {
    THistoricalOrder row;
    reader.Load(row);
    const TDateTime submit = row.SubmitTime;
    // A time that did not read stays 0, which is no day of a history.
    if (submit == 0) continue;
    const TDateTime day = std::floor(submit);
    if (day < start || day >= limit) continue;
    // A day without a text form cannot be named in the query.
    if (std::optional<std::string> text = TryFormatDateTime("mm/dd/yyyy", day)) {
      days.insert(std::move(*text));
    }
  }
  return {days.begin(), days.end()};
}

std::string HistorySql(TDateTime start, TDateTime end, const std::vector<std::string>& heldDays) {
  std::string sql = "select * from [historicalorder] where ";
  sql += "[submittime] < '" + FormatDateTime("m/d/yyyy", std::floor(end) + 1) + "' and ";
  sql += "[submittime] >= '" + FormatDateTime("m/d/yyyy", std::floor(start)) + "'";
  if (!heldDays.empty()) {
    sql += " and convert(char(10), [SubmitTime], 101) not in (";
    for (size_t i = 0; i < heldDays.size(); ++i) {
      sql += (i == 0 ? "'" : ",'") + heldDays[i] + "'";
    }
    sql += ") ";
  }
  sql += " order by SubmitTime desc, orderId desc";
  return sql;
}

std::vector<std::string> AppendHistoryAnswer(TDataSet& historicalOrders,
                                             TQueryResultsFromDB& results) {
  std::vector<std::string> skippedOnce;
  const TQueryResultsList* rows = results.ObjList.As();
  if (results.StatusCode != 0 || rows == nullptr) return skippedOnce;
  if (historicalOrders.FieldCount() <= 1 && rows->Count() > 0) {
    std::string xml;
    rows->Items(0)->ToXML(std::string(), xml);
    TEntity root;
    root.Parse(xml, xml);
    for (const auto& child : root.Children) {
      if (child->IsAttribute || historicalOrders.FieldByName(child->Name) != nullptr) continue;
      historicalOrders.AddField(child->Name, TFieldType::String, kHistoryFieldSize);
    }
  }
  std::vector<std::string> skipped;
  for (int i = 0; i < rows->Count(); ++i) {
    skipped.clear();
    SaveToDataSet(*rows->Items(i), historicalOrders, &skipped);
    for (std::string& name : skipped) {
      if (std::find(skippedOnce.begin(), skippedOnce.end(), name) == skippedOnce.end()) {
        skippedOnce.push_back(std::move(name));
      }
    }
  }
  return skippedOnce;
}
