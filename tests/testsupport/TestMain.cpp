// The main of every test program: a Qt application object for timers, posted events and windows
// (the offscreen platform unless told otherwise), the class registry filled once before any test,
// then GoogleTest.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "tests/testsupport/TestRegistration.h"

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Before InitGoogleTest: it lists the parameterized tests that run over the registry.
  RegisterTestClasses();
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
