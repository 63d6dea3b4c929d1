#pragma once

// The filter language of the data sets: a boolean expression over a data set's fields, such as
//   Name = 'ABC*' AND (Amount > 10 OR Deleted = FALSE)
// compiled once (on the first evaluation after the text changes) by a recursive-descent parser
// into nodes in postfix order, then run over a stack of Booleans for each record.
//
// The field is always on the left of a comparison and a literal on the right: 'text' (no escape),
// a number with "." as its decimal point (no exponent: "1E5" reads as 1 and the rest of the text
// is ignored), "yyyy-mm-dd[ hh:nn[:ss[.zzz]]]" in double quotes, TRUE or FALSE. NOT applies to
// everything up to the closing parenthesis or the end of the text. Without the no-partial-compare
// option a text literal is a pattern ("*" any run, "?" one character). Texts compare as bytes,
// case folding is ASCII; nothing reads the user's locale.
//
// Compile errors carry the messages below; the comparisons and operators completed before the
// error stay compiled and are what later evaluations test, until the text is set again. Where a
// message (or Postfix) shows an operator, it shows the operator's own text as typed ("=", ">=",
// "=>"), never the node's operator code, which would put a control character into the message.
// A number compared with a Boolean field reads nonzero as TRUE and zero as FALSE.
// Evaluation raises "Undefined operator." for an operator such as "=>" and EConvertError for a
// literal that does not convert to its field's kind.
//
// The filter borrows the data set, which must outlive it and keep its fields while nodes are
// compiled (set the text again after changing the fields). GUI thread, or any one thread.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DataSet.h"

// Deepest nesting of "(" and NOT: the compiler recurses once per level, so hostile text must
// not take it deeper than a small stack holds.
constexpr int kMaxFilterNesting = 64;

enum class TdsTokenKind : uint8_t {
  Other = 0,
  End = 1,
  Keyword = 2,  // AND, OR, NOT in any case; the text keeps the spelling found
  CompareOp = 3,
  OpenParen = 4,
  CloseParen = 5,
  Identifier = 6,
  String = 7,
  Number = 8,
  Date = 9,
  Boolean = 10,  // text "TRUE" or "FALSE"
};

// Operator codes of the nodes. A run of "<", "=", ">" that is none of the six comparisons (such as
// "=<" or "==") keeps its first character's code, which no comparison knows.
enum TdsOperator : uint8_t {
  opEqual = 1,
  opGreater = 2,
  opLess = 3,
  opNotEqual = 4,
  opGreaterEqual = 5,
  opLessEqual = 6,
  opAnd = 7,
  opOr = 8,
  opNot = 9,
};

// The tokenizer. It borrows the text, which ends at its end or at a zero byte.
class TdsFilterParser {
 public:
  explicit TdsFilterParser(std::string_view text);

  // Reads the next token. The end of the text, "(", ")" and other characters leave the text of
  // the last token that had one. An unterminated string or date raises Exception.
  void NextToken();
  void SkipBlanks();

  TdsTokenKind Kind() const { return kind_; }
  const std::string& Text() const { return text_; }
  // For a compare operator.
  uint8_t Operator() const { return operator_; }

 private:
  char At(size_t position) const { return position < source_.size() ? source_[position] : '\0'; }

  std::string_view source_;
  size_t position_ = 0;
  TdsTokenKind kind_ = TdsTokenKind::Other;
  std::string text_;
  uint8_t operator_ = 0;
};

// Whether the whole text matches the whole pattern: "?" any one character, "*" any run (empty
// too), every other byte itself. Linear in the text for each "*" tried back, never exponential.
bool WildcardMatch(std::string_view text, std::string_view pattern);
// The order comparisons of a text with a pattern (op opGreater, opLess, opGreaterEqual,
// opLessEqual): walked together, a "*" in the pattern ends it, a "?" skips a byte of both, the
// first unequal bytes decide. When both end together ">" and "<" are false, ">=" and "<=" true;
// when one ends first, ">" and ">=" hold when the pattern ended, "<" when the text ended, "<="
// when the text ended after at least one equal byte.
bool WildcardOrder(std::string_view text, std::string_view pattern, uint8_t op);

// The evaluation stack, one byte a value.
class TdsBooleanStack {
 public:
  // Room for size values; empties the stack.
  void SetSize(size_t size);
  void Push(bool value);
  // False on an empty stack (no compiled filter leaves one).
  bool Pop();

 private:
  std::vector<uint8_t> values_;
  size_t top_ = 0;
};

class TdsDBFilter {
 public:
  explicit TdsDBFilter(const TDataSet& dataSet);

  // Stores the text and drops the compiled nodes.
  void SetText(std::string text);
  const std::string& Text() const { return text_; }
  // TDataSet::foCaseInsensitive, TDataSet::foNoPartialCompare.
  void SetOptions(uint8_t options) { options_ = options; }
  bool IsEmpty() const { return nodes_.empty(); }

  // Compiles the text (nothing for an empty one); raises the compile errors.
  void Compile();
  // Whether the record the data set's fields read passes; an empty text passes every record.
  bool Evaluate();

  // The compiled nodes in postfix order, joined by ", ": comparisons as "a = 1" (field name,
  // operator, literal as written), then "AND", "OR", "NOT".
  std::string Postfix() const;

 private:
  enum class TLiteralKind : uint8_t { String, Number, Date, Boolean };
  struct TNode {
    // A comparison, or opAnd, opOr, opNot.
    uint8_t op = 0;
    bool comparison = false;
    int field = -1;
    TLiteralKind literal = TLiteralKind::String;
    std::string text;  // as written, the operator's own text for an unknown one
    std::string opText;
    double number = 0;  // numbers and dates
    bool flag = false;  // TRUE, FALSE
  };

  static TNode Logical(uint8_t op);
  void Expression();
  void Term();
  void Factor();
  // Counts a "(" or NOT; raises past kMaxFilterNesting.
  void Nest();
  bool Compare(const TNode& node) const;

  const TDataSet& dataSet_;
  std::string text_;
  uint8_t options_ = 0;
  std::vector<TNode> nodes_;
  TdsBooleanStack stack_;
  // While compiling.
  TdsFilterParser* parser_ = nullptr;
  int depth_ = 0;
};
