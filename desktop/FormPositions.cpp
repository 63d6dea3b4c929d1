/*
 * Saves and restores window positions in the registry and fits shown windows to their screen.
 * StoreFormPosition writes the value and its marking subkey; RestoreFormPosition looks for the
 * subkey first, parses the value with ReadFormPosition and hands the numbers to PlaceOnScreens.
 * Separately, an event filter on the application runs KeepOnScreen when a window gets its Show
 * event.
 */
#include "desktop/FormPositions.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "broker/BrokerAppClient.h"
#include "desktop/ShownText.h"
#include "framework/text/NumberText.h"
#include "platform/Registry.h"

namespace {

// Holds each window shown to its screen.
class TScreenKeeper : public QObject {
 public:
  using QObject::QObject;
  // Answers false on every path, so the event still reaches the window; the filter only adjusts
  // geometry on the way.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow()) return false;
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool) return false;
    if (window->windowState() &
        (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) {
      return false;
    }
    KeepOnScreen(*window);
    return false;
  }
};

// A window fixed in one direction only still counts as sizeable, since the two sizes then differ.
bool Sizeable(const QWidget& form) { return form.minimumSize() != form.maximumSize(); }

std::string ValueName(const QWidget& form, const std::string& name) {
  return name.empty() ? form.objectName().toStdString() : name;
}

}  // namespace

std::optional<std::array<int, 4>> ReadFormPosition(std::string_view text) {
  std::array<int, 4> values{};
  size_t count = 0;
  size_t start = 0;
  while (true) {
    const size_t comma = text.find(',', start);
    const std::string_view item = text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // Refuses a fifth item before it could be written past the array. "1,2,3,4," fails here too,
    // as the empty text after the last comma counts as an item.
    if (count == values.size()) return std::nullopt;
    const std::optional<int64_t> value = ReadInteger(item).Whole();
    if (!value) return std::nullopt;
    values[count++] = static_cast<int>(*value);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (count != values.size()) return std::nullopt;
  return values;
}

void RestoreFormPosition(TBrokerAppClient& client, QWidget& form, const std::string& name) {
  const std::string value = ValueName(form, name);
  client.GetRegistry();
  TRegistry registry;
  if (!registry.KeyExists(client.RegistryKey + "\\" + value)) return;
  if (!registry.OpenKey(client.RegistryKey, false)) return;
  const std::optional<std::array<int, 4>> position = ReadFormPosition(registry.ReadString(value));
  if (!position) return;
  // Held to the screens there are now, as after a monitor was removed; a window of fixed size
  // keeps its size.
  const bool sizeable = Sizeable(form);
  // The saved order is top, left, height, width, so the indexes swap within each pair: 1 before 0,
  // 3 before 2.
  PlaceOnScreens(form, (*position)[1], (*position)[0], sizeable ? (*position)[3] : form.width(),
                 sizeable ? (*position)[2] : form.height());
}

void StoreFormPosition(TBrokerAppClient& client, QWidget& form, const std::string& name) {
  const std::string value = ValueName(form, name);
  client.GetRegistry();
  TRegistry registry;
  // The subkey marks the value as a window position; the value itself sits beside it.
  if (!registry.OpenKey(client.RegistryKey + "\\" + value, true)) {
    throw Exception("Unable to open registry key: " + client.RegistryKey + "\\" + value);
  }
  registry.OpenKey(client.RegistryKey, false);
  // x() and y() include the window frame, while height() and width() leave it out.
  registry.WriteString(value, std::to_string(form.y()) + "," + std::to_string(form.x()) + "," +
                                  std::to_string(form.height()) + "," +
                                  std::to_string(form.width()));
}

void KeepOnScreen(QWidget& form) {
  QRect frame = form.frameGeometry();
  const QScreen* screen = QGuiApplication::screenAt(frame.center());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  // What the title bar and borders add around the form; resize() counts without them.
  const QSize margins = frame.size() - form.size();
  // The floor for shrinking. Without a layout the size hint is normally invalid (-1), and the
  // explicit minimum wins.
  const QSize fitting(std::max(form.minimumSizeHint().width(), form.minimumWidth()),
                      std::max(form.minimumSizeHint().height(), form.minimumHeight()));
  // With an area 1000 wide, margins of 16 and a floor of 300, a form 1200 wide becomes 984.
  const int width =
      std::max(fitting.width(), std::min(form.width(), area.width() - margins.width()));
  const int height =
      std::max(fitting.height(), std::min(form.height(), area.height() - margins.height()));
  if (width != form.width() || height != form.height()) {
    form.resize(width, height);
    frame = form.frameGeometry();
  }
  // The right and bottom edges first, so that a frame larger than the area keeps its top left.
  int left = std::min(frame.left(), area.right() + 1 - frame.width());
  // QRect's bottom() is top + height - 1, hence the + 1. On an area from 0 to 999, a frame 400
  // high at 700 moves up to 600.
  int top = std::min(frame.top(), area.bottom() + 1 - frame.height());
  left = std::max(left, area.left());
  top = std::max(top, area.top());
  if (left != frame.left() || top != frame.top()) {
    // Shifts the form by the distance its frame has to travel.
    form.move(form.x() + left - frame.left(), form.y() + top - frame.top());
  }
}

void KeepShownWindowsOnScreen(QApplication& app) {
  // Owned by app; it sees every event, so it looks at the event's type first.
  app.installEventFilter(new TScreenKeeper(&app));
}
