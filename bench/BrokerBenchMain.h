#pragma once

// The main of a benchmark over the broker's records: a Qt core application (for the client's
// timers and events), the framework's and the broker's classes registered, then the benchmarks
// the command line names (bench/BenchMain.h: --smoke, and the exit code that tells whether every
// benchmark did its work).

#include <QCoreApplication>

#include "bench/BenchMain.h"
#include "broker/Registration.h"
#include "framework/protocol/Registration.h"

inline int RunBrokerBenchmarks(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  RegisterFrameworkClasses();
  RegisterBrokerClasses();
  return RunBenchmarks(argc, argv);
}
