#pragma once

// Colours as records and cell-format strings keep them: a 32-bit Windows colour value. A plain
// colour is 0x00BBGGRR, red in the lowest byte. A system colour is 0xFF000000 plus a Windows
// system-colour index (the button face, index 15, is 0xFF00000F and reads -16777201 in decimal);
// it is drawn in the QPalette role that plays the same part, so a look follows the desktop's
// theme. The one place that turns these values into QColor and back. GUI thread (the application
// palette belongs to it); the overloads taking a palette are pure.

#include <QColor>
#include <QPalette>
#include <cstdint>

// The value of the system colour with Windows index `index`.
constexpr int32_t SystemColor(int index) {
  return static_cast<int32_t>(0xFF000000u | static_cast<uint32_t>(index));
}
// The two system colours a fresh label is drawn in.
inline constexpr int32_t clWindowText = SystemColor(8);
inline constexpr int32_t clBtnFace = SystemColor(15);

// The colour a value stands for. Plain colours take their low three bytes; Windows reads its own
// selectors in the high byte, which nothing here writes, so it is ignored. A negative value is a
// system colour whose index is its low byte (also the older 0x80000000-based values); an index
// Windows does not define gives black, as Windows does.
QColor QColorFromColorValue(int32_t value, const QPalette& palette);
// As above, over the application's palette.
QColor QColorFromColorValue(int32_t value);
// Whether value stands for a colour: a plain colour or a system colour whose index Windows
// defines. What is not (0xFFFFFFFF) draws black, so a window draws its default in its place.
bool IsDefinedColorValue(int32_t value);

// The plain colour value of color's red, green and blue (alpha dropped).
int32_t ColorValueFromQColor(const QColor& color);
