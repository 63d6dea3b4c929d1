#pragma once

// The named colours the drawn rows of the windows use: pure yellow, lime (pure green), aqua,
// fuchsia, red and blue, mid grey, white, dark green, and the cream of striped rows.

#include <QColor>

namespace NamedColour {

inline const QColor kYellow(0xFF, 0xFF, 0x00);
inline const QColor kLime(0x00, 0xFF, 0x00);
inline const QColor kAqua(0x00, 0xFF, 0xFF);
inline const QColor kFuchsia(0xFF, 0x00, 0xFF);
inline const QColor kRed(0xFF, 0x00, 0x00);
inline const QColor kBlue(0x00, 0x00, 0xFF);
inline const QColor kGrey(0x80, 0x80, 0x80);
inline const QColor kWhite(0xFF, 0xFF, 0xFF);
inline const QColor kGreen(0x00, 0x80, 0x00);
inline const QColor kCream(0xFF, 0xFB, 0xF0);

}  // namespace NamedColour
