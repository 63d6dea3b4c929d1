/*
 * Copies a record object into a data set row and back. Saving goes through the object's XML: each
 * child element is written as text to the field of its name. Loading walks the object's property
 * names, finds the field and the member of the same name and converts the value to the member's
 * kind through SetMember. Saving drops the whole row on a failure, while loading skips only the
 * member that does not convert.
 */
#include "framework/RecordDataSet.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "framework/NumberText.h"
#include "framework/Record.h"
#include "framework/TextConvert.h"
#include "framework/XMLParser.h"

namespace {

[[noreturn]] void RaiseMismatch(const TMemberRow& row) {
  throw EConvertError(std::string("Value of field ") + row.Name + " does not convert to " +
                      row.PropertyTypeName());
}

// A whole number for an integer member of type T: texts through the XML conversion, floating
// values rounded to the nearest (halves to even), anything outside T's range refused.
template <class T>
T IntegerFrom(const TMemberRow& row, const TFieldValue& value, T (*fromText)(std::string_view)) {
  // Returns at once, so the range of a text is left to fromText; the check below covers numbers
  // only.
  if (const auto* text = std::get_if<std::string>(&value)) return fromText(*text);
  long double number = 0;
  if (const auto* v = std::get_if<int64_t>(&value)) {
    number = static_cast<long double>(*v);
  } else if (const auto* v = std::get_if<uint64_t>(&value)) {
    number = static_cast<long double>(*v);
  } else if (const auto* v = std::get_if<double>(&value); v && std::isfinite(*v)) {
    // In the default rounding mode 2.5 becomes 2 and 3.5 becomes 4.
    number = std::nearbyint(static_cast<long double>(*v));
  } else {
    // Reached by a flag, an empty value and a NaN or infinite double. NaN must stop here, because
    // both range comparisons below are false for it.
    RaiseMismatch(row);
  }
  // Tested after rounding: for a uint16_t, 65535.4 becomes 65535 and passes, while 65535.5 becomes
  // 65536 and is refused.
  if (number < static_cast<long double>(std::numeric_limits<T>::min()) ||
      number > static_cast<long double>(std::numeric_limits<T>::max())) {
    RaiseMismatch(row);
  }
  return static_cast<T>(number);
}

std::string TextFrom(const TFieldValue& value) {
  if (const auto* v = std::get_if<std::string>(&value)) return *v;
  if (const auto* v = std::get_if<int64_t>(&value)) return std::to_string(*v);
  if (const auto* v = std::get_if<uint64_t>(&value)) return std::to_string(*v);
  if (const auto* v = std::get_if<double>(&value)) {
    char buffer[32];
    // Gives the shortest text that reads back as the same double, whatever the locale; the longest
    // takes 24 characters, so the buffer suffices.
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, *v).ptr);
  }
  // An empty value would make std::get throw; LoadFromDataSet skips those before converting.
  return std::get<bool>(value) ? "True" : "False";
}

bool FlagFrom(const TFieldValue& value) {
  if (const auto* v = std::get_if<bool>(&value)) return *v;
  if (const auto* v = std::get_if<std::string>(&value)) return TextToBool(*v);
  if (const auto* v = std::get_if<int64_t>(&value)) return *v != 0;
  if (const auto* v = std::get_if<uint64_t>(&value)) return *v != 0;
  return std::get<double>(value) != 0;
}

// Numbers are taken as day counts, so the integer 2 means 1900-01-01 at midnight. A flag or an
// empty value is refused.
TDateTime DateTimeFrom(const TMemberRow& row, const TFieldValue& value) {
  if (const auto* v = std::get_if<double>(&value)) return *v;
  if (const auto* v = std::get_if<std::string>(&value)) return XMLTextToDateTime(*v);
  if (const auto* v = std::get_if<int64_t>(&value)) return static_cast<double>(*v);
  if (const auto* v = std::get_if<uint64_t>(&value)) return static_cast<double>(*v);
  RaiseMismatch(row);
}

// The type given to Of must be the one the member is stored as, so each kind is paired with its
// own type here.
void SetMember(const TMemberRow& row, TSerializable& object, const TFieldValue& value) {
  switch (row.ValueKind) {
    case TMemberKind::ULong:
      row.Of<uint32_t>(object) = IntegerFrom<uint32_t>(row, value, &TextToULong);
      break;
    case TMemberKind::Long:
      row.Of<int32_t>(object) = IntegerFrom<int32_t>(row, value, &TextToLong);
      break;
    case TMemberKind::UShort:
      row.Of<uint16_t>(object) = IntegerFrom<uint16_t>(row, value, &TextToUShort);
      break;
    case TMemberKind::Int64:
      row.Of<int64_t>(object) = IntegerFrom<int64_t>(row, value, &TextToInt64);
      break;
    case TMemberKind::String:
      row.Of<std::string>(object) = TextFrom(value);
      break;
    case TMemberKind::Bit:
    case TMemberKind::Boolean:
      row.Of<bool>(object) = FlagFrom(value);
      break;
    case TMemberKind::DateTime:
      row.Of<double>(object) = DateTimeFrom(row, value);
      break;
    // No field value converts to an object.
    case TMemberKind::Object:
    case TMemberKind::DontSerialize:
      RaiseMismatch(row);
  }
}

std::string Lower(std::string text) {
  // The cast matters: tolower is undefined for the negative values a plain char can hold.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

void SaveToDataSet(const TSerializable& object, TDataSet& dataSet) {
  bool appended = false;
  try {
    // A member that has no text form (a date outside the years 1 to 9999) fails here, before
    // anything is appended.
    std::string xml;
    object.ToXML(std::string(), xml);
    TEntity root;
    root.Parse(xml, xml);
    dataSet.Append();
    // Tells the handler below whether there is a row to cancel; a failure before Append must leave
    // the data set's state alone.
    appended = true;
    for (const auto& child : root.Children) {
      if (child->IsAttribute) continue;
      TField* field = dataSet.FieldByName(child->Name);
      // One element without a field gives up the whole row, not just that value.
      if (field == nullptr) {
        dataSet.Cancel();
        return;
      }
      field->SetAsString(child->Value);
    }
    dataSet.Post();
  } catch (const std::exception&) {
    // The record is left out and the caller goes on with the next object.
    if (appended) dataSet.Cancel();
  }
}

void LoadFromDataSet(TSerializable& object, const TDataSet& dataSet) {
  const TMemberTable* table = object.Members();
  if (table == nullptr) return;
  std::vector<std::string> names;
  std::vector<std::string> types;
  object.GetPropNames(names, types);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string_view prop = names[i];
    // Prop_UserName, for example, is looked up as UserName in both the data set and the member
    // table.
    if (prop.substr(0, 5) != "Prop_") continue;
    const std::string_view member = prop.substr(5);
    const TField* field = dataSet.FindField(member);
    const int index = table->IndexOf(member);
    if (field == nullptr || index < 0) continue;
    TFieldValue value = field->Value();
    // An empty field leaves the member at its present value.
    if (std::holds_alternative<std::monostate>(value)) continue;
    const std::string type = Lower(types[i]);
    // Exactly Y, N and the empty text are settled here; other texts go on unchanged to TextToBool.
    if ((type == "bit" || type == "boolean") && !std::holds_alternative<bool>(value)) {
      if (const auto* text = std::get_if<std::string>(&value)) {
        if (*text == "Y") {
          value = true;
        } else if (*text == "N" || text->empty()) {
          value = false;
        }
      }
    }
    try {
      SetMember(table->Rows()[index], object, value);
    } catch (const std::exception&) {
      // One member that does not convert leaves the others to be read.
    }
  }
}
