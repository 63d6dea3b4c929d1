// Interleavings of what a server sends and what the window does meanwhile, drawn from the input
// (ReplicationInterleavingModel.h): notices, deletions, batches and answers in any key order over
// three lists, disconnects and reconnects, slices of any size, key searches, nested event loops
// and messages arriving inside views' callbacks. After every step no list holds a key twice and
// every message has been handled in arrival order; whenever nothing waits, every list equals the
// plain model of the messages. A fault, or a crash, is a fault of the client.
//
// Input: each choice takes the next byte (two for a choice among more than 256); an input of n
// bytes runs until they are used up, at most kMostInput of them. Answers stay below the 65 535
// items one answer carries (the test ReplicationInterleavings runs those).
#include <QCoreApplication>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "framework/protocol/Registration.h"
#include "tests/framework/client/ReplicationInterleavingModel.h"

namespace {

// Longer inputs take longer without reaching further: a few thousand choices is a long session.
constexpr size_t kMostInput = 4096;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  RegisterFrameworkClasses();
  static std::unique_ptr<QCoreApplication> app = std::make_unique<QCoreApplication>(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  interleavings::TByteChoices choices(data, std::min(size, kMostInput));
  const interleavings::TOutcome outcome = interleavings::RunInterleaving(choices, {false, 8});
  if (!outcome.Fault.empty()) {
    std::fprintf(stderr, "replication_interleavings: %s\n", outcome.Fault.c_str());
    std::abort();
  }
  return 0;
}
