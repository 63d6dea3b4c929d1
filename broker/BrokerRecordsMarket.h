#pragma once

// What the market trades and how it stands: instruments and their groups, the server's market
// view of each instrument, a group's quoting and display extensions, indicative prices, points of
// the money-market yield curves and the holiday calendar (class ids 14006 to 14008, 14023, 14025
// to 14027). Each lives in a wrapped replicated list keyed by its first member. Numbers the users
// type (prices, amounts, rates, coupons) are kept as decimal texts exactly as sent; dates are
// TDateTime days. Records belong to the thread that holds their list (the GUI thread).

#include "framework/records/Record.h"

// Member tables are laid out by hand.
// clang-format off

// One tradable instrument. PipsIncrement is the rate increment in thousandths (0: unchecked);
// YearCalc 0 to 5 selects the day count A/A, A/360, A/365, 30/A, 30/360, 30/365; Curve is "USD",
// "EUR" or "GBP". At most one of CalcYield and CalcPrice is set.
#define TSecurityDefinition_MEMBERS(M)                                                             \
  M(ULONG, SecurityId) M(ULONG, InstrumentGroupId) M(String, Description) M(String, Ticker)        \
  M(String, BondClass) M(String, Term) M(String, BoardLabel) M(String, ISIN)                       \
  M(String, RefObligation) M(String, RefEntity) M(LONG, PipsIncrement) M(String, DefaultAmount)    \
  M(BIT, Fractions) M(BIT, Inactive) M(BIT, IsDeleted) M(String, GreenScreenSortString)            \
  M(TDateTime, IssueDate) M(TDateTime, FirstCouponDate) M(TDateTime, MaturityDate)                 \
  M(String, Coupon) M(String, Redemption) M(BIT, Callable) M(TDateTime, CallableDate)              \
  M(TDateTime, SettlementDate) M(String, Frequency) M(String, Spread) M(ULONG, YearCalc)           \
  M(String, Curve) M(ULONG, YieldCalcMethod) M(BIT, CalcYield) M(BIT, CalcPrice)                   \
  VANTRIC_SYSTEM_MEMBERS(M)
class TSecurityDefinition : public TRecord {
  VANTRIC_RECORD(TSecurityDefinition, 14006, TSecurityDefinition_MEMBERS)
};

// A named group of instruments; the board shows instruments group by group.
#define TInstrumentGroup_MEMBERS(M)                                                                \
  M(ULONG, GroupId) M(ULONG, CategoryId) M(String, Description) M(String, GreenScreenGroupName)    \
  M(ULONG, GreenScreenSortOrder) M(BIT, IsDeleted) VANTRIC_SYSTEM_MEMBERS(M)
class TInstrumentGroup : public TRecord {
  VANTRIC_RECORD(TInstrumentGroup, 14007, TInstrumentGroup_MEMBERS)
};

// The server's picture of one instrument, keyed by the instrument's SecurityId: best bid and
// offer, last trade, last bid and offer, and the highlight and flash flags. Its nine flags travel
// in two bit bytes, Flashing alone in the second. The scale of BidPrice and OfrPrice is the
// server's.
#define TSecurityMarketView_MEMBERS(M)                                                             \
  M(ULONG, SecurityId) M(String, BoardLabel) M(BIT, IsBidSizeHighlighted)                          \
  M(BIT, IsBidPriceHighlighted) M(BIT, IsOfrPriceHighlighted) M(BIT, IsOfrSizeHighlighted)         \
  M(BIT, RecentActivity) M(BIT, IsBidFlashing) M(BIT, IsOfrFlashing)                               \
  M(BIT, IsLastTradeHighlighted) M(String, BidPriceStr) M(String, BidYieldStr) M(LONG, BidPrice)   \
  M(String, BidSizeStr) M(Int64, BidSize) M(String, OfrPriceStr) M(String, OfrYieldStr)            \
  M(LONG, OfrPrice) M(String, OfrSizeStr) M(Int64, OfrSize) M(BIT, Flashing)                       \
  M(TDateTime, BidHighlightUntilTime) M(TDateTime, OfrHighlightUntilTime)                          \
  M(TDateTime, LastTradeDate) M(String, LastTradePrice) M(String, LastTradeYield)                  \
  M(TDateTime, LastBidDate) M(String, LastBidPrice) M(String, LastBidYield)                        \
  M(TDateTime, LastOfrDate) M(String, LastOfrPrice) M(String, LastOfrYield) M(String, BidYTM)      \
  M(String, OfrYTM) M(String, BidAcct) M(String, OfrAcct) M(ULONG, BidAcctID) M(ULONG, OfrAcctID)  \
  M(TDateTime, LastActivityTime) VANTRIC_SYSTEM_MEMBERS(M)
class TSecurityMarketView : public TRecord {
  VANTRIC_RECORD(TSecurityMarketView, 14008, TSecurityMarketView_MEMBERS)
};

// One point of a money-market curve ("US", "EUR" or "GBP") at one tenor ("O/N", "1W" ... "12M").
// The date member is spelled dt.
#define TYieldCurve_MEMBERS(M)                                                                     \
  M(ULONG, YieldCurveID) M(String, Curve) M(String, DateLabel) M(TDateTime, dt) M(String, Rate)    \
  VANTRIC_SYSTEM_MEMBERS(M)
class TYieldCurve : public TRecord {
  VANTRIC_RECORD(TYieldCurve, 14023, TYieldCurve_MEMBERS)
};

// The holiday flags of one day for three currency calendars; readers compare only the whole-day
// part of HolidayDate.
#define THolidayRecord_MEMBERS(M)                                                                  \
  M(ULONG, HolidayRecordID) M(TDateTime, HolidayDate) M(BIT, EUR) M(BIT, GBP) M(BIT, USD)          \
  VANTRIC_SYSTEM_MEMBERS(M)
class THolidayRecord : public TRecord {
  VANTRIC_RECORD(THolidayRecord, 14025, THolidayRecord_MEMBERS)
};

// Quoting and display settings of one instrument group, keyed by the group's GroupId, which the
// client sets itself. Colours are 0x00BBGGRR values; the format strings are number pictures.
#define TExtendedInstrumentGroup_MEMBERS(M)                                                        \
  M(ULONG, GroupId) M(String, ExcelRange) M(ULONG, HighlightColor) M(ULONG, BackgroundColor)       \
  M(TDateTime, LastIndicativeUpdate) M(String, IndicativeFormatString)                             \
  M(String, BidOfferFormatString) M(BIT, InvertedPrices) M(BIT, CancelBetteredToppedOrders)        \
  VANTRIC_SYSTEM_MEMBERS(M)
class TExtendedInstrumentGroup : public TRecord {
  VANTRIC_RECORD(TExtendedInstrumentGroup, 14026, TExtendedInstrumentGroup_MEMBERS)
};

// One indicative price of a group, found by group and BoardLabel ("5Y 10Y"), never by key.
#define TIndicative_MEMBERS(M)                                                                     \
  M(ULONG, SecurityId) M(ULONG, InstrumentGroupId) M(String, BoardLabel) M(String, PriceStr)       \
  VANTRIC_SYSTEM_MEMBERS(M)
class TIndicative : public TRecord {
  VANTRIC_RECORD(TIndicative, 14027, TIndicative_MEMBERS)
};

// clang-format on
