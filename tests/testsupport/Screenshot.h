#pragma once

// Pictures of windows for a person to look at: SaveScreenshot grabs widget into
// $VANTRIC_BINARY_DIR/screenshots/<name>.png (the temporary folder when the variable is unset)
// and records a test failure when the picture cannot be written. GUI thread only.

#include <QString>
#include <QWidget>

void SaveScreenshot(QWidget& widget, const QString& name);
