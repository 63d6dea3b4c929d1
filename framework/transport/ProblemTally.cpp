/*
 * Turns each reported text into the log lines it deserves, usually none. Note looks the text up by
 * its masked kind and speaks only at milestones. TakeRepeats drains what the milestones left; both
 * reset the same untold count, so no repeat is told twice.
 */
#include "framework/transport/ProblemTally.h"

#include <cctype>
#include <utility>

namespace {

// Strips trailing zeros: 100 ends at 1 and passes, 120 stops at 12 and fails. 1 passes, 0 fails.
bool PowerOfTen(uint64_t n) {
  while (n >= 10 && n % 10 == 0) n /= 10;
  return n == 1;
}

}  // namespace

std::string TProblemTally::KindOf(const std::string& text) {
  std::string kind;
  kind.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (std::isdigit(static_cast<unsigned char>(text[i]))) {
      if (kind.empty() || kind.back() != '#') kind += '#';
    } else {
      kind += text[i];
    }
  }
  return kind;
}

std::vector<std::string> TProblemTally::Note(const std::string& text) {
  const std::string kind = KindOf(text);
  auto it = kinds_.find(kind);
  if (it == kinds_.end()) {
    if (kinds_.size() >= kMaxKinds) {
      ++otherKinds_;
      // 1 passes too, so the first problem beyond the cap is announced at once.
      if (PowerOfTen(otherKinds_)) {
        return {"problems of other kinds, not written: " + std::to_string(otherKinds_)};
      }
      return {};
    }
    kinds_[kind].total = 1;
    return {text};
  }
  TCount& count = it->second;
  ++count.total;
  ++count.untold;
  // A count line at the 10th repeat, the 100th, ...
  const uint64_t repeats = count.total - 1;
  // The lower bound keeps the first repeat silent, since 1 is also a power of ten. With no
  // TakeRepeats between, the 100th repeat says "90 more".
  if (repeats < 10 || !PowerOfTen(repeats)) return {};
  return {kind + ": " + std::to_string(std::exchange(count.untold, 0)) + " more"};
}

// Also 0 for a kind turned away at the cap.
uint64_t TProblemTally::Total(const std::string& text) const {
  const auto it = kinds_.find(KindOf(text));
  return it == kinds_.end() ? 0 : it->second.total;
}

std::vector<std::string> TProblemTally::TakeRepeats() {
  std::vector<std::string> lines;
  for (auto& [kind, count] : kinds_) {
    if (count.untold == 0) continue;
    lines.push_back(kind + ": " + std::to_string(count.untold) + " more");
    count.untold = 0;
  }
  return lines;
}
