/*
 * Turns the member type lines of an object, "name=type" or "name=type,classId", into a class
 * description with one member entry per usable line. BuildClassMetaData cuts each line apart,
 * looks the type text up in the code table and has ParseClassId read the number behind the comma.
 * The description grows in a local object and replaces the kept one only when complete.
 */
#include "framework/protocol/MetaDataHelper.h"

#include <limits>

#include "framework/text/TextConvert.h"

namespace {

struct TTypeCode {
  const char* Text;
  uint32_t Code;
};

// Codes are shared with the list server's catalogue; the gaps are its own.
constexpr TTypeCode kTypeCodes[] = {
    {"BIT", 1},
    {"BOOLEAN", 2},
    {"BYTE", 4},
    {"SHORT", 6},
    {"USHORT", 8},
    {"LONG", 10},
    {"ULONG", 12},
    {"DOUBLE", 16},
    {"EXTENDED", 18},
    {"INT64", 20},
    {"TDATETIME", 22},
    {"STRING", 24},
    {"TSerializable", TMetaDataHelper::kNestedObjectCode},
    {"TSerializableList", TMetaDataHelper::kNestedListCode},
};

// A class id as a member type line writes it: decimal digits only, within 32 bits.
uint32_t ParseClassId(std::string_view text) {
  uint64_t value = 0;
  bool valid = !text.empty();
  for (char c : text) {
    // Testing value before it is multiplied keeps the 64-bit sum from overflowing. 4294967296
    // still leaves the loop as valid, so the range is tested again below.
    if (c < '0' || c > '9' || value > std::numeric_limits<uint32_t>::max()) {
      valid = false;
      break;
    }
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (!valid || value > std::numeric_limits<uint32_t>::max()) {
    throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  }
  return static_cast<uint32_t>(value);
}

}  // namespace

uint32_t TMetaDataHelper::MemberTypeCode(std::string_view typeText) {
  for (const TTypeCode& row : kTypeCodes) {
    if (SameText(row.Text, typeText)) return row.Code;
  }
  return 0;
}

const TClassMetaData& TMetaDataHelper::BuildClassMetaData(const TSerializable* obj) {
  // Remembered before anything can raise, so a later call with nullptr describes this object even
  // if this build fails.
  if (obj != nullptr) obj_ = obj;
  if (obj_ == nullptr) throw EInvalidParameter("BuildClassMetaData: no object to describe");

  auto meta = std::make_unique<TClassMetaData>();
  meta->LocalClassId = obj_->ClassId();
  meta->ClassName = obj_->ClassName();
  meta->PrimaryKey = obj_->GetPrimaryKeyName();

  if (const auto lines = obj_->GetMemberTypeList()) {
    TMemberMetaDataList& members = *meta->MemberMetaDataList.As();
    for (const std::string& line : *lines) {
      const size_t eq = line.find('=');
      // Lines without "=" or with nothing before it yield no member.
      if (eq == std::string::npos || eq == 0) continue;
      std::string_view type = std::string_view(line).substr(eq + 1);
      uint32_t nestedClassId = 0;
      // "A=TSerializable,12009" gives type "TSerializable" and id 12009. An empty or non-decimal
      // id raises, whatever the type.
      if (const size_t comma = type.find(','); comma != std::string_view::npos) {
        nestedClassId = ParseClassId(type.substr(comma + 1));
        type = type.substr(0, comma);
      }
      auto member = std::make_unique<TMemberMetaData>();
      member->MemberName = line.substr(0, eq);
      member->MemberType = MemberTypeCode(type);
      if (member->MemberType == kNestedObjectCode || member->MemberType == kNestedListCode) {
        member->LocalClassId = nestedClassId;
      }
      members.Add(std::move(member));
    }
  }
  classMetaData_ = std::move(meta);
  return *classMetaData_;
}
