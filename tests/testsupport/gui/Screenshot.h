#pragma once

// Pictures of windows for a person to look at: SaveScreenshot grabs widget into
// screenshots/<name>.png in the build folder (screenshots/<platform>/<name>.png on a display
// server such as Xvfb, where the platform is "xcb") and records a test failure when the picture
// cannot be written. GUI thread only.

#include <QImage>
#include <QString>
#include <QWidget>

void SaveScreenshot(QWidget& widget, const QString& name);
// The same for a picture already taken.
void SaveScreenshot(const QImage& image, const QString& name);
