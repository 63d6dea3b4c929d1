#include "framework/records/RecordDataSet.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "framework/records/MemberAccess.h"
#include "framework/records/XMLParser.h"
#include "framework/text/TextConvert.h"

namespace {

std::string TextFrom(const TFieldValue& value) {
  if (const auto* v = std::get_if<std::string>(&value)) return *v;
  if (const auto* v = std::get_if<int64_t>(&value)) return std::to_string(*v);
  if (const auto* v = std::get_if<uint64_t>(&value)) return std::to_string(*v);
  if (const auto* v = std::get_if<double>(&value)) {
    char buffer[32];
    return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, *v).ptr);
  }
  return std::get<bool>(value) ? "True" : "False";
}

// Texts convert through the XML form's conversions, numbers and flags directly; a String member
// takes any value as its text.
void SetMember(const TMemberRow& row, TSerializable& object, const TFieldValue& value) {
  if (row.ValueKind == TMemberKind::String) {
    SetMemberText(object, row, TextFrom(value));
    return;
  }
  std::visit(TOverloaded{
                 [](std::monostate) {},
                 [&](const std::string& v) { SetMemberText(object, row, v); },
                 [&](int64_t v) { SetMemberInteger(object, row, v); },
                 [&](uint64_t v) {
                   // Beyond every whole-number member; a flag or a date still takes it.
                   if (std::in_range<int64_t>(v)) {
                     SetMemberInteger(object, row, static_cast<int64_t>(v));
                   } else {
                     SetMemberNumber(object, row, static_cast<double>(v));
                   }
                 },
                 [&](double v) { SetMemberNumber(object, row, v); },
                 [&](bool v) { SetMemberBool(object, row, v); },
             },
             value);
}

}  // namespace

bool SaveToDataSet(const TSerializable& object, TDataSet& dataSet,
                   std::vector<std::string>* skipped) {
  bool appended = false;
  try {
    // A member that has no text form (a date outside the years 1 to 9999) fails here, before
    // anything is appended.
    std::string xml;
    object.ToXML(std::string(), xml);
    TEntity root;
    root.Parse(xml, xml);
    dataSet.Append();
    appended = true;
    for (const auto& child : root.Children) {
      if (child->IsAttribute) continue;
      TField* field = dataSet.FieldByName(child->Name);
      if (field == nullptr) {
        // A later answer may carry a member the first one lacked: its value is lost, not the row.
        if (skipped != nullptr) skipped->push_back(child->Name);
        continue;
      }
      field->SetAsString(child->Value);
    }
    dataSet.Post();
    return true;
  } catch (const std::exception&) {
    // The record is left out and the caller goes on with the next object.
    if (appended) dataSet.Cancel();
    return false;
  }
}

void LoadFromDataSet(TSerializable& object, const TDataSet& dataSet) {
  TDataSetReader(object, dataSet).Load(object);
}

TDataSetReader::TDataSetReader(const TSerializable& prototype, const TDataSet& dataSet,
                               const std::vector<std::string_view>& only) {
  if (prototype.Members() == nullptr) return;
  std::vector<std::string> names;
  std::vector<std::string> types;
  prototype.GetPropNames(names, types);
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string_view prop = names[i];
    if (prop.substr(0, 5) != "Prop_") continue;
    const std::string_view member = prop.substr(5);
    if (!only.empty() && std::find(only.begin(), only.end(), member) == only.end()) continue;
    const TField* field = dataSet.FindField(member);
    const TMemberRow* row = FindMember(prototype, member);
    if (field == nullptr || row == nullptr) continue;
    const std::string& type = types[i];
    bindings_.push_back({field, row, SameText(type, "bit") || SameText(type, "boolean")});
  }
}

void TDataSetReader::Load(TSerializable& object) const {
  for (const TBinding& binding : bindings_) {
    TFieldValue value = binding.Field->Value();
    if (std::holds_alternative<std::monostate>(value)) continue;
    if (binding.IsFlag && !std::holds_alternative<bool>(value)) {
      if (const auto* text = std::get_if<std::string>(&value)) {
        if (*text == "Y") {
          value = true;
        } else if (*text == "N" || text->empty()) {
          value = false;
        }
      }
    }
    try {
      SetMember(*binding.Row, object, value);
    } catch (const std::exception&) {
      // One member that does not convert leaves the others to be read.
    }
  }
}
