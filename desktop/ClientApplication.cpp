#include "desktop/ClientApplication.h"

#include <QEvent>
#include <QMetaEnum>
#include <QtGlobal>
#include <new>

#include "desktop/FormPositions.h"
#include "desktop/MainServices.h"
#include "platform/MessageBox.h"

namespace {

// Whether the default handler's error box is open; a second exception meanwhile is logged only.
bool boxOpen = false;

// Events whose handlers paint, lay out or size: a box raised from them would make the window
// paint again.
bool IsDrawingEvent(const QEvent* event) {
  switch (event->type()) {
    case QEvent::Paint:
    case QEvent::UpdateRequest:
    case QEvent::UpdateLater:
    case QEvent::LayoutRequest:
    case QEvent::Polish:
    case QEvent::PolishRequest:
    case QEvent::Resize:
    case QEvent::Expose:
      return true;
    default:
      return false;
  }
}

}  // namespace

TClientApplication::TClientApplication(int& argc, char** argv) : QApplication(argc, argv) {
  KeepShownWindowsOnScreen(*this);
}

bool TClientApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    HandleException(EventHandlerName(receiver, event), !IsDrawingEvent(event));
  }
  return false;
}

void HandleException(std::string_view handler, bool showBox) {
  std::string message;
  try {
    throw;
  } catch (const std::bad_alloc& e) {
    showBox = false;
    message = e.what();
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    showBox = false;
    message = "unknown exception";
  }
  try {
    LogToClient("Exception in " + std::string(handler) + ": " + message);
    if (!showBox || boxOpen) return;
    boxOpen = true;
    struct TClose {
      ~TClose() { boxOpen = false; }
    } close;
    ShowErrorBox(message);
  } catch (...) {
    // Out of memory while reporting, or the box itself failed: nothing more can be told.
    qWarning("Exception in %.*s: %s", static_cast<int>(handler.size()), handler.data(),
             message.c_str());
  }
}

bool ExceptionBoxOpen() { return boxOpen; }

std::string EventHandlerName(const QObject* receiver, const QEvent* event) {
  std::string name;
  for (const QObject* o = receiver; o != nullptr && name.empty(); o = o->parent()) {
    const QString objectName = o->objectName();
    if (!objectName.isEmpty() && !objectName.startsWith(QLatin1String("qt_"))) {
      name = objectName.toStdString();
    }
  }
  if (name.empty() && receiver != nullptr) name = receiver->metaObject()->className();
  const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
  return name + " " + (type != nullptr ? type : std::to_string(static_cast<int>(event->type())));
}
