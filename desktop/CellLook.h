#pragma once

// The look of a trader-grid cell and the cell-format string that carries it: font name, size,
// bold, italic, flash, font colour and background colour joined by ",", such as
// "Arial,10,0,0,1,255,16777215" (Arial 10 points, flashing, red on white). Tabs and palettes keep
// eighteen of these strings; the grid, its sample cells and the format dialogs read them through
// SetFontFromString and write them through StringFromFont.
//
// A look keeps what its string said: the font name also when this desktop lacks that font, the
// size also beyond what can be drawn, the colours as raw colour values (desktop/WinColors.h). So a
// look written back gives the string it was read from, byte for byte, and a tab saved on another
// desktop loses nothing. Font() is what is drawn: a missing font's substitute, the size held to
// kMinFontSize..kMaxFontSize (DrawnFontSize). Flash is the font's strike-out style; whoever draws a
// look swaps its colours while it flashes and never strikes the text out.
//
// Values; GUI thread (fonts and the palette belong to the QGuiApplication, which must exist).

#include <QColor>
#include <QFont>
#include <cstdint>
#include <string>
#include <vector>

#include "desktop/WinColors.h"

// The sizes a look is drawn in, in points; a size outside is kept but drawn in the application
// font's size, as a fresh look is. Below 1 point no font draws; beyond 200 points one cell outgrows
// a screen, and the grid sizes its rows and columns from these fonts.
inline constexpr int kMinFontSize = 1;
inline constexpr int kMaxFontSize = 200;
// The size a font of size points is drawn in: size within kMinFontSize..kMaxFontSize, else the
// application font's size.
int DrawnFontSize(int64_t size);

// A string of fewer items than this leaves a look as it was.
inline constexpr size_t kCellFormatMinItems = 6;

struct TCellLook {
  // A fresh label's look: the application's font, neither bold, italic nor flashing, window text
  // on the button face.
  TCellLook();

  // Windows-1252 bytes, blanks kept; never holds "_", which the string carries for a blank.
  std::string FontName;
  int32_t FontSize = 0;
  bool Bold = false;
  bool Italic = false;
  bool Flash = false;  // the strike-out style
  int32_t FontColor = clWindowText;
  int32_t Color = clBtnFace;  // background

  // The font drawn: FontName (fontconfig substitutes a missing one), DrawnFontSize(FontSize),
  // bold, italic, and strike-out for flash.
  QFont Font() const;
  // The colours drawn; a value that stands for no colour (IsDefinedColorValue) is drawn in a fresh
  // look's colour instead of black.
  QColor TextColor() const;
  QColor BackgroundColor() const;

  bool operator==(const TCellLook&) const = default;
};

// The items of a cell-format string. Blanks are first turned into "_", so that they do not split
// a font name; then items end at a "," and at any control character, an empty item between two
// commas (or after a last comma) counts, and an item in double quotes is taken whole ("" inside
// stands for one quote). Item 0, the font name, has its "_" turned back into blanks.
std::vector<std::string> CellFormatItems(const std::string& text);

// Applies the cell-format string text to look; nothing for no look or a string of fewer than six
// items. Items past the seventh are ignored; a six-item string leaves the background. An item
// that cannot be used leaves its property and is logged through MainServices(): an empty font name
// and a name no font carries (the look keeps it; Font() substitutes) as
// "SetFontFromString could not set font from "<text>"", a size that is no 32-bit integer or is not
// drawable as it stands as "SizeTheGrid could not set font from "<text>"", a colour that is no
// 32-bit integer or stands for no colour as "SetFontFromString could not set colour from
// "<text>"". Each line is logged once while the main window's services stand (LogOnce), its text
// with control bytes escaped and cut after 200 bytes. Bold, italic and flash
// are set by exactly "1" and cleared by anything else.
void SetFontFromString(TCellLook* look, const std::string& text);

// The seven-item cell-format string of look; empty for no look. A font name holding a comma, a
// double quote or a control character is written in double quotes so that it reads back whole.
std::string StringFromFont(const TCellLook* look);
