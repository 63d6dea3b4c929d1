// The trade-script player without a window: its splitter, statements and loops, with a host that
// records orders and answers random numbers from a script.
#include <gtest/gtest.h>

#include <deque>

#include "backoffice/links/TradeScript.h"

namespace {

using TFields = std::vector<std::string>;

// Builds the expected split: the fields, then ten fields of one blank each, and at least eleven in
// all, so that an empty line gives eleven blanks. These padding blanks differ from the empty
// strings that doubled or trailing separators produce.
TFields Padded(TFields fields) {
  fields.insert(fields.end(), 10, " ");
  while (fields.size() < 11) fields.emplace_back(" ");
  return fields;
}

// Blanks, tabs and commas all separate. Two blanks in a row enclose an empty field, a trailing
// blank adds one, and a leading tab adds none. A blank inside quotes comes out as a comma, so "A
// B" is the single field A,B.
TEST(TradeScript, LinesSplitAsCommaTextWithTenBlankFields) {
  // clang-format off
  const struct { const char* line; TFields fields; } rows[] = {
    {"Bid 5 10 100 10",  {"Bid", "5", "10", "100", "10"}},
    {"Bid  100",         {"Bid", "", "100"}},
    {"SetAccount 7,8",   {"SetAccount", "7", "8"}},
    {"Loop 3 \"A B\"",   {"Loop", "3", "A,B"}},
    {"Loop 3 A ",        {"Loop", "3", "A", ""}},
    {"\tTrade\tBUY",     {"Trade", "BUY"}},
    {"",                 {}},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    EXPECT_EQ(SplitScriptLine(row.line), Padded(row.fields));
  }
}

// Takes the place of the market, the clock and the generator: orders and sleeps are only recorded,
// so a script with delays plays without waiting, and a test sets the quotes and draws before it
// plays.
class TRecordingHost : public TTradeScriptHost {
 public:
  std::vector<TScriptOrder> orders;
  std::deque<int64_t> draws;  // answers of Random; -1 draws n - 1
  std::vector<std::chrono::milliseconds> sleeps;
  // Each quote is a price and its size as text, here 5 offered at 101 and 10 bid at 99.
  std::optional<std::pair<std::string, std::string>> offer{{"101", "5"}};
  std::optional<std::pair<std::string, std::string>> bid{{"99", "10"}};

  void SendOrder(const TScriptOrder& order) override { orders.push_back(order); }
  std::optional<std::pair<std::string, std::string>> BestQuote(uint32_t, bool isOffer) override {
    return isOffer ? offer : bid;
  }
  void Sleep(std::chrono::milliseconds d) override { sleeps.push_back(d); }
  // With no draws left the answer is 0, the lowest. A negative entry asks for the highest, n - 1,
  // so that a test can reach the end of a range without knowing n.
  int64_t Random(int64_t n) override {
    if (draws.empty()) return 0;
    const int64_t d = draws.front();
    draws.pop_front();
    return d < 0 ? n - 1 : d;
  }
};

// The player keeps its state from one PlayAll to the next, and errors_ and the host's orders pile
// up too. A test that plays several scripts must clear or count what earlier ones left.
class TradeScriptPlayer : public ::testing::Test {
 protected:
  // Plays until a tick leaves the timer off or halted, or maxTicks pass; the ticks played.
  int PlayAll(std::vector<std::string> lines, int maxTicks = 1000) {
    player_.Lines = std::move(lines);
    player_.Play();
    int ticks = 0;
    while (ticks < maxTicks) {
      last_ = player_.Tick();
      ++ticks;
      if (last_.Error) errors_.push_back(*last_.Error);
      // An interval of 0 halts the window's timer although it stays on.
      if (!last_.TimerOn || last_.Interval == 0) break;
    }
    return ticks;
  }

  // Declared before player_, which is constructed with it.
  TRecordingHost host_;
  TTradeScriptPlayer player_{host_};
  TTradeScriptPlayer::TTick last_;
  std::vector<std::string> errors_;
};

TEST_F(TradeScriptPlayer, ABidIsEnteredWithItsAmountAndRateAndPlaybackEnds) {
  PlayAll({"DefaultWait 0.01", "SetSecurity 11", "SetAccount 7", "Bid 100 100 150 0"});
  ASSERT_EQ(host_.orders.size(), 1u);
  EXPECT_EQ(host_.orders[0], (TScriptOrder{11, 7, true, false, "150", "100"}));
  EXPECT_FALSE(last_.TimerOn);
  // The wait is given in seconds and the interval in milliseconds: 0.01 becomes 10.
  EXPECT_EQ(last_.Interval, 10);
  EXPECT_FALSE(player_.Current);
}

TEST_F(TradeScriptPlayer, TheGeneratorsEndsGiveTheRangesEnds) {
  // Both draws are alike, so the test does not depend on whether the amount or the rate is drawn
  // first.
  host_.draws = {0, 0};
  PlayAll({"DefaultWait 0.01", "Bid 5 10 100 10"});
  host_.draws = {-1, -1};
  PlayAll({"DefaultWait 0.01", "Offer 5 10 100 10"});
  ASSERT_EQ(host_.orders.size(), 2u);
  // The amount's upper bound is exclusive: 5 to 10 draws 5 at the lowest and 9 at the highest. The
  // rate covers the ten whole numbers from 96 to 105 around 100, where a draw of 0 gives the
  // highest.
  EXPECT_EQ(host_.orders[0].Amount, "5");
  EXPECT_EQ(host_.orders[0].Price, "105");
  EXPECT_EQ(host_.orders[1].Amount, "9");
  EXPECT_EQ(host_.orders[1].Price, "96");
  EXPECT_FALSE(host_.orders[1].IsBid);
}

TEST_F(TradeScriptPlayer, ALoopRunsItsBodyCountTimesAndDropsItsIteration) {
  PlayAll({"DefaultWait 0.01", "Loop 3 A", "Bid 1 1 100 0", "LoopEnd A", "Offer 1 1 100 0"});
  // Three bids from the loop and the offer after it.
  EXPECT_EQ(host_.orders.size(), 4u);
  EXPECT_FALSE(host_.orders.back().IsBid);
  // The player rewrites the loop's own line in Lines. A fourth field would be read as the
  // iteration, so none may remain once the loop is done.
  EXPECT_EQ(player_.Lines[1], "LOOP 3 A");
}

TEST_F(TradeScriptPlayer, NestedLoopsWithNamesThatContainEachOther) {
  // "LoopEnd A" must not jump to "Loop 2 AB", which contains both "LOOP" and "A".
  PlayAll(
      {"DefaultWait 0.01", "Loop 2 AB", "Loop 3 A", "Bid 1 1 100 0", "LoopEnd A", "LoopEnd AB"});
  // Two outer passes of three bids each. The inner loop runs in full the second time only because
  // its iteration was dropped when it first ended.
  EXPECT_EQ(host_.orders.size(), 6u);
  EXPECT_TRUE(errors_.empty());
}

TEST_F(TradeScriptPlayer, ALoopWhoseCountNeverMatchesRunsUntilStopped) {
  const int ticks = PlayAll({"DefaultWait 0.01", "Loop 0 A", "Bid 1 1 100 0", "LoopEnd A"}, 300);
  EXPECT_EQ(ticks, 300);
  EXPECT_TRUE(last_.TimerOn);
  // At three ticks a pass, the 299 ticks after DefaultWait give about 99 bids; the bound leaves
  // some room.
  EXPECT_GT(host_.orders.size(), 90u);
}

TEST_F(TradeScriptPlayer, WithoutADefaultWaitTheFirstStatementHaltsPlayback) {
  PlayAll({"Bid 1 1 100 0", "Bid 1 1 100 0"});
  // The first bid is sent, but the interval of 0 set with it keeps the second from being played.
  EXPECT_EQ(host_.orders.size(), 1u);
  EXPECT_TRUE(last_.TimerOn);
  EXPECT_EQ(last_.Interval, 0);
}

TEST_F(TradeScriptPlayer, TradeTakesTheBestPriceOfItsSide) {
  PlayAll({"DefaultWait 0.01", "Trade BUY", "Trade SELL", "Trade"});
  ASSERT_EQ(host_.orders.size(), 3u);
  // Buying lifts the offer and selling hits the bid, each with the quote's own size. Security and
  // account are 0 because the script sets neither.
  EXPECT_EQ(host_.orders[0], (TScriptOrder{0, 0, true, true, "101", "5"}));
  EXPECT_EQ(host_.orders[1], (TScriptOrder{0, 0, false, true, "99", "10"}));
  // Without a side word it sells into the bid.
  EXPECT_FALSE(host_.orders[2].IsBid);
  // An offer whose size is blank cannot be traded, so no order goes out.
  host_.offer = std::pair<std::string, std::string>{"101", " "};
  host_.orders.clear();
  player_.Lines = {"Trade BUY"};
  player_.Play();
  const auto tick = player_.Tick();
  EXPECT_TRUE(host_.orders.empty());
  EXPECT_FALSE(tick.Interval);
}

TEST_F(TradeScriptPlayer, ANumberThatIsNotOneStopsItsLineOnly) {
  // clang-format off
  const struct { const char* line; const char* error; } rows[] = {
    {"Bid x 10 100 10",          "Line 1: Bid: 'X' is not a valid integer value"},
    {"Bid 5 10 100 99999999999", "Line 1: Bid: '99999999999' is not a valid integer value"},
    {"DefaultWait 9999999",      nullptr},
    {"Delay -1",                 nullptr},
    {"Bid 10 5 100 10",          nullptr},
    {"Offer 5 10 100 -4",        nullptr},
    {"SetAccount x",             "Line 1: SetAccount: 'X' is not a valid integer value"},
    {"setSecurity",              "Line 1: setSecurity: '' is not a valid integer value"},
    {"Loop 3 A 99999999999",     "Line 1: Loop: '99999999999' is not a valid integer value"},
    {"DefaultWait abc",          nullptr},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.line);
    errors_.clear();
    host_.orders.clear();
    // Set anew for each row, since a wait of 0 would halt playback before the second line. Two
    // ticks then suffice: one for the faulty line and one for the bid.
    player_.DefaultWait = 5;
    PlayAll({row.line, "Bid 1 1 100 0"}, 2);
    ASSERT_EQ(errors_.size(), 1u);
    if (row.error != nullptr) {
      EXPECT_EQ(errors_[0], row.error);
    }
    EXPECT_EQ(errors_[0].rfind("Line 1: ", 0), 0u) << errors_[0];
    // The next line still plays: the timer was on before the statement ran.
    EXPECT_EQ(host_.orders.size(), 1u);
  }
}

TEST_F(TradeScriptPlayer, DelayPausesAndPicksComeFromTheList) {
  // The draw is an index into the list: 1 picks 8 out of 7,8,9, and 0 picks the only security.
  // Delay takes no draw.
  host_.draws = {1, 0};
  PlayAll({"DefaultWait 0.01", "Delay 0.25", "SetAccount 7,8,9", "SetSecurity 11"});
  EXPECT_EQ(host_.sleeps, (std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(250)}));
  EXPECT_EQ(player_.AccountId, 8u);
  EXPECT_EQ(player_.SecurityId, 11u);
}

}  // namespace
