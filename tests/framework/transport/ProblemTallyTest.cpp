// The tally of repeated problems: a kind is the text with its numbers masked, written in full the
// first time, then counted, with a count line at the 10th, 100th, ... repeat and on demand.
#include <gtest/gtest.h>

#include "framework/transport/ProblemTally.h"

namespace {

using Lines = std::vector<std::string>;

TEST(ProblemTally, WritesEachKindOnceThenCounts) {
  TProblemTally tally;
  EXPECT_EQ(TProblemTally::KindOf("frame length 2 is outside 4 to 67108864"),
            "frame length # is outside # to #");
  EXPECT_EQ(tally.Note("frame length 2 is outside 4 to 67108864"),
            Lines{"frame length 2 is outside 4 to 67108864"});
  EXPECT_EQ(tally.Note("unknown class 9999"), Lines{"unknown class 9999"});
  Lines written;
  for (int i = 0; i < 100; ++i) {
    for (const std::string& line : tally.Note("frame length 3 is outside 4 to 67108864")) {
      written.push_back(line);
    }
  }
  EXPECT_EQ(written, (Lines{"frame length # is outside # to #: 10 more",
                            "frame length # is outside # to #: 90 more"}));
  EXPECT_EQ(tally.Total("frame length 70 is outside 4 to 5"), 101u);
  EXPECT_EQ(tally.Note("unknown class 1"), Lines{});
  EXPECT_EQ(tally.TakeRepeats(), Lines{"unknown class #: 1 more"});
  EXPECT_EQ(tally.TakeRepeats(), Lines{});
}

TEST(ProblemTally, CountsKindsBeyondItsLimitTogether) {
  TProblemTally tally;
  for (size_t i = 0; i < TProblemTally::kMaxKinds; ++i) {
    EXPECT_EQ(tally.Note("kind " + std::string(i + 1, 'x')).size(), 1u);
  }
  EXPECT_EQ(tally.Note("one more kind"), Lines{"problems of other kinds, not written: 1"});
  EXPECT_EQ(tally.Note("yet another kind"), Lines{});
}

}  // namespace
