/*
 * Works out a deal's dates and amount texts from its definition, trade time and size. Dates are
 * cut to whole days and, unless the definition brings its own maturity, settled by
 * RollDateOnOrAfter.
 */
#include "tools/listserver/market/DealTerms.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "framework/text/FormatFloat.h"

namespace {

constexpr int kRollDay = 20;

TDateTime Day(TDateTime time) { return std::floor(time); }

TDateTime RollDate(int year, int month) { return EncodeDateTime({year, month, kRollDay}); }

// Months from year/month on, as a year and month.
void AddMonths(int& year, int& month, int months) {
  // Months counted from 0 let the year carry by division: November 2024 plus 3 is 24298 + 3 =
  // 24301, which gives year 2025, remainder 1, so February.
  const int index = year * 12 + (month - 1) + months;
  year = index / 12;
  month = index % 12 + 1;
}

std::string WithCurrency(std::string text, const TCurrencies* currency) {
  if (currency != nullptr && !currency->Abbreviation.empty()) text += " " + currency->Abbreviation;
  return text;
}

}  // namespace

TDateTime RollDateOnOrAfter(TDateTime date) {
  const TDateTimeParts parts = DecodeDateTime(Day(date));
  int year = parts.Year;
  // The quarter's last month: 3, 6, 9 or 12.
  int month = (parts.Month + 2) / 3 * 3;
  // Only a date in the roll month itself can lie past its roll day: 21 March goes on to 20 June,
  // 20 March stays.
  if (month == parts.Month && parts.Day > kRollDay) AddMonths(year, month, 3);
  return RollDate(year, month);
}

TDateTime DealEndDate(const TSecurityDefinition& definition, TDateTime tradeTime) {
  if (definition.MaturityDate > 0) return Day(definition.MaturityDate);
  int months = 60;
  const std::string& term = definition.Term;
  size_t digits = 0;
  int number = 0;
  // Three digits at most keep number small. A fourth falls into unit, which then matches nothing
  // and leaves the 60 months.
  while (digits < term.size() && digits < 3 &&
         std::isdigit(static_cast<unsigned char>(term[digits])) != 0) {
    number = number * 10 + (term[digits] - '0');
    ++digits;
  }
  if (digits > 0 && number > 0) {
    const std::string unit = term.substr(digits);
    if (unit.empty() || unit == "Y" || unit == "y") months = number * 12;
    if (unit == "M" || unit == "m") months = number;
  }
  TDateTimeParts parts = DecodeDateTime(Day(tradeTime));
  AddMonths(parts.Year, parts.Month, months);
  // Only whether the day lies past the 20th matters, and every month has a 28th.
  return RollDateOnOrAfter(EncodeDateTime({parts.Year, parts.Month, std::min(parts.Day, 28)}));
}

TDateTime DealFirstPaymentDate(TDateTime tradeTime) {
  // A trade on 1 March counts from 31 March, so 20 March is passed over for 20 June.
  TDateTime date = RollDateOnOrAfter(Day(tradeTime) + kMinFirstPeriodDays);
  // Days since 1899-12-30, a Saturday: 0 is Saturday, 1 Sunday.
  const int weekday = static_cast<int>(std::fmod(date, 7.0));
  if (weekday == 0) date += 2;
  if (weekday == 1) date += 1;
  return date;
}

std::string ConfirmAmountText(double millions, const TCurrencies* currency) {
  return WithCurrency(FormatFloat("#,###.00", millions * 1'000'000), currency);
}

// 0.5 bp of 10 million is 0.00005 * 10,000,000 = 500.
double BrokerageAmount(double bp, double millions) { return bp / 10'000 * millions * 1'000'000; }

std::string BrokerageText(double bp, double millions, const TCurrencies* currency) {
  return FormatFloat(".########", bp) +
         " bp = " + WithCurrency(FormatFloat("#,###.00", BrokerageAmount(bp, millions)), currency);
}
