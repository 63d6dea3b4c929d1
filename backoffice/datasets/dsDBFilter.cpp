/*
 * Turns a filter text into a list of nodes in postfix order and runs that list against the data
 * set's current field values. The tokenizer hands out one token at a time to a recursive descent
 * of Expression, Term and Factor, which append comparisons first and the logical operator that
 * joins them after. Evaluate compiles on first use, then walks the nodes with a stack of booleans,
 * and Compare settles a single comparison by the field's type. Setting a new text drops the nodes,
 * so the next evaluation compiles again. Errors in the text or in a conversion surface as
 * exceptions from Compile or Evaluate, not from SetText.
 */
#include "backoffice/datasets/dsDBFilter.h"

#include <cassert>
#include <optional>
#include <variant>

#include "framework/errors/Exceptions.h"
#include "framework/text/DateTime.h"
#include "framework/text/NumberText.h"
#include "framework/text/TextConvert.h"

namespace {

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool StartsName(char c) { return c == '$' || c == '.' || c == '_' || IsLetter(c); }
// Signs and digits may follow the first character, so "a-1" is one name and not a subtraction.
bool InName(char c) { return StartsName(c) || c == '+' || c == '-' || IsDigit(c); }
// Takes signs and points anywhere in the run, so "1-2" becomes a single token; whether it is a
// number is left to NumberOf.
bool InNumber(char c) { return c == '+' || c == '-' || c == '.' || IsDigit(c); }
bool InOperator(char c) { return c == '<' || c == '=' || c == '>'; }

const char* OperatorText(uint8_t op) {
  switch (op) {
    case opEqual:
      return "=";
    case opGreater:
      return ">";
    case opLess:
      return "<";
    case opNotEqual:
      return "<>";
    case opGreaterEqual:
      return ">=";
    case opLessEqual:
      return "<=";
    default:
      return nullptr;
  }
}

// A run that is no known operator, such as "=<", is not refused here: it gets its first byte as
// its code. Compare raises "Undefined operator." when a code has no operator text, so the error
// shows at evaluation and not at compilation.
uint8_t OperatorCode(std::string_view text) {
  for (uint8_t op = opEqual; op <= opLessEqual; ++op) {
    if (text == OperatorText(op)) return op;
  }
  return static_cast<uint8_t>(text.front());
}

// The outcome of a three-way comparison under op.
bool Holds(int order, uint8_t op) {
  switch (op) {
    case opEqual:
      return order == 0;
    case opGreater:
      return order > 0;
    case opLess:
      return order < 0;
    case opNotEqual:
      return order != 0;
    case opGreaterEqual:
      return order >= 0;
    case opLessEqual:
      return order <= 0;
    default:
      throw Exception("Undefined operator.");
  }
}

template <class T>
int Order(T a, T b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Bytes compare as unsigned values, and a text that is a prefix of the other comes first. The
// result is reduced to -1, 0 or 1.
int ByteOrder(std::string_view a, std::string_view b) {
  const int order = a.compare(b);
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

// Digits at text[i] of exactly count, advancing i.
std::optional<int> Digits(std::string_view text, size_t& i, size_t count) {
  // The subtraction cannot wrap, because i moves past a character only after that character was
  // found to exist. On failure i may stand partway through the digits, so the caller must give up
  // the whole text.
  if (text.size() - i < count) return std::nullopt;
  int value = 0;
  for (size_t end = i + count; i < end; ++i) {
    if (!IsDigit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

// "yyyy-mm-dd", then optionally " hh:nn", ":ss", ".zzz".
std::optional<TDateTime> ReadDateLiteral(std::string_view text) {
  TDateTimeParts parts;
  size_t i = 0;
  // Reads one part: the separator it must follow, unless that is '\0', then exactly count digits.
  // The output is written only on success.
  const auto part = [&](char before, size_t count, int& out) {
    if (before != '\0') {
      if (i >= text.size() || text[i] != before) return false;
      ++i;
    }
    const auto value = Digits(text, i, count);
    if (!value) return false;
    out = *value;
    return true;
  };
  if (!part('\0', 4, parts.Year) || !part('-', 2, parts.Month) || !part('-', 2, parts.Day)) {
    return std::nullopt;
  }
  // Hour and minute come as a pair, so "2024-03-05 10" is refused, while "2024-03-05 10:30" ends
  // here with the seconds and milliseconds left as they were initialised. Milliseconds need
  // seconds before them.
  if (i < text.size() && (!part(' ', 2, parts.Hour) || !part(':', 2, parts.Minute))) {
    return std::nullopt;
  }
  if (i < text.size() && !part(':', 2, parts.Second)) return std::nullopt;
  if (i < text.size() && !part('.', 3, parts.Millisecond)) return std::nullopt;
  // Text left over after the last part makes the literal invalid. Month and day are not checked
  // here; an EConvertError from EncodeDateTime about them becomes an empty result below.
  if (i != text.size() || parts.Hour > 23 || parts.Minute > 59 || parts.Second > 59) {
    return std::nullopt;
  }
  try {
    return EncodeDateTime(parts);
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}

// Serves quoted dates during compilation, and string literals compared with a date field during
// evaluation.
TDateTime DateOf(std::string_view text) {
  if (const auto value = ReadDateLiteral(text)) return *value;
  throw EConvertError("'" + std::string(text) + "' is not a valid date and time");
}

// Blanks around the number are allowed, as the float reader everywhere else allows them.
double NumberOf(std::string_view text) {
  const TDecimalRead read = ReadDecimal(text, TBlanks::Spaces);
  if (read.Number && read.Value) return *read.Value;
  throw EConvertError("'" + std::string(text) + "' is not a valid floating point value");
}

[[noreturn]] void RaiseVariant(const char* from, const char* to) {
  throw EConvertError(std::string("Could not convert variant of type (") + from + ") into type (" +
                      to + ")");
}

}  // namespace

// ---- Tokenizer -----------------------------------------------------------------------------

TdsFilterParser::TdsFilterParser(std::string_view text) : source_(text) {}

void TdsFilterParser::SkipBlanks() {
  while (true) {
    // The cast keeps bytes above 127 from turning negative where char is signed, which would end
    // up below 1. Codes 1 to 32 count as blanks; 0, which marks the end of the text, stops the
    // loop.
    const auto c = static_cast<unsigned char>(At(position_));
    if (c < 1 || c > 32) return;
    ++position_;
  }
}

// The first character picks the kind of token. Names are tested before numbers and a point starts
// a name, so ".5" is an identifier while "0.5" and "-.5" are numbers.
void TdsFilterParser::NextToken() {
  SkipBlanks();
  const char first = At(position_);
  const size_t start = position_;
  const auto runWhile = [&](bool (*in)(char)) {
    while (in(At(position_))) ++position_;
    return std::string(source_.substr(start, position_ - start));
  };
  // Up to the closing quote, which is consumed; false at the end of the text.
  const auto quoted = [&](char quote) {
    // There is no escape for the quote character: the next one ends the literal. The text is
    // stored without its quotes.
    const size_t from = ++position_;
    while (At(position_) != quote) {
      if (At(position_) == '\0') return false;
      ++position_;
    }
    text_ = std::string(source_.substr(from, position_ - from));
    ++position_;
    return true;
  };
  if (first == '\0') {
    kind_ = TdsTokenKind::End;
  } else if (StartsName(first)) {
    ++position_;
    text_ = runWhile(InName);
    const std::string upper = UpperCase(text_);
    if (upper == "AND" || upper == "OR" || upper == "NOT") {
      kind_ = TdsTokenKind::Keyword;
    } else if (upper == "TRUE" || upper == "FALSE") {
      kind_ = TdsTokenKind::Boolean;
      // Stored in upper case because Factor tests the text against "TRUE" exactly.
      text_ = upper;
    } else {
      kind_ = TdsTokenKind::Identifier;
    }
  } else if (first == '\'') {
    if (!quoted('\'')) throw Exception("String not terminated.");
    kind_ = TdsTokenKind::String;
  } else if (InNumber(first) && first != '.') {
    text_ = runWhile(InNumber);
    kind_ = TdsTokenKind::Number;
  } else if (InOperator(first)) {
    text_ = runWhile(InOperator);
    operator_ = OperatorCode(text_);
    kind_ = TdsTokenKind::CompareOp;
  } else if (first == '"') {
    if (!quoted('"')) throw Exception("Date not terminated.");
    kind_ = TdsTokenKind::Date;
  } else {
    ++position_;
    kind_ = first == '(' ? TdsTokenKind::OpenParen
                         : (first == ')' ? TdsTokenKind::CloseParen : TdsTokenKind::Other);
  }
}

// ---- Patterns --------------------------------------------------------------------------------

bool WildcardMatch(std::string_view text, std::string_view pattern) {
  // Text "abcbd" against "*bd": the star first stands for nothing, then takes "a", where "b" fits
  // but "c" is not "d". It grows again to "ab" and "abc", after which "bd" fits and both ends are
  // reached.
  size_t t = 0;
  size_t p = 0;
  // The last "*" seen and the text position it is now taken to end at; a mismatch retries with
  // that "*" taking one byte more, so each "*" is tried back at most once per text byte.
  size_t star = std::string_view::npos;
  size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // With the text used up, the rest of the pattern may hold only stars; a "?" left over still
  // needs a byte and fails the match.
  return p == pattern.size();
}

// Orders text against the part of the pattern before its first "*". A "?" skips one byte of both
// without deciding anything, and the first differing byte settles the order. For example, "abd" >
// "abc*" holds because 'd' is above 'c'.
bool WildcardOrder(std::string_view text, std::string_view pattern, uint8_t op) {
  const bool greater = op == opGreater || op == opGreaterEqual;
  bool comparedEqual = false;
  for (size_t i = 0;; ++i) {
    const bool textEnded = i >= text.size();
    const bool patternEnded = i >= pattern.size() || pattern[i] == '*';
    if (textEnded && patternEnded) return op == opGreaterEqual || op == opLessEqual;
    // One side ran out first, and the longer one is the greater: "abcd" > "abc*" holds. For <= the
    // text must have ended after at least one equal byte, as "ab" does against "abc".
    if (textEnded || patternEnded) {
      if (greater) return patternEnded;
      if (op == opLess) return textEnded;
      return textEnded && comparedEqual;
    }
    if (pattern[i] == '?') continue;
    const auto a = static_cast<unsigned char>(text[i]);
    const auto b = static_cast<unsigned char>(pattern[i]);
    // The bytes differ here, so "not above" means "below", and one test serves both directions.
    // For unequal bytes, >= decides as > does, and <= as < does.
    if (a != b) return greater == (a > b);
    comparedEqual = true;
  }
}

// ---- Stack -----------------------------------------------------------------------------------

void TdsBooleanStack::SetSize(size_t size) {
  // Also empties the stack. Evaluate asks for one slot per node, which is enough because a node
  // pushes one value at most.
  values_.resize(size);
  top_ = 0;
}

void TdsBooleanStack::Push(bool value) {
  assert(top_ < values_.size());
  // The test repeats the assertion because assert vanishes when NDEBUG is defined, and a write
  // past the end must not happen then either.
  if (top_ < values_.size()) values_[top_++] = value ? 1 : 0;
}

// An empty stack yields false and stays empty, since the decrement is not reached.
bool TdsBooleanStack::Pop() { return top_ > 0 && values_[--top_] != 0; }

// ---- Compiler and evaluator ------------------------------------------------------------------

TdsDBFilter::TNode TdsDBFilter::Logical(uint8_t op) {
  TNode node;
  node.op = op;
  return node;
}

TdsDBFilter::TdsDBFilter(const TDataSet& dataSet) : dataSet_(dataSet) {}

void TdsDBFilter::SetText(std::string text) {
  text_ = std::move(text);
  // The nodes belong to the old text. An empty list is what makes Evaluate compile, so this must
  // go with each change of the text.
  nodes_.clear();
}

void TdsDBFilter::Compile() {
  nodes_.clear();
  if (text_.empty()) return;
  TdsFilterParser parser(text_);
  // The parser lives on this call's stack, so the pointer is cleared on both ways out, or it would
  // dangle.
  parser_ = &parser;
  // An error thrown inside a nested part skips the matching decrement, so the count starts again
  // with each compilation.
  depth_ = 0;
  try {
    Expression();
  } catch (...) {
    parser_ = nullptr;
    throw;
  }
  parser_ = nullptr;
}

// Bounds the recursion from Factor back into Expression, and with it the use of the call stack by
// a long run of "(" or NOT. Exactly kMaxFilterNesting levels are accepted.
void TdsDBFilter::Nest() {
  if (++depth_ > kMaxFilterNesting) {
    throw Exception("TdsDBFilter.Factor: Expression nested deeper than " +
                    std::to_string(kMaxFilterNesting) + " levels.");
  }
}

// Reads its own first token, so a caller leaves the parser on the token before it: the start, "("
// or NOT. On return the parser stands on the first token that is not part of the expression.
void TdsDBFilter::Expression() {
  parser_->NextToken();
  Term();
  while (parser_->Kind() == TdsTokenKind::Keyword) {
    if (!SameText(parser_->Text(), "OR")) {
      throw Exception("TdsDBFilter.Expression: Unexpected token '" + parser_->Text() + " '");
    }
    parser_->NextToken();
    Term();
    // The operator follows both operands. "a = 1 OR b = 2 AND c = 3" gives a = 1, b = 2, c = 3,
    // AND, OR, so AND binds tighter.
    nodes_.push_back(Logical(opOr));
  }
}

void TdsDBFilter::Term() {
  Factor();
  while (parser_->Kind() == TdsTokenKind::Keyword && SameText(parser_->Text(), "AND")) {
    parser_->NextToken();
    Factor();
    nodes_.push_back(Logical(opAnd));
  }
}

void TdsDBFilter::Factor() {
  TdsFilterParser& parser = *parser_;
  if (parser.Kind() == TdsTokenKind::Keyword) {
    if (!SameText(parser.Text(), "NOT")) {
      throw Exception("TdsDBFilter.Factor: NOT operator expected but '" + parser.Text() +
                      " ' found.");
    }
    // NOT takes the whole expression after it, not just the next comparison: "NOT a = 1 OR b = 2"
    // negates the OR of both. Parentheses limit it. No token is read afterwards, as Expression
    // already stands on the next one.
    Nest();
    Expression();
    nodes_.push_back(Logical(opNot));
    --depth_;
    return;
  }
  if (parser.Kind() == TdsTokenKind::OpenParen) {
    Nest();
    Expression();
    if (parser.Kind() != TdsTokenKind::CloseParen) {
      throw Exception("TdsDBFilter.Factor: ) expected but '" + parser.Text() + " ' found.");
    }
    // Steps past ")" so that Term and Expression find the AND or OR that may follow.
    parser.NextToken();
    --depth_;
    return;
  }
  if (parser.Kind() != TdsTokenKind::Identifier) {
    throw Exception("TdsDBFilter.Factor: Unexpected token '" + parser.Text() + " '");
  }
  const TField* field = dataSet_.FieldByName(parser.Text());
  if (field == nullptr) {
    throw Exception("TdsDBFilter.Factor: Field '" + parser.Text() + "' not found.");
  }
  TNode node;
  node.comparison = true;
  // The position is kept rather than the pointer, and Compare checks it against the field count on
  // each evaluation.
  node.field = field->Index();
  parser.NextToken();
  if (parser.Kind() != TdsTokenKind::CompareOp) {
    throw Exception("TdsDBFilter.Factor: Compare operator expected but '" + parser.Text() +
                    " ' found.");
  }
  node.op = parser.Operator();
  node.opText = parser.Text();
  parser.NextToken();
  // The text is kept beside the converted value because a string field compares with it even when
  // the literal was a number: 12 is then "12".
  node.text = parser.Text();
  switch (parser.Kind()) {
    case TdsTokenKind::String:
      node.literal = TLiteralKind::String;
      break;
    case TdsTokenKind::Number:
      node.literal = TLiteralKind::Number;
      // Number and date literals are converted now, so a malformed one stops the compilation. A
      // string literal waits for Compare, which converts it to suit the field.
      node.number = NumberOf(node.text);
      break;
    case TdsTokenKind::Date:
      node.literal = TLiteralKind::Date;
      node.number = DateOf(node.text);
      break;
    case TdsTokenKind::Boolean:
      node.literal = TLiteralKind::Boolean;
      node.flag = node.text == "TRUE";
      break;
    default:
      throw Exception("TdsDBFilter.Factor: String, number, date, time or bool expected but '" +
                      parser.Text() + " ' found.");
  }
  nodes_.push_back(std::move(node));
  parser.NextToken();
}

bool TdsDBFilter::Evaluate() {
  // Without a filter text, every record passes.
  if (text_.empty()) return true;
  if (nodes_.empty()) Compile();
  stack_.SetSize(nodes_.size());
  for (const TNode& node : nodes_) {
    if (node.comparison) {
      stack_.Push(Compare(node));
    } else if (node.op == opNot) {
      stack_.Push(!stack_.Pop());
    } else {
      // Both values are popped before they are combined. Popping inside && or || could skip the
      // second pop and leave a stale value on the stack. Both sides have also been evaluated by
      // now, so an error on the right is raised even when the left alone would decide.
      const bool right = stack_.Pop();
      const bool left = stack_.Pop();
      stack_.Push(node.op == opAnd ? left && right : left || right);
    }
  }
  return stack_.Pop();
}

bool TdsDBFilter::Compare(const TNode& node) const {
  if (node.field >= dataSet_.FieldCount()) throw Exception("Filter field no longer exists");
  const TField& field = dataSet_.Fields(node.field);
  const TFieldValue value = field.Value();
  // A field without a value fails every operator, <> included. NOT still inverts that: for such a
  // record "a <> 1" is false but "NOT a = 1" is true.
  if (std::holds_alternative<std::monostate>(value)) return false;
  if (OperatorText(node.op) == nullptr) throw Exception("Undefined operator.");
  switch (field.DataType()) {
    case TFieldType::String: {
      std::string text = std::get<std::string>(value);
      std::string literal = node.text;
      if ((options_ & TDataSet::foCaseInsensitive) != 0) {
        text = UpperCase(text);
        literal = UpperCase(literal);
      }
      // With this option "*" and "?" are ordinary bytes, and the whole text is compared.
      if ((options_ & TDataSet::foNoPartialCompare) != 0) {
        return Holds(ByteOrder(text, literal), node.op);
      }
      if (node.op == opEqual) return WildcardMatch(text, literal);
      if (node.op == opNotEqual) return !WildcardMatch(text, literal);
      return WildcardOrder(text, literal, node.op);
    }
    case TFieldType::Integer:
    case TFieldType::Unsigned:
    case TFieldType::Float: {
      // A date literal takes part through its numeric value, while a string literal is parsed
      // again for each record.
      double number = node.number;
      if (node.literal == TLiteralKind::String) number = NumberOf(node.text);
      if (node.literal == TLiteralKind::Boolean) RaiseVariant("Boolean", "Double");
      // The value holds one alternative, so at most one of these assignments runs. Whole numbers
      // compare as doubles, exact up to 2^53.
      double own = 0;
      if (const auto* v = std::get_if<int64_t>(&value)) own = static_cast<double>(*v);
      if (const auto* v = std::get_if<uint64_t>(&value)) own = static_cast<double>(*v);
      if (const auto* v = std::get_if<double>(&value)) own = *v;
      return Holds(Order(own, number), node.op);
    }
    case TFieldType::DateTime: {
      double date = node.number;
      if (node.literal == TLiteralKind::String) date = DateOf(node.text);
      if (node.literal == TLiteralKind::Boolean) RaiseVariant("Boolean", "Date");
      const double own = std::get<double>(value);
      // An empty date is before no date.
      if (own == 0 && (node.op == opLess || node.op == opLessEqual)) return false;
      return Holds(Order(own, date), node.op);
    }
    case TFieldType::Boolean: {
      bool flag = node.flag;
      // A number or date literal counts as true unless it is zero. A string must read "true" or
      // "false", with case and surrounding blanks ignored.
      if (node.literal == TLiteralKind::Number || node.literal == TLiteralKind::Date) {
        flag = node.number != 0;
      } else if (node.literal == TLiteralKind::String) {
        const std::string upper = UpperCase(Trim(node.text));
        if (upper != "TRUE" && upper != "FALSE") RaiseVariant("String", "Boolean");
        flag = upper == "TRUE";
      }
      return Holds(Order(std::get<bool>(value), flag), node.op);
    }
  }
  throw Exception("TdsDBFilter.Factor: Field '" + field.FieldName() + "' cannot be compared.");
}

// Lists the nodes as compiled: "a = 1 AND NOT b = 2" becomes "a = 1, b = 2, NOT, AND". It does not
// compile, so the result is empty until Compile or Evaluate has run, and literals appear without
// their quotes.
std::string TdsDBFilter::Postfix() const {
  std::string text;
  for (const TNode& node : nodes_) {
    if (!text.empty()) text += ", ";
    if (node.comparison) {
      text += dataSet_.Fields(node.field).FieldName() + " " + node.opText + " " + node.text;
    } else {
      text += node.op == opAnd ? "AND" : (node.op == opOr ? "OR" : "NOT");
    }
  }
  return text;
}
