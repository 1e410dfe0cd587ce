#include "platform/screenshot.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

namespace kvq::platform {

bool SaveScreenshot(QWidget* window, const QString& name) {
  const QString dir = qEnvironmentVariable("KVQ_SCREENS_DIR");
  if (dir.isEmpty() || !window) return false;
  QDir().mkpath(dir);
  if (!window->isVisible()) window->show();
  // A window the tour sized keeps its size; others take their natural one.
  if (!window->testAttribute(Qt::WA_Resized)) window->adjustSize();
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  return window->grab().save(QDir(dir).filePath(name + ".png"), "PNG");
}

}  // namespace kvq::platform
