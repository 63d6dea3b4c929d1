#include "tests/trader/sweeps/HostileRecords.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <vector>

#include "broker/BrokerAppClientBase.h"
#include "framework/errors/Exceptions.h"
#include "framework/protocol/DListDefs.h"
#include "framework/protocol/PasswordDigest.h"
#include "framework/records/MemberAccess.h"
#include "tests/testsupport/Folders.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tools/listserver/data/ListFileFormat.h"
#include "tools/listserver/data/ListStore.h"

namespace {

namespace fs = std::filesystem;

// The domain the server gives every logon by default, which the demo's records are in.
constexpr uint32_t kDomain = 1;
// A key that no list holds.
constexpr uint32_t kMissingKey = 999999;

std::vector<std::string> HostileTexts() {
  std::string control;
  for (int c = 1; c < 32; ++c) control += static_cast<char>(c);
  control += "\x7f";
  // Windows-1252 leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D undefined.
  const std::string undefined = "\x81\x8d\x8f\x90\x9d \xff\xfe";
  return {"x",
          "1e400",
          "-0",
          "",
          std::string(10000, '9'),
          control,
          undefined,
          "%s%n [side] =IF(",
          "-1e-400",
          "nan",
          "inf",
          "1e308",
          "-1e308",
          "4.9e-324",
          "first line\r\nsecond line\nthird"};
}

// The longest text the compact form carries; one member of each class holds it.
std::string BigText() {
  std::string big;
  while (big.size() < kMaxStringLength) big += "64 KiB of text \x01\x81\r\n";
  big.resize(kMaxStringLength);
  return big;
}

std::vector<double> HostileDates() {
  return {1e10,
          -1e10,
          std::numeric_limits<double>::quiet_NaN(),
          std::numeric_limits<double>::infinity(),
          -std::numeric_limits<double>::infinity(),
          0,
          -693594,
          2958466};
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Exception("Cannot read " + path.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The demo's records of cls; a class the demo holds none of gives one record as made.
std::vector<std::unique_ptr<TSerializable>> DemoRecords(const TSerializableClass& cls) {
  const fs::path file = fs::path(SourceFolder()) / "tools/listserver/demo" / ListFileName(cls);
  std::error_code error;
  if (!fs::is_regular_file(file, error)) {
    std::vector<std::unique_ptr<TSerializable>> made;
    made.push_back(cls.Create());
    return made;
  }
  return ParseListText(ReadFile(file), cls);
}

// Whether a text member holds a number the server writes as text (a price, an amount, a rate):
// one that may hold "nan" and "inf", which a window shows as "??". Other texts are names, which
// hold the words' look-alikes instead, so that a sweep can tell a figure from a name.
bool HoldsNumberText(const char* member) {
  static const std::regex number(
      "Price|Amount|Amt|Size|Rate|Spread|Yield|YTM|BP$|Coupon|"
      "^Value$|^Data[0-9]+$|Redemption");
  return std::regex_search(member, number);
}

const std::string& NameText(const std::string& text) {
  static const std::string nanny = "nanny";
  static const std::string info = "info";
  if (text == "nan") return nanny;
  if (text == "inf") return info;
  return text;
}

// Variant v of template: key firstKey + v, every text and date hostile (each member a different
// one, shifting with v), and every third variant's other keys naming missing records.
std::unique_ptr<TSerializable> Hostile(const TSerializable& model, uint32_t v,
                                       uint32_t firstKey = kFirstHostileKey) {
  static const std::vector<std::string> texts = HostileTexts();
  static const std::vector<double> dates = HostileDates();
  std::unique_ptr<TSerializable> record = model.Clone();
  const std::vector<TMemberRow>& rows = record->Members()->Rows();
  for (size_t i = 1; i < rows.size(); ++i) {
    const TMemberRow& row = rows[i];
    switch (row.ValueKind) {
      case TMemberKind::String: {
        const std::string& text = texts[(i + v) % texts.size()];
        row.Of<std::string>(*record) = HoldsNumberText(row.Name) ? text : NameText(text);
        break;
      }
      case TMemberKind::DateTime:
        row.Of<double>(*record) = dates[(i + v) % dates.size()];
        break;
      case TMemberKind::ULong:
        if (v % 3 == 2) row.Of<uint32_t>(*record) = kMissingKey;
        if (v % 3 == 1) SetMemberInteger(*record, row, std::numeric_limits<uint32_t>::max());
        break;
      case TMemberKind::Long:
        SetMemberInteger(
            *record, row,
            v % 2 == 0 ? std::numeric_limits<int32_t>::min() : std::numeric_limits<int32_t>::max());
        break;
      case TMemberKind::UShort:
        SetMemberInteger(*record, row, std::numeric_limits<uint16_t>::max());
        break;
      case TMemberKind::Int64:
        SetMemberInteger(
            *record, row,
            v % 2 == 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max());
        break;
      case TMemberKind::Bit:
      case TMemberKind::Boolean:
        SetMemberBool(*record, row, (i + v) % 2 == 0);
        break;
      default:
        break;
    }
  }
  if (v == 1) {
    for (const TMemberRow& row : rows) {
      if (row.ValueKind != TMemberKind::String) continue;
      row.Of<std::string>(*record) = BigText();
      break;
    }
  }
  SetRecordKey(*record, firstKey + v);
  return record;
}

// The curve matrix's records over hostile texts: two groups of the family "Hostile Live" (one
// laid out by period, one a fixing group), each with securities, market views and indicatives
// whose labels, prices and format strings are hostile, a label of period form beside them so that
// the matrix has rows and columns to place them in.
void AddHostileMatrix(std::vector<std::unique_ptr<TSerializable>>& hostile) {
  const std::vector<std::string> texts = HostileTexts();
  const std::string labels[] = {"1M 1Y", "3M 2Y",          "1Y 5Y",   "x",        "1e400 1e400",
                                "",      "9999999999Y 1Y", "-1M -1Y", "1M\r\n1Y", "\x81 \x8d"};
  for (uint32_t g = 0; g < 2; ++g) {
    const uint32_t groupId = kHostileMatrixGroup + g;
    auto group = std::make_unique<TInstrumentGroup>();
    group->GroupId = groupId;
    group->Description = g == 0 ? "Hostile Live EUR" : "Hostile Live GBP";
    hostile.push_back(std::move(group));
    auto ext = std::make_unique<TExtendedInstrumentGroup>();
    ext->GroupId = groupId;
    ext->ExcelRange = g == 0 ? "Hostile_EUR" : "FIX!Hostile_GBP";
    ext->HighlightColor = std::numeric_limits<uint32_t>::max();
    ext->BackgroundColor = 0x01000000;
    ext->LastIndicativeUpdate = HostileDates()[g];
    ext->IndicativeFormatString = texts[(g * 7) % texts.size()];
    ext->BidOfferFormatString = g == 0 ? "#,##0.00;(#);" : "0.0e+";
    hostile.push_back(std::move(ext));
    for (uint32_t i = 0; i < std::size(labels); ++i) {
      const uint32_t securityId = kHostileMatrixSecurity + g * 100 + i;
      const std::string& text = texts[(i + g) % texts.size()];
      auto definition = std::make_unique<TSecurityDefinition>();
      definition->SecurityId = securityId;
      definition->InstrumentGroupId = groupId;
      definition->Description = definition->BoardLabel = labels[i];
      definition->Term = NameText(text);
      definition->DefaultAmount = text;
      definition->MaturityDate = HostileDates()[i % HostileDates().size()];
      hostile.push_back(std::move(definition));
      auto view = std::make_unique<TSecurityMarketView>();
      view->SecurityId = securityId;
      view->BoardLabel = labels[i];
      view->BidPriceStr = view->OfrYieldStr = text;
      view->OfrPriceStr = view->BidSizeStr = texts[(i + 3) % texts.size()];
      view->OfrSizeStr = texts[(i + 5) % texts.size()];
      view->BidSize = std::numeric_limits<int64_t>::min();
      view->OfrSize = std::numeric_limits<int64_t>::max();
      view->LastTradeDate = HostileDates()[(i + 1) % HostileDates().size()];
      view->LastTradePrice = texts[(i + 8) % texts.size()];
      view->IsBidFlashing = view->Flashing = i % 2 == 0;
      hostile.push_back(std::move(view));
      auto indicative = std::make_unique<TIndicative>();
      indicative->SecurityId = kHostileMatrixIndicative + g * 100 + i;
      indicative->InstrumentGroupId = groupId;
      indicative->BoardLabel = labels[(i + 1) % std::size(labels)];
      indicative->PriceStr = texts[(i + 9) % texts.size()];
      hostile.push_back(std::move(indicative));
    }
  }
}

// Points of the demo's own curves (so that each curve's editor shows them) with hostile dates,
// labels and rates.
void AddHostileCurvePoints(std::vector<std::unique_ptr<TSerializable>>& hostile) {
  const std::vector<std::unique_ptr<TSerializable>> demo = DemoRecords(TYieldCurve::StaticClass());
  std::set<std::string> curves;
  for (const auto& point : demo) curves.insert(static_cast<const TYieldCurve&>(*point).Curve);
  uint32_t v = 0;
  for (const std::string& curve : curves) {
    for (uint32_t i = 0; i < 4; ++i, ++v) {
      auto point = Hostile(*demo.front(), v, kHostileCurvePoint);
      static_cast<TYieldCurve&>(*point).Curve = curve;
      hostile.push_back(std::move(point));
    }
  }
}

// The DLS system parameters: the demo's, and hostile ones beside them.
void WriteHostileDlsParameters(const std::string& folder) {
  const TSerializableClass& cls = TDLSSystemParameter::StaticClass();
  std::vector<std::unique_ptr<TSerializable>> parameters = DemoRecords(cls);
  const size_t demo = parameters.size();
  for (uint32_t v = 0; v < 10; ++v) {
    std::unique_ptr<TSerializable> parameter = Hostile(*parameters[v % demo], v);
    // A plain list file holds dates in their text form, which a date out of the calendar has
    // not: only the texts and numbers are hostile here.
    for (const TMemberRow& row : parameter->Members()->Rows()) {
      if (row.ValueKind == TMemberKind::DateTime) row.Of<double>(*parameter) = 0;
    }
    parameters.push_back(std::move(parameter));
  }
  std::vector<const TSerializable*> borrowed;
  for (const auto& parameter : parameters) borrowed.push_back(parameter.get());
  WriteListFile(folder, cls, borrowed);
}

// Rows of the history tables whose dates, numbers and texts are hostile, for the order history
// and the deal blotter's history of the hostile deals: appended to the query database's text.
void AppendHostileHistory(const std::string& folder) {
  // Date columns: numbers where SQLite keeps them (9e999 is infinity), texts where it cannot.
  const char* const dates[] = {"1e10", "-1e10",   "'nan'",   "9e999",   "-9e999",
                               "0",    "-693594", "2958466", "'1e+10'", "'-0'"};
  // 65534 bytes with line breaks and bytes Windows-1252 leaves undefined.
  const std::string big =
      "replace(replace(hex(zeroblob(32767)), '000', char(13, 10, 129)), '0', 'x')";
  const char* const texts[] = {"'x'",  "'nan'", "'inf'", "'1e308'",  "'4.9e-324'",
                               "'-0'", "'='",   "''",    "'-1e308'", "NULL"};
  std::ofstream sql(fs::path(folder) / "History.sql", std::ios::binary | std::ios::app);
  if (!sql) throw Exception("Cannot write the history of " + folder);
  sql << "\n-- Hostile rows.\n";
  for (uint32_t v = 0; v < 10; ++v) {
    const std::string date = dates[v];
    const std::string text = v == 1 ? big : texts[v];
    const std::string other = texts[(v + 3) % 10];
    const std::string id = std::to_string(kFirstHostileKey + v);
    // Keys of the hostile deals, of the demo's first deal and of none.
    const std::string deal = v % 3 == 2 ? "1" : id;
    sql << "insert into historicalorder values (" << id << ", " << (v % 2 == 0 ? "1" : "4294967295")
        << ", " << v % 2 << ", 2147483647, 0, 1, " << text << ", " << other << ", " << other << ", "
        << text << ", " << other << ", "
        << (v % 2 == 0 ? "datetime('now', 'localtime', 'start of day', '+1 hour')" : date) << ", "
        << dates[(v + 1) % 10] << ", " << (v % 3 == 0 ? "1" : "999999") << ", 0, 1, 1, 0, " << date
        << ", 1, 0, 0);\n";
    sql << "insert into a_matcheddealrecord (DealRecordId, SecurityId, DealTime, StartDate, "
           "EndDate, Rate, Amount, ConfirmAmount, BuyerBrokerageBP, SYSTEM_DateTime, "
           "SYSTEM_UserID, SYSTEM_IsArchived, SYSTEM_IsDeleted) values ("
        << deal << ", " << (v % 2 == 0 ? "1" : "999999") << ", " << date << ", "
        << dates[(v + 2) % 10] << ", " << dates[(v + 3) % 10] << ", " << text << ", " << other
        << ", " << text << ", " << other << ", " << date << ", " << (v % 2 == 0 ? 3 : 999999)
        << ", " << v % 2 << ", " << (v + 1) % 2 << ");\n";
    sql << "insert into a_CDSConfirmation (DealRecordId, FirstPaymentDate, SYSTEM_DateTime, "
           "SYSTEM_UserID) values ("
        << deal << ", " << dates[(v + 4) % 10] << ", " << date << ", 4294967295);\n";
    sql << "insert into a_ConfirmationOverRide (ConfirmationOverRideID, DealRecordId, BuySide, "
           "SellSide, FieldName, Value, SYSTEM_DateTime, SYSTEM_UserID, SYSTEM_IsArchived, "
           "SYSTEM_IsDeleted) values ("
        << id << ", " << deal << ", 1, 0, " << other << ", " << text << ", " << date
        << ", 3, 0, 0);\n";
  }
  if (!sql) throw Exception("Cannot write the history of " + folder);
}

}  // namespace

std::unique_ptr<TSerializable> HostileVariant(const TSerializable& model, uint32_t v,
                                              uint32_t firstKey) {
  return Hostile(model, v, firstKey);
}

void WriteSweepDemoRecords(const std::string& folder,
                           const std::map<std::string, std::string>& parameters) {
  const fs::path demo = fs::path(SourceFolder()) / "tools/listserver/demo";
  for (const fs::directory_entry& entry : fs::directory_iterator(demo)) {
    if (entry.is_regular_file()) {
      fs::copy_file(entry.path(), fs::path(folder) / entry.path().filename(),
                    fs::copy_options::overwrite_existing);
    }
  }
  // Known passwords for the demo's users.
  std::vector<std::unique_ptr<TSerializable>> logons = DemoRecords(TDLSUserInfo::StaticClass());
  for (auto& logon : logons) {
    static_cast<TDLSUserInfo&>(*logon).Password = PasswordDigest(kSweepPassword);
  }
  std::vector<const TSerializable*> borrowed;
  for (const auto& logon : logons) borrowed.push_back(logon.get());
  WriteListFile(folder, TDLSUserInfo::StaticClass(), borrowed);
  if (parameters.empty()) return;
  std::vector<std::unique_ptr<TSerializable>> system = DemoRecords(TSystemParameter::StaticClass());
  for (const auto& [name, value] : parameters) {
    const auto named = std::find_if(system.begin(), system.end(), [&](const auto& record) {
      return static_cast<const TSystemParameter&>(*record).Name == name;
    });
    if (named == system.end()) throw Exception("No demo parameter " + name);
    static_cast<TSystemParameter&>(**named).Value = value;
  }
  borrowed.clear();
  for (const auto& parameter : system) borrowed.push_back(parameter.get());
  WriteListFile(folder, TSystemParameter::StaticClass(), borrowed);
}

void WriteHostileRecords(const std::string& folder,
                         const std::map<std::string, std::string>& parameters) {
  WriteSweepDemoRecords(folder, parameters);
  WriteHostileDlsParameters(folder);
  AppendHostileHistory(folder);

  std::vector<std::unique_ptr<TSerializable>> hostile;
  const auto add = [&](const TSerializableClass& cls, uint32_t variants) {
    const std::vector<std::unique_ptr<TSerializable>> models = DemoRecords(cls);
    if (models.empty()) throw Exception("No demo record of " + std::string(cls.ClassName));
    for (uint32_t v = 0; v < variants; ++v)
      hostile.push_back(Hostile(*models[v % models.size()], v));
  };
  // As many securities as market views, so that each view but the last has its definition.
  constexpr uint32_t kVariants = 10;
  add(TSecurityDefinition::StaticClass(), kVariants - 1);
  add(TSecurityMarketView::StaticClass(), kVariants);
  add(TInstrumentGroup::StaticClass(), kVariants);
  // The last group has no extended record.
  add(TExtendedInstrumentGroup::StaticClass(), kVariants - 1);
  add(TOrder::StaticClass(), kVariants);
  add(TTradeEvent::StaticClass(), kVariants);
  add(TMatchedDealRecord::StaticClass(), kVariants);
  add(TTradingAccount::StaticClass(), kVariants);
  add(TCDSConfirmation::StaticClass(), kVariants);
  add(TConfirmationOverRide::StaticClass(), kVariants);
  // The lists of settings, parameters, people and reference data beside the market's.
  for (const TSerializableClass* cls :
       {&TFlash::StaticClass(), &TIndicative::StaticClass(), &TUserInfo::StaticClass(),
        &TSystemParameter::StaticClass(), &TClientWindowSettings::StaticClass(),
        &TClientTabSettings::StaticClass(), &TClientWindowPalette::StaticClass(),
        &TEventFilter::StaticClass(), &TSpeedKeys::StaticClass(),
        &TInstitutionRecord::StaticClass(), &TConfirmationLayoutHeader::StaticClass(),
        &TConfirmationLayoutDetail::StaticClass(), &TConfirmation::StaticClass(),
        &TCurrencies::StaticClass(), &TDealTypes::StaticClass(), &TYieldCurve::StaticClass(),
        &THolidayRecord::StaticClass()}) {
    add(*cls, kVariants);
  }

  // Hostile records on the demo's first security too, where the windows look first: its orders
  // and its events.
  for (const auto& record : hostile) {
    if (auto* order = dynamic_cast<TOrder*>(record.get());
        order != nullptr && order->SecurityId != kMissingKey) {
      order->SecurityId = 1;
    }
    if (auto* event = dynamic_cast<TTradeEvent*>(record.get());
        event != nullptr && event->SecurityId != kMissingKey) {
      event->SecurityId = 1;
    }
  }
  AddHostileMatrix(hostile);
  AddHostileCurvePoints(hostile);
  std::vector<std::unique_ptr<TDListElemWrapper>> wrappers;
  for (const auto& record : hostile) {
    const uint32_t key = record->Members()->Rows().front().Of<uint32_t>(*record);
    wrappers.push_back(TDListElemWrapper::Wrap(*record, kDomain, record->ClassId(), key));
  }
  WriteListFile(folder, wrappers);
}
