// Who sees what of an order in a stack: own orders bold, another account's name, the withdraw
// cross, for a trader and a broker (with and without the right to trade) in the trader window and
// the curve matrix panel.
#include <gtest/gtest.h>

#include "trader/traderwindow/StackVisibility.h"

namespace {

constexpr uint32_t kMine = 7;
constexpr uint32_t kOther = 8;

struct TStackShownCase {
  const char* name;
  TStackWindow window;
  TStackViewer viewer;
  TStackOrderOwner order;
  TStackShown expected;
};

TEST(StackShown, DecidesBoldNameAndCrossPerWindowAndViewer) {
  using W = TStackWindow;
  // clang-format off
  const TStackShownCase cases[] = {
    // name                                        window            viewer: broker trades active   order: account known   shown: bold   name   cross
    {"trader, another account",                    W::TraderWindow,  {false, false, kMine},   {kOther, true},        {false, false, false}},
    {"trader, own account",                        W::TraderWindow,  {false, false, kMine},   {kMine,  true},        {true,  true,  false}},
    {"trader, own account not in the list",        W::TraderWindow,  {false, false, kMine},   {kMine,  false},       {true,  false, false}},
    {"trader without active account, account 0",   W::TraderWindow,  {false, false, 0},       {0,      false},       {false, false, false}},
    {"broker, another account",                    W::TraderWindow,  {true,  false, kMine},   {kOther, true},        {false, true,  true}},
    {"broker, unknown account",                    W::TraderWindow,  {true,  false, kMine},   {kOther, false},       {false, false, false}},
    {"broker, own account not in the list",        W::TraderWindow,  {true,  false, kMine},   {kMine,  false},       {true,  false, true}},
    {"broker, own account",                        W::TraderWindow,  {true,  true,  kMine},   {kMine,  true},        {true,  true,  true}},
    {"matrix, trader sees nothing",                W::CurveMatrix,   {false, true,  kMine},   {kMine,  true},        {false, false, false}},
    {"matrix, broker who does not trade",          W::CurveMatrix,   {true,  false, 0},       {kOther, true},        {false, true,  false}},
    {"matrix, broker who trades",                  W::CurveMatrix,   {true,  true,  0},       {kOther, true},        {false, true,  true}},
    {"matrix, broker who trades, unknown account", W::CurveMatrix,   {true,  true,  0},       {kOther, false},       {false, false, false}},
    {"matrix, never bold",                         W::CurveMatrix,   {true,  true,  kMine},   {kMine,  true},        {false, true,  true}},
  };
  // clang-format on
  for (const TStackShownCase& row : cases) {
    SCOPED_TRACE(row.name);
    const TStackShown shown = StackShown(row.window, row.viewer, row.order);
    EXPECT_EQ(shown.Bold, row.expected.Bold);
    EXPECT_EQ(shown.AccountName, row.expected.AccountName);
    EXPECT_EQ(shown.Cross, row.expected.Cross);
  }
}

struct TStackRightsCase {
  const char* name;
  TStackWindow window;
  TStackViewer viewer;
  uint32_t account;
  bool own;
  bool mayWithdraw;
};

// The press on a cross and the bold history events follow the same roles as the drawing.
TEST(StackShown, DecidesOwnEventsAndWithdrawingPerWindowAndViewer) {
  using W = TStackWindow;
  // clang-format off
  const TStackRightsCase cases[] = {
    // name                                    window            viewer: broker trades active  account  own    withdraw
    {"trader, own account",                    W::TraderWindow,  {false, true,  kMine},  kMine,   true,  false},
    {"trader, another account",                W::TraderWindow,  {false, true,  kMine},  kOther,  false, false},
    {"trader without active account",          W::TraderWindow,  {false, false, 0},      0,       false, false},
    {"broker who does not trade",              W::TraderWindow,  {true,  false, kMine},  kOther,  false, true},
    {"matrix, trader",                         W::CurveMatrix,   {false, true,  kMine},  kMine,   false, false},
    {"matrix, broker who does not trade",      W::CurveMatrix,   {true,  false, kMine},  kMine,   false, false},
    {"matrix, broker who trades",              W::CurveMatrix,   {true,  true,  0},      kOther,  false, true},
  };
  // clang-format on
  for (const TStackRightsCase& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(StackOwnAccount(row.window, row.viewer, row.account), row.own);
    EXPECT_EQ(StackMayWithdraw(row.window, row.viewer), row.mayWithdraw);
  }
}

}  // namespace
