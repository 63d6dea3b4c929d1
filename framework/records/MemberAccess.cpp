/*
 * Moves values between callers and record fields, converting to and from text, whole numbers,
 * doubles, dates and flags. The converting functions go through VisitMemberValue, which picks the
 * field's C++ type from the row's ValueKind, and a type that cannot hold the wanted form raises.
 * The date and flag functions compare the kind themselves and then reach the field directly.
 * Setters convert and check before they assign, so a raise leaves the field as it was. The by-name
 * text functions find the row with FindMember and hand it to the row-based ones.
 */
#include "framework/records/MemberAccess.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "framework/errors/Exceptions.h"
#include "framework/text/NumberText.h"
#include "framework/text/TextConvert.h"

namespace {

// bool counts as integral in C++ but is kept out here: std::in_range does not accept it, and
// SetNumber stores it as a test against zero.
template <class T>
constexpr bool kIsWholeNumber = std::is_integral_v<T> && !std::is_same_v<T, bool>;

[[noreturn]] void RaiseNoSuchValue(const TMemberRow& row, const char* what) {
  throw EConvertError(std::string("Member ") + row.Name + " of type " + row.PropertyTypeName() +
                      " holds no " + what);
}

[[noreturn]] void RaiseOutOfRange(const TMemberRow& row, const std::string& value) {
  throw EConvertError(value + " is out of range for member " + row.Name + " of type " +
                      row.PropertyTypeName());
}

std::string NumberText(int64_t value) { return std::to_string(value); }

// The shortest text that reads back as the same double, at most 24 characters, so the buffer is
// large enough. to_chars writes no terminator, hence the end pointer.
std::string NumberText(double value) {
  char buffer[32];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

// Pairs with the double overload so that SetNumber can treat both number types alike; this one
// never gives nullopt.
std::optional<int64_t> WholeNumber(int64_t value) { return value; }

// Rounded to the nearest, halves to the even neighbour; nullopt outside the signed 64-bit range.
std::optional<int64_t> WholeNumber(double value) {
  // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4.
  const double whole = std::nearbyint(value);
  // -2^63 <= whole < 2^63, both bounds exact in a double; false for NaN and the infinities.
  if (!(whole >= -0x1p63 && whole < 0x1p63)) return std::nullopt;
  return static_cast<int64_t>(whole);
}

// SetMemberInteger and SetMemberNumber: Number is int64_t or double.
template <class Number>
void SetNumber(TSerializable& record, const TMemberRow& row, Number number) {
  VisitMemberValue(record, row, [&](auto& value) {
    using T = std::remove_reference_t<decltype(value)>;
    if constexpr (std::is_same_v<T, bool>) {
      // Compared without rounding, so 0.3 sets the flag.
      value = number != 0;
    } else if constexpr (kIsWholeNumber<T>) {
      const std::optional<int64_t> whole = WholeNumber(number);
      // The empty result is tested first, as it must not be dereferenced. For a USHORT, 65535.4
      // rounds to 65535 and is stored, while 65535.5 rounds to 65536 and raises.
      if (!whole || !std::in_range<T>(*whole)) RaiseOutOfRange(row, NumberText(number));
      value = static_cast<T>(*whole);
    } else if constexpr (std::is_same_v<T, double>) {
      value = static_cast<double>(number);
    } else {
      RaiseNoSuchValue(row, "number");
    }
  });
}

}  // namespace

namespace vantric {

// VisitMemberValue ends here for a row whose ValueKind is Object or DontSerialize; being noreturn,
// it lets that template finish without a value to return.
void RaiseNestedMember(const TMemberRow& row) {
  throw EInvalidParameter(std::string("Member ") + row.Name +
                          " holds a nested object, not a value");
}

}  // namespace vantric

std::string MemberText(const TSerializable& record, const TMemberRow& row) {
  // The lambdas that name a type win over the generic one on an equal match, so only the four
  // integer types reach std::to_string.
  return VisitMemberValue(record, row,
                          TOverloaded{
                              [](const std::string& value) { return value; },
                              [](bool value) { return BoolToText(value); },
                              [](double value) { return DateTimeToXMLText(value); },
                              [](auto value) { return std::to_string(value); },
                          });
}

void SetMemberText(TSerializable& record, const TMemberRow& row, std::string_view text) {
  try {
    // Each lambda takes a non-const reference, which binds only to its exact type, so no value is
    // converted silently into a neighbouring integer type. A new value type needs its own lambda
    // here or the call does not compile.
    VisitMemberValue(record, row,
                     TOverloaded{
                         [&](uint32_t& value) { value = TextToULong(text); },
                         [&](int32_t& value) { value = TextToLong(text); },
                         [&](uint16_t& value) { value = TextToUShort(text); },
                         [&](int64_t& value) { value = TextToInt64(text); },
                         [&](std::string& value) { value = text; },
                         [&](bool& value) { value = TextToBool(text); },
                         [&](double& value) { value = XMLTextToDateTime(text); },
                     });
  } catch (const EConvertError& e) {
    // The conversions name the text; the caller may not know which member it was meant for.
    throw EConvertError(e.Message() + " for member " + row.Name);
  }
}

int64_t MemberInteger(const TSerializable& record, const TMemberRow& row) {
  return VisitMemberValue(record, row, [&](const auto& value) -> int64_t {
    using T = std::remove_cvref_t<decltype(value)>;
    // Takes in bool as well, giving 1 or 0. The return type is spelled out because the raising
    // branch has nothing to deduce it from, and the visitor must return one type for all fields.
    if constexpr (std::is_integral_v<T>) {
      return value;
    } else {
      RaiseNoSuchValue(row, "whole number");
    }
  });
}

void SetMemberInteger(TSerializable& record, const TMemberRow& row, int64_t number) {
  SetNumber(record, row, number);
}

double MemberNumber(const TSerializable& record, const TMemberRow& row) {
  return VisitMemberValue(record, row, [&](const auto& value) -> double {
    using T = std::remove_cvref_t<decltype(value)>;
    if constexpr (std::is_arithmetic_v<T>) {
      return static_cast<double>(value);
    } else {
      RaiseNoSuchValue(row, "number");
    }
  });
}

void SetMemberNumber(TSerializable& record, const TMemberRow& row, double number) {
  SetNumber(record, row, number);
}

TDateTime MemberDate(const TSerializable& record, const TMemberRow& row) {
  // ValueKind rather than Kind, so a DONTSERIALIZE date passes too. The check has to come first:
  // Of is an unchecked cast from the field's address.
  if (row.ValueKind != TMemberKind::DateTime) RaiseNoSuchValue(row, "date");
  return row.Of<double>(record);
}

void SetMemberDate(TSerializable& record, const TMemberRow& row, TDateTime value) {
  if (row.ValueKind != TMemberKind::DateTime) RaiseNoSuchValue(row, "date");
  row.Of<double>(record) = value;
}

bool MemberBool(const TSerializable& record, const TMemberRow& row) {
  // BIT and Boolean differ only in how they are serialized; both are a bool in memory, so one cast
  // serves the two.
  if (row.ValueKind != TMemberKind::Bit && row.ValueKind != TMemberKind::Boolean) {
    RaiseNoSuchValue(row, "flag");
  }
  return row.Of<bool>(record);
}

void SetMemberBool(TSerializable& record, const TMemberRow& row, bool value) {
  if (row.ValueKind != TMemberKind::Bit && row.ValueKind != TMemberKind::Boolean) {
    RaiseNoSuchValue(row, "flag");
  }
  row.Of<bool>(record) = value;
}

// The result points into the member table, not into the record. For a VANTRIC_RECORD class that
// table is a function static, so the row stays usable after the record is freed.
const TMemberRow* FindMember(const TSerializable& record, std::string_view name) {
  const TMemberTable* table = record.Members();
  if (table == nullptr) return nullptr;
  const int index = table->IndexOf(name);
  return index < 0 ? nullptr : &table->Rows()[static_cast<size_t>(index)];
}

std::optional<std::string> MemberText(const TSerializable& record, std::string_view name) {
  const TMemberRow* row = FindMember(record, name);
  if (row == nullptr) return std::nullopt;
  return MemberText(record, *row);
}

// False means only that the name is unknown; text that does not convert still raises.
bool SetMemberText(TSerializable& record, std::string_view name, std::string_view text) {
  const TMemberRow* row = FindMember(record, name);
  if (row == nullptr) return false;
  SetMemberText(record, *row, text);
  return true;
}

bool SameMemberValue(const TSerializable& a, const TSerializable& b, const TMemberRow& row) {
  if (row.Kind == TMemberKind::Object) {
    return (*row.Of<TNestedBase>(a)).SerializedEquals(row.Of<TNestedBase>(b).Get());
  }
  return VisitMemberValue(a, row, [&](const auto& value) {
    using TValue = std::remove_cvref_t<decltype(value)>;
    // b is read with the type found for a, which holds only because both are of the row's class.
    const TValue& other = row.Of<TValue>(b);
    if constexpr (std::is_floating_point_v<TValue>) {
      // NaN never equals itself, so without this two unset dates would count as a change.
      if (std::isnan(value) && std::isnan(other)) return true;
    }
    return value == other;
  });
}
