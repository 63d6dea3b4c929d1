/*
 * Builds display texts from a deal's stored texts, reading each number by itself so that an
 * unreadable one drops only its own part of the result.
 */
#include "backoffice/deals/ConfirmationFunctions.h"

#include "broker/BrokerRecordsConfirmations.h"
#include "broker/BrokerRecordsTrading.h"
#include "framework/text/FormatFloat.h"
#include "framework/text/NumberText.h"
#include "framework/text/TextConvert.h"

namespace {

// Amounts as the confirmation shows them: thousands grouped, two decimals.
constexpr std::string_view kAmountPicture = "#,###.00";

// A null currency leaves the amount without a suffix.
std::string WithCurrency(std::string text, const TCurrencies* currency) {
  if (currency != nullptr) text += " " + currency->Abbreviation;
  return text;
}

}  // namespace

void FormatConfirmAmount(TMatchedDealRecord& deal, const TCurrencies* currency) {
  const std::optional<double> millions = TryStrToFloat(Trim(deal.Amount));
  // Returning here keeps the earlier ConfirmAmount.
  if (!millions) return;
  deal.ConfirmAmount = WithCurrency(FormatFloat(kAmountPicture, *millions * 1000000), currency);
}

std::string FormatBrokerage(std::string_view bp, std::string_view amount,
                            const TCurrencies* currency) {
  std::string text;
  if (const std::optional<double> points = TryStrToFloat(Trim(bp))) {
    text = FormatFloat(".########", *points) + " bp = ";
  }
  // Independent of the basis points: if neither text is a number, the result is empty.
  if (const std::optional<double> value = TryStrToFloat(Trim(amount))) {
    text += WithCurrency(FormatFloat(kAmountPicture, *value), currency);
  }
  return text;
}
