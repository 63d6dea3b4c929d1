#pragma once

// The terms the market gives a deal it makes, so that its confirmation prints complete: the
// scheduled termination and first payment dates of a credit default swap (quarterly roll dates
// on the 20th of March, June, September and December), and the texts of the calculation amount
// and the brokerage as the confirmation shows them. Pure functions; any thread.

#include <string>

#include "broker/BrokerRecordsConfirmations.h"
#include "broker/BrokerRecordsMarket.h"
#include "framework/text/DateTime.h"

// The brokerage the market charges each side of a deal it makes, in basis points of the notional.
inline constexpr double kDealBrokerageBP = 0.5;
// A first period shorter than this many days runs on to the next roll date (a long first stub).
inline constexpr int kMinFirstPeriodDays = 30;

// The first roll date (20 March, June, September or December) on or after the day of date.
TDateTime RollDateOnOrAfter(TDateTime date);
// The deal's scheduled termination date: the definition's MaturityDate when it has one, else the
// roll date on or after the trade date plus the definition's Term ("5", "5Y" years; "6M"
// months; anything else 5 years).
TDateTime DealEndDate(const TSecurityDefinition& definition, TDateTime tradeTime);
// The first roll date at least kMinFirstPeriodDays after the trade date, moved to the Monday when
// it falls on a weekend.
TDateTime DealFirstPaymentDate(TDateTime tradeTime);
// Amount in millions as the confirmation's calculation amount: "10,000,000.00 USD" (without a
// currency, the number alone).
std::string ConfirmAmountText(double millions, const TCurrencies* currency);
// The brokerage at bp basis points of amount in millions: ".5 bp = 500.00 USD".
std::string BrokerageText(double bp, double millions, const TCurrencies* currency);
// The brokerage's amount in the deal's currency.
double BrokerageAmount(double bp, double millions);
