// Records as a faulty or hostile server could send them: the input's bytes become the members of
// one record of each broker class (texts of any bytes and length, any double as a date, any
// integer), and every member goes through the formatters the windows show records with:
// FormatDateTime with the windows' pictures (only its EConvertError may leave it), FormatFloat
// with the record's texts as pictures, the matrix's FormatIfNumber, the trader grid's CellText of
// every cell kind over the records, and the deal document's expressions over the deal (only the
// nesting error may leave them). Anything else that escapes, or a crash, is a fault.
//
// Input: read front to back; each member takes what it needs (a text: one length byte, 255 for a
// long text whose length is the next two bytes, then its bytes; a date: eight bytes; an integer:
// its size in bytes; a flag: one byte). The input is read again from its start for each class;
// once it is used up the remaining members stay empty.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "backoffice/deals/ConfirmationLanguage.h"
#include "backoffice/deals/ConfirmationPaths.h"
#include "framework/errors/Exceptions.h"
#include "framework/records/MemberAccess.h"
#include "framework/text/DateTime.h"
#include "framework/text/FormatFloat.h"
#include "framework/text/ShownDateTime.h"
#include "fuzz/DealDocumentSetUp.h"
#include "tests/backoffice/ConfirmationFixture.h"
#include "trader/matrix/CurveMatrix.h"
#include "trader/traderwindow/TraderGrid.h"

namespace {

TTestBrokerClient* client = nullptr;
TObjectInspector* inspector = nullptr;

// The pictures the windows format dates and numbers with.
const char* const kDatePictures[] = {"dd-mmm-yy hh:nn:ss", "dddd, mmmmm dd, yyyy hh:nn:ss AM/PM",
                                     "hh:nn:ss", "yyyy-mm-dd hh:nn:ss.zzz", "m/d/yyyy"};
const char* const kNumberPictures[] = {"", "0.00", "#.##", ".###", "0.######", "#,##0.00;(#)"};

[[noreturn]] void Fail(const char* where, const std::string& what) {
  std::fprintf(stderr, "hostile_records: %s raised \"%s\"\n", where, what.c_str());
  std::abort();
}

// Runs body; anything it raises is a fault.
template <class F>
void NothingEscapes(const char* where, F&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    Fail(where, e.what());
  } catch (...) {
    Fail(where, "a foreign exception");
  }
}

class TReader {
 public:
  explicit TReader(std::string_view input) : rest_(input) {}
  std::string Bytes(size_t count) {
    count = std::min(count, rest_.size());
    std::string taken(rest_.substr(0, count));
    rest_.remove_prefix(count);
    return taken;
  }
  template <class T>
  T Value() {
    T value{};
    const std::string bytes = Bytes(sizeof value);
    std::memcpy(&value, bytes.data(), bytes.size());
    return value;
  }
  std::string Text() {
    size_t length = Value<uint8_t>();
    if (length == 255) length = Value<uint16_t>();
    return Bytes(length);
  }

 private:
  std::string_view rest_;
};

// Fills every member of record from reader.
void Fill(TSerializable& record, TReader& reader) {
  const TMemberTable* table = record.Members();
  if (table == nullptr) return;
  for (const TMemberRow& row : table->Rows()) {
    if (row.ValueKind == TMemberKind::Object || row.ValueKind == TMemberKind::DontSerialize) {
      continue;
    }
    VisitMemberValue(record, row,
                     TOverloaded{
                         [&](std::string& v) { v = reader.Text(); },
                         [&](bool& v) { v = reader.Value<uint8_t>() & 1; },
                         [&](auto& v) { v = reader.Value<std::decay_t<decltype(v)>>(); },
                     });
  }
}

// Every member through the formatters of dates, numbers and matrix cells.
void FormatMembers(const TSerializable& record) {
  const TMemberTable* table = record.Members();
  if (table == nullptr) return;
  std::vector<std::string> texts;
  for (const TMemberRow& row : table->Rows()) {
    if (row.ValueKind == TMemberKind::String)
      texts.push_back(row.Of<std::string>(const_cast<TSerializable&>(record)));
  }
  for (const TMemberRow& row : table->Rows()) {
    if (row.ValueKind == TMemberKind::DateTime) {
      const double value = row.Of<double>(const_cast<TSerializable&>(record));
      for (const char* picture : kDatePictures) {
        try {
          (void)FormatDateTime(picture, value);
        } catch (const EConvertError&) {
        } catch (const std::exception& e) {
          Fail("FormatDateTime", e.what());
        }
        NothingEscapes("FormatDateTimeOr", [&] { (void)FormatDateTimeOr(picture, value, "??"); });
      }
      NothingEscapes("FormatFloat", [&] {
        for (const char* picture : kNumberPictures) (void)FormatFloat(picture, value);
      });
    }
  }
  for (const std::string& text : texts) {
    NothingEscapes("FormatFloat", [&] { (void)FormatFloat(text, 1234.5678); });
    NothingEscapes("FormatIfNumber", [&] {
      for (const char* picture : kNumberPictures) (void)FormatIfNumber(text, picture);
      for (const std::string& picture : texts) (void)FormatIfNumber(text, picture);
    });
  }
}

template <class T>
std::unique_ptr<T> Hostile(std::string_view input, uint32_t key) {
  auto record = std::make_unique<T>();
  TReader reader(input);
  Fill(*record, reader);
  // The key stays the fixture's, so the records name each other as a screen's records do.
  if (const TMemberTable* table = record->Members(); table != nullptr && !table->Rows().empty()) {
    const TMemberRow& first = table->Rows().front();
    if (first.ValueKind == TMemberKind::ULong) first.Of<uint32_t>(*record) = key;
  }
  return record;
}

void GridCells(std::string_view input) {
  const auto group = Hostile<TInstrumentGroup>(input, 1);
  const auto security = Hostile<TSecurityDefinition>(input, 2);
  const auto view = Hostile<TSecurityMarketView>(input, 2);
  const auto bid = Hostile<TOrder>(input, 3);
  const auto offer = Hostile<TOrder>(input, 4);
  const TCellRecords records{group.get(), security.get(), view.get(), bid.get(), offer.get()};
  const TCellRecords none{};
  NothingEscapes("CellText", [&] {
    for (TGridRowKind rowKind : {rkHeader, rkGroup, rkSecurity}) {
      for (uint16_t kind = 1; kind <= ckBltOfrCancel; kind <<= 1) {
        for (bool expanded : {false, true}) {
          TGridCellDescriptor d;
          d.GroupId = 1;
          d.SecurityId = 2;
          d.RowKind = rowKind;
          d.CellKind = static_cast<TGridCellKind>(kind);
          d.Expanded = expanded;
          for (int row : {0, 1, 2}) {
            (void)CellText(d, row, records);
            (void)CellText(d, row, none);
            (void)StyleCode(d, records);
          }
        }
      }
    }
  });
}

void DealDocument(std::string_view input) {
  auto deal = Hostile<TMatchedDealRecord>(input, kFixtureDealId);
  auto& deals = *client->GetMatchedDealRecordDList();
  if (TSerializable* old = deals.FindElem(kFixtureDealId)) {
    deals.RemoveElem(old);
    delete old;
  }
  client->Put(deals, *deal);
  std::vector<std::string> expressions = {
      "TradingAccount([side]AccountId).ShortName", "UserInfo(BuyerUserID).UserName",
      "Currencies(AmountCcyID).Description", "=IF(Rate=2;\"Y\",\"N\")"};
  for (const TMemberRow& row : deal->Members()->Rows()) expressions.emplace_back(row.Name);
  for (const std::string& expression : expressions) {
    for (const char* format : {"", "0.00", "dd-mmm-yyyy hh:nn", "#,##0"}) {
      for (const char* side : {"Buyer", "Seller"}) {
        try {
          (void)EvaluateExpression(*inspector, expression, kFixtureDealId, side, format);
          (void)EvaluateShowCondition(*inspector, expression + "=" + expression, kFixtureDealId,
                                      side);
        } catch (const EConfirmationDepth&) {
        } catch (const std::exception& e) {
          Fail(("the deal document's " + expression).c_str(), e.what());
        }
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  TDealDocumentSetUp& setUp = DealDocumentSetUp(argc, argv);
  client = &setUp.client;
  inspector = &setUp.inspector;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  for (uint16_t id = kFirstBrokerClassId; id <= kLastBrokerClassId; ++id) {
    const TSerializableClass* cls = FindSerializableClass(id);
    if (cls == nullptr) std::abort();
    const std::unique_ptr<TSerializable> record = cls->Create();
    TReader reader(input);
    Fill(*record, reader);
    FormatMembers(*record);
  }
  GridCells(input);
  DealDocument(input);
  return 0;
}
