#pragma once

// What the back office needs to confirm a deal: the credit-default-swap terms of a deal, broker
// overrides of single confirmation lines, the layout of the confirmation document and the deal
// blotter's default columns, the look-up descriptions of the audit history, deal types,
// currencies, and the set-up data per confirmation type (class ids 14028 to 14031, 14033 to
// 14037). Each lives in a wrapped replicated list keyed by its first member; the check-out
// request (14032) is among the requests. Records belong to the thread that holds their list (the
// GUI thread).

#include "framework/records/Record.h"

// Member tables are laid out by hand.
// clang-format off

// The swap terms of one deal, keyed by the deal's DealRecordId.
#define TCDSConfirmation_MEMBERS(M)                                                                \
  M(ULONG, DealRecordId) M(BIT, Restructuring) M(BIT, BuyInCap) M(TDateTime, FirstPaymentDate)     \
  VANTRIC_SYSTEM_MEMBERS(M)
class TCDSConfirmation : public TRecord {
  VANTRIC_RECORD(TCDSConfirmation, 14028, TCDSConfirmation_MEMBERS)
};

// A broker's replacement text for the line whose value path is FieldName in one deal's
// confirmation.
#define TConfirmationOverRide_MEMBERS(M)                                                           \
  M(ULONG, ConfirmationOverRideID) M(ULONG, DealRecordId) M(BIT, BuySide) M(BIT, SellSide)         \
  M(String, FieldName) M(String, Value) VANTRIC_SYSTEM_MEMBERS(M)
class TConfirmationOverRide : public TRecord {
  VANTRIC_RECORD(TConfirmationOverRide, 14029, TConfirmationOverRide_MEMBERS)
};

// The head of a confirmation document layout.
#define TConfirmationLayoutHeader_MEMBERS(M)                                                       \
  M(ULONG, ConfirmationLayoutHeaderID) M(ULONG, DealTypeID) M(String, Address1)                    \
  M(String, Address2) M(String, Address3) M(String, Address4) M(String, Address5)                  \
  M(String, Address6) M(String, Title) VANTRIC_SYSTEM_MEMBERS(M)
class TConfirmationLayoutHeader : public TRecord {
  VANTRIC_RECORD(TConfirmationLayoutHeader, 14030, TConfirmationLayoutHeader_MEMBERS)
};

// One line of a confirmation document, or with ConfirmationLayoutHeaderID 0 one default column
// of the deal blotter (Lines is then the width in pixels). ShowValue is an expression path of the
// confirmation language.
#define TConfirmationLayoutDetail_MEMBERS(M)                                                       \
  M(ULONG, ConfirmationLayoutDetailID) M(ULONG, ConfirmationLayoutHeaderID) M(ULONG, ItemOrder)    \
  M(String, DataLabel) M(String, ShowCondition) M(String, ShowValue) M(String, ShowFmt)            \
  M(ULONG, Lines) M(BIT, Editable) M(BIT, CanOverride) M(String, Align) VANTRIC_SYSTEM_MEMBERS(M)
class TConfirmationLayoutDetail : public TRecord {
  VANTRIC_RECORD(TConfirmationLayoutDetail, 14031, TConfirmationLayoutDetail_MEMBERS)
};

// How the audit history names and formats a changed member: Key is the member name ("[bs]"
// standing for Buyer or Seller); ForeignList and ForeignVal show a key as a member of the element
// it names.
#define TForeignKeyInformation_MEMBERS(M)                                                          \
  M(ULONG, ID) M(String, Key) M(String, Description) M(String, ForeignList) M(String, ForeignID)   \
  M(String, ForeignVal) M(String, Format) VANTRIC_SYSTEM_MEMBERS(M)
class TForeignKeyInformation : public TRecord {
  VANTRIC_RECORD(TForeignKeyInformation, 14033, TForeignKeyInformation_MEMBERS)
};

// A deal type.
#define TDealTypes_MEMBERS(M)                                                                      \
  M(ULONG, DealTypeID) M(String, Description) VANTRIC_SYSTEM_MEMBERS(M)
class TDealTypes : public TRecord {
  VANTRIC_RECORD(TDealTypes, 14034, TDealTypes_MEMBERS)
};

// A currency, shown by its Abbreviation.
#define TCurrencies_MEMBERS(M)                                                                     \
  M(ULONG, CcyID) M(String, Abbreviation) VANTRIC_SYSTEM_MEMBERS(M)
class TCurrencies : public TRecord {
  VANTRIC_RECORD(TCurrencies, 14035, TCurrencies_MEMBERS)
};

// A kind of confirmation set-up with up to ten named data fields; an empty label hides its field.
#define TConfirmationType_MEMBERS(M)                                                               \
  M(ULONG, ID) M(String, Name) M(String, Label1) M(String, Label2) M(String, Label3)                \
  M(String, Label4) M(String, Label5) M(String, Label6) M(String, Label7) M(String, Label8)        \
  M(String, Label9) M(String, Label10) VANTRIC_SYSTEM_MEMBERS(M)
class TConfirmationType : public TRecord {
  VANTRIC_RECORD(TConfirmationType, 14036, TConfirmationType_MEMBERS)
};

// Set-up data of one confirmation type for a deal type, currency, account and trader; 0 in a
// selector means any.
#define TConfirmation_MEMBERS(M)                                                                   \
  M(ULONG, ID) M(ULONG, ConfirmTypeID) M(ULONG, DealTypeID) M(ULONG, CcyID) M(ULONG, AccountID)    \
  M(ULONG, TraderID) M(BIT, UseMoreGeneralToo) M(String, Data1) M(String, Data2) M(String, Data3)  \
  M(String, Data4) M(String, Data5) M(String, Data6) M(String, Data7) M(String, Data8)             \
  M(String, Data9) M(String, Data10) VANTRIC_SYSTEM_MEMBERS(M)
class TConfirmation : public TRecord {
  VANTRIC_RECORD(TConfirmation, 14037, TConfirmation_MEMBERS)
};

// clang-format on
