// The client's replicated lists under interleavings drawn from fixed seeds
// (ReplicationInterleavingModel.h): thousands of short ones over small lists, and a few whose
// answers pass the 65 535 items one answer carries. Each fault names its seed, so that it can be
// run again alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "tests/framework/client/ReplicationInterleavingModel.h"

namespace {

using interleavings::RunInterleaving;
using interleavings::TOutcome;
using interleavings::TSeededChoices;
using interleavings::TSettings;

// A block of seeds of one kind of interleaving; the kinds are cut in blocks that run as tests of
// their own, side by side.
struct TRun {
  const char* name;
  uint64_t firstSeed;
  uint64_t seeds;
  size_t steps;
  TSettings settings;
};

std::vector<TRun> Blocks() {
  // clang-format off
  const TRun kinds[] = {
    {"short interleavings, slices of up to 8 items", 1,     2000, 120, {false, 8}},
    {"short interleavings, slices of one item",      10001, 1000, 200, {false, 1}},
    {"answers over 65 535 items",                    20001, 2,    60,  {true, 64}},
  };
  // clang-format on
  constexpr uint64_t kSeedsPerBlock = 500;
  std::vector<TRun> blocks;
  for (const TRun& kind : kinds) {
    for (uint64_t first = 0; first < kind.seeds; first += kSeedsPerBlock) {
      TRun block = kind;
      block.firstSeed = kind.firstSeed + first;
      block.seeds = std::min(kSeedsPerBlock, kind.seeds - first);
      blocks.push_back(block);
    }
  }
  return blocks;
}

class ReplicationInterleavings : public testing::TestWithParam<TRun> {};

TEST_P(ReplicationInterleavings, EveryListEqualsThePlainModelAndEveryMessageIsHandledInTurn) {
  const TRun& run = GetParam();
  size_t steps = 0;
  size_t messages = 0;
  size_t longest = 0;
  int faults = 0;
  const auto start = std::chrono::steady_clock::now();
  for (uint64_t seed = run.firstSeed; seed < run.firstSeed + run.seeds && faults < 5; ++seed) {
    TSeededChoices choices(seed, run.steps);
    const TOutcome outcome = RunInterleaving(choices, run.settings);
    steps += outcome.Steps;
    messages += outcome.Messages;
    longest = std::max(longest, outcome.LongestAnswer);
    if (!outcome.Fault.empty()) {
      ++faults;
      ADD_FAILURE() << "seed " << seed << ", " << outcome.Fault;
    }
  }
  std::cout << run.name << ", seeds " << run.firstSeed << " to " << run.firstSeed + run.seeds - 1
            << ": " << steps << " steps, " << messages << " messages, longest answer " << longest
            << " items, "
            << std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - start)
                   .count()
            << " ms\n";
  if (run.settings.LongAnswers) {
    EXPECT_GT(longest, interleavings::kMostAnswerItems) << "no answer was split";
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ReplicationInterleavings, testing::ValuesIn(Blocks()),
                         [](const testing::TestParamInfo<TRun>& info) {
                           return "From" + std::to_string(info.param.firstSeed);
                         });

}  // namespace
