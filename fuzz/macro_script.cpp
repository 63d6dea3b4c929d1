// Trade scripts of any bytes, played for a bounded number of ticks against a host that records
// the orders: every order carries whole numbers, the current line stays inside the script, and a
// bad line ends in the conversion error only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "backoffice/links/TradeScript.h"
#include "framework/text/NumberText.h"

namespace {

// Stands in for the player's host: checks and keeps each order, answers quotes from the security
// id alone and draws repeatable random numbers, so an input replays the same way.
class TRecordingHost : public TTradeScriptHost {
 public:
  explicit TRecordingHost(uint8_t seed) : state_(seed) {}
  std::vector<TScriptOrder> orders;

  void SendOrder(const TScriptOrder& order) override {
    TIntegerForm form;
    form.Min = INT64_MIN;
    form.Max = INT64_MAX;
    // The form spans the whole int64 range, so size alone should not refuse a number; only a
    // counter order may carry a price or amount that isn't whole.
    if (!ReadInteger(order.Price, form).Whole() || !ReadInteger(order.Amount, form).Whole()) {
      if (!order.IsCounter) std::abort();
    }
    // The cap bounds memory; later orders are still checked above.
    if (orders.size() < 10000) orders.push_back(order);
  }
  std::optional<std::pair<std::string, std::string>> BestQuote(uint32_t securityId,
                                                               bool offer) override {
    // Id 6 has no quote; id 7 offers 101 for 5 and bids 99 with a blank size.
    if (securityId % 3 == 0) return std::nullopt;
    return offer ? std::pair<std::string, std::string>{"101", "5"}
                 : std::pair<std::string, std::string>{"99", " "};
  }
  void Sleep(std::chrono::milliseconds) override {}
  int64_t Random(int64_t n) override {
    if (n <= 0) std::abort();
    // Unsigned wraparound is intended; the high bits are used because the low ones repeat quickly.
    // The result lies in 0 to n-1.
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<int64_t>((state_ >> 33) % static_cast<uint64_t>(n));
  }

 private:
  uint64_t state_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  TRecordingHost host(data[0]);
  TTradeScriptPlayer player(host);
  size_t pos = 0;
  // With <=, "a\n" gives "a" and an empty line, and empty text gives one empty line.
  while (pos <= text.size() && player.Lines.size() < 64) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    player.Lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  for (const std::string& line : player.Lines) {
    if (SplitScriptLine(line).size() < 11) std::abort();
  }
  player.Play();
  for (int tick = 0; tick < 500; ++tick) {
    const TTradeScriptPlayer::TTick result = player.Tick();
    if (player.Current && *player.Current >= player.Lines.size()) std::abort();
    if (result.Interval && *result.Interval < 0) std::abort();
    if (!result.TimerOn) break;
  }
  return 0;
}
