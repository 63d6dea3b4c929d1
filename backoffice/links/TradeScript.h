#pragma once

// Trade scripts: plain text, one statement a line ("DefaultWait 0.5", "Loop 3 A", "Bid 5 10 100
// 10", "LoopEnd A", "Trade BUY"), played one statement per timer tick by the macro window
// (backoffice/links/MacroFm.h). The player here holds the script and its state and runs one tick at
// a time; what a statement does outside (an order, a quote, a pause, a random number) goes through
// a host, so the player runs without windows and without a client.
//
// GUI thread only (the player); SplitScriptLine is pure.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A line's fields: every blank made a ",", then split as comma text (an item ends at "," or at a
// control character, an item in double quotes is taken whole, two "," in a row give an empty
// field), then ten fields of one blank appended, so fields 0 to 10 always exist.
std::vector<std::string> SplitScriptLine(std::string_view line);

struct TScriptOrder {
  uint32_t SecurityId = 0;
  uint32_t AccountId = 0;
  bool IsBid = false;
  bool IsCounter = false;
  std::string Price;
  std::string Amount;
  bool operator==(const TScriptOrder&) const = default;
};

class TTradeScriptHost {
 public:
  virtual ~TTradeScriptHost() = default;
  virtual void SendOrder(const TScriptOrder& order) = 0;
  // The security's best offer (offer true) or bid: price and size texts; nothing without a
  // market view.
  virtual std::optional<std::pair<std::string, std::string>> BestQuote(uint32_t securityId,
                                                                       bool offer) = 0;
  // Blocks the thread.
  virtual void Sleep(std::chrono::milliseconds duration) = 0;
  // A whole number from 0 to n - 1 (n > 0), uniformly.
  virtual int64_t Random(int64_t n) = 0;
  // An account (or security) was picked.
  virtual void Picked(bool account, uint32_t id) {
    (void)account;
    (void)id;
  }
};

class TTradeScriptPlayer {
 public:
  // What the playback timer does after a tick.
  struct TTick {
    bool TimerOn = false;
    // The timer's new interval in milliseconds, when the tick renews it.
    std::optional<int32_t> Interval;
    // A field that had to be a number and was not, with the line (counted from 1) and the
    // statement as written ("Line 4: SetSecurity: '' is not a valid integer value"); the
    // statement had no further effect.
    std::optional<std::string> Error;
  };

  explicit TTradeScriptPlayer(TTradeScriptHost& host) : host_(host) {}

  // The script; playback rewrites its Loop lines.
  std::vector<std::string> Lines;
  // The line the next tick plays; nothing when playback is over.
  std::optional<size_t> Current;
  // Kept across plays, as the window keeps them.
  int32_t DefaultWait = 0;
  uint32_t AccountId = 0;
  uint32_t SecurityId = 0;

  // Starts from the first line; the first tick comes after kFirstTickMs.
  static constexpr int32_t kFirstTickMs = 1000;
  void Play() { Current = Lines.empty() ? std::nullopt : std::optional<size_t>(0); }
  TTick Tick();

 private:
  // False when a Trade sent nothing.
  bool Run(const std::vector<std::string>& fields);
  void Loop(const std::vector<std::string>& fields, size_t loopLine);
  void LoopEnd(const std::vector<std::string>& fields);
  uint32_t Pick(const std::vector<std::string>& fields);
  void Order(const std::vector<std::string>& fields, bool isBid);
  bool Trade(const std::vector<std::string>& fields);
  int64_t Random(int64_t n);

  TTradeScriptHost& host_;
};
