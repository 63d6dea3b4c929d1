#pragma once

// Texts of a deal's confirmation that the trade editor keeps in the deal: the confirmed notional
// and a side's brokerage. Amounts are formatted with FormatFloat ("." and "," whatever the
// user's locale). Pure functions over the records given; callable from any thread that owns
// them.

#include <string>
#include <string_view>

class TCurrencies;
class TMatchedDealRecord;

// When the deal's trimmed Amount (held in millions) reads as a number, ConfirmAmount becomes
// the notional as "#,###.00" ("1.25" gives "1,250,000.00"), followed by " " and the currency's
// Abbreviation when a currency is given; otherwise ConfirmAmount stays as it was.
void FormatConfirmAmount(TMatchedDealRecord& deal, const TCurrencies* currency);

// "2.5 bp = 1,250.00 EUR": the basis points (".########") and " bp = " when bp reads as a number,
// then the amount as "#,###.00" and " " + the currency's Abbreviation when amount reads as one.
// An empty bp gives "1,250.00 EUR"; an amount that is no number leaves "2.5 bp = ".
std::string FormatBrokerage(std::string_view bp, std::string_view amount,
                            const TCurrencies* currency);
