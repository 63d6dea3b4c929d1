/*
 * Grabs a widget into an image and saves it as a PNG, creating the folder first because
 * QImage::save makes no directories.
 */
#include "tests/testsupport/Screenshot.h"

#include <gtest/gtest.h>

#include <QDir>

#include "tests/testsupport/Folders.h"

void SaveScreenshot(QWidget& widget, const QString& name) {
  SaveScreenshot(widget.grab().toImage(), name);
}

void SaveScreenshot(const QImage& image, const QString& name) {
  QDir folder(QString::fromStdString(BuildFolder()));
  folder.mkpath(QStringLiteral("screenshots"));
  EXPECT_TRUE(image.save(folder.filePath("screenshots/" + name + ".png")));
}
