/*
 * Checks the conversion between 32-bit colour values and QColor in both directions. A plain value
 * carries red in its lowest byte and blue in its third, while a system value carries an index that
 * is looked up in a palette. The tests also cover telling apart values that stand for no colour.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "desktop/WinColors.h"

namespace {

// A palette in which every group and role has a colour of its own, so a wrong role shows.
QPalette DistinctPalette() {
  QPalette palette;
  for (int group = 0; group < QPalette::NColorGroups; ++group) {
    for (int role = 0; role < QPalette::NColorRoles; ++role) {
      // Blue is 99 throughout, so no palette colour is black and the rows that expect black cannot
      // pass by a lookup.
      palette.setColor(static_cast<QPalette::ColorGroup>(group),
                       static_cast<QPalette::ColorRole>(role), QColor(group * 60, role * 10, 99));
    }
  }
  return palette;
}

TEST(WinColors, ColorValuesBecomeTheirColours) {
  const QPalette palette = DistinctPalette();
  struct Row {
    const char* name;
    uint32_t value;
    QColor color;
  };
  // clang-format off
  const Row rows[] = {
    {"red in the lowest byte", 0x000000FFu, QColor(255, 0, 0)},
    {"lime",                   0x0000FF00u, QColor(0, 255, 0)},
    {"blue in the third byte", 0x00FF0000u, QColor(0, 0, 255)},
    {"white",                  0x00FFFFFFu, QColor(255, 255, 255)},
    {"mixed",                  0x00563412u, QColor(0x12, 0x34, 0x56)},
    {"high byte ignored",      0x02563412u, QColor(0x12, 0x34, 0x56)},
    {"button face",            0xFF00000Fu, palette.color(QPalette::Active, QPalette::Button)},
    {"window text",            0xFF000008u, palette.color(QPalette::Active, QPalette::Text)},
    {"window",                 0xFF000005u, palette.color(QPalette::Active, QPalette::Base)},
    {"highlight",              0xFF00000Du, palette.color(QPalette::Active, QPalette::Highlight)},
    {"grey text",              0xFF000011u, palette.color(QPalette::Disabled, QPalette::Text)},
    {"tooltip background",     0xFF000018u, palette.color(QPalette::Active, QPalette::ToolTipBase)},
    {"older system value",     0x8000000Fu, palette.color(QPalette::Active, QPalette::Button)},
    {"unused index",           0xFF000019u, QColor(0, 0, 0)},
    {"index past the table",   0xFF00001Fu, QColor(0, 0, 0)},
    {"index in a higher byte", 0xFF000100u, palette.color(QPalette::Active, QPalette::Midlight)},
  };
  // clang-format on
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The value 0xFF000100 has a lowest byte of 0 and expects a palette colour, so the bits above
    // that byte do not push the index past the table.
    EXPECT_EQ(QColorFromColorValue(static_cast<int32_t>(row.value), palette), row.color);
  }
  // 0xFF00000F read as a signed 32-bit number: 0x00FFFFF1 is 16777201, negated.
  EXPECT_EQ(clBtnFace, -16777201);
  EXPECT_EQ(QColorFromColorValue(clBtnFace),
            QGuiApplication::palette().color(QPalette::Active, QPalette::Button));
}

TEST(WinColors, ValuesThatAreNoColourAreToldApart) {
  // clang-format off
  const struct { const char* name; uint32_t value; bool defined; } rows[] = {
    {"white",                  0x00FFFFFFu, true},
    {"high byte ignored",      0x7F563412u, true},
    {"button face",            0xFF00000Fu, true},
    {"older system value",     0x8000000Fu, true},
    {"all bits set",           0xFFFFFFFFu, false},
    {"unused index",           0xFF000019u, false},
    {"index past the table",   0xFF00001Fu, false},
  };
  // clang-format on
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Unused and too large indexes convert to black, just as a real black does, so only this check
    // can tell them from a colour.
    EXPECT_EQ(IsDefinedColorValue(static_cast<int32_t>(row.value)), row.defined);
  }
}

TEST(WinColors, ColoursBecomePlainColorValues) {
  EXPECT_EQ(ColorValueFromQColor(QColor(0x12, 0x34, 0x56)), 0x00563412);
  // Alpha is dropped: 10 leaves no trace in the result.
  EXPECT_EQ(ColorValueFromQColor(QColor(255, 0, 0, 10)), 255);
  EXPECT_EQ(ColorValueFromQColor(QColor::fromHsv(0, 255, 255)), 255);
  // Plain values survive the round trip, and the palette passed plays no part.
  for (const int32_t value : {0, 255, 0x00FFFFFF, 0x00010203}) {
    EXPECT_EQ(ColorValueFromQColor(QColorFromColorValue(value, QPalette())), value);
  }
}

}  // namespace
