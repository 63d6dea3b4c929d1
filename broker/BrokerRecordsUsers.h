#pragma once

// Who may trade and how the market is configured: users with their rights and screen
// preferences, trading accounts, institutions and the named system parameters the server
// distributes (class ids 14000, 14001, 14013, 14014). Each lives in a wrapped replicated list of
// its own; the server gives new records their key. Records belong to the thread that holds their
// list (the GUI thread).

#include "framework/records/Record.h"

// Member tables are laid out by hand.
// clang-format off

// One user of the broker system; DLSUserId is the key of the user's TDLSUserInfo. The eleven
// flags travel in two bit bytes. AutoCancelTradeMinutes holds seconds despite its name;
// PasswordExpiration is the moment from which the password counts as expired.
#define TUserInfo_MEMBERS(M)                                                                       \
  M(ULONG, DLSUserId) M(String, UserName) M(ULONG, DefaultAccountId) M(BIT, CanExecuteTrades)      \
  M(BIT, CanPerformAdminFunctions) M(BIT, IsBroker) M(ULONG, ClockDurationMinutes)                 \
  M(BIT, WarnExpiration) M(ULONG, WarnExpirationMinutes) M(BIT, ConfirmBuySell)                    \
  M(BIT, ConfirmBidOffer) M(BIT, WarnDifference) M(ULONG, WarnDifferencePcnt)                      \
  M(BIT, AutoCancelOnTrade) M(ULONG, AutoCancelTradeCount) M(ULONG, AutoCancelTradeMinutes)        \
  M(BIT, AlwaysOnTop) M(BIT, ConfirmOffAll) M(BIT, IsDeleted) M(TDateTime, PasswordExpiration)     \
  VANTRIC_SYSTEM_MEMBERS(M)
class TUserInfo : public TRecord {
  VANTRIC_RECORD(TUserInfo, 14000, TUserInfo_MEMBERS)
};

// An account on whose behalf orders are entered and deals booked.
#define TTradingAccount_MEMBERS(M)                                                                 \
  M(ULONG, AccountId) M(String, ShortName) M(String, Description) M(String, ScreenSystemId)        \
  M(String, Address) M(BIT, IsDeleted) VANTRIC_SYSTEM_MEMBERS(M)
class TTradingAccount : public TRecord {
  VANTRIC_RECORD(TTradingAccount, 14001, TTradingAccount_MEMBERS)
};

// An institution; carried and stored, read by name nowhere in the client.
#define TInstitutionRecord_MEMBERS(M)                                                              \
  M(ULONG, InstitutionId) M(String, Description) M(BIT, IsDeleted) M(BIT, HasFedFundsAccounts)     \
  M(BIT, HasTermDepositAccounts) M(String, ShortName) M(String, spare1) M(String, spare2)          \
  M(ULONG, spare3) VANTRIC_SYSTEM_MEMBERS(M)
class TInstitutionRecord : public TRecord {
  VANTRIC_RECORD(TInstitutionRecord, 14013, TInstitutionRecord_MEMBERS)
};

// One named setting. Value is text: "TRUE"/"FALSE" when IsBoolean, a decimal number when
// IsNumber, free text otherwise.
#define TSystemParameter_MEMBERS(M)                                                                \
  M(ULONG, ParameterId) M(BIT, IsBoolean) M(BIT, IsNumber) M(String, Name) M(String, Value)        \
  M(String, Description) VANTRIC_SYSTEM_MEMBERS(M)
class TSystemParameter : public TRecord {
  VANTRIC_RECORD(TSystemParameter, 14014, TSystemParameter_MEMBERS)
};

// clang-format on
