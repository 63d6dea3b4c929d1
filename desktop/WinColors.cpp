#include "desktop/WinColors.h"

#include <QGuiApplication>
#include <array>

namespace {

struct TSystemColorRole {
  QPalette::ColorGroup Group;
  QPalette::ColorRole Role;
};

// Windows system-colour indices 0 to 30, each with the palette role closest to what Windows
// paints with it. Index 25 is unused by Windows; it and any index past the table give black.
constexpr QPalette::ColorGroup A = QPalette::Active;
constexpr QPalette::ColorGroup I = QPalette::Inactive;
constexpr QPalette::ColorGroup D = QPalette::Disabled;
constexpr int kUnusedIndex = 25;
// clang-format off
constexpr std::array<TSystemColorRole, 31> kSystemColorRoles = {{
  {A, QPalette::Midlight},         //  0 scroll bar
  {A, QPalette::Dark},             //  1 desktop
  {A, QPalette::Highlight},        //  2 active caption
  {I, QPalette::Highlight},        //  3 inactive caption
  {A, QPalette::Window},           //  4 menu
  {A, QPalette::Base},             //  5 window
  {A, QPalette::Shadow},           //  6 window frame
  {A, QPalette::WindowText},       //  7 menu text
  {A, QPalette::Text},             //  8 window text
  {A, QPalette::HighlightedText},  //  9 caption text
  {A, QPalette::Button},           // 10 active border
  {I, QPalette::Button},           // 11 inactive border
  {A, QPalette::Dark},             // 12 application workspace
  {A, QPalette::Highlight},        // 13 highlight
  {A, QPalette::HighlightedText},  // 14 highlight text
  {A, QPalette::Button},           // 15 button face
  {A, QPalette::Dark},             // 16 button shadow
  {D, QPalette::Text},             // 17 grey text
  {A, QPalette::ButtonText},       // 18 button text
  {I, QPalette::HighlightedText},  // 19 inactive caption text
  {A, QPalette::Light},            // 20 button highlight
  {A, QPalette::Shadow},           // 21 3-D dark shadow
  {A, QPalette::Midlight},         // 22 3-D light
  {A, QPalette::ToolTipText},      // 23 tooltip text
  {A, QPalette::ToolTipBase},      // 24 tooltip background
  {A, QPalette::NoRole},           // 25 unused
  {A, QPalette::Link},             // 26 hot-tracked item
  {A, QPalette::Highlight},        // 27 active caption gradient
  {I, QPalette::Highlight},        // 28 inactive caption gradient
  {A, QPalette::Highlight},        // 29 highlighted menu item
  {A, QPalette::Window},           // 30 menu bar
}};
// clang-format on

}  // namespace

QColor QColorFromColorValue(int32_t value, const QPalette& palette) {
  const auto bits = static_cast<uint32_t>(value);
  if (value < 0) {
    const uint32_t index = bits & 0xFFu;
    if (index >= kSystemColorRoles.size() || index == kUnusedIndex) return QColor(0, 0, 0);
    const TSystemColorRole& entry = kSystemColorRoles[index];
    return palette.color(entry.Group, entry.Role);
  }
  return QColor(static_cast<int>(bits & 0xFFu), static_cast<int>((bits >> 8) & 0xFFu),
                static_cast<int>((bits >> 16) & 0xFFu));
}

bool IsDefinedColorValue(int32_t value) {
  if (value >= 0) return true;
  const uint32_t index = static_cast<uint32_t>(value) & 0xFFu;
  return index < kSystemColorRoles.size() && index != kUnusedIndex;
}

QColor QColorFromColorValue(int32_t value) {
  return QColorFromColorValue(value, QGuiApplication::palette());
}

int32_t ColorValueFromQColor(const QColor& color) {
  const QColor rgb = color.toRgb();
  return static_cast<int32_t>(static_cast<uint32_t>(rgb.red()) |
                              static_cast<uint32_t>(rgb.green()) << 8 |
                              static_cast<uint32_t>(rgb.blue()) << 16);
}
