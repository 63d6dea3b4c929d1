/*
 * Fills a combo box with sixteen named colours, each item holding its number as item data.
 * Selecting and reading go by that number, not by the text, so a colour without a name can be held
 * too.
 */
#include "backoffice/ColorBox.h"

#include <QIcon>
#include <QPixmap>
#include <array>

#include "desktop/DialogParts.h"
#include "desktop/WinColors.h"

namespace {

// Value has red in its lowest byte and blue in its third: Red is 0x0000FF, Blue 0xFF0000.
struct TStandardColor {
  const char* Name;
  int32_t Value;
};

// clang-format off
constexpr std::array<TStandardColor, 16> kStandardColors = {{
  {"Black", 0x000000}, {"Maroon", 0x000080}, {"Green", 0x008000}, {"Olive", 0x008080},
  {"Navy", 0x800000}, {"Purple", 0x800080}, {"Teal", 0x808000}, {"Gray", 0x808080},
  {"Silver", 0xC0C0C0}, {"Red", 0x0000FF}, {"Lime", 0x00FF00}, {"Yellow", 0x00FFFF},
  {"Blue", 0xFF0000}, {"Fuchsia", 0xFF00FF}, {"Aqua", 0xFFFF00}, {"White", 0xFFFFFF},
}};
// clang-format on

QIcon ColorSwatch(int32_t value) {
  QPixmap pixmap(16, 12);
  pixmap.fill(QColorFromColorValue(value));
  return QIcon(pixmap);
}

}  // namespace

QComboBox* NamedColorBox(const char* name, int32_t initial, QWidget* parent) {
  auto* box = Named(new QComboBox(parent), name);
  for (const TStandardColor& color : kStandardColors) {
    box->addItem(ColorSwatch(color.Value), QString::fromLatin1(color.Name), color.Value);
  }
  SelectColorValue(*box, initial);
  return box;
}

void SelectColorValue(QComboBox& box, int32_t value) {
  int index = box.findData(value);
  // A colour outside the table gets an item of its own: 0x123456 is added as "$00123456". The
  // unsigned cast gives a negative value its eight hex digits.
  if (index < 0) {
    box.addItem(ColorSwatch(value),
                QStringLiteral("$%1").arg(static_cast<uint32_t>(value), 8, 16, QLatin1Char('0')),
                value);
    index = box.count() - 1;
  }
  box.setCurrentIndex(index);
}

int32_t SelectedColorValue(const QComboBox& box) {
  // With nothing selected the answer is 0, the same number as Black.
  return box.currentIndex() < 0 ? 0 : box.currentData().toInt();
}
