#pragma once

// What every benchmark program shares: its command line, its smoke mode and its verdict.
//
// --smoke runs every benchmark once at a small size (the test run's check that no benchmark has
// rotted): RunBenchmarks takes the option off the command line and runs each benchmark for one
// iteration, and Smoke() tells a benchmark to use its small sizes. Smoke() reads the process's
// own command line, so it answers alike in a benchmark's registration (before main) and in its
// body.
//
// A benchmark proves its work: it checks what the measured code produced against values worked
// out another way (known values, a reference model, what was drawn), never against a count alone
// or the same code run again, and calls Fail when they differ. The run is then reported with the
// reason, and RunBenchmarks answers 1, in full and smoke runs alike; so does a run that stopped
// with any other error.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

inline bool Smoke() {
  static const bool smoke = [] {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string arg;
    while (std::getline(in, arg, '\0')) {
      if (arg == "--smoke") return true;
    }
    return false;
  }();
  return smoke;
}

// small in a smoke run, full otherwise.
template <class T>
T SmokeOr(T small, T full) {
  return Smoke() ? small : full;
}

// Marks the run failed with why; the benchmark returns right after (its loop may not go on).
inline void Fail(benchmark::State& state, const std::string& why) {
  std::fprintf(stderr, "failed: %s\n", why.c_str());
  state.SkipWithError(why.c_str());
}

// The console's report, noting every run that ended in an error.
class TCheckingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) failures.push_back(run.benchmark_name() + ": " + run.error_message);
    }
    benchmark::ConsoleReporter::ReportRuns(runs);
  }
  std::vector<std::string> failures;
};

// Runs the benchmarks the command line names (all by default), once each with --smoke.
// Answers 0 when every run did its work, 1 otherwise, 2 for an unknown option.
inline int RunBenchmarks(int argc, char** argv) {
  static char oneIteration[] = "--benchmark_min_time=0";
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") != 0) args.push_back(argv[i]);
  }
  if (Smoke()) args.insert(args.begin() + 1, oneIteration);
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 2;
  TCheckingReporter reporter;
  const size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (ran == 0) {
    std::fprintf(stderr, "no benchmark ran\n");
    return 1;
  }
  for (const std::string& failure : reporter.failures) {
    std::fprintf(stderr, "FAILED %s\n", failure.c_str());
  }
  return reporter.failures.empty() ? 0 : 1;
}
