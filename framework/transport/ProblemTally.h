#pragma once

// TProblemTally: says each kind of problem once and then counts it, so that a peer sending the
// same bad frame every half second tells its story in the log without filling it. A problem's
// kind is its text with every run of digits masked ("frame length # is outside # to #"): the same
// fault with other numbers counts as the same kind. The first of a kind is written in full, then
// "<kind>: N more" when the repeats reach 10, 100, 1000, ... and whenever the owner asks
// (TakeRepeats, at a moment worth a summary such as a new session). At most kMaxKinds kinds are
// told apart; the others are counted together. One owner thread.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class TProblemTally {
 public:
  static constexpr size_t kMaxKinds = 64;

  // The lines to write for this occurrence of text (none, the text itself, or a count).
  std::vector<std::string> Note(const std::string& text);
  // How often text's kind has come since the tally began (the first one included).
  uint64_t Total(const std::string& text) const;
  // "<kind>: N more" for every kind with repeats not yet written; those counts restart.
  std::vector<std::string> TakeRepeats();

  static std::string KindOf(const std::string& text);

 private:
  struct TCount {
    uint64_t total = 0;
    // Repeats since the last line that told them.
    uint64_t untold = 0;
  };
  std::map<std::string, TCount> kinds_;
  uint64_t otherKinds_ = 0;
};
