// Layout texts come from the server as they were typed: any bytes as an expression, its display
// format and the side must give a text (the same text when asked again) or, for a text nested
// past the bound, the one depth error; never a crash, a read outside a text or an exhausted
// stack. The same bytes go through the show condition, the "=IF(" split, the override key and,
// as a member name with its two values, the audit history's change texts.
//
// Input: the first line is the display format, the second the side, the rest the expression.
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "backoffice/deals/ConfirmationLanguage.h"
#include "backoffice/deals/ConfirmationPaths.h"
#include "backoffice/deals/DealAudit.h"
#include "broker/Registration.h"
#include "framework/protocol/Registration.h"
#include "tests/backoffice/ConfirmationFixture.h"

namespace {

TTestBrokerClient* client = nullptr;
TObjectInspector* inspector = nullptr;

void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "confirmation_expression: %s\n", what);
  std::abort();
}

// The text, or nothing when the depth error came instead.
std::optional<std::string> Evaluate(std::string_view expression, std::string_view side,
                                    std::string_view format) {
  try {
    return EvaluateExpression(*inspector, expression, kFixtureDealId, side, format);
  } catch (const EConfirmationDepth&) {
    return std::nullopt;
  }
}

std::string_view Line(std::string_view& rest) {
  const size_t end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::unique_ptr<QCoreApplication> app = std::make_unique<QCoreApplication>(*argc, *argv);
  RegisterFrameworkClasses();
  RegisterBrokerClasses();
  static TTestBrokerClient fuzzClient;
  client = &fuzzClient;
  PutFixture(fuzzClient);
  auto& keys = *client->GetForeignKeyInformationDList();
  fuzzClient.Put(keys,
                 *ForeignKey(1, "[bs]AccountId", "[bs] account", "TradingAccount", "ShortName"));
  fuzzClient.Put(keys, *ForeignKey(2, "DealTime", "Time", "MatchedDealRecord", "DealTime",
                                   "dd-mmm-yyyy hh:nn"));
  static TObjectInspector fuzzInspector(*client);
  inspector = &fuzzInspector;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string format(Line(rest));
  const std::string side(Line(rest));
  const std::string expression(rest);

  const std::optional<std::string> first = Evaluate(expression, side, format);
  Require(first == Evaluate(expression, side, format), "a second evaluation differs");

  try {
    const bool shown = EvaluateShowCondition(*inspector, expression, kFixtureDealId, side);
    Require(shown == EvaluateShowCondition(*inspector, expression, kFixtureDealId, side),
            "a second show condition differs");
    EvaluateCondition(*inspector, expression, kFixtureDealId, side);
  } catch (const EConfirmationDepth&) {
  }

  const TIfParts parts = ParseIfExpression(expression);
  Require(parts.Condition.size() + parts.Then.size() + parts.Else.size() <= expression.size(),
          "the parts of \"=IF(\" hold more than its text");
  const std::string key = OverrideFieldName(expression, side);
  if (expression.find("[side]") == std::string::npos) {
    Require(key == expression, "an override key without \"[side]\" changed");
  }

  std::string label = expression.substr(0, 64);
  std::string oldText = format;
  std::string newText = side;
  FormatHistoryChange(*inspector, label, oldText, newText);
  return 0;
}
