#pragma once

// The main of a benchmark over the broker's records: a Qt core application (for the client's
// timers and events), the framework's and the broker's classes registered, then the benchmarks
// the command line names.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "broker/Registration.h"
#include "framework/Registration.h"

inline int RunBrokerBenchmarks(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  RegisterFrameworkClasses();
  RegisterBrokerClasses();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
