// The main of every test program: a Qt application object for timers, posted events and windows
// (the offscreen platform unless told otherwise), the class registry filled once before any test,
// then GoogleTest. Window test programs (VANTRIC_TEST_WIDGETS) get the program's application
// object with its default exception handler, the message dialogs and the session windows
// installed, as the program has them; the others a QCoreApplication, so nothing below the windows
// can reach for a widget.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/testsupport/TestRegistration.h"

#ifdef VANTRIC_TEST_WIDGETS
#include "desktop/ClientApplication.h"
#include "desktop/SessionWindows.h"
#include "platform/gui/MessageDialogs.h"
#else
#include <QCoreApplication>
#endif

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Before InitGoogleTest: it lists the parameterized tests that run over the registry.
  RegisterTestClasses();
  ::testing::InitGoogleTest(&argc, argv);
#ifdef VANTRIC_TEST_WIDGETS
  TClientApplication app(argc, argv);
  InstallMessageDialogs();
  InstallSessionWindows();
#else
  QCoreApplication app(argc, argv);
#endif
  return RUN_ALL_TESTS();
}
