#include "tests/testsupport/Screenshot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <cstdlib>

void SaveScreenshot(QWidget& widget, const QString& name) {
  const char* dir = std::getenv("VANTRIC_BINARY_DIR");
  QDir folder(dir != nullptr ? dir : QDir::tempPath());
  folder.mkpath(QStringLiteral("screenshots"));
  EXPECT_TRUE(widget.grab().save(folder.filePath("screenshots/" + name + ".png")));
}
