// The main of every test program: a Qt application object for timers, posted events and windows
// (the offscreen platform unless told otherwise), the class registry filled once before any test,
// then GoogleTest. Window test programs (VANTRIC_TEST_WIDGETS) get the program's application
// object with its default exception handler, the message dialogs and the session windows
// installed, as the program has them, and the sentry that closes a modal window no test drives;
// the others a QCoreApplication, so nothing below the windows can reach for a widget.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/testsupport/TestRegistration.h"

#ifdef VANTRIC_TEST_WIDGETS
#include <QByteArray>
#include <QTemporaryFile>

#include "desktop/ClientApplication.h"
#include "desktop/SessionWindows.h"
#include "platform/gui/MessageDialogs.h"
#include "tests/testsupport/gui/ModalDialog.h"
#else
#include <QCoreApplication>
#endif

#ifdef VANTRIC_TEST_WIDGETS
namespace {

// The offscreen platform's own screen (800 px wide) is smaller than any trading desk's; windows
// are tested on a full-HD screen instead. A display server (Xvfb) keeps the screen it was given.
constexpr const char* kTestScreen =
    R"({"screens": [{"name": "Vantric test screen", "x": 0, "y": 0, "width": 1920,)"
    R"( "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";

// Points the offscreen platform at a configuration with the test screen; file must live until
// the application object has read it. Nothing when another platform is asked for.
void UseTestScreen(QTemporaryFile& file) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr && std::strcmp(platform, "offscreen") != 0) return;
  if (!file.open() || file.write(kTestScreen) != qint64(std::strlen(kTestScreen)) ||
      !file.flush()) {
    std::fprintf(stderr,
                 "Cannot write the test screen's configuration: the platform's own screen\n");
    return;
  }
  const QByteArray value = "offscreen:configfile=" + file.fileName().toLocal8Bit();
  setenv("QT_QPA_PLATFORM", value.constData(), 1);
}

}  // namespace
#endif

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // Before InitGoogleTest: it lists the parameterized tests that run over the registry.
  RegisterTestClasses();
  ::testing::InitGoogleTest(&argc, argv);
#ifdef VANTRIC_TEST_WIDGETS
  QTemporaryFile screenFile;
  UseTestScreen(screenFile);
  TClientApplication app(argc, argv);
  // The configuration has been read (and its file may go); programs the tests start get the
  // plain platform name.
  if (std::strncmp(std::getenv("QT_QPA_PLATFORM"), "offscreen:", 10) == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  InstallMessageDialogs();
  InstallSessionWindows();
  // No test hangs on a modal window that nobody drives.
  InstallModalSentry();
#else
  QCoreApplication app(argc, argv);
#endif
  return RUN_ALL_TESTS();
}
