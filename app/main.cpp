// The program: fills the class registry, sets the compression threshold, installs the message
// dialogs and the session windows, makes the main window (which posts its own start-up) and the
// hidden connection-status window, and runs the event loop. Nothing follows the loop but freeing
// the windows.
#include <memory>

#include "broker/Registration.h"
#include "desktop/ClientApplication.h"
#include "desktop/ConnectionStatusFm.h"
#include "desktop/SessionWindows.h"
#include "framework/protocol/Registration.h"
#include "framework/transport/TCPSerializableSocket.h"
#include "platform/gui/MessageDialogs.h"
#include "trader/mainwindow/BrokerAppClientMainFm.h"

int main(int argc, char** argv) {
  RegisterFrameworkClasses();
  RegisterBrokerClasses();
  CompressionThreshold = 100;

  // Its notify() is the default handler: what a handler raises is logged and shown, and the
  // program runs on.
  TClientApplication app(argc, argv);
  QApplication::setApplicationDisplayName(TTraderScreen::kBuiltInTitle);
  InstallMessageDialogs();
  InstallSessionWindows();
  // The main window stays hidden until the logon has succeeded, so the logon dialog is the only
  // window for a while: the program ends through Exit, closing the main window or the status
  // window's "Terminate Program", never because its last visible window closed.
  QApplication::setQuitOnLastWindowClosed(false);
  auto screen = std::make_unique<TTraderScreen>();
  // Without a parent, so a wait modal to the main window never blocks its button.
  auto status = std::make_unique<TConnectionStatusForm>();
  SetConnectionStatusForm(status.get());
  const int code = QApplication::exec();
  // The client drives the status window until it goes.
  screen.reset();
  SetConnectionStatusForm(nullptr);
  InstallSessionWindows(false);
  return code;
}
