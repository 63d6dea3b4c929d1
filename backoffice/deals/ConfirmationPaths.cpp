/*
 * Turns the paths of the confirmation language into values. EvaluatePath takes the outermost class
 * text and member off a path and calls itself on the text between them, whose value becomes the
 * key. GetPropertyValue then goes from class text to list, from key to element and from name to
 * member, and PropertyValue wraps what it finds. Key errors raised on the way pass up through the
 * recursion uncaught. Between calls the inspector keeps just the lists it has already found.
 */
#include "backoffice/deals/ConfirmationPaths.h"

#include <cmath>
#include <type_traits>

#include "broker/BrokerAppClientBase.h"
#include "framework/records/MemberAccess.h"
#include "framework/text/FormatFloat.h"
#include "framework/text/NumberText.h"
#include "framework/text/ShownValue.h"
#include "framework/text/TextConvert.h"

namespace {

// The list of the deal itself.
constexpr std::string_view kDealClassText = "MatchedDealRecord";

[[noreturn]] void RaiseNoNumber(const std::string& text) {
  throw EConvertError("'" + text + "' is not a valid floating point value");
}

uint32_t KeyOf(double value, const std::string& text) {
  // Halves to the even neighbour, as a number becomes an integer everywhere else.
  const double rounded = std::nearbyint(value);
  // The range is tested after rounding, so -0.4 still gives key 0 and 4294967295.4 still gives
  // 4294967295. NaN and the infinities stop here too; casting them, or a number out of range, to
  // uint32_t would be undefined.
  if (!std::isfinite(rounded) || rounded < 0 || rounded > 4294967295.0) {
    throw EConvertError("Key " + text + " is outside 0 to 4294967295");
  }
  return static_cast<uint32_t>(rounded);
}

}  // namespace

TConfirmValue TConfirmValue::Text(std::string text) {
  TConfirmValue v;
  v.value_ = std::move(text);
  return v;
}

TConfirmValue TConfirmValue::Integer(int64_t value) {
  TConfirmValue v;
  v.value_ = value;
  return v;
}

TConfirmValue TConfirmValue::Number(double value) {
  TConfirmValue v;
  v.value_ = value;
  return v;
}

std::string TConfirmValue::AsText() const {
  return std::visit(TOverloaded{
                        [](std::monostate) { return std::string(); },
                        [](const std::string& s) { return s; },
                        [](int64_t i) { return std::to_string(i); },
                        [](double d) { return ShownFloat("", d); },
                    },
                    value_);
}

double TConfirmValue::AsNumber() const {
  return std::visit(TOverloaded{
                        [](std::monostate) { return 0.0; },
                        [](const std::string& s) {
                          const std::optional<double> number = TryStrToFloat(s);
                          if (!number) RaiseNoNumber(s);
                          return *number;
                        },
                        [](int64_t i) { return static_cast<double>(i); },
                        [](double d) { return d; },
                    },
                    value_);
}

uint32_t TConfirmValue::AsKey() const {
  if (const auto* i = std::get_if<int64_t>(&value_)) {
    if (*i < 0 || *i > 4294967295LL) {
      throw EConvertError("Key " + std::to_string(*i) + " is outside 0 to 4294967295");
    }
    return static_cast<uint32_t>(*i);
  }
  // Only the state that holds nothing leaves here. An empty text, which GetPropertyValue leaves
  // when no element answers, goes on to AsNumber and is read as a number like other texts.
  if (IsEmpty()) return 0;
  const double number = AsNumber();
  return KeyOf(number, AsText());
}

TConfirmValue PropertyValue(const TSerializable& record, const TMemberRow& row) {
  return VisitMemberValue(record, row, [](const auto& v) {
    using T = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<T, std::string>) {
      return TConfirmValue::Text(v);
    } else if constexpr (std::is_same_v<T, bool>) {
      // Flags need their own branch ahead of the last one, which would turn them into 1 and 0.
      return TConfirmValue::Text(v ? "True" : "False");
    } else if constexpr (std::is_same_v<T, double>) {
      return TConfirmValue::Number(v);
    } else {
      return TConfirmValue::Integer(static_cast<int64_t>(v));
    }
  });
}

TObjectInspector::TObjectInspector(TBrokerAppClientBase& client) : client_(client) {}

TClientDList* TObjectInspector::FindList(std::string_view classText) {
  // An empty text is part of every name, and names none.
  if (classText.empty()) return nullptr;
  const std::string upper = UpperCase(classText);
  if (const auto cached = classCache_.find(upper); cached != classCache_.end()) {
    return cached->second;
  }
  for (int index = 0; index < kBrokerDListCount; ++index) {
    const std::string name =
        UpperCase(TBrokerAppClientBase::BrokerDListRecordClass(index).ClassName);
    // Part of a name is enough: "userinfo" finds TUserInfo. The lowest index wins, so the order of
    // the lists decides when a text fits several names.
    if (name.find(upper) == std::string::npos) continue;
    TClientDList* list = client_.GetBrokerDList(index);
    classCache_.emplace(upper, list);
    return list;
  }
  return nullptr;
}

void TObjectInspector::GetPropertyValue(std::string_view classText, uint32_t key,
                                        std::string_view propName, TConfirmValue& value) {
  // Set before the checks, so that each early return leaves empty text and not the caller's
  // earlier value.
  value = TConfirmValue::Text(std::string());
  if (key == 0 || Trim(propName).empty()) return;
  TClientDList* list = FindList(classText);
  if (list == nullptr) return;
  const TSerializable* elem = list->FindByKey(key);
  if (elem == nullptr) return;
  const TMemberRow* row = FindMember(*elem, propName);
  // The test for a nested member also keeps PropertyValue from raising on it.
  if (row == nullptr || row->ValueKind == TMemberKind::Object) {
    value = TConfirmValue::Text(std::string(propName));
    return;
  }
  value = PropertyValue(*elem, *row);
}

void TObjectInspector::EvaluatePath(std::string_view path, uint32_t dealId, TConfirmValue& value,
                                    int depth) {
  if (depth > kMaxConfirmationDepth) {
    throw EConfirmationDepth("Expression nested deeper than " +
                             std::to_string(kMaxConfirmationDepth) + " levels");
  }
  const size_t open = path.find('(');
  if (open == std::string_view::npos) {
    GetPropertyValue(kDealClassText, dealId, path, value);
    return;
  }
  const size_t close = path.rfind(").");
  // A "(" without a ")." after it is no path: the value stays as it was.
  if (close == std::string_view::npos || close < open) return;
  // The first "(" and the last ")." enclose the outermost key.
  // "TradingAccount(UserInfo(BuyerUserID).DefaultAccountId).ShortName" gives the class
  // "TradingAccount", the inner path "UserInfo(BuyerUserID).DefaultAccountId" and the member
  // "ShortName"; one level down, "BuyerUserID" has no "(" and is read from the deal.
  const std::string classText = Trim(path.substr(0, open));
  const std::string inner = Trim(path.substr(open + 1, close - open - 1));
  const std::string member = Trim(path.substr(close + 2));
  TConfirmValue innerValue;
  // An inner path that resolves to nothing, such as "Y(Z)" in "X(Y(Z)).M", leaves innerValue
  // empty. Its key is then 0, and the whole path reads as empty text.
  EvaluatePath(inner, dealId, innerValue, depth + 1);
  GetPropertyValue(classText, innerValue.AsKey(), member, value);
}
