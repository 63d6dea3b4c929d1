#pragma once

// Every user's screen on the server: saved windows and tabs, named palettes of cell formats,
// event filters and speed keys (class ids 14017 to 14019, 14022, 14024). A saved layout is never
// updated in place: each save deletes the user's records and adds new ones with key 0. Records
// belong to the thread that holds their list (the GUI thread).

#include "framework/records/Record.h"

// Member tables are laid out by hand.
// clang-format off

// The eighteen cell-format strings (font name with "_" for blanks, size, bold, italic, flash,
// font colour, background colour) of a trader-window tab: group and instrument names, then the
// states Old, New, Default and Trading of market amounts, market prices, own-order amounts and
// own-order prices. Tabs and palettes carry them under the same names, in this order.
#define VANTRIC_CELL_FORMAT_MEMBERS(M)                                                             \
  M(String, FontGrpName) M(String, FontInstName) M(String, FontOldMktAmt) M(String, FontNewMktAmt) \
  M(String, FontDflMktAmt) M(String, FontTrdMktAmt) M(String, FontOldMktPrc)                       \
  M(String, FontNewMktPrc) M(String, FontDflMktPrc) M(String, FontTrdMktPrc)                       \
  M(String, FontOldBltAmt) M(String, FontNewBltAmt) M(String, FontDflBltAmt)                       \
  M(String, FontTrdBltAmt) M(String, FontOldBltPrc) M(String, FontNewBltPrc)                       \
  M(String, FontDflBltPrc) M(String, FontTrdBltPrc)

// One window of a user's layout. WindowID 0 is the main window, 1, 2 ... the trader windows; a
// negative one gets no tabs on restore. Position and size in pixels; State 0 normal, 1 minimized,
// 2 maximized.
#define TClientWindowSettings_MEMBERS(M)                                                           \
  M(ULONG, ID) M(BIT, IsDeleted) M(TDateTime, DeletedDateTime) M(ULONG, DLSUserId)                 \
  M(LONG, WindowID) M(BIT, IsMainWindow) M(LONG, Left) M(LONG, Top) M(LONG, Height)                \
  M(LONG, Width) M(LONG, State) VANTRIC_SYSTEM_MEMBERS(M)
class TClientWindowSettings : public TRecord {
  VANTRIC_RECORD(TClientWindowSettings, 14017, TClientWindowSettings_MEMBERS)
};

// One tab of a window (WindowID unsigned here, signed in the window record). GroupIDString lists
// group ids, negative for expanded; Terms filters by term; Filter 0 all, 1 with a market, 2 with
// the window account's live order. The nine flags travel in two bit bytes, Stripe alone in the
// second. LeftCell (first visible column), SelectedSecID (instrument of the detail panes) and
// HighlightTabUntil (caption highlight) live only in the tab's in-memory copy: never streamed nor
// cloned, but copied by AssignFrom and compared.
#define TClientTabSettings_MEMBERS(M)                                                              \
  M(ULONG, ID) M(BIT, IsDeleted) M(TDateTime, DeletedDateTime) M(ULONG, DLSUserId)                 \
  M(ULONG, WindowID) M(String, Name) M(String, GroupIDString) M(String, Terms) M(String, Order1)   \
  M(String, Order2) M(String, Order3) M(LONG, Filter) M(BIT, ShowMarket) M(BIT, ShowBlotter)       \
  M(BIT, ShowAmounts) M(BIT, BlankBetweenGroups) M(BIT, StartOnTop) M(BIT, ShowHeaders)            \
  M(BIT, ShowEmpty) M(BIT, Stripe) VANTRIC_CELL_FORMAT_MEMBERS(M)                                  \
  M(DontSerialize_ULONG, LeftCell) M(DontSerialize_ULONG, SelectedSecID)                           \
  M(DontSerialize_TDateTime, HighlightTabUntil) VANTRIC_SYSTEM_MEMBERS(M)
class TClientTabSettings : public TRecord {
  VANTRIC_RECORD(TClientTabSettings, 14018, TClientTabSettings_MEMBERS)
};

// A named set of the eighteen cell formats, shared by every user; the one named "DEFAULT" seeds
// new market windows.
#define TClientWindowPalette_MEMBERS(M)                                                            \
  M(ULONG, PaletteID) M(String, PaletteName) VANTRIC_CELL_FORMAT_MEMBERS(M)                        \
  VANTRIC_SYSTEM_MEMBERS(M)
class TClientWindowPalette : public TRecord {
  VANTRIC_RECORD(TClientWindowPalette, 14019, TClientWindowPalette_MEMBERS)
};

// One event filter rule of one user: whose events (My, MyAcct, Any), which kinds (BidOffer,
// Bettered, Trade), which securities (comma-separated Groups, Terms, Classes, or Instrumnets,
// spelled so, which overrides the other three), whether a passing event pops up, and the event
// tab that lists it.
#define TEventFilter_MEMBERS(M)                                                                    \
  M(ULONG, EventFilterID) M(String, Name) M(BIT, IsDeleted) M(TDateTime, DeletedDateTime)          \
  M(ULONG, DLSUserId) M(BIT, My) M(BIT, MyAcct) M(BIT, Any) M(BIT, BidOffer) M(BIT, Bettered)      \
  M(BIT, Trade) M(String, Groups) M(String, Terms) M(String, Classes) M(String, Instrumnets)       \
  M(BIT, PopUp) M(String, TabDisplay) VANTRIC_SYSTEM_MEMBERS(M)
class TEventFilter : public TRecord {
  VANTRIC_RECORD(TEventFilter, 14022, TEventFilter_MEMBERS)
};

// The twelve speed keys of one user, keyed by the user's DLS user id. A key holds a decimal
// integer: a DLS user id when positive, minus a SecurityId otherwise; anything else is unset.
#define TSpeedKeys_MEMBERS(M)                                                                      \
  M(ULONG, DLSUserID) M(String, Key1) M(String, Key2) M(String, Key3) M(String, Key4)              \
  M(String, Key5) M(String, Key6) M(String, Key7) M(String, Key8) M(String, Key9)                  \
  M(String, Key10) M(String, Key11) M(String, Key12) VANTRIC_SYSTEM_MEMBERS(M)
class TSpeedKeys : public TRecord {
  VANTRIC_RECORD(TSpeedKeys, 14024, TSpeedKeys_MEMBERS)
};

// clang-format on
