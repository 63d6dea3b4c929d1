#pragma once

// TMetaDataHelper describes a record class as a TClassMetaData with one TMemberMetaData per
// member, from the object's own member description. The DLS client base sends a clone of the
// description to the list server's catalogue.
//
// The helper borrows the object it describes (the caller keeps it alive while it may be described
// again) and owns the description it built last, until the next build replaces it or a caller
// takes it. One thread at a time.

#include <memory>
#include <string_view>

#include "framework/protocol/DListDefsCatalogue.h"

class TMetaDataHelper {
 public:
  TMetaDataHelper() = default;
  TMetaDataHelper(const TMetaDataHelper&) = delete;
  TMetaDataHelper& operator=(const TMetaDataHelper&) = delete;

  // Describes obj's class, or with nullptr the object given before, and keeps the description in
  // ClassMetaData(). Raises EInvalidParameter for nullptr when no object was given before, and
  // EConvertError when a nested member's class id is not a decimal number.
  const TClassMetaData& BuildClassMetaData(const TSerializable* obj);

  // The object described last, or nullptr.
  const TSerializable* Obj() const { return obj_; }
  // The description built last, or nullptr before the first build and after it was taken.
  TClassMetaData* ClassMetaData() const { return classMetaData_.get(); }
  // Hands the description built last to the caller.
  std::unique_ptr<TClassMetaData> TakeClassMetaData() { return std::move(classMetaData_); }

  // The code of a member type text, without regard to ASCII case; 0 for texts outside the codes
  // (DONTSERIALIZE among them).
  static uint32_t MemberTypeCode(std::string_view typeText);

  // Codes of the nested members, which carry the nested object's class id.
  static constexpr uint32_t kNestedObjectCode = 26;
  static constexpr uint32_t kNestedListCode = 27;

 private:
  const TSerializable* obj_ = nullptr;
  std::unique_ptr<TClassMetaData> classMetaData_;
};
