#pragma once

// TObjectInspector: resolves the paths of the confirmation language against the broker client's
// replicated lists. A path names a member of a matched deal ("Rate"), or follows a key from the
// deal to a record of another list, any number of times ("TradingAccount(UserInfo(BuyerUserID)
// .DefaultAccountId).ShortName"). A class text ("UserInfo") stands for the first broker list, in
// list order, whose record class name holds it in any letter case; the answer is cached for the
// inspector's life.
//
// Values: a member's value as the language sees it (TConfirmValue): integers as integers,
// date-time members as day numbers, texts as texts and flags by name, "True" or "False".
//
// The inspector borrows the client, which must outlive it; the cache holds the client's lists,
// which live as long as the client. GUI thread only: it reads the lists without locks.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

#include "framework/errors/Exceptions.h"

class TBrokerAppClientBase;
class TClientDList;
class TSerializable;
struct TMemberRow;

// Paths, conditions and "=IF(" nest; past this many levels an expression is refused with
// EConfirmationDepth, so a layout text from the server cannot exhaust the stack.
inline constexpr int kMaxConfirmationDepth = 64;

// An expression or path nested deeper than kMaxConfirmationDepth. It passes every guard of the
// evaluator, so the caller that paints shows "??".
class EConfirmationDepth : public Exception {
 public:
  using Exception::Exception;
};

// What a path resolves to: nothing yet (reads as empty text), a text, an integer or a number
// (date-time members). Copyable, cheap.
class TConfirmValue {
 public:
  TConfirmValue() = default;
  static TConfirmValue Text(std::string text);
  static TConfirmValue Integer(int64_t value);
  static TConfirmValue Number(double value);

  bool IsEmpty() const { return std::holds_alternative<std::monostate>(value_); }
  // The value's text: an integer in decimal, a number in the general form (15 significant
  // digits, no trailing zeros: 45123.5; NaN and the infinities as "??"), nothing as empty text.
  std::string AsText() const;
  // The value as a number: a text must read as a decimal number, nothing is 0. Raises
  // EConvertError otherwise.
  double AsNumber() const;
  // The value as a record key: rounded to the nearest integer (halves to the even one), which must
  // lie from 0 to 4294967295; nothing is 0. Anything else raises EConvertError: a key is never
  // wrapped into the range.
  uint32_t AsKey() const;

 private:
  std::variant<std::monostate, std::string, int64_t, double> value_;
};

// A record's member as the language reads it; the row is one of the record's own member table.
// A nested member raises EInvalidParameter.
TConfirmValue PropertyValue(const TSerializable& record, const TMemberRow& row);

class TObjectInspector {
 public:
  explicit TObjectInspector(TBrokerAppClientBase& client);
  TObjectInspector(const TObjectInspector&) = delete;
  TObjectInspector& operator=(const TObjectInspector&) = delete;

  TBrokerAppClientBase& Client() const { return client_; }

  // The first broker list (index 0 to 30) whose record class name, upper-cased, holds classText
  // upper-cased; nullptr when none does (and nothing is cached then). Looking an element up
  // sorts its list by key (TSerializableList::FindByKey): a caller walking a list by index takes
  // its keys first, then evaluates.
  TClientDList* FindList(std::string_view classText);

  // Value := the member propName (any case) of the element with key of the list classText names.
  // Empty text when key is 0, propName is blank, no list or no element answers; the text of
  // propName itself when the element has no such member.
  void GetPropertyValue(std::string_view classText, uint32_t key, std::string_view propName,
                        TConfirmValue& value);

  // Resolves path for the deal dealId:
  //   Class(inner).Member   the inner path (up to the path's last ").") gives the key;
  //   text with "(" but no ")." after it leaves value as it was;
  //   anything else         a member of the deal.
  // depth is the nesting of the caller; a key outside 0 to 4294967295 raises EConvertError, a
  // path nested past kMaxConfirmationDepth raises EConfirmationDepth.
  void EvaluatePath(std::string_view path, uint32_t dealId, TConfirmValue& value, int depth = 0);

 private:
  TBrokerAppClientBase& client_;
  // Upper-cased class text -> the list found for it; filled on first use, never emptied.
  std::map<std::string, TClientDList*, std::less<>> classCache_;
};
