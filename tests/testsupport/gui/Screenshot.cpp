#include "tests/testsupport/gui/Screenshot.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>

#include "tests/testsupport/Folders.h"

void SaveScreenshot(QWidget& widget, const QString& name) {
  SaveScreenshot(widget.grab().toImage(), name);
}

void SaveScreenshot(const QImage& image, const QString& name) {
  // Pictures taken on a real display server (Xvfb) go beside the offscreen ones, not over them.
  const QString platform = QGuiApplication::platformName();
  const QString path = platform == QStringLiteral("offscreen")
                           ? QStringLiteral("screenshots")
                           : QStringLiteral("screenshots/") + platform;
  QDir folder(QString::fromStdString(BuildFolder()));
  folder.mkpath(path);
  EXPECT_TRUE(image.save(folder.filePath(path + "/" + name + ".png")));
}
