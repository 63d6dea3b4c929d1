#pragma once

// The program's application object and its default exception handler: the last boundary an
// exception meets before it would cross the Qt event loop and end the process.
//
// TClientApplication::notify runs every event's handler; what escapes one is reported through
// HandleException, named after the receiving widget and the event ("lbEvents Paint"), and
// notify returns so the event loop runs on. Slots that know their own name report through
// LoggingAndShowing(name, ...) (desktop/SlotGuards.h), which ends in the same place.
//
// HandleException writes "Exception in <handler>: <message>" to the client's log (the main
// window's, MainServices()->Log; Qt's warning log while there is none) and shows the message
// alone in the error box (platform/MessageBox.h, caption "Error"). It shows no box when:
// - the exception escaped a paint, a layout or a size hint (a box over the window would ask it to
//   paint again, and the same record would raise again);
// - an error box of this handler is open already: the second exception is logged only, so one
//   bad record cannot stack boxes;
// - it is std::bad_alloc or not derived from std::exception: logged, the program runs on where it
//   can.
// It also keeps every window on its screen when shown (desktop/FormPositions.h,
// KeepShownWindowsOnScreen). GUI thread only.

#include <QApplication>
#include <exception>
#include <string>
#include <string_view>

class TClientApplication : public QApplication {
  Q_OBJECT

 public:
  TClientApplication(int& argc, char** argv);

  bool notify(QObject* receiver, QEvent* event) override;
};

// Reports the exception in flight (call from a catch block) as raised by handler: logged, and
// shown unless showBox is false or one of the cases above holds.
void HandleException(std::string_view handler, bool showBox = true);

// True while HandleException's error box is open.
bool ExceptionBoxOpen();

// The name the default handler gives the handler of event at receiver: the nearest named object
// (Qt's own "qt_..." parts skipped, the class name when none is named) and the event's type.
std::string EventHandlerName(const QObject* receiver, const QEvent* event);
