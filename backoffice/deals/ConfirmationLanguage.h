#pragma once

// The confirmation language: the expressions that the layout records carry and that the deal
// blotter evaluates for one matched deal and one side ("Buyer" or "Seller", the caption of the
// blotter's confirmation tab). An expression, trimmed, is tried in this order:
//
//   a + b        split at the first "+" anywhere (inside quotes and conditions too); every part
//                is evaluated with an empty display format and the results are joined
//   =IF(c;t,e)   "=IF(" in any case; t and e are both evaluated, the result is t when the
//                condition c holds, else e (see ParseIfExpression: a nested "=IF(" works only in
//                the else part)
//   "text"       the text with every double quote removed
//   path         the first "[side]" (any case) becomes the side, then TObjectInspector resolves
//                it; the display format applies: with "#" or "0" FormatFloat, else with "M" or
//                "H" (any case) FormatDateTime, else the value's text. A path or format that fails
//                gives the value's text as far as it was obtained.
//
// Conditions: "AND(a,b)" and "OR(a,b)" (any case; split at the first ",", both halves always
// evaluated), else "x=y": both sides evaluated as expressions and compared with regard to case.
//
// Nothing here raises on a bad text except EConfirmationDepth (ConfirmationPaths.h), for a text
// nested past kMaxConfirmationDepth; callers that paint show "??" for it. Every cut of a text is
// checked: a construct too short to hold its parts reads as holding empty ones.
//
// GUI thread only (the inspector reads the client's lists).

#include <cstdint>
#include <string>
#include <string_view>

class TObjectInspector;

// The three parts of "=IF(condition;then,else)": the condition before the first ";", the then
// part up to the first "," after it, the else part after that ",". Without ";" all three are
// empty; without "," after the ";" the then and else parts are empty.
struct TIfParts {
  std::string Condition;
  std::string Then;
  std::string Else;
};
TIfParts ParseIfExpression(std::string_view text);

// The text of expression for the deal dealId on side, formatted by format.
std::string EvaluateExpression(TObjectInspector& inspector, std::string_view expression,
                               uint32_t dealId, std::string_view side, std::string_view format);

// A condition of "=IF(": "AND(", "OR(" or "x=y"; anything else is false.
bool EvaluateCondition(TObjectInspector& inspector, std::string_view text, uint32_t dealId,
                       std::string_view side);

// The show condition of a document line: only "x=y" (split at the first "="), both sides
// evaluated as expressions, equal with regard to case; without "=" false.
bool EvaluateShowCondition(TObjectInspector& inspector, std::string_view text, uint32_t dealId,
                           std::string_view side);

// The key a broker's override of a document line carries, and by which the document finds it:
// the line's ShowValue with every "[side]" (exactly so written) replaced by the side.
std::string OverrideFieldName(std::string_view showValue, std::string_view side);
