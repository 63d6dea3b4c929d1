#pragma once

// TListKey: names one list the server serves. A plain list (a DLS system list) is named by its
// list id, the class id of its records. A wrapped list, one record class of the wrapper list
// (list id 12027), is named by list id 12027, the domain and the record class id. List id 12027
// with domain 0 and class 0 names the wrapper list as a whole: every wrapped record of every
// domain, as TDListElemWrapper records.

#include <compare>
#include <cstdint>
#include <string>

#include "framework/protocol/DListDefs.h"

struct TListKey {
  uint16_t ListId = 0;
  uint32_t DomainId = 0;
  uint32_t LocalClassId = 0;

  static TListKey Plain(uint16_t classId) { return {classId, 0, 0}; }
  static TListKey Wrapped(uint32_t domainId, uint32_t classId) {
    return {TDListElemWrapper::kClassId, domainId, classId};
  }
  bool IsWrapped() const { return ListId == TDListElemWrapper::kClassId && LocalClassId != 0; }

  // "list 12000" or "list 12027 domain 1 class 14009", for the log and for errors.
  std::string Text() const {
    std::string text = "list " + std::to_string(ListId);
    if (IsWrapped()) {
      text += " domain " + std::to_string(DomainId) + " class " + std::to_string(LocalClassId);
    }
    return text;
  }

  auto operator<=>(const TListKey&) const = default;
};
