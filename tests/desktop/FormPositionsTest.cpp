// Windows held to their screen when shown: the test program's application object keeps every
// window it shows on the available area of its screen, shrunk as far as its minimum size allows
// when larger, whatever made it so large (a default size laid out around a record's text, a size
// kept from a larger screen).
#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <memory>
#include <string>

#include "desktop/FormPositions.h"

namespace {

TEST(FormPositions, AWindowShownLiesWhollyOnItsScreen) {
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const int w = area.width();
  const int h = area.height();
  enum TKept { kPlaceAndSize, kSize, kNeither };
  // clang-format off
  const struct {
    const char* name;
    QRect wanted;  // its place (frame) and size (client area), from the area's top left
    QSize minimum;
    TKept kept;
  } rows[] = {
    {"fits",                 {100, 80, 400, 300},         {},             kPlaceAndSize},
    {"over the right edge",  {w - 100, 80, 400, 300},     {},             kSize},
    {"over the bottom edge", {100, h - 10, 400, 300},     {},             kSize},
    {"left of the screen",   {-5000, 80, 400, 300},       {},             kSize},
    {"larger than the area", {50, 50, 40000, 30000},      {},             kNeither},
    {"minimum wider",        {50, 50, w + 200, 300},      {w + 200, 100}, kNeither},
  };
  // clang-format on
  for (const auto& row : rows) {
    for (const bool dialog : {false, true}) {
      SCOPED_TRACE(std::string(row.name) + (dialog ? " (dialog)" : " (window)"));
      std::unique_ptr<QWidget> window;
      if (dialog) {
        window = std::make_unique<QDialog>();
      } else {
        window = std::make_unique<QWidget>();
      }
      if (row.minimum.isValid()) window->setMinimumSize(row.minimum);
      window->move(area.topLeft() + row.wanted.topLeft());
      window->resize(row.wanted.size());
      window->show();
      const QRect frame = window->frameGeometry();
      const std::string shown = std::to_string(frame.x()) + "," + std::to_string(frame.y()) + " " +
                                std::to_string(frame.width()) + "x" +
                                std::to_string(frame.height());
      if (row.minimum.width() > w) {
        // Never below its minimum size: its left edge on the area's, as much of it as fits.
        EXPECT_EQ(window->width(), row.minimum.width());
        EXPECT_EQ(frame.left(), area.left()) << shown;
        continue;
      }
      EXPECT_TRUE(area.contains(frame)) << shown;
      if (row.kept != kNeither) {
        EXPECT_EQ(window->size(), row.wanted.size()) << shown;
      }
      if (row.kept == kPlaceAndSize) {
        EXPECT_EQ(frame.topLeft(), area.topLeft() + row.wanted.topLeft()) << shown;
      }
      if (row.kept == kNeither) {
        EXPECT_EQ(frame, area) << shown;
      }
      // Moved only as far as it must: an edge it crossed now lies on the area's.
      if (row.wanted.right() >= w) {
        EXPECT_EQ(frame.right(), area.right()) << shown;
      }
      if (row.wanted.bottom() >= h) {
        EXPECT_EQ(frame.bottom(), area.bottom()) << shown;
      }
      if (row.wanted.left() < 0) {
        EXPECT_EQ(frame.left(), area.left()) << shown;
      }
    }
  }
}

}  // namespace
