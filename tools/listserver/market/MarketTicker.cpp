#include "tools/listserver/market/MarketTicker.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "broker/BrokerRecordsMarket.h"
#include "framework/text/TextConvert.h"
#include "tools/listserver/data/SplitMix.h"

namespace {

// A price moves at most this far from its anchor, a size within half to twice its anchor.
constexpr double kPriceBand = 0.05;
// A price's step: this share of the price, at least one unit of its last decimal place.
constexpr double kPriceStep = 0.002;
// Prices carry at least one decimal place ("72" moves to "72.1") and at most this many; a text
// with more, or too many digits, is left alone.
constexpr int kMaxPlaces = 6;
constexpr int64_t kMaxUnits = 1'000'000'000'000'000;

// A price or size as the lists hold it, in units of its last decimal place.
struct TDecimal {
  int64_t Units = 0;
  int Places = 0;
};

// Digits with at most one ".", above 0; nothing for anything else (an empty side, a text).
std::optional<TDecimal> ReadDecimal(const std::string& text) {
  const std::string trimmed = Trim(text);
  if (trimmed.empty()) return std::nullopt;
  TDecimal d;
  bool point = false;
  for (const char c : trimmed) {
    if (c == '.') {
      if (point) return std::nullopt;
      point = true;
      continue;
    }
    if (c < '0' || c > '9' || d.Units > kMaxUnits) return std::nullopt;
    d.Units = d.Units * 10 + (c - '0');
    if (point) ++d.Places;
  }
  if (d.Units == 0 || d.Places > kMaxPlaces) return std::nullopt;
  return d;
}

int64_t Power10(int places) {
  int64_t p = 1;
  for (int i = 0; i < places; ++i) p *= 10;
  return p;
}

// units at places, without trailing zeros or a bare point: 721 at 1 → "72.1", 720 → "72".
std::string DecimalText(int64_t units, int places) {
  const int64_t scale = Power10(places);
  std::string text = std::to_string(units / scale);
  std::string fraction = std::to_string(units % scale);
  fraction.insert(0, static_cast<size_t>(places) - fraction.size(), '0');
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

bool ShowsPrice(const TSecurityMarketView& view) {
  return ReadDecimal(view.BidPriceStr) || ReadDecimal(view.OfrPriceStr);
}

}  // namespace

TMarketTicker::TMarketTicker(TListServer& server, TChangeService& changes, TTickerOptions options)
    : server_(server),
      changes_(changes),
      options_(options),
      key_(TListKey::Wrapped(options.DomainId, TSecurityMarketView::kClassId)),
      state_(options.Seed),
      markSteps_(std::max<uint64_t>(
          1, static_cast<uint64_t>(options.Rate) * options.MarkTime.count() / 1000)),
      start_(std::chrono::steady_clock::now()) {
  options_.Rate = std::clamp<uint32_t>(options_.Rate, 1, kMaxTickerRate);
  server_.Log("ticker: " + std::to_string(options_.Rate) + " updates/s, seed " +
              std::to_string(options_.Seed));
  server_.AddTimer(std::chrono::milliseconds(std::max<uint32_t>(1, 1000 / options_.Rate)),
                   [this] { Tick(); });
}

uint64_t TMarketTicker::Next() { return SplitMix64(state_); }

void TMarketTicker::Tick() {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start_);
  const uint64_t due = static_cast<uint64_t>(elapsed.count()) * options_.Rate / 1000;
  if (due > dueSteps_ + options_.Rate) dueSteps_ = due - options_.Rate;
  while (dueSteps_ < due) {
    ++dueSteps_;
    Step();
  }
}

uint32_t TMarketTicker::Step() {
  const uint64_t step = steps_++;
  const TStoredList* list = changes_.Store().Find(key_);
  const auto held = [list](uint32_t id) -> const TSecurityMarketView* {
    if (list == nullptr) return nullptr;
    const auto it = list->Elems.find(id);
    return it != list->Elems.end()
               ? static_cast<const TSecurityMarketView*>(it->second.Record.get())
               : nullptr;
  };
  const auto put = [this](const TSecurityMarketView& from, auto change) {
    std::unique_ptr<TSecurityMarketView> view(
        static_cast<TSecurityMarketView*>(from.Clone().release()));
    change(*view);
    const uint32_t id = view->SecurityId;
    changes_.Put(key_, std::move(view), 0);
    return id;
  };

  // Flags whose time is up go first, as a step of their own.
  while (!ends_.empty() && ends_.front().Step <= step) {
    const TEnd end = ends_.front();
    ends_.pop_front();
    const auto latest = markEnds_.find(end.SecurityId);
    if (latest == markEnds_.end() || latest->second != end.Step) continue;
    markEnds_.erase(latest);
    if (const TSecurityMarketView* view = held(end.SecurityId)) {
      return put(*view, [](TSecurityMarketView& v) {
        v.IsBidFlashing = false;
        v.IsOfrFlashing = false;
        v.IsBidPriceHighlighted = false;
        v.IsOfrPriceHighlighted = false;
      });
    }
  }

  std::vector<uint32_t> showing;
  if (list != nullptr) {
    for (const auto& [id, elem] : list->Elems) {
      if (ShowsPrice(static_cast<const TSecurityMarketView&>(*elem.Record))) showing.push_back(id);
    }
  }
  if (showing.empty()) return 0;
  const uint32_t id = showing[Below(static_cast<uint32_t>(showing.size()))];
  return put(*held(id), [this](TSecurityMarketView& v) { Move(v); });
}

void TMarketTicker::Move(TSecurityMarketView& view) {
  TAnchor& anchor = anchors_[view.SecurityId];
  const std::optional<TDecimal> bid = ReadDecimal(view.BidPriceStr);
  const std::optional<TDecimal> ofr = ReadDecimal(view.OfrPriceStr);
  int places = 1;
  for (const auto& side : {bid, ofr}) {
    if (side) places = std::max(places, side->Places);
  }
  const int64_t scale = Power10(places);
  const auto units = [&](const TDecimal& d) { return d.Units * Power10(places - d.Places); };
  // The band of a side's price, in units: its anchor (taken now when the side is new) ± 5 %.
  struct TBand {
    int64_t Lo;
    int64_t Hi;
  };
  const auto band = [&](int64_t u, double& base) {
    if (base == 0) base = static_cast<double>(u) / static_cast<double>(scale);
    const int64_t lo =
        std::max<int64_t>(1, static_cast<int64_t>(std::ceil(base * (1 - kPriceBand) * scale)));
    return TBand{lo,
                 std::max(lo, static_cast<int64_t>(std::floor(base * (1 + kPriceBand) * scale)))};
  };
  const auto stepOf = [](int64_t u) {
    return std::max<int64_t>(1, std::llround(static_cast<double>(u) * kPriceStep));
  };
  const auto movePrice = [&](int64_t u, const TBand& within) {
    return std::clamp<int64_t>(u + (static_cast<int64_t>(Below(5)) - 2) * stepOf(u), within.Lo,
                               within.Hi);
  };
  const TBand bidBand = bid ? band(units(*bid), anchor.Bid) : TBand{1, 1};
  const TBand ofrBand = ofr ? band(units(*ofr), anchor.Ofr) : TBand{1, 1};
  int64_t b = bid ? movePrice(units(*bid), bidBand) : 0;
  int64_t o = ofr ? movePrice(units(*ofr), ofrBand) : 0;
  // The bid stays below the offer, a step apart, in its band when the offer allows; the offer
  // gives way when it does not (only a crossed market in the data gets there).
  if (bid && ofr && b >= o) {
    const int64_t gap = stepOf(o);
    b = std::max(bidBand.Lo, o - gap);
    o = std::max(o, b + gap);
  }
  if (bid) view.BidPriceStr = DecimalText(b, places);
  if (ofr) view.OfrPriceStr = DecimalText(o, places);

  const auto moveSize = [&](std::string& text, int64_t& size, double& base) {
    const std::optional<TDecimal> held = ReadDecimal(text);
    if (!held || held->Places != 0 || text.find('.') != std::string::npos) return;
    if (base == 0) base = static_cast<double>(held->Units);
    if (Below(3) != 0) return;
    const int64_t whole = std::llround(base);
    const int64_t step = std::max<int64_t>(1, whole / 5);
    const int64_t moved = held->Units + (Below(2) == 0 ? step : -step);
    const int64_t value =
        std::clamp<int64_t>(moved, std::max<int64_t>(1, (whole + 1) / 2), whole * 2);
    text = std::to_string(value);
    size = value;
  };
  if (bid) moveSize(view.BidSizeStr, view.BidSize, anchor.BidSize);
  if (ofr) moveSize(view.OfrSizeStr, view.OfrSize, anchor.OfrSize);

  bool marked = true;
  switch (Below(10)) {
    case 0:
      (bid ? view.IsBidFlashing : view.IsOfrFlashing) = true;
      break;
    case 1:
      (ofr ? view.IsOfrFlashing : view.IsBidFlashing) = true;
      break;
    case 2:
    case 3:
      if (bid) view.IsBidPriceHighlighted = true;
      if (ofr) view.IsOfrPriceHighlighted = true;
      break;
    default:
      marked = false;
  }
  if (marked) {
    const uint64_t end = steps_ - 1 + markSteps_;
    markEnds_[view.SecurityId] = end;
    ends_.push_back({end, view.SecurityId});
  }
}
