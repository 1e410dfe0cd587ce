// Pictures of windows for scripts/screens.sh: a tour program shows a window,
// and SaveScreenshot writes what it draws to $KVQ_SCREENS_DIR/<name>.png.
#pragma once

#include <QString>

class QWidget;

namespace kvq::platform {

// Lays the window out, lets it paint, and saves its picture. False when
// KVQ_SCREENS_DIR is not set or the file cannot be written.
bool SaveScreenshot(QWidget* window, const QString& name);

}  // namespace kvq::platform
