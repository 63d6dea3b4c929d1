#pragma once

// The tickers' seeded sequence: splitmix64, the same numbers on every platform and library, so
// that a seed names one sequence of market changes for good. Pure; any thread.

#include <cstdint>

// Moves state on and returns its next number.
inline uint64_t SplitMix64(uint64_t& state) {
  uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
