/*
 * Fills a data folder with list files made from the demo's records and from clones of them whose
 * members are overwritten with extreme values. The demo's files are copied first; the logon list,
 * and the system parameters when some are given, are then written over the copies. The hostile
 * records are built in memory, adjusted as a group and written last. The variant number v decides
 * which model is cloned, which values its members take and its key, so the same demo data gives
 * the same hostile records on each run.
 */
#include "tests/trader/HostileRecords.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "broker/BrokerAppClientBase.h"
#include "framework/DListDefs.h"
#include "framework/Exceptions.h"
#include "framework/MemberAccess.h"
#include "framework/PasswordDigest.h"
#include "tests/testsupport/Folders.h"
#include "tests/testsupport/ListDataFolder.h"
#include "tools/listserver/ListFileFormat.h"
#include "tools/listserver/ListStore.h"

namespace {

namespace fs = std::filesystem;

// The domain the server gives every logon by default, which the demo's records are in.
constexpr uint32_t kDomain = 1;
// A key that no list holds.
constexpr uint32_t kMissingKey = 999999;

// Texts for String members, picked by index, so their order decides which member gets which text.
// Several probe number parsing: "1e400" is beyond the range of a double, "-1e-400" underflows to
// zero, "4.9e-324" is the smallest positive double, and "1e308" is finite but overflows when
// doubled.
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
  // The text ends in control and undefined bytes and a line break, so a long value also tests
  // drawing and escaping, not just length.
  std::string big;
  while (big.size() < kMaxStringLength) big += "64 KiB of text \x01\x81\r\n";
  // The loop adds whole pieces and can run past the limit; the cut brings the text to exactly
  // kMaxStringLength, even in mid-phrase.
  big.resize(kMaxStringLength);
  return big;
}

// Values for DateTime members, which are held as doubles. 1e10 does not fit a 32-bit day count,
// and NaN compares false with every number, so a check that only rejects values below a minimum or
// above a maximum lets it through. There are eight, so nine or ten variants take a date member
// through all of them.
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

// Binary mode hands the parser the bytes as they are on disk, with no line end translation. A file
// that cannot be opened raises; an empty one gives an empty string.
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
  // The error_code form returns false for a missing file where the other form could throw, so a
  // class without a demo file falls through to one default record.
  if (!fs::is_regular_file(file, error)) {
    std::vector<std::unique_ptr<TSerializable>> made;
    made.push_back(cls.Create());
    return made;
  }
  return ParseListText(ReadFile(file), cls);
}

// Variant v of template: key kFirstHostileKey + v, every text and date hostile (each member a
// different one, shifting with v), and every third variant's other keys naming missing records.
std::unique_ptr<TSerializable> Hostile(const TSerializable& model, uint32_t v) {
  // Built on the first call and shared by later ones, since each record needs only a lookup by
  // index.
  static const std::vector<std::string> texts = HostileTexts();
  static const std::vector<double> dates = HostileDates();
  std::unique_ptr<TSerializable> record = model.Clone();
  const std::vector<TMemberRow>& rows = record->Members()->Rows();
  // Row 0 is the record's key and is skipped here; it is set at the end, so no hostile integer can
  // replace it.
  for (size_t i = 1; i < rows.size(); ++i) {
    const TMemberRow& row = rows[i];
    switch (row.ValueKind) {
      case TMemberKind::String:
        // The member at row 3 in variant 9 takes text (3 + 9) % 15 = 12, "-1e308"; a date there
        // takes (3 + 9) % 8 = 4, minus infinity.
        row.Of<std::string>(*record) = texts[(i + v) % texts.size()];
        break;
      case TMemberKind::DateTime:
        row.Of<double>(*record) = dates[(i + v) % dates.size()];
        break;
      case TMemberKind::ULong:
        // Variants 0, 3, 6 and 9 keep the model's numbers, so their links still lead where the
        // demo's do; 2, 5 and 8 get the missing key, and 1, 4 and 7 the largest uint32_t.
        if (v % 3 == 2) row.Of<uint32_t>(*record) = kMissingKey;
        if (v % 3 == 1) SetMemberInteger(*record, row, std::numeric_limits<uint32_t>::max());
        break;
      case TMemberKind::Long:
        // Even variants take the lowest value and odd ones the highest, so both ends of the signed
        // range occur.
        SetMemberInteger(*record, row,
                         v % 2 == 0 ? std::numeric_limits<int32_t>::min()
                                    : std::numeric_limits<int32_t>::max());
        break;
      case TMemberKind::UShort:
        SetMemberInteger(*record, row, std::numeric_limits<uint16_t>::max());
        break;
      case TMemberKind::Int64:
        SetMemberInteger(*record, row,
                         v % 2 == 0 ? std::numeric_limits<int64_t>::min()
                                    : std::numeric_limits<int64_t>::max());
        break;
      case TMemberKind::Bit:
      case TMemberKind::Boolean:
        // Flags in neighbouring rows differ, and each flag flips from one variant to the next.
        SetMemberBool(*record, row, (i + v) % 2 == 0);
        break;
      // Members of other kinds keep the model's value.
      default:
        break;
    }
  }
  // Only variant 1 carries the big text, in its first String member, replacing what the loop above
  // put there. A class without String members is left as it is.
  if (v == 1) {
    for (const TMemberRow& row : rows) {
      if (row.ValueKind != TMemberKind::String) continue;
      row.Of<std::string>(*record) = BigText();
      break;
    }
  }
  // Keys are distinct within a class but repeat across classes: variant 3 of each class has key
  // 900003.
  SetRecordKey(*record, kFirstHostileKey + v);
  return record;
}

}  // namespace

void WriteSweepDemoRecords(const std::string& folder,
                           const std::map<std::string, std::string>& parameters) {
  const fs::path demo = fs::path(SourceFolder()) / "tools/listserver/demo";
  // Only the top level is walked, and subfolders are skipped. Overwriting lets a folder be filled
  // again.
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
  // Plain pointers into logons, which must stay alive and unchanged until the list is written.
  std::vector<const TSerializable*> borrowed;
  for (const auto& logon : logons) borrowed.push_back(logon.get());
  WriteListFile(folder, TDLSUserInfo::StaticClass(), borrowed);
  if (parameters.empty()) return;
  std::vector<std::unique_ptr<TSerializable>> system = DemoRecords(TSystemParameter::StaticClass());
  for (const auto& [name, value] : parameters) {
    const auto named = std::find_if(system.begin(), system.end(), [&](const auto& record) {
      return static_cast<const TSystemParameter&>(*record).Name == name;
    });
    // Raised before the parameter list is written, so the folder then still holds the demo's copy
    // of it, while the logon list has already been replaced.
    if (named == system.end()) throw Exception("No demo parameter " + name);
    static_cast<TSystemParameter&>(**named).Value = value;
  }
  // Without this the user records would be written into the parameter list too.
  borrowed.clear();
  for (const auto& parameter : system) borrowed.push_back(parameter.get());
  WriteListFile(folder, TSystemParameter::StaticClass(), borrowed);
}

void WriteHostileRecords(const std::string& folder) {
  WriteSweepDemoRecords(folder);

  std::vector<std::unique_ptr<TSerializable>> hostile;
  const auto add = [&](const TSerializableClass& cls, uint32_t variants) {
    const std::vector<std::unique_ptr<TSerializable>> models = DemoRecords(cls);
    // Also guards the modulo below, which would divide by zero on a demo file without records.
    if (models.empty()) throw Exception("No demo record of " + std::string(cls.ClassName));
    // Models are reused in turn: with three demo records, variants 0, 3, 6 and 9 clone the first.
    for (uint32_t v = 0; v < variants; ++v)
      hostile.push_back(Hostile(*models[v % models.size()], v));
  };
  // As many securities as market views, so that each view but the last has its definition.
  constexpr uint32_t kVariants = 10;
  // Definitions get keys 900000 to 900008 and views 900000 to 900009, which leaves 900009 as the
  // view without one.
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
    // Orders naming the missing security keep doing so, to leave that case in the data; the others
    // move to security 1, even one that held the largest uint32_t.
    if (auto* order = dynamic_cast<TOrder*>(record.get());
        order != nullptr && order->SecurityId != kMissingKey) {
      order->SecurityId = 1;
    }
    if (auto* event = dynamic_cast<TTradeEvent*>(record.get());
        event != nullptr && event->SecurityId != kMissingKey) {
      event->SecurityId = 1;
    }
  }
  std::vector<std::unique_ptr<TDListElemWrapper>> wrappers;
  // Each wrapper carries its record's domain, class id and key, so one call can write records of
  // many classes. The records' owner is declared earlier and so outlives the wrappers.
  for (const auto& record : hostile) {
    const uint32_t key = record->Members()->Rows().front().Of<uint32_t>(*record);
    wrappers.push_back(TDListElemWrapper::Wrap(*record, kDomain, record->ClassId(), key));
  }
  WriteListFile(folder, wrappers);
}
