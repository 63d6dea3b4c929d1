#pragma once

// The deal the confirmation tests read, with the records its paths reach: deal 7 (deal type 3,
// the seller the maker, rate "2", amount "5" millions, dealt at 45123.5, 16 July 2023 noon),
// bought by account 1 "ALP" through user 11 "TRADER11" (whose default account is 1) and sold by
// account 2 "BET", the buyer's brokerage 2.5 bp = 1250 in currency 4 "EUR".

#include <memory>

#include "broker/BrokerAppClient.h"
#include "tests/broker/BrokerTestClient.h"

inline constexpr uint32_t kFixtureDealId = 7;

inline std::unique_ptr<TMatchedDealRecord> FixtureDeal() {
  auto deal = std::make_unique<TMatchedDealRecord>();
  deal->DealRecordId = kFixtureDealId;
  deal->DealTypeID = 3;
  deal->IsSellerMaker = true;
  deal->Rate = "2";
  deal->Amount = "5";
  deal->AmountCcyID = 4;
  deal->DealTime = 45123.5;
  deal->BuyerAccountId = 1;
  deal->SellerAccountId = 2;
  deal->BuyerUserId = 11;
  deal->BuyerBrokerageBP = "2.5";
  deal->BuyerBrokerageAmt = "1250";
  deal->BuyerBrokerageCcyID = 4;
  return deal;
}

inline std::unique_ptr<TTradingAccount> FixtureAccount(uint32_t id, const char* shortName,
                                                       const char* description) {
  auto account = std::make_unique<TTradingAccount>();
  account->AccountId = id;
  account->ShortName = shortName;
  account->Description = description;
  return account;
}

inline std::unique_ptr<TUserInfo> FixtureUser(uint32_t id, const char* name, uint32_t account) {
  auto user = std::make_unique<TUserInfo>();
  user->DLSUserId = id;
  user->UserName = name;
  user->DefaultAccountId = account;
  return user;
}

inline std::unique_ptr<TCurrencies> FixtureCurrency() {
  auto currency = std::make_unique<TCurrencies>();
  currency->CcyID = 4;
  currency->Abbreviation = "EUR";
  return currency;
}

// How the audit history names a member and shows its values.
inline std::unique_ptr<TForeignKeyInformation> ForeignKey(uint32_t id, const char* key,
                                                          const char* description,
                                                          const char* list = "",
                                                          const char* value = "",
                                                          const char* format = "") {
  auto info = std::make_unique<TForeignKeyInformation>();
  info->ID = id;
  info->Key = key;
  info->Description = description;
  info->ForeignList = list;
  info->ForeignVal = value;
  info->Format = format;
  return info;
}

// Fills the client's lists with the fixture.
inline void PutFixture(TTestBrokerClient& client) {
  client.Put(*client.GetMatchedDealRecordDList(), *FixtureDeal());
  client.Put(*client.GetTradingAccountDList(), *FixtureAccount(1, "ALP", "Alpha Capital"));
  client.Put(*client.GetTradingAccountDList(), *FixtureAccount(2, "BET", "Beta Partners"));
  client.Put(*client.GetUserInfoDList(), *FixtureUser(11, "TRADER11", 1));
  client.Put(*client.GetCurrenciesDList(), *FixtureCurrency());
}
