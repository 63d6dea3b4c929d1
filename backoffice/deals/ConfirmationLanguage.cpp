/*
 * Evaluates the small expression language of confirmation texts: paths, quoted text, "+" joins,
 * =IF( and AND/OR conditions. The public functions make a TEvaluator for one deal and side and
 * start it at depth 0. Expression and Condition call each other for nested parts, and what is
 * neither a join, an =IF( nor quoted goes to the TObjectInspector as a path. The depth is handed
 * to the inspector too, so the limit also covers what it evaluates in turn.
 */
#include "backoffice/deals/ConfirmationLanguage.h"

#include "backoffice/deals/ConfirmationPaths.h"
#include "framework/text/DateTime.h"
#include "framework/text/ShownValue.h"
#include "framework/text/TextConvert.h"

namespace {

constexpr std::string_view kSide = "[side]";

void CheckDepth(int depth) {
  if (depth > kMaxConfirmationDepth) {
    throw EConfirmationDepth("Expression nested deeper than " +
                             std::to_string(kMaxConfirmationDepth) + " levels");
  }
}

bool StartsNoCase(std::string_view text, std::string_view start) {
  return text.size() >= start.size() && SameText(text.substr(0, start.size()), start);
}

// Evaluates the texts of one deal and side; depth counts the constructs around the text.
class TEvaluator {
 public:
  TEvaluator(TObjectInspector& inspector, uint32_t dealId, std::string_view side)
      : inspector_(inspector), dealId_(dealId), side_(side) {}

  // The tests run in this order: "+", =IF(, quote, path. The format reaches only a path that
  // stands alone; joined parts and IF branches get an empty one.
  std::string Expression(std::string_view text, std::string_view format, int depth) {
    CheckDepth(depth);
    const std::string trimmed = Trim(text);
    if (trimmed.find('+') != std::string::npos) return Concatenation(trimmed, depth);
    if (StartsNoCase(trimmed, "=IF(")) {
      const TIfParts parts = ParseIfExpression(trimmed);
      // Both branches are evaluated whatever the condition gives, so too deep a nesting in the
      // unused branch still throws.
      const std::string thenValue = Expression(parts.Then, "", depth + 1);
      const std::string elseValue = Expression(parts.Else, "", depth + 1);
      return Condition(parts.Condition, depth + 1) ? thenValue : elseValue;
    }
    if (!trimmed.empty() && trimmed[0] == '"') return WithoutQuotes(trimmed);
    return Path(trimmed, format, depth);
  }

  bool Condition(std::string_view text, int depth) {
    CheckDepth(depth);
    const std::string trimmed = Trim(text);
    const bool isAnd = StartsNoCase(trimmed, "AND(");
    const bool isOr = !isAnd && StartsNoCase(trimmed, "OR(");
    if (!isAnd && !isOr) return Equality(trimmed, depth);
    // Between the opening parenthesis and the last character; "AND(" alone holds nothing.
    const size_t start = isAnd ? 4 : 3;
    const std::string_view inner =
        trimmed.size() > start ? std::string_view(trimmed).substr(start, trimmed.size() - start - 1)
                               : std::string_view();
    // Splits at the first comma, so a nested condition belongs in second place:
    // AND(a=1,OR(b=2,c=3)) gives "a=1" and "OR(b=2,c=3)". Without a comma the result is false.
    const size_t comma = inner.find(',');
    if (comma == std::string_view::npos) return false;
    const bool first = Condition(inner.substr(0, comma), depth + 1);
    const bool second = Condition(inner.substr(comma + 1), depth + 1);
    return isAnd ? first && second : first || second;
  }

  // Compares the evaluated texts exactly, so letter case counts. EvaluateShowCondition comes
  // straight here, without the AND/OR test.
  bool Equality(std::string_view text, int depth) {
    const size_t equals = text.find('=');
    if (equals == std::string_view::npos) return false;
    // The comparison adds no level: its sides stand where the condition stands.
    return Expression(text.substr(0, equals), "", depth) ==
           Expression(text.substr(equals + 1), "", depth);
  }

 private:
  // Every part between the "+" signs, each with an empty format: the same as splitting at the
  // first "+" again and again, without a level per sign.
  std::string Concatenation(std::string_view text, int depth) {
    std::string joined;
    size_t start = 0;
    for (;;) {
      const size_t plus = text.find('+', start);
      // For the last part plus is npos, and substr cuts the oversized count at the end of the
      // text.
      joined += Expression(text.substr(start, plus - start), "", depth);
      if (plus == std::string_view::npos) return joined;
      start = plus + 1;
    }
  }

  static std::string WithoutQuotes(std::string_view text) {
    std::string out;
    for (char c : text) {
      if (c != '"') out += c;
    }
    return out;
  }

  std::string Path(std::string_view text, std::string_view format, int depth) {
    std::string path(text);
    // Searched in an upper-cased copy, so "[Side]" is found as well.
    if (const size_t side = UpperCase(path).find("[SIDE]"); side != std::string::npos) {
      path.replace(side, kSide.size(), side_);
    }
    path = Trim(path);
    TConfirmValue value;
    try {
      inspector_.EvaluatePath(path, dealId_, value, depth);
      // A number or date the format cannot show reads "??", and a zero date (none) blank,
      // never a raw day number, "nan" or a day in 1899; so does a text naming no finite number.
      if (format.empty()) return ShownNumberText(value.AsText());
      // Tested before the date letters: a format with "#" or "0" is treated as a number even if it
      // also holds an M or H.
      if (format.find_first_of("#0") != std::string_view::npos) {
        return ShownFloat(format, value.AsNumber());
      }
      if (UpperCase(format).find_first_of("MH") != std::string::npos) {
        return ShownDate(format, value.AsNumber());
      }
      return ShownNumberText(value.AsText());
    } catch (const EConfirmationDepth&) {
      // Rethrown so that excessive nesting ends the whole evaluation, while other errors give
      // whatever value was set before them.
      throw;
    } catch (const Exception&) {
      return ShownNumberText(value.AsText());
    }
  }

  TObjectInspector& inspector_;
  const uint32_t dealId_;
  const std::string_view side_;
};

}  // namespace

// "=IF(a=b;x,y)" has 12 characters, so the body is the 7 from index 4, "a=b;x,y", giving "a=b",
// "x" and "y". Later commas stay in Else. Without a semicolon all parts are empty; without a comma
// only Condition is set.
TIfParts ParseIfExpression(std::string_view text) {
  const std::string trimmed = Trim(text);
  // Without "=IF(" in front and the closing parenthesis at the end.
  const std::string_view body = trimmed.size() > 4
                                    ? std::string_view(trimmed).substr(4, trimmed.size() - 5)
                                    : std::string_view();
  TIfParts parts;
  const size_t semicolon = body.find(';');
  if (semicolon == std::string_view::npos) return parts;
  parts.Condition = body.substr(0, semicolon);
  const std::string_view rest = body.substr(semicolon + 1);
  const size_t comma = rest.find(',');
  if (comma == std::string_view::npos) return parts;
  parts.Then = rest.substr(0, comma);
  parts.Else = rest.substr(comma + 1);
  return parts;
}

std::string EvaluateExpression(TObjectInspector& inspector, std::string_view expression,
                               uint32_t dealId, std::string_view side, std::string_view format) {
  return TEvaluator(inspector, dealId, side).Expression(expression, format, 0);
}

bool EvaluateCondition(TObjectInspector& inspector, std::string_view text, uint32_t dealId,
                       std::string_view side) {
  return TEvaluator(inspector, dealId, side).Condition(text, 0);
}

bool EvaluateShowCondition(TObjectInspector& inspector, std::string_view text, uint32_t dealId,
                           std::string_view side) {
  return TEvaluator(inspector, dealId, side).Equality(text, 0);
}

// Replaces each "[side]", in lower case only: "Fee[side]" with side "Buy" gives "FeeBuy". Inserted
// text is not searched again.
std::string OverrideFieldName(std::string_view showValue, std::string_view side) {
  std::string key;
  size_t start = 0;
  for (;;) {
    const size_t found = showValue.find(kSide, start);
    key += showValue.substr(start, found - start);
    if (found == std::string_view::npos) return key;
    key += side;
    start = found + kSide.size();
  }
}
