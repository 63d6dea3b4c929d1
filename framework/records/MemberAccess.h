#pragma once

// One way to read and write a record's member, found by its row in the record's member table or
// by its name: as text (the forms the XML form and the data set use), as a whole number, as a
// number, as a date and as a flag. Nothing here reads the user's locale.
//
// A value that does not convert or does not fit raises EConvertError naming the member, and the
// member keeps its value; asking a nested member for a value raises EInvalidParameter. Looking a
// member up by name returns nullptr or nullopt when there is none. DONTSERIALIZE members are read
// and written as what they keep. The row must be one of the record's own member table. Callable
// from any thread on a record that thread owns.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "framework/records/Record.h"
#include "framework/text/DateTime.h"

// Several lambdas as one visitor, each taking the value types it names.
template <class... F>
struct TOverloaded : F... {
  using F::operator()...;
};
template <class... F>
TOverloaded(F...) -> TOverloaded<F...>;

namespace vantric {
[[noreturn]] void RaiseNestedMember(const TMemberRow& row);
}  // namespace vantric

// Calls visit with a reference to the member's value as its C++ type: uint32_t (ULONG), int32_t
// (LONG), uint16_t (USHORT), int64_t (Int64), std::string (String), bool (BIT, Boolean) or double
// (TDateTime); const when the record is. Returns what visit returns. Code that needs a member's
// own type calls this rather than switching over member kinds again.
template <class Record, class Visitor>
decltype(auto) VisitMemberValue(Record& record, const TMemberRow& row, Visitor&& visit) {
  switch (row.ValueKind) {
    case TMemberKind::ULong:
      return visit(row.Of<uint32_t>(record));
    case TMemberKind::Long:
      return visit(row.Of<int32_t>(record));
    case TMemberKind::UShort:
      return visit(row.Of<uint16_t>(record));
    case TMemberKind::Int64:
      return visit(row.Of<int64_t>(record));
    case TMemberKind::String:
      return visit(row.Of<std::string>(record));
    case TMemberKind::Bit:
    case TMemberKind::Boolean:
      return visit(row.Of<bool>(record));
    case TMemberKind::DateTime:
      return visit(row.Of<double>(record));
    case TMemberKind::Object:
    case TMemberKind::DontSerialize:
      break;
  }
  vantric::RaiseNestedMember(row);
}

// ULONG, LONG, USHORT and Int64 in decimal; a String's bytes; BIT and Boolean "TRUE" or "FALSE";
// TDateTime "d/m/yyyy", then " hh:nn:ss" unless at midnight, raising EConvertError outside the
// years 1 to 9999 (framework/text/TextConvert.h).
std::string MemberText(const TSerializable& record, const TMemberRow& row);
// Reads what the XML form reads: ULONG and LONG a decimal integer or a decimal floating-point
// number rounded half to even, kept to the low 32 bits; USHORT a decimal integer kept to the low
// 16 bits; Int64 a decimal integer; blank gives 0 except for USHORT; BIT and Boolean True when the
// text holds a "T" or "t"; TDateTime what MemberText writes; a String takes the bytes.
void SetMemberText(TSerializable& record, const TMemberRow& row, std::string_view text);

// ULONG, LONG, USHORT and Int64; BIT and Boolean as 1 or 0. Other members raise EConvertError.
int64_t MemberInteger(const TSerializable& record, const TMemberRow& row);
// A ULONG, LONG, USHORT or Int64 member takes the value when its type holds it, else raises
// EConvertError; a BIT or Boolean takes value != 0; a TDateTime takes it as days. A String
// raises EConvertError.
void SetMemberInteger(TSerializable& record, const TMemberRow& row, int64_t value);

// As MemberInteger, and a TDateTime's days. An Int64 beyond 2^53 comes back rounded.
double MemberNumber(const TSerializable& record, const TMemberRow& row);
// A ULONG, LONG, USHORT or Int64 member takes the value rounded to the nearest whole number
// (halves to the even one) when it is finite and its type holds it, else raises EConvertError; a
// BIT or Boolean takes value != 0; a TDateTime takes the value. A String raises EConvertError.
void SetMemberNumber(TSerializable& record, const TMemberRow& row, double value);

// TDateTime members only; others raise EConvertError.
TDateTime MemberDate(const TSerializable& record, const TMemberRow& row);
void SetMemberDate(TSerializable& record, const TMemberRow& row, TDateTime value);

// BIT and Boolean members only; others raise EConvertError.
bool MemberBool(const TSerializable& record, const TMemberRow& row);
void SetMemberBool(TSerializable& record, const TMemberRow& row, bool value);

// The record's member named name in any ASCII case, or nullptr; nullptr too for an object
// without a member table.
const TMemberRow* FindMember(const TSerializable& record, std::string_view name);
// MemberText of the named member, or nullopt when the record has none.
std::optional<std::string> MemberText(const TSerializable& record, std::string_view name);
// SetMemberText on the named member; false, the record unchanged, when it has none.
bool SetMemberText(TSerializable& record, std::string_view name, std::string_view text);

// Whether the member holds the same value in a and b, two records of the member's class: a nested
// member by its compact form, a TDateTime or number by value, two NaN dates alike (an unset date
// sent is the unset date told back).
bool SameMemberValue(const TSerializable& a, const TSerializable& b, const TMemberRow& row);
