#pragma once

// What the fuzz targets over the deal document start from: the framework's and the broker's
// classes registered, a client holding the fixture deal and the records its paths reach
// (tests/backoffice/ConfirmationFixture.h), and an inspector over that client. Made once, from
// LLVMFuzzerInitialize, and kept for the life of the program; single-threaded, as libFuzzer runs.

#include <QCoreApplication>
#include <memory>

#include "backoffice/deals/ConfirmationPaths.h"
#include "broker/Registration.h"
#include "framework/protocol/Registration.h"
#include "tests/backoffice/ConfirmationFixture.h"

struct TDealDocumentSetUp {
  TTestBrokerClient client;
  TObjectInspector inspector{client};
};

// The set-up, made at the first call with the program's arguments.
inline TDealDocumentSetUp& DealDocumentSetUp(int* argc, char*** argv) {
  static std::unique_ptr<QCoreApplication> app = std::make_unique<QCoreApplication>(*argc, *argv);
  static TDealDocumentSetUp& setUp = []() -> TDealDocumentSetUp& {
    RegisterFrameworkClasses();
    RegisterBrokerClasses();
    static TDealDocumentSetUp made;
    PutFixture(made.client);
    return made;
  }();
  return setUp;
}
