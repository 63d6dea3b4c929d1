/*
 * Builds the queries for a deal's stored versions and turns their answers into a readable report.
 * Each answer is first checked for failure; versions are then compared in neighbouring pairs,
 * while override rows each make an entry of their own. A changed member passes through
 * FormatHistoryChange, which looks up its label in the client's foreign key list and resolves keys
 * through the inspector. Entries and failures gather in two vectors until Clear, and Text sorts
 * and joins them without changing either.
 */
#include "backoffice/deals/DealAudit.h"

#include <algorithm>
#include <optional>

#include "backoffice/deals/ConfirmationPaths.h"
#include "broker/BrokerAppClientBase.h"
#include "framework/protocol/DListDefsQuery.h"
#include "framework/records/MemberAccess.h"
#include "framework/text/DateTime.h"
#include "framework/text/FormatFloat.h"
#include "framework/text/NumberText.h"
#include "framework/text/ShownDateTime.h"
#include "framework/text/TextConvert.h"

namespace {

constexpr std::string_view kLineBreak = "\r\n";
// Override entries break their lines the other way round, as the reports always have.
constexpr std::string_view kOverrideBreak = "\n\r";
// "yyyy-mm-dd hh:nn:ss": the stamp every entry begins with, and its length.
constexpr std::string_view kStampPicture = "yyyy-mm-dd hh:nn:ss";
// Must stay the length of kStampPicture: Text compares this many characters of each entry, and
// Stamp fills as many with "?" when the time can't be formatted.
constexpr size_t kStampLength = 19;

std::unique_ptr<TQueryDB> AuditQuery(const char* table, const TSerializableClass& rows,
                                     uint32_t dealRecordId, uint32_t sessionId) {
  auto query = std::make_unique<TQueryDB>();
  // The order by carries weight: AddConsecutive takes neighbouring rows for successive versions,
  // so in another order it would report changes that never took place.
  query->QuerySQL = std::string("select * from ") + table +
                    " where dealrecordid = " + std::to_string(dealRecordId) +
                    " order by system_datetime";
  query->TableName = table;
  query->OriginatingSessionID = sessionId;
  query->LocalClassName = rows.ClassName;
  query->LocalClassID = rows.ClassId;
  return query;
}

bool Contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// text with its first "[bs]", in any case, written as side.
std::string WithSide(std::string text, std::string_view side) {
  // The position found in the upper-cased copy is used in the original, which relies on UpperCase
  // keeping every character in its place.
  if (const size_t at = UpperCase(text).find("[BS]"); at != std::string::npos) {
    text.replace(at, 4, side);
  }
  return text;
}

// A date, or empty text for the zero date; a number that is no date stays as it was written.
std::string DateText(std::string_view picture, double value, const std::string& text) {
  if (value == 0) return std::string();
  return FormatDateTimeOr(picture, value, text);
}

// A value of the history through a foreign key entry's Format: numbers by FormatFloat with "#"
// or "0", dates with "M" or "N"; anything else, or a value that is no number, as it stands.
std::string FormattedValue(std::string_view format, const TConfirmValue& value) {
  // Taken before the try, so that the plain text is at hand when AsNumber raises for a value that
  // is no number.
  const std::string text = value.AsText();
  try {
    // Tested ahead of the date letters: a format with "0" or "#" counts as a number format even if
    // it also holds an "M" or "N".
    if (format.find_first_of("#0") != std::string_view::npos) {
      return FormatFloat(format, value.AsNumber());
    }
    if (UpperCase(format).find_first_of("MN") != std::string::npos) {
      return DateText(format, value.AsNumber(), text);
    }
  } catch (const EConvertError&) {
  }
  return text;
}

// A member's value through an entry that names a list: the key's element's ForeignVal. A text
// that is no key stays as it is.
std::string Resolved(TObjectInspector& inspector, const TForeignKeyInformation& info,
                     const std::string& text) {
  TIntegerForm keyForm;
  // These are the bounds of uint32_t, so the cast of the key below cannot change its value.
  keyForm.Min = 0;
  keyForm.Max = 4294967295LL;
  const std::optional<int64_t> key = ReadInteger(text, keyForm).Whole();
  if (!key) return text;
  TConfirmValue value;
  // Key 0, or a key whose element is not in the list, comes back as empty text, and the report
  // then shows an empty value in place of the number.
  inspector.GetPropertyValue(Trim(info.ForeignList), static_cast<uint32_t>(*key), info.ForeignVal,
                             value);
  const std::string format = Trim(info.Format);
  if (format.empty()) return value.AsText();
  if (format.find_first_of("#0") != std::string::npos ||
      UpperCase(format).find_first_of("MN") != std::string::npos) {
    return FormattedValue(info.Format, value);
  }
  return text;
}

// "BuyerBrokerUserId" as "Buyer Broker User Id".
std::string SplitAtCapitals(std::string_view label) {
  std::string out;
  for (size_t i = 0; i < label.size(); ++i) {
    // Each capital gets a space of its own, so a run of them is pulled apart: "UserID" becomes
    // "User I D".
    if (i > 0 && label[i] >= 'A' && label[i] <= 'Z') out += ' ';
    out += label[i];
  }
  return out;
}

}  // namespace

std::unique_ptr<TQueryDB> DealAuditQuery(uint32_t dealRecordId, uint32_t sessionId) {
  return AuditQuery("[a_matcheddealrecord]", TMatchedDealRecord::StaticClass(), dealRecordId,
                    sessionId);
}

std::unique_ptr<TQueryDB> CDSAuditQuery(uint32_t dealRecordId, uint32_t sessionId) {
  return AuditQuery("[a_CDSConfirmation]", TCDSConfirmation::StaticClass(), dealRecordId,
                    sessionId);
}

std::unique_ptr<TQueryDB> OverrideAuditQuery(uint32_t dealRecordId, uint32_t sessionId) {
  return AuditQuery("[a_ConfirmationOverRide]", TConfirmationOverRide::StaticClass(), dealRecordId,
                    sessionId);
}

const TForeignKeyInformation* ForeignKeyDescription(TBrokerAppClientBase& client,
                                                    std::string_view label) {
  const TForeignKeyInformationClientDList& list = *client.GetForeignKeyInformationDList();
  for (int i = 0; i < list.Count(); ++i) {
    const TForeignKeyInformation* info = list.Item(i);
    if (info != nullptr && SameText(info->Key, label)) return info;
  }
  return nullptr;
}

void FormatHistoryChange(TObjectInspector& inspector, std::string& label, std::string& oldText,
                         std::string& newText) {
  TBrokerAppClientBase& client = inspector.Client();
  // The full member name is looked up first, so an entry written for one side takes precedence
  // over a shared "[bs]" entry.
  const TForeignKeyInformation* info = ForeignKeyDescription(client, label);
  if (info != nullptr) {
    label = info->Description;
  } else {
    // One entry written with "[bs]" serves the buyer's and the seller's member alike.
    const std::string upper = UpperCase(label);
    const std::pair<std::string_view, std::string_view> sides[] = {{"BUYER", "Buyer"},
                                                                   {"SELLER", "Seller"}};
    // "BuyerBrokerUserId" is looked up as "[bs]BrokerUserId"; if that entry's Description is "[bs]
    // Broker", the label becomes "Buyer Broker". The loop ends at the first side found in the
    // name, with or without an entry, so a name holding both words is tried with "Buyer" replaced
    // and no other way.
    for (const auto& [name, side] : sides) {
      const size_t at = upper.find(name);
      if (at == std::string::npos) continue;
      std::string pattern = label;
      pattern.replace(at, name.size(), "[bs]");
      info = ForeignKeyDescription(client, pattern);
      if (info != nullptr) label = WithSide(info->Description, side);
      break;
    }
  }
  if (info != nullptr) {
    const std::string format = Trim(info->Format);
    // An entry with a list treats the values as keys; its Format then applies to what the key
    // leads to, not to the key itself.
    if (!Trim(info->ForeignList).empty()) {
      oldText = Resolved(inspector, *info, oldText);
      newText = Resolved(inspector, *info, newText);
    } else if (!format.empty()) {
      for (std::string* text : {&oldText, &newText}) {
        if (const std::optional<double> number = TryStrToFloat(*text)) {
          *text = FormattedValue(info->Format, TConfirmValue::Number(*number));
        }
      }
    }
    // The guess from the member's name and the split at capitals below are for members without an
    // entry. A Description stays as it was written.
    return;
  }
  const std::string upper = UpperCase(label);
  // "DATETIME" has to be tested before "DATE", which it contains; otherwise "DealDateTime" would
  // lose its time of day.
  const char* picture = Contains(upper, "DATETIME") ? "dd-mmm-yy hh:nn:ss"
                        : Contains(upper, "DATE")   ? "dd-mmm-yy"
                        : Contains(upper, "TIME")   ? "dd-mmm-yy hh:nn:ss"
                                                    : nullptr;
  if (picture != nullptr) {
    for (std::string* text : {&oldText, &newText}) {
      if (const std::optional<double> number = TryStrToFloat(*text)) {
        *text = DateText(picture, *number, *text);
      }
    }
  }
  // Comes last because the tests above need the name in one piece: in "Deal Date Time" there is no
  // "DATETIME" to find.
  label = SplitAtCapitals(label);
}

TDealAuditHistory::TDealAuditHistory(TObjectInspector& inspector) : inspector_(inspector) {}

std::string TDealAuditHistory::Stamp(double dateTime, uint32_t userId) const {
  // A time no calendar holds still leads its entry with a stamp of the same length.
  std::string stamp = FormatDateTimeOr(kStampPicture, dateTime, std::string(kStampLength, '?'));
  if (userId != 0) {
    if (const TUserInfo* user = inspector_.Client().GetUserInfoDList()->FindElem(userId)) {
      // The name follows the stamp, outside the characters that Text compares, so users have no
      // influence on the order of entries.
      stamp += " " + user->UserName;
    }
  }
  return stamp;
}

void TDealAuditHistory::DiffAuditRows(const TSerializable* older, const TSerializable* newer) {
  if (newer == nullptr) return;
  uint32_t userId = 0;
  TDateTime dateTime = 0;
  // User and time come from the newer version, since storing that version is what made the change.
  newer->GetSystemStamp(userId, dateTime);
  std::string entry = Stamp(dateTime, userId);
  if (older == nullptr) {
    entry += " Created";
    entry += kLineBreak;
    entries_.push_back(std::move(entry));
    return;
  }
  entry += " Changed:";
  entry += kLineBreak;
  if (const TMemberTable* members = older->Members()) {
    for (const TMemberRow& row : members->Rows()) {
      // The prefix supplies the leading underscore that the next test looks for: "Prop_SYSTEM_X"
      // holds "_SYSTEM_", whereas "SYSTEM_X" alone does not. That test minds the case of letters,
      // the one for "CONFIRM" does not.
      const std::string property = std::string("Prop_") + row.Name;
      if (Contains(property, "_SYSTEM_") || Contains(UpperCase(property), "CONFIRM")) continue;
      if (row.ValueKind == TMemberKind::Object) continue;
      // Two records that share a member table share its rows. With different tables the member is
      // looked up by name in the newer record, and one that is absent or nested there reads as
      // empty text.
      const TMemberRow* newRow = newer->Members() == members ? &row : FindMember(*newer, row.Name);
      std::string oldText = PropertyValue(*older, row).AsText();
      std::string newText = newRow != nullptr && newRow->ValueKind != TMemberKind::Object
                                ? PropertyValue(*newer, *newRow).AsText()
                                : std::string();
      // The comparison uses the unformatted texts. Numbers that differ only beyond the digits
      // shown count as equal, while two different keys still make a line even if both resolve to
      // the same name.
      if (oldText == newText) continue;
      std::string label = row.Name;
      FormatHistoryChange(inspector_, label, oldText, newText);
      entry += "   " + label;
      // Tested after formatting, so an old date of 0, which has become empty text, drops the
      // "from" part as well.
      if (!oldText.empty()) entry += " from \"" + oldText + "\"";
      entry += " to \"" + newText + "\"";
      entry += kLineBreak;
    }
  }
  // Added even when no member differed, or when the differing ones were all left out; the entry is
  // then its "Changed:" line alone.
  entries_.push_back(std::move(entry));
}

void TDealAuditHistory::AddOverrideEntry(const TConfirmationOverRide& row) {
  uint32_t userId = 0;
  TDateTime dateTime = 0;
  row.GetSystemStamp(userId, dateTime);
  bool deleted = false;
  row.GetIsDeleted(deleted);
  std::string entry = Stamp(dateTime, userId);
  entry += kOverrideBreak;
  if (deleted) {
    entry += "   Removed override for " + row.FieldName;
  } else {
    entry += "   Set override for " + row.FieldName + " to \"" + row.Value + "\"";
  }
  entry += kOverrideBreak;
  entries_.push_back(std::move(entry));
}

std::string AuditFailure(std::string_view what, const TQueryResultsFromDB& answer) {
  std::string reason = Trim(answer.StatusDescription);
  // The reason has been trimmed by now, so one made of blanks counts as none and the status number
  // stands in for it.
  if (reason.empty()) reason = "the server answered status " + std::to_string(answer.StatusCode);
  // The dots come on top of the limit: a reason of 600 characters is shown as its first 500 and
  // "...", 503 in all.
  if (reason.size() > kMaxAuditReasonLength)
    reason = reason.substr(0, kMaxAuditReasonLength) + "...";
  return "The " + std::string(what) + " could not be read: " + reason;
}

bool TDealAuditHistory::Failed(const TQueryResultsFromDB& answer, std::string_view what) {
  if (answer.StatusCode == 0) return false;
  // Each call with a failed answer adds a line to the report, so an answer should be checked once.
  failures_.push_back(AuditFailure(what, answer));
  return true;
}

void TDealAuditHistory::AddConsecutive(const TQueryResultsFromDB& answer, bool created,
                                       std::string_view what) {
  if (Failed(answer, what)) return;
  const TQueryResultsList* rows = answer.ObjList.As();
  if (rows == nullptr || rows->Count() == 0) return;
  // Three rows give three entries when created is set: "Created" for the first, then the steps
  // from first to second and from second to third. Without it there are two, and a single row
  // gives none.
  if (created) DiffAuditRows(nullptr, rows->Items(0));
  for (int i = 0; i + 1 < rows->Count(); ++i) DiffAuditRows(rows->Items(i), rows->Items(i + 1));
}

void TDealAuditHistory::AddDealAnswer(const TQueryResultsFromDB& answer) {
  AddConsecutive(answer, true, "deal's history");
}

void TDealAuditHistory::AddCDSAnswer(const TQueryResultsFromDB& answer) {
  AddConsecutive(answer, false, "CDS confirmation's history");
}

void TDealAuditHistory::AddOverrideAnswer(const TQueryResultsFromDB& answer) {
  if (Failed(answer, "overrides' history")) return;
  const TQueryResultsList* rows = answer.ObjList.As();
  if (rows == nullptr) return;
  for (int i = 0; i < rows->Count(); ++i) {
    // Each row is an event in itself and is not compared with its neighbours. Rows of another
    // class are passed over.
    if (const auto* row = dynamic_cast<const TConfirmationOverRide*>(rows->Items(i))) {
      AddOverrideEntry(*row);
    }
  }
}

std::string TDealAuditHistory::Text() const {
  // Sorting a copy keeps Entries() in the order of adding and lets Text be called again after
  // further answers.
  std::vector<std::string> sorted = entries_;
  std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    // The stamp runs from year to second in fixed widths, so comparing it as text compares the
    // times: "2024-01-09 23:59:59" comes before "2024-01-10 00:00:00".
    return CompareText(std::string_view(a).substr(0, kStampLength),
                       std::string_view(b).substr(0, kStampLength)) < 0;
  });
  std::string text;
  for (const std::string& entry : sorted) {
    text += entry;
    // An entry already ends its last line itself, so this break sets a blank line between entries.
    text += kLineBreak;
  }
  for (const std::string& failure : failures_) {
    text += failure;
    text += kLineBreak;
  }
  // A failure counts as text, so a report whose queries failed names the failures and does not
  // claim that there is no history.
  return text.empty() ? std::string(kNoHistory) : text;
}
